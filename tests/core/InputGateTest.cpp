/*
 * Feeds the input gate constant levels, silence and seeded noise, and derives the gain curve from
 * what comes out. A gate is prepared for a rate, then configured, then run in place over a buffer
 * in blocks; state carries over from one run to the next, so many tests first settle it closed and
 * then apply the signal of interest. Results are read from the processed samples, from the current
 * gain and state, and from the published meter values and scope ring. Parameterised cases cover
 * clamping and rounding, and bit-exact comparisons check that the signal passes untouched or that
 * two gates behave identically.
 */
#include "core/InputGate.h"
#include "dsp/ExactCompare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
// Baseline shared by the tests, which override just the fields they examine. At 44100 Hz it gives
// a hold of 2205 samples and a closed gain of 0.01.
struct GateSettings
{
    // A float like the other parameters: 1 runs the gate, 0 turns it off.
    float on = 1.0f;
    float thresholdDb = -43.0f;
    // Lies 3 dB under the threshold, so a level between the two keeps an open gate open.
    float closeDb = -46.0f;
    // Attenuation when closed: 10^(-40/20) is a gain of 0.01.
    float rangeDb = -40.0f;
    float attackMs = 1.0f;
    float holdMs = 50.0f;
    float releaseMs = 150.0f;
    float ratio = 8.0f;
};

// A power of two below every close threshold used here: output / input is then the exact gain.
constexpr float quietDc = 1.0f / 16384.0f;   // about -84 dBFS

// Both channels must have the same length, because run() takes the sample count from the left one.
// Processing overwrites the samples, so a test that needs the input afterwards keeps a copy.
struct Stereo
{
    std::vector<float> left, right;

    explicit Stereo (size_t n, float value = 0.0f) : left (n, value), right (n, value) {}

    void append (const Stereo& other)
    {
        left.insert (left.end(), other.left.begin(), other.left.end());
        right.insert (right.end(), other.right.begin(), other.right.end());
    }
};

// The seed is passed by value, so equal arguments reproduce the same signal on each call. Left and
// right take alternate draws and therefore differ.
Stereo noise (size_t n, float amplitude, std::uint32_t seed)
{
    Stereo s (n);
    for (size_t i = 0; i < n; ++i)
    {
        // Unsigned arithmetic wraps modulo 2^32, which the generator relies on and the language
        // defines.
        seed = seed * 1664525u + 1013904223u;
        // The shift leaves 24 bits, which a float holds exactly. Dividing by 2^23 gives 0 up to
        // just under 2, so the sample lies from -amplitude to just below +amplitude.
        s.left[i] = amplitude * (float (seed >> 8) / 8388608.0f - 1.0f);
        seed = seed * 1664525u + 1013904223u;
        s.right[i] = amplitude * (float (seed >> 8) / 8388608.0f - 1.0f);
    }
    return s;
}

float dbToAmplitude (double db) { return float (std::pow (10.0, db / 20.0)); }

// Prepares before configuring, because times given in milliseconds need the sample rate to become
// sample counts.
std::unique_ptr<InputGate> makeGate (double sampleRate, const GateSettings& s = {})
{
    auto gate = std::make_unique<InputGate>();
    gate->prepare (sampleRate);
    gate->configure (s.on, s.thresholdDb, s.closeDb, s.rangeDb, s.attackMs, s.holdMs, s.releaseMs, s.ratio);
    return gate;
}

// Changes the settings of a gate in use without preparing it again, since prepare would reopen it
// and clear its scope. The freeze test depends on this.
void configure (InputGate& gate, const GateSettings& s)
{
    gate.configure (s.on, s.thresholdDb, s.closeDb, s.rangeDb, s.attackMs, s.holdMs, s.releaseMs, s.ratio);
}

// Runs the signal through in place, in blocks of blockSize (the last one may be shorter).
void run (InputGate& gate, Stereo& s, int blockSize = 256)
{
    const int total = int (s.left.size());
    for (int start = 0; start < total; start += blockSize)
    {
        float* channels[] = { s.left.data() + start, s.right.data() + start };
        gate.process (channels, 2, std::min (blockSize, total - start));
    }
}

// Gain per sample, read back from the left channel of a signal that was all `dc` on input.
std::vector<float> gainsFromDc (const Stereo& out, float dc)
{
    // The division returns the exact gain only if dc is a power of two, because scaling by one
    // leaves the mantissa alone. dc must not be zero.
    std::vector<float> gains (out.left.size());
    for (size_t i = 0; i < gains.size(); ++i)
        gains[i] = out.left[i] / dc;
    return gains;
}

// Compares bytes, which is stricter than == on floats: 0.0 and -0.0 count as different. The size
// check comes first so that memcmp cannot read past the shorter vector.
bool bitIdentical (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

// Number of samples until the gain has covered 1 - 1/e of the way from `from` to `to`.
int samplesToOneTimeConstant (const std::vector<float>& gains, size_t first, float from, float to)
{
    // Rising from 0.01 to 1 the mark is about 0.636; falling from 1 to 0.01 it is about 0.374.
    const double mark = from + (to - from) * (1.0 - std::exp (-1.0));
    // The comparison follows the direction of travel. The count includes the sample at `first`, so
    // a mark reached there returns 1.
    for (size_t i = first; i < gains.size(); ++i)
        if ((to > from) ? gains[i] >= mark : gains[i] <= mark)
            return int (i - first) + 1;
    // The mark was not reached. The expected counts are positive and well above this, so the
    // caller's tolerance check fails.
    return -1;
}

// Rebuilds the input range of one scope frame from the mid signal, independently of the gate. The
// caller must supply a whole frame of samples from `start`. gainDb stays 0 and is not derived from
// `gain`.
GateScopeFrame expectedFrame (const std::vector<float>& mid, size_t start, float gain)
{
    // Minimum and maximum start at zero, so the range includes the zero line: a frame of constant
    // 0.5 gives 0 to 0.5.
    GateScopeFrame f { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    for (size_t i = start; i < start + InputGate::samplesPerScopeFrame; ++i)
    {
        f.inMin = std::min (f.inMin, mid[i]);
        f.inMax = std::max (f.inMax, mid[i]);
    }
    f.outMin = f.inMin * gain;
    f.outMax = f.inMax * gain;
    return f;
}

// The scope traces the average of the two channels, so left 0.4 and right 0.2 appear as 0.3.
std::vector<float> midOf (const Stereo& s)
{
    std::vector<float> mid (s.left.size());
    for (size_t i = 0; i < mid.size(); ++i)
        mid[i] = (s.left[i] + s.right[i]) * 0.5f;
    return mid;
}
} // namespace

//==============================================================================
struct RangeCase
{
    float rangeDb;
    // The gain belonging to the clamped range, 10^(dB/20): -6 dB gives 0.5011872.
    float settledGain;
    float reductionDb;
};

class GateSilence : public ::testing::TestWithParam<RangeCase> {};

TEST_P (GateSilence, SettlesAtTheRangeGainAndReportsIt)
{
    const auto c = GetParam();
    GateSettings settings;
    settings.rangeDb = c.rangeDb;
    auto gate = makeGate (44100.0, settings);

    // One second covers the 50 ms hold and then dozens of time constants, as the default release
    // at 8:1 has one of about 24 ms.
    Stereo silence (44100);
    run (*gate, silence);

    // The tolerance scales with the expected gain, so the -80 dB case is held to the same relative
    // accuracy as the -6 dB case.
    EXPECT_NEAR (gate->currentGain(), c.settledGain, c.settledGain * 1e-4f);
    EXPECT_NEAR (gate->gateMinGain.load(), c.settledGain, c.settledGain * 1e-4f);
    EXPECT_NEAR (gate->gateReductionDb.load(), c.reductionDb, 0.001f);
    EXPECT_EQ (gate->currentState(), InputGate::closed);
    // Zero times any finite gain is zero, so nothing may be added to silence.
    for (float x : silence.left)
        ASSERT_EQ (x, 0.0f);
}

INSTANTIATE_TEST_SUITE_P (Ranges, GateSilence,
                          ::testing::Values (RangeCase { -40.0f, 0.01f, -40.0f },
                                             RangeCase { -80.0f, 0.0001f, -80.0f },
                                             RangeCase { -120.0f, 0.0001f, -80.0f },   // clamped to -80
                                             RangeCase { -6.0f, 0.5011872f, -6.0f }));

// The input sits below the close level for a whole second, yet with a range of 0 dB the closed
// gain is also 1, so each sample must come back unchanged.
TEST (InputGate, ZeroRangeNeverAttenuates)
{
    GateSettings settings;
    settings.rangeDb = 0.0f;
    auto gate = makeGate (44100.0, settings);

    Stereo in (44100, quietDc);
    run (*gate, in);

    for (float g : gainsFromDc (in, quietDc))
        ASSERT_EQ (g, 1.0f);
    EXPECT_EQ (gate->gateReductionDb.load(), 0.0f);
}

TEST (InputGate, ClosedGateScopeShowsTheReduction)
{
    auto gate = makeGate (44100.0);
    Stereo settle (44100);
    run (*gate, settle);

    // -60 dBFS stays below the close threshold, so the gate stays shut.
    const int startIndex = gate->scopeWriteIndex.load();
    const float level = dbToAmplitude (-60.0);
    Stereo in (InputGate::samplesPerScopeFrame * 4, level);
    run (*gate, in, 100);

    // Settling used 44100 samples, which is 344 frames of 128 and 68 samples over. The frame at
    // startIndex therefore mixes silence with the new level, and the one after it is the first
    // made of the new level alone.
    const auto& frame = gate->scopeRing[size_t (startIndex + 1)];
    // The input is positive throughout, so this minimum is the zero the range starts from.
    EXPECT_EQ (frame.inMin, 0.0f);
    EXPECT_EQ (frame.inMax, level);
    EXPECT_EQ (frame.outMin, 0.0f);
    EXPECT_NEAR (frame.outMax, level * 0.01f, level * 1e-4f);
    EXPECT_NEAR (frame.gainDb, -40.0f, 0.001f);
}

//==============================================================================
struct AttackCase
{
    double sampleRate;
    float attackMs;
    double expectedMs;   // after the clamp to 0.1 .. 50 ms
};

class GateAttack : public ::testing::TestWithParam<AttackCase> {};

TEST_P (GateAttack, OpensWithTheAttackTimeConstantAndEndsAtExactlyOne)
{
    const auto c = GetParam();
    GateSettings settings;
    settings.attackMs = c.attackMs;
    auto gate = makeGate (c.sampleRate, settings);

    // A full second of silence closes the gate completely, so the attack starts from a settled
    // gain.
    Stereo silence (size_t (c.sampleRate));
    run (*gate, silence);
    ASSERT_EQ (gate->currentState(), InputGate::closed);
    // Measured instead of assumed, so the time constant is counted from the gain the attack really
    // starts at.
    const float closedGain = gate->currentGain();

    // 0.5 is a power of two, so the output is exactly half the gain.
    const float burst = 0.5f;
    Stereo in (size_t (c.sampleRate), burst);
    run (*gate, in, 64);
    const auto gains = gainsFromDc (in, burst);

    // For example 1 ms at 44100 Hz is 44.1 samples. Gains exist at whole samples only, hence the
    // tolerance of one.
    const double expectedSamples = c.expectedMs * c.sampleRate * 0.001;
    EXPECT_NEAR (samplesToOneTimeConstant (gains, 0, closedGain, 1.0f), expectedSamples, 1.0);

    // An exponential approach would creep towards 1 without a defined end. The gate must instead
    // show one value from 0.9999 up to but not including 1, and exactly 1 from the next sample on.
    const auto firstNearOne = std::find_if (gains.begin(), gains.end(), [] (float g) { return g >= 0.9999f; });
    ASSERT_NE (firstNearOne, gains.end());
    EXPECT_LT (*firstNearOne, 1.0f);
    for (auto it = firstNearOne + 1; it != gains.end(); ++it)
        ASSERT_EQ (*it, 1.0f) << "sample " << (it - gains.begin());
    EXPECT_EQ (gate->currentState(), InputGate::open);
}

INSTANTIATE_TEST_SUITE_P (Times, GateAttack,
                          ::testing::Values (AttackCase { 44100.0, 1.0f, 1.0 },
                                             AttackCase { 48000.0, 5.0f, 5.0 },
                                             AttackCase { 96000.0, 0.1f, 0.1 },
                                             AttackCase { 44100.0, 50.0f, 50.0 },
                                             AttackCase { 44100.0, 0.01f, 0.1 },     // clamped up
                                             AttackCase { 44100.0, 200.0f, 50.0 })); // clamped down

//==============================================================================
struct ReleaseCase
{
    double sampleRate;
    float releaseMs;
    float ratio;
    double effectiveReleaseMs;   // after the clamp to 10 .. 2000 ms
};

class GateRelease : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P (GateRelease, ClosesFasterWithAHigherRatio)
{
    const auto c = GetParam();
    GateSettings settings;
    // Without a hold time the gate begins to close after a single held sample, so little but the
    // release remains to be measured.
    settings.holdMs = 0.0f;
    settings.releaseMs = c.releaseMs;
    settings.ratio = c.ratio;
    auto gate = makeGate (c.sampleRate, settings);

    // Release sped up by (1 + 6 (1 - 1/ratio)): 6.7 times faster at 20:1 than at 1:1.
    const double ratioFactor = 1.0 - 1.0 / std::max (double (c.ratio), 1.0);
    // At 8:1 the factor is 1 - 1/8 = 0.875 and the speed-up 6.25; at 1:1 it is 1.
    const double speedUp = 1.0 + 6.0 * ratioFactor;
    const double releaseSamples = c.effectiveReleaseMs * 0.001 * c.sampleRate;
    // The share of the remaining distance covered per sample. The speed-up multiplies this share
    // and not the time, so the time constant has to be worked back from it.
    const double coeff = speedUp * (1.0 - std::exp (-1.0 / releaseSamples));
    // Inverts the per-sample share into a time constant. 150 ms at 44100 Hz is 6615 samples, which
    // at 8:1 becomes about 1058. The share must stay below 1 for the logarithm to exist, as it
    // does for these cases.
    const double expectedSamples = -1.0 / std::log (1.0 - coeff);

    // Twenty time constants leave about 2e-9 of the distance, and the extra 1000 samples leave
    // room for the start of closing.
    Stereo in (size_t (20.0 * expectedSamples) + 1000, quietDc);
    run (*gate, in);
    const auto gains = gainsFromDc (in, quietDc);

    // The count begins at the first sample below 1, which keeps the hold out of the measured
    // release. If there is none, the index equals the size and the assertion stops the test.
    const size_t firstClosing = size_t (std::find_if (gains.begin(), gains.end(), [] (float g) { return g < 1.0f; })
                                        - gains.begin());
    ASSERT_LT (firstClosing, gains.size());

    // Allows one percent, but at least one sample, since short releases cannot be resolved more
    // finely.
    EXPECT_NEAR (samplesToOneTimeConstant (gains, firstClosing, 1.0f, 0.01f), expectedSamples,
                 std::max (1.0, expectedSamples * 0.01));
    EXPECT_NEAR (gains.back(), 0.01f, 2e-5f);
}

INSTANTIATE_TEST_SUITE_P (Ratios, GateRelease,
                          ::testing::Values (ReleaseCase { 44100.0, 150.0f, 1.0f, 150.0 },
                                             ReleaseCase { 44100.0, 150.0f, 8.0f, 150.0 },
                                             ReleaseCase { 44100.0, 150.0f, 20.0f, 150.0 },
                                             ReleaseCase { 48000.0, 500.0f, 0.5f, 500.0 },   // below 1:1 acts as 1:1
                                             ReleaseCase { 44100.0, 2.0f, 20.0f, 10.0 },     // clamped to 10 ms
                                             ReleaseCase { 44100.0, 5000.0f, 4.0f, 2000.0 })); // clamped to 2 s

TEST (InputGate, ClosingStepIsCappedAtLowRates)
{
    // At 100 Hz a 10 ms release at 20:1 would overshoot; the step is limited to 99.9 % of the way.
    GateSettings settings;
    settings.holdMs = 0.0f;
    settings.releaseMs = 10.0f;
    // At 100 Hz a 10 ms release lasts one sample, so the plain share is about 0.632 and the
    // speed-up of 6.7 raises it to about 4.2, far beyond the target.
    settings.ratio = 20.0f;
    auto gate = makeGate (100.0, settings);

    Stereo in (8, quietDc);
    run (*gate, in, 1);
    const auto gains = gainsFromDc (in, quietDc);

    const auto firstClosing = std::find_if (gains.begin(), gains.end(), [] (float g) { return g < 1.0f; });
    ASSERT_NE (firstClosing, gains.end());
    // The first step leaves 0.1 % of the distance from 1 to 0.01: 0.01 + 0.99 * 0.001 = 0.01099.
    EXPECT_NEAR (*firstClosing, 0.01f + 0.99f * 0.001f, 1e-6f);
}

//==============================================================================
struct HoldCase
{
    double sampleRate;
    float holdMs;
    // Hold time times rate, rounded half away from zero and never less than 1: 0.25 ms at 50000 Hz
    // is 12.5 samples and becomes 13.
    int expectedHoldSamples;
};

class GateHold : public ::testing::TestWithParam<HoldCase> {};

TEST_P (GateHold, HoldsForTheRoundedHoldTimeAndAtLeastOneSample)
{
    const auto c = GetParam();
    GateSettings settings;
    settings.holdMs = c.holdMs;
    auto gate = makeGate (c.sampleRate, settings);
    EXPECT_EQ (gate->holdLengthSamples(), c.expectedHoldSamples);

    // After prepare the gate is open and the quiet input is below the close level from sample 0:
    // the sample that starts the hold plus the hold itself keep the gain at 1.
    Stereo in (size_t (c.expectedHoldSamples) + 64, quietDc);
    // A block of 37 splits the longer holds over many calls, so the countdown has to survive block
    // boundaries.
    run (*gate, in, 37);
    const auto gains = gainsFromDc (in, quietDc);

    const auto firstClosing = std::find_if (gains.begin(), gains.end(), [] (float g) { return g < 1.0f; });
    // With a hold of 2205, samples 0 to 2205 keep a gain of 1 and index 2206 is the first one
    // lower.
    EXPECT_EQ (firstClosing - gains.begin(), c.expectedHoldSamples + 1);
}

INSTANTIATE_TEST_SUITE_P (Times, GateHold,
                          ::testing::Values (HoldCase { 44100.0, 50.0f, 2205 },
                                             HoldCase { 44100.0, 0.0f, 1 },      // 0 ms still holds one sample
                                             HoldCase { 44100.0, 0.01f, 1 },     // rounds to 0, held for 1
                                             HoldCase { 50000.0, 0.25f, 13 },    // 12.5 rounds away from zero
                                             HoldCase { 48000.0, 500.0f, 24000 },
                                             HoldCase { 44100.0, 800.0f, 22050 })); // clamped to 500 ms

//==============================================================================
struct HysteresisCase
{
    float thresholdDb;
    float closeDb;
    float levelDb;
    bool closes;
};

class GateHysteresis : public ::testing::TestWithParam<HysteresisCase> {};

// The level that closes the gate is the lower of threshold and close level, but no lower than -80
// dB: -43 with -30 closes at -43, and -5 with -90 closes at -80.
TEST_P (GateHysteresis, ClosesOnlyBelowTheCloseLevelOrTheThresholdWhenCloseIsAbove)
{
    const auto c = GetParam();
    GateSettings settings;
    settings.thresholdDb = c.thresholdDb;
    settings.closeDb = c.closeDb;
    auto gate = makeGate (44100.0, settings);

    // Open firmly near full scale, then sit at the level under test; the detector falls monotonically.
    Stereo in (4410, 0.9f);
    // A full second at the test level lets the detector fall from the loud start, and the gate
    // finish closing if it is going to.
    in.append (Stereo (44100, dbToAmplitude (c.levelDb)));
    run (*gate, in);

    if (c.closes)
    {
        EXPECT_EQ (gate->currentState(), InputGate::closed);
        EXPECT_NEAR (gate->currentGain(), 0.01f, 1e-6f);
    }
    else
    {
        EXPECT_EQ (gate->currentState(), InputGate::open);
        // Exactly 1, not merely near it: an open gate must not alter the signal.
        EXPECT_EQ (gate->currentGain(), 1.0f);
        EXPECT_EQ (gate->gateMinGain.load(), 1.0f);
    }
}

INSTANTIATE_TEST_SUITE_P (Levels, GateHysteresis,
                          ::testing::Values (HysteresisCase { -43.0f, -46.0f, -44.5f, false }, // between: stays open
                                             HysteresisCase { -43.0f, -46.0f, -46.5f, true },
                                             HysteresisCase { -43.0f, -30.0f, -43.3f, true },  // close above: closes at -43
                                             HysteresisCase { -43.0f, -30.0f, -42.7f, false },
                                             HysteresisCase { -43.0f, -43.0f, -43.3f, true },
                                             HysteresisCase { -20.0f, -80.0f, -79.0f, false },  // 60 dB of hysteresis
                                             HysteresisCase { -5.0f, -90.0f, -82.0f, true }));   // close limited to -80

TEST (InputGate, LouderChannelOpensTheGateForBoth)
{
    auto gate = makeGate (44100.0);
    Stereo settle (44100, quietDc);
    run (*gate, settle);
    ASSERT_EQ (gate->currentState(), InputGate::closed);

    // Left stays below the close level and only right is loud, so the right channel alone must
    // open the gate.
    Stereo in (4410, quietDc);
    std::fill (in.right.begin(), in.right.end(), 0.5f);
    run (*gate, in);

    EXPECT_EQ (gate->currentState(), InputGate::open);
    // Equality with the input shows the quiet channel passes at a gain of exactly 1, although its
    // own level would keep the gate closed.
    EXPECT_EQ (in.left.back(), quietDc);
    EXPECT_EQ (in.right.back(), 0.5f);
}

TEST (InputGate, EveryChannelGetsTheSameGain)
{
    auto gate = makeGate (44100.0);
    std::vector<std::vector<float>> buffer (3, std::vector<float> (44100, quietDc));
    float* channels[] = { buffer[0].data(), buffer[1].data(), buffer[2].data() };
    // Runs three channels and a whole second in one call, so neither a channel count of two nor
    // short blocks may be assumed.
    gate->process (channels, 3, 44100);

    const float settled = buffer[0].back();
    EXPECT_NEAR (settled, quietDc * 0.01f, quietDc * 1e-4f);
    // Inputs are identical, so any difference in the gain applied would show up in the bits.
    EXPECT_TRUE (bitIdentical (buffer[1], buffer[0]));
    EXPECT_TRUE (bitIdentical (buffer[2], buffer[0]));
}

//==============================================================================
TEST (InputGate, OffIsBitIdenticalAndPublishesNoReduction)
{
    auto gate = makeGate (44100.0);
    Stereo silence (44100);
    run (*gate, silence);
    // Guards the check below: unless a reduction has been published first, finding none after
    // switching off would prove nothing.
    ASSERT_LT (gate->gateReductionDb.load(), -39.0f);

    GateSettings off;
    off.on = 0.0f;
    configure (*gate, off);

    const Stereo original = noise (20000, 0.8f, 7u);
    Stereo in = original;
    // The blocks of 333 do not line up with the 128-sample scope frames, so frames are completed
    // in mid-block while the audio passes through.
    run (*gate, in, 333);

    EXPECT_TRUE (bitIdentical (in.left, original.left));
    EXPECT_TRUE (bitIdentical (in.right, original.right));
    EXPECT_EQ (gate->gateReductionDb.load(), 0.0f);
    EXPECT_EQ (gate->gateMinGain.load(), 1.0f);
}

struct FrameCase
{
    int blockSize;
    int totalSamples;
};

class GateOffScope : public ::testing::TestWithParam<FrameCase> {};

TEST_P (GateOffScope, WritesOneFramePer128SamplesAcrossAnyBlockSize)
{
    const auto c = GetParam();
    GateSettings off;
    off.on = 0.0f;
    auto gate = makeGate (44100.0, off);

    const Stereo in = noise (size_t (c.totalSamples), 0.7f, 99u);
    const auto mid = midOf (in);
    Stereo work = in;
    run (*gate, work, c.blockSize);

    // Whole frames only: 12857 samples make 100 frames with 57 samples pending, and 127 samples
    // make none.
    const int frames = c.totalSamples / InputGate::samplesPerScopeFrame;
    // The index points at the slot to be written next and wraps at the ring size.
    EXPECT_EQ (gate->scopeWriteIndex.load(), frames % InputGate::scopeRingSize);

    // Each ring slot holds the latest frame that landed in it.
    const int oldestKept = std::max (0, frames - InputGate::scopeRingSize);
    // Starts past the frames that later ones have overwritten. With no complete frame the loop
    // does not run.
    for (int f = oldestKept; f < frames; ++f)
    {
        const auto expected = expectedFrame (mid, size_t (f) * InputGate::samplesPerScopeFrame, 1.0f);
        const auto& got = gate->scopeRing[size_t (f % InputGate::scopeRingSize)];
        ASSERT_EQ (got.inMin, expected.inMin) << "frame " << f;
        ASSERT_EQ (got.inMax, expected.inMax) << "frame " << f;
        // With the gate off the output range must equal the input range, so both are compared with
        // the same expected values.
        ASSERT_EQ (got.outMin, expected.inMin) << "frame " << f;
        ASSERT_EQ (got.outMax, expected.inMax) << "frame " << f;
        ASSERT_EQ (got.gainDb, 0.0f) << "frame " << f;
    }
}

INSTANTIATE_TEST_SUITE_P (BlockSizes, GateOffScope,
                          ::testing::Values (FrameCase { 100, 12857 },
                                             FrameCase { 37, 5000 },
                                             FrameCase { 1, 1000 },
                                             FrameCase { 511, 20000 },
                                             FrameCase { 128, 127 },              // not yet a whole frame
                                             FrameCase { 511, 2050 * 128 + 5 })); // the ring wraps

TEST (InputGate, MachineIsFrozenWhileOffAndResumes)
{
    GateSettings on;
    GateSettings off;
    off.on = 0.0f;

    // Stop mid-release, where envelope, gain and state all matter.
    const size_t prefixLength = 2205 + 800;
    const Stereo prefix (prefixLength, quietDc);
    const Stereo suffix (30000, quietDc);

    // The reference runs straight through. The second gate gets the same prefix and suffix in the
    // same blocks, with an off period in between.
    auto reference = makeGate (44100.0, on);
    Stereo referencePrefix = prefix, referenceSuffix = suffix;
    run (*reference, referencePrefix);
    run (*reference, referenceSuffix);

    auto gate = makeGate (44100.0, on);
    Stereo gatedPrefix = prefix;
    run (*gate, gatedPrefix);
    const float gainBefore = gate->currentGain();
    const int stateBefore = gate->currentState();
    // The prefix is the 2205-sample hold plus 800 more, which stops inside the release. Had the
    // gate already settled, a lost state could go unnoticed.
    ASSERT_EQ (stateBefore, InputGate::closing);

    configure (*gate, off);
    Stereo loud = noise (20000, 0.9f, 3u);   // would open the gate if it were running
    run (*gate, loud);
    // Twenty thousand loud samples went by, so unchanged gain and state show that the machine did
    // not advance while off.
    EXPECT_EQ (gate->currentGain(), gainBefore);
    EXPECT_EQ (gate->currentState(), stateBefore);

    configure (*gate, on);
    Stereo gatedSuffix = suffix;
    run (*gate, gatedSuffix);

    // Matching bits over the whole suffix also cover the detector level, which the checks on gain
    // and state cannot see.
    EXPECT_TRUE (bitIdentical (gatedSuffix.left, referenceSuffix.left));
    EXPECT_TRUE (bitIdentical (gatedSuffix.right, referenceSuffix.right));
    EXPECT_EQ (gate->currentState(), InputGate::closed);
}

//==============================================================================
class GatePrepareRate : public ::testing::TestWithParam<double> {};

TEST_P (GatePrepareRate, NonPositiveRateMeans44100)
{
    // The quiet stretch closes the gate, the noise opens it and the last stretch closes it again.
    // Attack, hold and release all depend on the rate, so a wrong fallback would alter the output.
    const Stereo input = [] {
        Stereo s (22050, quietDc);
        s.append (noise (4410, 0.3f, 11u));
        s.append (Stereo (22050, quietDc));
        return s;
    }();

    auto reference = makeGate (44100.0);
    Stereo expected = input;
    run (*reference, expected);

    auto gate = makeGate (GetParam());
    Stereo got = input;
    run (*gate, got);

    EXPECT_EQ (gate->preparedSampleRate(), 44100.0);
    // 50 ms at 44100 Hz; a hold derived from a rate of zero or below would be clamped to one
    // sample.
    EXPECT_EQ (gate->holdLengthSamples(), 2205);
    EXPECT_TRUE (bitIdentical (got.left, expected.left));
    EXPECT_TRUE (bitIdentical (got.right, expected.right));
}

INSTANTIATE_TEST_SUITE_P (Rates, GatePrepareRate, ::testing::Values (0.0, -1.0, -48000.0));

TEST (InputGate, PrepareReopensAndClearsTheScope)
{
    auto gate = makeGate (44100.0);
    // 44177 samples make 345 frames and leave 17 samples in an unfinished one, which prepare has
    // to discard.
    Stereo silence (44100 + 77);
    run (*gate, silence);
    ASSERT_EQ (gate->currentState(), InputGate::closed);

    // Called without configure, so what follows depends on prepare alone.
    gate->prepare (48000.0);

    EXPECT_EQ (gate->currentState(), InputGate::open);
    EXPECT_EQ (gate->currentGain(), 1.0f);
    EXPECT_EQ (gate->gateReductionDb.load(), 0.0f);
    EXPECT_EQ (gate->gateMinGain.load(), 1.0f);
    EXPECT_EQ (gate->scopeWriteIndex.load(), 0);
    for (const auto& f : gate->scopeRing)
        ASSERT_TRUE (isExactly (f.inMin, 0.0f) && isExactly (f.inMax, 0.0f) && isExactly (f.outMin, 0.0f) && isExactly (f.outMax, 0.0f) && isExactly (f.gainDb, 0.0f));

    // The partial frame from before prepare is gone: the first frame covers exactly 128 new samples.
    Stereo in (InputGate::samplesPerScopeFrame - 1, 0.5f);
    run (*gate, in);
    // With 127 new samples no frame may be complete. Had the 17 old ones been kept, the frame
    // would have finished at the 111th.
    EXPECT_EQ (gate->scopeWriteIndex.load(), 0);
    // The 128th sample completes the first frame and advances the index.
    Stereo one (1, 0.5f);
    run (*gate, one);
    EXPECT_EQ (gate->scopeWriteIndex.load(), 1);
}

//==============================================================================
TEST (InputGate, OneChannelBufferActsAsBothChannels)
{
    Stereo input (22050, quietDc);
    input.append (noise (4410, 0.3f, 5u));
    input.append (Stereo (44100, quietDc));
    // Noise differs between the channels, so left is copied over right. The stereo gate then
    // detects and draws the same signal as the mono one: (x + x) * 0.5 is x.
    std::copy (input.left.begin(), input.left.end(), input.right.begin());

    auto stereoGate = makeGate (44100.0);
    Stereo stereo = input;
    // Blocks of 100 match the loop for the mono gate, keeping the two runs comparable where
    // results are published per block.
    run (*stereoGate, stereo, 100);

    // A loud pointer past the channel count must be neither read nor written.
    auto monoGate = makeGate (44100.0);
    std::vector<float> mono = input.left;
    const std::vector<float> untouched (100, 0.9f);
    std::vector<float> beyondTheBuffer = untouched;
    for (size_t start = 0; start < mono.size(); start += 100)
    {
        // The second pointer is valid but lies outside the channel count of 1. At 0.9 it would
        // open the gate if read, and a write would show in the comparison with the untouched copy.
        float* channels[] = { mono.data() + start, beyondTheBuffer.data() };
        // The total of 70560 samples ends in a block of 60, so the count is limited to what is
        // left.
        monoGate->process (channels, 1, int (std::min<size_t> (100, mono.size() - start)));
    }

    EXPECT_TRUE (bitIdentical (mono, stereo.left));
    EXPECT_TRUE (bitIdentical (beyondTheBuffer, untouched));
    EXPECT_EQ (monoGate->currentState(), stereoGate->currentState());
    EXPECT_EQ (monoGate->gateReductionDb.load(), stereoGate->gateReductionDb.load());
    ASSERT_EQ (monoGate->scopeWriteIndex.load(), stereoGate->scopeWriteIndex.load());
    // The indices were asserted equal first, so both rings are compared over the same slots.
    for (int i = 0; i < monoGate->scopeWriteIndex.load(); ++i)
    {
        const auto& m = monoGate->scopeRing[size_t (i)];
        const auto& s = stereoGate->scopeRing[size_t (i)];
        ASSERT_TRUE (isExactly (m.inMin, s.inMin) && isExactly (m.inMax, s.inMax) && isExactly (m.outMin, s.outMin) && isExactly (m.outMax, s.outMax)
                     && isExactly (m.gainDb, s.gainDb)) << "frame " << i;
    }
}
