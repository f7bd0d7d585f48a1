#pragma once

// A walk over the frames of a FLAC stream by their own checksums and numbers, without decoding
// them. It finds where the audio really ends and whether frames in between are damaged or
// missing, which the framework's reader does not report: it fills or shifts what it cannot
// decode and carries on.

#include "AudioHeaders.h"

enum class FlacEnding
{
    complete,   // the last frame is whole (and only a tag may follow it)
    cutShort,   // the file ends inside a frame
    damaged     // a frame fails its checksum, or its number is not the next one
};

struct FlacFrameWalk
{
    juce::int64 samples = 0;   // in the whole frames before the ending
    FlacEnding ending = FlacEnding::damaged;
};

FlacFrameWalk walkFlacFrames (juce::InputStream& file, const FlacStreamInfo& info);
