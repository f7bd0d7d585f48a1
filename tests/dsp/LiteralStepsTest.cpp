// Tape, Tube Preamp and Tube Power side by side with their models written out literally
// (LiteralTape.h, LiteralTubePreamp.h, LiteralTubePower.h), through the harness of LiteralSteps.h.

#include "LiteralSteps.h"
#include "LiteralTape.h"
#include "support/RecordOf.h"
#include "LiteralTubePower.h"
#include "LiteralTubePreamp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
using namespace literal_steps;

// The values are passed on in this order and unclamped, so a setting may lie outside the nominal
// range.
TapeParams tape (float drive, float bias, int speed, float bump, float tone, float width)
{
    return recordOf<TapeDescription> (drive, bias, speed, bump, tone, width);
}

TubePreampParams preamp (float drive, float bias, float warmth, float tone, float width)
{
    return recordOf<TubePreampDescription> (drive, bias, warmth, tone, width);
}

TubePowerParams power (float drive, float sag, float bias, float presence, float width)
{
    return recordOf<TubePowerDescription> (drive, sag, bias, presence, width);
}

// Hand-picked corners first, then random settings.
std::vector<TapeParams> tapeSettings()
{
    // Exact values such as drive 0 or width 1 select special paths and would hardly ever be drawn
    // at random. The second and sixth entries let the literal model settle into its neutral path;
    // the last is out of range throughout, so both sides have to clamp alike.
    std::vector<TapeParams> list {
        tape (0.6f, -0.2f, 1, 0.3f, 0.2f, 1.0f), tape (0.0f, 0.4f, 0, 0.0f, 0.0f, 1.0f), tape (1.0f, -1.0f, 2, 1.0f, 1.0f, 2.0f),
        tape (0.0f, 0.0f, 0, 0.8f, 0.0f, 1.0f),  tape (0.1f, 1.0f, 0, 0.0f, -1.0f, 0.0f), tape (0.0f, 0.0f, 2, 0.0f, 0.0f, 1.0f),
        tape (0.5f, 0.0f, 1, 0.0f, 0.0f, 1.0f),  tape (0.0f, 0.0f, 1, 0.0f, 0.0f, 1.5f), tape (3.0f, -7.0f, 5, 2.0f, -4.0f, 9.0f),
    };
    // A fixed seed gives the same list on every run of a build, so a failure can be repeated.
    Lcg random { 7 };
    // unit() stays below 1, so the speed is 0, 1 or 2, and width covers 0 up to just under 2.
    for (int i = 0; i < 24; ++i)
        list.push_back (tape (random.unit(), random.next(), int (random.unit() * 2.99f), random.unit(), random.next(), 2.0f * random.unit()));
    return list;
}

// The first entry is the one compare() prepares with; the others follow in order, one every 23
// calls, and the list wraps round.
std::vector<TubePreampParams> preampSettings()
{
    std::vector<TubePreampParams> list {
        preamp (0.5f, 0.0f, 1.0f, 0.0f, 1.0f),  preamp (0.6f, 0.2f, 0.4f, 0.15f, 1.0f), preamp (0.0f, 0.3f, 1.0f, 0.0f, 1.0f),
        preamp (1.0f, -1.0f, 1.0f, 1.0f, 2.0f), preamp (0.03f, 1.0f, 0.0f, -1.0f, 0.0f), preamp (0.0f, 0.0f, 0.0f, 0.5f, 1.0f),
        preamp (1.0f, 1.0f, 0.0f, 0.0f, 1.0f),  preamp (0.8f, -0.5f, 0.7f, 0.0f, 1.3f),  preamp (3.0f, -7.0f, 2.0f, -4.0f, 9.0f),
    };
    Lcg random { 11 };
    for (int i = 0; i < 24; ++i)
        list.push_back (preamp (random.unit(), random.next(), random.unit(), random.next(), 2.0f * random.unit()));
    return list;
}

std::vector<TubePowerParams> powerSettings()
{
    // Eight corners and 24 random entries make 32 settings. At 44100 Hz the four-second signal
    // takes 4427 calls and so 192 setting changes, which is six times through the list.
    std::vector<TubePowerParams> list {
        power (0.6f, 0.5f, 0.1f, 0.2f, 1.0f),  power (0.0f, 1.0f, -1.0f, 0.0f, 1.0f), power (1.0f, 1.0f, 1.0f, 1.0f, 2.0f),
        power (1.0f, 0.0f, -1.0f, -1.0f, 0.0f), power (0.02f, 0.3f, 0.0f, 0.0f, 1.0f), power (0.0f, 0.0f, 0.0f, 0.5f, 1.4f),
        power (0.5f, 0.0f, 0.0f, 0.0f, 1.0f),  power (3.0f, 2.0f, -7.0f, 4.0f, 9.0f),
    };
    Lcg random { 13 };
    for (int i = 0; i < 24; ++i)
        list.push_back (power (random.unit(), random.unit(), random.next(), random.next(), 2.0f * random.unit()));
    return list;
}

// The parameter is the sample rate in Hz.
class LiteralSteps : public ::testing::TestWithParam<double> {};
} // namespace

TEST_P (LiteralSteps, TapeStaysWithinRoundingOfItsLiteralSteps)
{
    // Four seconds play the eight kinds of material four times, so each meets several settings.
    const auto d = compare<TapeEngine, literal::Tape> (GetParam(), tapeSettings(), mixedSignal (GetParam(), 4.0),
        [] (TapeEngine& e, literal::Tape& l, double rate, const TapeParams& p) {
            // Settings go in before prepare, whose reset puts the literal model's smoothers on
            // their targets; in the other order the run would begin with a glide from the
            // defaults.
            e.setParameters (p);
            e.prepare (rate);
            l.setParameters (p);
            l.prepare (rate);
        });
    // Recorded ahead of the checks, so the report shows how much of the tolerance is used even
    // when the test passes.
    RecordProperty ("maxSampleDeviation", testing::PrintToString (d.samples));
    EXPECT_LE (d.samples, sampleTolerance);
    EXPECT_LE (d.readingDb, readingToleranceDb);
    EXPECT_GT (d.largestChange, 0.5); // the comparison did run through a working model
}

TEST_P (LiteralSteps, TubePreampStaysWithinRoundingOfItsLiteralSteps)
{
    const auto d = compare<TubePreampEngine, literal::TubePreamp> (GetParam(), preampSettings(), mixedSignal (GetParam(), 4.0),
        [] (TubePreampEngine& e, literal::TubePreamp& l, double rate, const TubePreampParams& p) {
            // Here the first setting is handed to prepare itself, on both sides.
            e.prepare (rate, p);
            l.prepare (rate, p);
        });
    RecordProperty ("maxSampleDeviation", testing::PrintToString (d.samples));
    EXPECT_LE (d.samples, sampleTolerance);
    EXPECT_LE (d.readingDb, readingToleranceDb);
    // Guards against a pass in which both sides merely hand the input through.
    EXPECT_GT (d.largestChange, 0.5);
}

TEST_P (LiteralSteps, TubePowerStaysWithinRoundingOfItsLiteralSteps)
{
    const auto d = compare<TubePowerEngine, literal::TubePower> (GetParam(), powerSettings(), mixedSignal (GetParam(), 4.0),
        [] (TubePowerEngine& e, literal::TubePower& l, double rate, const TubePowerParams& p) {
            e.prepare (rate, p);
            l.prepare (rate, p);
        });
    RecordProperty ("maxSampleDeviation", testing::PrintToString (d.samples));
    EXPECT_LE (d.samples, sampleTolerance);
    EXPECT_LE (d.readingDb, readingToleranceDb);
    EXPECT_GT (d.largestChange, 0.5);
}

// The rates also change the call sizes: compare() scales them by 2 at 96000 Hz and by 4 at 176400
// Hz. At 22050 Hz corner frequencies such as the tape roll-off run into their caps.
INSTANTIATE_TEST_SUITE_P (Rates, LiteralSteps, ::testing::Values (22050.0, 44100.0, 48000.0, 96000.0, 176400.0));
