// The Harmonics engine side by side with its model written out literally (LiteralHarmonics.h):
// the same signal, settings (switch changes included, so cross-fades start mid-call and restart
// while running), resets and call sizes. Every output sample within 1e-6 of the literal steps.

#include "LiteralHarmonics.h"
#include "LiteralSteps.h"
#include "support/RecordOf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
using namespace literal_steps;

// Six kinds of material in turn: noise, two sines of different pitch per channel, silence, a hot
// sine into the limiter, a quiet high sine in one channel, noise near the reading floor.
StereoSignal material (double rate, double seconds)
{
    StereoSignal s;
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
        s.left.push_back (l);
        s.right.push_back (r);
    }
    return s;
}

HarmonicsParams harmonics (float warmth, float wThd, float balance, float eThd, float edge, int clip, int wFilter,
                           int wRoute, int eFilter, int eRoute, float width)
{
    return recordOf<HarmonicsDescription> (warmth, wThd, balance, eThd, edge, clip, wFilter, wRoute, eFilter, eRoute, width);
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

// A new setting every 11 calls, so that fades overlap at every rate, and a reset every 301.
TEST_P (HarmonicsLiteralSteps, StaysWithinRoundingOfItsLiteralSteps)
{
    const double rate = GetParam();
    const auto d = compare<HarmonicsEngine, literal::Harmonics> (
        rate, settings(), material (rate, 3.0),
        [] (HarmonicsEngine& e, literal::Harmonics& l, double r, const HarmonicsParams& p) {
            e.prepare (r, p);
            l.prepare (r, p);
        },
        Cadence { 11, 301 });
    const double sampleDeviation = d.samples, readingDeviation = d.readingDb, largestChange = d.largestChange;
    RecordProperty ("maxSampleDeviation", testing::PrintToString (sampleDeviation));
    EXPECT_LE (sampleDeviation, sampleTolerance);
    EXPECT_LE (readingDeviation, readingToleranceDb);
    EXPECT_GT (largestChange, 0.1); // the comparison did run through a working model
}

INSTANTIATE_TEST_SUITE_P (Rates, HarmonicsLiteralSteps, ::testing::Values (22050.0, 44100.0, 48000.0, 96000.0, 176400.0, 384000.0));
