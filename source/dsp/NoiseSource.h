#pragma once

// Seeded noise: a 32-bit linear congruential generator (s = s * 1664525 + 1013904223, wrapping).
// The sequence is a pure function of the seed, so a render is the same sample for sample every
// time. Framework-free; owned by value by the engines that hiss, jitter or crackle.

#include <cstdint>

struct NoiseSource
{
    static constexpr uint32_t multiplier = 1664525u;
    static constexpr uint32_t increment = 1013904223u;

    uint32_t state = 0;

    NoiseSource() = default;
    explicit NoiseSource (uint32_t seed) : state (seed) {}

    // Advances once; the new raw state, for engines that derive their own value from it.
    uint32_t next()
    {
        state = state * multiplier + increment; // unsigned arithmetic: wraps modulo 2^32
        return state;
    }

    // Advances once; the state read as a signed 32-bit integer times 2^-31, in double precision:
    // uniform in [-1, 1), and exact (every such value is a double).
    double nextBipolar() { return bipolarFrom (next()); }

    static double bipolarFrom (uint32_t raw)
    {
        // Two's-complement reading without relying on an implementation-defined narrowing cast.
        const int64_t asSigned = raw >= 0x80000000u ? int64_t (raw) - 0x100000000ll : int64_t (raw);
        return double (asSigned) * (1.0 / 2147483648.0);
    }
};
