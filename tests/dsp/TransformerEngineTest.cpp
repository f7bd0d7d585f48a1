#include "dsp/TransformerEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

TransformerParams makeParams (float drive, float iron, float hfLoss, float width = 1.0f)
{
    TransformerParams p;
    p.drive = drive;
    p.iron = iron;
    p.hfLoss = hfLoss;
    p.width = width;
    return p;
}

struct Stereo
{
    std::vector<float> left, right;
    explicit Stereo (size_t n = 0) : left (n), right (n) {}
    size_t size() const { return left.size(); }
};

Stereo sine (double hz, double amplitude, size_t n)
{
    Stereo s (n);
    for (size_t i = 0; i < n; ++i)
        s.left[i] = s.right[i] = float (amplitude * std::sin (2.0 * kPi * hz * double (i) / rate));
    return s;
}

Stereo noise (size_t n, float amplitude, uint32_t seed)
{
    Stereo s (n);
    for (size_t i = 0; i < n; ++i)
        for (auto* channel : { &s.left, &s.right })
        {
            seed = seed * 1664525u + 1013904223u;
            (*channel)[i] = amplitude * (float (seed >> 8) / 8388608.0f - 1.0f);
        }
    return s;
}

// In chunks of 32, as the chain runs the engine at 1x; returns the last gain reading.
float run (TransformerEngine& engine, Stereo& s, size_t chunk = 32)
{
    for (size_t i = 0; i < s.size(); i += chunk)
        engine.process (s.left.data() + i, s.right.data() + i, int (std::min (chunk, s.size() - i)));
    return engine.gainReadingDb;
}

TransformerEngine preparedEngine (const TransformerParams& p, double sampleRate = rate)
{
    TransformerEngine engine;
    engine.setParameters (p);
    engine.prepare (sampleRate);
    return engine;
}

// The complex component at hz over [begin, begin + count); count spans whole periods.
std::complex<double> phasorAt (const std::vector<float>& x, double hz, size_t begin, size_t count)
{
    std::complex<double> sum = 0.0;
    for (size_t i = begin; i < begin + count; ++i)
        sum += double (x[i]) * std::polar (1.0, -2.0 * kPi * hz * double (i) / rate);
    return 2.0 * sum / double (count);
}

double dB (double ratio) { return 20.0 * std::log10 (ratio); }

// Half a second to settle, then a window of whole periods of 40 Hz and of every tone below.
constexpr size_t settleLength = 24000, windowLength = 9600;

Stereo settledSine (const TransformerParams& p, double hz, double amplitude)
{
    auto engine = preparedEngine (p);
    Stereo s = sine (hz, amplitude, settleLength + windowLength);
    run (engine, s);
    return s;
}

double levelDb (const std::vector<float>& x, double hz) { return dB (std::abs (phasorAt (x, hz, settleLength, windowLength))); }

// The third harmonic against the fundamental (the clipper is odd: its harmonics are odd).
double thirdHarmonicDb (const TransformerParams& p, double hz, double amplitude)
{
    const Stereo s = settledSine (p, hz, amplitude);
    return levelDb (s.left, 3.0 * hz) - levelDb (s.left, hz);
}

bool bitIdentical (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}
} // namespace

//==============================================================================
TEST (TransformerEngine, FieldsMapInRecordOrder)
{
    const float f[] = { 0.1f, 150.0f, 0.3f, 1.5f };
    const auto p = recordFrom<TransformerDescription> (f);
    EXPECT_EQ (p.drive, 0.1f);
    EXPECT_EQ (p.iron, 150.0f);
    EXPECT_EQ (p.hfLoss, 0.3f);
    EXPECT_EQ (p.width, 1.5f);
}

// Drive 0, HF loss 0, width 1 passes every sample unchanged with a reading of 0, at any iron
// frequency, while iron glides, and for samples the limiter would otherwise touch.
TEST (TransformerEngine, NeutralIsBitIdenticalWithZeroReadingWhateverTheIron)
{
    const struct { float iron, nextIron; } cases[] = { { 20.0f, 20.0f }, { 80.0f, 300.0f }, { 300.0f, 20.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "iron " << c.iron << " to " << c.nextIron);
        auto engine = preparedEngine (makeParams (0.0f, c.iron, 0.0f));
        Stereo in = noise (4800, 1.0f, 3);
        in.left[100] = 5.0f;
        in.right[2000] = -6.0f;
        Stereo out = in;
        for (size_t i = 0; i < in.size(); i += 32)
        {
            if (i == 1600)
                engine.setParameters (makeParams (0.0f, c.nextIron, 0.0f));
            engine.process (out.left.data() + i, out.right.data() + i, 32);
            ASSERT_EQ (engine.gainReadingDb, 0.0f) << "at sample " << i;
        }
        EXPECT_TRUE (bitIdentical (in.left, out.left));
        EXPECT_TRUE (bitIdentical (in.right, out.right));
    }
}

// Coming back to neutral clears the memories: the next active run starts as from a fresh engine.
TEST (TransformerEngine, ReturningToNeutralStartsTheNextRunFromRest)
{
    const auto driven = makeParams (0.7f, 200.0f, 0.5f);
    auto engine = preparedEngine (driven);
    Stereo warmUp = noise (4800, 0.8f, 5);
    run (engine, warmUp);

    engine.setParameters (makeParams (0.0f, 200.0f, 0.0f));
    Stereo settle (48000);
    run (engine, settle); // glides to neutral (the snap takes about 13000 samples), then takes the neutral path

    engine.setParameters (driven);
    auto fresh = preparedEngine (makeParams (0.0f, 200.0f, 0.0f));
    fresh.setParameters (driven);
    Stereo a = noise (4800, 0.8f, 9), b = a;
    run (engine, a);
    run (fresh, b);
    EXPECT_TRUE (bitIdentical (a.left, b.left));
    EXPECT_TRUE (bitIdentical (a.right, b.right));
}

// A rate of 0 or below runs as 48 kHz; 44.1 kHz sounds different, so the fallback is not that.
TEST (TransformerEngine, RateZeroRunsAs48k)
{
    const auto p = makeParams (0.6f, 250.0f, 0.7f, 1.3f);
    const Stereo input = noise (4800, 0.7f, 11);
    auto outputAt = [&] (double sampleRate) {
        auto engine = preparedEngine (p, sampleRate);
        Stereo s = input;
        run (engine, s);
        return s;
    };
    const Stereo at48k = outputAt (48000.0);
    for (double fallback : { 0.0, -1.0 })
    {
        const Stereo s = outputAt (fallback);
        EXPECT_TRUE (bitIdentical (s.left, at48k.left)) << fallback;
        EXPECT_TRUE (bitIdentical (s.right, at48k.right)) << fallback;
    }
    EXPECT_FALSE (bitIdentical (outputAt (44100.0).left, at48k.left));

    TransformerEngine constructed; // prepared at 48 kHz until told otherwise
    constructed.setParameters (p);
    constructed.reset();
    Stereo s = input;
    run (constructed, s);
    EXPECT_TRUE (bitIdentical (s.left, at48k.left));
}

// The iron frequency sets how far up the clipper reaches: at 20 Hz a 40 Hz tone is still touched
// and a 200 Hz tone barely; at 300 Hz both saturate in full.
TEST (TransformerEngine, IronFrequencyDecidesHowMuchOfTheBassSaturates)
{
    const float drive = 0.5f;
    const double amplitude = 0.5;
    const double low20 = thirdHarmonicDb (makeParams (drive, 20.0f, 0.0f), 40.0, amplitude);
    const double high20 = thirdHarmonicDb (makeParams (drive, 20.0f, 0.0f), 200.0, amplitude);
    const double low300 = thirdHarmonicDb (makeParams (drive, 300.0f, 0.0f), 40.0, amplitude);
    const double high300 = thirdHarmonicDb (makeParams (drive, 300.0f, 0.0f), 200.0, amplitude);
    RecordProperty ("h3_40Hz_iron20", testing::PrintToString (low20));
    RecordProperty ("h3_200Hz_iron20", testing::PrintToString (high20));
    RecordProperty ("h3_40Hz_iron300", testing::PrintToString (low300));
    RecordProperty ("h3_200Hz_iron300", testing::PrintToString (high300));

    EXPECT_GT (low300, -20.0);            // the whole bass range clips hard...
    EXPECT_GT (high300, -25.0);
    EXPECT_LT (std::abs (low300 - high300), 6.0); // ...and alike
    EXPECT_GT (low20, -40.0);             // the deepest lows still saturate...
    EXPECT_LT (low20, low300 - 6.0);      // ...less than with the wide iron
    EXPECT_LT (high20, -55.0);            // and 200 Hz is left nearly clean
    EXPECT_GT (low20 - high20, 20.0);
}

// Above the iron band the signal is untouched by the clipper; only the output gain
// 10^(2 d^2 / 20) applies, to the whole signal.
TEST (TransformerEngine, HighsAboveTheIronOnlyTakeTheOutputGain)
{
    for (float drive : { 0.5f, 1.0f })
    {
        const Stereo s = settledSine (makeParams (drive, 20.0f, 0.0f), 6000.0, 0.5);
        EXPECT_NEAR (levelDb (s.left, 6000.0) - dB (0.5), 2.0 * drive * drive, 0.02) << drive;
        EXPECT_LT (levelDb (s.left, 18000.0) - levelDb (s.left, 6000.0), -80.0) << drive;
    }
}

// Below 15 % HF loss the filter keeps its 15 % design (-3 dB at about 21 kHz, Q 0.71) and the
// control only fades it in: the change it makes to a tone is the 15 % change scaled by loss / 15 %.
TEST (TransformerEngine, HfLossUpTo15PercentOnlyFadesTheFilterIn)
{
    const double hz = 15000.0;
    const double amplitude = 0.5;
    auto change = [&] (float hfLoss) {
        const Stereo s = settledSine (makeParams (0.0f, 80.0f, hfLoss), hz, amplitude);
        const Stereo in = sine (hz, amplitude, s.size());
        return (phasorAt (s.left, hz, settleLength, windowLength) - phasorAt (in.left, hz, settleLength, windowLength)) / amplitude;
    };

    const auto full = change (0.15f);
    ASSERT_GT (std::abs (full), 0.05); // the 15 % filter does act at 15 kHz
    for (float hfLoss : { 0.015f, 0.05f, 0.1f })
    {
        const auto scaled = change (hfLoss) / (double (hfLoss) * 6.666666666666667);
        EXPECT_LT (std::abs (scaled - full), 1e-4 * std::abs (full)) << hfLoss;
    }
    const auto beyond = change (0.3f); // fully faded in
    EXPECT_GT (std::abs (beyond - full), 0.05 * std::abs (full)); // past 15 % the design itself moves

    // The corner: -3 dB at 24000 * (5/12)^b Hz, about 21 kHz at 15 % and 10 kHz at full loss.
    for (float hfLoss : { 0.15f, 0.5f, 1.0f })
    {
        const double corner = 24000.0 * std::pow (5.0 / 12.0, double (hfLoss));
        const Stereo s = settledSine (makeParams (0.0f, 80.0f, hfLoss), corner, amplitude);
        EXPECT_NEAR (levelDb (s.left, corner) - dB (amplitude), -3.0103, 0.02) << hfLoss;
    }
}

// Full HF loss has a slight resonance: Q 1.05 peaks about 1.5 dB above the passband before the corner.
TEST (TransformerEngine, FullHfLossHasASlightResonance)
{
    double peakDb = -100.0;
    for (double hz = 3000.0; hz <= 9000.0; hz += 250.0)
    {
        const Stereo s = settledSine (makeParams (0.0f, 80.0f, 1.0f), hz, 0.5);
        peakDb = std::max (peakDb, levelDb (s.left, hz) - dB (0.5));
    }
    const double q = 1.05;
    EXPECT_NEAR (peakDb, dB (q / std::sqrt (1.0 - 1.0 / (4.0 * q * q))), 0.1);
}

// Drive 0 with HF loss: no saturation at all (a hot low tone gains no harmonic), only the filter,
// the width and the limiter.
TEST (TransformerEngine, DriveZeroWithHfLossIsFilterWidthAndLimiterAlone)
{
    EXPECT_LT (thirdHarmonicDb (makeParams (0.0f, 300.0f, 0.5f), 40.0, 1.0), -110.0);
    EXPECT_GT (thirdHarmonicDb (makeParams (0.05f, 300.0f, 0.5f), 40.0, 1.0), -50.0); // a touch of drive shows

    // Linear: half the input gives half the output.
    auto engineA = preparedEngine (makeParams (0.0f, 300.0f, 0.5f));
    auto engineB = preparedEngine (makeParams (0.0f, 300.0f, 0.5f));
    Stereo a = noise (4800, 1.0f, 21), b = a;
    for (float& x : b.left) x *= 0.5f;
    for (float& x : b.right) x *= 0.5f;
    run (engineA, a);
    run (engineB, b);
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR (b.left[i], 0.5f * a.left[i], 1e-6f) << i;

    // Width 0 folds to mono; a hot antiphase input meets the limiter.
    auto mono = preparedEngine (makeParams (0.0f, 300.0f, 0.5f, 0.0f));
    Stereo m = noise (4800, 1.0f, 23);
    run (mono, m);
    EXPECT_TRUE (bitIdentical (m.left, m.right));

    auto wide = preparedEngine (makeParams (0.0f, 300.0f, 0.5f, 2.0f));
    Stereo h (4800);
    for (size_t i = 0; i < h.size(); ++i)
    {
        h.left[i] = 3.0f;
        h.right[i] = -3.0f;
    }
    run (wide, h);
    EXPECT_NEAR (h.left.back(), 2.5 + 1.5 * std::tanh ((6.0 - 2.5) / 1.5), 1e-4);
    EXPECT_NEAR (h.right.back(), -(2.5 + 1.5 * std::tanh ((6.0 - 2.5) / 1.5)), 1e-4);
}

// The limiter: transparent up to 2.5, then 2.5 + 1.5 tanh((|v| - 2.5) / 1.5), never past 4.
TEST (TransformerEngine, LimiterFollowsItsLawAndHoldsFour)
{
    const struct { float in, expected; } cases[] = {
        { 1.0f, 2.0f },
        { 1.25f, 2.5f },
        { 2.0f, float (2.5 + 1.5 * std::tanh (1.5 / 1.5)) },
        { 50.0f, 4.0f },
    };
    for (const auto& c : cases)
    {
        // Width 2 on an antiphase constant doubles it exactly; nothing else acts.
        auto engine = preparedEngine (makeParams (0.0f, 80.0f, 0.0f, 2.0f));
        Stereo s (64);
        for (size_t i = 0; i < s.size(); ++i)
        {
            s.left[i] = c.in;
            s.right[i] = -c.in;
        }
        run (engine, s);
        EXPECT_NEAR (s.left.back(), c.expected, 1e-6f) << c.in;
        EXPECT_NEAR (s.right.back(), -c.expected, 1e-6f) << c.in;
    }

    auto engine = preparedEngine (makeParams (1.0f, 300.0f, 1.0f, 2.0f));
    Stereo s = noise (48000, 30.0f, 31);
    run (engine, s);
    for (size_t i = 0; i < s.size(); ++i)
    {
        ASSERT_LE (std::abs (s.left[i]), 4.0f) << i;
        ASSERT_LE (std::abs (s.right[i]), 4.0f) << i;
    }
}

// Drive, HF loss, iron and width all glide with a 20 ms time constant: a width step from 1 to 0
// on an antiphase input falls to 1/e of the way in 960 samples at 48 kHz.
TEST (TransformerEngine, ControlsGlideWithA20MsTimeConstant)
{
    auto engine = preparedEngine (makeParams (0.0f, 80.0f, 0.0f, 1.0f));
    engine.setParameters (makeParams (0.0f, 80.0f, 0.0f, 0.0f));
    Stereo s (4800);
    for (size_t i = 0; i < s.size(); ++i)
    {
        s.left[i] = 0.5f;
        s.right[i] = -0.5f;
    }
    run (engine, s);
    size_t crossing = 0;
    while (crossing < s.size() && s.left[crossing] > 0.5f * float (std::exp (-1.0)))
        ++crossing;
    EXPECT_NEAR (double (crossing), 0.02 * rate, 2.0);
}

// The reading compares the call's output peak with its input peak.
TEST (TransformerEngine, GainReadingIsThePeakRatioOfTheCall)
{
    auto engine = preparedEngine (makeParams (0.8f, 300.0f, 0.0f));
    Stereo warm = sine (60.0, 0.5, 4800);
    run (engine, warm);

    Stereo in = sine (60.0, 0.5, 9600);
    Stereo out = in;
    run (engine, out, 4800); // two calls: the reading is that of the second
    float inPeak = 0.0f, outPeak = 0.0f;
    for (size_t i = 4800; i < in.size(); ++i)
    {
        inPeak = std::max ({ inPeak, std::abs (in.left[i]), std::abs (in.right[i]) });
        outPeak = std::max ({ outPeak, std::abs (out.left[i]), std::abs (out.right[i]) });
    }
    EXPECT_NEAR (engine.gainReadingDb, dB (double (outPeak) / double (inPeak)), 1e-4);
    EXPECT_LT (engine.gainReadingDb, -6.0); // the clipped lows come out well below their input peak
}
