// The Harmonics engine side by side with its model written out literally (LiteralHarmonics.h):
// the same signal, settings (switch changes included, so cross-fades start mid-call and restart
// while running), resets and call sizes. Every output sample within 1e-6 of the literal steps.

#include "LiteralHarmonics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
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

// Six kinds of material in turn: noise, two sines of different pitch per channel, silence, a hot
// sine into the limiter, a quiet high sine in one channel, noise near the reading floor.
struct Signal
{
    std::vector<float> left, right;

    Signal (double rate, double seconds)
    {
        const int n = int (rate * seconds);
        Lcg random { 5 };
        for (int i = 0; i < n; ++i)
        {
            const double t = double (i) / rate;
            float l = 0.0f, r = 0.0f;
            switch (int (t * 6.0) % 6)
            {
                case 0: l = 0.6f * random.next(); r = 0.4f * random.next(); break;
                case 1: l = float (0.9 * std::sin (2.0 * kPi * 110.0 * t)); r = float (0.5 * std::sin (2.0 * kPi * 1700.0 * t)); break;
                case 2: break;
                case 3: l = float (3.5 * std::sin (2.0 * kPi * 70.0 * t)); r = -0.6f * l; break;
                case 4: l = float (0.05 * std::sin (2.0 * kPi * 6000.0 * t)); break;
                default: l = 1e-7f * random.next(); r = 1e-7f * random.next(); break;
            }
            left.push_back (l);
            right.push_back (r);
        }
    }
};

HarmonicsParams harmonics (float warmth, float wThd, float balance, float eThd, float edge, int clip, int wFilter,
                           int wRoute, int eFilter, int eRoute, float width)
{
    HarmonicsParams p;
    p.warmth = warmth;
    p.warmthThd = wThd;
    p.balance = balance;
    p.edgeThd = eThd;
    p.edge = edge;
    p.hardness = clip;
    p.warmthFilter = wFilter;
    p.warmthRoute = wRoute;
    p.edgeFilter = eFilter;
    p.edgeRoute = eRoute;
    p.width = width;
    return p;
}

// Hand-picked corners (neutral, each route, every band, clip, out-of-range values), then random.
std::vector<HarmonicsParams> settings()
{
    std::vector<HarmonicsParams> list {
        harmonics (0.6f, 1.0f, 0.0f, 1.0f, 0.6f, 0, 0, 0, 0, 0, 1.0f),
        harmonics (0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0, 0, 0, 0, 0, 1.0f),
        harmonics (1.0f, 1.0f, -1.0f, 1.0f, 1.0f, 1, 1, 1, 4, 2, 1.0f),
        harmonics (0.3f, 0.5f, 1.0f, 0.8f, 0.9f, 0, 2, 2, 3, 1, 1.6f),
        harmonics (1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1, 3, 0, 2, 0, 1.0f),
        harmonics (0.14f, 0.67f, 0.4f, 1.0f, 0.45f, 1, 1, 1, 4, 2, 0.0f),
        harmonics (3.0f, 7.0f, -9.0f, -2.0f, 5.0f, 3, 9, -4, -1, 7, 9.0f),
        harmonics (0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0, 4, 2, 1, 1, 1.3f),
    };
    Lcg random { 17 };
    for (int i = 0; i < 24; ++i)
        list.push_back (harmonics (random.unit(), random.unit(), random.next(), random.unit(), random.unit(), random.below (2),
                                   random.below (5), random.below (3), random.below (5), random.below (3), 2.0f * random.unit()));
    return list;
}

class HarmonicsLiteralSteps : public ::testing::TestWithParam<double> {};
} // namespace

// A new setting every 11 calls (so fades overlap at every rate), a reset every 301 calls, call sizes
// cycling through lengths that do and do not divide into 16 (scaled with the rate, like the chain's
// chunks).
TEST_P (HarmonicsLiteralSteps, StaysWithinRoundingOfItsLiteralSteps)
{
    const double rate = GetParam();
    const auto list = settings();
    HarmonicsEngine engine;
    literal::Harmonics model;
    engine.prepare (rate, list[0]);
    model.prepare (rate, list[0]);

    const Signal input (rate, 3.0);
    Signal a = input, b = input;
    const int n = int (input.left.size());
    const int scale = std::max (1, int (rate / 44100.0));
    const int sizes[] = { 32, 17, 128, 1, 64, 5, 32 };

    double sampleDeviation = 0.0, readingDeviation = 0.0, largestChange = 0.0;
    size_t next = 1;
    for (int start = 0, call = 0; start < n; ++call)
    {
        if (call % 11 == 10)
        {
            engine.setParameters (list[next % list.size()]);
            model.setParameters (list[next % list.size()]);
            ++next;
        }
        if (call % 301 == 300)
        {
            engine.reset();
            model.reset();
        }
        const int k = std::min (n - start, sizes[call % 7] * scale);
        engine.process (a.left.data() + start, a.right.data() + start, k);
        model.process (b.left.data() + start, b.right.data() + start, k);
        readingDeviation = std::max (readingDeviation, double (std::abs (engine.gainReadingDb - model.gainReadingDb)));
        start += k;
    }

    for (size_t i = 0; i < size_t (n); ++i)
    {
        sampleDeviation = std::max ({ sampleDeviation, std::abs (double (a.left[i]) - b.left[i]), std::abs (double (a.right[i]) - b.right[i]) });
        largestChange = std::max (largestChange, std::abs (double (b.left[i]) - input.left[i]));
    }
    RecordProperty ("maxSampleDeviation", testing::PrintToString (sampleDeviation));
    EXPECT_LE (sampleDeviation, sampleTolerance);
    EXPECT_LE (readingDeviation, readingToleranceDb);
    EXPECT_GT (largestChange, 0.1); // the comparison did run through a working model
}

INSTANTIATE_TEST_SUITE_P (Rates, HarmonicsLiteralSteps, ::testing::Values (22050.0, 44100.0, 48000.0, 96000.0, 176400.0, 384000.0));
