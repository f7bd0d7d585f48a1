/*
 * Feeds deterministic noise, sines and square waves through TapeEngine and checks what comes out,
 * in place, against bit-exact copies, separately built filters, measured harmonics or hard bounds.
 * Tests that need a steady state take an engine from settledEngine, while those about glides,
 * resets and block splits start from a default engine and let its smoothers run. Signals pass
 * through as a Stereo buffer, mostly cut into short calls by processInChunks, then go to
 * amplitudeAt, peak or a bytewise comparison. Since processing overwrites the buffer, a test that
 * needs the input afterwards copies or measures it first.
 */
#include "dsp/TapeEngine.h"
#include "support/RecordOf.h"
#include "dsp/ExactCompare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

struct Stereo
{
    // The constructor gives both channels the same length, and size() reads only the left one, so
    // they must stay equally long.
    std::vector<float> left, right;

    explicit Stereo (int n) : left (size_t (n)), right (size_t (n)) {}
    int size() const { return int (left.size()); }
    // Compares bits rather than values: 0.0 and -0.0 count as different, while NaNs with the same
    // bits count as equal. Both buffers must have the same length, since only this object's sizes
    // decide how much is read.
    bool operator== (const Stereo& o) const
    {
        return std::memcmp (left.data(), o.left.data(), left.size() * sizeof (float)) == 0
               && std::memcmp (right.data(), o.right.data(), right.size() * sizeof (float)) == 0;
    }
};

// Deterministic noise in [-amplitude, amplitude), independent per channel.
Stereo noise (int n, float amplitude, uint32_t seed)
{
    Stereo s (n);
    // The upper 24 bits of the state fit a float exactly. Dividing by 2^23 gives 0 up to just
    // below 2, and subtracting 1 centres that: 0 becomes -amplitude, 16777215 lands just under
    // +amplitude.
    const auto next = [&seed, amplitude] {
        seed = seed * 1664525u + 1013904223u;
        return amplitude * (float (seed >> 8) / 8388608.0f - 1.0f);
    };
    for (int i = 0; i < n; ++i)
    {
        // Left and right take alternate draws from one sequence, so they differ and the signal has
        // both a mid and a side part.
        s.left[size_t (i)] = next();
        s.right[size_t (i)] = next();
    }
    return s;
}

// Both channels carry the same samples, so the side signal is zero. The phase is computed from the
// index in double, so no rounding error builds up over long buffers.
Stereo sine (int n, double frequency, float amplitude, double sampleRate = rate)
{
    Stereo s (n);
    for (int i = 0; i < n; ++i)
        s.left[size_t (i)] = s.right[size_t (i)] = amplitude * float (std::sin (2.0 * kPi * frequency * i / sampleRate));
    return s;
}

// Processes the buffer in calls of at most chunk samples, as the chain does.
void processInChunks (TapeEngine& engine, Stereo& s, int chunk = 32)
{
    // The last call is shorter when the length is not a multiple of chunk: 100 samples at 32 give
    // 32, 32, 32 and 4. chunk must be positive or the loop would not advance.
    for (int start = 0; start < s.size(); start += chunk)
        engine.process (s.left.data() + start, s.right.data() + start, std::min (chunk, s.size() - start));
}

// Drive 0, bump 0, tone 0 and width 1 together are the neutral setting, whatever bias and speed
// say; the tests rely on this to tell the bypass from a merely gentle setting.
TapeParams makeParams (float drive, float bias, int speed, float bump, float tone, float width)
{
    return recordOf<TapeDescription> (drive, bias, speed, bump, tone, width);
}

// An engine at the given setting with its smoothers already settled.
TapeEngine settledEngine (const TapeParams& p, double sampleRate = rate)
{
    TapeEngine engine;
    engine.prepare (sampleRate);
    engine.setParameters (p);
    // The reset has to follow setParameters: it puts the smoothers on the new targets, whereas
    // without it the first samples would still glide there from the previous setting.
    engine.reset();
    return engine;
}

// Amplitude of one frequency over data[offset .. offset + n) (an integer number of its periods).
double amplitudeAt (const std::vector<float>& data, int offset, int n, double frequency, double sampleRate = rate)
{
    // Correlates the samples with a cosine and a sine, one bin of a Fourier transform. Over whole
    // periods a sine of amplitude A gives a magnitude of A * n / 2, hence the factor 2 / n.
    // Starting the phase at 0 instead of at offset only turns the result in the complex plane and
    // leaves its size alone.
    double re = 0.0, im = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double phase = 2.0 * kPi * frequency * i / sampleRate;
        re += data[size_t (offset + i)] * std::cos (phase);
        im -= data[size_t (offset + i)] * std::sin (phase);
    }
    return 2.0 * std::sqrt (re * re + im * im) / n;
}

// The left channel's peak is handed on as the starting value for the right, so one number covers
// both.
float peak (const Stereo& s)
{
    return peakOf (s.right.data(), s.size(), peakOf (s.left.data(), s.size(), 0.0f));
}

// Asserted before the peak in the limiter and random tests, because a maximum found by comparisons
// can pass over a NaN and still look bounded.
bool allFinite (const Stereo& s)
{
    for (int i = 0; i < s.size(); ++i)
        if (! std::isfinite (s.left[size_t (i)]) || ! std::isfinite (s.right[size_t (i)]))
            return false;
    return true;
}

// For amplitude ratios, not powers. A ratio of 0 gives minus infinity, which still satisfies an
// upper limit such as the one on the even harmonics.
double dB (double ratio) { return 20.0 * std::log10 (ratio); }
} // namespace

//==============================================================================
struct BiasSpeed
{
    float bias;
    int speed;
};

// Bias and speed vary here because neither may have any effect on the neutral setting.
class TapeNeutral : public ::testing::TestWithParam<BiasSpeed> {};

TEST_P (TapeNeutral, SettledNeutralSettingIsBitIdenticalWithZeroReading)
{
    const auto [bias, speed] = GetParam();
    TapeEngine engine;

    // Leave state behind first, so the neutral path has to reset it away.
    engine.setParameters (makeParams (0.7f, bias, speed, 0.5f, 0.3f, 1.5f));
    auto warmUp = noise (9600, 0.8f, 1);
    processInChunks (engine, warmUp);

    // Only the setting changes, without a reset, so the engine has to glide to neutral by itself.
    // The 48000 samples that follow give the smoothers time to arrive before exact equality is
    // demanded.
    engine.setParameters (makeParams (0.0f, bias, speed, 0.0f, 0.0f, 1.0f));
    auto settle = noise (48000, 0.8f, 2);
    processInChunks (engine, settle);

    const auto input = noise (4096, 0.8f, 3);
    for (int start = 0; start < input.size(); start += 256)
    {
        Stereo block (256);
        std::copy_n (input.left.begin() + start, 256, block.left.begin());
        std::copy_n (input.right.begin() + start, 256, block.right.begin());
        // The copy is needed because process writes over its input. The 4096 samples split into
        // exactly 16 blocks of 256, so no block reads past the end.
        const auto original = block;
        engine.process (block.left.data(), block.right.data(), block.size());
        ASSERT_TRUE (block == original) << "block at " << start;
        ASSERT_EQ (engine.gainReadingDb, 0.0f);
    }

    // Entering neutral reset the engine once: leaving it again sounds like a fresh engine.
    TapeEngine fresh;
    // The fresh engine also starts from neutral and processes a short silence there, so both
    // engines begin the same glide to the driven setting. Any filter memory or smoother position
    // left over from the warm-up would make a and b differ.
    fresh.setParameters (makeParams (0.0f, bias, speed, 0.0f, 0.0f, 1.0f));
    auto silence = Stereo (32);
    fresh.process (silence.left.data(), silence.right.data(), silence.size());

    const auto driven = makeParams (0.5f, bias, speed, 0.3f, 0.0f, 1.0f);
    engine.setParameters (driven);
    fresh.setParameters (driven);
    auto a = noise (2400, 0.8f, 4), b = a;
    processInChunks (engine, a);
    processInChunks (fresh, b);
    EXPECT_TRUE (a == b);
}

INSTANTIATE_TEST_SUITE_P (BiasAndSpeed, TapeNeutral,
                          ::testing::Values (BiasSpeed { 0.0f, 1 }, BiasSpeed { -1.0f, 0 }, BiasSpeed { -0.35f, 2 },
                                             BiasSpeed { 0.6f, 1 }, BiasSpeed { 1.0f, 0 }, BiasSpeed { 1.0f, 2 }));

//==============================================================================
class TapeBadRate : public ::testing::TestWithParam<double> {};

TEST_P (TapeBadRate, PrepareWithoutAPositiveRateRunsAt48k)
{
    const auto p = makeParams (0.6f, 0.2f, 2, 0.5f, 0.3f, 1.3f);
    // The first rate is deliberately a different valid one: if a bad second rate were merely
    // ignored, the engine would stay at 96 kHz and the output would not match the 48 kHz
    // reference.
    const auto run = [&p] (double firstRate, double secondRate) {
        TapeEngine engine;
        engine.prepare (firstRate);
        engine.prepare (secondRate);
        engine.setParameters (p);
        engine.reset();
        auto s = noise (4800, 0.7f, 7);
        processInChunks (engine, s);
        return s;
    };

    const auto reference = run (48000.0, 48000.0);
    EXPECT_TRUE (run (96000.0, GetParam()) == reference);
    EXPECT_FALSE (run (96000.0, 44100.0) == reference) << "the output must depend on the rate for this check to mean anything";
}

INSTANTIATE_TEST_SUITE_P (NonPositiveRates, TapeBadRate,
                          ::testing::Values (0.0, -44100.0, std::numeric_limits<double>::quiet_NaN()));

//==============================================================================
struct HotCase
{
    float tone, bias, width;
    int signal; // 0 low sine, 1 mid sine, 2 antiphase square, 3 noise
    float amplitude;
};

class TapeLimiter : public ::testing::TestWithParam<HotCase> {};

TEST_P (TapeLimiter, FullDriveNeverLeavesPlusMinusFour)
{
    const auto c = GetParam();
    // Drive and bump are at their maximum at the slowest speed; the cases vary what else can raise
    // the level: tone, bias, width and the signal.
    auto engine = settledEngine (makeParams (1.0f, c.bias, 0, 1.0f, c.tone, c.width));

    const int n = 24000;
    Stereo s = c.signal == 3 ? noise (n, c.amplitude, 11) : Stereo (n);
    // Noise has already filled the buffer, so the condition skips the loop for signal 3.
    for (int i = 0; i < n && c.signal != 3; ++i)
    {
        const double phase = 2.0 * kPi * i / rate;
        // The square wave flips every 240 samples, a period of 480 or 100 Hz at 48 kHz, and starts
        // at -1.
        const float v = c.signal == 0 ? float (std::sin (50.0 * phase))
                        : c.signal == 1 ? float (std::sin (3000.0 * phase))
                                        : ((i / 240) % 2 != 0 ? 1.0f : -1.0f);
        s.left[size_t (i)] = c.amplitude * v;
        // In antiphase the mid is zero and everything sits in the side, which width 2 doubles, the
        // worst case for the peak. The other signals keep the right channel at 0.3 of the left, so
        // mid and side are both present: 0.65 and 0.35 of the left.
        s.right[size_t (i)] = c.signal == 2 ? -c.amplitude * v : 0.3f * c.amplitude * v;
    }
    processInChunks (engine, s, 128);

    ASSERT_TRUE (allFinite (s));
    EXPECT_LE (peak (s), 4.0f);
    // The upper bound alone would also pass for an engine that is far too quiet, so the inputs at
    // amplitude 8 must come close to it as well.
    if (c.amplitude > 1.0f)
    {
        EXPECT_GT (peak (s), 3.5f) << "a hot input should drive the limiter deep into its knee";
    }
}

INSTANTIATE_TEST_SUITE_P (FullScaleAndHot, TapeLimiter,
                          ::testing::Values (HotCase { 1.0f, -1.0f, 2.0f, 2, 1.0f }, HotCase { 1.0f, 0.0f, 2.0f, 2, 1.0f },
                                             HotCase { -1.0f, 1.0f, 1.0f, 0, 1.0f }, HotCase { 1.0f, -1.0f, 1.0f, 1, 1.0f },
                                             HotCase { 1.0f, 0.0f, 2.0f, 3, 1.0f }, HotCase { 1.0f, -1.0f, 2.0f, 2, 8.0f },
                                             HotCase { 1.0f, 0.0f, 2.0f, 1, 8.0f }, HotCase { 1.0f, -1.0f, 1.0f, 3, 8.0f }));

//==============================================================================
TEST (TapeEngine, SpeedChangeGlidesWithThirtyMsTimeConstantInSixteenSampleSteps)
{
    auto engine = settledEngine (makeParams (0.3f, 0.0f, 0, 0.5f, 0.0f, 1.0f));
    // Taken before the switch, this becomes a2[0]; a2[i + 1] is then the coefficient after sample
    // i, the offset used when the steps are measured below.
    const double a2At50Hz = engine.headBumpBoostSection().a2;
    engine.setParameters (makeParams (0.3f, 0.0f, 2, 0.5f, 0.0f, 1.0f));

    const int thirtyMs = int (0.03 * rate);
    std::vector<double> a2 { a2At50Hz };
    std::vector<int> changedAt;
    auto designed = engine.designedSpeedFrequencies();
    float l = 0.1f, r = -0.1f;
    for (int i = 0; i < int (rate); ++i)
    {
        // One sample per call makes each redesign visible at its exact index. The outputs are fed
        // back as the next inputs, which is harmless here because only coefficients and
        // frequencies are examined.
        engine.process (&l, &r, 1);
        a2.push_back (engine.headBumpBoostSection().a2);
        if (! isExactly (a2.back(), a2[a2.size() - 2]))
            changedAt.push_back (i);

        const auto now = engine.designedSpeedFrequencies();
        if (! isExactly (now.headBump, designed.headBump) || ! isExactly (now.emphasis, designed.emphasis) || ! isExactly (now.rollOff, designed.rollOff))
        {
            EXPECT_EQ (i % 16, 15) << "filters redesigned off the 16-sample grid at sample " << i;
        }
        designed = now;

        // After 1440 samples, one time constant, a one-pole glide has covered 1 - 1/e, about 63.2
        // %, of its way. For the head bump that is 50 + 0.632 * 50, about 81.6 Hz. Each difference
        // is divided by its own span so that one tolerance fits all three.
        if (i == thirtyMs - 1)
        {
            const auto f = engine.smoothedSpeedFrequencies();
            EXPECT_NEAR ((f.headBump - 50.0) / 50.0, 1.0 - std::exp (-1.0), 0.005);
            EXPECT_NEAR ((f.emphasis - 1600.0) / 2400.0, 1.0 - std::exp (-1.0), 0.005);
            EXPECT_NEAR ((f.rollOff - 10000.0) / 8000.0, 1.0 - std::exp (-1.0), 0.005);
        }
    }

    // After a second the glide has landed exactly on the 30 ips design.
    auto finalEngine = settledEngine (makeParams (0.3f, 0.0f, 2, 0.5f, 0.0f, 1.0f));
    // Exact comparison, because a second is about 33 time constants and no residue of the approach
    // may remain in the design.
    EXPECT_EQ (designed.headBump, 100.0f);
    EXPECT_EQ (designed.emphasis, 4000.0f);
    EXPECT_EQ (designed.rollOff, 18000.0f);
    EXPECT_EQ (a2.back(), finalEngine.headBumpBoostSection().a2);
    const double totalChange = a2.back() - a2At50Hz;
    ASSERT_NE (totalChange, 0.0);

    // The counter wraps on every 16th sample after the reset, and only there do the filters move,
    // each time by a small part of the way; while the glide runs they move at every wrap.
    ASSERT_FALSE (changedAt.empty());
    double largestStep = 0.0;
    int changesInFirst120Ms = 0;
    for (int i : changedAt)
    {
        EXPECT_EQ (i % 16, 15) << "sample " << i;
        largestStep = std::max (largestStep, std::abs (a2[size_t (i) + 1] - a2[size_t (i)]));
        changesInFirst120Ms += i < 4 * thirtyMs ? 1 : 0;
    }
    // 120 ms are 5760 samples, so 360 wraps of 16. At four time constants the glide still has
    // about 1.8 % to go, so no wrap in this span may leave the coefficient unchanged.
    EXPECT_EQ (changesInFirst120Ms, 4 * thirtyMs / 16);
    // In 16 samples a glide covers 1 - exp(-16 / 1440), about 1.1 % of the remaining distance in
    // frequency. The limit of 2 % leaves room for a2 not being linear in frequency, yet catches a
    // jump.
    EXPECT_LT (largestStep, 0.02 * std::abs (totalChange));
}

//==============================================================================
TEST (TapeEngine, DriveZeroWithBumpGetsOnlyTheHeadBumpBells)
{
    const float bump = 0.8f;
    // Bias -0.5 is set on purpose: with drive at 0 it must leave no trace in the output.
    auto engine = settledEngine (makeParams (0.0f, -0.5f, 0, bump, 0.0f, 1.0f));
    auto s = noise (9600, 0.5f, 21);
    const auto input = s;
    processInChunks (engine, s);

    // +3 dB bell at 50 Hz (Q 1) then -1 dB bell at 110 Hz (Q 1.4), nothing else.
    SvfTpt boost[2], dip[2];
    // Each channel needs its own pair of filters, because they carry state from sample to sample.
    for (int ch = 0; ch < 2; ++ch)
    {
        boost[ch].setCoefficients (50.0, 1.0, rate, 0.45);
        dip[ch].setCoefficients (110.0, 1.4, rate, 0.45);
    }
    // bell takes the linear gain minus one. At bump 0.8 the boost is 2.4 dB, a factor of about
    // 1.318, so 0.318; the dip is -0.8 dB, about 0.912, so -0.088.
    const double boostGm1 = std::pow (10.0, 3.0 * bump / 20.0) - 1.0;
    const double dipGm1 = std::pow (10.0, -1.0 * bump / 20.0) - 1.0;
    for (int i = 0; i < s.size(); ++i)
    {
        const double l = dip[0].bell (boost[0].bell (input.left[size_t (i)], boostGm1), dipGm1);
        const double r = dip[1].bell (boost[1].bell (input.right[size_t (i)], boostGm1), dipGm1);
        ASSERT_NEAR (s.left[size_t (i)], l, 1e-6) << i;
        ASSERT_NEAR (s.right[size_t (i)], r, 1e-6) << i;
    }
}

TEST (TapeEngine, TenKilohertzPassesAtDriveZeroAndIsRolledOffWithDrive)
{
    const auto levelDb = [] (float drive) {
        auto engine = settledEngine (makeParams (drive, 0.0f, 0, 1.0f, 0.0f, 1.0f));
        auto s = sine (28800, 10000.0, 0.25f);
        processInChunks (engine, s);
        // The first 24000 samples let the filters settle; the remaining 4800 hold exactly 1000
        // periods of 10 kHz.
        return dB (amplitudeAt (s.left, 24000, 4800, 10000.0) / 0.25);
    };
    EXPECT_NEAR (levelDb (0.0f), 0.0, 0.05);
    EXPECT_LT (levelDb (0.5f), -1.0);
}

//==============================================================================
TEST (TapeEngine, WidthZeroIsMonoAndWidthTwoDoublesTheSide)
{
    for (float drive : { 0.0f, 0.6f })
    {
        auto mono = settledEngine (makeParams (drive, 0.2f, 1, 0.4f, 0.0f, 0.0f));
        auto s = noise (4800, 0.5f, 31);
        processInChunks (mono, s);
        // Bit equality is asked, not closeness: at width 0 both outputs must be the same value
        // even after the saturator.
        EXPECT_EQ (std::memcmp (s.left.data(), s.right.data(), s.left.size() * sizeof (float)), 0) << "drive " << drive;
    }

    for (float drive : { 0.0f, 0.6f })
    {
        auto plain = settledEngine (makeParams (drive, 0.0f, 1, 0.0f, 0.0f, 1.0f));
        auto wide = settledEngine (makeParams (drive, 0.0f, 1, 0.0f, 0.0f, 2.0f));
        const auto input = noise (4800, 0.5f, 32);
        auto a = input, b = input;
        processInChunks (plain, a);
        processInChunks (wide, b);

        for (int i = 0; i < input.size(); ++i)
        {
            // At drive 0 the plain engine is neutral, so a is the input itself.
            const double midA = (a.left[size_t (i)] + a.right[size_t (i)]) * 0.5;
            // Comparing mid and side separately shows that width scales the side alone. The exact
            // doubling at drive 0.6 also requires the width to act after the saturation, since a
            // nonlinear stage behind it would not keep the factor 2.
            const double sideA = (a.left[size_t (i)] - a.right[size_t (i)]) * 0.5;
            const double midB = (b.left[size_t (i)] + b.right[size_t (i)]) * 0.5;
            const double sideB = (b.left[size_t (i)] - b.right[size_t (i)]) * 0.5;
            ASSERT_NEAR (midB, midA, 1e-6) << "drive " << drive << " sample " << i;
            ASSERT_NEAR (sideB, 2.0 * sideA, 1e-6) << "drive " << drive << " sample " << i;
        }
    }
}

//==============================================================================
TEST (TapeEngine, DriveAddsHarmonicsAndBiasControlsTheEvenOnes)
{
    struct Harmonics
    {
        double second, third; // dB against the fundamental
    };
    // The window of 4800 samples holds 20, 40 and 60 periods of the three frequencies, so the
    // strong fundamental does not leak into the much weaker harmonics.
    const auto measure = [] (float drive, float bias) {
        auto engine = settledEngine (makeParams (drive, bias, 1, 0.0f, 0.0f, 1.0f));
        auto s = sine (28800, 200.0, 0.5f);
        processInChunks (engine, s);
        const double h1 = amplitudeAt (s.left, 24000, 4800, 200.0);
        return Harmonics { dB (amplitudeAt (s.left, 24000, 4800, 400.0) / h1),
                           dB (amplitudeAt (s.left, 24000, 4800, 600.0) / h1) };
    };

    const auto light = measure (0.2f, 0.0f);
    const auto full = measure (1.0f, 0.0f);
    const auto negative = measure (1.0f, -1.0f);
    const auto positive = measure (1.0f, 1.0f);

    EXPECT_GT (light.third, -40.0);
    EXPECT_GT (full.third, light.third + 10.0);
    // A negative bias makes the curve less symmetric, which raises the second harmonic; the third
    // comes from the drive itself.
    EXPECT_GT (negative.second, full.second + 12.0);
    // Full positive bias centres the curve: a symmetric saturator makes no even harmonics.
    EXPECT_LT (positive.second, -120.0);
    EXPECT_GT (full.second, positive.second + 60.0);
}

//==============================================================================
TEST (TapeEngine, CutoffsAboveTheClampStayStableAtLowRates)
{
    const double lowRate = 32000.0;
    for (float bias : { -1.0f, 0.0f })
    {
        // 18 kHz roll-off and, at bias -1, a 17.9 kHz emphasis pole, both beyond 0.45 x 32 kHz.
        auto engine = settledEngine (makeParams (1.0f, bias, 2, 1.0f, 0.5f, 1.0f), lowRate);
        auto s = noise (64000, 0.3f, 41);
        const auto input = s;
        processInChunks (engine, s);

        ASSERT_TRUE (allFinite (s)) << "bias " << bias;
        double inSq = 0.0, outSq = 0.0;
        // The first second is left out so that the start-up of the filters does not count. The 12
        // dB either way is a wide margin, about a factor of 16 in power, meant to catch a runaway
        // or a collapse rather than to pin the tone.
        for (int i = 32000; i < s.size(); ++i)
        {
            inSq += double (input.left[size_t (i)]) * input.left[size_t (i)];
            outSq += double (s.left[size_t (i)]) * s.left[size_t (i)];
        }
        EXPECT_NEAR (10.0 * std::log10 (outSq / inSq), 0.0, 12.0) << "bias " << bias;
    }
}

//==============================================================================
TEST (TapeEngine, GainReadingComparesThePeaksOfTheCall)
{
    auto engine = settledEngine (makeParams (1.0f, 0.0f, 1, 0.0f, 0.0f, 1.0f));
    auto warm = sine (24000, 200.0, 0.5f);
    // 24000 samples are exactly 100 periods of 200 Hz, so the next sine continues without a jump
    // that could disturb its peak.
    processInChunks (engine, warm);

    auto s = sine (960, 200.0, 0.5f);
    const float inPeak = peak (s);
    // The whole block goes in as one call because the reading covers a single call; in chunks it
    // would describe the last one only.
    engine.process (s.left.data(), s.right.data(), s.size());
    EXPECT_NEAR (engine.gainReadingDb, dB (peak (s) / inPeak), 1e-4);
    EXPECT_LT (engine.gainReadingDb, -1.0); // 12 dB into the saturator compresses a half-scale sine

    // An input peak this small must read exactly 0 dB instead of a ratio of two nearly silent
    // levels.
    auto quiet = sine (960, 200.0, 5e-7f);
    engine.process (quiet.left.data(), quiet.right.data(), quiet.size());
    EXPECT_EQ (engine.gainReadingDb, 0.0f);
}

//==============================================================================
TEST (TapeEngine, OutputDoesNotDependOnHowTheBlockIsSplit)
{
    // Settings change at fixed samples, mid-glide, across all switches; drive stays above 0
    // so that no memory decays into the per-call flush.
    const std::vector<std::pair<int, TapeParams>> changes {
        { 0, makeParams (0.4f, 0.3f, 0, 0.0f, 0.0f, 1.0f) },     { 1000, makeParams (0.9f, -0.8f, 2, 0.7f, -0.6f, 1.6f) },
        { 1037, makeParams (0.1f, 0.0f, 1, 0.0f, 0.4f, 0.0f) }, { 6000, makeParams (1.0f, 1.0f, 2, 1.0f, 0.0f, 1.0f) },
    };
    const auto input = noise (12000, 0.6f, 51);

    const auto run = [&] (int chunk) {
        TapeEngine engine;
        auto s = input;
        size_t next = 0;
        for (int start = 0; start < s.size();)
        {
            // The entries must be in ascending order of sample. Because no call is allowed to run
            // past the next entry, start meets each one exactly.
            if (next < changes.size() && changes[next].first == start)
                engine.setParameters (changes[next++].second);
            // With chunk 256 the call starting at 768 would end at 1024 but is cut to 1000; the
            // next one runs from 1000 to 1037. Every chunk size therefore sees the changes at the
            // same samples.
            int end = std::min (start + chunk, s.size());
            if (next < changes.size())
                end = std::min (end, changes[next].first);
            engine.process (s.left.data() + start, s.right.data() + start, end - start);
            start = end;
        }
        return s;
    };

    // Single samples serve as the reference, as they leave no room for work shared across a call.
    const auto oneByOne = run (1);
    for (int chunk : { 7, 16, 32, 256, 12000 })
        EXPECT_TRUE (run (chunk) == oneByOne) << "chunk " << chunk;
}

//==============================================================================
TEST (TapeEngine, RandomSettingsAndNoiseStayFiniteAndBounded)
{
    uint32_t seed = 99;
    const auto uniform = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float (seed >> 8) / 16777216.0f;
    };

    TapeEngine engine;
    for (int block = 0; block < 2000; ++block)
    {
        if (block % 7 == 0)
        {
            // About 15 % of the settings are fully neutral, so that the bypass is entered and left
            // many times between random ones.
            const bool neutral = uniform() < 0.15f;
            engine.setParameters (makeParams (neutral ? 0.0f : uniform(), 2.0f * uniform() - 1.0f, int (3.0f * uniform()),
                                              neutral ? 0.0f : uniform(), neutral ? 0.0f : 2.0f * uniform() - 1.0f,
                                              neutral ? 1.0f : 2.0f * uniform()));
        }
        // Switches to 192 kHz after blocks 499 and 1499 and to 44.1 kHz after 999 and 1999, in
        // mid-stream and without new parameters or an explicit reset.
        if (block % 500 == 499)
            engine.prepare (block % 1000 == 999 ? 44100.0 : 192000.0);

        // Lengths run from 1 to 255, so calls start and end at arbitrary places within the
        // 16-sample grid. Noise of amplitude 2 goes well beyond full scale.
        const int n = 1 + int (255.0f * uniform());
        auto s = noise (n, 2.0f, uint32_t (block + 1));
        engine.process (s.left.data(), s.right.data(), n);

        ASSERT_TRUE (allFinite (s)) << "block " << block;
        ASSERT_LE (peak (s), 4.0f) << "block " << block;
        ASSERT_TRUE (std::isfinite (engine.gainReadingDb)) << "block " << block;
    }
}
