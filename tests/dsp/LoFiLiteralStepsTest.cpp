// Lo-Fi side by side with its model written out literally (LiteralLoFi.h): the same signal,
// settings (mode changes while audio runs, some landing inside a running cross-fade), resets and
// call sizes. A faster form may move a result by rounding only: every output sample within 1e-6
// of the literal steps.

#include "LiteralLoFi.h"
#include "LiteralSteps.h"
#include "support/RecordOf.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace literal_steps;

LoFiParams lofiSetting (int mode, float amount, float noise, float wow, float drive, float width = 1.0f)
{
    return recordOf<LoFiDescription> (mode, amount, noise, wow, drive, width);
}

// Each mode alone at full amount and drive, each noise alone, wow alone, neutral (any mode and
// drive), quiet drives either side of the telephone's drive-mix knee, clamps, then random settings.
std::vector<LoFiParams> settings()
{
    std::vector<LoFiParams> list {
        lofiSetting (0, 1.0f, 0.0f, 0.0f, 1.0f),   lofiSetting (1, 1.0f, 0.0f, 0.0f, 1.0f),
        lofiSetting (2, 1.0f, 0.0f, 0.0f, 1.0f),   lofiSetting (3, 1.0f, 0.0f, 0.0f, 1.0f),
        lofiSetting (0, 0.0f, 1.0f, 0.0f, 0.0f),   lofiSetting (1, 0.0f, 1.0f, 0.0f, 0.3f),
        lofiSetting (2, 0.0f, 1.0f, 0.0f, 0.0f),   lofiSetting (3, 0.0f, 1.0f, 0.0f, 0.0f),
        lofiSetting (1, 0.0f, 0.0f, 1.0f, 0.8f),   lofiSetting (2, 0.0f, 0.0f, 0.0f, 0.7f),
        lofiSetting (1, 0.6f, 0.2f, 0.3f, 0.1f),   lofiSetting (3, 0.25f, 0.5f, 1.0f, 0.2f, 1.6f),
        lofiSetting (2, 0.8f, 1.0f, 0.6f, 0.0f, 0.0f), lofiSetting (9, 3.0f, -1.0f, 7.0f, 2.0f, 5.0f),
        lofiSetting (-4, 0.5f, 0.5f, 0.5f, 0.5f),  lofiSetting (1, 1.0f, 0.7f, 0.7f, 0.05f, 2.0f),
    };
    NoiseSource random (23);
    auto unit = [&] { return float (0.5 * (random.nextBipolar() + 1.0)); };
    for (int i = 0; i < 24; ++i)
        list.push_back (lofiSetting (int (unit() * 3.99f), unit(), unit(), unit(), unit(), 2.0f * unit()));
    return list;
}

Deviation compareAt (double rate, Cadence cadence)
{
    const StereoSignal input = mixedSignal (rate > 0.0 ? rate : 48000.0, 3.0);
    return compare<LoFiEngine, literal::LoFi> (rate, settings(), input,
        [] (LoFiEngine& e, literal::LoFi& l, double r, const LoFiParams& p) {
            e.setParameters (p);
            l.setParameters (p);
            e.prepare (r);
            l.prepare (r);
        },
        cadence);
}

class LoFiLiteralSteps : public ::testing::TestWithParam<double> {};
} // namespace

TEST_P (LoFiLiteralSteps, StaysWithinRoundingOfItsLiteralSteps)
{
    // The default cadence lets most fades finish; the quick one lands requests inside them.
    for (const Cadence cadence : { Cadence {}, Cadence { 5, 233 } })
    {
        const auto d = compareAt (GetParam(), cadence);
        RecordProperty ("maxSampleDeviation", testing::PrintToString (d.samples));
        EXPECT_LE (d.samples, sampleTolerance) << "setting every " << cadence.settingEvery << " calls";
        EXPECT_LE (d.readingDb, readingToleranceDb);
        EXPECT_GT (d.largestChange, 0.5); // the comparison did run through a working model
    }
}

// 0 stands for a rate the engine must replace with 48000; 384000 is 8x of 48 kHz.
INSTANTIATE_TEST_SUITE_P (Rates, LoFiLiteralSteps, ::testing::Values (0.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0));
