#pragma once

#include "InputFileStream.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>
#include <string>

// An input file opened for rendering, with the length it really holds. A header may claim more
// than that (a file cut short, a recorder that crashed before it wrote the sizes, a damaged
// field) and the framework's readers fill whatever is missing with silence, so the real end is
// measured here before any output is made.
class InputAudio
{
public:
    // nullptr, with the reason in `error`, when the file cannot be rendered.
    static std::unique_ptr<InputAudio> open (const juce::File& file, std::string& error);

    double sampleRate() const { return reader->sampleRate; }
    int channels() const { return int (reader->numChannels); }
    juce::int64 length() const { return reader->lengthInSamples; }

    // What to tell the user when the header promised more than the file holds; empty otherwise.
    const std::string& shortfallWarning() const { return warning; }

    // Reads `count` samples from `start` into the first channels() buffers; false when the file
    // could not be read, for then the samples would be silence the input does not hold.
    bool read (float* const* destination, juce::int64 start, int count);

    // False when the file was rewritten or cut since it was measured: what was read may then be
    // neither the old audio nor the new.
    bool unchangedSinceOpened() const;

    JUCE_DECLARE_NON_COPYABLE (InputAudio)

private:
    InputAudio() = default;

    InputFileStream* stream = nullptr;   // owned by the reader
    std::unique_ptr<juce::AudioFormatReader> reader;
    bool failsOnShortRead = false;       // uncompressed data: every sample read must come from the file
    std::string warning;
    juce::File file;
    juce::int64 sizeWhenOpened = 0;
    juce::Time modifiedWhenOpened;

    friend struct InputOpening;
};
