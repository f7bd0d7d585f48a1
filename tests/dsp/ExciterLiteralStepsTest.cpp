// The Exciter side by side with its model written out literally (LiteralExciter.h): the same
// signal, settings, resets and call sizes. A faster form may move a result by rounding only:
// every output sample within 1e-6 of the literal steps.

#include "LiteralExciter.h"
#include "LiteralSteps.h"
#include "support/RecordOf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
using namespace literal_steps;

ExciterParams exciter (float amount, float frequency, float harmonics, float width = 1.0f)
{
    return recordOf<ExciterDescription> (amount, frequency, harmonics, width);
}

// Six kinds of material in turn, a sixth of a second each: bright noise, a high sine pair, a low
// sine, silence, a hot high sine deep into the limiter, and a decaying burst towards the floors.
std::vector<float> material (double rate, int n, int channel)
{
    std::vector<float> out (static_cast<size_t> (n));
    uint32_t seed = 7u + uint32_t (channel);
    for (int i = 0; i < n; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const float noise = float (seed >> 8) / 8388608.0f - 1.0f;
        const double t = double (i) / rate;
        const double hz = channel == 0 ? 5000.0 : 7100.0;
        float v = 0.0f;
        switch (int (t * 6.0) % 6)
        {
            case 0: v = 0.5f * noise; break;
            case 1: v = float (0.6 * std::sin (2.0 * kPi * hz * t) + 0.2 * std::sin (2.0 * kPi * 1500.0 * t)); break;
            case 2: v = float (0.8 * std::sin (2.0 * kPi * 90.0 * t)); break;
            case 3: break;
            case 4: v = float (5.0 * std::sin (2.0 * kPi * hz * t)); break;
            default: v = float (std::exp (-200.0 * std::fmod (t, 1.0 / 6.0))) * 0.3f * noise; break;
        }
        out[size_t (i)] = v;
    }
    return out;
}

// Bright material, since the engine works above its frequency; a rate of 0 stands for 44100.
Deviation compareAt (double rate, const std::vector<ExciterParams>& settings)
{
    const double effectiveRate = rate > 0.0 ? rate : 44100.0;
    const int n = int (effectiveRate * 3.0);
    const StereoSignal input { material (effectiveRate, n, 0), material (effectiveRate, n, 1) };
    return compare<ExciterEngine, literal::Exciter> (rate, settings, input,
        [] (ExciterEngine& e, literal::Exciter& l, double r, const ExciterParams& p) {
            e.prepare (r, p);
            l.prepare (r, p);
        });
}

// Frequency jumps across the whole range and back, amount to 0 and up again (the generator
// primes), the even/odd control end to end, and width moves.
const std::vector<ExciterParams> settings {
    exciter (1.0f, 3000.0f, 0.0f),      exciter (1.0f, 16000.0f, -1.0f),   exciter (0.5f, 1000.0f, 1.0f),
    exciter (0.0f, 8000.0f, 0.3f),      exciter (0.8f, 2000.0f, -0.6f, 0.0f), exciter (1.0f, 12000.0f, 1.0f, 2.0f),
    exciter (0.25f, 1000.0f, 0.0f, 1.0f), exciter (0.0f, 1000.0f, 0.0f, 1.0f), exciter (0.7f, 5000.0f, 0.5f, 1.3f),
};

class ExciterLiteralSteps : public ::testing::TestWithParam<double>
{
};
} // namespace

TEST_P (ExciterLiteralSteps, MatchesTheLiteralStepsWithinRounding)
{
    const Deviation d = compareAt (GetParam(), settings);
    EXPECT_LE (d.samples, sampleTolerance);
    EXPECT_LE (d.readingDb, readingToleranceDb);
    EXPECT_GT (d.largestChange, 0.1) << "the material must be changed audibly for the comparison to mean anything";
}

// A rate of 0 stands for 44100; 384000 is 8x of 48 kHz, the highest engine rate.
INSTANTIATE_TEST_SUITE_P (Rates, ExciterLiteralSteps, ::testing::Values (44100.0, 48000.0, 96000.0, 384000.0, 0.0));
