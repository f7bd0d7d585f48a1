#pragma once

// Running an engine side by side with its model written out literally: the same signal, settings,
// resets and call sizes. A faster form may move a result by rounding only: every output sample
// within 1e-6 of the literal steps.

#include "dsp/BuildingBlocks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace literal_steps
{
constexpr double sampleTolerance = 1e-6;
constexpr double readingToleranceDb = 1e-3;

struct Lcg
{
    uint32_t state;
    float next() // uniform in [-1, 1)
    {
        state = state * 1664525u + 1013904223u;
        return float (state >> 8) / 8388608.0f - 1.0f;
    }
    float unit() { return 0.5f * (next() + 1.0f); }
    int below (int n) { return std::min (int (unit() * float (n)), n - 1); }
};

struct StereoSignal
{
    std::vector<float> left, right;
};

// The tones of the mixed signal, so that an engine can aim them at its own corners.
struct Tones
{
    double lowLeft = 97.0, lowRight = 110.0, hot = 60.0, high = 5000.0;
};

// Eight kinds of material in turn, an eighth of a second each: noise, a low sine with some
// difference between the channels, a constant, silence, a hot sine far into the limiters,
// a quiet high sine, an antiphase square, and noise near the reading floor.
inline StereoSignal mixedSignal (double rate, double seconds, Tones tones = {})
{
    StereoSignal s;
    const int n = int (rate * seconds);
    Lcg random { 99 };
    for (int i = 0; i < n; ++i)
    {
        const double t = double (i) / rate;
        float l = 0.0f, r = 0.0f;
        switch (int (t * 8.0) % 8)
        {
            case 0: l = 0.5f * random.next(); r = 0.5f * random.next(); break;
            case 1: l = float (0.8 * std::sin (2.0 * kPi * tones.lowLeft * t)); r = float (0.7 * std::sin (2.0 * kPi * tones.lowRight * t)); break;
            case 2: l = 0.466f; r = -0.3f; break;
            case 3: break;
            case 4: l = float (4.0 * std::sin (2.0 * kPi * tones.hot * t)) + 0.2f * random.next(); r = -0.5f * l; break;
            case 5: l = r = float (0.05 * std::sin (2.0 * kPi * tones.high * t)); break;
            case 6: l = (i / int (rate / 200.0)) % 2 != 0 ? 1.2f : -0.9f; r = -l; break;
            default: l = 1e-7f * random.next(); r = 1e-7f * random.next(); break;
        }
        s.left.push_back (l);
        s.right.push_back (r);
    }
    return s;
}

// How often the settings change and the engine is reset, in calls.
struct Cadence
{
    int settingEvery = 23, resetEvery = 401;
};

struct Deviation
{
    double samples = 0.0, readingDb = 0.0, largestChange = 0.0;
};

// A new setting and a reset at the cadence's calls, call sizes cycling through lengths that do and
// do not divide into 16 (scaled with the rate, as the chain's chunks are).
// prepare (engine, literal, rate, first setting).
template <typename Engine, typename Literal, typename Params, typename Prepare>
Deviation compare (double rate, const std::vector<Params>& settings, const StereoSignal& input, Prepare prepare,
                   Cadence cadence = {})
{
    Engine engine;
    Literal literal;
    prepare (engine, literal, rate, settings[0]);

    StereoSignal a = input, b = input;
    const int n = int (input.left.size());
    const int scale = std::max (1, int (rate / 44100.0));
    const int sizes[] = { 32, 17, 128, 1, 64, 5, 32 };

    Deviation d;
    size_t next = 1;
    for (int start = 0, call = 0; start < n; ++call)
    {
        if (call % cadence.settingEvery == cadence.settingEvery - 1)
        {
            const Params& p = settings[next++ % settings.size()];
            engine.setParameters (p);
            literal.setParameters (p);
        }
        if (call % cadence.resetEvery == cadence.resetEvery - 1)
        {
            engine.reset();
            literal.reset();
        }
        const int k = std::min (n - start, sizes[call % 7] * scale);
        engine.process (a.left.data() + start, a.right.data() + start, k);
        literal.process (b.left.data() + start, b.right.data() + start, k);
        d.readingDb = std::max (d.readingDb, double (std::abs (engine.gainReadingDb - literal.gainReadingDb)));
        start += k;
    }

    for (size_t j = 0; j < size_t (n); ++j)
    {
        d.samples = std::max ({ d.samples, std::abs (double (a.left[j]) - b.left[j]), std::abs (double (a.right[j]) - b.right[j]) });
        d.largestChange = std::max (d.largestChange, std::abs (double (b.left[j]) - input.left[j]));
    }
    return d;
}
} // namespace literal_steps
