// Bitcrush side by side with its model written out literally (LiteralBitcrush.h): the same
// signal, settings, resets and call sizes. A faster form may move a result by rounding only:
// every output sample within 1e-6 of the literal steps.

#include "LiteralBitcrush.h"
#include "LiteralSteps.h"
#include "support/RecordOf.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace literal_steps;

BitcrushParams bitcrush (float bits, float rate, float jitter, int smooth, float width = 1.0f)
{
    return recordOf<BitcrushDescription> (bits, rate, jitter, smooth, width);
}

// The clock switching on and off (rates above the engine rate and back), the anti-alias filter
// fading in and out and priming again, jitter on and off, the quantiser from 1 bit to off, and
// the width ramp both ways.
const std::vector<BitcrushParams> settings {
    bitcrush (8.0f, 4000.0f, 0.0f, 0),     bitcrush (24.0f, 48000.0f, 0.0f, 1),  bitcrush (1.0f, 500.0f, 1.0f, 1),
    bitcrush (12.5f, 11025.0f, 0.4f, 0),   bitcrush (24.0f, 30000.0f, 0.0f, 1, 0.0f), bitcrush (3.3f, 48000.0f, 0.0f, 0, 2.0f),
    bitcrush (16.0f, 1000.0f, 0.0f, 1),    bitcrush (24.0f, 48000.0f, 0.0f, 0),  bitcrush (6.0f, 2205.0f, 0.8f, 1, 1.4f),
};

class BitcrushLiteralSteps : public ::testing::TestWithParam<double>
{
};
} // namespace

TEST_P (BitcrushLiteralSteps, MatchesTheLiteralStepsWithinRounding)
{
    const double rate = GetParam();
    const StereoSignal input = mixedSignal (rate > 0.0 ? rate : 44100.0, 3.0);
    const Deviation d = compare<BitcrushEngine, literal::Bitcrush> (rate, settings, input,
        [] (BitcrushEngine& e, literal::Bitcrush& l, double r, const BitcrushParams& p) {
            e.prepare (r, p);
            l.prepare (r, p);
        });
    EXPECT_LE (d.samples, sampleTolerance);
    EXPECT_LE (d.readingDb, readingToleranceDb);
    EXPECT_GT (d.largestChange, 0.1) << "the material must be changed audibly for the comparison to mean anything";
}

// A rate of 0 stands for 44100; 384000 is 8x of 48 kHz, the highest engine rate.
INSTANTIATE_TEST_SUITE_P (Rates, BitcrushLiteralSteps, ::testing::Values (44100.0, 48000.0, 96000.0, 384000.0, 0.0));
