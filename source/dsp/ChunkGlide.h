#pragma once

// Control values that move once per chunk of samples, as several engines glide theirs: each new
// value = (old - target) * h + target, snapped to the target once closer than the engine's snap
// distance, with h = e^(-m / (time * rate)) for a chunk of m samples. The full chunk's factor is
// computed once at prepare; a shorter last chunk computes its own.

#include <cmath>
#include "ExactCompare.h"

struct ChunkGlideFactor
{
    int fullLength = 16;
    double seconds = 0.02, rate = 44100.0, full = 0.0;

    void prepare (int chunkLength, double glideSeconds, double sampleRate)
    {
        fullLength = chunkLength;
        seconds = glideSeconds;
        rate = sampleRate;
        full = std::exp (-double (chunkLength) / (glideSeconds * sampleRate));
    }

    double forLength (int m) const { return m == fullLength ? full : std::exp (-double (m) / (seconds * rate)); }
};

inline double glidedTowards (double value, double target, double factor, double snap)
{
    const double next = (value - target) * factor + target;
    return std::abs (next - target) < snap ? target : next;
}

struct ChunkGlide
{
    double current = 0.0, target = 0.0;

    // True when the value moved.
    bool advance (double factor, double snap)
    {
        const double before = current;
        current = glidedTowards (current, target, factor, snap);
        return ! isExactly (current, before);
    }
};
