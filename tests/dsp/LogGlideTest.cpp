#include "dsp/LogGlide.h"
#include "dsp/ExactCompare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr double timeConstant = 0.02;

LogGlide glideFrom (float fromHz, float toHz)
{
    LogGlide glide;
    glide.setTime (timeConstant, rate);
    glide.setTargetFrequency (fromHz);
    glide.reset();
    glide.setTargetFrequency (toHz);
    return glide;
}

// The frequency after every tick, until it has landed (or the limit runs out).
std::vector<double> trajectory (LogGlide glide, int limit)
{
    std::vector<double> hz;
    for (int i = 0; i < limit && glide.isMoving(); ++i)
    {
        glide.tick();
        hz.push_back (glide.frequency());
    }
    return hz;
}

double octavesBetween (double a, double b) { return std::log2 (a / b); }
} // namespace

TEST (LogGlide, ResetSnapsToTheTarget)
{
    LogGlide glide = glideFrom (1000.0f, 16000.0f);
    EXPECT_TRUE (glide.isMoving());
    glide.reset();
    EXPECT_FALSE (glide.isMoving());
    EXPECT_EQ (glide.frequency(), 16000.0);
    EXPECT_FALSE (glide.tick());
}

TEST (LogGlide, StepsOnlyOnEverySixteenthSample)
{
    LogGlide glide = glideFrom (1000.0f, 16000.0f);
    double previous = glide.frequency();
    for (int i = 1; i <= 160; ++i)
    {
        const bool stepped = glide.tick();
        EXPECT_EQ (stepped, i % 16 == 0) << "sample " << i;
        EXPECT_EQ (! isExactly (glide.frequency(), previous), stepped) << "sample " << i;
        previous = glide.frequency();
    }
}

// The distance in octaves shrinks by 1/e in the time constant: 960 samples at 48 kHz, to within
// one 16-sample step. A glide in hertz would be at 10.5 kHz there; in octaves it is at 5.8 kHz.
TEST (LogGlide, DistanceInOctavesFallsByOneOverEInTheTimeConstant)
{
    const auto hz = trajectory (glideFrom (1000.0f, 16000.0f), 48000);
    const double start = octavesBetween (16000.0, 1000.0);
    size_t crossing = 0;
    while (crossing < hz.size() && octavesBetween (16000.0, hz[crossing]) > start / std::exp (1.0))
        ++crossing;
    EXPECT_NEAR (double (crossing + 1), rate * timeConstant, 16.0);
    EXPECT_NEAR (hz[size_t (rate * timeConstant) - 1], 1000.0 * std::exp2 (4.0 * (1.0 - 1.0 / std::exp (1.0))), 60.0);
}

TEST (LogGlide, EqualTimePerOctaveUpwardsAndDownwards)
{
    const auto up = trajectory (glideFrom (1000.0f, 4000.0f), 48000);
    const auto down = trajectory (glideFrom (16000.0f, 4000.0f), 48000);
    ASSERT_GT (up.size(), size_t (960));
    // (They may land a few steps apart: the float grid is twice as coarse above 4 kHz's level as
    // below it, so the downward glide stalls into its snap earlier.)
    for (size_t i = 0; i < std::min (up.size(), down.size()); i += 97)
        EXPECT_NEAR (octavesBetween (4000.0, up[i]), octavesBetween (down[i], 4000.0), 1e-5) << "sample " << i;
}

TEST (LogGlide, LandsExactlyOnTheTargetAndStops)
{
    LogGlide glide = glideFrom (16000.0f, 1000.0f);
    const auto hz = trajectory (glide, 48000);
    ASSERT_LT (hz.size(), size_t (48000)) << "the glide must snap to its target";
    EXPECT_EQ (hz.back(), 1000.0);
    EXPECT_GT (hz[hz.size() - 17], 1000.0) << "the last step is the snap, not a rest at the target";
}

// Skipping the ticks known to be quiet leaves the glide where ticking them one by one would.
TEST (LogGlide, SkippingQuietTicksMatchesTickingThem)
{
    LogGlide oneByOne = glideFrom (2000.0f, 9000.0f), skipping = oneByOne;
    for (int i = 0; i < 2000;)
    {
        const int quiet = std::min (skipping.quietTicks(), 5);
        if (quiet > 0)
        {
            skipping.skip (quiet);
            for (int j = 0; j < quiet; ++j)
                EXPECT_FALSE (oneByOne.tick());
            i += quiet;
        }
        else
        {
            EXPECT_TRUE (skipping.tick());
            EXPECT_TRUE (oneByOne.tick());
            ++i;
        }
        ASSERT_EQ (skipping.frequency(), oneByOne.frequency()) << "sample " << i;
        ASSERT_EQ (skipping.counter, oneByOne.counter);
    }
}

TEST (LogGlide, SettledGlideHasNoStepDue)
{
    LogGlide glide = glideFrom (3000.0f, 3000.0f);
    EXPECT_FALSE (glide.isMoving());
    EXPECT_GT (glide.quietTicks(), 1 << 20);
    glide.skip (100);
    EXPECT_EQ (glide.counter, 0);
}
