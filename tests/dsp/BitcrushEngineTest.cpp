// What a listener hears of the bitcrusher: the held staircase, its clock and jitter, the word
// length grid, the anti-alias filter, and a neutral setting that leaves audio untouched.

#include "dsp/BitcrushEngine.h"
#include "support/RecordOf.h"
#include "dsp/ExactCompare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace
{
BitcrushParams bitcrush (float bits, float rate, float jitter = 0.0f, int smooth = 0, float width = 1.0f)
{
    return recordOf<BitcrushDescription> (bits, rate, jitter, smooth, width);
}

struct Stereo
{
    std::vector<float> left, right;
};

// Uniform noise with different channels, so that a shared clock and a channel mix-up both show.
Stereo noise (int n, float amplitude, uint32_t seed = 5)
{
    Stereo s { std::vector<float> (size_t (n)), std::vector<float> (size_t (n)) };
    for (auto* channel : { &s.left, &s.right })
        for (auto& v : *channel)
        {
            seed = seed * 1664525u + 1013904223u;
            v = amplitude * (float (seed >> 8) / 8388608.0f - 1.0f);
        }
    return s;
}

Stereo sine (int n, double hz, double rate, float amplitude)
{
    Stereo s { std::vector<float> (size_t (n)), std::vector<float> (size_t (n)) };
    for (int i = 0; i < n; ++i)
        s.left[size_t (i)] = s.right[size_t (i)] = amplitude * float (std::sin (2.0 * kPi * hz * i / rate));
    return s;
}

// The chain's way: calls of at most 32 samples per oversampling factor.
Stereo run (BitcrushEngine& engine, Stereo s, int call = 32)
{
    const int n = int (s.left.size());
    for (int start = 0; start < n; start += call)
        engine.process (s.left.data() + start, s.right.data() + start, std::min (call, n - start));
    return s;
}

Stereo prepareAndRun (double rate, const BitcrushParams& p, const Stereo& input, int call = 32)
{
    BitcrushEngine engine;
    engine.prepare (rate, p);
    return run (engine, input, call);
}

// The lengths of the runs of equal output samples between two captures, from the first capture.
std::vector<int> holdPeriods (const std::vector<float>& held)
{
    std::vector<int> periods;
    int length = 1;
    for (size_t i = 1; i < held.size(); ++i)
    {
        if (! isExactly (held[i], held[i - 1]))
        {
            periods.push_back (length);
            length = 1;
        }
        else
            ++length;
    }
    return periods;
}

// Level of one frequency, by correlation with a complex tone over whole periods.
double levelAt (const std::vector<float>& x, double hz, double rate, size_t from)
{
    std::complex<double> sum;
    for (size_t i = from; i < x.size(); ++i)
        sum += double (x[i]) * std::polar (1.0, -2.0 * kPi * hz * double (i) / rate);
    return 2.0 * std::abs (sum) / double (x.size() - from);
}
} // namespace

// Full word length, the full rate and width 100 %: every sample comes out as it went in and the
// meter reads nothing, at rates where the rate control sits above, at and below the engine rate.
TEST (BitcrushEngine, NeutralIsBitIdenticalWithNoReading)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0, 384000.0 })
    {
        const Stereo input = noise (4000, 0.9f);
        BitcrushEngine engine;
        engine.prepare (rate, bitcrush (24.0f, 48000.0f));
        const Stereo output = run (engine, input);
        EXPECT_EQ (output.left, input.left) << rate;
        EXPECT_EQ (output.right, input.right) << rate;
        EXPECT_EQ (engine.gainReadingDb, 0.0f) << rate;
    }
}

// The rate control reduces only what it is below: 44100 Hz at an engine rate of 44100 Hz holds
// nothing, while at 2x of 44.1 kHz the same setting holds every other sample.
TEST (BitcrushEngine, ARateAtOrAboveTheEngineRateReducesNothing)
{
    const Stereo input = noise (4096, 0.5f);
    EXPECT_EQ (prepareAndRun (44100.0, bitcrush (24.0f, 44100.0f), input).left, input.left);

    const Stereo doubled = prepareAndRun (88200.0, bitcrush (24.0f, 44100.0f), input, 64);
    for (size_t i = 0; i + 1 < input.left.size(); i += 2)
    {
        ASSERT_EQ (doubled.left[i], input.left[i]) << i;
        ASSERT_EQ (doubled.left[i + 1], input.left[i]) << i;
    }
}

// 1000 Hz at 48 kHz with no jitter: the first sample is captured at once, then every 48th,
// exactly, for over a second, on both channels at the same instants. (The capture at once leaves
// the clock one increment along, so the first hold is one sample short: 47, then 48 for good.)
TEST (BitcrushEngine, ARateOfOneKilohertzHoldsEveryFortyEighthSample)
{
    const Stereo input = noise (60000, 0.5f);
    const Stereo output = prepareAndRun (48000.0, bitcrush (24.0f, 1000.0f), input);
    for (size_t i = 0; i < input.left.size(); ++i)
    {
        const size_t captured = i < 47 ? 0 : i - (i - 47) % 48;
        ASSERT_EQ (output.left[i], input.left[captured]) << i;
        ASSERT_EQ (output.right[i], input.right[captured]) << i;
    }
}

// Full jitter spreads the hold periods between 0.2 and 1.8 times nominal (48 samples here) and
// uses most of that span; the two channels share the clock, and after a reset the same
// sequence of periods comes back.
TEST (BitcrushEngine, FullJitterSpreadsThePeriodsAndRepeatsAfterReset)
{
    const Stereo input = noise (96000, 0.5f);
    BitcrushEngine engine;
    engine.prepare (48000.0, bitcrush (24.0f, 1000.0f, 1.0f));
    const Stereo first = run (engine, input);
    engine.reset();
    const Stereo second = run (engine, input);

    const auto periods = holdPeriods (first.left);
    ASSERT_GT (periods.size(), 1000u);
    const auto [shortest, longest] = std::minmax_element (periods.begin(), periods.end());
    EXPECT_GE (*shortest, int (std::floor (0.2 * 48.0)));
    EXPECT_LE (*longest, int (std::ceil (1.8 * 48.0)) + 1);
    EXPECT_LT (*shortest, 20) << "the spread must reach well below nominal";
    EXPECT_GT (*longest, 76) << "the spread must reach well above nominal";

    EXPECT_EQ (holdPeriods (first.right), periods) << "one clock for both channels";
    EXPECT_EQ (second.left, first.left);
    EXPECT_EQ (second.right, first.right);
}

// One bit: a grid of 0.25, every output a multiple of it, rounded to nearest with ties to even.
TEST (BitcrushEngine, OneBitRoundsToQuarters)
{
    Stereo input = noise (4000, 1.2f);
    input.left[0] = 0.125f;  // a tie rounds to the even multiple, 0
    input.left[1] = 0.375f;  // and this one to 0.5
    input.left[2] = -0.126f; // just past the tie: -0.25
    const Stereo output = prepareAndRun (48000.0, bitcrush (1.0f, 48000.0f), input);
    EXPECT_EQ (output.left[0], 0.0f);
    EXPECT_EQ (output.left[1], 0.5f);
    EXPECT_EQ (output.left[2], -0.25f);
    for (size_t i = 0; i < input.left.size(); ++i)
        for (const auto* channel : { &output.left, &output.right })
        {
            const float v = (*channel)[i];
            ASSERT_EQ (v / 0.25f, std::round (v / 0.25f)) << i;
        }
    for (size_t i = 0; i < input.left.size(); ++i)
        ASSERT_LE (std::abs (output.left[i] - input.left[i]), 0.125f) << i;
}

// Sixteen bits: the rounding error is the grid's, q = 2^-17, and no more.
TEST (BitcrushEngine, SixteenBitsErrOnlyByHalfTheirStep)
{
    const Stereo input = noise (4000, 0.9f);
    const Stereo output = prepareAndRun (48000.0, bitcrush (16.0f, 48000.0f), input);
    const float q = std::ldexp (1.0f, -17);
    float largestError = 0.0f;
    for (size_t i = 0; i < input.left.size(); ++i)
        largestError = std::max (largestError, std::abs (output.left[i] - input.left[i]));
    EXPECT_LE (largestError, 0.5f * q);
    EXPECT_GT (largestError, 0.4f * q);
}

// A 15 kHz tone held at 8 kHz folds down to 7 kHz at almost full level; with the anti-alias
// filter (fourth order at 4 kHz, -48 dB and more two octaves up) the fold-down all but goes,
// while a low tone passes at the same level either way.
TEST (BitcrushEngine, TheAntiAliasFilterRemovesWhatWouldFoldDown)
{
    constexpr double rate = 48000.0;
    const size_t settled = 9600;
    const Stereo high = sine (48000, 15000.0, rate, 0.5f);
    const Stereo low = sine (48000, 200.0, rate, 0.5f);

    const double foldedRaw = levelAt (prepareAndRun (rate, bitcrush (24.0f, 8000.0f, 0.0f, 0), high).left, 1000.0, rate, settled)
                             + levelAt (prepareAndRun (rate, bitcrush (24.0f, 8000.0f, 0.0f, 0), high).left, 7000.0, rate, settled);
    const double foldedSmooth = levelAt (prepareAndRun (rate, bitcrush (24.0f, 8000.0f, 0.0f, 1), high).left, 1000.0, rate, settled)
                                + levelAt (prepareAndRun (rate, bitcrush (24.0f, 8000.0f, 0.0f, 1), high).left, 7000.0, rate, settled);
    EXPECT_GT (20.0 * std::log10 (foldedRaw / 0.5), -6.0);
    EXPECT_LT (20.0 * std::log10 (foldedSmooth / 0.5), -45.0);

    const double lowRaw = levelAt (prepareAndRun (rate, bitcrush (24.0f, 8000.0f, 0.0f, 0), low).left, 200.0, rate, settled);
    const double lowSmooth = levelAt (prepareAndRun (rate, bitcrush (24.0f, 8000.0f, 0.0f, 1), low).left, 200.0, rate, settled);
    EXPECT_NEAR (20.0 * std::log10 (lowSmooth / lowRaw), 0.0, 0.1);
}

// The filter's corner follows rate / 2 and its slope is fourth order: in the captured samples a
// tone below the corner keeps nearly its level and one half an octave above it loses about 14 dB,
// as the Butterworth response (bilinear, prewarped at the corner) says. At 384 kHz a hold rate of
// 8000 Hz captures every 48th sample, so the captures are the filtered signal decimated.
TEST (BitcrushEngine, TheAntiAliasFilterIsAFourthOrderButterworthAtHalfTheHoldRate)
{
    constexpr double rate = 384000.0, holdRate = 8000.0, corner = holdRate / 2.0;
    constexpr int period = 48;
    const auto captures = [&] (const std::vector<float>& held) {
        std::vector<float> captured;
        for (size_t i = 0; i < held.size(); i += period)
            captured.push_back (held[i]);
        return captured;
    };
    for (const double ratio : { 0.75, 1.5 })
    {
        const double hz = ratio * corner;
        const double seenAt = hz < holdRate / 2.0 ? hz : holdRate - hz; // where the capture puts it
        const Stereo tone = sine (int (rate), hz, rate, 0.5f);
        const auto raw = captures (prepareAndRun (rate, bitcrush (24.0f, float (holdRate), 0.0f, 0), tone, 256).left);
        const auto smooth = captures (prepareAndRun (rate, bitcrush (24.0f, float (holdRate), 0.0f, 1), tone, 256).left);
        const double measuredDb = 20.0 * std::log10 (levelAt (smooth, seenAt, holdRate, 800) / levelAt (raw, seenAt, holdRate, 800));

        const double warped = std::tan (kPi * hz / rate) / std::tan (kPi * corner / rate);
        const double butterworthDb = -10.0 * std::log10 (1.0 + std::pow (warped, 8.0));
        EXPECT_NEAR (measuredDb, butterworthDb, 0.1) << ratio;
    }
}

// Turning the filter on while audio runs fades it in over 10 ms rather than switching at once:
// right after the switch the held values are still close to the unfiltered ones, 10 ms later
// they are the filtered ones.
TEST (BitcrushEngine, SwitchingTheFilterFadesOverTenMilliseconds)
{
    constexpr double rate = 48000.0;
    const Stereo input = sine (9600, 11000.0, rate, 0.5f);
    const auto unfiltered = prepareAndRun (rate, bitcrush (24.0f, 40000.0f, 0.0f, 0), input).left;
    const auto filtered = prepareAndRun (rate, bitcrush (24.0f, 40000.0f, 0.0f, 1), input).left;

    BitcrushEngine engine;
    engine.prepare (rate, bitcrush (24.0f, 40000.0f, 0.0f, 0));
    Stereo s = input;
    const int switchAt = 4800;
    run (engine, Stereo { { s.left.begin(), s.left.begin() + switchAt }, { s.right.begin(), s.right.begin() + switchAt } });
    engine.setParameters (bitcrush (24.0f, 40000.0f, 0.0f, 1));
    Stereo rest { { s.left.begin() + switchAt, s.left.end() }, { s.right.begin() + switchAt, s.right.end() } };
    const auto faded = run (engine, rest).left;

    // Share of the way from unfiltered to filtered, from the differences' energy over a window.
    const auto shareAt = [&] (int from, int to) {
        double towardsFiltered = 0.0, distance = 0.0;
        for (int i = from; i < to; ++i)
        {
            const double span = double (filtered[size_t (switchAt + i)]) - unfiltered[size_t (switchAt + i)];
            towardsFiltered += (double (faded[size_t (i)]) - unfiltered[size_t (switchAt + i)]) * span;
            distance += span * span;
        }
        return towardsFiltered / distance;
    };
    EXPECT_LT (shareAt (0, 48), 0.15);         // the first millisecond: mostly unfiltered
    EXPECT_NEAR (shareAt (216, 264), 0.5, 0.15); // about halfway at 5 ms
    EXPECT_GT (shareAt (600, 1200), 0.95);    // done from 12.5 ms on
}

// Width 0 folds the image to mono, 200 % doubles the side, while the crusher itself is neutral.
TEST (BitcrushEngine, WidthScalesTheSide)
{
    const Stereo input = noise (4800, 0.4f);
    for (const float width : { 0.0f, 2.0f })
    {
        const Stereo output = prepareAndRun (48000.0, bitcrush (24.0f, 48000.0f, 0.0f, 0, width), input);
        for (size_t i = 0; i < input.left.size(); ++i)
        {
            const float side = (input.left[i] - input.right[i]) * 0.5f;
            ASSERT_NEAR ((output.left[i] - output.right[i]) * 0.5f, side * width, 1e-6f) << width << " " << i;
        }
    }
}

// A prepare with a rate of 0 runs as at 44.1 kHz: the same staircase sample for sample.
TEST (BitcrushEngine, ARateOfZeroRunsAsFortyFourPointOneKilohertz)
{
    const Stereo input = noise (22050, 0.5f);
    const auto p = bitcrush (6.0f, 3000.0f, 0.5f, 1);
    const Stereo atZero = prepareAndRun (0.0, p, input);
    EXPECT_EQ (atZero.left, prepareAndRun (44100.0, p, input).left);
    EXPECT_NE (atZero.left, input.left);
}

// The meter reads the level change the crusher makes: a coarse grid on a quiet signal rounds it
// to silence (a deep cut), and width 200 % on a pure side signal doubles it (+6 dB).
TEST (BitcrushEngine, TheReadingFollowsTheLevelChange)
{
    BitcrushEngine engine;
    engine.prepare (48000.0, bitcrush (1.0f, 48000.0f));
    run (engine, noise (480, 0.1f));
    EXPECT_LT (engine.gainReadingDb, -100.0f);

    Stereo side = noise (4800, 0.2f);
    for (size_t i = 0; i < side.left.size(); ++i)
        side.right[i] = -side.left[i];
    BitcrushEngine wide;
    wide.prepare (48000.0, bitcrush (24.0f, 48000.0f, 0.0f, 0, 2.0f));
    run (wide, side);
    EXPECT_NEAR (wide.gainReadingDb, 6.02f, 0.01f);
}
