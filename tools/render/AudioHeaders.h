#pragma once

// The few header fields of the input formats that the renderer must see for itself, because the
// framework's readers take them on trust.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

// The unsigned number in `count` bytes, most significant first, as FLAC and AIFF store them.
juce::uint32 bigEndianValue (const juce::uint8* bytes, size_t count);

struct FlacStreamInfo
{
    juce::int64 totalSamplesOffset = 0;   // of the byte whose low four bits start the sample count
    std::uint64_t totalSamples = 0;       // 0: the encoder did not know
    int maxBlockSize = 0, maxFrameSize = 0, channels = 0, bitsPerSample = 0;
    juce::int64 firstFrameOffset = 0;     // just after the metadata

    // The most bytes one frame can take: the encoder's figure, or a frame stored uncompressed.
    juce::int64 largestFrameBytes() const;
};

// The stream information block of a FLAC file (after an ID3v2 tag, if there is one).
std::optional<FlacStreamInfo> findFlacStreamInfo (juce::InputStream& file);

// The offsets of the RIFF and data chunk size fields of a WAV file that hold 0, as a recorder leaves
// them when it stops before it can write the sizes.
struct UnsetWavSizes
{
    std::optional<juce::int64> riffSize, dataSize;
};

UnsetWavSizes findUnsetWavSizes (juce::InputStream& file);

// The first four bytes, which name the container: "RIFF", "RF64", "FORM", "fLaC", "ID3"...
juce::String leadingTag (juce::InputStream& file);
