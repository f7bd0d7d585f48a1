/*
 * Checks the shared DSP parts against exact values, hand-worked numbers or an independent formula.
 * Filters are mostly judged by their effect on sound: a sine runs through a fresh instance until
 * it has settled, and the RMS ratio of output to input gives the gain in dB. Smoothers and glides
 * are stepped by hand and compared with the exponential they should follow. Where two paths must
 * agree to the bit, such as block against single sample or channel pair against scalar, the
 * comparison has no tolerance. Stateful parts depend on call order: targets set before prepare are
 * where a filter starts, targets set after it are what it glides to.
 */
#include "dsp/BuildingBlocks.h"
#include "dsp/ExactCompare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace
{
double toDb (double linear) { return 20.0 * std::log10 (linear); }

// Steady-state level of a sine through a per-sample process, as output RMS over input RMS in dB.
double sineGainDb (const std::function<double (double)>& process, double frequency, double sampleRate)
{
    // The first quarter second is run but not measured, so the filter's start-up transient stays
    // out of the result. At 48 kHz that is 12000 samples, followed by 24000 measured ones.
    const auto settle = int (0.25 * sampleRate);
    const auto measure = int (0.5 * sampleRate);
    double inSq = 0.0, outSq = 0.0;
    for (int n = 0; n < settle + measure; ++n)
    {
        // The phase is worked out afresh from n instead of being accumulated, so rounding cannot
        // drift over a long run.
        const double x = std::sin (2.0 * kPi * frequency * n / sampleRate);
        const double y = process (x);
        // process has already been called at this point: the settling samples must pass through
        // the filter to build up its state, even though they are not summed.
        if (n >= settle)
        {
            inSq += x * x;
            outSq += y * y;
        }
    }
    // The sums are powers, hence the factor 10, and both cover the same samples, so the count
    // cancels. Half the amplitude gives a quarter of the power, which is -6.02 dB.
    return 10.0 * std::log10 (outSq / inSq);
}

// Deterministic test noise in [-1, 1).
std::vector<float> noise (int n, uint32_t seed)
{
    std::vector<float> v (static_cast<size_t> (n));
    for (auto& s : v)
    {
        // Unsigned arithmetic wraps modulo 2^32 by definition, so the same seed gives the same
        // samples on any platform.
        seed = seed * 1664525u + 1013904223u;
        // Dropping 8 bits leaves 24, which a float holds exactly. 0 maps to -1, and the largest
        // value, 2^24 - 1, maps to 1 - 2^-23, so 1 itself is not reached.
        s = float (seed >> 8) / float (1u << 23) - 1.0f;
    }
    return v;
}

struct BiquadSetting
{
    int type;
    float frequency, gain, q;
};

// The targets are set before prepare, which adopts them as the current values. The returned filter
// therefore stands still at its setting until a test moves a target.
SmoothedBiquad preparedBiquad (BiquadSetting setting, double sampleRate)
{
    SmoothedBiquad bq;
    bq.type = setting.type;
    bq.targetFrequency = setting.frequency;
    bq.targetGain = setting.gain;
    bq.targetQ = setting.q;
    // Two channels are prepared, so processSample may be called with channel 0 or 1.
    bq.prepare (sampleRate, 512, 2);
    return bq;
}

struct Coefficients
{
    float b0, b1, b2, a1, a2;
    // Compares without a tolerance, because the tests use it to tell whether a coefficient update
    // has happened at all.
    bool operator== (const Coefficients& o) const
    {
        return isExactly (b0, o.b0) && isExactly (b1, o.b1) && isExactly (b2, o.b2) && isExactly (a1, o.a1) && isExactly (a2, o.a2);
    }
};

// Copies the values, so a snapshot taken before processing stays as it was while the filter moves
// on.
Coefficients coefficientsOf (const SmoothedBiquad& bq) { return { bq.b0, bq.b1, bq.b2, bq.a1, bq.a2 }; }
} // namespace

//==============================================================================
TEST (ParamSmoother, HalvesEachStepAndSnapsToZeroOnTheTwentiethStep)
{
    // The fields are current value, target and the share of the distance kept per step. After 19
    // halvings 2^-19, about 1.9e-6, is still outside the snap tolerance of 1e-6; the twentieth
    // gives 9.5e-7 and lands on 0.
    ParamSmoother sm { 1.0f, 0.0f, 0.5f };
    for (int k = 1; k < 20; ++k)
    {
        sm.step();
        ASSERT_EQ (sm.current, std::ldexp (1.0f, -k)) << "step " << k;
    }
    sm.step();
    EXPECT_EQ (sm.current, 0.0f);
    EXPECT_TRUE (sm.isSettled());
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ (sm.step(), 0.0f);
}

TEST (ParamSmoother, SnapToleranceScalesWithLargeTargets)
{
    // 1000 + 0.002 * 0.5 is within 0.000001 * 1000 of the target: snaps.
    ParamSmoother near { 1000.002f, 1000.0f, 0.5f };
    near.step();
    EXPECT_EQ (near.current, 1000.0f);

    // Twice as far away it must still glide.
    ParamSmoother far { 1000.004f, 1000.0f, 0.5f };
    // Halving the distance of 0.004 leaves 0.002, twice the tolerance of 0.001 that applies at a
    // target of 1000.
    far.step();
    EXPECT_NE (far.current, 1000.0f);
    EXPECT_LT (far.current, 1000.004f);
}

TEST (ParamSmoother, StepThatCannotMoveSnapsToTarget)
{
    // A coefficient of 1 leaves next == current, which must not stall the smoother.
    ParamSmoother sm { 0.3f, 0.8f, 1.0f };
    // With a coefficient of 1 the whole distance of 0.5 is kept, so without the snap the value
    // would stay at 0.3 for good.
    sm.step();
    EXPECT_EQ (sm.current, 0.8f);
}

TEST (ParamSmoother, CoefficientGivesItsTimeConstantInSinglePrecision)
{
    struct Case { double seconds, rate; };
    // 84 ms at 48 kHz rounds differently in double than in float.
    for (const auto c : { Case { 0.01, 48000.0 }, Case { 0.05, 44100.0 }, Case { 0.002, 96000.0 }, Case { 0.3, 22050.0 },
                          Case { 0.084, 48000.0 } })
    {
        const float coeff = ParamSmoother::coefficientFor (c.seconds, c.rate);
        // Exact equality requires the product of rate and time to be formed in float as well.
        // Working in double and rounding at the end can differ in the last bit.
        EXPECT_EQ (coeff, std::exp (-1.0f / (float (c.rate) * float (c.seconds))));

        ParamSmoother sm { 1.0f, 0.0f, coeff };
        // Rounds instead of truncating, so a product that falls a hair below a whole number does
        // not lose a step.
        const int steps = int (std::lround (c.seconds * c.rate));
        for (int i = 0; i < steps; ++i)
            sm.step();
        // One time constant leaves 1/e of the distance. The tolerance is wide for a float because
        // the coefficient's own rounding error is compounded over as many as 6615 steps, in the
        // case of 0.3 s at 22050 Hz.
        EXPECT_NEAR (sm.current, std::exp (-1.0), 2e-4) << c.seconds << " s at " << c.rate;
    }
}

//==============================================================================
TEST (ParamGlide, AdvanceMatchesSingleSteps)
{
    // Here alpha is the share of the distance covered per step, the opposite sense to the
    // coefficient of ParamSmoother, which is the share kept.
    struct Case { double alpha, start, target; int n; };
    const Case cases[] = {
        { 0.001, 0.0, 1.0, 32 },
        { 0.01, 2.0, -3.0, 100 },
        { ParamGlide::alphaFor (0.02, 48000.0), 1.0, 0.0, 16 },
        { 0.2, 500.0, 20000.0, 7 },
        { 0.05, -1.0, -1.5, 1 },
    };
    for (const auto& c : cases)
    {
        ParamGlide stepped { c.start, c.target, c.alpha };
        ParamGlide jumped { c.start, c.target, c.alpha };
        for (int i = 0; i < c.n; ++i)
            stepped.step();
        // One call must shrink the distance by (1 - alpha)^n. With alpha 0.2 and n 7 about 0.21 of
        // the way from 500 to 20000 is left.
        jumped.advance (c.n);
        const double scale = std::abs (c.target - c.start);
        EXPECT_NEAR (jumped.current, stepped.current, 1e-12 * scale) << "alpha " << c.alpha << " n " << c.n;
        // Rules out a snap. If both glides had landed on the target, the comparison above would
        // pass even with a wrong power.
        EXPECT_NE (jumped.current, c.target);
    }
}

TEST (ParamGlide, SnapsWithinOneBillionthOfTheLargerOfTargetAndOne)
{
    for (const double target : { 0.0, 0.25, -1.0, 1000.0, -48000.0 })
    {
        // The tolerance is absolute for small targets and relative for large ones: 1e-9 at 0.25,
        // but 1e-6 at 1000.
        const double tolerance = 1e-9 * std::max (std::abs (target), 1.0);
        for (const bool useAdvance : { false, true })
        {
            ParamGlide inside { target + 0.9 * tolerance, target, 0.01 };
            useAdvance ? inside.advance (5) : inside.step();
            EXPECT_EQ (inside.current, target) << "target " << target;

            // Starts far enough out that the glide is still outside after moving: 1.1 * 0.99 =
            // 1.089 tolerances after one step and 1.1 * 0.99^5, about 1.046, after five.
            ParamGlide outside { target + 1.1 * tolerance, target, 0.01 };
            useAdvance ? outside.advance (5) : outside.step();
            EXPECT_NE (outside.current, target) << "target " << target;
        }
    }
}

TEST (ParamGlide, AlphaGivesItsTimeConstant)
{
    const double rate = 44100.0, seconds = 0.02;
    ParamGlide glide { 0.0, 1.0, ParamGlide::alphaFor (seconds, rate) };
    // 20 ms at 44100 Hz are 882 steps, after which 1 - 1/e, about 0.632, of the distance is
    // covered.
    for (int i = 0; i < int (rate * seconds); ++i)
        glide.step();
    EXPECT_NEAR (glide.current, 1.0 - std::exp (-1.0), 1e-9);
}

//==============================================================================
TEST (PadeTanh, ExactLimitsAndZero)
{
    // Exact equality at 3 matters because the curve meets its clamp there: a result a hair off 1
    // would leave a small step between the two.
    EXPECT_EQ (padeTanh (3.0), 1.0);
    EXPECT_EQ (padeTanh (-3.0), -1.0);
    EXPECT_EQ (padeTanh (0.0), 0.0);
    EXPECT_EQ (padeTanh (50.0), 1.0);
    EXPECT_EQ (padeTanh (-1e9), -1.0);
    EXPECT_EQ (padeTanh (3.0f), 1.0f);
    EXPECT_EQ (padeTanh (-3.0f), -1.0f);
    // The curve reaches the limits continuously.
    EXPECT_NEAR (padeTanh (3.0 - 1e-9), 1.0, 1e-9);
}

TEST (PadeTanh, OddSymmetryAndCloseToTanhForSmallInputs)
{
    for (const double x : { 0.001, 0.1, 0.5, 1.0, 1.7, 2.5, 2.999 })
    {
        // The symmetry has to be exact, so that a symmetric signal gains no offset from rounding.
        EXPECT_EQ (padeTanh (-x), -padeTanh (x)) << x;
        EXPECT_NEAR (padeTanh (float (x)), padeTanh (x), 1e-6) << x;
    }
    // Hand-evaluated points of the rational curve, and its overall closeness to tanh.
    EXPECT_DOUBLE_EQ (padeTanh (1.0), 7.0 / 9.0);
    // These points lie on x * (27 + x^2) / (27 + 9 * x^2): 28 / 36 at 1, 62 / 63 at 2 and 108 /
    // 108 at 3.
    EXPECT_DOUBLE_EQ (padeTanh (2.0), 62.0 / 63.0);
    // The bound is almost tight. At x = 1.5 the curve gives 0.9286 where tanh gives 0.9051, a gap
    // of 0.0235.
    for (double x = 0.0; x < 3.0; x += 0.05)
        ASSERT_NEAR (padeTanh (x), std::tanh (x), 0.025) << x;
}

TEST (PadeTanh, SlopeMatchesNumericalDerivative)
{
    // The points stop short of 3 in both directions, so x + h and x - h both stay on the curved
    // part and off the clamp.
    for (const double x : { -2.9, -2.0, -0.7, 0.0, 0.3, 1.0, 1.5, 2.4, 2.95 })
    {
        const double h = 1e-6;
        // A central difference has an error of order h^2, about 1e-12 here, plus rounding of about
        // 1e-10. Both are far below the 1e-7 allowed.
        const double numeric = (padeTanh (x + h) - padeTanh (x - h)) / (2.0 * h);
        EXPECT_NEAR (padeTanhSlope (x), numeric, 1e-7) << x;
    }
    EXPECT_EQ (padeTanhSlope (0.0), 1.0);
    // The output is constant from 3 outwards, so the slope is 0 there. At 3 itself the curve's own
    // slope has also come down to 0, so the two parts join without a corner.
    for (const double x : { 3.0, -3.0, 4.0, -100.0 })
        EXPECT_EQ (padeTanhSlope (x), 0.0) << x;
}

//==============================================================================
TEST (ClampedTarget, ClampsToTheRangeAndFallsBackToNeutralWhenNotFinite)
{
    // An infinity yields the neutral value and not the nearer end of the range: inf in 0..1 with
    // neutral 0 gives 0, and -inf in 0..2 with neutral 1 gives 1.
    struct Case { float value, low, high, neutral, expected; };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        { 0.3f, 0.0f, 1.0f, 0.0f, 0.3f },   { -0.4f, -1.0f, 1.0f, 0.0f, -0.4f }, { 1.0f, 0.0f, 1.0f, 0.0f, 1.0f },
        { 1.7f, 0.0f, 1.0f, 0.0f, 1.0f },   { -0.1f, 0.0f, 2.0f, 1.0f, 0.0f },   { -5.0f, -1.0f, 1.0f, 0.0f, -1.0f },
        { nan, 0.0f, 2.0f, 1.0f, 1.0f },    { inf, 0.0f, 1.0f, 0.0f, 0.0f },     { -inf, 0.0f, 2.0f, 1.0f, 1.0f },
    };
    for (const auto& c : cases)
        EXPECT_EQ (clampedTarget (c.value, c.low, c.high, c.neutral), c.expected)
            << c.value << " in " << c.low << ".." << c.high;
}

//==============================================================================
// Both laws in both precisions: the identity up to the knee, the tanh shoulder above it
// (continuous with slope 1 at the knee), odd symmetry, monotonic, and never beyond 4.
namespace
{
// One row per law, so that a single test body covers both laws in float and double. In both rows
// knee and shoulder add up to 4, the level the output approaches.
struct SafetyLaw
{
    const char* name;
    double knee, shoulder; // above the knee: knee + shoulder * tanh((|v| - knee) / shoulder)
    float (*limitFloat) (float);
    double (*limitDouble) (double);
};

const SafetyLaw safetyLaws[] = {
    { "knee 2.5", 2.5, 1.5, &safetyLimitAt2_5<float>, &safetyLimitAt2_5<double> },
    { "knee 3", 3.0, 1.0, &safetyLimitAt3<float>, &safetyLimitAt3<double> },
};
} // namespace

TEST (SafetyLimit, IdentityUpToTheKneeAndTanhShoulderAbove)
{
    for (const auto& law : safetyLaws)
    {
        SCOPED_TRACE (law.name);
        // The values stay at or below both knees, and the knee itself counts as identity. The
        // output must equal the input exactly, so ordinary levels pass unaltered.
        for (const double v : { 0.0, 0.2, -1.0, 2.4, law.knee, -law.knee })
        {
            EXPECT_EQ (law.limitDouble (v), v);
            EXPECT_EQ (law.limitFloat (float (v)), float (v));
        }

        for (const double v : { law.knee + 0.01, law.knee + 0.5, 4.0, 5.0, 7.5, 30.0 })
        {
            // An input of 4 comes out at 2.5 + 1.5 * tanh(1), about 3.642, with the knee at 2.5,
            // and at 3 + tanh(1), about 3.762, with the knee at 3.
            const double expected = law.knee + law.shoulder * std::tanh ((v - law.knee) / law.shoulder);
            EXPECT_NEAR (law.limitDouble (v), expected, 1e-15) << v;
            EXPECT_NEAR (law.limitDouble (-v), -expected, 1e-15) << v;
            // Neighbouring floats between 2 and 4 are about 2.4e-7 apart, so this allows less than
            // two steps. The double check above allows a little over two of its own steps.
            EXPECT_NEAR (law.limitFloat (float (v)), expected, 4e-7) << v;
            EXPECT_EQ (law.limitFloat (-float (v)), -law.limitFloat (float (v))) << v;
        }

        // Slope 1 on both sides of the knee: no corner.
        const double h = 1e-6;
        // Measuring above the knee is enough, since the identity below it, with slope 1, has been
        // checked exactly.
        EXPECT_NEAR ((law.limitDouble (law.knee + h) - law.limitDouble (law.knee)) / h, 1.0, 1e-5);

        double previous = 0.0;
        for (double v = 0.0; v < 100.0; v += 0.01)
        {
            const double y = law.limitDouble (v);
            // Equality is allowed because tanh saturates: far above the knee, successive inputs
            // round to the same output.
            ASSERT_GE (y, previous) << v;
            ASSERT_LE (y, 4.0) << v;
            ASSERT_LE (law.limitFloat (float (v)), 4.0f) << v;
            previous = y;
        }
        EXPECT_GT (law.limitDouble (20.0), 3.99); // the shoulder does approach 4
    }
}

//==============================================================================
TEST (ApplyWidth, KeepsTheMidAndScalesTheSide)
{
    // Different seeds keep the two channels unlike each other. With equal channels the side would
    // be 0 and no width would show.
    const auto l0 = noise (64, 5), r0 = noise (64, 6);
    for (const float width : { 0.0f, 0.35f, 1.5f, 2.0f })
        for (size_t i = 0; i < l0.size(); ++i)
        {
            float l = l0[i], r = r0[i];
            // Works in place on both references. With l = 1, r = 0 and a width of 0.5, the mid
            // stays 0.5 and the side drops from 0.5 to 0.25, giving 0.75 and 0.25.
            applyWidth (l, r, width);
            ASSERT_NEAR ((double (l) + r) / 2.0, (double (l0[i]) + r0[i]) / 2.0, 1e-6) << "width " << width;
            ASSERT_NEAR ((double (l) - r) / 2.0, (double (l0[i]) - r0[i]) / 2.0 * width, 1e-6) << "width " << width;
            if (isExactly (width, 0.0f))
            {
                // Without any side both channels are the same mid value, so they must match
                // exactly and not just within the tolerance.
                ASSERT_EQ (l, r);
            }

            // Starts again from the untouched input, because l and r now hold the float result
            // that the double form is compared with.
            double ld = l0[i], rd = r0[i];
            applyWidth (ld, rd, double (width));
            ASSERT_NEAR (ld, l, 1e-6);
            ASSERT_NEAR (rd, r, 1e-6);
        }
}

//==============================================================================
// Attack and release coefficients exp(-1 / (fs T)) give time constants T: a step covers 1 - 1/e in
// T, the fall after it 1 - 1/e in its own T; an envelope under 1e-20 is flushed to 0.
TEST (FollowEnvelope, AttackAndReleaseHaveTheirTimeConstants)
{
    const double rate = 48000.0, attackSeconds = 0.003, releaseSeconds = 0.12;
    // The coefficient is the share of the distance kept per sample, so a longer time gives a value
    // nearer to 1.
    const float attack = float (std::exp (-1.0 / (rate * attackSeconds)));
    const float release = float (std::exp (-1.0 / (rate * releaseSeconds)));

    float env = 0.0f;
    for (int i = 0; i < int (rate * attackSeconds); ++i)
        env = followEnvelope (env, 1.0f, attack, release);
    EXPECT_NEAR (env, 1.0 - std::exp (-1.0), 1e-4);

    // A full second is over 300 attack times, which brings the envelope to the top so that the
    // release can be measured from about 1.
    for (int i = 0; i < int (rate); ++i)
        env = followEnvelope (env, 1.0f, attack, release);
    EXPECT_NEAR (env, 1.0f, 1e-5); // as close as single precision steps get

    for (int i = 0; i < int (rate * releaseSeconds); ++i)
        env = followEnvelope (env, 0.0f, attack, release);
    EXPECT_NEAR (env, std::exp (-1.0), 1e-4);

    // The release applies to any input below the envelope, the attack only above it.
    EXPECT_EQ (followEnvelope (0.5f, 0.25f, attack, release), 0.25f + 0.25f * release);
    // The expected value is input + (envelope - input) * coefficient, written with numbers that
    // are exact in float so that equality can be demanded.
    EXPECT_EQ (followEnvelope (0.25f, 0.5f, attack, release), 0.5f - 0.25f * attack);

    // The flush applies to the result and not to the incoming envelope: 2e-20 * 0.1 = 2e-21 falls
    // under 1e-20 and becomes 0, while 2e-19 * 0.1 = 2e-20 is kept.
    EXPECT_EQ (followEnvelope (2e-20f, 0.0f, 0.1f, 0.1f), 0.0f);
    EXPECT_GT (followEnvelope (2e-19f, 0.0f, 0.1f, 0.1f), 0.0f);
    int steps = 0;
    // The fall from 1 to 1e-20 takes about 46 release times, roughly 265000 samples. The cap ends
    // the loop if the envelope never reaches 0, and the check after it then fails.
    for (env = 1.0f; env > 0.0f && steps < 1000000; ++steps)
        env = followEnvelope (env, 0.0f, attack, release);
    EXPECT_EQ (env, 0.0f); // decays to exactly 0 rather than into denormals
}

//==============================================================================
TEST (OnePoleTpt, LowAndHighPassAreThreeDbDownAtTheCutoff)
{
    struct Case { double cutoff, rate; };
    for (const auto c : { Case { 1000.0, 48000.0 }, Case { 5000.0, 44100.0 }, Case { 150.0, 96000.0 }, Case { 15000.0, 44100.0 } })
    {
        // The two responses need separate instances, because each call advances the filter's
        // state.
        OnePoleTpt lp, hp;
        // The last argument limits the cutoff to that share of the rate. The highest case, 15 kHz
        // at 44.1 kHz, is still under its limit of 19845 Hz, so the cutoffs here are used as
        // given.
        lp.setCutoff (c.cutoff, c.rate, 0.45);
        hp.setCutoff (c.cutoff, c.rate, 0.45);
        const double lowDb = sineGainDb ([&] (double x) { return lp.lowpass (x); }, c.cutoff, c.rate);
        const double highDb = sineGainDb ([&] (double x) { return hp.highpass (x); }, c.cutoff, c.rate);
        EXPECT_NEAR (lowDb, toDb (std::sqrt (0.5)), 0.01) << c.cutoff << " Hz at " << c.rate;
        EXPECT_NEAR (highDb, toDb (std::sqrt (0.5)), 0.01) << c.cutoff << " Hz at " << c.rate;

        // An octave above, the low-pass is well down: the slope is there, not just the corner.
        OnePoleTpt lp2;
        lp2.setCutoff (c.cutoff, c.rate, 0.45);
        // Skips probes above the usable band: 15 kHz doubled would be 30 kHz, beyond Nyquist at
        // 44.1 kHz.
        if (2.0 * c.cutoff < 0.45 * c.rate)
        {
            // An analog one-pole is already about 7 dB down an octave above its cutoff, and the
            // bilinear form falls faster still, so -6 dB leaves some room.
            EXPECT_LT (sineGainDb ([&] (double x) { return lp2.lowpass (x); }, 2.0 * c.cutoff, c.rate), -6.0);
        }
    }
}

TEST (OnePoleTpt, CutoffClampsToTheClampFactorTimesTheRate)
{
    struct Case { double clampFactor, requested; };
    const double rate = 48000.0;
    for (const auto c : { Case { 0.45, 40000.0 }, Case { 0.49, 30000.0 } })
    {
        // Gives 21600 Hz for a factor of 0.45 and 23520 Hz for 0.49, both below the requested
        // cutoff.
        const double clamped = c.clampFactor * rate;
        EXPECT_EQ (OnePoleTpt::coefficientFor (c.requested, rate, c.clampFactor),
                   OnePoleTpt::coefficientFor (clamped, rate, c.clampFactor));

        OnePoleTpt lp;
        lp.setCutoff (c.requested, rate, c.clampFactor);
        // Measures at the clamped frequency: the -3 dB point must really lie there, which equal
        // coefficients alone would not show.
        EXPECT_NEAR (sineGainDb ([&] (double x) { return lp.lowpass (x); }, clamped, rate), toDb (std::sqrt (0.5)), 0.02)
            << "clamp " << c.clampFactor;
    }
    // Below the clamp the cutoff is used as given.
    EXPECT_LT (OnePoleTpt::coefficientFor (20000.0, rate, 0.45), OnePoleTpt::coefficientFor (21600.0, rate, 0.45));
}

//==============================================================================
TEST (SvfTpt, LowPassAtTheCutoffHasGainQ)
{
    struct Case { double cutoff, q, rate; };
    for (const auto c : { Case { 1000.0, std::sqrt (0.5), 48000.0 }, Case { 3000.0, 2.0, 44100.0 }, Case { 200.0, 0.5, 96000.0 } })
    {
        SvfTpt svf;
        svf.setCoefficients (c.cutoff, c.q, c.rate, 0.45);
        const double db = sineGainDb ([&] (double x) { return svf.process (x).low; }, c.cutoff, c.rate);
        // The low-pass output is not normalised, so Q is its gain at the cutoff: 2 gives about
        // +6.02 dB and 0.5 about -6.02 dB.
        EXPECT_NEAR (db, toDb (c.q), 0.01) << c.cutoff << " Hz, Q " << c.q;
    }
}

TEST (SvfTpt, BellHasItsGainAtTheCentreAndNoneFarAway)
{
    struct Case { double centre, q, gain, rate; };
    for (const auto c : { Case { 1000.0, 1.0, 2.0, 48000.0 }, Case { 5000.0, 0.5, 0.25, 44100.0 }, Case { 250.0, 4.0, 3.0, 96000.0 } })
    {
        SvfTpt svf;
        svf.setCoefficients (c.centre, c.q, c.rate, 0.45);
        // bell takes the gain minus 1, the amount of band signal to add. A linear gain of 2 passes
        // 1, a gain of 0.25 passes -0.75, and 0 would leave the input as it is.
        const double atCentre = sineGainDb ([&] (double x) { return svf.bell (x, c.gain - 1.0); }, c.centre, c.rate);
        EXPECT_NEAR (atCentre, toDb (c.gain), 0.01) << c.centre << " Hz";

        SvfTpt far;
        far.setCoefficients (c.centre, c.q, c.rate, 0.45);
        // The probe is a twentieth of the centre frequency, for example 50 Hz for 1 kHz. The
        // tolerance of 0.6 dB leaves room for the bell's skirt.
        const double decadeBelow = sineGainDb ([&] (double x) { return far.bell (x, c.gain - 1.0); }, c.centre / 20.0, c.rate);
        EXPECT_NEAR (decadeBelow, 0.0, 0.6) << c.centre << " Hz";
    }
}

TEST (SvfTpt, FrequencyClampsToTheClampFactorTimesTheRate)
{
    SvfTpt clamped, reference;
    clamped.setCoefficients (30000.0, 0.8, 48000.0, 0.49);
    reference.setCoefficients (0.49 * 48000.0, 0.8, 48000.0, 0.49);
    EXPECT_EQ (clamped.a1, reference.a1);
    EXPECT_EQ (clamped.a2, reference.a2);
    EXPECT_EQ (clamped.a3, reference.a3);
    // Holds the damping, the reciprocal of Q, which the frequency clamp must not touch.
    EXPECT_EQ (clamped.k, 1.0 / 0.8);
}

//==============================================================================
TEST (WidthStage, SettledUnityWidthLeavesSamplesBitIdentical)
{
    WidthStage width;
    width.prepare (48000.0);
    width.setTarget (1.0f);
    auto left = noise (256, 1), right = noise (256, 2);
    const auto l0 = left, r0 = right;
    // Bit equality means that a settled width of 1 may not go through mid and side and back, since
    // that arithmetic would round some samples.
    width.process (left.data(), right.data(), 256);
    EXPECT_EQ (left, l0);
    EXPECT_EQ (right, r0);
}

TEST (WidthStage, SettledWidthsScaleTheSideSignal)
{
    struct Case { float width; double sideScale; };
    for (const auto c : { Case { 0.0f, 0.0 }, Case { 0.5f, 0.5 }, Case { 2.0f, 2.0 } })
    {
        WidthStage width;
        width.prepare (48000.0);
        width.setTarget (c.width);
        // Puts the glide on its target. Without it the block would begin at the previous width of
        // 1 and fade, and the fixed scale checked below would not hold.
        width.reset();
        auto left = noise (256, 3), right = noise (256, 4);
        const auto l0 = left, r0 = right;
        width.process (left.data(), right.data(), 256);
        for (size_t i = 0; i < left.size(); ++i)
        {
            const double mid = (double (l0[i]) + r0[i]) / 2.0;
            const double side = (double (l0[i]) - r0[i]) / 2.0;
            ASSERT_NEAR ((left[i] + double (right[i])) / 2.0, mid, 1e-6) << "width " << c.width;
            ASSERT_NEAR ((left[i] - double (right[i])) / 2.0, side * c.sideScale, 1e-6) << "width " << c.width;
        }
        if (isExactly (c.width, 0.0f))
        {
            for (size_t i = 0; i < left.size(); ++i)
            {
                EXPECT_EQ (left[i], right[i]);
                // The mid is formed in double and rounded to float once. Forming the sum in float
                // first could differ in the last bit.
                EXPECT_EQ (left[i], float ((double (l0[i]) + r0[i]) / 2.0));
            }
        }
    }
}

TEST (WidthStage, TargetIsClampedAndNonFiniteBecomesOne)
{
    struct Case { float width; double target; };
    const float inf = std::numeric_limits<float>::infinity();
    // Values that are not finite become 1, not an end of the range, while finite ones are held to
    // 0..2. The last case widens 0.7f because the double 0.7 is a different number.
    for (const auto c : { Case { std::numeric_limits<float>::quiet_NaN(), 1.0 }, Case { inf, 1.0 }, Case { -inf, 1.0 },
                          Case { 3.0f, 2.0 }, Case { -0.5f, 0.0 }, Case { 0.7f, double (0.7f) } })
    {
        WidthStage width;
        width.setTarget (c.width);
        EXPECT_EQ (width.glide.target, c.target) << c.width;
    }
}

TEST (WidthStage, GlidesFromOneToZeroWithTwentyMillisecondTimeConstant)
{
    const double rate = 48000.0;
    // 960 samples, exactly one time constant.
    const int n = int (0.02 * rate);
    WidthStage width;
    width.prepare (rate);
    width.setTarget (0.0f);
    // Pure side input: the left output is the width in force at each sample.
    std::vector<float> left (size_t (n), 1.0f), right (size_t (n), -1.0f);
    width.process (left.data(), right.data(), n);
    EXPECT_FLOAT_EQ (left[0], float (1.0 - ParamGlide::alphaFor (0.02, rate))); // glide steps before the sample
    EXPECT_NEAR (left[size_t (n - 1)], std::exp (-1.0), 1e-6);
    EXPECT_EQ (right[size_t (n - 1)], -left[size_t (n - 1)]);

    // Gliding back to 1 is still processed until the glide has landed.
    width.setTarget (1.0f);
    // The input starts afresh but the stage does not: its glide sets off from the 1/e where the
    // first block ended.
    std::vector<float> l2 (size_t (n), 1.0f), r2 (size_t (n), -1.0f);
    width.process (l2.data(), r2.data(), n);
    EXPECT_GT (l2[0], left[size_t (n - 1)]);
    EXPECT_LT (l2[0], 1.0f);
    // From about 0.368 the glide covers 1 - 1/e of the remaining way to 1, which lands at about
    // 0.767.
    EXPECT_NEAR (l2[size_t (n - 1)], 1.0 - (1.0 - std::exp (-1.0)) * std::exp (-1.0), 1e-6);
}

//==============================================================================
TEST (SmoothedBiquad, BellMeasuresItsGainAtTheCentre)
{
    auto bq = preparedBiquad ({ SmoothedBiquad::bell, 1000.0f, 6.0f, 1.0f }, 48000.0);
    // Reads the response from the coefficients alone. The sine measurement below runs the audio
    // path, so the two can fail independently.
    EXPECT_NEAR (toDb (bq.magnitudeAt (1000.0)), 6.0, 1e-4);
    const double db = sineGainDb ([&] (double x) { return bq.processSample (float (x), 0); }, 1000.0, 48000.0);
    EXPECT_NEAR (db, 6.0, 0.01);

    // A second filter, because the first still holds the state left by the 1 kHz sine. At 50 Hz
    // the bell should have hardly any effect.
    auto off = preparedBiquad ({ SmoothedBiquad::bell, 1000.0f, 6.0f, 1.0f }, 48000.0);
    EXPECT_NEAR (sineGainDb ([&] (double x) { return off.processSample (float (x), 0); }, 50.0, 48000.0), 0.0, 0.1);
}

TEST (SmoothedBiquad, ZeroDbIsSampleExactPassThroughForEveryType)
{
    const BiquadSetting settings[] = {
        { SmoothedBiquad::bell, 100.0f, 0.0f, 0.3f },       { SmoothedBiquad::bell, 18000.0f, 0.0f, 12.0f },
        { SmoothedBiquad::highShelf, 5000.0f, 0.0f, 2.0f }, { SmoothedBiquad::highShelf, 40.0f, 0.0f, 0.707f },
        { SmoothedBiquad::lowShelf, 60.0f, 0.0f, 0.707f },  { SmoothedBiquad::lowShelf, 9000.0f, 0.0f, 0.1f },
    };
    const auto left = noise (4096, 5), right = noise (4096, 6);
    for (const auto& s : settings)
    {
        auto bq = preparedBiquad (s, 44100.0);
        // Frequency and Q glide (coefficients are recomputed) while the gain stays at 0 dB.
        bq.targetFrequency = s.frequency * 3.0f;
        bq.targetQ = s.q * 0.5f;
        // Channel 0 goes first in each frame because its samples drive the updates. 4096 frames
        // contain 256 of them, so exactness is tested across many coefficient sets.
        for (size_t i = 0; i < left.size(); ++i)
        {
            ASSERT_EQ (bq.processSample (left[i], 0), left[i]) << "type " << s.type << " sample " << i;
            ASSERT_EQ (bq.processSample (right[i], 1), right[i]) << "type " << s.type << " sample " << i;
        }
        EXPECT_NE (bq.frequency, s.frequency); // the glide really ran
    }
}

TEST (SmoothedBiquad, ShelvesReachTheirGainFarFromTheCorner)
{
    struct Case { BiquadSetting setting; double probe, expectedDb; };
    const Case cases[] = {
        { { SmoothedBiquad::highShelf, 1000.0f, 6.0f, 0.707f }, 20000.0, 6.0 },
        { { SmoothedBiquad::highShelf, 1000.0f, 6.0f, 0.707f }, 40.0, 0.0 },
        { { SmoothedBiquad::highShelf, 2000.0f, -9.0f, 0.707f }, 22000.0, -9.0 },
        { { SmoothedBiquad::lowShelf, 1000.0f, 6.0f, 0.707f }, 30.0, 6.0 },
        { { SmoothedBiquad::lowShelf, 1000.0f, 6.0f, 0.707f }, 20000.0, 0.0 },
        { { SmoothedBiquad::lowShelf, 300.0f, -12.0f, 0.707f }, 20.0, -12.0 },
    };
    // A shelf only approaches its gain, so the probes sit far from the corner, and 0.2 dB covers
    // what is still lacking.
    for (const auto& c : cases)
    {
        auto bq = preparedBiquad (c.setting, 48000.0);
        const double db = sineGainDb ([&] (double x) { return bq.processSample (float (x), 0); }, c.probe, 48000.0);
        EXPECT_NEAR (db, c.expectedDb, 0.2) << "type " << c.setting.type << " corner " << c.setting.frequency << " probe " << c.probe;
    }
    // Half the gain at the corner itself.
    auto corner = preparedBiquad ({ SmoothedBiquad::lowShelf, 1000.0f, 6.0f, 0.707f }, 48000.0);
    EXPECT_NEAR (toDb (corner.magnitudeAt (1000.0)), 3.0, 0.01);
}

// Analog RBJ prototypes; the bilinear design matches them at tan(w / 2) / tan(w0 / 2).
static double prototypeDb (BiquadSetting s, double probe, double rate)
{
    // A is the square root of the linear gain: 6 dB gives A of about 1.413 and A * A of about
    // 1.995.
    const double A = std::pow (10.0, s.gain / 40.0);
    // The filter's own limits on Q are repeated here, so that the settings of 40 and 0.01 below
    // are compared with the response for 20 and 0.05.
    const double q = std::clamp (double (s.q), 0.05, 20.0);
    // Purely imaginary, as on the analog frequency axis, and equal to i at the design frequency
    // whatever the rate. There the response reads its centre or corner value.
    const std::complex<double> p (0.0, std::tan (kPi * probe / rate) / std::tan (kPi * s.frequency / rate));
    std::complex<double> h;
    // At p = i the terms p * p and 1 cancel, and (A / q) / (1 / (A * q)) leaves A * A, the full
    // gain. The high shelf goes from 1 at p = 0 to A * A for large p; the low shelf does the
    // reverse.
    if (s.type == SmoothedBiquad::bell)
        h = (p * p + p * (A / q) + 1.0) / (p * p + p / (A * q) + 1.0);
    else if (s.type == SmoothedBiquad::highShelf)
        h = A * (A * p * p + p * (std::sqrt (A) / q) + 1.0) / (p * p + p * (std::sqrt (A) / q) + A);
    else
        h = A * (p * p + p * (std::sqrt (A) / q) + A) / (A * p * p + p * (std::sqrt (A) / q) + 1.0);
    return toDb (std::abs (h));
}

TEST (SmoothedBiquad, ResponseMatchesTheWarpedAnalogPrototype)
{
    const double rate = 48000.0;
    const BiquadSetting settings[] = {
        { SmoothedBiquad::bell, 1000.0f, 9.0f, 2.0f },       { SmoothedBiquad::bell, 3000.0f, -12.0f, 0.4f },
        { SmoothedBiquad::bell, 2000.0f, 6.0f, 40.0f },      // Q above the clamp acts as 20
        { SmoothedBiquad::bell, 2000.0f, 6.0f, 0.01f },      // Q below the clamp acts as 0.05
        { SmoothedBiquad::highShelf, 4000.0f, 6.0f, 2.0f },  { SmoothedBiquad::highShelf, 500.0f, -10.0f, 0.5f },
        { SmoothedBiquad::lowShelf, 200.0f, 8.0f, 1.5f },    { SmoothedBiquad::lowShelf, 2500.0f, -6.0f, 0.707f },
    };
    for (const auto& s : settings)
        for (const double ratio : { 0.5, 0.98, 1.41 })
        {
            // Built anew for each probe, so no ringing from the previous sine leaks into the
            // reading. That matters most for the narrow bell.
            auto bq = preparedBiquad (s, rate);
            const double probe = s.frequency * ratio;
            const double db = sineGainDb ([&] (double x) { return bq.processSample (float (x), 0); }, probe, rate);
            EXPECT_NEAR (db, prototypeDb (s, probe, rate), 0.03)
                << "type " << s.type << " " << s.frequency << " Hz Q " << s.q << " probe " << probe;
        }
}

TEST (SmoothedBiquad, SnapJumpsToTheTargets)
{
    auto bq = preparedBiquad ({ SmoothedBiquad::bell, 1000.0f, 0.0f, 1.0f }, 44100.0);
    bq.type = SmoothedBiquad::highShelf;
    bq.targetFrequency = 6000.0f;
    bq.targetGain = -4.0f;
    bq.targetQ = 0.9f;
    // Takes over the targets and redesigns at once, without waiting for the next update that
    // samples would trigger.
    bq.snap();
    EXPECT_EQ (bq.frequency, 6000.0f);
    EXPECT_EQ (bq.gain, -4.0f);
    EXPECT_EQ (bq.q, 0.9f);
    // The reference gets the same values through prepare, so both ways must arrive at identical
    // coefficients.
    EXPECT_TRUE (coefficientsOf (bq) == coefficientsOf (preparedBiquad ({ SmoothedBiquad::highShelf, 6000.0f, -4.0f, 0.9f }, 44100.0)));
}

TEST (SmoothedBiquad, FrequencyIsClampedToTwentyHzAndJustBelowNyquist)
{
    // The upper limit is 0.499 of the rate, so 20000 Hz is cut to 15968 Hz at 32 kHz but left
    // alone at 44.1 kHz, where the limit is about 22006 Hz.
    struct Case { double rate; float target; double designed; };
    const Case cases[] = {
        { 22050.0, 15000.0f, 0.499 * 22050.0 },
        { 32000.0, 20000.0f, 15968.0 },
        { 44100.0, 20000.0f, 20000.0 },
        { 48000.0, 5.0f, 20.0 },
    };
    for (const auto& c : cases)
    {
        const auto clamped = coefficientsOf (preparedBiquad ({ SmoothedBiquad::bell, c.target, 6.0f, 1.0f }, c.rate));
        // The reference asks for the limit itself. The tolerance is needed because that frequency
        // is rounded to float on its way in.
        const auto reference = coefficientsOf (preparedBiquad ({ SmoothedBiquad::bell, float (c.designed), 6.0f, 1.0f }, c.rate));
        EXPECT_NEAR (clamped.b0, reference.b0, 1e-6) << c.target << " at " << c.rate;
        EXPECT_NEAR (clamped.b1, reference.b1, 1e-6) << c.target << " at " << c.rate;
        EXPECT_NEAR (clamped.b2, reference.b2, 1e-6) << c.target << " at " << c.rate;
        EXPECT_NEAR (clamped.a1, reference.a1, 1e-6) << c.target << " at " << c.rate;
        EXPECT_NEAR (clamped.a2, reference.a2, 1e-6) << c.target << " at " << c.rate;
    }
    // The comparison can tell neighbouring clamps apart.
    const auto at499 = coefficientsOf (preparedBiquad ({ SmoothedBiquad::bell, 15000.0f, 6.0f, 1.0f }, 22050.0));
    const auto at490 = coefficientsOf (preparedBiquad ({ SmoothedBiquad::bell, float (0.49 * 22050.0), 6.0f, 1.0f }, 22050.0));
    // The gap must be at least a hundred times the tolerance used above, which shows that a limit
    // of 0.49 would have been noticed.
    EXPECT_GT (std::abs (at499.b1 - at490.b1), 1e-4);
}

TEST (SmoothedBiquad, CoefficientsUpdateEverySixteenthSampleOfChannelZeroOnly)
{
    auto bq = preparedBiquad ({ SmoothedBiquad::bell, 1000.0f, 0.0f, 1.0f }, 48000.0);
    bq.targetGain = 12.0f;
    const auto before = coefficientsOf (bq);

    // One call short of an update. Channel 1 runs alongside to show that it does not add to the
    // count.
    for (int i = 0; i < 15; ++i)
    {
        bq.processSample (0.1f, 0);
        bq.processSample (0.1f, 1);
    }
    EXPECT_EQ (bq.counter, 15);
    EXPECT_TRUE (coefficientsOf (bq) == before);

    for (int i = 0; i < 100; ++i)
        bq.processSample (0.1f, 1);
    EXPECT_EQ (bq.counter, 15);
    EXPECT_TRUE (coefficientsOf (bq) == before);

    bq.processSample (0.1f, 0);
    // The sixteenth call on channel 0 makes the update and wraps the counter to 0.
    EXPECT_EQ (bq.counter, 0);
    // One update covers the share glideCoeff of the way from 0 to 12 dB.
    EXPECT_FLOAT_EQ (bq.gain, 12.0f * bq.glideCoeff);
    const auto afterFirst = coefficientsOf (bq);
    EXPECT_FALSE (afterFirst == before);

    for (int i = 0; i < 15; ++i)
        bq.processSample (0.1f, 0);
    EXPECT_TRUE (coefficientsOf (bq) == afterFirst);
    bq.processSample (0.1f, 0);
    EXPECT_FALSE (coefficientsOf (bq) == afterFirst);

    // prepare restarts the count.
    for (int i = 0; i < 5; ++i)
        bq.processSample (0.1f, 0);
    bq.prepare (48000.0, 512, 2);
    EXPECT_EQ (bq.counter, 0);
}

TEST (SmoothedBiquad, TypeChangeTakesEffectAtTheNextUpdateWithoutGlide)
{
    auto bq = preparedBiquad ({ SmoothedBiquad::bell, 150.0f, 6.0f, 0.707f }, 48000.0);
    const auto bell = coefficientsOf (bq);
    // The expected result comes from a filter prepared as a shelf. Equality below is possible
    // because frequency, gain and Q are already at their targets and only the type differs.
    const auto shelf = coefficientsOf (preparedBiquad ({ SmoothedBiquad::lowShelf, 150.0f, 6.0f, 0.707f }, 48000.0));
    bq.type = SmoothedBiquad::lowShelf;
    for (int i = 0; i < 15; ++i)
        bq.processSample (0.0f, 0);
    EXPECT_TRUE (coefficientsOf (bq) == bell);
    bq.processSample (0.0f, 0);
    EXPECT_TRUE (coefficientsOf (bq) == shelf);
}

TEST (SmoothedBiquad, GlideIsLogarithmicInFrequencyAndLinearInQ)
{
    auto bq = preparedBiquad ({ SmoothedBiquad::bell, 100.0f, 6.0f, 1.0f }, 48000.0);
    bq.targetFrequency = 10000.0f;
    bq.targetQ = 3.0f;
    // Exactly one update. The input can be silent because the glide depends on the sample count
    // and not on the signal.
    for (int i = 0; i < 16; ++i)
        bq.processSample (0.0f, 0);
    // The ratio to the target, here 100, is raised to the coefficient. A coefficient of 0.5 would
    // give 1000 Hz, the geometric middle, where a linear glide would give 5050 Hz.
    const double expected = 100.0 * std::pow (100.0, double (bq.glideCoeff));
    EXPECT_NEAR (bq.frequency, expected, expected * 1e-6);
    EXPECT_FLOAT_EQ (bq.q, 1.0f + 2.0f * bq.glideCoeff);
    EXPECT_EQ (bq.gain, 6.0f);
}

TEST (SmoothedBiquad, ZeroHertzIsGlidedFromAsOneHertz)
{
    auto bq = preparedBiquad ({ SmoothedBiquad::bell, 0.0f, 6.0f, 1.0f }, 48000.0);
    // The design holds the frequency at 20 Hz or more, so 0 Hz sounds like 20 Hz. The glide still
    // starts from the stored value, not from 20.
    EXPECT_TRUE (coefficientsOf (bq) == coefficientsOf (preparedBiquad ({ SmoothedBiquad::bell, 20.0f, 6.0f, 1.0f }, 48000.0)));
    bq.targetFrequency = 1000.0f;
    for (int i = 0; i < 16; ++i)
        bq.processSample (0.0f, 0);
    // Starting from 1 Hz the ratio is 1000. A start from 0 would need the logarithm of 0, which is
    // what the finite check below guards against.
    const double expected = std::pow (1000.0, double (bq.glideCoeff));
    EXPECT_NEAR (bq.frequency, expected, expected * 1e-6);
    EXPECT_TRUE (std::isfinite (bq.b0) && std::isfinite (bq.a1));
}

TEST (SmoothedBiquad, GainGlideFollowsTheTwentyMillisecondTimeConstant)
{
    const double rate = 48000.0;
    auto bq = preparedBiquad ({ SmoothedBiquad::bell, 1000.0f, 12.0f, 1.0f }, rate);
    bq.setGlideTime (20.0f);
    // The glide advances once per 16 samples, so that interval and not one sample belongs in the
    // exponent: 1 - exp(-1 / 60), about 0.0165.
    EXPECT_FLOAT_EQ (bq.glideCoeff, float (1.0 - std::exp (-(16.0 / rate) / 0.02)));

    // 1 kHz at 48 kHz: one cycle is 48 samples, so one-cycle RMS is a clean level reading.
    const int warm = 4800, glideStart = warm, oneTau = int (0.02 * rate);
    std::vector<float> out;
    // The extra 48 samples leave room for the last level window, which reaches 24 samples past its
    // centre.
    for (int n = 0; n < warm + 2 * oneTau + 48; ++n)
    {
        if (n == glideStart)
            bq.targetGain = 0.0f;
        out.push_back (bq.processSample (float (std::sin (2.0 * kPi * 1000.0 * n / rate)), 0));
        // The last of the 60 updates falls on this very sample, so the gain can be compared with
        // the exponential without a partial step.
        if (n == glideStart + oneTau - 1)
        {
            EXPECT_NEAR (bq.gain, 12.0 * std::exp (-1.0), 1e-3);
        }
        if (n == glideStart + 2 * oneTau - 1)
        {
            EXPECT_NEAR (bq.gain, 12.0 * std::exp (-2.0), 1e-3);
        }
    }
    auto levelDbAround = [&] (int centre)
    {
        double sq = 0.0;
        for (int n = centre - 24; n < centre + 24; ++n)
            sq += double (out[size_t (n)]) * out[size_t (n)];
        // sq / 48 is the mean square of one cycle, and 0.5 is that of a sine with amplitude 1, so
        // an unchanged sine reads 0 dB.
        return 10.0 * std::log10 (sq / 48.0 / 0.5);
    };
    EXPECT_NEAR (levelDbAround (glideStart - 48), 12.0, 0.05);
    // The tolerance is wider than before the glide, because the gain keeps moving within the 48
    // samples that are averaged.
    EXPECT_NEAR (levelDbAround (glideStart + oneTau), 12.0 * std::exp (-1.0), 0.15);
    EXPECT_NEAR (levelDbAround (glideStart + 2 * oneTau), 12.0 * std::exp (-2.0), 0.15);
}

TEST (SmoothedBiquad, GlideTimeIsClamped)
{
    struct Case { float requested, kept; };
    // Times are kept within 0.1 to 500 ms. A negative time in the coefficient formula would give a
    // negative step, which moves away from the target.
    for (const auto c : { Case { 0.0f, 0.1f }, Case { -5.0f, 0.1f }, Case { 20.0f, 20.0f }, Case { 1e6f, 500.0f } })
    {
        SmoothedBiquad bq;
        bq.prepare (48000.0, 64, 2);
        bq.setGlideTime (c.requested);
        EXPECT_EQ (bq.glideMs, c.kept) << c.requested;
    }
}

TEST (SmoothedBiquad, DefaultConstructedPreparedFilterPassesThrough)
{
    SmoothedBiquad bq;
    EXPECT_EQ (bq.type, SmoothedBiquad::bell);
    EXPECT_EQ (bq.glideMs, 15.0f);
    EXPECT_EQ (bq.glideCoeff, 0.2f);
    // b0 = 1 with the rest 0 is the identity, so a filter that has not been given a setting
    // changes nothing.
    EXPECT_TRUE (coefficientsOf (bq) == (Coefficients { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f }));
    bq.prepare (96000.0, 128, 2);
    EXPECT_EQ (bq.z1.size(), 2u);
    // Uses channel 1 alone, which shows that a channel passes its input through even when channel
    // 0 is never called.
    for (const float x : noise (64, 7))
        ASSERT_EQ (bq.processSample (x, 1), x);
}

//==============================================================================
TEST (GainReading, RatioOfPeaksInDbWithFloors)
{
    // The reading is output over input in dB, and it falls back to 0 when either side gives no
    // usable ratio. A silent output therefore reads 0 and not minus infinity.
    struct Case { float in, out, floor, expected; };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        { 0.5f, 1.0f, 1e-6f, float (20.0 * std::log10 (2.0)) },
        { 1.0f, 0.1f, 1e-6f, -20.0f },
        { 0.25f, 0.25f, 1e-6f, 0.0f },
        { 1e-7f, 1.0f, 1e-6f, 0.0f },   // input below the floor
        { 1e-6f, 1.0f, 1e-6f, 0.0f },   // input exactly at the floor
        { 2e-9f, 2e-8f, 1e-9f, 20.0f }, // a lower floor lets quiet input through
        { 1.0f, 0.0f, 1e-6f, 0.0f },    // silent output
        { nan, 1.0f, 1e-6f, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (gainReadingFromPeaks (c.in, c.out, c.floor), c.expected, 1e-5) << c.in << " -> " << c.out;
}

TEST (GainReading, PeakOfTakesTheLargestMagnitudeAcrossArrays)
{
    const float left[] = { 0.1f, -0.7f, 0.3f };
    const float right[] = { 0.5f, -0.2f, 0.65f };
    // The third argument is the peak so far, which lets one call continue another: the left array
    // gives 0.7 from -0.7, and 0.65 on the right does not exceed it.
    EXPECT_EQ (peakOf (right, 3, peakOf (left, 3, 0.0f)), 0.7f);
    // With a count of 0 no element is read and the starting value comes back.
    EXPECT_EQ (peakOf (left, 0, 0.0f), 0.0f);
}

// The block path must give exactly the samples of the per-sample path, signed zeros included,
// while bands glide, sit at 0 dB, and switch type.
TEST (SmoothedBiquadStereo, MatchesSampleBySampleProcessingBitForBit)
{
    struct Case
    {
        int type;
        float gainFrom, gainTo;
        int blockSize;
    };
    // Updates fall every 16 samples. Sizes 7, 33 and 100 make blocks begin and end between
    // updates, 16 lines up with them, and 1 leaves a single sample per call.
    for (const auto& c : { Case { 0, 0.0f, 0.0f, 7 }, Case { 0, 0.0f, 9.0f, 33 }, Case { 1, 6.0f, 0.0f, 1 },
                           Case { 2, -12.0f, 3.0f, 100 }, Case { 1, 0.0f, 0.0f, 16 } })
    {
        SmoothedBiquad a, b;
        for (auto* f : { &a, &b })
        {
            f->type = c.type;
            f->targetGain = c.gainFrom;
            f->targetFrequency = 700.0f;
            f->prepare (48000.0, 512, 2);
            f->setGlideTime (20.0f);
            // Changed after prepare, so the glide starts with the first sample. Set earlier, it
            // would be the starting value and nothing would move.
            f->targetGain = c.gainTo;
        }
        std::vector<float> left (4000), right (4000);
        for (size_t i = 0; i < left.size(); ++i)
        {
            // Negative zeros are planted at regular places, because a path that computes x + 0
            // would turn them into positive ones.
            left[i] = i % 5 == 0 ? -0.0f : std::sin (0.01f * float (i));
            right[i] = i % 3 == 0 ? -0.0f : std::cos (0.013f * float (i));
        }
        auto expectedL = left, expectedR = right;
        for (size_t i = 0; i < left.size(); ++i)
        {
            // Frame by frame, left before right, so an update made on channel 0 already applies to
            // the right sample of the same frame. The block path has to keep that order.
            expectedL[i] = a.processSample (expectedL[i], 0);
            expectedR[i] = a.processSample (expectedR[i], 1);
        }
        for (size_t start = 0; start < left.size(); start += size_t (c.blockSize))
        {
            // The last block may be shorter: 4000 samples in blocks of 7 leave 3.
            const int n = int (std::min (size_t (c.blockSize), left.size() - start));
            b.processStereo (left.data() + start, right.data() + start, n);
        }
        for (size_t i = 0; i < left.size(); ++i)
        {
            // The sign is compared separately because -0 and +0 count as equal in the value check.
            ASSERT_EQ (std::signbit (left[i]), std::signbit (expectedL[i])) << i;
            ASSERT_EQ (left[i], expectedL[i]) << i;
            ASSERT_EQ (right[i], expectedR[i]) << i;
            ASSERT_EQ (std::signbit (right[i]), std::signbit (expectedR[i])) << i;
        }
    }
}

//==============================================================================
// The two-channel forms must give exactly what two scalar passes give, signed zeros included.
namespace
{
// Compares the stored bytes, which tells -0 from +0, unlike ==.
bool sameBits (double a, double b) { return std::memcmp (&a, &b, sizeof a) == 0; }
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; }

// Test values: noise at several scales, both zeros, values around every threshold involved.
std::vector<double> pairTestValues()
{
    // The values crowd around the points where a branch or mask flips: 1e-30 for the flush, 1e-20
    // for the envelope, and 3 for the tanh limit and the upper knee.
    std::vector<double> v { 0.0, -0.0, 1e-31, -1e-31, 1e-29, 2.999999, 3.0, -3.0, 3.000001, 4.0, -5.5, 40.0, 1e-21, 2e-20 };
    for (const float x : noise (400, 17))
        for (const double scale : { 1e-3, 1.0, 5.0 })
            v.push_back (double (x) * scale);
    return v;
}
} // namespace

TEST (ChannelPair, BlocksOnBothChannelsMatchTwoScalarPassesBitForBit)
{
    // Pairs of values from both ends of the list, after some pairs chosen for their signs.
    const auto values = pairTestValues();
    std::vector<std::pair<double, double>> pairs { { -0.0, -0.0 }, { 0.0, -0.0 }, { -0.0, 0.0 }, { 3.0, -3.0 }, { 1e-31, -1e-31 } };
    // Pairing the list with its reverse gives the channels unrelated values, so one often takes a
    // branch that the other does not. A pair form that decided for both at once would fail.
    for (size_t i = 0; i < values.size(); ++i)
        pairs.emplace_back (values[i], values[values.size() - 1 - i]);

    for (const auto& [l, r] : pairs)
    {
        const DoublePair lr (l, r);
        SCOPED_TRACE (testing::Message() << l << ", " << r);

        const auto expectPair = [] (DoublePair p, double el, double er) {
            EXPECT_TRUE (sameBits (p.left(), el)) << p.left() << " vs " << el;
            EXPECT_TRUE (sameBits (p.right(), er)) << p.right() << " vs " << er;
        };
        expectPair (padeTanh (lr), padeTanh (l), padeTanh (r));
        expectPair (safetyLimitAt3 (lr), safetyLimitAt3 (l), safetyLimitAt3 (r));
        expectPair (flushedBelow (lr, 1e-30), flushedBelow (l, 1e-30), flushedBelow (r, 1e-30));
        for (const double width : { 0.0, 0.5, 1.7, 2.0 })
        {
            // The scalar form changes its arguments, so it works on copies and leaves l and r for
            // the checks that follow.
            double wl = l, wr = r;
            applyWidth (wl, wr, width);
            expectPair (applyWidth (lr, width), wl, wr);
        }

        // Filters: one pair filter against two scalar ones over a few steps.
        OnePoleTptOf<DoublePair> pairPole;
        OnePoleTpt leftPole, rightPole;
        // All three get the same coefficient, so any difference must come from the filter step
        // itself.
        pairPole.G = leftPole.G = rightPole.G = OnePoleTpt::coefficientFor (1234.0, 48000.0, 0.45);
        SvfTptOf<DoublePair> pairSvf;
        SvfTpt leftSvf, rightSvf;
        pairSvf.setFromG (0.3, 0.7);
        leftSvf.setFromG (0.3, 0.7);
        rightSvf.setFromG (0.3, 0.7);
        // The first step starts from zero state. The later ones show that the state carried over
        // matches as well.
        for (int step = 0; step < 3; ++step)
        {
            expectPair (pairPole.highpass (lr), leftPole.highpass (l), rightPole.highpass (r));
            expectPair (pairSvf.bell (lr, 0.41), leftSvf.bell (l, 0.41), rightSvf.bell (r, 0.41));
        }

        const float fl = float (l), fr = float (r);
        const FloatPair f (fl, fr);
        const float attack = 0.9f, release = 0.999f;
        // Each envelope comes from the other channel's level, which mixes the directions: for l =
        // 2 and r = 0.5 the left envelope of 0.5 attacks while the right one of 2 releases.
        const float envelopeL = float (std::abs (r)), envelopeR = float (std::abs (l));
        const FloatPair followed = followEnvelope (FloatPair (envelopeL, envelopeR), f, attack, release);
        EXPECT_TRUE (sameBits (followed.left(), followEnvelope (envelopeL, fl, attack, release)));
        EXPECT_TRUE (sameBits (followed.right(), followEnvelope (envelopeR, fr, attack, release)));

        // std::max returns its first argument when both are equal, so -0 against 0 stays -0. The
        // pair form has to choose the same way.
        const FloatPair larger = max (f, FloatPair (0.0f));
        EXPECT_TRUE (sameBits (larger.left(), std::max (fl, 0.0f)));
        EXPECT_TRUE (sameBits (larger.right(), std::max (fr, 0.0f)));
    }
}

// x^1.5 from x * sqrt(x): the correctly rounded power, or std::pow's own result, and never more
// than one float step from std::pow, over a dense sweep of the curve's range.
TEST (ThreeHalvesPower, IsTheCorrectlyRoundedPowerOrStdPow)
{
    int differsFromPow = 0, count = 0;
    // The growth factor spreads the points evenly over the decades, about 207000 in all, and
    // nextafter makes sure that x moves on at each pass.
    for (float x = 1e-6f; x < 1000.0f; x = std::nextafter (x * 1.0001f, 2000.0f))
    {
        // The second channel gets a different value, so that the two do not always need the same
        // handling.
        const float y = threeHalvesPower (FloatPair (x, x * 1.5f)).left();
        const float fromPow = std::pow (x, 1.5f);
        // Worked with more digits than a float has and rounded to float once at the end, which
        // gives the nearest float to the true power.
        const long double exact = (long double) x * std::sqrt ((long double) x);
        const float correctlyRounded = float (exact);
        ASSERT_TRUE (isExactly (y, correctlyRounded) || isExactly (y, fromPow)) << x;
        // The allowance is the distance from the std::pow result to the next float above it.
        ASSERT_LE (std::abs (double (y) - double (fromPow)), double (std::nextafter (fromPow, 1e30f)) - double (fromPow)) << x;
        differsFromPow += ! isExactly (y, fromPow) ? 1 : 0;
        ++count;
    }
    EXPECT_GT (count, 100000);
    // Libraries round near-ties either way (this one in about 1 of 1600 cases); those go to
    // std::pow, so hardly any difference is left.
    EXPECT_LT (differsFromPow, count / 10000);

    EXPECT_EQ (threeHalvesPower (FloatPair (0.0f)).left(), 0.0f);
    // The channels must stay apart: 4 to the power 1.5 is 8 on the left, and 9 gives 27 on the
    // right.
    EXPECT_EQ (threeHalvesPower (FloatPair (4.0f, 9.0f)).right(), 27.0f);
    EXPECT_EQ (threeHalvesPower (FloatPair (4.0f, 9.0f)).left(), 8.0f);
}

TEST (NeutralLatch, ResetsOnceOnTheWayInAndPassesWithAZeroReading)
{
    NeutralLatch latch;
    int resets = 0;
    float reading = 3.0f;
    const auto reset = [&] { ++resets; };
    EXPECT_FALSE (latch.passes (false, reading, reset));
    EXPECT_EQ (reading, 3.0f) << "an active call keeps the engine's reading";
    // Of three neutral calls in a row only the first may run the reset, so an idle engine is not
    // cleared again at each block.
    for (int call = 0; call < 3; ++call)
        EXPECT_TRUE (latch.passes (true, reading, reset));
    EXPECT_EQ (resets, 1);
    EXPECT_EQ (reading, 0.0f);
    // An active call arms the latch again. The reading stays at 0 here because such a call does
    // not write it.
    EXPECT_FALSE (latch.passes (false, reading, reset));
    EXPECT_TRUE (latch.passes (true, reading, reset));
    EXPECT_EQ (resets, 2) << "leaving and coming back resets again";
}
