/*
 * Feeds synthetic stereo signals through a tube power stage and checks its output, envelope and
 * gain reading against closed-form values or a second engine. The helpers build a signal, prepare
 * an engine directly on its settings and process the buffers in place, so tests that need the
 * input afterwards copy it first. State carries over between process calls, which is how a test
 * gives an engine a history before comparing it with a fresh one. Settings passed to prepare apply
 * from the first sample, while a later setParameters starts a glide, so static measurements use
 * the former and glide tests the latter.
 */
#include "dsp/TubePowerEngine.h"
#include "support/RecordOf.h"
#include "dsp/ExactCompare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
// The sine helper computes its phase at this rate whatever rate the engine was prepared with. The
// tests that use other rates therefore feed noise or constants.
constexpr double testRate = 48000.0;

// The defaults for presence and width are their neutral values, so a call with drive 0 and three
// arguments describes a stage that must pass its input untouched.
TubePowerParams makeParams (float drive, float sag, float bias, float presence = 0.0f, float width = 1.0f)
{
    return recordOf<TubePowerDescription> (drive, sag, bias, presence, width);
}

// Both channels must have the same length: the helpers take the length from the left one and index
// the right one with it.
struct Stereo
{
    std::vector<float> left, right;
};

// The seed fixes the whole signal, so two calls with equal arguments give identical buffers. Left
// and right take alternate draws from one sequence and therefore differ, which lets width and
// per-channel state show.
Stereo noise (int n, float amplitude, uint32_t seed)
{
    Stereo s { std::vector<float> (size_t (n)), std::vector<float> (size_t (n)) };
    for (int i = 0; i < n; ++i)
    {
        // The unsigned product wraps modulo 2^32 by definition. Dropping the low 8 bits leaves 24,
        // which a float holds exactly, and dividing by 2^23 and subtracting 1 maps them to [-1,
        // 1): 0 gives -1 and 8388608 gives 0.
        seed = seed * 1664525u + 1013904223u;
        s.left[size_t (i)] = amplitude * (float (seed >> 8) / 8388608.0f - 1.0f);
        seed = seed * 1664525u + 1013904223u;
        s.right[size_t (i)] = amplitude * (float (seed >> 8) / 8388608.0f - 1.0f);
    }
    return s;
}

Stereo constant (int n, float value)
{
    return { std::vector<float> (size_t (n), value), std::vector<float> (size_t (n), value) };
}

// Both channels are equal and the phase starts at 0 on each call, so a second sine does not
// continue the first one.
Stereo sine (int n, float amplitude, double hz)
{
    Stereo s { std::vector<float> (size_t (n)), std::vector<float> (size_t (n)) };
    for (int i = 0; i < n; ++i)
        s.left[size_t (i)] = s.right[size_t (i)] = amplitude * float (std::sin (2.0 * kPi * hz * i / testRate));
    return s;
}

// Runs the signal through in chunks of 32, as the chain does at 1x; returns the last gain reading.
float processInChunks (TubePowerEngine& engine, Stereo& s, int chunk = 32)
{
    const int n = int (s.left.size());
    // The last call is cut to what remains: 100 samples in chunks of 32 run as 32, 32, 32 and 4,
    // and the returned reading then covers those 4 alone.
    for (int start = 0; start < n; start += chunk)
        engine.process (s.left.data() + start, s.right.data() + start, std::min (chunk, n - start));
    return engine.gainReadingDb;
}

// Passing the settings to prepare avoids a glide from default values. That is why 64 samples are
// enough for a static measurement, and why a test that wants a glide calls setParameters on the
// returned engine.
TubePowerEngine preparedEngine (const TubePowerParams& p, double rate = testRate)
{
    TubePowerEngine engine;
    engine.prepare (rate, p);
    return engine;
}

// With sag 0 and presence 0 the stage is memoryless, so a settled constant input gives its static
// transfer value directly.
float staticOutput (const TubePowerParams& p, float x)
{
    // A new engine for each measurement keeps one input level from influencing the next.
    auto engine = preparedEngine (p);
    auto s = constant (64, x);
    processInChunks (engine, s);
    return s.left.back();
}

// The default level is tiny against both the crossover zone and the clip: at full drive the input
// gain is 6, so 1e-5 becomes only 6e-5.
float smallSignalGain (const TubePowerParams& p, float x = 1e-5f)
{
    return staticOutput (p, x) / x;
}

// Comparing bytes is stricter than ==, because 0.0 and -0.0 count as different. The size test
// comes first so that memcmp never reads past the shorter buffer.
bool bitIdentical (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

double toDb (double gain) { return 20.0 * std::log10 (gain); }

// Index of the first sample at which the left envelope has crossed the threshold (upwards when
// rising is true), or -1.
int firstEnvelopeCrossing (TubePowerEngine& engine, float input, int maxSamples, float threshold, bool rising)
{
    // One sample per call lets the envelope be read after each step. The index counts from 0, so a
    // crossing at i took i + 1 samples, and the engine is left in the state it had at the
    // crossing.
    for (int i = 0; i < maxSamples; ++i)
    {
        float l = input, r = input;
        engine.process (&l, &r, 1);
        const float env = engine.envelope (0);
        if (rising ? env >= threshold : env <= threshold)
            return i;
    }
    return -1;
}
} // namespace

//==============================================================================
struct NeutralCase
{
    // Sag and bias vary here because drive 0 has to switch both of them off, even at their
    // extremes.
    float sag, bias;
};

class TubePowerNeutral : public ::testing::TestWithParam<NeutralCase>
{
};

TEST_P (TubePowerNeutral, DriveZeroIsBitIdenticalWithZeroReading)
{
    const auto c = GetParam();
    auto engine = preparedEngine (makeParams (0.0f, c.sag, c.bias));

    auto input = noise (4096, 2.0f, 7u);
    input.left[100] = 5.0f; // beyond the limiter threshold: must still pass untouched
    input.right[200] = -7.5f;
    auto output = input;

    for (int start = 0; start < 4096; start += 32)
    {
        engine.process (output.left.data() + start, output.right.data() + start, 32);
        // Each call overwrites the reading, so it is checked inside the loop; a check after the
        // loop would see the last 32 samples alone.
        EXPECT_EQ (engine.gainReadingDb, 0.0f);
    }

    EXPECT_TRUE (bitIdentical (output.left, input.left));
    EXPECT_TRUE (bitIdentical (output.right, input.right));
}

INSTANTIATE_TEST_SUITE_P (SagAndBias, TubePowerNeutral,
                          ::testing::Values (NeutralCase { 0.0f, 0.0f }, NeutralCase { 0.0f, -1.0f },
                                             NeutralCase { 0.0f, 1.0f }, NeutralCase { 0.5f, 0.3f },
                                             NeutralCase { 1.0f, -1.0f }, NeutralCase { 1.0f, 1.0f }));

TEST (TubePowerEngine, ReturnsToBitIdenticalOnceGlidedBackToNeutral)
{
    auto engine = preparedEngine (makeParams (0.6f, 0.8f, -0.4f, 0.7f, 1.6f));
    auto warmUp = noise (4800, 0.8f, 3u);
    processInChunks (engine, warmUp);

    // Sag and bias keep their values, as neutral needs just drive 0, presence 0 and width 1. Bit
    // identity also needs each glide to land exactly on its target, since a width of nearly 1
    // would still change the low bits.
    engine.setParameters (makeParams (0.0f, 0.8f, -0.4f, 0.0f, 1.0f));
    auto glide = noise (48000, 0.8f, 4u); // 1 s: every 20 ms glide has snapped
    processInChunks (engine, glide);

    auto input = noise (2048, 0.8f, 5u);
    auto output = input;
    const float reading = processInChunks (engine, output);

    EXPECT_EQ (reading, 0.0f);
    EXPECT_TRUE (bitIdentical (output.left, input.left));
    EXPECT_TRUE (bitIdentical (output.right, input.right));
}

//==============================================================================
struct GlideCase
{
    // The name serves the failure message alone. Each pair differs in a single control, so a
    // failure points to the glide of that control.
    const char* name;
    TubePowerParams from, to;
};

class TubePowerGlide : public ::testing::TestWithParam<GlideCase>
{
};

// Whichever control moves, once its glide has settled the engine runs the same stage as one prepared
// with the new values from the start.
TEST_P (TubePowerGlide, SettlesOnTheStageOfAFreshPrepare)
{
    const auto c = GetParam();
    auto moved = preparedEngine (c.from);
    // The warm-up gives the moved engine an envelope and filter history from the old settings,
    // which has to fade along with the glide.
    auto warmUp = sine (4800, 0.6f, 220.0);
    processInChunks (moved, warmUp);
    moved.setParameters (c.to);

    auto fresh = preparedEngine (c.to);
    auto a = sine (72000, 0.6f, 220.0);
    for (auto& v : a.right)
        v *= 0.3f; // unequal channels, so width shows
    // Copied after the right channel is scaled, so both engines get exactly the same input.
    auto b = a;
    processInChunks (moved, a);
    processInChunks (fresh, b);

    float maxDiff = 0.0f;
    // Compares the last 2400 samples, 50 ms or 11 periods of 220 Hz, after 1.45 s of settling. The
    // tolerance is not zero because the two histories approach each other without having to become
    // bit-equal.
    for (size_t i = a.left.size() - 2400; i < a.left.size(); ++i)
        maxDiff = std::max ({ maxDiff, std::abs (a.left[i] - b.left[i]), std::abs (a.right[i] - b.right[i]) });
    EXPECT_LT (maxDiff, 1e-5f) << c.name;
}

INSTANTIATE_TEST_SUITE_P (
    EachControl, TubePowerGlide,
    ::testing::Values (GlideCase { "drive", makeParams (0.2f, 0.5f, 0.3f, 0.2f, 1.2f), makeParams (0.9f, 0.5f, 0.3f, 0.2f, 1.2f) },
                       GlideCase { "sag", makeParams (0.7f, 0.0f, 0.3f, 0.2f, 1.2f), makeParams (0.7f, 1.0f, 0.3f, 0.2f, 1.2f) },
                       GlideCase { "bias", makeParams (0.7f, 0.5f, -1.0f, 0.2f, 1.2f), makeParams (0.7f, 0.5f, 1.0f, 0.2f, 1.2f) },
                       GlideCase { "presence", makeParams (0.7f, 0.5f, 0.3f, -1.0f, 1.2f), makeParams (0.7f, 0.5f, 0.3f, 1.0f, 1.2f) },
                       GlideCase { "width", makeParams (0.7f, 0.5f, 0.3f, 0.2f, 0.0f), makeParams (0.7f, 0.5f, 0.3f, 0.2f, 2.0f) }));

TEST (TubePowerEngine, SagZeroIgnoresEnvelopeHistory)
{
    const auto check = [] (float sagAmount) {
        const auto p = makeParams (0.8f, sagAmount, 0.2f);
        auto burned = preparedEngine (p);
        auto fresh = preparedEngine (p);

        auto burst = sine (24000, 1.0f, 100.0);
        processInChunks (burned, burst);
        // The envelope follows the signal even at sag 0. These checks prove that there is a
        // history to ignore, without which the zero difference below would mean nothing.
        EXPECT_GT (burned.envelope (0), 0.1f);
        EXPECT_GT (burned.envelope (1), 0.1f);

        auto a = sine (4096, 0.3f, 440.0);
        auto b = a;
        processInChunks (burned, a);
        processInChunks (fresh, b);

        float maxDiff = 0.0f;
        for (size_t i = 0; i < a.left.size(); ++i)
            maxDiff = std::max ({ maxDiff, std::abs (a.left[i] - b.left[i]), std::abs (a.right[i] - b.right[i]) });
        return maxDiff;
    };

    // Exact equality is intended: at sag 0 the envelope must not enter the result at all, not even
    // as a rounding difference.
    EXPECT_EQ (check (0.0f), 0.0f);
    EXPECT_GT (check (0.5f), 1e-3f); // with sag the same history does change the output
}

TEST (TubePowerEngine, EnvelopeIsClearedWhileDry)
{
    auto engine = preparedEngine (makeParams (0.5f, 1.0f, 0.0f));
    auto loud = sine (14400, 0.9f, 100.0);
    processInChunks (engine, loud);
    ASSERT_GT (engine.envelope (0), 0.05f);

    engine.setParameters (makeParams (0.0f, 1.0f, 0.0f));
    auto stillLoud = sine (24000, 0.9f, 100.0); // the release alone would leave it well above 0
    processInChunks (engine, stillLoud);
    // Half a second is 2.5 release constants of 200 ms, so decay alone would leave about 8 % of
    // the level even in silence. An exact 0 under a loud input can come only from clearing.
    EXPECT_EQ (engine.envelope (0), 0.0f);
    EXPECT_EQ (engine.envelope (1), 0.0f);
}

//==============================================================================
struct TubePowerSmallSignalCase
{
    // Gains add up in dB, so the expected value is a sum. The test sets sag to 0, which keeps the
    // envelope out of the measurement.
    float drive, bias;
    double expectedDb; // input gain x output gain x (1 - crossover width)
};

class TubePowerSmallSignal : public ::testing::TestWithParam<TubePowerSmallSignalCase>
{
};

TEST_P (TubePowerSmallSignal, GainAroundZeroFollowsCrossoverWidth)
{
    const auto c = GetParam();
    EXPECT_NEAR (toDb (smallSignalGain (makeParams (c.drive, 0.0f, c.bias))), c.expectedDb, 0.005);
}

// The d^2 term is input and output gain together: 2.6 d^2 dB at bias 0 and 4.5 d^2 dB at +1. At
// drive 0.5 and bias 0 this gives 0.65 - 0.13 = 0.52 dB. At bias -1 it gives 0.65 + 0.5 - 13.98 =
// -12.83 dB, as only 0.2 of the signal passes around zero.
INSTANTIATE_TEST_SUITE_P (
    DriveAndBias, TubePowerSmallSignal,
    ::testing::Values (
        // bias +100 %: no crossover, so the linear region is just G x output gain = 4.5 d^2 dB
        TubePowerSmallSignalCase { 0.25f, 1.0f, 4.5 * 0.0625 }, TubePowerSmallSignalCase { 0.5f, 1.0f, 4.5 * 0.25 },
        TubePowerSmallSignalCase { 1.0f, 1.0f, 4.5 },
        TubePowerSmallSignalCase { 0.5f, 0.0f, 2.6 * 0.25 + 20.0 * std::log10 (1.0 - 0.015) },
        TubePowerSmallSignalCase { 0.5f, -1.0f, 2.6 * 0.25 + 0.5 + 20.0 * std::log10 (0.2) }));

TEST (TubePowerEngine, BiasPlusHasNoCrossoverAtAnyLevel)
{
    const auto p = makeParams (0.5f, 0.0f, 1.0f);
    const auto g0 = makeParams (0.5f, 0.0f, 0.0f);
    // the gain is the same a hundred times lower; at bias 0 the smallest signal is the one attenuated
    EXPECT_NEAR (smallSignalGain (p, 1e-6f) / smallSignalGain (p, 1e-4f), 1.0, 1e-5);
    // The centred stage loses 1.5 % at the smallest level. A ratio below 0.992 means that over
    // half of this loss has gone by an input of 2e-2.
    EXPECT_LT (smallSignalGain (g0, 1e-6f) / smallSignalGain (g0, 2e-2f), 0.992);
}

TEST (TubePowerEngine, BiasPlusClipsEarlierAgainstLowerHeadroom)
{
    const auto biased = makeParams (1.0f, 0.0f, 1.0f);
    const auto centred = makeParams (1.0f, 0.0f, 0.0f);

    // Deep in the clip both reach a flat plateau.
    const float plateauBiased = staticOutput (biased, 1.0f);
    const float plateauCentred = staticOutput (centred, 1.0f);
    // Equal outputs at 0.8 and 1.0 prove that the curve is flat there, so the value at 1.0 can
    // stand for the plateau in the onset calculation.
    EXPECT_NEAR (staticOutput (biased, 0.8f), plateauBiased, 1e-6f);
    EXPECT_NEAR (staticOutput (centred, 0.8f), plateauCentred, 1e-6f);
    EXPECT_LT (plateauBiased, plateauCentred);

    // The input level where the linear gain meets the plateau scales with the headroom
    // (0.65 against 1, the centred stage's own 1.5 % crossover loss aside).
    const double onsetBiased = plateauBiased / smallSignalGain (biased);
    const double onsetCentred = plateauCentred / smallSignalGain (centred);
    // The output gain is in both the plateau and the small-signal gain and cancels, leaving
    // headroom over effective input gain. Biased that is 0.65 / 6 = 0.1083, centred 1 / (6 x
    // 0.985) = 0.1692, and their ratio is 0.640.
    EXPECT_NEAR (onsetBiased / onsetCentred, 0.65 * (1.0 - 0.015), 1e-3);
    EXPECT_NEAR (onsetBiased, 0.65 / 6.0, 1e-4);
}

TEST (TubePowerEngine, BiasMinusAttenuatesOnlyAroundTheZeroCrossing)
{
    const double makeUp = std::pow (10.0, 0.5 / 20.0); // negative bias adds 0.5 dB of output gain
    // Dividing by the bias 0 stage at the same drive and input cancels the gains they share. What
    // remains is the crossover loss and the 0.5 dB of make-up, a factor of 1.059.
    const auto ratioAt = [] (float drive, float x) {
        return staticOutput (makeParams (drive, 0.0f, -1.0f), x) / staticOutput (makeParams (drive, 0.0f, 0.0f), x);
    };

    // Near zero the biased stage passes 0.2 and the centred one 0.985, so the ratio is 0.203.
    EXPECT_NEAR (ratioAt (0.5f, 1e-5f) / makeUp, 0.2 / (1.0 - 0.015), 1e-3);
    // Well away from zero nearly all of the attenuation must be gone.
    EXPECT_GT (ratioAt (0.25f, 0.2f) / makeUp, 0.9);
}

//==============================================================================
TEST (TubePowerEngine, SagSettlesLowerFollowingTheAttack)
{
    // Returns the settled output and, through the reference, how many samples pass before the
    // output stays within 1 % of its initial deviation.
    const auto settle = [] (float sagAmount, int& settleSamples) {
        auto engine = preparedEngine (makeParams (1.0f, sagAmount, 0.0f));
        auto s = constant (24000, 1.0f);
        processInChunks (engine, s);
        const float final = s.left.back();
        const float deviation0 = s.left.front() - final;
        settleSamples = 0;
        // Each sample outside the band overwrites the count, so the last excursion decides, not
        // the first entry. With a flat output the deviation is 0 and the strict comparison never
        // holds, which leaves the count at 0.
        for (size_t i = 0; i < s.left.size(); ++i)
            if (std::abs (s.left[i] - final) > 0.01f * std::abs (deviation0))
                settleSamples = int (i) + 1;
        return final;
    };

    int settleSagged = 0, settleClean = 0;
    const float sagged = settle (1.0f, settleSagged);
    const float clean = settle (0.0f, settleClean);

    EXPECT_LT (sagged, 0.8f * clean);
    EXPECT_EQ (settleClean, 0); // no sag: flat from the first sample
    // Inside the sag loop the 10 ms attack settles to 1 % in about two time constants.
    const double settleMs = 1000.0 * settleSagged / testRate;
    // The window is 720 to 1296 samples. A plain 10 ms exponential would need ln 100 = 4.6 time
    // constants, 46 ms, so the upper bound also shows that the feedback through sag speeds up the
    // settling.
    EXPECT_GT (settleMs, 15.0);
    EXPECT_LT (settleMs, 27.0);
}

class TubePowerEnvelopeTiming : public ::testing::TestWithParam<double>
{
};

TEST_P (TubePowerEnvelopeTiming, AttackIs10MsAndReleaseIs200Ms)
{
    const double rate = GetParam();

    // Attack, open loop (sag 0): the envelope rises towards a constant |y| / J, which is 1 in a
    // deep clip whatever the headroom (here 0.65).
    {
        const auto p = makeParams (1.0f, 0.0f, 1.0f);
        // Two engines with equal settings: one runs for a full second to find the final level, the
        // other still starts from an envelope of 0 for the timing.
        auto engine = preparedEngine (p, rate);
        auto settled = preparedEngine (p, rate);
        auto s = constant (int (rate), 1.0f);
        processInChunks (settled, s);
        const float target = settled.envelope (0);
        ASSERT_NEAR (target, 1.0f, 1e-4f); // a float envelope stalls a few ulps short of its target

        // A first-order rise covers 1 - 1/e = 63.2 % of the way in one time constant, so the time
        // of this crossing is the attack time itself.
        const int n = firstEnvelopeCrossing (engine, 1.0f, int (rate), target * float (1.0 - std::exp (-1.0)), true);
        // At 44.1 kHz 10 ms is 441 samples, at 96 kHz 960. If the level is never crossed, n is -1,
        // the time comes out as 0 and the check fails.
        EXPECT_NEAR (1000.0 * (n + 1) / rate, 10.0, 0.05);
    }

    // Release, at full sag: after the input stops the envelope falls by 1/e in 200 ms.
    {
        auto engine = preparedEngine (makeParams (1.0f, 1.0f, 0.0f), rate);
        auto s = constant (int (rate / 2), 1.0f);
        processInChunks (engine, s);
        const float start = engine.envelope (0);
        ASSERT_GT (start, 0.1f);

        const int n = firstEnvelopeCrossing (engine, 0.0f, int (rate), start * float (std::exp (-1.0)), false);
        EXPECT_NEAR (1000.0 * (n + 1) / rate, 200.0, 0.5); // float coefficient and state: 0.25 %
        // Both channels received the same samples throughout, so their envelopes must match
        // exactly.
        EXPECT_EQ (engine.envelope (0), engine.envelope (1));

        // Far down the tail it is set to exactly 0 below 1e-20 rather than lingering as a denormal.
        float lastNonZero = start;
        // The limit is 50 release constants, 10 s of silence. Falling from about 1 to 1e-20 takes
        // ln(1e20) = 46 of them, so the loop ends by itself if the envelope is set to 0 and cannot
        // run forever if it is not.
        const int blocks = int (50.0 * 0.2 * rate / 32.0);
        for (int b = 0; b < blocks && ! isExactly (engine.envelope (0), 0.0f); ++b)
        {
            lastNonZero = engine.envelope (0);
            auto silence = constant (32, 0.0f);
            processInChunks (engine, silence);
        }
        EXPECT_EQ (engine.envelope (0), 0.0f);
        // The envelope is read once per 32 samples, so the last non-zero value may lie somewhat
        // above the cut-off. The lower bound shows that it dropped to 0 from there and did not
        // decay on through ever smaller values.
        EXPECT_GT (lastNonZero, 1e-21f);
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, TubePowerEnvelopeTiming, ::testing::Values (44100.0, 96000.0));

//==============================================================================
struct LimiterCase
{
    TubePowerParams params;
    float amplitude;
    // When false, just the upper bound of 4 is checked, and the row makes no claim about how high
    // the peak gets.
    bool reachesLimiter;
};

class TubePowerLimiter : public ::testing::TestWithParam<LimiterCase>
{
};

TEST_P (TubePowerLimiter, NoOutputBeyondFour)
{
    const auto c = GetParam();
    auto engine = preparedEngine (c.params);
    auto s = noise (9600, c.amplitude, 11u);
    processInChunks (engine, s);

    float peak = 0.0f;
    for (size_t i = 0; i < s.left.size(); ++i)
    {
        // Checked per sample because std::max would skip a NaN: comparisons with it are false, so
        // the peak would keep its old value and the bound would still hold.
        ASSERT_TRUE (std::isfinite (s.left[i]) && std::isfinite (s.right[i]));
        peak = std::max ({ peak, std::abs (s.left[i]), std::abs (s.right[i]) });
    }
    EXPECT_LE (peak, 4.0f);
    if (c.reachesLimiter)
    {
        // Without this lower bound a silent output would pass as well.
        EXPECT_GT (peak, 3.0f);
    }
}

// Drive 0 with presence 0 and width 1 would pass the input of 100 unlimited, so the last two rows
// keep the stage active through presence 1 and width 2.
INSTANTIATE_TEST_SUITE_P (
    LoudSettings, TubePowerLimiter,
    ::testing::Values (LimiterCase { makeParams (1.0f, 0.0f, 0.0f, 1.0f, 2.0f), 100.0f, false },
                       LimiterCase { makeParams (1.0f, 1.0f, 1.0f, 1.0f, 2.0f), 100.0f, false },
                       LimiterCase { makeParams (1.0f, 0.0f, -1.0f, -1.0f, 0.0f), 1e9f, false },
                       LimiterCase { makeParams (0.02f, 0.5f, 0.0f), 100.0f, true },
                       LimiterCase { makeParams (0.0f, 0.0f, 0.0f, 1.0f), 100.0f, true },
                       LimiterCase { makeParams (0.0f, 0.0f, 0.0f, 0.0f, 2.0f), 100.0f, true }));

TEST (TubePowerEngine, LimiterStaysOnForTheRestOfTheCall)
{
    // A presence glide that snaps to 0 early in the first call: that call stays limited after it,
    // the next call (nothing moving, drive 0) passes untouched.
    auto engine = preparedEngine (makeParams (0.0f, 0.0f, 0.0f, 2e-6f));
    // The start value of 2e-6 is tiny but not 0, so the first call begins with presence still
    // moving and the limiter on.
    engine.setParameters (makeParams (0.0f, 0.0f, 0.0f, 0.0f));

    auto first = constant (4800, 10.0f);
    engine.process (first.left.data(), first.right.data(), 4800);
    // The input peak is 10 and the limited output comes close to 4, so the reading is 20
    // log10(0.4) = -7.96 dB.
    EXPECT_NEAR (engine.gainReadingDb, 20.0 * std::log10 (4.0 / 10.0), 1e-3);
    for (size_t i = 0; i < first.left.size(); ++i)
        ASSERT_LT (first.left[i], 4.0f + 1e-6f) << "sample " << i;
    EXPECT_GT (first.left.back(), 3.99f);

    auto second = constant (32, 10.0f);
    engine.process (second.left.data(), second.right.data(), 32);
    // Processing is in place, so the expected signal is built anew.
    EXPECT_TRUE (bitIdentical (second.left, constant (32, 10.0f).left));
    EXPECT_EQ (engine.gainReadingDb, 0.0f);
}

//==============================================================================
TEST (TubePowerEngine, GainReadingComparesPeaksOfTheCall)
{
    auto engine = preparedEngine (makeParams (0.7f, 0.3f, 0.4f, 0.5f, 1.3f));
    auto s = noise (512, 0.4f, 21u);
    const auto input = s;
    // One call takes all 512 samples, because the reading covers a single call; in chunks it would
    // not match the peaks taken over the whole buffer.
    engine.process (s.left.data(), s.right.data(), 512);

    float inPeak = 0.0f, outPeak = 0.0f;
    for (size_t i = 0; i < s.left.size(); ++i)
    {
        inPeak = std::max ({ inPeak, std::abs (input.left[i]), std::abs (input.right[i]) });
        outPeak = std::max ({ outPeak, std::abs (s.left[i]), std::abs (s.right[i]) });
    }
    EXPECT_NEAR (engine.gainReadingDb, toDb (outPeak / inPeak), 1e-4);

    // Below the input floor the reading is 0 even though the stage is active.
    auto quiet = constant (64, 5e-7f);
    engine.process (quiet.left.data(), quiet.right.data(), 64);
    EXPECT_EQ (engine.gainReadingDb, 0.0f);

    // A silent output reads against a 1e-9 floor instead of -inf.
    auto mono = preparedEngine (makeParams (0.0f, 0.0f, 0.0f, 0.0f, 0.0f));
    // Width 0 folds to mono and the channels are exact opposites, so they cancel to silence. With
    // an input peak of 0.5 the expected reading is 20 log10(1e-9 / 0.5), about -174 dB.
    auto antiPhase = sine (256, 0.5f, 1000.0);
    for (auto& v : antiPhase.right)
        v = -v;
    // Must be read before process overwrites the buffer. The signed maximum is enough, as the sine
    // reaches the same height on both sides.
    const float inputPeak = *std::max_element (antiPhase.left.begin(), antiPhase.left.end());
    mono.process (antiPhase.left.data(), antiPhase.right.data(), 256);
    EXPECT_NEAR (mono.gainReadingDb, toDb (1e-9 / inputPeak), 1e-3);
}

TEST (TubePowerEngine, NonPositiveRateActsAs44100)
{
    const auto run = [] (double rate) {
        auto engine = preparedEngine (makeParams (0.4f, 0.6f, -0.3f, 0.4f, 1.4f), rate);
        auto s = noise (8192, 0.9f, 31u);
        std::vector<float> readings;
        for (int start = 0; start < 8192; start += 32)
        {
            // A change halfway brings the glides into the comparison, so their timing must follow
            // the fallback rate too.
            if (start == 4096)
                engine.setParameters (makeParams (0.9f, 0.2f, 0.8f, -0.5f, 0.5f));
            engine.process (s.left.data() + start, s.right.data() + start, 32);
            readings.push_back (engine.gainReadingDb);
        }
        // The final envelope joins the readings so that one bitwise comparison covers both.
        readings.push_back (engine.envelope (0));
        return std::make_pair (s, readings);
    };

    const auto reference = run (44100.0);
    for (double rate : { 0.0, -48000.0 })
    {
        const auto other = run (rate);
        EXPECT_TRUE (bitIdentical (other.first.left, reference.first.left)) << rate;
        EXPECT_TRUE (bitIdentical (other.first.right, reference.first.right)) << rate;
        EXPECT_TRUE (bitIdentical (other.second, reference.second)) << rate;
    }
    EXPECT_FALSE (bitIdentical (run (48000.0).first.left, reference.first.left)); // the rate does matter
}

TEST (TubePowerEngine, BoundedAndFiniteOnNoiseUnderAutomation)
{
    auto engine = preparedEngine (makeParams (0.5f, 0.5f, 0.0f));
    uint32_t seed = 99u;
    // Captures the seed by reference, so each call moves the sequence on. The result is below 1,
    // as the largest 24-bit value is 16777215.
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float (seed >> 8) / 16777216.0f; // 0..1
    };

    for (int block = 0; block < 400; ++block)
    {
        // New settings arrive every 2560 samples, 53 ms at 48 kHz. That is under three glide
        // constants of 20 ms, so much of the run happens while controls are moving.
        if (block % 10 == 0)
            engine.setParameters (makeParams (next(), next(), 2.0f * next() - 1.0f, 2.0f * next() - 1.0f, 2.0f * next()));
        // The amplitude reaches up to 8, twice the output bound. The noise works on its own copy
        // of the seed and leaves the sequence for the settings where it was.
        auto s = noise (256, 8.0f * next(), seed);
        processInChunks (engine, s, 64);
        for (size_t i = 0; i < s.left.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (s.left[i]) && std::isfinite (s.right[i])) << "block " << block;
            ASSERT_LE (std::max (std::abs (s.left[i]), std::abs (s.right[i])), 4.0f) << "block " << block;
        }
        ASSERT_TRUE (std::isfinite (engine.gainReadingDb));
    }
}

TEST (TubePowerEngine, NonFiniteRecordFallsBackInsteadOfPoisoning)
{
    auto engine = preparedEngine (makeParams (0.5f, 0.5f, 0.0f));
    // Sag alone stays finite here. The record arrives after prepare, so it goes through the
    // glides, where a NaN that got into a recursive state would stay in every later sample.
    engine.setParameters (makeParams (std::nanf (""), 0.5f, INFINITY, std::nanf (""), std::nanf ("")));
    auto s = noise (9600, 0.5f, 41u);
    processInChunks (engine, s);
    // Only finiteness is required; the test does not fix which value a non-finite control falls
    // back to.
    for (size_t i = 0; i < s.left.size(); ++i)
        ASSERT_TRUE (std::isfinite (s.left[i]) && std::isfinite (s.right[i])) << "sample " << i;
    EXPECT_TRUE (std::isfinite (engine.gainReadingDb));
}
