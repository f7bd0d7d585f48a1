/*
 * Renders one audio file to WAV through an EmberforgeProcessor, and also uses the same processor
 * setup to name the selected engine or save a preset. Each entry point passes its options through
 * configure(), so the three agree on what a command line means. A render checks the paths, opens
 * the input, prepares the processor, writes to a temporary file and moves it into place only after
 * the last checks. Functions that can fail return a message, and an empty string means success.
 */
#include "Renderer.h"

#include "InputAudio.h"
#include "PathText.h"
#include "PendingOutputFile.h"

#include "core/AudioWriterCompat.h"
#include "core/EmberforgeProcessor.h"
#include "core/EngineTable.h"
#include "core/ParamLayout.h"
#include "core/ParamTable.h"
#include "presets/UserPresetLibrary.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <filesystem>

namespace
{
// Relative paths are resolved against the working directory; getChildFile returns an absolute path
// as it is.
juce::File fileFromArgument (const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (path));
}

// Symbolic links, "..", and hard links all count: writing OUT must never replace IN.
bool sameFile (const juce::File& a, const juce::File& b)
{
    namespace fs = std::filesystem;
    // The error_code overloads keep the file system calls from throwing on a path they cannot
    // read.
    std::error_code error;
    const fs::path pathA (a.getFullPathName().toStdString()), pathB (b.getFullPathName().toStdString());
    // equivalent() compares the files themselves, which is what finds hard links. It needs an
    // existing output, hence the exists() test.
    if (fs::exists (pathB, error) && fs::equivalent (pathA, pathB, error))
        return true;
    // weakly_canonical resolves the part of a path that exists and tidies the rest, so it also
    // works for an output that is not there yet.
    const auto canonicalA = fs::weakly_canonical (pathA, error);
    const auto canonicalB = fs::weakly_canonical (pathB, error);
    return ! error && canonicalA == canonicalB;
}

// Returns the first problem found, or an empty string. The input is known to exist before it is
// compared with the output, and a missing output folder is an error, not created.
std::string checkPaths (const juce::File& input, const juce::File& output)
{
    if (input.isDirectory())
        return "input " + quoted (input) + " is a folder, not an audio file";
    if (! input.existsAsFile())
        return "cannot find input file " + quoted (input);
    if (sameFile (input, output))
        return "output " + quoted (output) + " is the input file; choose another output";
    if (output.isDirectory())
        return "output " + quoted (output) + " is a folder; give a file name";
    const auto folder = output.getParentDirectory();
    if (folder.existsAsFile())
        return "output folder " + quoted (folder) + " is a file, not a folder";
    if (! folder.isDirectory())
        return "output folder " + quoted (folder) + " does not exist";
    return {};
}

// realValue is in the parameter's own units, not JUCE's 0 to 1. An unknown ID changes nothing.
void setParameter (EmberforgeProcessor& processor, const std::string& id, float realValue)
{
    if (auto* parameter = processor.apvts.getParameter (id))
        ParamLayout::setRealValue (*parameter, realValue);
    // Selecting an engine posts the oversampling recommendation; apply it now, as the message
    // thread would before the user's next action.
    processor.applyPendingEngineChange();
}

// Preset, then engine, then the single settings, then an explicit oversampling choice.
std::string configure (EmberforgeProcessor& processor, const RenderOptions& options, bool monoInput)
{
    // Mono goes into a stereo output bus, which is why process() uses a two-channel buffer even
    // for a mono file.
    if (monoInput)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        if (! processor.setBusesLayout (layout))
            return "the processor refused a mono input";
    }
    processor.setNonRealtime (true);

    // A user preset is taken from presetValues; presetFile is not read here, so the caller must
    // have filled the values beforehand.
    if (options.preset)
    {
        processor.setCurrentProgram (*options.preset);
        // The preset's pending engine change is settled now, so that it cannot land later and undo
        // an explicit setting below.
        processor.applyPendingEngineChange();
    }
    else if (! options.presetValues.empty())
        processor.applyCompleteSettings (options.presetValues);
    if (options.engine)
        setParameter (processor, "engine", float (*options.engine));
    // Applied in the order given, so the later of two assignments to one parameter wins, and --set
    // engine=... overrides --engine.
    for (const auto& assignment : options.assignments)
        setParameter (processor, paramTable()[size_t (assignment.paramIndex)].id, assignment.value);
    // Comes last, so it replaces whatever oversampling the preset, the engine or --set chose.
    if (options.oversampling)
        setParameter (processor, "oversample", float (*options.oversampling));
    return {};
}

int bitsOf (OutputFormat format)
{
    switch (format)
    {
        case OutputFormat::pcm16: return 16;
        case OutputFormat::float32: return 32;   // IEEE float (see createAudioWriter)
        case OutputFormat::pcm24: break;
    }
    return 24;
}

RenderSettings describe (EmberforgeProcessor& processor, const RenderOptions& options, const InputAudio& input)
{
    RenderSettings settings;
    // Asks the processor and not the options, because a preset or --set can also choose the engine
    // and the oversampling.
    settings.engine = engineTable[size_t (processor.engineIndex())].name;
    settings.oversampling = oversamplingName (processor.oversamplingIndex());
    settings.latencySamples = processor.getLatencySamples();
    if (options.preset)
        settings.preset = std::to_string (*options.preset) + " " + presetTitle (*options.preset);
    else if (! options.presetFile.empty())
        settings.preset = options.presetFile;
    settings.sampleRate = input.sampleRate();
    settings.channels = input.channels();
    settings.lengthInSamples = input.length();
    return settings;
}

// Feeds the input and then zeros through the processor, drops the first `latency` output samples
// and writes exactly as many samples as the input has.
std::string process (EmberforgeProcessor& processor, InputAudio& input, juce::AudioFormatWriter& writer,
                     const RenderOptions& options, const RenderCallbacks& callbacks)
{
    // With 1000 samples, a latency of 300 and blocks of 512, the passes keep 212, 512 and 276
    // samples, which add up to 1000. The third pass reads nothing and feeds zeros to push out the
    // delayed end.
    const int block = options.blockSize;
    const int channels = input.channels();
    const juce::int64 total = input.length();
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;

    juce::int64 consumed = 0, written = 0;
    int toDrop = -1;   // known after the first block, when the latency the host would read is final
    // An empty input never enters the loop, so its settings are reported here.
    if (total == 0 && callbacks.settingsChosen)
        callbacks.settingsChosen (describe (processor, options, input));

    while (written < total)
    {
        // The buffer still holds the previous block's output. Clearing it gives silence after a
        // short last read and in the passes beyond the input's end.
        buffer.clear();
        // consumed can run past total, making the difference negative; the lower limit turns that
        // into 0.
        const int toRead = int (juce::jlimit<juce::int64> (0, block, total - consumed));
        if (toRead > 0 && ! input.read (buffer.getArrayOfWritePointers(), consumed, toRead))
            return "reading the input failed at sample " + std::to_string (consumed);
        if (toRead > 0 && callbacks.inputRead)
            callbacks.inputRead (buffer.getArrayOfReadPointers(), channels, toRead);
        processor.processBlock (buffer, midi);
        consumed += block;

        if (toDrop < 0)
        {
            toDrop = processor.getLatencySamples();
            if (callbacks.settingsChosen)
                callbacks.settingsChosen (describe (processor, options, input));
        }
        // Latency can exceed a block. With 700 samples and blocks of 512, the first pass drops 512
        // and keeps none, the second drops 188 and keeps 324.
        const int dropped = std::min (toDrop, block);
        toDrop -= dropped;
        const int keep = int (std::min<juce::int64> (block - dropped, total - written));
        if (keep > 0)
        {
            // The list ends with a null pointer, as JUCE's writers expect. A mono file gets the
            // first output channel only.
            const float* outputs[3] = { buffer.getReadPointer (0, dropped),
                                        channels > 1 ? buffer.getReadPointer (1, dropped) : nullptr, nullptr };
            if (! writer.writeFromFloatArrays (outputs, channels, keep))
                return "writing the output failed (is the disk full?)";
            if (callbacks.outputWritten)
                callbacks.outputWritten (outputs, channels, keep);
            written += keep;
        }
        if (callbacks.progress)
            callbacks.progress (double (written) / double (total));
        // Asked once per block, after its samples are written. The message makes renderFile()
        // return before the output is moved into place.
        if (callbacks.stopRequested && callbacks.stopRequested())
            return "interrupted";
    }
    return {};
}
} // namespace

std::string renderFile (const RenderOptions& options, const RenderCallbacks& callbacks)
{
    const auto input = fileFromArgument (options.inputPath);
    const auto output = fileFromArgument (options.outputPath);
    if (auto error = checkPaths (input, output); ! error.empty())
        return error;

    std::string error;
    const auto audio = InputAudio::open (input, error);
    if (audio == nullptr)
        return error;
    if (! audio->shortfallWarning().empty() && callbacks.warning)
        callbacks.warning (audio->shortfallWarning());

    auto processor = std::make_unique<EmberforgeProcessor>();
    // Layout, offline mode and settings are in place before prepareToPlay, so preparation sees
    // their final state.
    if (error = configure (*processor, options, audio->channels() == 1); ! error.empty())
        return error;
    processor->setRateAndBufferSizeDetails (audio->sampleRate(), options.blockSize);
    processor->prepareToPlay (audio->sampleRate(), options.blockSize);

    // Samples go to a temporary file. Each early return below leaves commit() uncalled, so an
    // existing output is not replaced by a partial one.
    PendingOutputFile pending (output);
    juce::String openFailure;
    auto stream = pending.open (openFailure);
    if (stream == nullptr)
        return "cannot write to output folder " + quoted (output.getParentDirectory()) + ": " + openFailure.toStdString();
    // Ownership moves away on the next lines, but the status check after rendering needs this
    // stream. Use the pointer only while the writer is alive.
    auto* const fileStream = stream.get();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> destination (std::move (stream));
    auto writer = cvn::createAudioWriter (wav, destination, { audio->sampleRate(), audio->channels(), bitsOf (options.format),
                                                                    options.format == OutputFormat::float32 });
    if (writer == nullptr)
        return "cannot write a WAV file with these settings";

    if (error = process (*processor, *audio, *writer, options, callbacks); ! error.empty())
        return error;
    if (! audio->unchangedSinceOpened())
        return "input " + quoted (input) + " changed while it was being rendered";

    // Flushing first brings out write errors still waiting in the buffer. Both lines must precede
    // writer.reset().
    fileStream->flush();
    if (fileStream->getStatus().failed())
        return "writing the output failed: " + fileStream->getStatus().getErrorMessage().toStdString();
    writer.reset();   // completes the header

    // One second of 48 kHz stereo at 24 bits is 48000 * 2 * 24 / 8 = 288000 bytes. The header
    // comes on top, so a file smaller than this has lost samples.
    const auto dataBytes = audio->length() * audio->channels() * bitsOf (options.format) / 8;
    if (pending.temporaryFile().getSize() < dataBytes)
        return "writing the output failed (is the disk full?)";
    if (! pending.commit())
        return "cannot move the finished file into place as " + quoted (output);
    // A switch is stored as a float, so 0.5 and above means on. The gain is read after the render
    // and reported only once the output is in place.
    if (processor->apvts.getRawParameterValue ("autoGain")->load() >= 0.5f && callbacks.autoGainApplied)
        callbacks.autoGainApplied (processor->autoGainAppliedDb.load());
    return {};
}

std::string selectedEngineName (const RenderOptions& options)
{
    EmberforgeProcessor processor;
    // The result can be ignored: configure() fails only when a mono layout is refused, and false
    // skips that step.
    configure (processor, options, false);
    return engineTable[size_t (processor.engineIndex())].name;
}

std::string savePresetFile (const RenderOptions& options)
{
    auto processor = std::make_unique<EmberforgeProcessor>();
    // There is no input file here, so the stereo setup is used and the processor is never
    // prepared.
    if (auto error = configure (*processor, options, false); ! error.empty())
        return error;
    UserPreset preset;
    preset.name = juce::String::fromUTF8 (options.presetName.c_str());
    preset.category = juce::String::fromUTF8 (options.presetCategory.c_str()).trim();
    // Engine and values are read back after configure(), so they include what the preset and the
    // engine's recommended oversampling set, not just what was typed.
    preset.engine = processor->engineIndex();
    preset.values = processor->currentValues();
    const auto target = fileFromArgument (options.savePresetPath);
    if (target.isDirectory())
        return "preset file " + quoted (target) + " is a folder; give a file name";
    return UserPresetLibrary::writeFile (target, preset).toStdString();
}
