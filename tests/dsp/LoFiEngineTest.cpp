#include "dsp/LoFiEngine.h"
#include "support/RecordOf.h"
#include "dsp/ExactCompare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <set>
#include <vector>

namespace
{
constexpr double testRate = 48000.0;
enum
{
    radioMode,
    telephoneMode,
    vinylMode,
    cassetteMode
};

LoFiParams setting (int mode, float amount, float noise = 0.0f, float wow = 0.0f, float drive = 0.0f, float width = 1.0f)
{
    return recordOf<LoFiDescription> (mode, amount, noise, wow, drive, width);
}

struct Stereo
{
    std::vector<float> left, right;
    explicit Stereo (int n = 0) : left (size_t (n), 0.0f), right (size_t (n), 0.0f) {}
};

Stereo sine (int n, float amplitude, double hz, double rate = testRate)
{
    Stereo s (n);
    for (int i = 0; i < n; ++i)
        s.left[size_t (i)] = s.right[size_t (i)] = amplitude * float (std::sin (2.0 * kPi * hz * i / rate));
    return s;
}

Stereo noiseSignal (int n, float amplitude, uint32_t seed)
{
    Stereo s (n);
    NoiseSource random (seed);
    for (size_t i = 0; i < size_t (n); ++i)
    {
        s.left[i] = amplitude * float (random.nextBipolar());
        s.right[i] = amplitude * float (random.nextBipolar());
    }
    return s;
}

// In chunks, as the chain calls an engine (32 samples at 1x).
void run (LoFiEngine& engine, Stereo& s, int chunk = 32)
{
    const int n = int (s.left.size());
    for (int start = 0; start < n; start += chunk)
        engine.process (s.left.data() + start, s.right.data() + start, std::min (chunk, n - start));
}

LoFiEngine prepared (const LoFiParams& p, double rate = testRate)
{
    LoFiEngine e;
    e.setParameters (p);
    e.prepare (rate);
    return e;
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

bool bitIdentical (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

// A sine's level through the engine in dB against its input, after the filters have settled.
double sineGainDb (const LoFiParams& p, double hz, float amplitude = 0.1f)
{
    auto engine = prepared (p);
    const int settle = 9600, length = 48000;
    Stereo s = sine (settle + length, amplitude, hz);
    run (engine, s);
    const size_t periods = size_t (std::floor (length * hz / testRate));
    const size_t span = size_t (std::round (double (periods) * testRate / hz));
    return db (amplitudeAt (s.left, hz, settle, span) / amplitude);
}
} // namespace

//==============================================================================
TEST (LoFiEngine, NeutralSettingsLeaveTheSignalBitIdenticalWithAReadingOfZero)
{
    for (int mode = 0; mode < 4; ++mode)
        for (float drive : { 0.0f, 1.0f })
        {
            auto engine = prepared (setting (mode, 0.0f, 0.0f, 0.0f, drive));
            const Stereo input = noiseSignal (4096, 0.9f, 3);
            Stereo s = input;
            run (engine, s);
            EXPECT_TRUE (bitIdentical (s.left, input.left)) << mode << " " << drive;
            EXPECT_TRUE (bitIdentical (s.right, input.right)) << mode << " " << drive;
            EXPECT_EQ (engine.gainReadingDb, 0.0f);
        }
}

TEST (LoFiEngine, ReturnsToBitIdenticalOnceTheGlidesHaveSettled)
{
    auto engine = prepared (setting (cassetteMode, 0.8f, 0.5f, 0.6f, 0.4f, 1.5f));
    Stereo busy = noiseSignal (4800, 0.5f, 4);
    run (engine, busy);
    engine.setParameters (setting (cassetteMode, 0.0f, 0.0f, 0.0f, 0.4f));
    Stereo settle = noiseSignal (48000, 0.5f, 5); // 1 s, far beyond the 20 ms glides
    run (engine, settle);

    const Stereo input = noiseSignal (2048, 0.5f, 6);
    Stereo s = input;
    run (engine, s);
    EXPECT_TRUE (bitIdentical (s.left, input.left));
    EXPECT_TRUE (bitIdentical (s.right, input.right));
    EXPECT_EQ (engine.gainReadingDb, 0.0f);
}

TEST (LoFiEngine, ARateOfZeroIsTreatedAs48k)
{
    const auto p = setting (vinylMode, 0.7f, 0.6f, 0.5f, 0.4f, 1.2f);
    auto atZero = prepared (p, 0.0);
    auto at48k = prepared (p, 48000.0);
    auto at96k = prepared (p, 96000.0);
    Stereo a = noiseSignal (4800, 0.4f, 7), b = a, c = a;
    run (atZero, a);
    run (at48k, b);
    run (at96k, c);
    EXPECT_TRUE (bitIdentical (a.left, b.left));
    EXPECT_TRUE (bitIdentical (a.right, b.right));
    EXPECT_FALSE (bitIdentical (a.left, c.left)); // the rate does matter, so the match above is not trivial
}

TEST (LoFiEngine, TheSafetyLimiterHoldsEveryOutputWithinFour)
{
    // Width 2 on an antiphase 3.0 makes a side of 6, far past the knee at 2.5.
    auto wide = prepared (setting (radioMode, 0.0f, 0.0f, 0.0f, 0.0f, 2.0f));
    Stereo antiphase (4800);
    for (size_t i = 0; i < antiphase.left.size(); ++i)
    {
        antiphase.left[i] = 3.0f;
        antiphase.right[i] = -3.0f;
    }
    run (wide, antiphase);
    EXPECT_NEAR (antiphase.left.back(), 2.5f + 1.5f * std::tanh (3.5f / 1.5f), 1e-6f);
    EXPECT_NEAR (antiphase.right.back(), -antiphase.left.back(), 1e-6f);

    // Every mode at full amount, drive and noise on a hot signal.
    for (int mode = 0; mode < 4; ++mode)
    {
        auto engine = prepared (setting (mode, 1.0f, 1.0f, 1.0f, 0.0f, 2.0f)); // undriven: no curve holds it back
        Stereo hot = noiseSignal (9600, 8.0f, 8);
        run (engine, hot);
        float peak = 0.0f;
        for (size_t i = 0; i < hot.left.size(); ++i)
            peak = std::max ({ peak, std::abs (hot.left[i]), std::abs (hot.right[i]) });
        EXPECT_LE (peak, 4.0f) << mode;
        EXPECT_GT (peak, 2.5f) << mode; // the shoulder was reached
    }
}

//==============================================================================
// A second-order section's -3 dB corner lies c(Q) from its natural frequency; for Q 0.6 and 0.7071
// the factors are known to the last digit.
TEST (LoFiEngine, TheCornerCorrectionPutsMinus3dBAtTheCorner)
{
    EXPECT_NEAR (LoFiEngine::cornerCorrection (0.6), 0.8270834942343409, 1e-15);
    EXPECT_NEAR (LoFiEngine::cornerCorrection (0.7071), 0.9999904098620466, 1e-15);
    for (double q : { 0.5, 0.7071, 1.2071, 3.0 })
    {
        // |H (w)|^2 of the analogue low-pass at w = c (Q), natural frequency 1: one half.
        const double w = LoFiEngine::cornerCorrection (q);
        const double magnitudeSquared = 1.0 / ((1.0 - w * w) * (1.0 - w * w) + w * w / (q * q));
        EXPECT_NEAR (magnitudeSquared, 0.5, 1e-12) << q;
    }
}

//==============================================================================
// At full amount and no drive each mode is its band limits and its amount gain: -3 dB at both
// corners (the corrected second-order sections and the Butterworth pairs alike), the amount gain
// in between.
TEST (LoFiEngine, EachModeHasItsBandLimitsAndAmountGain)
{
    struct Case
    {
        int mode;
        double amountDb, highPassHz, lowPassHz;
    };
    const Case cases[] = { { radioMode, 2.7, 150.0, 4500.0 },
                           { telephoneMode, 6.3, 400.0, 2200.0 },
                           { vinylMode, 2.2, 100.0, 9000.0 },
                           { cassetteMode, 2.4, 100.0, 8000.0 } };
    for (const auto& c : cases)
    {
        const auto p = setting (c.mode, 1.0f);
        EXPECT_NEAR (sineGainDb (p, c.highPassHz), c.amountDb - 3.01, 0.1) << c.mode << " at the high-pass corner";
        EXPECT_NEAR (sineGainDb (p, c.lowPassHz), c.amountDb - 3.01, 0.1) << c.mode << " at the low-pass corner";
        EXPECT_NEAR (sineGainDb (p, std::sqrt (c.highPassHz * c.lowPassHz)), c.amountDb, 0.5) << c.mode << " in between";
        EXPECT_LT (sineGainDb (p, c.highPassHz / 4.0), c.amountDb - 20.0) << c.mode << " well below";
    }
}

// From amount 25 % the mode is fully wet; below, the dry signal is mixed in (mix = 4 x amount).
TEST (LoFiEngine, TheModeIsFullyWetFromAQuarterAmount)
{
    // Radio's high-pass sits at 20 x 7.5^amount Hz (33 Hz at 25 %); a 5 Hz tone is far below it.
    EXPECT_LT (sineGainDb (setting (radioMode, 0.25f), 5.0), -28.0);
    EXPECT_LT (sineGainDb (setting (radioMode, 0.6f), 5.0), -28.0);
    EXPECT_NEAR (sineGainDb (setting (radioMode, 0.125f), 5.0), db (0.5), 1.0); // half dry
}

// Drive pushes a pre-gain into the curve and takes it back after: small signals keep the amount
// gain (the curves are slope-normalised at their bias), loud ones distort: radio symmetrically
// (odd harmonics), vinyl and cassette around their bias (even ones too).
TEST (LoFiEngine, DriveSaturatesRadioSymmetricallyAndThePlaybackModesAroundTheirBias)
{
    struct Case
    {
        int mode;
        bool biased;
    };
    for (const Case c : { Case { radioMode, false }, Case { vinylMode, true }, Case { cassetteMode, true } })
    {
        const auto clean = setting (c.mode, 0.25f, 0.0f, 0.0f, 0.0f), driven = setting (c.mode, 0.25f, 0.0f, 0.0f, 1.0f);
        EXPECT_NEAR (sineGainDb (driven, 1000.0, 0.0005f), sineGainDb (clean, 1000.0, 0.0005f), 0.05) << c.mode;

        auto engine = prepared (driven);
        Stereo s = sine (9600 + 48000, 0.5f, 1000.0);
        run (engine, s);
        const double fundamental = amplitudeAt (s.left, 1000.0, 9600, 48000);
        const double second = db (amplitudeAt (s.left, 2000.0, 9600, 48000) / fundamental);
        const double third = db (amplitudeAt (s.left, 3000.0, 9600, 48000) / fundamental);
        EXPECT_GT (third, -30.0) << c.mode;
        if (c.biased)
            EXPECT_GT (second, -40.0) << c.mode;
        else
            EXPECT_LT (second, -90.0) << c.mode;
    }
}

//==============================================================================
// The telephone's quantiser: a soft knee flat from 1.25, and mu-law levels whose approximate log
// and exponential undo each other, so with many levels it is nearly the identity, and at full
// drive it has 2^7 = 128 steps across the range.
TEST (LoFiEngine, TheTelephoneQuantiserHas128LevelsAtFullDrive)
{
    const double fine = std::pow (2.0, 16.0), coarse = std::pow (2.0, 7.0);
    for (double y = -0.75; y <= 0.75; y += 0.001)
        EXPECT_NEAR (LoFiEngine::crush (y, fine), y, 1e-4 * (std::abs (y) + 0.01)) << y;

    std::set<double> magnitudes;
    for (double y = 0.0; y <= 1.5; y += 1e-5)
        magnitudes.insert (LoFiEngine::crush (y, coarse));
    EXPECT_EQ (magnitudes.size(), 129u); // 0 and 128 steps up to full scale

    EXPECT_EQ (LoFiEngine::crush (1.25, fine), 1.0);
    EXPECT_EQ (LoFiEngine::crush (3.0, fine), 1.0);
    EXPECT_EQ (LoFiEngine::crush (-2.0, coarse), -1.0);
    EXPECT_NEAR (LoFiEngine::crush (1.0, fine), 0.9375, 1e-4); // the knee: 0.75 + e - e^2
}

TEST (LoFiEngine, TheTelephoneQuantisesOnlyWhenDriven)
{
    auto distortionDb = [] (float drive) {
        auto engine = prepared (setting (telephoneMode, 1.0f, 0.0f, 0.0f, drive));
        Stereo s = sine (9600 + 48000, 0.05f, 1000.0);
        run (engine, s);
        // Everything but the fundamental, against it.
        const double a = amplitudeAt (s.left, 1000.0, 9600, 48000);
        const auto z = phasorAt (s.left, 1000.0, 9600, 48000);
        double residual = 0.0;
        for (size_t i = 9600; i < s.left.size(); ++i)
        {
            const double fit = std::real (z * std::polar (1.0, 2.0 * kPi * 1000.0 * double (i) / testRate));
            residual += (s.left[i] - fit) * (s.left[i] - fit);
        }
        return db (std::sqrt (residual / 48000.0) / (a / std::sqrt (2.0)));
    };
    EXPECT_LT (distortionDb (0.0f), -100.0);
    EXPECT_GT (distortionDb (1.0f), -60.0); // 16 steps an octave
}

//==============================================================================
TEST (LoFiEngine, AModeChangeCrossFadesOver10Milliseconds)
{
    for (double rate : { 48000.0, 96000.0 })
    {
        auto engine = prepared (setting (radioMode, 1.0f, 0.3f), rate);
        Stereo s = sine (4800, 0.3f, 440.0, rate);
        run (engine, s);
        engine.setParameters (setting (telephoneMode, 1.0f, 0.3f));

        int samples = 0;
        float l = 0.2f, r = 0.2f;
        do
        {
            engine.process (&l, &r, 1);
            ++samples;
        } while (engine.modeFadeProgress() < 1.0 && samples < 100000);
        EXPECT_EQ (engine.modeInUse(), telephoneMode);
        EXPECT_NEAR (samples, 0.01 * rate, 1.0) << rate;
    }
}

TEST (LoFiEngine, ARequestDuringAFadeWaitsForItToEnd)
{
    auto engine = prepared (setting (radioMode, 1.0f));
    float l = 0.1f, r = 0.1f;
    engine.setParameters (setting (telephoneMode, 1.0f));
    engine.process (&l, &r, 1);
    for (int i = 1; i < 100; ++i)
        engine.process (&l, &r, 1);
    engine.setParameters (setting (vinylMode, 1.0f));

    int samples = 100;
    while (engine.modeFadeProgress() < 1.0)
    {
        EXPECT_EQ (engine.modeInUse(), telephoneMode) << samples;
        engine.process (&l, &r, 1);
        ++samples;
    }
    EXPECT_NEAR (samples, 480, 1); // 10 ms, give or take the rounding of the summed steps
    EXPECT_EQ (engine.modeInUse(), telephoneMode);
    engine.process (&l, &r, 1);
    EXPECT_EQ (engine.modeInUse(), vinylMode);
    EXPECT_LT (engine.modeFadeProgress(), 0.01);
}

// A mode that comes back starts from cleared filters: once its fade is over, the engine sounds
// exactly like one that switched to it from rest. Vinyl's 5 Hz DC blocker would remember old audio
// for seconds.
TEST (LoFiEngine, ANewModeStartsFromClearedFilters)
{
    auto revisiting = prepared (setting (vinylMode, 1.0f, 0.0f, 0.0f, 0.5f));
    auto fresh = prepared (setting (radioMode, 1.0f, 0.0f, 0.0f, 0.5f));
    Stereo a = noiseSignal (48000, 0.5f, 9);
    for (auto& v : a.left)
        v += 0.3f; // an offset for the DC blocker to hold
    Stereo b = a;

    const int toRadio = 9600, backToVinyl = 24000, chunk = 32;
    for (int start = 0; start < int (a.left.size()); start += chunk)
    {
        if (start == toRadio)
            revisiting.setParameters (setting (radioMode, 1.0f, 0.0f, 0.0f, 0.5f));
        if (start == backToVinyl)
        {
            revisiting.setParameters (setting (vinylMode, 1.0f, 0.0f, 0.0f, 0.5f));
            fresh.setParameters (setting (vinylMode, 1.0f, 0.0f, 0.0f, 0.5f));
        }
        revisiting.process (a.left.data() + start, a.right.data() + start, chunk);
        fresh.process (b.left.data() + start, b.right.data() + start, chunk);
    }

    // Had vinyl resumed from its memories of before the radio stretch, its DC blocker alone would
    // still differ by a good part of the offset here.
    const size_t afterFade = size_t (backToVinyl + 482);
    EXPECT_TRUE (std::equal (a.left.begin() + long (afterFade), a.left.end(), b.left.begin() + long (afterFade)));
    EXPECT_TRUE (std::equal (a.right.begin() + long (afterFade), a.right.end(), b.right.begin() + long (afterFade)));
}

//==============================================================================
// The noise comes from fixed seeds: the same after every reset, the same on both channels in
// every mode but the cassette, whose two hisses are independent.
TEST (LoFiEngine, TheNoiseIsSeededAndSharedByTheChannelsExceptTheCassetteHiss)
{
    for (int mode = 0; mode < 4; ++mode)
    {
        auto engine = prepared (setting (mode, 0.0f, 1.0f));
        Stereo first (48000), second (48000);
        run (engine, first);
        engine.reset();
        run (engine, second);
        EXPECT_TRUE (bitIdentical (first.left, second.left)) << mode;
        EXPECT_TRUE (bitIdentical (first.right, second.right)) << mode;

        double ll = 0.0, rr = 0.0, lr = 0.0;
        for (size_t i = 0; i < first.left.size(); ++i)
        {
            ll += double (first.left[i]) * first.left[i];
            rr += double (first.right[i]) * first.right[i];
            lr += double (first.left[i]) * first.right[i];
        }
        EXPECT_GT (ll, 0.0) << mode;
        if (mode == cassetteMode)
            EXPECT_LT (std::abs (lr / std::sqrt (ll * rr)), 0.05);
        else
            EXPECT_TRUE (bitIdentical (first.left, first.right)) << mode;
    }
}

// Radio static and telephone line noise are band-passed at 2500 Hz and 1500 Hz: their spectra
// peak there.
TEST (LoFiEngine, RadioAndTelephoneNoisePeakAtTheirBands)
{
    for (const auto& [mode, centre] : { std::pair { radioMode, 2500.0 }, std::pair { telephoneMode, 1500.0 } })
    {
        auto engine = prepared (setting (mode, 0.0f, 1.0f));
        Stereo s (48000 * 4);
        run (engine, s);
        double best = 0.0, bestHz = 0.0;
        for (double hz = 250.0; hz <= 12000.0; hz *= std::pow (2.0, 1.0 / 6.0))
        {
            // Power through a narrow analysing band-pass (Q 4, unity at its centre), per hertz.
            SvfTpt analyser;
            analyser.setCoefficients (hz, 4.0, testRate, 0.45);
            double power = 0.0;
            for (float v : s.left)
            {
                const double band = analyser.k * analyser.process (v).band;
                power += band * band;
            }
            power /= hz;
            if (power > best)
            {
                best = power;
                bestHz = hz;
            }
        }
        EXPECT_NEAR (std::log2 (bestHz / centre), 0.0, 0.34) << mode << ": peak at " << bestHz;
    }
}

// Vinyl crackle: 2 to 20 clicks a second with the noise control, each a step in the crackle level
// that decays with a 0.25 ms time constant.
TEST (LoFiEngine, VinylCrackleClicksTwoToTwentyTimesASecondAndDecaysIn0_25ms)
{
    for (const auto& [level, perSecond] : { std::pair { 1.0, 20.0 }, std::pair { 0.5, 11.0 }, std::pair { 1e-6, 2.0 } })
    {
        lofi::NoiseBed bed;
        bed.prepare (testRate);
        bed.reset();
        const int seconds = 100;
        int clicks = 0;
        double quietRatio = 0.0; // of one sample without a click to the one before
        double previous = 0.0;
        for (int i = 0; i < seconds * int (testRate); ++i)
        {
            bed.next<lofi::vinyl> (level);
            if (! isExactly (bed.crackle, previous * bed.crackleDecay))
                ++clicks;
            else if (std::abs (previous) > 1e-200)
                quietRatio = bed.crackle / previous;
            previous = bed.crackle;
        }
        const double expected = perSecond * seconds;
        EXPECT_NEAR (clicks, expected, 4.0 * std::sqrt (expected)) << level;
        // The per-sample factor of a 0.25 ms time constant: e^(-1 / 12) at 48 kHz.
        EXPECT_NEAR (-1.0 / std::log (quietRatio) / testRate, 0.00025, 1e-9) << level;
    }
}

//==============================================================================
// Wow at 100 % alone: a delay of about 1.6 ms on average, wobbling by 0.8 ms at 0.7 Hz with a
// 0.02 ms flutter at 5.5 Hz (and a slow drift), the same on both channels. Measured on a ramp,
// which the cubic interpolation reproduces exactly: the output falls behind the input by the delay.
TEST (LoFiEngine, WowDelaysByAbout1_6msWithA0_7HzWobbleAndA5_5HzFlutter)
{
    const int segment = 65536, seconds = 20;
    const double step = 2.0 / segment;
    auto ramp = [&] (int i) { return float ((i % segment) * step - 1.0); };
    auto engine = prepared (setting (radioMode, 0.0f, 0.0f, 1.0f));
    Stereo s (seconds * int (testRate));
    for (int i = 0; i < int (s.left.size()); ++i)
        s.left[size_t (i)] = s.right[size_t (i)] = ramp (i);
    run (engine, s);
    EXPECT_TRUE (bitIdentical (s.left, s.right));

    // Delay in ms per sample; none where the interpolation reaches across the ramp's restart.
    std::vector<double> delayMs (s.left.size(), 0.0);
    std::vector<bool> measured (s.left.size(), false);
    for (int i = 0; i < int (s.left.size()); ++i)
        if (i % segment >= 200)
        {
            delayMs[size_t (i)] = (double (ramp (i)) - s.left[size_t (i)]) / step / testRate * 1000.0;
            measured[size_t (i)] = true;
        }

    double mean = 0.0, low = 1e9, high = -1e9;
    int count = 0;
    for (size_t i = 0; i < delayMs.size(); ++i)
        if (measured[i])
        {
            mean += delayMs[i];
            low = std::min (low, delayMs[i]);
            high = std::max (high, delayMs[i]);
            ++count;
        }
    mean /= count;
    EXPECT_NEAR (mean, 1.6, 0.1);
    EXPECT_GE (low, 0.53);
    EXPECT_LE (high, 2.67);

    // Amplitude of one frequency of the delay over whole periods of it.
    auto componentMs = [&] (double f) {
        const size_t length = size_t (std::floor (double (delayMs.size()) / testRate * f) / f * testRate);
        std::complex<double> c = 0.0;
        size_t used = 0;
        for (size_t i = 0; i < length; ++i)
            if (measured[i])
            {
                c += (delayMs[i] - mean) * std::polar (1.0, -2.0 * kPi * f * double (i) / testRate);
                ++used;
            }
        return 2.0 * std::abs (c) / double (used);
    };
    EXPECT_NEAR (componentMs (0.7), 0.8, 0.1);
    EXPECT_NEAR (componentMs (5.5), 0.02, 0.004);
    EXPECT_LT (componentMs (3.0), 0.004); // between the two, little
}

// The cassette's right channel trails the left by 40 +- 10 us at full amount, scaled by the amount:
// a mono input comes out with a small, slowly drifting delay between the channels. Other modes
// keep the channels together.
TEST (LoFiEngine, TheCassetteRightChannelTrailsTheLeftBy40MicrosecondsAtFullAmount)
{
    const double hz = 2000.0;
    const size_t window = 480; // 20 periods
    for (const auto& [amount, centreUs] : { std::pair { 1.0f, 40.0 }, std::pair { 0.5f, 20.0 } })
    {
        auto engine = prepared (setting (cassetteMode, amount));
        Stereo s = sine (48000 * 10, 0.3f, hz);
        run (engine, s);
        double low = 1e9, high = -1e9, mean = 0.0;
        int count = 0;
        for (size_t from = 9600; from + window <= s.left.size(); from += window)
        {
            const double lag = std::arg (phasorAt (s.left, hz, from, window) / phasorAt (s.right, hz, from, window));
            const double us = lag / (2.0 * kPi * hz) * 1e6;
            low = std::min (low, us);
            high = std::max (high, us);
            mean += us;
            ++count;
        }
        mean /= count;
        EXPECT_NEAR (mean, centreUs, 0.25 * centreUs) << amount;
        EXPECT_GE (low, 0.75 * centreUs - 0.5) << amount;
        EXPECT_LE (high, 1.25 * centreUs + 0.5) << amount;
        EXPECT_GT (high - low, 0.01 * centreUs) << amount; // it drifts
    }

    auto vinyl = prepared (setting (vinylMode, 1.0f, 0.0f, 0.5f, 0.5f));
    Stereo mono = sine (9600, 0.3f, hz);
    run (vinyl, mono);
    EXPECT_TRUE (bitIdentical (mono.left, mono.right));
}

// With the amount at 0 the noise is added to a signal that is otherwise untouched.
TEST (LoFiEngine, NoiseAloneIsAddedToAnUntouchedSignal)
{
    for (int mode = 0; mode < 4; ++mode)
    {
        auto withSignal = prepared (setting (mode, 0.0f, 0.8f, 0.0f, 0.7f));
        auto alone = prepared (setting (mode, 0.0f, 0.8f, 0.0f, 0.7f));
        const Stereo input = noiseSignal (9600, 0.5f, 10);
        Stereo a = input, b (9600);
        run (withSignal, a);
        run (alone, b);
        double largest = 0.0, noisePeak = 0.0;
        for (size_t i = 0; i < input.left.size(); ++i)
        {
            largest = std::max (largest, std::abs (double (a.left[i]) - input.left[i] - b.left[i]));
            noisePeak = std::max (noisePeak, std::abs (double (b.left[i])));
        }
        EXPECT_LT (largest, 1e-7) << mode; // float rounding of the sum
        EXPECT_GT (noisePeak, 1e-4) << mode;
    }
}

TEST (LoFiEngine, TheGainReadingShowsTheAmountGain)
{
    auto engine = prepared (setting (telephoneMode, 1.0f));
    Stereo s = sine (48000, 0.1f, 1000.0);
    run (engine, s, 480); // calls of whole periods
    EXPECT_NEAR (engine.gainReadingDb, 6.3, 0.1);
}
