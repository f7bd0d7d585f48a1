#include "dsp/BassDriveEngine.h"

#include "core/ProcessorHarness.h"
#include "support/RecordOf.h"

#include <gtest/gtest.h>

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <random>
#include <thread>
#include <vector>

namespace
{
constexpr double testRate = 48000.0;

BassDriveParams bassDrive (float drive, float split, float grit, float blend, float width = 1.0f)
{
    return recordOf<BassDriveDescription> (drive, split, grit, blend, width);
}

struct Stereo
{
    std::vector<float> left, right;
    explicit Stereo (int n = 0) : left (size_t (n), 0.0f), right (size_t (n), 0.0f) {}
};

Stereo sine (int n, double amplitude, double hz, double rate = testRate)
{
    Stereo s (n);
    for (int i = 0; i < n; ++i)
        s.left[size_t (i)] = s.right[size_t (i)] = float (amplitude * std::sin (2.0 * kPi * hz * i / rate));
    return s;
}

Stereo gaussianNoise (int n, double rms, unsigned seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<double> normal (0.0, rms);
    Stereo s (n);
    for (int i = 0; i < n; ++i)
    {
        s.left[size_t (i)] = float (normal (random));
        s.right[size_t (i)] = float (normal (random));
    }
    return s;
}

// In chunks, as the chain calls an engine (32 samples at 1x).
void run (BassDriveEngine& engine, Stereo& s, int chunk = 32)
{
    const int n = int (s.left.size());
    for (int start = 0; start < n; start += chunk)
        engine.process (s.left.data() + start, s.right.data() + start, std::min (chunk, n - start));
}

Stereo processed (const BassDriveParams& p, Stereo s, double rate = testRate)
{
    BassDriveEngine engine;
    engine.prepare (rate, p);
    run (engine, s);
    return s;
}

// The complex amplitude of one frequency over [from, from + length) (whole periods of it).
std::complex<double> phasorAt (const std::vector<float>& x, double hz, size_t from, size_t length, double rate = testRate)
{
    std::complex<double> sum = 0.0;
    for (size_t i = from; i < from + length; ++i)
        sum += double (x[i]) * std::polar (1.0, -2.0 * kPi * hz * double (i) / rate);
    return 2.0 * sum / double (length);
}

double amplitudeAt (const std::vector<float>& x, double hz, size_t from, size_t length, double rate = testRate)
{
    return std::abs (phasorAt (x, hz, from, length, rate));
}

double db (double ratio) { return 20.0 * std::log10 (ratio); }

double rms (const std::vector<float>& x, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += double (x[i]) * x[i];
    return std::sqrt (sum / double (x.size() - from));
}

// A second of a tone through the engine; levels of its first harmonics in dB against the input
// amplitude, read over the last half second (whole periods of every frequency asked for).
struct Harmonics
{
    double fundamentalDb, secondDb, thirdDb;
};

Harmonics harmonicsOf (const BassDriveParams& p, double amplitude, double hz)
{
    const auto out = processed (p, sine (48000, amplitude, hz));
    const auto level = [&] (int k) { return db (amplitudeAt (out.left, k * hz, 24000, 24000) / amplitude + 1e-300); };
    return { level (1), level (2) - level (1), level (3) - level (1) };
}
} // namespace

//==============================================================================
TEST (BassDriveEngine, DriveZeroIsTheIdentityAndLeavesTheDryPathAlone)
{
    for (const auto& p : { bassDrive (0.0f, 120.0f, 0.0f, 1.0f), bassDrive (0.0f, 40.0f, 1.0f, 0.0f),
                           bassDrive (0.0f, 400.0f, -1.0f, 0.5f) })
    {
        BassDriveEngine engine;
        engine.prepare (testRate, p);
        const auto input = gaussianNoise (4096, 0.3, 5);
        auto wet = input, dry = input;
        for (int start = 0; start < 4096; start += 512)
        {
            for (int c = start; c < start + 512; c += 32)
            {
                engine.process (wet.left.data() + c, wet.right.data() + c, 32);
                EXPECT_EQ (engine.gainReadingDb, 0.0f);
            }
            engine.compensateDry (dry.left.data() + start, dry.right.data() + start, 512, testRate);
        }
        EXPECT_EQ (wet.left, input.left);
        EXPECT_EQ (wet.right, input.right);
        EXPECT_EQ (dry.left, input.left);
        EXPECT_EQ (dry.right, input.right);
    }
}

// A rate of 0 or below stands for 44100.
TEST (BassDriveEngine, RateZeroRunsAs44100)
{
    const auto p = bassDrive (0.6f, 150.0f, 0.3f, 1.0f);
    auto atZero = gaussianNoise (2000, 0.3, 8), atDefault = atZero, dryAtZero = atZero, dryAtDefault = atZero;
    BassDriveEngine zero, standard;
    zero.prepare (0.0, p);
    standard.prepare (44100.0, p);
    run (zero, atZero);
    run (standard, atDefault);
    zero.compensateDry (dryAtZero.left.data(), dryAtZero.right.data(), 2000, 0.0);
    standard.compensateDry (dryAtDefault.left.data(), dryAtDefault.right.data(), 2000, 44100.0);
    EXPECT_EQ (atZero.left, atDefault.left);
    EXPECT_EQ (dryAtZero.left, dryAtDefault.left);
    EXPECT_NE (atZero.left, gaussianNoise (2000, 0.3, 8).left);
    for (float s : atZero.left)
        ASSERT_TRUE (std::isfinite (s));
}

// With the blend at 0 nothing of the curve reaches the output: a hot tone keeps its level and gains
// no harmonics, and at the split frequency the all-pass turns it upside down.
TEST (BassDriveEngine, BlendZeroIsTheAllPassSumOfTheSplit)
{
    for (const double hz : { 60.0, 120.0, 1000.0, 8000.0 })
    {
        const auto out = processed (bassDrive (1.0f, 120.0f, 1.0f, 0.0f), sine (48000, 0.9, hz));
        EXPECT_NEAR (db (amplitudeAt (out.left, hz, 24000, 24000) / 0.9), 0.0, 0.001) << hz;
        EXPECT_LT (db (amplitudeAt (out.left, 2.0 * hz, 24000, 24000) / 0.9), -110.0) << hz;
        EXPECT_LT (db (amplitudeAt (out.left, 3.0 * hz, 24000, 24000) / 0.9), -110.0) << hz;
    }
    const auto in = sine (48000, 0.5, 120.0);
    const auto out = processed (bassDrive (0.7f, 120.0f, -0.5f, 0.0f), in);
    const auto ratio = phasorAt (out.left, 120.0, 24000, 24000) / phasorAt (in.left, 120.0, 24000, 24000);
    EXPECT_NEAR (std::abs (std::arg (ratio)), kPi, 0.001);
}

// The three characters of the curve, on a tone above the split: the biased tube adds even
// harmonics, the cubic soft clip is symmetric (odd harmonics only), the hard clip at +100 % is
// offset (even harmonics) and begins to clip where a doubled pre-gain puts it.
TEST (BassDriveEngine, GritMorphsFromTubeThroughCubicToHardClip)
{
    const auto tube = harmonicsOf (bassDrive (0.3f, 40.0f, -1.0f, 1.0f), 0.3, 1000.0);
    const auto cubic = harmonicsOf (bassDrive (0.3f, 40.0f, 0.0f, 1.0f), 0.3, 1000.0);
    const auto hard = harmonicsOf (bassDrive (0.3f, 40.0f, 1.0f, 1.0f), 0.3, 1000.0);

    EXPECT_GT (tube.secondDb, -30.0);
    EXPECT_LT (cubic.secondDb, -100.0);
    EXPECT_GT (cubic.thirdDb, -30.0);
    EXPECT_GT (hard.secondDb, -40.0);
    EXPECT_GT (hard.thirdDb, -30.0);

    // Hard clip: linear while the driven peak plus its 0.1 offset stays within 0.9, so at drive
    // 10 % (pre-gain 2 x 3.162) a tone clips from an amplitude of 0.8 / 6.325 = 0.126 on.
    const auto below = harmonicsOf (bassDrive (0.1f, 40.0f, 1.0f, 1.0f), 0.118, 2000.0);
    const auto above = harmonicsOf (bassDrive (0.1f, 40.0f, 1.0f, 1.0f), 0.16, 2000.0);
    EXPECT_LT (below.thirdDb, -100.0);
    EXPECT_GT (above.thirdDb, -60.0);

    // Cubic: the curve v - 4/27 v^3 below |v| = 1.5, so a driven sine of peak V has a third
    // harmonic of (4/27) V^3 / 4 against a fundamental of V - (4/27) 3 V^3 / 4.
    const auto gentle = harmonicsOf (bassDrive (0.3f, 40.0f, 0.0f, 1.0f), 0.1, 1000.0);
    const double v = 0.1 * 0.3 * 31.622776601683793, k = 4.0 / 27.0;
    EXPECT_NEAR (gentle.thirdDb, db (k * v * v / 4.0 / (1.0 - 3.0 * k * v * v / 4.0)), 0.05);
}

// The presence bell at 1400 Hz on the driven band: its lift against a frequency far above it, on
// a tone small enough that the curve is linear.
TEST (BassDriveEngine, PresenceLiftsPositiveGritAt1400Hz)
{
    const auto liftDb = [] (const BassDriveParams& p) {
        const auto at = [&] (double hz) {
            const auto out = processed (p, sine (48000, 1e-4, hz));
            return db (amplitudeAt (out.left, hz, 24000, 24000) / 1e-4);
        };
        return at (1400.0) - at (15000.0);
    };
    struct Case
    {
        float drive, grit;
        double liftDb, tolerance;
    };
    // +4 dB from a drive of 33 %; grit +50 % at drive 10 % gives 4 x 0.5 x 0.3 = 0.6 dB; none
    // for negative grit. The bell's skirt at 15 kHz is about 0.01 dB.
    const Case cases[] = { { 0.34f, 1.0f, 4.0, 0.03 }, { 1.0f, 1.0f, 4.0, 0.03 }, { 0.1f, 0.5f, 0.6, 0.01 },
                           { 0.1f, 1.0f, 1.2, 0.01 }, { 0.6f, -1.0f, 0.0, 0.005 }, { 0.6f, 0.0f, 0.0, 0.005 } };
    for (const auto& c : cases)
        EXPECT_NEAR (liftDb (bassDrive (c.drive, 40.0f, c.grit, 1.0f)), c.liftDb, c.tolerance) << c.drive << " " << c.grit;
}

// The makeup table: a Gaussian band of RMS 0.1 comes back at RMS 0.1 whatever the drive.
TEST (BassDriveEngine, MakeupRestoresTheLevelOfAGaussianBand)
{
    for (const float drive : { 0.2f, 0.5f, 1.0f })
        for (const float grit : { -1.0f, -0.5f, 0.0f })
        {
            const auto out = processed (bassDrive (drive, 40.0f, grit, 1.0f), gaussianNoise (96000, 0.1, 21));
            EXPECT_NEAR (db (rms (out.left, 9600) / 0.1), 0.0, 0.15) << drive << " " << grit;
        }
}

// "Clean Below" glides in its logarithm, one step per 16 samples, with a 20 ms time constant; the
// filters follow it: a tone at the new split comes out inverted once it has settled.
TEST (BassDriveEngine, CleanBelowGlidesInTheLogDomain)
{
    BassDriveEngine engine;
    engine.prepare (testRate, bassDrive (0.5f, 40.0f, 0.0f, 0.0f));
    engine.setParameters (bassDrive (0.5f, 400.0f, 0.0f, 0.0f));

    const double start = std::log (40.0), end = std::log (400.0);
    std::vector<float> block (16, 0.0f), other (16, 0.0f);
    double previous = start;
    int samplesToOneOverE = 0;
    for (int chunk = 1; chunk <= 120; ++chunk)
    {
        engine.process (block.data(), other.data(), 16);
        const double now = std::log (engine.splitFrequency());
        const double remaining = (end - now) / (end - previous);
        EXPECT_NEAR (remaining, std::exp (-16.0 / (0.02 * testRate)), 1e-6) << chunk; // the same share every step
        if (samplesToOneOverE == 0 && (end - now) / (end - start) <= std::exp (-1.0))
            samplesToOneOverE = chunk * 16;
        previous = now;
    }
    EXPECT_NEAR (samplesToOneOverE, 0.02 * testRate, 16);

    // A call of 5 samples moves it by the factor of 5 samples.
    const double before = std::log (engine.splitFrequency());
    engine.setParameters (bassDrive (0.5f, 40.0f, 0.0f, 0.0f));
    engine.process (block.data(), other.data(), 5);
    EXPECT_NEAR ((std::log (engine.splitFrequency()) - start) / (before - start), std::exp (-5.0 / (0.02 * testRate)), 1e-9);

    // Settled at 400 Hz, a tone there is inverted by the all-pass.
    engine.setParameters (bassDrive (0.5f, 400.0f, 0.0f, 0.0f));
    Stereo settle (48000);
    run (engine, settle);
    EXPECT_NEAR (engine.splitFrequency(), 400.0, 1e-3);
    auto tone = sine (24000, 0.3, 400.0);
    const auto in = tone;
    run (engine, tone);
    const auto ratio = phasorAt (tone.left, 400.0, 12000, 12000) / phasorAt (in.left, 400.0, 12000, 12000);
    EXPECT_NEAR (std::abs (std::arg (ratio)), kPi, 0.002);
}

// From drive 0 the engine fades in over 10 ms, and the dry compensation follows block by block.
TEST (BassDriveEngine, FadesInOverTenMillisecondsWithTheDryPath)
{
    BassDriveEngine engine;
    engine.prepare (testRate, bassDrive (0.0f, 120.0f, 0.0f, 1.0f));
    engine.setParameters (bassDrive (0.5f, 120.0f, 0.0f, 1.0f));
    Stereo block (240), nearly (230), rest (20);
    run (engine, block);
    EXPECT_NEAR (engine.activeAmount(), 0.5, 1e-9);
    auto dry = sine (240, 0.5, 120.0);
    const auto untouched = dry;
    engine.compensateDry (dry.left.data(), dry.right.data(), 240, testRate);
    EXPECT_NE (dry.left, untouched.left); // the dry path now carries half the all-pass
    run (engine, nearly);
    EXPECT_NEAR (engine.activeAmount(), 470.0 / 480.0, 1e-9);
    run (engine, rest);
    EXPECT_EQ (engine.activeAmount(), 1.0);

    // Drive back to 0: once its glide is down, out again over 10 ms, then bit-transparent with a
    // reading of 0.
    engine.setParameters (bassDrive (0.0f, 120.0f, 0.0f, 1.0f));
    Stereo settle (24000);
    run (engine, settle);
    EXPECT_EQ (engine.activeAmount(), 0.0);
    auto after = sine (512, 0.5, 300.0);
    const auto original = after;
    run (engine, after);
    EXPECT_EQ (after.left, original.left);
    EXPECT_EQ (engine.gainReadingDb, 0.0f);
}

// Without a limiter in its chain the engine still stays near the input's own peak: the distortion
// products are scaled back by the makeup.
TEST (BassDriveEngine, OutputStaysBoundedOnFullScaleNoise)
{
    for (const float grit : { -1.0f, 0.0f, 1.0f })
    {
        const auto out = processed (bassDrive (1.0f, 400.0f, grit, 1.0f), gaussianNoise (48000, 0.5, 4));
        float peak = 0.0f;
        for (float s : out.left)
            peak = std::max (peak, std::abs (s));
        EXPECT_LT (peak, 3.0f) << grit;
        EXPECT_TRUE (std::isfinite (peak));
    }
}

// The reading is the output peak against the input peak of the call.
TEST (BassDriveEngine, GainReadingIsThePeakRatio)
{
    BassDriveEngine engine;
    engine.prepare (testRate, bassDrive (0.8f, 120.0f, 0.5f, 1.0f, 1.5f));
    auto s = sine (4800, 0.4, 700.0);
    for (int start = 0; start < 4800; start += 64)
    {
        float inPeak = 0.0f, outPeak = 0.0f;
        for (int i = start; i < start + 64; ++i)
            inPeak = std::max ({ inPeak, std::abs (s.left[size_t (i)]), std::abs (s.right[size_t (i)]) });
        engine.process (s.left.data() + start, s.right.data() + start, 64);
        for (int i = start; i < start + 64; ++i)
            outPeak = std::max ({ outPeak, std::abs (s.left[size_t (i)]), std::abs (s.right[size_t (i)]) });
        EXPECT_NEAR (engine.gainReadingDb, db (outPeak / inPeak), 1e-4);
    }
}

// One makeup table for the process, however many instances prepare at once.
TEST (BassDriveEngine, ConcurrentFirstUsesShareOneTable)
{
    constexpr int threads = 8;
    std::atomic<int> waiting { threads };
    std::vector<const BassDriveMakeupTable*> seen (threads, nullptr);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back ([&, t] {
            --waiting;
            while (waiting.load() > 0) {}
            BassDriveEngine engine;
            engine.prepare (testRate, bassDrive (0.5f, 120.0f, 0.0f, 1.0f));
            seen[size_t (t)] = &bassDriveMakeupTable();
        });
    for (auto& thread : pool)
        thread.join();
    for (const auto* table : seen)
        EXPECT_EQ (table, seen[0]);
    for (const auto& row : seen[0]->gain)
        EXPECT_EQ (row[0], 1.0);
}

//==============================================================================
// Through the processor: mix 50 % with the engine active and a small drive is flat, because the dry
// path carries the split's all-pass too; without that the two paths comb.
namespace
{
constexpr int responseLength = 1 << 16;
constexpr float impulseLevel = 0.01f;

std::vector<std::vector<float>> responseOf (int oversample, float drive, float mix)
{
    ProcessorHarness h;
    h.set ("engine", 13.0f);
    h.processor->applyPendingEngineChange();
    h.set ("oversample", float (oversample));
    h.set ("bdDrive", drive);
    h.set ("bdXover", 120.0f);
    h.set ("mix", mix);
    h.prepare (testRate, 512);
    std::vector<std::vector<float>> impulse (2, std::vector<float> (responseLength, 0.0f));
    impulse[0][0] = impulse[1][0] = impulseLevel;
    return h.run (impulse, 512);
}

// The largest deviation from 0 dB of a response's magnitude between 20 Hz and 20 kHz.
double largestDeviationDb (const std::vector<float>& response)
{
    juce::dsp::FFT fft (16);
    std::vector<float> data (2 * responseLength, 0.0f);
    std::copy (response.begin(), response.end(), data.begin());
    fft.performFrequencyOnlyForwardTransform (data.data());
    double largest = 0.0;
    for (int bin = 1; bin < responseLength / 2; ++bin)
    {
        const double hz = bin * testRate / responseLength;
        if (hz >= 20.0 && hz <= 20000.0)
            largest = std::max (largest, std::abs (db (double (data[size_t (bin)]) / impulseLevel)));
    }
    return largest;
}

class BassDriveMix : public ::testing::TestWithParam<int>
{
};
} // namespace

TEST_P (BassDriveMix, HalfMixIsFlatBecauseTheDryPathIsCompensated)
{
    const int oversample = GetParam();
    const auto mixed = responseOf (oversample, 1.0f, 50.0f);
    EXPECT_LT (largestDeviationDb (mixed[0]), 0.01);
    EXPECT_LT (largestDeviationDb (mixed[1]), 0.01);

    // The same half mix of the wet output and the plain delayed input (the engine at drive 0
    // leaves the dry path alone) combs at the split.
    const auto wet = responseOf (oversample, 1.0f, 100.0f);
    const auto plainDry = responseOf (oversample, 0.0f, 0.0f);
    std::vector<float> uncompensated (responseLength);
    for (size_t i = 0; i < uncompensated.size(); ++i)
        uncompensated[i] = 0.5f * wet[0][i] + 0.5f * plainDry[0][i];
    EXPECT_GT (largestDeviationDb (uncompensated), 6.0);
}

INSTANTIATE_TEST_SUITE_P (Oversampling, BassDriveMix, ::testing::Values (0, 1, 2, 3));
