/*
 * Feeds synthetic sines and noise through ExciterEngine and judges the result against the
 * untouched input. An engine is prepared with a rate and a first setting, takes later settings
 * through setParameters, and processes both channels in place while updating gainReadingDb. Tests
 * of what is added subtract the input from the output and measure the RMS or the amplitude of
 * single frequencies. Tests of neutrality, call sizes, restarts and rate fallback compare bits
 * instead, so there even a rounding difference fails. Engines keep their state between calls, so
 * the order of prepare, setParameters and process is part of each test.
 */
#include "dsp/ExciterEngine.h"
#include "dsp/ExactCompare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace
{
// amplitudeAt and highPassMagnitude read this constant rather than taking a rate, so they hold
// only for signals processed at 48 kHz.
constexpr double testRate = 48000.0;

// A width of 1 leaves the stereo image alone, which the bit-identity tests rely on when they leave
// the argument out.
ExciterParams makeParams (float amount, float frequency, float harmonics, float width = 1.0f)
{
    ExciterParams p;
    p.amount = amount;
    p.frequency = frequency;
    p.harmonics = harmonics;
    p.width = width;
    return p;
}

// Both channels must have the same length: the processing helpers take the sample count from the
// left one and use it for both.
struct Stereo
{
    std::vector<float> left, right;
};

// Both channels carry the same samples, so tests on a sine can measure the left one alone. The
// phase is computed in double from the sample index, so no error builds up over long signals.
Stereo sine (int n, float amplitude, double hz, double rate = testRate)
{
    Stereo s { std::vector<float> (size_t (n)), std::vector<float> (size_t (n)) };
    for (int i = 0; i < n; ++i)
        s.left[size_t (i)] = s.right[size_t (i)] = amplitude * float (std::sin (2.0 * kPi * hz * i / rate));
    return s;
}

// Repeatable noise from a 32-bit linear congruential generator whose overflow wraps by design. The
// top 24 bits fit a float exactly: 0 maps to -1, 8388608 to 0 and 16777215 to just under 1, before
// the amplitude is applied. Left and right take alternate draws, so the channels differ.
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

// Overwrites the signal and returns the reading of the last call only, not one for the whole
// signal. The last chunk is shorter when the length is not a multiple of the chunk size.
float processInChunks (ExciterEngine& engine, Stereo& s, int chunk = 32)
{
    const int n = int (s.left.size());
    for (int start = 0; start < n; start += chunk)
        engine.process (s.left.data() + start, s.right.data() + start, std::min (chunk, n - start));
    return engine.gainReadingDb;
}

// The parameters go in through prepare, so the engine starts on them without a glide. Tests that
// want a glide call setParameters afterwards.
ExciterEngine preparedEngine (const ExciterParams& p, double rate = testRate)
{
    ExciterEngine engine;
    engine.prepare (rate, p);
    return engine;
}

// The output of a freshly prepared engine, processed in chunks of 32.
Stereo processed (const ExciterParams& p, Stereo s, double rate = testRate)
{
    // The signal is passed by value, so the caller's input survives for comparison with the
    // returned output.
    auto engine = preparedEngine (p, rate);
    processInChunks (engine, s);
    return s;
}

// Subtracts in double so that small additions are not lost to another float rounding. b must be at
// least as long as a.
std::vector<double> difference (const std::vector<float>& a, const std::vector<float>& b)
{
    std::vector<double> d (a.size());
    for (size_t i = 0; i < a.size(); ++i)
        d[i] = double (a[i]) - double (b[i]);
    return d;
}

// Amplitude of one frequency over a window of whole periods.
template <typename Sample>
double amplitudeAt (const std::vector<Sample>& x, double hz, size_t begin, size_t count)
{
    // Correlates with a cosine and a sine, so the phase at the window's start does not matter. A
    // sine of amplitude A over whole periods gives re = 0 and im = A * count / 2, and the last
    // line scales that back to A. With a broken period, other frequencies would leak into the
    // result.
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < count; ++i)
    {
        const double phase = 2.0 * kPi * hz * double (i) / testRate;
        re += double (x[begin + i]) * std::cos (phase);
        im += double (x[begin + i]) * std::sin (phase);
    }
    return 2.0 * std::sqrt (re * re + im * im) / double (count);
}

// Runs from begin to the end of the signal; begin must be below the size, or the mean divides by
// zero.
template <typename Sample>
double rms (const std::vector<Sample>& x, size_t begin)
{
    double sum = 0.0;
    for (size_t i = begin; i < x.size(); ++i)
        sum += double (x[i]) * double (x[i]);
    return std::sqrt (sum / double (x.size() - begin));
}

// Compares bytes, not values, so it is stricter than ==: +0 and -0 count as different.
bool bitIdentical (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

// A gain of 0 gives minus infinity, which still passes the upper-bound checks on components that
// should be missing.
double toDb (double gain) { return 20.0 * std::log10 (gain); }

// Magnitude of the engine's 12 dB/octave high-pass (Butterworth, bilinear) at hz.
double highPassMagnitude (double hz, double cutoff)
{
    // The tangents account for the bilinear transform's frequency warping. At the cutoff w is 1
    // and the magnitude 0.707 (-3.01 dB); for 4 kHz over a 1 kHz cutoff w is about 4.09 and the
    // magnitude about 0.998.
    const double w = std::tan (kPi * hz / testRate) / std::tan (kPi * cutoff / testRate);
    return w * w / std::sqrt (1.0 + w * w * w * w);
}

// Settled for half a second, then a window of 0.1 s: whole periods of every frequency on a 10 Hz grid.
constexpr size_t settle = 24000, window = 4800;
} // namespace

//==============================================================================
class ExciterNeutral : public ::testing::TestWithParam<ExciterParams>
{
};

// With no amount and a width of 1 the samples must come through untouched, whatever the frequency
// and harmonics. The case with an amount of -0.5 requires a negative amount to act as 0.
TEST_P (ExciterNeutral, AmountZeroIsBitIdenticalWithZeroReading)
{
    auto engine = preparedEngine (GetParam());
    const auto input = noise (4096, 0.8f, 11);
    auto s = input;
    const float reading = processInChunks (engine, s);
    EXPECT_TRUE (bitIdentical (s.left, input.left));
    EXPECT_TRUE (bitIdentical (s.right, input.right));
    EXPECT_EQ (reading, 0.0f);
}

INSTANTIATE_TEST_SUITE_P (FrequenciesAndHarmonics, ExciterNeutral,
                          ::testing::Values (makeParams (0.0f, 3000.0f, 0.0f), makeParams (0.0f, 1000.0f, -1.0f),
                                             makeParams (0.0f, 16000.0f, 1.0f), makeParams (-0.5f, 5000.0f, 0.4f)),
                          [] (const auto& caseInfo) { return "Setting" + std::to_string (caseInfo.index); });

// An exponential glide by itself only nears 0, so exact identity needs it to land there. The check
// uses new noise after the glide, because the glide's own output is still altered.
TEST (ExciterEngine, ReturnsToBitIdenticalOnceTheAmountHasGlidedToZero)
{
    auto engine = preparedEngine (makeParams (1.0f, 2000.0f, 0.3f));
    auto driven = noise (4800, 0.5f, 3);
    processInChunks (engine, driven);

    engine.setParameters (makeParams (0.0f, 2000.0f, 0.3f));
    auto glide = noise (48000, 0.5f, 4); // 1 s: far beyond the 20 ms glide's snap
    processInChunks (engine, glide);

    const auto input = noise (4096, 0.5f, 5);
    auto s = input;
    EXPECT_EQ (processInChunks (engine, s), 0.0f);
    EXPECT_TRUE (bitIdentical (s.left, input.left));
    EXPECT_TRUE (bitIdentical (s.right, input.right));
}

//==============================================================================
struct BelowCase
{
    double sineHz;
    float frequency;
};

class ExciterBelowTheFrequency : public ::testing::TestWithParam<BelowCase>
{
};

// Its band above the frequency is tiny, and so is all it can add.
TEST_P (ExciterBelowTheFrequency, SinePassesEssentiallyUnchanged)
{
    // The three sines lie about 27 to 30 times below their setting, where one second-order
    // high-pass alone already leaves roughly a thousandth.
    const auto c = GetParam();
    const auto input = sine (48000, 0.5f, c.sineHz);
    const auto out = processed (makeParams (1.0f, c.frequency, 0.0f), input);
    // The first half second is skipped on both sides of the ratio, so the filters' start-up does
    // not count. The -60 dB limit means that at most a thousandth of the input's RMS is added.
    const double addedDb = toDb (rms (difference (out.left, input.left), settle) / rms (input.left, settle));
    EXPECT_LT (addedDb, -60.0);
}

INSTANTIATE_TEST_SUITE_P (Cases, ExciterBelowTheFrequency,
                          ::testing::Values (BelowCase { 100.0, 3000.0f }, BelowCase { 300.0, 8000.0f },
                                             BelowCase { 600.0, 16000.0f }),
                          [] (const auto& caseInfo) {
                              return std::to_string (int (caseInfo.param.sineHz)) + "HzAt" + std::to_string (int (caseInfo.param.frequency));
                          });

// The counterpart: the same kind of sine above the frequency gets plenty added.
TEST (ExciterEngine, SineAboveTheFrequencyGainsClearlyAudibleHarmonics)
{
    const auto input = sine (48000, 0.5f, 6000.0);
    const auto out = processed (makeParams (1.0f, 3000.0f, 0.0f), input);
    EXPECT_GT (toDb (rms (difference (out.left, input.left), settle) / rms (input.left, settle)), -6.0);
}

//==============================================================================
struct HarmonicCase
{
    // -1 asks for the even harmonic alone, 1 for the odd one alone, and 0 for both, each at -3.01
    // dB, so that their powers add up to that of a single one.
    float harmonics;
    double secondDb, thirdDb; // expected relative to the high-passed band's amplitude (-inf: absent)
};

class ExciterHarmonics : public ::testing::TestWithParam<HarmonicCase>
{
};

// A 4 kHz sine above a 1 kHz setting: the band is the sine through one high-pass; the generator
// makes the Chebyshev harmonics of it at the band's own level (times the weight), which the second
// high-pass passes almost whole. What it adds at the fundamental must vanish once the correlation
// averages have settled.
TEST_P (ExciterHarmonics, ChebyshevTermsMakeOnlyTheirOwnHarmonic)
{
    const auto c = GetParam();
    // At 48 kHz the sine has 12 samples a period, so the 4800-sample window holds 400 whole
    // periods. Its harmonics up to the fourth, 16 kHz, stay below half the rate.
    constexpr double hz = 4000.0, cutoff = 1000.0;
    constexpr float amplitude = 0.5f;
    const auto input = sine (int (settle + window), amplitude, hz);
    const auto out = processed (makeParams (1.0f, float (cutoff), c.harmonics), input);
    const auto added = difference (out.left, input.left);

    const double band = amplitude * highPassMagnitude (hz, cutoff);
    // Dividing by the second high-pass's magnitude at the harmonic undoes its small loss, leaving
    // the generator's weight to compare with the expected value.
    const double second = amplitudeAt (added, 2.0 * hz, settle, window) / (band * highPassMagnitude (2.0 * hz, cutoff));
    const double third = amplitudeAt (added, 3.0 * hz, settle, window) / (band * highPassMagnitude (3.0 * hz, cutoff));
    const double fundamental = amplitudeAt (added, hz, settle, window) / band;

    for (const auto& [measured, expected, name] : { std::tuple { second, c.secondDb, "second" }, std::tuple { third, c.thirdDb, "third" } })
    {
        // A tolerance around minus infinity is meaningless, so an absent harmonic gets an upper
        // limit instead.
        if (std::isinf (expected))
            EXPECT_LT (toDb (measured), -80.0) << name;
        else
            EXPECT_NEAR (toDb (measured), expected, 0.5) << name;
    }
    EXPECT_LT (toDb (fundamental), -40.0) << "a copy of the fundamental is added"; // -20 dB without the correlation step
    EXPECT_LT (toDb (amplitudeAt (added, 4.0 * hz, settle, window) / band), -30.0) << "fourth harmonic";
}

constexpr double absent = -std::numeric_limits<double>::infinity();
INSTANTIATE_TEST_SUITE_P (EvenOdd, ExciterHarmonics,
                          ::testing::Values (HarmonicCase { -1.0f, 0.0, absent }, HarmonicCase { 1.0f, absent, 0.0 },
                                             HarmonicCase { 0.0f, -3.01, -3.01 }),
                          [] (const auto& caseInfo) {
                              return caseInfo.param.harmonics < 0.0f ? std::string ("Even") : caseInfo.param.harmonics > 0.0f ? std::string ("Odd") : std::string ("Both");
                          });

//==============================================================================
// The generator does not depend on the amount; what it adds is scaled by amount^1.5.
TEST (ExciterEngine, AddedSignalGrowsAsAmountToTheThreeHalves)
{
    const auto input = noise (48000, 0.4f, 21);
    // Each amount gets a fresh engine and the same noise, so the ratios below depend on the amount
    // alone. The RMS can start at sample 0 because the engine is prepared at its amount and does
    // not glide.
    auto addedRms = [&] (float amount) {
        const auto out = processed (makeParams (amount, 2500.0f, 0.2f), input);
        return rms (difference (out.left, input.left), 0);
    };
    const double full = addedRms (1.0f);
    // Guards the ratios: with almost nothing added, the divisions by full would say nothing.
    ASSERT_GT (full, 0.01);
    for (float amount : { 0.5f, 0.25f, 0.8f })
        EXPECT_NEAR (addedRms (amount) / full, std::pow (double (amount), 1.5), 1e-4) << "amount " << amount;
    // Pins the exponent with a plain number as well: 0.5^1.5 = 0.3536.
    EXPECT_NEAR (addedRms (0.5f) / full, 0.354, 0.001);
}

//==============================================================================
// Frequency moves glide in octaves, one step per 16 samples, and land on the target.
TEST (ExciterEngine, FrequencyGlidesInOctavesInSixteenSampleSteps)
{
    auto engine = preparedEngine (makeParams (1.0f, 1000.0f, 0.0f));
    EXPECT_EQ (engine.highPassFrequency(), 1000.0);
    engine.setParameters (makeParams (1.0f, 16000.0f, 0.0f));

    auto s = noise (48000, 0.3f, 8);
    std::vector<double> hz;
    for (size_t i = 0; i < s.left.size(); ++i)
    {
        // One sample a call makes every step visible: hz[i] is the frequency after i + 1 samples.
        engine.process (&s.left[i], &s.right[i], 1);
        hz.push_back (engine.highPassFrequency());
    }

    int steps = 0;
    for (size_t i = 1; i < hz.size(); ++i)
        if (! isExactly (hz[i], hz[i - 1]))
        {
            // Steps fall on the last sample of each group of 16, the first possible one at i = 15.
            EXPECT_EQ ((i + 1) % 16, 0u) << "a step at sample " << i;
            EXPECT_GT (hz[i], hz[i - 1]);
            ++steps;
        }
    EXPECT_GT (steps, 30);

    // After the 20 ms time constant the distance in octaves has fallen to 1/e (5.8 kHz); a glide in
    // hertz would be at 10.5 kHz.
    EXPECT_NEAR (hz[959], 1000.0 * std::exp2 (4.0 * (1.0 - 1.0 / std::exp (1.0))), 150.0);
    // Exact equality: the glide has to end on the target itself, not merely close to it.
    EXPECT_EQ (hz.back(), 16000.0);
}

// The engine holds coefficients over stretches between steps; how the chain cuts the calls must
// not matter, glides or not.
TEST (ExciterEngine, CallSizesDoNotChangeTheResult)
{
    const auto input = noise (20000, 0.5f, 31);
    auto run = [&] (int chunk) {
        // Starting at amount 0 makes the generator start up in the middle of the run, so that
        // transition is covered too.
        auto engine = preparedEngine (makeParams (0.0f, 1000.0f, -1.0f));
        auto s = input;
        const int n = int (s.left.size());
        for (int start = 0; start < n; start += chunk)
        {
            // From each change point on, the setting is sent again before every call, and from
            // 8960 on both are sent in turn. The number of repeats depends on the chunk size, so
            // sending a setting again must not disturb a running glide.
            if (start >= 3584)
                engine.setParameters (makeParams (0.9f, 12000.0f, 0.7f, 1.4f));
            if (start >= 8960)
                engine.setParameters (makeParams (0.6f, 1500.0f, -0.2f, 0.5f));
            engine.process (s.left.data() + start, s.right.data() + start, std::min (chunk, n - start));
        }
        return s;
    };
    const auto reference = run (1);
    for (int chunk : { 7, 16, 32, 256 }) // all divide the change points
    {
        const auto s = run (chunk);
        EXPECT_TRUE (bitIdentical (s.left, reference.left)) << "chunk " << chunk;
        EXPECT_TRUE (bitIdentical (s.right, reference.right)) << "chunk " << chunk;
    }
}

//==============================================================================
// Once the amount has been 0, the generator starts again from cleared memories: the result equals
// that of an engine that never ran.
TEST (ExciterEngine, GeneratorRestartsFromClearedMemories)
{
    const auto settings = makeParams (1.0f, 4000.0f, 0.5f);
    const auto silent = makeParams (0.0f, 4000.0f, 0.5f);

    auto used = preparedEngine (settings);
    auto history = noise (9600, 0.9f, 41);
    processInChunks (used, history);
    used.setParameters (silent);
    auto fade = noise (48000, 0.9f, 42);
    processInChunks (used, fade);

    // Prepared silent rather than at the target, so its amount glides up from 0 just as the used
    // engine's does. Prepared at full amount it would skip that glide and the outputs would
    // differ.
    auto fresh = preparedEngine (silent);
    used.setParameters (settings);
    fresh.setParameters (settings);
    auto a = noise (9600, 0.5f, 43), b = a;
    processInChunks (used, a);
    processInChunks (fresh, b);
    EXPECT_TRUE (bitIdentical (a.left, b.left));
    EXPECT_TRUE (bitIdentical (a.right, b.right));
}

//==============================================================================
TEST (ExciterEngine, NoOutputBeyondFourOnceTheLimiterIsOn)
{
    auto s = sine (9600, 3.5f, 6000.0);
    s.right = noise (9600, 3.5f, 9).right;
    processed (makeParams (1.0f, 2000.0f, 1.0f, 2.0f), s);
    float peak = 0.0f;
    for (const auto* channel : { &s.left, &s.right })
        for (float v : *channel)
            peak = std::max (peak, std::abs (v));
    EXPECT_LE (peak, 4.0f);
    EXPECT_GT (peak, 3.0f) << "the material must reach the limiter's shoulder";
}

TEST (ExciterEngine, GainReadingComparesThePeaksOfTheCall)
{
    auto engine = preparedEngine (makeParams (1.0f, 2000.0f, 0.0f));
    // 4800 samples are exactly 500 periods of 5 kHz, so the measured sine, which starts at phase
    // 0, continues this one without a jump.
    auto warm = sine (4800, 0.5f, 5000.0);
    processInChunks (engine, warm);

    const auto input = sine (480, 0.5f, 5000.0);
    auto s = input;
    // A single call, since the reading covers one call: in chunks it would describe only the last
    // few samples.
    engine.process (s.left.data(), s.right.data(), 480);
    float inPeak = 0.0f, outPeak = 0.0f;
    for (size_t i = 0; i < s.left.size(); ++i)
    {
        inPeak = std::max (inPeak, std::abs (input.left[i]));
        outPeak = std::max (outPeak, std::abs (s.left[i]));
    }
    // Makes sure there is a real gain to report, so a reading stuck at 0 cannot pass.
    EXPECT_GT (outPeak, inPeak * 1.05f);
    EXPECT_NEAR (engine.gainReadingDb, toDb (double (outPeak) / double (inPeak)), 1e-4);

    auto quiet = sine (480, 5e-7f, 5000.0);
    engine.process (quiet.left.data(), quiet.right.data(), 480);
    EXPECT_EQ (engine.gainReadingDb, 0.0f) << "an input peak at or below 1e-6 reads 0";
}

// At width 0 both channels become the mid signal. With the right silent that is half the left, an
// exact operation in float, hence the equality checks. The single call of 960 samples then reads
// 20 log10(0.5) = -6.02 dB.
TEST (ExciterEngine, WidthAloneIsActive)
{
    auto s = sine (960, 0.5f, 440.0);
    std::fill (s.right.begin(), s.right.end(), 0.0f);
    const auto input = s;
    auto engine = preparedEngine (makeParams (0.0f, 3000.0f, 0.0f, 0.0f));
    const float reading = processInChunks (engine, s, 960);
    for (size_t i = 0; i < s.left.size(); ++i)
    {
        ASSERT_EQ (s.left[i], s.right[i]);
        ASSERT_EQ (s.left[i], input.left[i] * 0.5f);
    }
    EXPECT_NEAR (reading, -6.0206, 1e-3);
}

// Bit identity with the 44.1 kHz run shows that the fallback applies to everything derived from
// the rate, not just to some of it.
TEST (ExciterEngine, NonPositiveRateActsAs44100)
{
    const auto p = makeParams (0.8f, 6000.0f, -0.4f, 1.2f);
    const auto input = noise (8192, 0.5f, 51);
    const auto reference = processed (p, input, 44100.0);
    for (double rate : { 0.0, -48000.0 })
    {
        const auto s = processed (p, input, rate);
        EXPECT_TRUE (bitIdentical (s.left, reference.left)) << "rate " << rate;
        EXPECT_TRUE (bitIdentical (s.right, reference.right)) << "rate " << rate;
    }
    const auto other = processed (p, input, 96000.0);
    EXPECT_FALSE (bitIdentical (other.left, reference.left)) << "the rate must matter for this to mean anything";
}

// Tries invalid values on both ways in: all four through prepare, then an infinite frequency and
// NaN harmonics through setParameters on the running engine. The second pass takes the first one's
// output as its input.
TEST (ExciterEngine, NonFiniteRecordFallsBackInsteadOfPoisoning)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    auto engine = preparedEngine (makeParams (nan, nan, nan, nan));
    auto s = noise (4800, 0.5f, 61);
    processInChunks (engine, s);
    engine.setParameters (makeParams (0.7f, std::numeric_limits<float>::infinity(), nan, 1.0f));
    processInChunks (engine, s);
    for (const auto* channel : { &s.left, &s.right })
        for (float v : *channel)
            ASSERT_TRUE (std::isfinite (v));
    EXPECT_TRUE (std::isfinite (engine.gainReadingDb));
}
