// The Bass Drive side by side with its model written out literally (LiteralBassDrive.h): the same
// signal, settings, resets and call sizes, and the dry path beside it block by block as the chain
// runs it. A faster form may move a result by rounding only: every sample within 1e-6.

#include "LiteralBassDrive.h"
#include "LiteralSteps.h"
#include "support/RecordOf.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace literal_steps;

BassDriveParams bassDrive (float drive, float split, float grit, float blend, float width = 1.0f)
{
    return recordOf<BassDriveDescription> (drive, split, grit, blend, width);
}

// The drive to 0 and back (the engine fades out, rests and primes), the split end to end, grit
// across 0 both ways and to both ends, blend and width moving, and values out of range.
const std::vector<BassDriveParams> settings {
    bassDrive (0.6f, 120.0f, 0.4f, 1.0f),      bassDrive (1.0f, 400.0f, -1.0f, 1.0f),  bassDrive (0.1f, 40.0f, 0.5f, 0.3f),
    bassDrive (0.0f, 200.0f, 1.0f, 1.0f),      bassDrive (0.8f, 90.0f, 1.0f, 0.7f, 0.0f), bassDrive (0.33f, 250.0f, -0.4f, 1.0f, 2.0f),
    bassDrive (0.02f, 60.0f, 0.0f, 0.0f),      bassDrive (0.0f, 120.0f, 0.0f, 1.0f),  bassDrive (1.5f, 1000.0f, 3.0f, 2.0f, 1.3f),
    bassDrive (0.45f, 10.0f, -2.0f, -1.0f),
};

Deviation compareAt (double rate, Cadence cadence)
{
    const double effectiveRate = rate > 0.0 ? rate : 44100.0;
    Tones tones;
    tones.lowLeft = 55.0; // below the default split, and a hot tone across it
    tones.hot = 150.0;
    tones.high = 1400.0;
    const auto input = mixedSignal (effectiveRate, 6.0, tones);
    return compare<BassDriveEngine, literal::BassDrive> (rate, settings, input,
        [] (BassDriveEngine& e, literal::BassDrive& l, double r, const BassDriveParams& p) {
            e.prepare (r, p);
            l.prepare (r, p);
        }, cadence);
}

class BassDriveLiteralSteps : public ::testing::TestWithParam<double>
{
};
} // namespace

// Settings that change faster than the glides settle, and settings held long enough that every
// glide arrives and the engine runs settled.
TEST_P (BassDriveLiteralSteps, MatchesTheLiteralStepsWithinRounding)
{
    for (const Cadence cadence : { Cadence {}, Cadence { 600, 1500 } })
    {
        const Deviation d = compareAt (GetParam(), cadence);
        EXPECT_LE (d.samples, sampleTolerance) << cadence.settingEvery;
        EXPECT_LE (d.readingDb, readingToleranceDb) << cadence.settingEvery;
        EXPECT_GT (d.largestChange, 0.1) << "the material must be changed audibly for the comparison to mean anything";
    }
}

// A rate of 0 stands for 44100; 384000 is 8x of 48 kHz, the highest engine rate.
INSTANTIATE_TEST_SUITE_P (Rates, BassDriveLiteralSteps, ::testing::Values (44100.0, 48000.0, 96000.0, 384000.0, 0.0));

// The dry path as the chain runs it: per host block, the engine processes the block at its own
// rate in chunks, then the dry copy is compensated at the host rate.
TEST (BassDriveLiteralSteps, DryCompensationMatchesTheLiteralSteps)
{
    for (const int factor : { 1, 4 })
    {
        const double hostRate = 48000.0;
        const auto dryInput = mixedSignal (hostRate, 2.0);
        const auto wetInput = mixedSignal (hostRate * factor, 2.0);
        BassDriveEngine engine;
        literal::BassDrive literal;
        engine.prepare (hostRate * factor, settings[0]);
        literal.prepare (hostRate * factor, settings[0]);

        StereoSignal wetA = wetInput, wetB = wetInput, dryA = dryInput, dryB = dryInput;
        const int blockSizes[] = { 256, 77, 512, 1, 300 };
        double largest = 0.0, largestChange = 0.0;
        size_t next = 1;
        for (int start = 0, block = 0; start < int (dryInput.left.size()); ++block)
        {
            if (block % 9 == 8)
            {
                engine.setParameters (settings[next % settings.size()]);
                literal.setParameters (settings[next++ % settings.size()]);
            }
            const int n = std::min (blockSizes[block % 5], int (dryInput.left.size()) - start);
            for (int c = 0; c < n * factor; c += 32 * factor)
            {
                const int k = std::min (32 * factor, n * factor - c);
                engine.process (wetA.left.data() + start * factor + c, wetA.right.data() + start * factor + c, k);
                literal.process (wetB.left.data() + start * factor + c, wetB.right.data() + start * factor + c, k);
            }
            engine.compensateDry (dryA.left.data() + start, dryA.right.data() + start, n, hostRate);
            literal.compensateDry (dryB.left.data() + start, dryB.right.data() + start, n, hostRate);
            start += n;
        }
        for (size_t j = 0; j < dryInput.left.size(); ++j)
        {
            largest = std::max ({ largest, std::abs (double (dryA.left[j]) - dryB.left[j]), std::abs (double (dryA.right[j]) - dryB.right[j]) });
            largestChange = std::max (largestChange, std::abs (double (dryB.left[j]) - dryInput.left[j]));
        }
        EXPECT_LE (largest, sampleTolerance) << factor << "x";
        EXPECT_GT (largestChange, 0.1) << "the all-pass must change the dry signal for the comparison to mean anything";
    }
}
