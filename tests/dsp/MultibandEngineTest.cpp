#include "dsp/MultibandEngine.h"
#include "support/RecordOf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
constexpr double testRate = 48000.0;
constexpr int tape = 0, tube = 1, clip = 2;
constexpr int soloOff = 0, soloLow = 1, soloMid = 2, soloHigh = 3;

MultibandParams bands (float low, float mid, float high, int character = tape, int solo = soloOff, float lowX = 200.0f,
                       float highX = 3000.0f, float width = 1.0f)
{
    return recordOf<MultibandDescription> (low, mid, high, lowX, highX, character, solo, width);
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
        for (auto* channel : { &s.left, &s.right })
        {
            seed = seed * 1664525u + 1013904223u;
            (*channel)[size_t (i)] = amplitude * (float (seed >> 8) / 8388608.0f - 1.0f);
        }
    return s;
}

void run (MultibandEngine& engine, Stereo& s, int chunk = 32)
{
    const int n = int (s.left.size());
    for (int start = 0; start < n; start += chunk)
        engine.process (s.left.data() + start, s.right.data() + start, std::min (chunk, n - start));
}

MultibandEngine prepared (const MultibandParams& p, double rate = testRate)
{
    MultibandEngine engine;
    engine.prepare (rate, p);
    return engine;
}

Stereo processed (const MultibandParams& p, Stereo s, double rate = testRate)
{
    auto engine = prepared (p, rate);
    run (engine, s);
    return s;
}

// The amplitude of one frequency over [from, from + count) in dB (count spans whole cycles).
double levelDb (const std::vector<float>& x, double hz, double rate, size_t from, size_t count)
{
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < count; ++i)
    {
        const double phase = 2.0 * kPi * hz * double (from + i) / rate;
        re += x[from + i] * std::cos (phase);
        im += x[from + i] * std::sin (phase);
    }
    return 20.0 * std::log10 (2.0 * std::hypot (re, im) / double (count));
}

// A fourth-order Linkwitz-Riley low or high half at a frequency, on the bilinear frequency axis.
double warped (double hz, double corner, double rate) { return std::tan (kPi * hz / rate) / std::tan (kPi * corner / rate); }
double lowHalf (double hz, double corner, double rate) { return 1.0 / (1.0 + std::pow (warped (hz, corner, rate), 4.0)); }
double highHalf (double hz, double corner, double rate)
{
    const double w4 = std::pow (warped (hz, corner, rate), 4.0);
    return w4 / (1.0 + w4);
}
double db (double gain) { return 20.0 * std::log10 (gain); }

// The level a steady sine comes out at, measured over its last second.
double bandLevelDb (const MultibandParams& p, double hz, double rate = testRate, double amplitude = 0.25)
{
    const int n = int (rate * 1.5);
    const auto out = processed (p, sine (n, amplitude, hz, rate), rate);
    return levelDb (out.left, hz, rate, size_t (n) - size_t (rate), size_t (rate)) - db (amplitude);
}

bool bitIdentical (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

// How long, from the switch, the engine switched from one setting to another takes to land on an
// engine that ran the second setting all along: the last sample that still differs by more
// than 0.2 % of the signal's amplitude, in milliseconds.
double switchLengthMs (const MultibandParams& before, const MultibandParams& after, const Stereo& input, int switchAt)
{
    auto switched = prepared (before);
    auto reference = prepared (after);
    Stereo a = input, b = input;
    int last = switchAt;
    for (int start = 0; start < int (input.left.size()); start += 16)
    {
        if (start == switchAt)
            switched.setParameters (after);
        switched.process (a.left.data() + start, a.right.data() + start, 16);
        reference.process (b.left.data() + start, b.right.data() + start, 16);
    }
    for (int i = switchAt; i < int (input.left.size()); ++i)
        if (std::abs (a.left[size_t (i)] - b.left[size_t (i)]) > 0.002f * 0.5f)
            last = i;
    return double (last - switchAt) * 1000.0 / testRate;
}
} // namespace

//==============================================================================
TEST (MultibandEngine, EveryDriveAtZeroWithoutSoloIsBitIdenticalAndLeavesTheDryPathAlone)
{
    for (int character : { tape, tube, clip })
    {
        auto engine = prepared (bands (0, 0, 0, character, soloOff, 120.0f, 7000.0f));
        const auto input = noise (4096, 0.8f, 5);
        auto wet = input, dry = input;
        run (engine, wet);
        engine.compensateDry (dry.left.data(), dry.right.data(), 4096, testRate);
        EXPECT_TRUE (bitIdentical (wet.left, input.left) && bitIdentical (wet.right, input.right)) << character;
        EXPECT_TRUE (bitIdentical (dry.left, input.left) && bitIdentical (dry.right, input.right)) << character;
        EXPECT_EQ (engine.gainReadingDb, 0.0f);
    }
}

// Driven, then every drive back to 0: once the drives have glided down and the engine has faded
// out, the wet and the dry path are the identity again, with a reading of 0.
TEST (MultibandEngine, ReturnsToTheIdentityAfterItsDrivesGoBackToZero)
{
    auto engine = prepared (bands (0.6f, 0.6f, 0.6f, tube));
    auto warmUp = noise (4800, 0.5f, 3);
    run (engine, warmUp);
    engine.compensateDry (warmUp.left.data(), warmUp.right.data(), 4800, testRate);
    engine.setParameters (bands (0, 0, 0, tube));
    auto glide = noise (24000, 0.5f, 4); // half a second: the 20 ms glides and the 10 ms fade are long done
    run (engine, glide);
    engine.compensateDry (glide.left.data(), glide.right.data(), 24000, testRate);

    const auto input = noise (2048, 0.5f, 6);
    auto wet = input, dry = input;
    run (engine, wet);
    engine.compensateDry (dry.left.data(), dry.right.data(), 2048, testRate);
    EXPECT_TRUE (bitIdentical (wet.left, input.left) && bitIdentical (wet.right, input.right));
    EXPECT_TRUE (bitIdentical (dry.left, input.left) && bitIdentical (dry.right, input.right));
    EXPECT_EQ (engine.gainReadingDb, 0.0f);
}

TEST (MultibandEngine, ARateOfZeroStandsFor44100)
{
    const auto p = bands (0.5f, 0.3f, 0.7f, clip, soloOff, 300.0f, 9000.0f, 1.3f);
    const auto input = noise (8192, 0.7f, 9);
    auto atZero = prepared (p, 0.0), at44100 = prepared (p, 44100.0);
    auto a = input, b = input, dryA = input, dryB = input;
    run (atZero, a);
    run (at44100, b);
    atZero.compensateDry (dryA.left.data(), dryA.right.data(), 8192, 0.0);
    at44100.compensateDry (dryB.left.data(), dryB.right.data(), 8192, 44100.0);
    EXPECT_TRUE (bitIdentical (a.left, b.left) && bitIdentical (a.right, b.right));
    EXPECT_TRUE (bitIdentical (dryA.left, dryB.left) && bitIdentical (dryA.right, dryB.right));
    EXPECT_FALSE (bitIdentical (a.left, input.left));
    for (float s : a.left)
        ASSERT_TRUE (std::isfinite (s));
}

// The three soloed bands add up to what the dry path's crossover makes of the same signal, and
// that is an all-pass: every tone keeps its level while its phase turns.
TEST (MultibandEngine, SoloedBandsSumToTheAllPassTheDryPathCarries)
{
    const int n = 48000 * 2;
    Stereo input = sine (n, 0.2, 50.0);
    for (double hz : { 700.0, 2400.0, 9000.0 })
    {
        const auto tone = sine (n, 0.2, hz);
        for (size_t i = 0; i < size_t (n); ++i)
            input.left[i] = input.right[i] = input.left[i] + tone.left[i];
    }

    Stereo sum { std::vector<float> (size_t (n), 0.0f), std::vector<float> (size_t (n), 0.0f) };
    for (int solo : { soloLow, soloMid, soloHigh })
    {
        const auto band = processed (bands (0, 0, 0, tape, solo), input);
        for (size_t i = 0; i < size_t (n); ++i)
            sum.left[i] += band.left[i];
    }
    auto engine = prepared (bands (0, 0, 0, tape, soloMid)); // any solo: the engine is faded in from the start
    auto dry = input;
    for (int start = 0; start < n; start += 512)
        engine.compensateDry (dry.left.data() + start, dry.right.data() + start, std::min (512, n - start), testRate);

    double largest = 0.0;
    for (size_t i = 0; i < size_t (n); ++i)
        largest = std::max (largest, std::abs (double (sum.left[i]) - dry.left[i]));
    EXPECT_LT (largest, 1e-6);

    const size_t from = 48000, count = 48000;
    for (double hz : { 50.0, 700.0, 2400.0, 9000.0 })
        EXPECT_NEAR (levelDb (dry.left, hz, testRate, from, count), levelDb (input.left, hz, testRate, from, count), 0.001) << hz;
    double moved = 0.0;
    for (size_t i = from; i < from + count; ++i)
        moved = std::max (moved, std::abs (double (dry.left[i]) - input.left[i]));
    EXPECT_GT (moved, 0.1) << "the phase turns: an all-pass, not the identity";
}

struct BandCase
{
    int solo;
    double hz;
};

class MultibandSoloBand : public ::testing::TestWithParam<BandCase>
{
};

// With every drive at 0 a solo gives the clean band: the Linkwitz-Riley halves at 200 and 3000 Hz.
TEST_P (MultibandSoloBand, GivesTheCleanBand)
{
    const auto [solo, hz] = GetParam();
    const double low = lowHalf (hz, 200.0, testRate), high = highHalf (hz, 3000.0, testRate);
    const double expected = solo == soloLow ? low : solo == soloMid ? highHalf (hz, 200.0, testRate) * lowHalf (hz, 3000.0, testRate)
                                                                    : highHalf (hz, 200.0, testRate) * high;
    EXPECT_NEAR (bandLevelDb (bands (0, 0, 0, tape, solo), hz), db (expected), 0.01) << solo << " at " << hz;
}

INSTANTIATE_TEST_SUITE_P (Bands, MultibandSoloBand,
                          ::testing::Values (BandCase { soloMid, 100.0 }, BandCase { soloMid, 1000.0 }, BandCase { soloMid, 10000.0 },
                                             BandCase { soloLow, 60.0 }, BandCase { soloLow, 200.0 }, BandCase { soloLow, 1000.0 },
                                             BandCase { soloHigh, 3000.0 }, BandCase { soloHigh, 12000.0 }, BandCase { soloHigh, 500.0 }));

// Switching solo "Mid" on from rest fades the engine in (and the other bands out) over 10 ms.
TEST (MultibandEngine, SoloFadesInOverTenMilliseconds)
{
    const auto input = sine (48000 / 5, 0.5, 110.0); // a low tone: it all but leaves with the fade
    const double ms = switchLengthMs (bands (0, 0, 0), bands (0, 0, 0, tape, soloMid), input, 4800);
    EXPECT_GT (ms, 9.0);
    EXPECT_LT (ms, 10.7);
}

// A new character while driven cross-fades from the old curve to the new one over 10 ms.
TEST (MultibandEngine, CharacterChangeCrossFadesOverTenMilliseconds)
{
    const auto input = sine (48000 / 5, 0.5, 110.0);
    const double ms = switchLengthMs (bands (0.8f, 0, 0, tape), bands (0.8f, 0, 0, clip), input, 4800);
    EXPECT_GT (ms, 9.0);
    EXPECT_LT (ms, 10.7);
}

// Equal crossovers at 1000 Hz: the high band's corner moves to 1500 Hz, where a Linkwitz-Riley
// half is at -6 dB; at 1000 Hz it would be 4.6 dB higher.
TEST (MultibandEngine, EqualCrossoversMoveTheHighSplitToOneAndAHalfTimesTheLow)
{
    const double measured = bandLevelDb (bands (0, 0, 0, tape, soloHigh, 1000.0f, 1000.0f), 1500.0);
    EXPECT_NEAR (measured, db (highHalf (1500.0, 1500.0, testRate) * highHalf (1500.0, 1000.0, testRate)), 0.01);
    EXPECT_GT (db (highHalf (1500.0, 1000.0, testRate) * highHalf (1500.0, 1000.0, testRate)) - measured, 4.0);
}

// At an engine rate of 22050 Hz a 12 kHz high split would lie past Nyquist: it is held at
// 0.45 x 22050 = 9922.5 Hz, where the high band is at -6 dB; at 44.1 kHz it stays at 12 kHz.
TEST (MultibandEngine, HighSplitIsHeldBelowNyquistAtLowEngineRates)
{
    const auto p = bands (0, 0, 0, tape, soloHigh, 200.0f, 12000.0f);
    EXPECT_NEAR (bandLevelDb (p, 9922.5, 22050.0),
                 db (highHalf (9922.5, 9922.5, 22050.0) * highHalf (9922.5, 200.0, 22050.0)), 0.01);
    EXPECT_NEAR (bandLevelDb (p, 12000.0, 44100.0), db (highHalf (12000.0, 12000.0, 44100.0) * highHalf (12000.0, 200.0, 44100.0)), 0.01);
}

// Full drive into "Clip" is +24 dB: a tone in the high band stays clean until the band reaches
// 0.7 / 15.85 at the curve's knee, and far above it the band is flat at the curve's ceiling of 1,
// scaled back by the makeup over the pre-gain. (A high tone, so that the 5 Hz DC blocker leaves
// the distortion's waveform alone.)
TEST (MultibandEngine, FullClipDriveIsTwentyFourDecibelsIntoTheCurveWithItsMakeup)
{
    const auto p = bands (0, 0, 1.0f, clip, soloOff, 40.0f, 1000.0f);
    const double knee = 0.7 / 15.848931924611133;
    auto thirdHarmonicDb = [&p] (double amplitude) {
        const auto out = processed (p, sine (48000 * 2, amplitude, 5000.0));
        return levelDb (out.left, 15000.0, testRate, 48000, 48000) - levelDb (out.left, 5000.0, testRate, 48000, 48000);
    };
    EXPECT_LT (thirdHarmonicDb (0.95 * knee), -100.0);
    EXPECT_GT (thirdHarmonicDb (1.25 * knee), -60.0);

    const auto out = processed (p, sine (48000, 0.6, 5000.0));
    float peak = 0.0f;
    for (size_t i = 24000; i < out.left.size(); ++i)
        peak = std::max (peak, std::abs (out.left[i]));
    const double ceiling = MultibandEngine::makeupTable()[clip][256] / 15.848931924611133;
    EXPECT_NEAR (peak, ceiling, 0.01 * ceiling);
    EXPECT_GT (ceiling, 0.1);
    EXPECT_LT (ceiling, 0.13); // a Gaussian band at +24 dB sits mostly on the ceiling: makeup about 1.8
    EXPECT_NEAR (MultibandEngine::makeupFor (clip, 1.0), MultibandEngine::makeupTable()[clip][256], 1e-12);
}

// The makeup brings a Gaussian band of RMS 0.1, driven into the curve, back to RMS 0.1 (its
// spread, as the distortion's DC is blocked): checked here on random Gaussian samples, not on the
// weights the table is built from.
TEST (MultibandEngine, MakeupKeepsAGaussianBandsLoudness)
{
    for (int character : { tape, tube, clip })
    {
        EXPECT_EQ (MultibandEngine::makeupTable()[size_t (character)][0], 1.0);
        for (double drive : { 0.05, 0.3, 0.71, 1.0 })
        {
            uint32_t seed = 12345u;
            auto uniform = [&seed] {
                seed = seed * 1664525u + 1013904223u;
                return (double (seed >> 8) + 0.5) / 16777216.0;
            };
            const double pre = 15.848931924611133 * drive;
            const double makeup = MultibandEngine::makeupFor (character, drive);
            double sum = 0.0, sumSquares = 0.0;
            const int count = 400000;
            for (int i = 0; i < count; ++i)
            {
                const double band = 0.1 * std::sqrt (-2.0 * std::log (uniform())) * std::cos (2.0 * kPi * uniform());
                const double y = makeup / pre * MultibandEngine::curve (character, pre * band, drive);
                sum += y;
                sumSquares += y * y;
            }
            const double mean = sum / count;
            EXPECT_NEAR (std::sqrt (sumSquares / count - mean * mean), 0.1, 0.001) << character << " at " << drive;
        }
    }
}

// Every curve has unit slope at 0, so a quiet tone comes out scaled by the band's makeup alone;
// the symmetric curves add odd harmonics only, the biased tube even ones too.
TEST (MultibandEngine, QuietTonesKeepTheirLevelAndEachCurveItsHarmonics)
{
    const int n = 48000 * 2;
    for (int character : { tape, tube, clip })
    {
        const auto quiet = processed (bands (0.02f, 0, 0, character), sine (n, 0.01, 100.0));
        EXPECT_NEAR (levelDb (quiet.left, 100.0, testRate, 48000, 48000), db (0.01 * MultibandEngine::makeupFor (character, 0.02)), 0.002)
            << character;

        const auto hot = processed (bands (0.8f, 0, 0, character, soloOff, 1000.0f, 12000.0f), sine (n, 0.3, 100.0));
        const double fundamental = levelDb (hot.left, 100.0, testRate, 48000, 48000);
        const double second = levelDb (hot.left, 200.0, testRate, 48000, 48000) - fundamental;
        const double third = levelDb (hot.left, 300.0, testRate, 48000, 48000) - fundamental;
        EXPECT_GT (third, -40.0) << character;
        if (character == tube)
            EXPECT_GT (second, -40.0);
        else
            EXPECT_LT (second, -100.0) << character;
    }
}

TEST (MultibandEngine, GainReadingIsThePeakRatioOfTheCall)
{
    auto engine = prepared (bands (1.0f, 1.0f, 1.0f, clip));
    auto warmUp = noise (4800, 0.5f, 21);
    run (engine, warmUp);
    const auto input = noise (512, 0.5f, 22);
    auto out = input;
    engine.process (out.left.data(), out.right.data(), 512);
    float in = 0.0f, peak = 0.0f;
    for (size_t i = 0; i < 512; ++i)
    {
        in = std::max ({ in, std::abs (input.left[i]), std::abs (input.right[i]) });
        peak = std::max ({ peak, std::abs (out.left[i]), std::abs (out.right[i]) });
    }
    EXPECT_NEAR (engine.gainReadingDb, 20.0 * std::log10 (peak / in), 1e-4);
    EXPECT_LT (engine.gainReadingDb, -3.0); // the clipped bands come out lower than the noise went in
}

// Width 0 folds the output to mid even while the bands rest.
TEST (MultibandEngine, WidthZeroFoldsTheOutputToMid)
{
    const auto input = noise (9600, 0.5f, 31);
    const auto out = processed (bands (0, 0, 0, tape, soloOff, 200.0f, 3000.0f, 0.0f), input);
    for (size_t i = 4800; i < out.left.size(); ++i)
        ASSERT_EQ (out.left[i], out.right[i]);
}
