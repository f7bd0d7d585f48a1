// The Distortion engine side by side with its model written out literally (LiteralDistortion.h):
// the same signal, settings, resets and call sizes. A faster form may move a result by rounding
// only: every output sample within 1e-6 of the literal steps.

#include "LiteralSteps.h"
#include "support/RecordOf.h"
#include "LiteralDistortion.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
using namespace literal_steps;

DistortionParams settingOf (float drive, int type, float tight, float tone, float width)
{
    return recordOf<DistortionDescription> (drive, type, tight, tone, width);
}

// Hand-picked corners first (neutral, the blend range, each circuit, tight and tone at their ends,
// width, values out of range and not finite), then random ones; consecutive entries change the type.
std::vector<DistortionParams> settings()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<DistortionParams> list {
        settingOf (0.6f, 0, 80.0f, 0.0f, 1.0f),    settingOf (0.0f, 0, 0.0f, 0.0f, 1.0f),     settingOf (1.0f, 1, 500.0f, 1.0f, 2.0f),
        settingOf (0.05f, 2, 0.0f, -1.0f, 1.0f),   settingOf (1.0f, 2, 150.0f, 0.3f, 1.0f),   settingOf (0.02f, 0, 300.0f, -0.5f, 0.0f),
        settingOf (0.0f, 1, 200.0f, 1.0f, 1.4f),   settingOf (0.75f, 1, 100.0f, 0.15f, 1.0f), settingOf (0.1f, 0, 0.0f, 1.0f, 1.0f),
        settingOf (3.0f, 7, 900.0f, -5.0f, 9.0f),  settingOf (0.5f, -2, -3.0f, 2.0f, -1.0f),  settingOf (nan, 2, nan, nan, nan),
        settingOf (0.45f, 2, 60.0f, -1.0f, 1.0f),
    };
    Lcg random { 23 };
    for (int i = 0; i < 30; ++i)
        list.push_back (settingOf (random.unit(), random.below (3), random.unit() < 0.3f ? 0.0f : 500.0f * random.unit(),
                                   2.0f * random.unit() - 1.0f, 2.0f * random.unit()));
    return list;
}

struct Case
{
    double rate;
    Cadence cadence;
};

class DistortionLiteralSteps : public ::testing::TestWithParam<Case> {};
} // namespace

TEST_P (DistortionLiteralSteps, EngineStaysWithinRoundingOfTheLiteralSteps)
{
    const auto [rate, cadence] = GetParam();
    // The hot tone sits low, where the tight filter and the op-amp split act; the quiet one high, near the tone corner.
    const auto d = compare<DistortionEngine, literal::Distortion> (
        rate, settings(), mixedSignal (rate, 4.0, { 97.0, 180.0, 60.0, 5000.0 }),
        [] (DistortionEngine& e, literal::Distortion& l, double r, const DistortionParams& p) {
            e.setParameters (p);
            l.setParameters (p);
            e.prepare (r);
            l.prepare (r);
        },
        cadence);
    const double sampleDeviation = d.samples, readingDeviation = d.readingDb, largestChange = d.largestChange;
    RecordProperty ("maxSampleDeviation", testing::PrintToString (sampleDeviation));
    EXPECT_LE (sampleDeviation, sampleTolerance);
    EXPECT_LE (readingDeviation, readingToleranceDb);
    EXPECT_GT (largestChange, 0.5); // the comparison did run through a working model
}

// Settings every 23 calls let each type fade and each glide settle; every 3 calls the type changes
// again while the last fade still runs and the glides never rest.
INSTANTIATE_TEST_SUITE_P (Rates, DistortionLiteralSteps,
                          ::testing::Values (Case { 22050.0, {} }, Case { 44100.0, {} }, Case { 48000.0, {} }, Case { 96000.0, {} },
                                             Case { 384000.0, {} }, Case { 48000.0, { 3, 401 } }, Case { 192000.0, { 3, 57 } }),
                          [] (const ::testing::TestParamInfo<Case>& test) {
                              return std::to_string (int (test.param.rate)) + "Hz_settingEvery" + std::to_string (test.param.cadence.settingEvery);
                          });
