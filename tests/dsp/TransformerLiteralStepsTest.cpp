// The Transformer engine side by side with its model written out literally (LiteralTransformer.h):
// the same signal, settings, resets and call sizes. A faster form may move a result by rounding
// only: every output sample within 1e-6 of the literal steps.

#include "LiteralSteps.h"
#include "support/RecordOf.h"
#include "LiteralTransformer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
using namespace literal_steps;

TransformerParams settingOf (float drive, float iron, float hfLoss, float width)
{
    return recordOf<TransformerDescription> (drive, iron, hfLoss, width);
}

// Hand-picked corners (neutral, loss only, the fade-in range, out of range) first, then random ones.
std::vector<TransformerParams> settings()
{
    std::vector<TransformerParams> list {
        settingOf (0.6f, 80.0f, 0.3f, 1.0f),   settingOf (0.0f, 20.0f, 0.0f, 1.0f),  settingOf (1.0f, 300.0f, 1.0f, 2.0f),
        settingOf (0.0f, 150.0f, 0.08f, 1.0f), settingOf (0.05f, 20.0f, 0.0f, 0.0f), settingOf (0.0f, 80.0f, 0.0f, 1.4f),
        settingOf (0.0f, 300.0f, 0.0f, 1.0f),  settingOf (0.3f, 45.0f, 0.15f, 1.0f), settingOf (3.0f, 900.0f, -2.0f, 9.0f),
    };
    Lcg random { 17 };
    for (int i = 0; i < 24; ++i)
        list.push_back (settingOf (random.unit(), 20.0f + 280.0f * random.unit(), random.unit(), 2.0f * random.unit()));
    return list;
}

class TransformerLiteralSteps : public ::testing::TestWithParam<double> {};
} // namespace

TEST_P (TransformerLiteralSteps, EngineStaysWithinRoundingOfTheLiteralSteps)
{
    const double rate = GetParam();
    // The hot material sits low, where the iron saturates; the quiet tone high, where the loss acts.
    const auto d = compare<TransformerEngine, literal::Transformer> (
        rate, settings(), mixedSignal (rate, 4.0, { 97.0, 180.0, 40.0, 9000.0 }),
        [] (TransformerEngine& e, literal::Transformer& l, double r, const TransformerParams& p) {
            e.setParameters (p);
            l.setParameters (p);
            e.prepare (r);
            l.prepare (r);
        });
    const double sampleDeviation = d.samples, readingDeviation = d.readingDb, largestChange = d.largestChange;
    RecordProperty ("maxSampleDeviation", testing::PrintToString (sampleDeviation));
    EXPECT_LE (sampleDeviation, sampleTolerance);
    EXPECT_LE (readingDeviation, readingToleranceDb);
    EXPECT_GT (largestChange, 0.5); // the comparison did run through a working model
}

INSTANTIATE_TEST_SUITE_P (Rates, TransformerLiteralSteps, ::testing::Values (22050.0, 44100.0, 48000.0, 96000.0, 384000.0));
