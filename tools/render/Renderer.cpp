#include "Renderer.h"

#include "PendingOutputFile.h"

#include "core/EmberforgeProcessor.h"
#include "core/EngineTable.h"
#include "core/ParamLayout.h"
#include "core/ParamTable.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <filesystem>

namespace
{
std::string quoted (const juce::File& file) { return "\"" + file.getFullPathName().toStdString() + "\""; }

juce::File fileFromArgument (const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (path));
}

// Symbolic links, "..", and hard links all count: writing OUT must never replace IN.
bool sameFile (const juce::File& a, const juce::File& b)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path pathA (a.getFullPathName().toStdString()), pathB (b.getFullPathName().toStdString());
    if (fs::exists (pathB, error) && fs::equivalent (pathA, pathB, error))
        return true;
    const auto canonicalA = fs::weakly_canonical (pathA, error);
    const auto canonicalB = fs::weakly_canonical (pathB, error);
    return ! error && canonicalA == canonicalB;
}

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

std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& input, std::string& error)
{
    auto stream = std::make_unique<juce::FileInputStream> (input);
    if (stream->failedToOpen())
    {
        error = "cannot read input file " + quoted (input) + ": " + stream->getStatus().getErrorMessage().toStdString();
        return nullptr;
    }

    // Recognised by content, whatever the file name says.
    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));
    if (reader == nullptr)
        error = "input " + quoted (input) + " is not a WAV, AIFF or FLAC file (or it is damaged)";
    else if (reader->numChannels < 1 || reader->numChannels > 2)
        error = "input " + quoted (input) + " has " + std::to_string (reader->numChannels)
                + " channels; only mono and stereo are supported";
    else if (! (reader->sampleRate > 0.0) || reader->lengthInSamples < 0)
        error = "input " + quoted (input) + " has no valid sample rate or length";
    if (! error.empty())
        reader.reset();
    return reader;
}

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
    if (monoInput)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        if (! processor.setBusesLayout (layout))
            return "the processor refused a mono input";
    }
    processor.setNonRealtime (true);

    if (options.preset)
    {
        processor.setCurrentProgram (*options.preset);
        processor.applyPendingEngineChange();
    }
    if (options.engine)
        setParameter (processor, "engine", float (*options.engine));
    for (const auto& assignment : options.assignments)
        setParameter (processor, paramTable()[size_t (assignment.paramIndex)].id, assignment.value);
    if (options.oversampling)
        setParameter (processor, "oversample", float (*options.oversampling));
    return {};
}

int bitsOf (OutputFormat format)
{
    switch (format)
    {
        case OutputFormat::pcm16: return 16;
        case OutputFormat::float32: return 32;   // the WAV writer stores 32 bits as IEEE float
        case OutputFormat::pcm24: break;
    }
    return 24;
}

RenderSettings describe (EmberforgeProcessor& processor, const RenderOptions& options,
                         const juce::AudioFormatReader& reader)
{
    RenderSettings settings;
    settings.engine = engineTable[size_t (processor.engineIndex())].name;
    settings.oversampling = oversamplingName (processor.oversamplingIndex());
    settings.latencySamples = processor.getLatencySamples();
    if (options.preset)
        settings.preset = std::to_string (*options.preset) + " " + presetTitle (*options.preset);
    settings.sampleRate = reader.sampleRate;
    settings.channels = int (reader.numChannels);
    settings.lengthInSamples = reader.lengthInSamples;
    return settings;
}

// Feeds the input and then zeros through the processor, drops the first `latency` output samples
// and writes exactly as many samples as the input has.
std::string process (EmberforgeProcessor& processor, juce::AudioFormatReader& reader, juce::AudioFormatWriter& writer,
                     const RenderOptions& options, const RenderCallbacks& callbacks)
{
    const int block = options.blockSize;
    const int channels = int (reader.numChannels);
    const juce::int64 total = reader.lengthInSamples;
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;

    juce::int64 consumed = 0, written = 0;
    int toDrop = -1;   // known after the first block, when the latency the host would read is final
    if (total == 0 && callbacks.settingsChosen)
        callbacks.settingsChosen (describe (processor, options, reader));

    while (written < total)
    {
        buffer.clear();
        const int toRead = int (juce::jlimit<juce::int64> (0, block, total - consumed));
        if (toRead > 0 && ! reader.read (buffer.getArrayOfWritePointers(), channels, consumed, toRead))
            return "reading the input failed at sample " + std::to_string (consumed);
        processor.processBlock (buffer, midi);
        consumed += block;

        if (toDrop < 0)
        {
            toDrop = processor.getLatencySamples();
            if (callbacks.settingsChosen)
                callbacks.settingsChosen (describe (processor, options, reader));
        }
        const int dropped = std::min (toDrop, block);
        toDrop -= dropped;
        const int keep = int (std::min<juce::int64> (block - dropped, total - written));
        if (keep > 0)
        {
            const float* outputs[3] = { buffer.getReadPointer (0, dropped),
                                        channels > 1 ? buffer.getReadPointer (1, dropped) : nullptr, nullptr };
            if (! writer.writeFromFloatArrays (outputs, channels, keep))
                return "writing the output failed (is the disk full?)";
            written += keep;
        }
        if (callbacks.progress)
            callbacks.progress (double (written) / double (total));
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
    const auto reader = openReader (input, error);
    if (reader == nullptr)
        return error;

    auto processor = std::make_unique<EmberforgeProcessor>();
    if (error = configure (*processor, options, reader->numChannels == 1); ! error.empty())
        return error;
    processor->setRateAndBufferSizeDetails (reader->sampleRate, options.blockSize);
    processor->prepareToPlay (reader->sampleRate, options.blockSize);

    PendingOutputFile pending (output);
    juce::String openFailure;
    auto stream = pending.open (openFailure);
    if (stream == nullptr)
        return "cannot write to output folder " + quoted (output.getParentDirectory()) + ": " + openFailure.toStdString();
    auto* const fileStream = stream.get();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (fileStream, reader->sampleRate, reader->numChannels, bitsOf (options.format), {}, 0));
    if (writer == nullptr)
        return "cannot write a WAV file with these settings";
    stream.release();   // the writer owns it now

    if (error = process (*processor, *reader, *writer, options, callbacks); ! error.empty())
        return error;

    fileStream->flush();
    if (fileStream->getStatus().failed())
        return "writing the output failed: " + fileStream->getStatus().getErrorMessage().toStdString();
    writer.reset();   // completes the header

    const auto dataBytes = reader->lengthInSamples * juce::int64 (reader->numChannels) * bitsOf (options.format) / 8;
    if (pending.temporaryFile().getSize() < dataBytes)
        return "writing the output failed (is the disk full?)";
    if (! pending.commit())
        return "cannot move the finished file into place as " + quoted (output);
    return {};
}
