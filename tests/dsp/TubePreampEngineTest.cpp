#include "dsp/TubePreampEngine.h"
#include "support/RecordOf.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <random>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

struct Stereo
{
    std::vector<float> left, right;
    explicit Stereo (size_t n) : left (n, 0.0f), right (n, 0.0f) {}
    size_t size() const { return left.size(); }
};

TubePreampParams makeParams (float drive, float bias, float warmth, float tone, float width = 1.0f)
{
    return recordOf<TubePreampDescription> (drive, bias, warmth, tone, width);
}

Stereo sine (double hz, double amplitude, size_t n)
{
    Stereo s (n);
    for (size_t i = 0; i < n; ++i)
        s.left[i] = s.right[i] = float (amplitude * std::sin (2.0 * kPi * hz * double (i) / rate));
    return s;
}

Stereo noise (size_t n, float amplitude, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> u (-amplitude, amplitude);
    Stereo s (n);
    for (size_t i = 0; i < n; ++i)
    {
        s.left[i] = u (rng);
        s.right[i] = u (rng);
    }
    return s;
}

// Chunks like the chain's (32 samples at the host rate, here without oversampling).
void run (TubePreampEngine& engine, Stereo& s, size_t begin = 0, size_t end = size_t (-1), int chunk = 32)
{
    end = std::min (end, s.size());
    for (size_t i = begin; i < end; i += size_t (chunk))
    {
        const int n = int (std::min (size_t (chunk), end - i));
        engine.process (s.left.data() + i, s.right.data() + i, n);
    }
}

// Amplitude of the component at hz over [begin, begin + count); count spans whole periods.
double amplitudeAt (const std::vector<float>& x, double hz, size_t begin, size_t count)
{
    std::complex<double> sum = 0.0;
    for (size_t i = begin; i < begin + count; ++i)
        sum += double (x[i]) * std::polar (1.0, -2.0 * kPi * hz * double (i) / rate);
    return 2.0 * std::abs (sum) / double (count);
}

double dB (double ratio) { return 20.0 * std::log10 (ratio); }

bool bitIdentical (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

// A sine through an engine prepared with p (or gliding to p from another record over a second of
// silence first); the measurement window skips the first 200 ms of the sine.
Stereo sineThrough (const TubePreampParams& p, double hz, double amplitude, const TubePreampParams* from = nullptr)
{
    TubePreampEngine engine;
    engine.prepare (rate, from != nullptr ? *from : p);
    if (from != nullptr)
    {
        Stereo silence (48000);
        engine.setParameters (p);
        run (engine, silence);
    }
    Stereo s = sine (hz, amplitude, 19200);
    run (engine, s);
    return s;
}

constexpr size_t windowBegin = 9600, windowLength = 9600; // whole periods of 100 Hz and 5 kHz

double harmonicDistortionDb (const TubePreampParams& p, double hz, double amplitude)
{
    const Stereo s = sineThrough (p, hz, amplitude);
    const double h1 = amplitudeAt (s.left, hz, windowBegin, windowLength);
    const double h2 = amplitudeAt (s.left, 2.0 * hz, windowBegin, windowLength);
    const double h3 = amplitudeAt (s.left, 3.0 * hz, windowBegin, windowLength);
    return dB (std::sqrt (h2 * h2 + h3 * h3) / h1);
}
} // namespace

//==============================================================================
TEST (TubePreampEngine, FieldsMapInRecordOrder)
{
    const float f[] = { 0.1f, -0.2f, 0.3f, -0.4f, 1.5f };
    const auto p = recordFrom<TubePreampDescription> (f);
    EXPECT_EQ (TubePreampDescription::controls.size(), 4u);
    EXPECT_EQ (p.drive, 0.1f);
    EXPECT_EQ (p.bias, -0.2f);
    EXPECT_EQ (p.warmth, 0.3f);
    EXPECT_EQ (p.tone, -0.4f);
    EXPECT_EQ (p.width, 1.5f);
}

// Drive 0, tone 0, width 1 is the neutral path whatever bias and warmth do, even while they glide
// and even for samples the safety limiter would otherwise touch.
TEST (TubePreampEngine, ZeroDriveIsBitIdenticalWithZeroReading)
{
    const struct { float bias, warmth, nextBias, nextWarmth; } cases[] = {
        { 0.0f, 0.0f, 0.0f, 0.0f },
        { -1.0f, 1.0f, 1.0f, 0.0f },
        { 0.5f, 0.3f, -0.5f, 0.9f },
        { 1.0f, 0.0f, -1.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "bias " << c.bias << " warmth " << c.warmth);
        TubePreampEngine engine;
        engine.prepare (rate, makeParams (0.0f, c.bias, c.warmth, 0.0f));

        Stereo in = noise (4800, 1.0f, 3);
        in.left[100] = 5.0f;
        in.right[2000] = -6.0f;
        Stereo out = in;

        for (size_t i = 0; i < in.size(); i += 32)
        {
            if (i == 1600)
                engine.setParameters (makeParams (0.0f, c.nextBias, c.nextWarmth, 0.0f));
            engine.process (out.left.data() + i, out.right.data() + i, 32);
            ASSERT_EQ (engine.gainReadingDb, 0.0f) << "at sample " << i;
        }
        EXPECT_TRUE (bitIdentical (in.left, out.left));
        EXPECT_TRUE (bitIdentical (in.right, out.right));
    }
}

// The stage's own second harmonic grows with its input gain 0.4 * 12^drive; divided by that, what
// remains is the wet share, relative to the fully wet 5 % setting.
TEST (TubePreampEngine, WetShareRisesLinearlyToFivePercentThenStaysFull)
{
    const auto normalisedSecondHarmonic = [] (float drive)
    {
        const Stereo s = sineThrough (makeParams (drive, 0.0f, 0.0f, 0.0f), 1000.0, 0.1);
        return amplitudeAt (s.left, 2000.0, windowBegin, windowLength) / (0.4 * std::pow (12.0, drive));
    };

    const double full = normalisedSecondHarmonic (0.05f);
    ASSERT_GT (dB (full / 0.1), -60.0); // a clearly measurable harmonic

    const struct { float drive; double share; } cases[] = {
        { 0.01f, 0.2 }, { 0.025f, 0.5 }, { 0.04f, 0.8 }, { 0.1f, 1.0 }, { 0.3f, 1.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (normalisedSecondHarmonic (c.drive) / full, c.share, 0.01) << "drive " << c.drive;

    EXPECT_LT (normalisedSecondHarmonic (0.0f), 1e-12); // dry: only the analysis' own leakage
}

// Small signals see a unity-gain curve, the warmth shelf and its inverse cancel, and only makeup
// ((0.2 + 0.7 w - 1.5 b) d^2 dB) and the 800 Hz tilt (-4 t dB low, +4 t dB high) remain. Each case
// is reached directly, by gliding every control from elsewhere and by gliding the bias alone.
TEST (TubePreampEngine, SmallSignalResponseIsMakeupAndTilt)
{
    const auto tiltDb = [] (double hz, double t)
    {
        const double bass = std::pow (10.0, -4.0 * t / 20.0), treble = std::pow (10.0, 4.0 * t / 20.0);
        const double ratio = std::tan (kPi * hz / rate) / std::tan (kPi * 800.0 / rate); // bilinear frequency map
        const std::complex<double> jw (0.0, ratio);
        return dB (std::abs ((bass + treble * jw) / (1.0 + jw)));
    };

    const TubePreampParams cases[] = {
        makeParams (0.5f, 0.0f, 0.0f, 0.0f),
        makeParams (1.0f, 0.0f, 1.0f, 0.0f),
        makeParams (1.0f, 0.5f, 0.5f, 0.0f),
        makeParams (1.0f, -1.0f, 0.0f, 0.0f),
        makeParams (0.0f, 0.0f, 0.0f, 1.0f),
        makeParams (0.6f, 0.2f, 0.3f, -0.5f),
    };

    const auto elsewhere = makeParams (0.3f, 0.8f, 0.9f, 0.4f);
    for (const auto& p : cases)
    {
        const double makeupDb = (0.2 + 0.7 * p.warmth - 1.5 * p.bias) * p.drive * p.drive;
        auto otherBias = p; // bias alone moves: makeup must follow it
        otherBias.bias = p.bias > 0.0f ? -0.6f : 0.6f;
        for (const auto* from : { (const TubePreampParams*) nullptr, &elsewhere, (const TubePreampParams*) &otherBias })
            for (const double hz : { 100.0, 5000.0 })
            {
                const double amplitude = 1e-4;
                const Stereo s = sineThrough (p, hz, amplitude, from);
                const double measured = dB (amplitudeAt (s.left, hz, windowBegin, windowLength) / amplitude);
                EXPECT_NEAR (measured, makeupDb + tiltDb (hz, p.tone), 0.03)
                    << "drive " << p.drive << " bias " << p.bias << " warmth " << p.warmth << " tone " << p.tone
                    << " at " << hz << (from != nullptr ? " after a glide" : "");
            }
    }
}

// Warmth pushes the lows harder into the tube; without it the distortion does not depend on frequency.
TEST (TubePreampEngine, WarmthSaturatesOnlyTheLowBandHarder)
{
    const auto lowMinusHigh = [] (float warmth)
    {
        const auto p = makeParams (0.5f, 0.0f, warmth, 0.0f);
        return harmonicDistortionDb (p, 100.0, 0.5) - harmonicDistortionDb (p, 5000.0, 0.5);
    };

    EXPECT_NEAR (lowMinusHigh (0.0f), 0.0, 0.2);
    EXPECT_GT (lowMinusHigh (1.0f), 6.0);
}

// Positive bias lowers the operating point; at -100 % the curve is the odd v / sqrt(v^2 + 1):
// no even harmonics, unlike the triode.
TEST (TubePreampEngine, BiasShapesEvenHarmonicsAndFullNegativeIsSymmetric)
{
    const auto secondHarmonicDb = [] (float bias)
    {
        const Stereo s = sineThrough (makeParams (0.4f, bias, 0.0f, 0.0f), 1000.0, 0.5);
        return dB (amplitudeAt (s.left, 2000.0, windowBegin, windowLength) / amplitudeAt (s.left, 1000.0, windowBegin, windowLength));
    };

    const double atZero = secondHarmonicDb (0.0f);
    EXPECT_GT (atZero, -40.0);
    EXPECT_GT (secondHarmonicDb (1.0f), atZero + 3.0); // a lower operating point bends harder
    EXPECT_GT (secondHarmonicDb (-0.5f), -60.0);      // a half morph keeps some of the triode
    EXPECT_LT (secondHarmonicDb (-1.0f), -80.0);

    // ...and the symmetric curve does compress: its third harmonic is there.
    const Stereo s = sineThrough (makeParams (0.4f, -1.0f, 0.0f, 0.0f), 1000.0, 0.5);
    EXPECT_GT (dB (amplitudeAt (s.left, 3000.0, windowBegin, windowLength) / amplitudeAt (s.left, 1000.0, windowBegin, windowLength)), -50.0);
}

// The asymmetric curve makes DC, which the blend removes; the even harmonics stay.
TEST (TubePreampEngine, StageAddsNoDc)
{
    for (const float bias : { 0.0f, 1.0f })
    {
        TubePreampEngine engine;
        engine.prepare (rate, makeParams (1.0f, bias, 0.5f, 0.0f));
        Stereo s = sine (100.0, 0.8, 96000);
        run (engine, s);

        double mean = 0.0;
        for (size_t i = 48000; i < s.size(); ++i)
            mean += s.left[i];
        mean /= 48000.0;
        EXPECT_LT (std::abs (mean), 1e-6) << "bias " << bias;
        EXPECT_GT (dB (amplitudeAt (s.left, 200.0, 48000, 48000) / amplitudeAt (s.left, 100.0, 48000, 48000)), -20.0);
    }
}

// Grid current charges the envelope, which pulls the grid down: right after a loud burst a quiet
// tone comes out lower, recovering with the 120 ms release.
TEST (TubePreampEngine, GridCurrentBlocksAfterALoudBurst)
{
    TubePreampEngine engine;
    engine.prepare (rate, makeParams (1.0f, 0.0f, 0.0f, 0.0f));
    const size_t burst = 9600;
    Stereo s (burst + 96000);
    for (size_t i = 0; i < s.size(); ++i)
        s.left[i] = s.right[i] = i < burst ? float (std::sin (2.0 * kPi * 1000.0 * double (i) / rate))
                                           : float (0.01 * std::sin (2.0 * kPi * 6000.0 * double (i) / rate));
    run (engine, s);

    // 5 ms windows with the slowly settling DC offset fitted out first.
    const auto levelAt = [&] (size_t begin)
    {
        const size_t n = 240;
        std::vector<float> x (s.left.begin() + long (begin), s.left.begin() + long (begin + n));
        double st = 0, sy = 0, stt = 0, sty = 0;
        for (size_t i = 0; i < n; ++i)
        {
            st += double (i);
            sy += x[i];
            stt += double (i) * double (i);
            sty += double (i) * x[i];
        }
        const double slope = (double (n) * sty - st * sy) / (double (n) * stt - st * st);
        const double offset = (sy - slope * st) / double (n);
        for (size_t i = 0; i < n; ++i)
            x[i] = float (x[i] - offset - slope * double (i));
        return amplitudeAt (x, 6000.0, 0, n);
    };

    const double settled = levelAt (s.size() - 240);
    const auto deficitDb = [&] (double seconds) { return dB (levelAt (burst + size_t (seconds * rate)) / settled); };

    const double early = deficitDb (0.02), late = deficitDb (0.14);
    EXPECT_LT (early, -0.3);
    EXPECT_NEAR (late / early, std::exp (-1.0), 0.04);
}

TEST (TubePreampEngine, OutputStaysWithinFourAtFullDrive)
{
    float loudest = 0.0f;
    for (const float bias : { -1.0f, 0.0f, 1.0f })
        for (const float tone : { -1.0f, 1.0f })
            for (const float level : { 1.0f, 8.0f })
            {
                TubePreampEngine engine;
                engine.prepare (rate, makeParams (1.0f, bias, 1.0f, tone, 2.0f));

                Stereo s (9600);
                for (size_t i = 0; i < s.size(); ++i)
                {
                    const float square = (i / 60) % 2 == 0 ? level : -level;
                    s.left[i] = i < 4800 ? square : float (level * std::sin (2.0 * kPi * 60.0 * double (i) / rate));
                    s.right[i] = -s.left[i]; // all side: width 2 doubles it
                }
                run (engine, s);

                for (size_t i = 0; i < s.size(); ++i)
                {
                    ASSERT_LE (std::abs (s.left[i]), 4.0f) << "bias " << bias << " tone " << tone << " level " << level;
                    ASSERT_LE (std::abs (s.right[i]), 4.0f);
                    loudest = std::max ({ loudest, std::abs (s.left[i]), std::abs (s.right[i]) });
                }
            }
    EXPECT_GT (loudest, 3.0f); // the limiter's range was reached
}

// A width glide marks the call active; once it has settled the rest of that call is still limited,
// and the next, neutral call is not. On a mono signal width itself changes nothing.
TEST (TubePreampEngine, LimiterStaysOnForTheRestOfAnActiveCall)
{
    TubePreampEngine engine;
    engine.prepare (rate, makeParams (0.0f, 0.0f, 0.0f, 0.0f, 2.0f));
    engine.setParameters (makeParams (0.0f, 0.0f, 0.0f, 0.0f, 1.0f));

    const int n = 48000; // the width glide settles after about 0.28 s; the spike comes at 0.5 s
    std::vector<float> left (n, 0.1f), right (n, 0.1f);
    left[n / 2] = right[n / 2] = 5.0f;
    engine.process (left.data(), right.data(), n);

    const float limited = float (3.0 + std::tanh (2.0));
    EXPECT_EQ (left[n / 2], limited);
    EXPECT_EQ (right[n / 2], limited);
    EXPECT_EQ (left[0], 0.1f);
    EXPECT_NEAR (engine.gainReadingDb, dB (limited / 5.0), 1e-4);

    std::vector<float> left2 (64, 0.1f), right2 (64, 0.1f);
    left2[10] = right2[10] = 5.0f;
    engine.process (left2.data(), right2.data(), 64);
    EXPECT_EQ (left2[10], 5.0f);
    EXPECT_EQ (engine.gainReadingDb, 0.0f);
}

TEST (TubePreampEngine, GainReadingComparesPeaksOfActiveCalls)
{
    {
        TubePreampEngine engine;
        engine.prepare (rate, makeParams (0.8f, 0.3f, 0.5f, 0.2f, 1.4f));
        Stereo s = noise (2048, 0.7f, 11);
        const auto peak = [&s]
        {
            float p = 0.0f;
            for (size_t i = 1024; i < 2048; ++i)
                p = std::max ({ p, std::abs (s.left[i]), std::abs (s.right[i]) });
            return p;
        };
        run (engine, s, 0, 1024, 1024);
        const float inPeak = peak();
        run (engine, s, 1024, 2048, 1024);
        EXPECT_NEAR (engine.gainReadingDb, dB (peak() / inPeak), 1e-4);
        EXPECT_GT (std::abs (engine.gainReadingDb), 0.5f);
    }
    {
        // Width 0 on pure side signal leaves silence: the reading uses the 1e-9 floor, not 0.
        TubePreampEngine engine;
        engine.prepare (rate, makeParams (0.0f, 0.0f, 0.0f, 0.0f, 0.0f));
        std::vector<float> left (64, 0.5f), right (64, -0.5f);
        engine.process (left.data(), right.data(), 64);
        EXPECT_EQ (left[5], 0.0f);
        EXPECT_NEAR (engine.gainReadingDb, dB (1e-9 / 0.5), 1e-3);
    }
    {
        // Inputs at or below 1e-6 give no reading even at full drive.
        TubePreampEngine engine;
        engine.prepare (rate, makeParams (1.0f, 0.0f, 0.0f, 0.0f));
        std::vector<float> left (64, 1e-6f), right (64, -1e-6f);
        engine.process (left.data(), right.data(), 64);
        EXPECT_EQ (engine.gainReadingDb, 0.0f);
    }
}

// The controls glide with a 20 ms time constant: after 20 ms a glide has covered 1 - 1/e.
TEST (TubePreampEngine, ControlsGlideWithTwentyMilliseconds)
{
    const size_t tau = size_t (0.02 * rate);

    {
        // width 1 -> 0 on L = 1, R = 0: left = 0.5 + 0.5 * width
        TubePreampEngine engine;
        engine.prepare (rate, makeParams (0.0f, 0.0f, 0.0f, 0.0f, 1.0f));
        engine.setParameters (makeParams (0.0f, 0.0f, 0.0f, 0.0f, 0.0f));
        Stereo s (tau);
        std::fill (s.left.begin(), s.left.end(), 1.0f);
        run (engine, s);
        EXPECT_NEAR ((s.left[tau - 1] - 0.5) / 0.5, std::exp (-1.0), 0.005);
    }
    {
        // tone 0 -> 1 on a settled DC: the output is the bass gain 10^(-4 t / 20)
        TubePreampEngine engine;
        engine.prepare (rate, makeParams (0.0f, 0.0f, 0.0f, 0.0f));
        Stereo s (tau + 48000);
        std::fill (s.left.begin(), s.left.end(), 1.0f);
        run (engine, s, 0, 48000);
        engine.setParameters (makeParams (0.0f, 0.0f, 0.0f, 1.0f));
        run (engine, s, 48000);
        const double t = -dB (s.left.back()) / 4.0;
        EXPECT_NEAR (t, 1.0 - std::exp (-1.0), 0.005);
    }
}

// After a stretch at drive 0 the stage restarts from the signal, as if freshly reset, whatever it
// held before, and the first wet sample carries no jump.
TEST (TubePreampEngine, RestartAfterZeroDriveIsPrimed)
{
    const auto loud = makeParams (1.0f, 0.3f, 1.0f, 0.0f);
    const auto off = makeParams (0.0f, 0.3f, 1.0f, 0.0f);
    const auto on = makeParams (0.5f, 0.3f, 1.0f, 0.0f);

    TubePreampEngine used;
    used.prepare (rate, loud);
    Stereo history = noise (9600, 0.3f, 5);
    for (size_t i = 0; i < history.size(); ++i)
        history.left[i] += 0.6f; // leaves large DC and envelope memories
    run (used, history);
    used.setParameters (off);
    Stereo quiet = sine (1000.0, 0.01, 24000); // long enough for drive to glide all the way to 0
    run (used, quiet);

    TubePreampEngine fresh;
    fresh.prepare (rate, off);

    Stereo a = sine (1000.0, 0.01, 4800), b = a;
    const Stereo dry = a;
    used.setParameters (on);
    fresh.setParameters (on);
    run (used, a);
    run (fresh, b);

    EXPECT_TRUE (bitIdentical (a.left, b.left));
    EXPECT_TRUE (bitIdentical (a.right, b.right));

    // The first sample is nearly dry (the wet share is still tiny), the following ones stay close to it.
    EXPECT_NEAR (a.left[0], dry.left[0], 1e-6);
    for (size_t i = 0; i < 480; ++i)
        ASSERT_NEAR (a.left[i], dry.left[i], 1e-4) << "at sample " << i;
}

// On a constant input the stage must start settled: the warmth de-emphasis may not ring from a
// mismatched start. Only the slow 8 Hz DC blend moves afterwards, well under 3 % in 40 samples.
// Each case starts from prepare and again from a reset after unrelated history.
TEST (TubePreampEngine, StartsSettledOnAConstantInput)
{
    const struct { float drive, bias, warmth; double rate; } cases[] = {
        { 0.5f, 0.0f, 1.0f, 48000.0 },
        { 0.5f, 0.0f, 0.5f, 48000.0 },
        { 0.3f, 0.5f, 1.0f, 44100.0 },
        { 0.5f, -0.5f, 1.0f, 96000.0 },
        { 0.5f, 0.0f, 0.0f, 48000.0 },
    };
    const float level = 0.466f;

    for (const auto& c : cases)
        for (const bool afterHistory : { false, true })
        {
            SCOPED_TRACE (testing::Message() << "drive " << c.drive << " bias " << c.bias << " warmth " << c.warmth
                                             << " at " << c.rate << (afterHistory ? " after a reset" : ""));
            const auto p = makeParams (c.drive, c.bias, c.warmth, 0.0f);
            TubePreampEngine engine;
            engine.prepare (c.rate, p);
            if (afterHistory)
            {
                Stereo history = noise (4800, 0.9f, 23);
                run (engine, history);
                engine.reset();
            }

            Stereo s (64);
            std::fill (s.left.begin(), s.left.end(), level);
            std::fill (s.right.begin(), s.right.end(), -level);
            run (engine, s);

            for (const auto* channel : { &s.left, &s.right })
            {
                const double settled = (*channel)[40];
                ASSERT_GT (std::abs (settled), 0.1); // the stage does pass the level
                double worst = 0.0;
                for (size_t i = 0; i < 40; ++i)
                    worst = std::max (worst, std::abs ((*channel)[i] - settled) / std::abs (settled));
                EXPECT_LE (worst, 0.03) << "first sample " << (*channel)[0] << ", sample 40 " << settled;
            }
        }
}

TEST (TubePreampEngine, NonPositiveRateIsTreatedAs44100)
{
    const auto render = [] (double prepareRate)
    {
        TubePreampEngine engine;
        engine.prepare (prepareRate, makeParams (0.7f, 0.3f, 0.5f, 0.4f, 1.3f));
        Stereo s = noise (8192, 0.8f, 9);
        run (engine, s, 0, 4096);
        engine.setParameters (makeParams (0.2f, -0.6f, 0.9f, -0.3f, 0.5f));
        run (engine, s, 4096);
        return s;
    };

    const Stereo reference = render (44100.0);
    for (const double r : { 0.0, -48000.0 })
    {
        const Stereo s = render (r);
        EXPECT_TRUE (bitIdentical (s.left, reference.left)) << "rate " << r;
        EXPECT_TRUE (bitIdentical (s.right, reference.right)) << "rate " << r;
    }
    EXPECT_FALSE (bitIdentical (render (48000.0).left, reference.left));
}

TEST (TubePreampEngine, OutOfRangeControlsActAsTheirLimits)
{
    const struct { TubePreampParams outside, limit; } cases[] = {
        { makeParams (3.0f, 0.0f, 0.0f, 0.0f), makeParams (1.0f, 0.0f, 0.0f, 0.0f) },
        { makeParams (0.5f, -7.0f, 0.0f, 0.0f), makeParams (0.5f, -1.0f, 0.0f, 0.0f) },
        { makeParams (0.5f, 0.0f, 2.0f, 0.0f), makeParams (0.5f, 0.0f, 1.0f, 0.0f) },
        { makeParams (0.5f, 0.0f, 0.0f, -4.0f), makeParams (0.5f, 0.0f, 0.0f, -1.0f) },
        { makeParams (0.5f, 0.0f, 0.0f, 0.0f, 9.0f), makeParams (0.5f, 0.0f, 0.0f, 0.0f, 2.0f) },
        { makeParams (0.5f, 0.0f, 0.0f, 0.0f, -1.0f), makeParams (0.5f, 0.0f, 0.0f, 0.0f, 0.0f) },
    };

    for (const auto& c : cases)
    {
        TubePreampEngine a, b;
        a.prepare (rate, c.outside);
        b.prepare (rate, c.limit);
        Stereo sa = noise (2048, 0.9f, 13), sb = sa;
        run (a, sa);
        run (b, sb);
        EXPECT_TRUE (bitIdentical (sa.left, sb.left));
        EXPECT_TRUE (bitIdentical (sa.right, sb.right));
    }
}

TEST (TubePreampEngine, StaysFiniteAndBoundedOnNoiseWithMovingControls)
{
    std::mt19937 rng (21);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    for (const double r : { 44100.0, 352800.0 })
    {
        TubePreampEngine engine;
        engine.prepare (r, makeParams (0.5f, 0.0f, 0.5f, 0.0f));
        Stereo s = noise (size_t (r), 1.0f, 17);
        for (size_t i = 0; i < s.size(); i += 256)
        {
            if ((i / 256) % 8 == 0)
                engine.setParameters (makeParams (0.05f + 0.95f * unit (rng), 2.0f * unit (rng) - 1.0f, unit (rng),
                                                  2.0f * unit (rng) - 1.0f, 2.0f * unit (rng)));
            const int n = int (std::min<size_t> (256, s.size() - i));
            engine.process (s.left.data() + i, s.right.data() + i, n);
            ASSERT_TRUE (std::isfinite (engine.gainReadingDb));
        }
        for (size_t i = 0; i < s.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (s.left[i]) && std::isfinite (s.right[i])) << "at " << i;
            ASSERT_LE (std::max (std::abs (s.left[i]), std::abs (s.right[i])), 4.0f);
        }
    }
}
