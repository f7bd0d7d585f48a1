#include "dsp/OverdriveEngine.h"
#include "support/RecordOf.h"
#include "dsp/ExactCompare.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
constexpr double testRate = 48000.0;

OverdriveParams overdrive (float drive, float tone, int mode, float width = 1.0f)
{
    return recordOf<OverdriveDescription> (drive, tone, mode, width);
}

struct Stereo
{
    std::vector<float> left, right;
};

Stereo sine (int n, double amplitude, double hz, double rate = testRate)
{
    Stereo s { std::vector<float> (size_t (n)), std::vector<float> (size_t (n)) };
    for (int i = 0; i < n; ++i)
        s.left[size_t (i)] = s.right[size_t (i)] = float (amplitude * std::sin (2.0 * kPi * hz * i / rate));
    return s;
}

Stereo noise (int n, float amplitude, uint32_t seed)
{
    Stereo s { std::vector<float> (size_t (n)), std::vector<float> (size_t (n)) };
    for (int i = 0; i < n; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        s.left[size_t (i)] = amplitude * (float (seed >> 8) / 8388608.0f - 1.0f);
        seed = seed * 1664525u + 1013904223u;
        s.right[size_t (i)] = amplitude * (float (seed >> 8) / 8388608.0f - 1.0f);
    }
    return s;
}

OverdriveEngine preparedEngine (const OverdriveParams& p, double rate = testRate)
{
    OverdriveEngine engine;
    engine.setParameters (p); // as the chain does, just before prepare
    engine.prepare (rate);
    return engine;
}

// Samples [begin, end) in chunks of at most 32, as the chain cuts them; the last chunk's reading.
float processRange (OverdriveEngine& engine, Stereo& s, size_t begin, size_t end, int chunk = 32)
{
    for (size_t start = begin; start < end; start += size_t (chunk))
    {
        const int k = int (std::min (size_t (chunk), end - start));
        engine.process (s.left.data() + start, s.right.data() + start, k);
    }
    return engine.gainReadingDb;
}

float processAll (OverdriveEngine& engine, Stereo& s, int chunk = 32) { return processRange (engine, s, 0, s.left.size(), chunk); }

Stereo processed (const OverdriveParams& p, Stereo s, double rate = testRate)
{
    auto engine = preparedEngine (p, rate);
    processAll (engine, s);
    return s;
}

// Complex amplitude of one frequency over a window of whole periods.
std::complex<double> phasorAt (const std::vector<float>& x, double hz, size_t begin, size_t count, double rate = testRate)
{
    std::complex<double> sum;
    for (size_t i = 0; i < count; ++i)
        sum += double (x[begin + i]) * std::polar (1.0, -2.0 * kPi * hz * double (i) / rate);
    return 2.0 * sum / double (count);
}

double amplitudeAt (const std::vector<float>& x, double hz, size_t begin, size_t count)
{
    return std::abs (phasorAt (x, hz, begin, count));
}

bool bitIdentical (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

double toDb (double gain) { return 20.0 * std::log10 (gain); }

// What the clipper put out, low-passed by the tone filter: the output without its makeup, less the
// clean input through the same tone low-pass (a test-side copy of the engine's filter at its
// designed cut-off), with the 10 Hz high-pass undone. Both filters are linear, so the order in
// which they ran does not matter.
std::vector<double> clipperOutputOf (const std::vector<float>& input, const std::vector<float>& output, double makeup,
                                     double toneHz, double rate = testRate)
{
    SvfTpt lowPass;
    lowPass.setFromG (std::tan (kPi * toneHz / rate), std::sqrt (2.0));
    OnePoleTpt dcBlock;
    dcBlock.setCutoff (10.0, rate, 0.49);

    std::vector<double> clipped (input.size());
    for (size_t i = 0; i < input.size(); ++i)
    {
        const double highPassed = double (output[i]) / makeup - lowPass.process (double (input[i])).low;
        // The high-pass gave z - low(z) = (z - s)(1 - G); solve for z, then move the state on.
        clipped[i] = highPassed / (1.0 - dcBlock.G) + dcBlock.s;
        dcBlock.lowpass (clipped[i]);
    }
    return clipped;
}

double makeupGain (int mode, double drive) { return std::pow (10.0, OverdriveEngine::makeupDb (mode, drive) / 20.0); }
} // namespace

//==============================================================================
class OverdriveNeutral : public ::testing::TestWithParam<OverdriveParams>
{
};

// Drive 0 at any tone and mode: the samples are not touched, and the reading is 0.
TEST_P (OverdriveNeutral, DriveZeroIsBitIdenticalWithZeroReading)
{
    auto engine = preparedEngine (GetParam());
    const auto input = noise (4096, 0.8f, 11);
    auto s = input;
    EXPECT_EQ (processAll (engine, s), 0.0f);
    EXPECT_TRUE (bitIdentical (s.left, input.left));
    EXPECT_TRUE (bitIdentical (s.right, input.right));
}

INSTANTIATE_TEST_SUITE_P (TonesAndModes, OverdriveNeutral,
                          ::testing::Values (overdrive (0.0f, 0.0f, 0), overdrive (0.0f, -1.0f, 1), overdrive (0.0f, 1.0f, 2),
                                             overdrive (-0.5f, 0.3f, 1), overdrive (std::numeric_limits<float>::quiet_NaN(), 0.0f, 0)),
                          [] (const auto& caseInfo) { return "Setting" + std::to_string (caseInfo.index); });

// While bypassed only the width acts: at width 0 both channels carry the mid signal, and the
// reading stays 0 although the level changed.
TEST (OverdriveEngine, BypassedEngineStillAppliesTheWidth)
{
    auto engine = preparedEngine (overdrive (0.0f, 0.5f, 1, 0.0f));
    const auto input = noise (4096, 0.5f, 12);
    auto s = input;
    EXPECT_EQ (processAll (engine, s), 0.0f);
    for (size_t i = 0; i < s.left.size(); ++i)
    {
        const float mid = float ((double (input.left[i]) + double (input.right[i])) * 0.5);
        ASSERT_EQ (s.left[i], mid) << i;
        ASSERT_EQ (s.right[i], mid) << i;
    }
}

// From driven to drive 0: once the drive gain and wet share have glided home the engine is
// bypassed again and hands the samples back untouched.
TEST (OverdriveEngine, ReturnsToBitIdenticalOnceTheDriveHasGlidedToZero)
{
    auto engine = preparedEngine (overdrive (0.7f, 0.3f, 2));
    auto driven = noise (9600, 0.5f, 3);
    processAll (engine, driven);

    engine.setParameters (overdrive (0.0f, 0.3f, 2));
    const auto input = noise (48000, 0.5f, 4);
    auto s = input;
    processAll (engine, s);
    size_t lastChanged = 0;
    for (size_t i = 0; i < s.left.size(); ++i)
        if (! isExactly (s.left[i], input.left[i]) || ! isExactly (s.right[i], input.right[i]))
            lastChanged = i;
    // The drive gain (18.2 at 70 %) snaps within 1e-9 of 1 after 20 ms x ln(17.2e9), 0.47 s.
    EXPECT_GT (lastChanged, size_t (0.3 * testRate));
    EXPECT_LT (lastChanged, size_t (0.55 * testRate));
    EXPECT_EQ (engine.gainReadingDb, 0.0f);
}

//==============================================================================
// A rate the engine cannot run at stands for 44100 Hz: the same output, sample for sample.
TEST (OverdriveEngine, RateOfZeroOrLessRunsAsAt44100)
{
    const auto p = overdrive (0.6f, -0.4f, 1, 1.3f);
    const auto input = noise (8192, 0.5f, 5);
    const auto reference = processed (p, input, 44100.0);
    for (double rate : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        const auto out = processed (p, input, rate);
        EXPECT_TRUE (bitIdentical (out.left, reference.left)) << rate;
        EXPECT_TRUE (bitIdentical (out.right, reference.right)) << rate;
    }
    EXPECT_FALSE (bitIdentical (processed (p, input, 48000.0).left, reference.left)) << "the rate must matter";
}

//==============================================================================
// Above the tone filter's reach (15 kHz with the tone at -100 %) the wet path passes almost
// nothing, so what comes out there is the dry share: 1 - min(10 x drive, 1).
TEST (OverdriveEngine, WetShareRisesLinearlyToFullAtTenPercentDrive)
{
    const auto input = sine (24000, 0.01, 15000.0);
    for (float drive : { 0.025f, 0.05f, 0.075f, 0.1f, 0.2f })
    {
        const auto out = processed (overdrive (drive, -1.0f, 0), input);
        const double dryShare = amplitudeAt (out.left, 15000.0, 9600, 4800) / 0.01;
        EXPECT_NEAR (dryShare, 1.0 - std::min (10.0 * double (drive), 1.0), 0.01) << "drive " << drive;
    }
}

// Below 10 % the drive gain rises from 0 dB along with the wet share: a quiet in-band sine's
// third harmonic, made by the diode curve's cubic term (v - 8 v^3), grows as
// wet x makeup x (drive gain - 1)^3.
TEST (OverdriveEngine, DriveGainRisesFromUnityAlongWithTheWetShare)
{
    const auto input = sine (24000, 0.05, 1000.0);
    auto third = [&] (double drive) {
        const auto out = processed (overdrive (float (drive), 1.0f, 0), input);
        return amplitudeAt (out.left, 3000.0, 9600, 4800);
    };
    auto predicted = [] (double drive) {
        const double driveGain = std::pow (10.0, 36.0 * drive / 20.0);
        return std::min (10.0 * drive, 1.0) * makeupGain (0, drive) * std::pow (driveGain - 1.0, 3.0);
    };
    const double atTenPercent = third (0.1);
    ASSERT_GT (atTenPercent, 1e-6);
    for (double drive : { 0.02, 0.05, 0.08 })
        EXPECT_NEAR (third (drive) / atTenPercent, predicted (drive) / predicted (0.1), 0.03 * predicted (drive) / predicted (0.1))
            << "drive " << drive;
    EXPECT_LT (third (0.02) / atTenPercent, 0.01); // from nothing at 0 dB of drive gain
}

//==============================================================================
struct OverdriveCurveCase
{
    int mode;
    double upper, lower; // the limits above and below (upper infinite: grows without limit)
};

class OverdriveCurve : public ::testing::TestWithParam<OverdriveCurveCase>
{
};

// Every curve starts with slope 1, rises monotonically and stays within its limits (to
// rounding), and reaches them at large |v|.
TEST_P (OverdriveCurve, StaysWithinItsLimitsAndApproachesThem)
{
    const auto c = GetParam();
    EXPECT_EQ (OverdriveEngine::clip (c.mode, 0.0), 0.0);
    EXPECT_NEAR (OverdriveEngine::clip (c.mode, 1e-6) / 1e-6, 1.0, 1e-6);
    EXPECT_NEAR (OverdriveEngine::clip (c.mode, -1e-6) / -1e-6, 1.0, 1e-6);

    double previous = -std::numeric_limits<double>::infinity();
    for (double e = -6.0; e <= 6.0; e += 0.001)
    {
        const double v = std::copysign (std::pow (10.0, std::abs (e)) - 1.0, e);
        const double y = OverdriveEngine::clip (c.mode, v);
        // Near the limits the curves are flat to the last bit: rounding may move them by one.
        ASSERT_GE (y, previous - 1e-15) << "not monotonic at " << v;
        ASSERT_LE (y, c.upper + 1e-15) << v;
        ASSERT_GE (y, c.lower - 1e-15) << v;
        previous = y;
    }
    EXPECT_NEAR (OverdriveEngine::clip (c.mode, -1e4), c.lower, 1e-6);
    if (std::isfinite (c.upper))
    {
        EXPECT_NEAR (OverdriveEngine::clip (c.mode, 1e4), c.upper, 1e-6);
    }
}

constexpr double unlimited = std::numeric_limits<double>::infinity();
INSTANTIATE_TEST_SUITE_P (Modes, OverdriveCurve,
                          ::testing::Values (OverdriveCurveCase { 0, 0.25, -0.25 }, OverdriveCurveCase { 1, 0.28, -0.22 }, OverdriveCurveCase { 2, unlimited, -0.15 }),
                          [] (const auto& caseInfo) { return std::string (OverdriveDescription::modes[caseInfo.param.mode]); });

// Above 0 the asymmetric curve grows logarithmically: each tenfold of v adds 0.2 ln 10.
TEST (OverdriveEngine, AsymmetricCurveGrowsLogarithmicallyAbove)
{
    for (double v : { 10.0, 100.0, 1e4 })
        EXPECT_NEAR (OverdriveEngine::clip (OverdriveEngine::asymmetric, 10.0 * v) - OverdriveEngine::clip (OverdriveEngine::asymmetric, v),
                     0.2 * std::log (10.0), 1e-3)
            << v;
    EXPECT_GT (OverdriveEngine::clip (OverdriveEngine::asymmetric, 1e6), 2.5);
}

//==============================================================================
// The curves heard in the output: at full drive a 100 Hz sine's band is clipped hard, and slowly
// enough that the tone filter does not overshoot; the clipper's output swings between the
// curve's limits. The largest and smallest value, once the band filters have settled.
static std::pair<double, double> clipperExtremes (int mode, double amplitude)
{
    auto engine = preparedEngine (overdrive (1.0f, 1.0f, mode));
    const auto input = sine (int (0.08 * testRate), amplitude, 100.0);
    auto s = input;
    processAll (engine, s);
    const auto clipped = clipperOutputOf (input.left, s.left, makeupGain (mode, 1.0), engine.toneCutoffHz());
    const auto begin = clipped.begin() + int (0.02 * testRate);
    return { *std::max_element (begin, clipped.end()), *std::min_element (begin, clipped.end()) };
}

struct BoundsCase
{
    int mode;
    double amplitude;
    double peak, trough;
};

class OverdriveClippedBand : public ::testing::TestWithParam<BoundsCase>
{
};

TEST_P (OverdriveClippedBand, ClipperSwingsBetweenTheCurvesLimits)
{
    const auto c = GetParam();
    const auto [peak, trough] = clipperExtremes (c.mode, c.amplitude);
    EXPECT_NEAR (peak, c.peak, 0.003);
    EXPECT_NEAR (trough, c.trough, 0.003);
}

INSTANTIATE_TEST_SUITE_P (Modes, OverdriveClippedBand,
                          ::testing::Values (BoundsCase { 0, 0.5, 0.25, -0.25 }, BoundsCase { 0, 1.0, 0.25, -0.25 },
                                             BoundsCase { 1, 0.5, 0.28, -0.22 }, BoundsCase { 1, 1.0, 0.28, -0.22 }),
                          [] (const auto& caseInfo) {
                              return std::string (OverdriveDescription::modes[caseInfo.param.mode]) + "At"
                                     + std::to_string (int (caseInfo.param.amplitude * 100.0)) + "Percent";
                          });

// The asymmetric clipper flattens at -0.15 below, while its peak grows with the logarithm of the
// level: four times the input adds 0.2 ln 4.
TEST (OverdriveEngine, AsymmetricClipperGrowsLogarithmicallyAbove)
{
    const auto [quietPeak, quietTrough] = clipperExtremes (OverdriveEngine::asymmetric, 0.25);
    const auto [loudPeak, loudTrough] = clipperExtremes (OverdriveEngine::asymmetric, 1.0);
    EXPECT_NEAR (quietTrough, -0.15, 0.006);
    EXPECT_NEAR (loudTrough, -0.15, 0.006);
    EXPECT_GT (quietPeak, 0.5);
    EXPECT_NEAR (loudPeak - quietPeak, 0.2 * std::log (4.0), 0.003);
}

// Sum of |h| over an impulse response: the most a filter can raise a signal's peak.
template <typename Filter>
double peakGainOf (Filter&& filter)
{
    double sum = 0.0;
    for (int i = 0; i < 48000; ++i)
        sum += std::abs (filter (i == 0 ? 1.0 : 0.0));
    return sum;
}

// Without a limiter of its own the engine stays bounded by its curves. For inputs within +-1:
// the band filters raise a peak at most by their impulse responses' sums, the 10 Hz high-pass at
// most doubles the clipper's swing, and the tone filter raises the sum by its own impulse sum.
TEST (OverdriveEngine, FullScaleInputStaysWithinTheBoundOfItsCurves)
{
    OnePoleTpt high, low;
    high.setCutoff (720.0, testRate, 0.49);
    low.setCutoff (6000.0, testRate, 0.49);
    const double bandGain = peakGainOf ([&] (double x) { return low.lowpass (high.highpass (x)); });

    for (int mode = 0; mode < 3; ++mode)
        for (float tone : { -1.0f, 1.0f })
        {
            auto engine = preparedEngine (overdrive (1.0f, tone, mode));
            SvfTpt toneFilter;
            toneFilter.setFromG (std::tan (kPi * engine.toneCutoffHz() / testRate), std::sqrt (2.0));
            const double toneGain = peakGainOf ([&] (double x) { return toneFilter.process (x).low; });

            const double largestV = (std::pow (10.0, 36.0 / 20.0) - 1.0) * bandGain;
            const double swing = OverdriveEngine::clip (mode, largestV) - OverdriveEngine::clip (mode, -largestV);
            const double bound = makeupGain (mode, 1.0) * toneGain * (1.0 + 2.0 * swing);

            auto s = noise (48000, 1.0f, 40u + uint32_t (mode));
            for (size_t i = 24000; i < s.left.size(); ++i) // then a full-scale square wave
                s.left[i] = s.right[i] = (i / 24) % 2 != 0 ? 1.0f : -1.0f;
            processAll (engine, s);
            float largest = 0.0f;
            for (size_t i = 0; i < s.left.size(); ++i)
                largest = std::max ({ largest, std::abs (s.left[i]), std::abs (s.right[i]) });
            EXPECT_LT (largest, bound) << "mode " << mode << " tone " << tone;
            RecordProperty ("largestOfMode" + std::to_string (mode) + (tone < 0.0f ? "Dark" : "Bright"), testing::PrintToString (largest));
        }
}

//==============================================================================
struct OverdriveMakeupCase
{
    int mode;
    float drive;
    double expectedDb;
};

class OverdriveMakeup : public ::testing::TestWithParam<OverdriveMakeupCase>
{
};

// The makeup sets the output level per mode and drive. A loud 100 Hz sine passes the tone filter
// whole and dwarfs the clipped band (bounded by the curve, and a quarter-period out of phase), so
// the fundamental's gain is the makeup.
TEST_P (OverdriveMakeup, LoudLowSineComesOutAtTheMakeupGain)
{
    const auto c = GetParam();
    constexpr double amplitude = 100.0;
    const auto out = processed (overdrive (c.drive, 1.0f, c.mode), sine (24000, amplitude, 100.0));
    EXPECT_NEAR (toDb (amplitudeAt (out.left, 100.0, 9600, 14400) / amplitude), c.expectedDb, 0.05);
}

// Table points, and points between them (interpolated linearly in dB).
INSTANTIATE_TEST_SUITE_P (ModesAndDrives, OverdriveMakeup,
                          ::testing::Values (OverdriveMakeupCase { 0, 1.0f, -6.34 }, OverdriveMakeupCase { 0, 0.1f, -0.17 }, OverdriveMakeupCase { 0, 0.45f, -4.80 },
                                             OverdriveMakeupCase { 1, 0.55f, -5.885 }, OverdriveMakeupCase { 1, 1.0f, -6.39 }, OverdriveMakeupCase { 1, 0.2f, -1.95 },
                                             OverdriveMakeupCase { 2, 1.0f, -10.0 }, OverdriveMakeupCase { 2, 0.35f, -3.99 }, OverdriveMakeupCase { 2, 0.05f, -0.09 }),
                          [] (const auto& caseInfo) { return "Case" + std::to_string (caseInfo.index); });

//==============================================================================
// The tone low-pass on its own: two engines alike but for the tone, on a quiet sine (every curve
// is linear there). Their ratio is the tone filter's response against the +100 % setting, whose
// corner lies far above; it falls through -3 dB at the tone's corner.
static double measuredToneCornerHz (float tone, double from, double to, double step)
{
    auto responseDb = [&] (double hz) {
        const auto input = sine (24000, 0.001, hz);
        const auto shaped = processed (overdrive (0.1f, tone, 0), input);
        const auto open = processed (overdrive (0.1f, 1.0f, 0), input);
        return toDb (amplitudeAt (shaped.left, hz, 4800, 19200) / amplitudeAt (open.left, hz, 4800, 19200));
    };
    const double halfPower = toDb (std::sqrt (0.5));
    double previousHz = from, previousDb = responseDb (from);
    for (double hz = from + step; hz <= to; hz += step)
    {
        const double db = responseDb (hz);
        if (db < halfPower && previousDb >= halfPower)
            return previousHz + (hz - previousHz) * (previousDb - halfPower) / (previousDb - db);
        previousHz = hz;
        previousDb = db;
    }
    return 0.0;
}

TEST (OverdriveEngine, ToneAtMinusHundredPercentCutsNear1290Hz)
{
    EXPECT_NEAR (measuredToneCornerHz (-1.0f, 1100.0, 1500.0, 25.0), 1292.7, 6.0);
}

TEST (OverdriveEngine, ToneAtZeroCutsNear4200Hz)
{
    EXPECT_NEAR (measuredToneCornerHz (0.0f, 3600.0, 4800.0, 100.0), 4200.0, 60.0);
}

// The tone glides, and its filter is redesigned once per 16 samples of a call, not in between.
TEST (OverdriveEngine, ToneFilterIsRedesignedEverySixteenSamples)
{
    auto engine = preparedEngine (overdrive (0.5f, -1.0f, 0));
    EXPECT_NEAR (engine.toneCutoffHz(), 4200.0 * std::exp2 (-1.7), 1e-9);
    engine.setParameters (overdrive (0.5f, 1.0f, 0));

    auto s = noise (64, 0.3f, 8);
    std::vector<double> designed;
    for (int call = 0; call < 4; ++call)
    {
        // A 64-sample call samples the cut-off at its start; single samples then show the cadence.
        engine.process (s.left.data(), s.right.data(), 40);
        designed.push_back (engine.toneCutoffHz());
        for (int i = 0; i < 24; ++i)
        {
            engine.process (s.left.data(), s.right.data(), 1);
            designed.push_back (engine.toneCutoffHz());
        }
    }
    // Each single-sample call is a chunk of its own: the design moves on every one of them.
    for (size_t i = 1; i < designed.size(); ++i)
        EXPECT_GT (designed[i], designed[i - 1]) << i;

    // Within one call of 40 samples the design moves three times (samples 0, 16 and 32).
    OverdriveEngine probe = preparedEngine (overdrive (0.5f, -1.0f, 0));
    probe.setParameters (overdrive (0.5f, 1.0f, 0));
    auto t = noise (40, 0.3f, 9);
    probe.process (t.left.data(), t.right.data(), 40);
    const double afterOneCall = probe.toneCutoffHz();
    OverdriveEngine stepped = preparedEngine (overdrive (0.5f, -1.0f, 0));
    stepped.setParameters (overdrive (0.5f, 1.0f, 0));
    auto u = noise (40, 0.3f, 9);
    for (int start : { 0, 16, 32 })
        stepped.process (u.left.data() + start, u.right.data() + start, std::min (16, 40 - start));
    EXPECT_EQ (afterOneCall, stepped.toneCutoffHz());
    EXPECT_TRUE (bitIdentical (t.left, u.left));
}

// With nothing gliding, how the chain cuts the calls does not change a sample.
TEST (OverdriveEngine, SettledEngineDoesNotDependOnCallSizes)
{
    const auto input = noise (20000, 0.5f, 31);
    auto run = [&] (int chunk) {
        auto engine = preparedEngine (overdrive (0.8f, -0.3f, 2, 1.5f));
        auto s = input;
        processAll (engine, s, chunk);
        return s;
    };
    const auto reference = run (32);
    for (int chunk : { 1, 7, 16, 128, 1000 })
    {
        const auto s = run (chunk);
        EXPECT_TRUE (bitIdentical (s.left, reference.left)) << chunk;
        EXPECT_TRUE (bitIdentical (s.right, reference.right)) << chunk;
    }
}

//==============================================================================
// The gain reading is the output peak against the input peak of the call, in dB.
TEST (OverdriveEngine, GainReadingIsThePeakRatioOfTheCall)
{
    auto engine = preparedEngine (overdrive (0.9f, 0.0f, 1));
    auto s = noise (4800, 0.7f, 14);
    processAll (engine, s);

    const auto input = noise (32, 0.7f, 15);
    auto block = input;
    engine.process (block.left.data(), block.right.data(), 32);
    float inPeak = 0.0f, outPeak = 0.0f;
    for (size_t i = 0; i < 32; ++i)
    {
        inPeak = std::max ({ inPeak, std::abs (input.left[i]), std::abs (input.right[i]) });
        outPeak = std::max ({ outPeak, std::abs (block.left[i]), std::abs (block.right[i]) });
    }
    EXPECT_NEAR (engine.gainReadingDb, toDb (double (outPeak) / double (inPeak)), 1e-4);
    EXPECT_LT (engine.gainReadingDb, -1.0); // the makeup takes level off

    // Below an input peak of 1e-9 the reading is 0.
    std::vector<float> tinyLeft (32, 0.9e-9f), tinyRight (32, -0.9e-9f);
    engine.process (tinyLeft.data(), tinyRight.data(), 32);
    EXPECT_EQ (engine.gainReadingDb, 0.0f);
}

//==============================================================================
// Transistor and Asymmetric share their makeup at one drive between 40 % and 50 %: found there,
// a blend between the two changes the curve and nothing else.
static float driveWhereTransistorAndAsymmetricMakeupsMeet()
{
    double low = 0.4, high = 0.5;
    for (int i = 0; i < 60; ++i)
    {
        const double mid = 0.5 * (low + high);
        const double difference = OverdriveEngine::makeupDb (OverdriveEngine::transistor, mid) - OverdriveEngine::makeupDb (OverdriveEngine::asymmetric, mid);
        (difference < 0.0 ? low : high) = mid;
    }
    return float (low);
}

// Where a blend from Transistor to Asymmetric stands j samples after the first switch (1 is fully
// Asymmetric).
using BlendPosition = double (*) (size_t j);

struct PeriodShare
{
    double measured, expected;
};

// How far a switched engine has moved from Transistor towards Asymmetric, per period of a 2 kHz
// sine (24 samples) from the first switch on: its distance from an engine held at Transistor,
// projected on the difference between engines held at each mode. The curves reach the output
// through linear filters only: the difference of the held engines, with the 10 Hz high-pass
// undone, is the difference of the curves, low-passed; weighted by the blend's position and
// high-passed again it is what the switched engine should show (the position moves slowly enough
// to pass the tone filter as it is).
static std::vector<PeriodShare> asymmetricShareAfter (const std::vector<std::pair<size_t, int>>& switches, int periods, BlendPosition position)
{
    constexpr size_t period = 24, firstSwitch = 14400; // after 0.3 s of settling
    const float drive = driveWhereTransistorAndAsymmetricMakeupsMeet();
    const auto input = sine (int (firstSwitch + period * size_t (periods)), 0.5, 2000.0);

    auto run = [&] (int mode, const std::vector<std::pair<size_t, int>>& schedule) {
        auto engine = preparedEngine (overdrive (drive, 1.0f, mode));
        auto s = input;
        size_t done = 0;
        for (const auto& [offset, next] : schedule)
        {
            processRange (engine, s, done, firstSwitch + offset);
            engine.setParameters (overdrive (drive, 1.0f, next));
            done = firstSwitch + offset;
        }
        processRange (engine, s, done, s.left.size());
        return s.left;
    };
    const auto transistor = run (OverdriveEngine::transistor, {});
    const auto asymmetric = run (OverdriveEngine::asymmetric, {});
    const auto switched = run (OverdriveEngine::transistor, switches);

    OnePoleTpt undo, redo;
    undo.setCutoff (10.0, testRate, 0.49);
    redo.setCutoff (10.0, testRate, 0.49);
    std::vector<double> expectedDistance (input.left.size());
    for (size_t i = 0; i < expectedDistance.size(); ++i)
    {
        const double curves = (double (asymmetric[i]) - transistor[i]) / (1.0 - undo.G) + undo.s;
        undo.lowpass (curves);
        expectedDistance[i] = redo.highpass ((i < firstSwitch ? 0.0 : position (i - firstSwitch)) * curves);
    }

    std::vector<PeriodShare> shares;
    for (size_t k = 0; k < size_t (periods); ++k)
    {
        double along = 0.0, expected = 0.0, norm = 0.0;
        for (size_t i = firstSwitch + k * period; i < firstSwitch + (k + 1) * period; ++i)
        {
            const double difference = double (asymmetric[i]) - transistor[i];
            along += (double (switched[i]) - transistor[i]) * difference;
            expected += expectedDistance[i] * difference;
            norm += difference * difference;
        }
        shares.push_back ({ along / norm, expected / norm });
    }
    return shares;
}

// The tone filter delays the blend by under a sample: 0.003 of a 240-sample ramp.
constexpr double shareTolerance = 0.004;

// A linear ramp over 5 ms at 48 kHz: after sample j of the blend it stands at (j + 1) / 240.
static double rampPosition (size_t j) { return std::min (double (j + 1) / 240.0, 1.0); }

TEST (OverdriveEngine, ModeSwitchBlendsTheCurvesOverFiveMilliseconds)
{
    const auto shares = asymmetricShareAfter ({ { 0, OverdriveEngine::asymmetric } }, 16, rampPosition);
    for (size_t k = 0; k < shares.size(); ++k)
        EXPECT_NEAR (shares[k].measured, shares[k].expected, shareTolerance) << "period " << k;
    EXPECT_LT (shares[9].measured, 0.99);  // still blending in the tenth period
    EXPECT_GT (shares[10].measured, 0.995); // and done after 5 ms
}

// A switch back after 2 ms, with the blend 40 % of the way: the next blend starts from the mode
// that was current (fully Asymmetric) and runs a whole 5 ms back to Transistor.
TEST (OverdriveEngine, SecondSwitchDuringTheBlendRestartsItFromTheCurrentMode)
{
    const auto shares = asymmetricShareAfter ({ { 0, OverdriveEngine::asymmetric }, { 96, OverdriveEngine::transistor } }, 20,
                                              [] (size_t j) { return j < 96 ? rampPosition (j) : 1.0 - rampPosition (j - 96); });
    for (size_t k = 0; k < shares.size(); ++k)
    {
        if (k != 4) // the period of the jump, which the tone filter rounds off
        {
            EXPECT_NEAR (shares[k].measured, shares[k].expected, shareTolerance) << "period " << k;
        }
    }
    EXPECT_GT (shares[4].measured, 0.97); // back at the mode that was current
    EXPECT_GT (shares[13].measured, 0.01); // and the way back takes the whole 5 ms
    EXPECT_LT (shares[14].measured, 0.005);
}
