// The Fold engine side by side with its model written out literally (LiteralFold.h): the same
// signal, settings, resets and call sizes. A faster form may move a result by rounding only: every
// output sample within 1e-6 of the literal steps.

#include "LiteralFold.h"
#include "LiteralSteps.h"
#include "support/RecordOf.h"

#include <gtest/gtest.h>

#include <limits>
#include <tuple>
#include <vector>

namespace
{
using namespace literal_steps;

FoldParams settingOf (float fold, float symmetry, int rectify, float width = 1.0f)
{
    return recordOf<FoldDescription> (fold, symmetry, rectify, width);
}

// Neutral, rectifying without folding, both sides of the switch to the single-precision sine,
// the deepest fold at both extreme offsets, every mode change, width, and values out of range;
// then random ones.
std::vector<FoldParams> settings()
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<FoldParams> list {
        settingOf (1.0f, 0.0f, 0),    settingOf (0.0f, 0.0f, 0),     settingOf (0.0f, 0.5f, 2),
        settingOf (0.02f, 0.8f, 1),   settingOf (0.03f, -0.8f, 0),   settingOf (1.0f, 1.0f, 2),
        settingOf (1.0f, -1.0f, 1, 0.0f), settingOf (0.0f, 0.0f, 0), settingOf (0.45f, 0.3f, 2, 2.0f),
        settingOf (0.6f, 0.2f, 0, 1.3f), settingOf (nan, nan, 7, nan), settingOf (2.0f, -3.0f, -1),
        settingOf (0.0f, 0.0f, 1),    settingOf (0.0f, 0.0f, 0),
    };
    Lcg random { 23 };
    for (int i = 0; i < 24; ++i)
        list.push_back (settingOf (random.unit(), random.next(), random.below (3), 2.0f * random.unit()));
    return list;
}

// Settings changed every few calls (glides and fades overlap), and rarely enough for glides,
// fades and the DC memories to settle and the neutral path to be reached.
const Cadence cadences[] = { { 23, 401 }, { 350, 1500 } };

class FoldLiteralSteps : public ::testing::TestWithParam<std::tuple<double, int>> {};
} // namespace

TEST_P (FoldLiteralSteps, EngineStaysWithinRoundingOfTheLiteralSteps)
{
    const auto [rate, cadence] = GetParam();
    const double signalRate = rate > 0.0 ? rate : 44100.0; // a rate of 0 runs as 44.1 kHz
    const auto d = compare<FoldEngine, literal::Fold> (
        rate, settings(), mixedSignal (signalRate, 6.0),
        [] (FoldEngine& e, literal::Fold& l, double r, const FoldParams& p) {
            e.prepare (r, p);
            l.prepare (r, p);
        },
        cadences[cadence]);
    RecordProperty ("maxSampleDeviation", testing::PrintToString (d.samples));
    EXPECT_LE (d.samples, sampleTolerance);
    EXPECT_LE (d.readingDb, readingToleranceDb);
    EXPECT_GT (d.largestChange, 0.5); // the comparison did run through a working model
}

// 384000 is 8x of 48 kHz, the highest engine rate.
INSTANTIATE_TEST_SUITE_P (RatesAndCadences, FoldLiteralSteps,
                          ::testing::Combine (::testing::Values (44100.0, 48000.0, 96000.0, 384000.0, 0.0), ::testing::Values (0, 1)));
