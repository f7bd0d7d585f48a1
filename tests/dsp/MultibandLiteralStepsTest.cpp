// The Multiband engine side by side with its model written out literally (LiteralMultiband.h):
// the same signal, settings, resets and call sizes, on the wet path and on the dry path the chain
// compensates. A faster form may move a result by rounding only: every output sample within 1e-6.

#include "LiteralMultiband.h"
#include "LiteralSteps.h"
#include "support/RecordOf.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace literal_steps;

MultibandParams bands (float low, float mid, float high, float lowX, float highX, int character, int solo, float width = 1.0f)
{
    return recordOf<MultibandDescription> (low, mid, high, lowX, highX, character, solo, width);
}

// Characters switched while driven (the 10 ms cross-fade), each solo, every drive back to 0 and up
// again (the engine fades out and in), splits across their ranges and crossing, width moves.
const std::vector<MultibandParams> settings {
    bands (0.5f, 0.5f, 0.5f, 200.0f, 3000.0f, 0, 0),        bands (0.5f, 0.5f, 0.5f, 200.0f, 3000.0f, 1, 0),
    bands (1.0f, 0.2f, 0.8f, 40.0f, 12000.0f, 2, 0),        bands (0.0f, 0.0f, 0.0f, 200.0f, 3000.0f, 2, 2),
    bands (0.0f, 0.0f, 0.0f, 1000.0f, 1000.0f, 0, 0),       bands (0.3f, 0.0f, 0.0f, 120.0f, 5000.0f, 1, 1, 0.0f),
    bands (0.7f, 0.9f, 0.1f, 600.0f, 1500.0f, 0, 3, 2.0f),  bands (0.01f, 0.02f, 0.01f, 250.0f, 8000.0f, 1, 0),
    bands (0.0f, 0.0f, 0.0f, 200.0f, 3000.0f, 0, 0, 1.0f),  bands (1.0f, 1.0f, 1.0f, 1000.0f, 1000.0f, 2, 0, 1.4f),
    bands (0.4f, 0.6f, 0.5f, 80.0f, 6000.0f, 0, 2),
};

// The chain's view: the engine on the wet copy, then once per call the dry copy compensated at
// the host rate, and both mixed half and half, so that either path going wrong shows.
template <typename Engine>
struct MixedHalfAndHalf
{
    Engine engine;
    double hostRate = 0.0;
    std::vector<float> dryLeft, dryRight;
    float gainReadingDb = 0.0f;

    void setParameters (const MultibandParams& p) { engine.setParameters (p); }
    void reset() { engine.reset(); }
    void process (float* left, float* right, int n)
    {
        dryLeft.assign (left, left + n);
        dryRight.assign (right, right + n);
        engine.process (left, right, n);
        engine.compensateDry (dryLeft.data(), dryRight.data(), n, hostRate);
        for (int i = 0; i < n; ++i)
        {
            left[i] = 0.5f * left[i] + 0.5f * dryLeft[size_t (i)];
            right[i] = 0.5f * right[i] + 0.5f * dryRight[size_t (i)];
        }
        gainReadingDb = engine.gainReadingDb;
    }
};

struct Case
{
    double rate;
    int factor; // engine rate = host rate x factor
};

StereoSignal materialAt (double rate)
{
    const double effectiveRate = rate > 0.0 ? rate : 44100.0;
    return mixedSignal (effectiveRate, 2.0);
}

class MultibandLiteralSteps : public ::testing::TestWithParam<Case>
{
};
} // namespace

TEST_P (MultibandLiteralSteps, WetPathMatchesTheLiteralStepsWithinRounding)
{
    const double rate = GetParam().rate * GetParam().factor;
    const Deviation d = compare<MultibandEngine, literal::Multiband> (rate, settings, materialAt (rate),
        [] (MultibandEngine& e, literal::Multiband& l, double r, const MultibandParams& p) {
            e.prepare (r, p);
            l.prepare (r, p);
        });
    EXPECT_LE (d.samples, sampleTolerance);
    EXPECT_LE (d.readingDb, readingToleranceDb);
    EXPECT_GT (d.largestChange, 0.1) << "the material must be changed audibly for the comparison to mean anything";
}

TEST_P (MultibandLiteralSteps, MixWithTheCompensatedDryPathMatchesTheLiteralSteps)
{
    const double hostRate = GetParam().rate;
    const double rate = hostRate * GetParam().factor;
    const Deviation d = compare<MixedHalfAndHalf<MultibandEngine>, MixedHalfAndHalf<literal::Multiband>> (
        rate, settings, materialAt (rate),
        [hostRate] (auto& e, auto& l, double r, const MultibandParams& p) {
            e.engine.prepare (r, p);
            l.engine.prepare (r, p);
            e.hostRate = l.hostRate = hostRate;
        });
    EXPECT_LE (d.samples, sampleTolerance);
    EXPECT_GT (d.largestChange, 0.1);
}

// Host rates with the engine at 1x to 8x; 22050 limits the high split; a rate of 0 stands for 44100.
INSTANTIATE_TEST_SUITE_P (Rates, MultibandLiteralSteps,
                          ::testing::Values (Case { 44100.0, 1 }, Case { 48000.0, 1 }, Case { 48000.0, 4 }, Case { 96000.0, 2 },
                                             Case { 48000.0, 8 }, Case { 22050.0, 1 }, Case { 0.0, 1 }),
                          [] (const ::testing::TestParamInfo<Case>& test) {
                              return std::to_string (int (test.param.rate)) + "Hz_x" + std::to_string (test.param.factor);
                          });
