// The Overdrive side by side with its model written out literally (LiteralOverdrive.h): the same
// signal, settings, resets and call sizes. A faster form may move a result by rounding only:
// every output sample within 1e-6 of the literal steps.

#include "LiteralOverdrive.h"
#include "LiteralSteps.h"
#include "support/RecordOf.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using namespace literal_steps;

OverdriveParams overdrive (float drive, float tone, int mode, float width = 1.0f)
{
    return recordOf<OverdriveDescription> (drive, tone, mode, width);
}

// Corners first: partly wet drives, drive 0 (the bypass, entered and left), every mode after every
// other, tone end to end, width, values out of range and not finite; then random settings.
std::vector<OverdriveParams> settings()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<OverdriveParams> list {
        overdrive (0.6f, 0.2f, 0),  overdrive (1.0f, -1.0f, 1),       overdrive (0.05f, 1.0f, 2),
        overdrive (0.0f, 0.5f, 2),  overdrive (0.3f, 0.0f, 0, 0.0f),  overdrive (1.0f, 1.0f, 2, 2.0f),
        overdrive (0.0f, 0.0f, 1),  overdrive (0.08f, -0.6f, 1, 1.4f), overdrive (3.0f, -4.0f, 7, 9.0f),
        overdrive (0.45f, 0.3f, -2), overdrive (nan, nan, 1, nan),     overdrive (0.95f, -0.2f, 0),
    };
    Lcg random { 23 };
    for (int i = 0; i < 24; ++i)
        list.push_back (overdrive (random.unit(), random.next(), random.below (3), 2.0f * random.unit()));
    return list;
}

// Settings held for most of a second each, so that the glides settle: one control moving alone
// (the tone glides while nothing else does), drive 0 long enough for the bypass to be entered,
// a mode switch while bypassed, and the way out of the bypass.
std::vector<OverdriveParams> heldSettings()
{
    return { overdrive (0.6f, 0.2f, 0),  overdrive (0.6f, -1.0f, 0),       overdrive (0.0f, -1.0f, 0),
             overdrive (0.0f, 1.0f, 2),  overdrive (0.3f, 1.0f, 2),        overdrive (0.3f, 0.4f, 2, 0.5f),
             overdrive (0.0f, 0.4f, 2, 0.5f), overdrive (0.05f, 0.4f, 1) };
}

struct Case
{
    const char* name;
    double rate;
    std::vector<OverdriveParams> (*settings)();
    Cadence cadence;
    double seconds;
};

// The default cadence changes the setting every few hundredths of a second, mostly while the
// previous glides still run; the fast one switches the mode again while its blend runs; the slow
// one holds each setting until everything has settled.
const Case cases[] = {
    { "Rate44100", 44100.0, settings, {}, 4.0 },
    { "Rate48000", 48000.0, settings, {}, 4.0 },
    { "Rate96000", 96000.0, settings, {}, 4.0 },
    { "Rate192000", 192000.0, settings, {}, 4.0 },
    { "Rate384000", 384000.0, settings, {}, 4.0 },
    { "RateZeroStandsFor44100", 0.0, settings, {}, 4.0 },
    { "Rate48000SwitchingMidBlend", 48000.0, settings, { 3, 401 }, 4.0 },
    { "Rate192000SwitchingMidBlend", 192000.0, settings, { 2, 97 }, 4.0 },
    { "Rate48000HeldSettings", 48000.0, heldSettings, { 1000, 2500 }, 7.0 },
    { "Rate96000HeldSettings", 96000.0, heldSettings, { 1000, 2500 }, 7.0 },
};

void PrintTo (const Case& c, std::ostream* os) { *os << c.name; }

class OverdriveLiteralSteps : public ::testing::TestWithParam<Case>
{
};
} // namespace

TEST_P (OverdriveLiteralSteps, EngineStaysWithinRoundingOfTheLiteralSteps)
{
    const Case& c = GetParam();
    const double effectiveRate = c.rate > 0.0 ? c.rate : 44100.0;
    // The hot tone sits inside the clipped band, the quiet one above the tone filter's corners.
    const auto input = mixedSignal (effectiveRate, c.seconds, { 97.0, 110.0, 1500.0, 9000.0 });
    const auto d = compare<OverdriveEngine, literal::Overdrive> (
        c.rate, c.settings(), input,
        [] (OverdriveEngine& e, literal::Overdrive& l, double r, const OverdriveParams& p) {
            e.setParameters (p);
            l.setParameters (p);
            e.prepare (r);
            l.prepare (r);
        },
        c.cadence);
    RecordProperty ("maxSampleDeviation", testing::PrintToString (d.samples));
    EXPECT_LE (d.samples, sampleTolerance);
    EXPECT_LE (d.readingDb, readingToleranceDb);
    EXPECT_GT (d.largestChange, 0.5) << "the comparison must run through a working model";
}

INSTANTIATE_TEST_SUITE_P (Cases, OverdriveLiteralSteps, ::testing::ValuesIn (cases),
                          [] (const ::testing::TestParamInfo<Case>& test) { return std::string (test.param.name); });
