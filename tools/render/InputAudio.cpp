#include "InputAudio.h"

#include "AudioHeaders.h"
#include "FlacFrameWalk.h"
#include "PathText.h"

namespace
{
using Replacements = std::vector<std::pair<juce::int64, std::vector<juce::uint8>>>;

// Each reader gets its own stream of the file, which the reader owns.
struct OpenedReader
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    InputFileStream* stream = nullptr;
};

OpenedReader createReader (const juce::File& file, juce::AudioFormat& format, const Replacements& replacements = {})
{
    auto stream = std::make_unique<InputFileStream> (file);
    if (! stream->openedOk())
        return {};
    for (const auto& [offset, bytes] : replacements)
        stream->replaceBytes (offset, bytes);
    auto* const raw = stream.get();
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (raw, false));
    if (reader == nullptr)
        return {};
    stream.release();
    return { std::move (reader), raw };
}

std::string unsupported (const juce::File& file, const juce::AudioFormatReader& reader)
{
    if (reader.numChannels < 1 || reader.numChannels > 2)
        return "input " + quoted (file) + " has " + std::to_string (reader.numChannels)
               + " channels; only mono and stereo are supported";
    if (! (reader.sampleRate > 0.0) || reader.lengthInSamples < 0)
        return "input " + quoted (file) + " has no valid sample rate or length";
    return {};
}

// Uncompressed data lies where the header says and every sample has the same size, so a sample
// is in the file exactly when reading it gets all its bytes. Searches for the first one missing.
juce::int64 samplesPresent (juce::AudioFormatReader& reader, InputFileStream& stream, juce::int64 claimed)
{
    int left = 0, right = 0;
    int* const frame[2] = { &left, &right };
    const auto present = [&] (juce::int64 sample)
    {
        stream.clearShortRead();
        return reader.read (frame, int (reader.numChannels), sample, 1, false) && ! stream.sawShortRead()
               && ! stream.status().failed();
    };

    // No sample takes less than a byte, so a claim past the file's size is false on its face.
    if (claimed == 0 || (claimed <= stream.getTotalLength() && present (claimed - 1)))
        return claimed;
    juce::int64 low = 0, high = std::min (claimed - 1, stream.getTotalLength());   // before low: present; from high on: missing
    while (low < high)
    {
        const auto middle = low + (high - low) / 2;
        if (present (middle))
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

std::string shortfallText (const juce::File& file, std::optional<juce::int64> declared, juce::int64 real)
{
    if (! declared)
        return "input " + quoted (file) + " does not say how long it is (as a recording cut short leaves it); rendering the "
               + std::to_string (real) + " samples it holds";
    return "input " + quoted (file) + " declares " + std::to_string (*declared) + " samples but holds only "
           + std::to_string (real) + "; rendering those";
}
} // namespace

// The steps of InputAudio::open for each kind of file.
struct InputOpening
{
    const juce::File& file;
    std::string& error;
    juce::int64 sizeWhenOpened = file.getSize();
    juce::Time modifiedWhenOpened = file.getLastModificationTime();

    std::unique_ptr<InputAudio> finish (OpenedReader opened, std::optional<juce::int64> declared, bool failsOnShortRead)
    {
        std::unique_ptr<InputAudio> input (new InputAudio());
        input->reader = std::move (opened.reader);
        input->stream = opened.stream;
        input->failsOnShortRead = failsOnShortRead;
        input->file = file;
        input->sizeWhenOpened = sizeWhenOpened;
        input->modifiedWhenOpened = modifiedWhenOpened;
        if (! declared || input->length() < *declared)
            input->warning = shortfallText (file, declared, input->length());
        return input;
    }

    // A size field left at 0 is shown to the reader as "unknown", so that it reads on to the end
    // of the file instead of finding nothing.
    std::unique_ptr<InputAudio> openPcm (juce::AudioFormat& format, const UnsetWavSizes& unset = {})
    {
        Replacements unknown;
        for (const auto& field : { unset.riffSize, unset.dataSize })
            if (field)
                unknown.push_back ({ *field, { 0xff, 0xff, 0xff, 0xff } });
        auto opened = createReader (file, format, unknown);
        if (opened.reader == nullptr || ! (error = unsupported (file, *opened.reader)).empty())
            return nullptr;

        const auto claimed = opened.reader->lengthInSamples;
        opened.reader->lengthInSamples = samplesPresent (*opened.reader, *opened.stream, claimed);
        return finish (std::move (opened), unset.dataSize ? std::nullopt : std::optional<juce::int64> (claimed), true);
    }

    // The frames' own checksums and numbers tell where the audio ends and whether any between
    // are damaged or missing; the decoder must then decode exactly those frames. With the
    // header's count hidden, the framework's reader decodes the whole stream to count them.
    std::unique_ptr<InputAudio> openFlac (InputFileStream& probe, const FlacStreamInfo& info)
    {
        const auto damaged = [this] (juce::int64 goodSamples)
        {
            error = "input " + quoted (file) + " has frames that do not decode after sample " + std::to_string (goodSamples)
                    + " (the file is damaged)";
            return nullptr;
        };
        const auto walk = walkFlacFrames (probe, info);
        if (walk.ending == FlacEnding::damaged)
            return damaged (walk.samples);

        juce::FlacAudioFormat flac;
        // The byte's high four bits are the low bits of (bits per sample - 1) and stay.
        const Replacements hiddenCount { { info.totalSamplesOffset, { juce::uint8 (((info.bitsPerSample - 1) & 0x0f) << 4), 0, 0, 0, 0 } } };
        auto counting = createReader (file, flac, hiddenCount);
        if (counting.reader == nullptr || ! (error = unsupported (file, *counting.reader)).empty())
            return nullptr;
        if (counting.reader->lengthInSamples != walk.samples)
            return damaged (std::min (walk.samples, counting.reader->lengthInSamples));

        auto opened = createReader (file, flac);
        if (opened.reader == nullptr)
            return nullptr;
        opened.reader->lengthInSamples = walk.samples;
        const auto declared = info.totalSamples > 0 ? juce::int64 (info.totalSamples) : walk.samples;
        return finish (std::move (opened), declared, false);
    }
};

std::unique_ptr<InputAudio> InputAudio::open (const juce::File& file, std::string& error)
{
    InputFileStream probe (file);
    if (! probe.openedOk())
    {
        error = "cannot read input file " + quoted (file) + ": " + probe.status().getErrorMessage().toStdString();
        return nullptr;
    }

    // Recognised by content, whatever the file name says.
    InputOpening opening { file, error };   // notes the file's size and time before anything is read
    std::unique_ptr<InputAudio> input;
    const auto tag = leadingTag (probe);
    if (tag == "RIFF" || tag == "RF64")
    {
        juce::WavAudioFormat wav;
        input = opening.openPcm (wav, findUnsetWavSizes (probe));
    }
    else if (tag == "FORM")
    {
        juce::AiffAudioFormat aiff;
        input = opening.openPcm (aiff);
    }
    else if (const auto info = findFlacStreamInfo (probe))
        input = opening.openFlac (probe, *info);

    if (input == nullptr && error.empty())
    {
        if (probe.status().failed())
            error = "cannot read input file " + quoted (file) + ": " + probe.status().getErrorMessage().toStdString();
        else
            error = "input " + quoted (file) + " is not a WAV, AIFF or FLAC file (or it is damaged)";
    }
    return input;
}

bool InputAudio::unchangedSinceOpened() const
{
    return file.getSize() == sizeWhenOpened && file.getLastModificationTime() == modifiedWhenOpened;
}

bool InputAudio::read (float* const* destination, juce::int64 start, int count)
{
    stream->clearShortRead();
    if (! reader->read (destination, channels(), start, count))
        return false;
    return ! stream->status().failed() && ! (failsOnShortRead && stream->sawShortRead());
}
