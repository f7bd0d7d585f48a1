// The Fuzz side by side with its model written out literally (LiteralFuzz.h): the same signal,
// settings, resets and call sizes. A faster form may move a result by rounding only: every output
// sample within 1e-6 of the literal steps.

#include "LiteralFuzz.h"
#include "LiteralSteps.h"
#include "support/RecordOf.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace literal_steps;

FuzzParams fuzz (float amount, float bias, int type, float tone, float gate, float width = 1.0f)
{
    return recordOf<FuzzDescription> (amount, bias, type, tone, gate, width);
}

// Type switches in both directions (one while the previous fade may still run), both bias ends
// with the dead zone, the gate at its ends, the tone at its ends, the blend region below 10 %,
// fuzz 0 (the neutral path and its reset) and width moves.
const std::vector<FuzzParams> settings {
    fuzz (0.6f, 0.0f, 0, 0.0f, 0.0f),       fuzz (0.6f, 0.0f, 1, 0.0f, 0.0f),      fuzz (1.0f, -1.0f, 1, 1.0f, 1.0f),
    fuzz (0.05f, 0.3f, 0, -1.0f, 0.4f),     fuzz (0.0f, 0.5f, 1, 0.5f, 0.5f),      fuzz (0.35f, 1.0f, 0, -0.4f, 0.0f, 0.0f),
    fuzz (0.8f, -0.7f, 1, 0.2f, 0.8f, 2.0f), fuzz (0.8f, -0.7f, 0, 0.2f, 0.8f, 2.0f), fuzz (0.02f, -0.2f, 0, 0.0f, 0.0f),
    fuzz (1.0f, 0.0f, 1, -1.0f, 0.1f, 1.3f), fuzz (0.0f, 0.0f, 0, 0.0f, 0.0f),      fuzz (0.45f, 0.6f, 1, 0.7f, 1.0f, 0.6f),
};

class FuzzLiteralSteps : public ::testing::TestWithParam<double>
{
};
} // namespace

TEST_P (FuzzLiteralSteps, MatchesTheLiteralStepsWithinRounding)
{
    const double rate = GetParam();
    const double effectiveRate = rate > 0.0 ? rate : 44100.0;
    const auto input = mixedSignal (effectiveRate, 4.0);
    for (const int settingEvery : { 23, 3 }) // the second switches type again while a curve fade runs
    {
        const Deviation d = compare<FuzzEngine, literal::Fuzz> (
            rate, settings, input,
            [] (FuzzEngine& e, literal::Fuzz& l, double r, const FuzzParams& p) {
                e.setParameters (p);
                e.prepare (r);
                l.setParameters (p);
                l.prepare (r);
            },
            Cadence { settingEvery, 401 });
        EXPECT_LE (d.samples, sampleTolerance) << "settings every " << settingEvery << " calls";
        EXPECT_LE (d.readingDb, readingToleranceDb) << "settings every " << settingEvery << " calls";
        EXPECT_GT (d.largestChange, 0.1) << "the material must be changed audibly for the comparison to mean anything";
    }
}

// A rate of 0 stands for 44100; 16000 clamps the silicon low-pass; 384000 is 8x of 48 kHz.
INSTANTIATE_TEST_SUITE_P (Rates, FuzzLiteralSteps, ::testing::Values (44100.0, 48000.0, 16000.0, 96000.0, 192000.0, 384000.0, 0.0));
