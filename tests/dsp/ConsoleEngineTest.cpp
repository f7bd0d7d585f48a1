#include "dsp/ConsoleEngine.h"
#include "dsp/ExactCompare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

namespace
{
constexpr double testRate = 48000.0;

ConsoleParams makeParams (float drive, int desk, float noise = 0.0f, float crosstalk = 0.0f, float width = 1.0f)
{
    ConsoleParams p;
    p.drive = drive;
    p.desk = desk;
    p.noise = noise;
    p.crosstalk = crosstalk;
    p.width = width;
    return p;
}

struct Stereo
{
    std::vector<float> left, right;
    explicit Stereo (int n = 0) : left (size_t (n), 0.0f), right (size_t (n), 0.0f) {}
};

Stereo sine (int n, float amplitude, double hz, double rate = testRate, bool rightToo = true)
{
    Stereo s (n);
    for (int i = 0; i < n; ++i)
    {
        const float v = amplitude * float (std::sin (2.0 * kPi * hz * i / rate));
        s.left[size_t (i)] = v;
        s.right[size_t (i)] = rightToo ? v : 0.0f;
    }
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

// In chunks of 32, as the chain calls an engine at 1x.
void run (ConsoleEngine& engine, Stereo& s, int chunk = 32)
{
    const int n = int (s.left.size());
    for (int start = 0; start < n; start += chunk)
        engine.process (s.left.data() + start, s.right.data() + start, std::min (chunk, n - start));
}

// Amplitude of one frequency over [from, from + length) (a whole number of its periods).
double amplitudeAt (const std::vector<float>& x, double hz, size_t from, size_t length, double rate = testRate)
{
    std::complex<double> sum = 0.0;
    for (size_t i = from; i < from + length; ++i)
        sum += double (x[i]) * std::polar (1.0, -2.0 * kPi * hz * double (i) / rate);
    return 2.0 * std::abs (sum) / double (length);
}

double db (double ratio) { return 20.0 * std::log10 (ratio); }

double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += double (x[i]) * x[i];
    return std::sqrt (sum / double (to - from));
}

// The response of a trapezoidal one-pole low-pass at a frequency (the bilinear transform of
// 1 / (1 + s / wc), prewarped at its cutoff).
std::complex<double> onePoleLowpass (double hz, double cutoff, double rate = testRate)
{
    const double ratio = std::tan (kPi * hz / rate) / std::tan (kPi * cutoff / rate);
    return 1.0 / std::complex<double> (1.0, ratio);
}

// Mean square of the part of x below a frequency, from a power-of-two FFT of x from `from` on.
double meanSquareBelow (const std::vector<float>& x, size_t from, double limitHz, double rate)
{
    size_t n = 1;
    while (n * 2 <= x.size() - from)
        n *= 2;
    std::vector<std::complex<double>> a (n);
    for (size_t i = 0; i < n; ++i)
        a[i] = x[from + i];
    for (size_t i = 1, j = 0; i < n; ++i) // bit reversal
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const auto w = std::polar (1.0, -2.0 * kPi / double (len));
        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> wk = 1.0;
            for (size_t k = 0; k < len / 2; ++k, wk *= w)
            {
                const auto u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
    double power = std::norm (a[0]);
    for (size_t k = 1; k < n / 2 && double (k) * rate / double (n) <= limitHz; ++k)
        power += 2.0 * std::norm (a[k]);
    return power / (double (n) * double (n));
}

ConsoleEngine prepared (const ConsoleParams& p, double rate = testRate)
{
    ConsoleEngine e;
    e.setParameters (p);
    e.prepare (rate);
    return e;
}

constexpr float deskLowShelfDb[] = { 0.9f, 0.8f, -0.3f, 0.0f };
constexpr float deskHighShelfDb[] = { -0.7f, -0.2f, 0.9f, 0.3f };
} // namespace

//==============================================================================
TEST (ConsoleEngine, NeutralSettingsLeaveTheSignalBitIdenticalWithAReadingOfZero)
{
    for (int desk = 0; desk < 4; ++desk)
    {
        auto engine = prepared (makeParams (0.0f, desk));
        const Stereo input = noiseSignal (4096, 0.9f, 3);
        Stereo s = input;
        run (engine, s);
        EXPECT_EQ (std::memcmp (s.left.data(), input.left.data(), input.left.size() * sizeof (float)), 0) << desk;
        EXPECT_EQ (std::memcmp (s.right.data(), input.right.data(), input.right.size() * sizeof (float)), 0) << desk;
        EXPECT_EQ (engine.gainReadingDb, 0.0f);
    }
}

// After a driven stretch, returning to neutral restores the untouched path once the glides settle.
TEST (ConsoleEngine, ReturnsToBitIdenticalOnceTheGlidesHaveSettled)
{
    auto engine = prepared (makeParams (0.8f, 0, 0.5f, 0.5f, 1.5f));
    Stereo busy = noiseSignal (4800, 0.5f, 4);
    run (engine, busy);
    engine.setParameters (makeParams (0.0f, 0));
    Stereo settle = noiseSignal (48000, 0.5f, 5); // 1 s, far beyond the 20 ms glides
    run (engine, settle);

    const Stereo input = noiseSignal (2048, 0.5f, 6);
    Stereo s = input;
    run (engine, s);
    EXPECT_EQ (s.left, input.left);
    EXPECT_EQ (s.right, input.right);
    EXPECT_EQ (engine.gainReadingDb, 0.0f);
}

TEST (ConsoleEngine, ARateOfZeroIsTreatedAs48k)
{
    const auto p = makeParams (0.7f, 2, 0.6f, 0.4f, 1.2f);
    auto atZero = prepared (p, 0.0);
    auto at48k = prepared (p, 48000.0);
    auto at96k = prepared (p, 96000.0);
    Stereo a = noiseSignal (4800, 0.4f, 7), b = a, c = a;
    run (atZero, a);
    run (at48k, b);
    run (at96k, c);
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
    EXPECT_NE (a.left, c.left); // the rate does matter, so the match above is not trivial
}

TEST (ConsoleEngine, TheSafetyLimiterHoldsEveryOutputWithinFour)
{
    auto peakOf = [] (const Stereo& s) {
        float peak = 0.0f;
        for (size_t i = 0; i < s.left.size(); ++i)
            peak = std::max ({ peak, std::abs (s.left[i]), std::abs (s.right[i]) });
        return peak;
    };

    // Width 2 on an antiphase signal doubles the side far past the knee at 2.5.
    auto wide = prepared (makeParams (0.0f, 3, 1.0f, 1.0f, 2.0f));
    Stereo antiphase = sine (9600, 3.0f, 200.0);
    for (auto& v : antiphase.right)
        v = -v;
    run (wide, antiphase);
    EXPECT_LE (peakOf (antiphase), 4.0f);
    EXPECT_GT (peakOf (antiphase), 3.9f); // deep in the shoulder: 6 comes out just under 4

    // A hot constant through the crosstalk path alone.
    auto hot = prepared (makeParams (0.0f, 0, 0.0f, 1.0f));
    Stereo constant (4800);
    std::fill (constant.left.begin(), constant.left.end(), 20.0f);
    std::fill (constant.right.begin(), constant.right.end(), -20.0f);
    run (hot, constant);
    EXPECT_LE (peakOf (constant), 4.0f);
    EXPECT_GT (peakOf (constant), 3.99f);

    // At full drive on hot noise the desks themselves keep the output low.
    for (int desk = 0; desk < 4; ++desk)
    {
        auto driven = prepared (makeParams (1.0f, desk, 1.0f, 1.0f, 2.0f));
        Stereo loud = noiseSignal (9600, 30.0f, 8);
        run (driven, loud);
        EXPECT_LE (peakOf (loud), 4.0f) << desk;
    }
}

//==============================================================================
// At full drive a small sine passes with the desk's makeup as its gain, apart from the DC
// removal and the desk's two shelves, whose response is known in closed form.
struct DeskSmallSignalCase
{
    int desk;
    double makeupDb;
};

class ConsoleSmallSignalGain : public ::testing::TestWithParam<DeskSmallSignalCase> {};

TEST_P (ConsoleSmallSignalGain, AtFullDriveIsTheDesksMakeup)
{
    const auto c = GetParam();
    const double hz = 1000.0;
    auto engine = prepared (makeParams (1.0f, c.desk));
    Stereo s = sine (48000, 1e-3f, hz);
    run (engine, s);

    const double measuredDb = db (amplitudeAt (s.left, hz, 24000, 24000) / 1e-3);
    const auto afterDc = 1.0 - onePoleLowpass (hz, 5.0);
    const double lowM1 = std::pow (10.0, deskLowShelfDb[c.desk] / 20.0) - 1.0;
    const double highM1 = std::pow (10.0, deskHighShelfDb[c.desk] / 20.0) - 1.0;
    const auto shelves = 1.0 + lowM1 * onePoleLowpass (hz, 110.0) + highM1 * (1.0 - onePoleLowpass (hz, 6000.0));
    const double filtersDb = db (std::abs (afterDc * shelves));

    RecordProperty ("smallSignalGainDb", testing::PrintToString (measuredDb - filtersDb));
    EXPECT_NEAR (measuredDb - filtersDb, c.makeupDb, 0.01) << "desk " << c.desk;
    EXPECT_NEAR (engine.gainReadingDb, measuredDb, 0.1); // the reading tells the same gain
}

INSTANTIATE_TEST_SUITE_P (Desks, ConsoleSmallSignalGain,
                          ::testing::Values (DeskSmallSignalCase { 0, 1.3 }, DeskSmallSignalCase { 1, 2.1 },
                                             DeskSmallSignalCase { 2, 1.3 }, DeskSmallSignalCase { 3, 0.7 }));

// The makeup grows with a desk-specific power of the drive: at half drive the '90s desk (d^8)
// has almost none left, the '60s desk (d^3) an eighth.
TEST (ConsoleEngine, TheMakeupLawFollowsTheDrive)
{
    const double hz = 1000.0;
    auto gainAt = [&] (float drive, int desk) {
        auto engine = prepared (makeParams (drive, desk));
        Stereo s = sine (48000, 1e-3f, hz);
        run (engine, s);
        return db (amplitudeAt (s.left, hz, 24000, 24000) / 1e-3);
    };
    // The shelves and DC removal are the same at drive 0.5 and 1 (the wet mix is full from 1/8 on).
    EXPECT_NEAR (gainAt (1.0f, 0) - gainAt (0.5f, 0), 1.3 * (1.0 - 0.125), 0.01);
    EXPECT_NEAR (gainAt (1.0f, 3) - gainAt (0.5f, 3), 0.7 * (1.0 - 1.0 / 256.0), 0.01);
}

//==============================================================================
// The curves: the '60s desk's softer negative half and the biased '70s and '80s curves make even
// harmonics; the symmetric, unbiased '90s curve makes odd ones only, and it has the hardest knee.
TEST (ConsoleEngine, EachDeskCurveShapesTheHarmonics)
{
    const double hz = 500.0;
    double second[4], third[4];
    for (int desk = 0; desk < 4; ++desk)
    {
        auto engine = prepared (makeParams (1.0f, desk));
        Stereo s = sine (48000, 0.3f, hz);
        run (engine, s);
        const double fundamental = amplitudeAt (s.left, hz, 24000, 24000);
        second[desk] = db (amplitudeAt (s.left, 2 * hz, 24000, 24000) / fundamental);
        third[desk] = db (amplitudeAt (s.left, 3 * hz, 24000, 24000) / fundamental);
        RecordProperty ("desk" + std::to_string (desk) + "H2dBc", testing::PrintToString (second[desk]));
        RecordProperty ("desk" + std::to_string (desk) + "H3dBc", testing::PrintToString (third[desk]));
    }
    for (int desk : { 0, 1, 2 })
        EXPECT_GT (second[desk], -50.0) << desk;
    EXPECT_LT (second[3], -100.0);
    for (int desk = 0; desk < 4; ++desk)
        EXPECT_GT (third[desk], -50.0) << desk;
}

TEST (ConsoleEngine, DeskCurvesHaveTheirShapes)
{
    // '60s: the negative half saturates later: -x stays further from 0 than it would on the positive side.
    EXPECT_DOUBLE_EQ (ConsoleEngine::deskCurve (0, 2.0), 2.0 / std::sqrt (5.0));
    EXPECT_DOUBLE_EQ (ConsoleEngine::deskCurve (0, -2.0), -2.0 / std::sqrt (1.49));
    EXPECT_EQ (ConsoleEngine::deskCurve (1, 3.0), 1.0);
    EXPECT_DOUBLE_EQ (ConsoleEngine::deskCurve (2, 1.0), 1.0 / std::pow (2.0, 0.25));
    EXPECT_DOUBLE_EQ (ConsoleEngine::deskCurve (3, 1.0), 1.0 / std::pow (2.0, 0.125));
    EXPECT_EQ (ConsoleEngine::deskCurve (3, 40.5), 1.0);
    EXPECT_EQ (ConsoleEngine::deskCurve (3, -1e30), -1.0);
    // The pair form is the scalar form, lane by lane.
    for (int desk = 0; desk < 4; ++desk)
        for (double x : { -50.0, -3.0, -0.7, -1e-9, 0.0, 0.3, 1.7, 2.99, 41.0 })
        {
            const DoublePair pair = ConsoleEngine::deskCurve (desk, DoublePair (x, -x));
            EXPECT_EQ (pair.left(), ConsoleEngine::deskCurve (desk, x)) << desk << " " << x;
            EXPECT_EQ (pair.right(), ConsoleEngine::deskCurve (desk, -x)) << desk << " " << x;
        }
}

//==============================================================================
// Switching the '60s desk to the '90s one while a sine runs: the output moves from the one desk's
// to the other's in a straight line over 10 ms. Measured as the share of the way from the '60s
// output to the '90s output (least squares over each period of the sine, each signal less its
// mean there, which sets aside the DC blocker's slow recovery from the '60s desk's offset),
// against two engines that stayed on each desk.
TEST (ConsoleEngine, ADeskChangeBlendsTheCurvesOver10ms)
{
    const double hz = 750.0; // 64 samples a period; both shelves nearly flat here
    const int period = 64, switchAt = 9600, length = switchAt + 2400;
    auto render = [&] (int first, int second) {
        auto engine = prepared (makeParams (1.0f, first));
        Stereo s = sine (length, 0.5f, hz);
        for (int start = 0; start < length; start += 32)
        {
            if (start == switchAt)
                engine.setParameters (makeParams (1.0f, second));
            engine.process (s.left.data() + start, s.right.data() + start, 32);
        }
        return s.left;
    };
    const auto from = render (0, 0), to = render (3, 3), switched = render (0, 3);

    auto shareOverPeriod = [&] (int startOffset) {
        const size_t start = size_t (switchAt + startOffset);
        double meanS = 0.0, meanF = 0.0, meanT = 0.0;
        for (size_t i = start; i < start + size_t (period); ++i)
        {
            meanS += switched[i] / double (period);
            meanF += from[i] / double (period);
            meanT += to[i] / double (period);
        }
        double num = 0.0, den = 0.0;
        for (size_t i = start; i < start + size_t (period); ++i)
        {
            const double gap = (to[i] - meanT) - (from[i] - meanF);
            num += ((switched[i] - meanS) - (from[i] - meanF)) * gap;
            den += gap * gap;
        }
        return num / den;
    };

    EXPECT_NEAR (shareOverPeriod (-period), 0.0, 1e-9);
    for (int k = 0; k < 7; ++k) // seven periods cover 448 of the 480 samples
    {
        const double expected = (k * period + period / 2 + 0.5) / 480.0;
        EXPECT_NEAR (shareOverPeriod (k * period), expected, 0.06) << "period " << k;
    }
    EXPECT_NEAR (shareOverPeriod (576), 1.0, 0.06); // done; only the shelves and the DC blocker still move
    RecordProperty ("shareOverFourthPeriod", testing::PrintToString (shareOverPeriod (3 * period)));
}

// A desk change made while a blend runs waits for that blend to finish.
TEST (ConsoleEngine, ADeskChangeDuringABlendWaitsForIt)
{
    auto engine = prepared (makeParams (1.0f, 0));
    Stereo s = sine (480, 0.5f, 700.0);
    engine.setParameters (makeParams (1.0f, 1));
    engine.process (s.left.data(), s.right.data(), 240);
    EXPECT_EQ (engine.deskInUse(), 1);
    EXPECT_NEAR (engine.deskBlendProgress(), 0.5, 1e-9);
    engine.setParameters (makeParams (1.0f, 2));
    engine.process (s.left.data() + 240, s.right.data() + 240, 240);
    EXPECT_EQ (engine.deskInUse(), 1);
    EXPECT_NEAR (engine.deskBlendProgress(), 1.0, 1e-12); // 480 steps of 1/480 summed: 1 to rounding
    Stereo more = sine (32, 0.5f, 700.0);
    engine.process (more.left.data(), more.right.data(), 1); // capped at exactly 1 here at the latest
    EXPECT_EQ (engine.deskInUse(), 1);
    EXPECT_EQ (engine.deskBlendProgress(), 1.0);
    engine.process (more.left.data() + 1, more.right.data() + 1, 1);
    EXPECT_EQ (engine.deskInUse(), 2);
    engine.reset(); // completes it at once
    EXPECT_EQ (engine.deskBlendProgress(), 1.0);
}

// '60s to '80s at full drive: both have +1.3 dB of makeup, so on a small 200 Hz sine only the
// shelves differ (low +0.9 -> -0.3 dB, high -0.7 -> +0.9 dB). The difference from an engine
// that stayed on the '80s desk decays with the shelves' 20 ms time constant.
TEST (ConsoleEngine, TheShelvesGlideWithA20msTimeConstant)
{
    const double hz = 200.0;
    const int switchAt = 24000;
    auto runDesk = [&] (int first, int second) {
        auto engine = prepared (makeParams (1.0f, first));
        Stereo s = sine (switchAt + 9600, 1e-4f, hz);
        engine.process (s.left.data(), s.right.data(), switchAt);
        engine.setParameters (makeParams (1.0f, second));
        engine.process (s.left.data() + switchAt, s.right.data() + switchAt, 9600);
        return s.left;
    };
    const auto settled = runDesk (2, 2), switched = runDesk (0, 2);
    std::vector<float> difference (settled.size());
    for (size_t i = 0; i < settled.size(); ++i)
        difference[i] = switched[i] - settled[i];

    auto differenceAt = [&] (double ms) { // over one 5 ms period from there
        const size_t start = size_t (switchAt + ms * 48.0);
        return rms (difference, start, start + 240);
    };
    const double timeConstantMs = 30.0 / std::log (differenceAt (10.0) / differenceAt (40.0));
    RecordProperty ("shelfTimeConstantMs", testing::PrintToString (timeConstantMs));
    EXPECT_NEAR (timeConstantMs, 20.0, 1.0);
    EXPECT_GT (differenceAt (10.0), 1e-3 * 1e-4); // the shelves did change the level
}

//==============================================================================
// Crosstalk alone: a left-only sine appears on the right through the 2500 Hz one-pole, 30 dB
// down at full crosstalk; the left passes untouched, with no desk stage at drive 0.
struct CrosstalkCase
{
    float crosstalk;
    double hz;
};

class ConsoleCrosstalk : public ::testing::TestWithParam<CrosstalkCase> {};

TEST_P (ConsoleCrosstalk, LeftOnlySignalAppearsOnTheRightLowPassed)
{
    const auto c = GetParam();
    auto engine = prepared (makeParams (0.0f, 1, 0.0f, c.crosstalk));
    const Stereo input = sine (48000, 0.5f, c.hz, testRate, false);
    Stereo s = input;
    run (engine, s);

    EXPECT_EQ (s.left, input.left);
    const double measuredDb = db (amplitudeAt (s.right, c.hz, 24000, 24000) / 0.5);
    const double expectedDb = db (c.crosstalk * 0.0316227766 * std::abs (onePoleLowpass (c.hz, 2500.0)));
    EXPECT_NEAR (measuredDb, expectedDb, 0.01) << c.hz;
    if (isExactly (c.crosstalk, 1.0f) && isExactly (c.hz, 100.0))
    {
        EXPECT_NEAR (measuredDb, -30.0, 0.02);
    }
    if (isExactly (c.crosstalk, 1.0f) && isExactly (c.hz, 2500.0))
    {
        EXPECT_NEAR (measuredDb, -33.01, 0.02); // the corner
    }
}

INSTANTIATE_TEST_SUITE_P (Amounts, ConsoleCrosstalk,
                          ::testing::Values (CrosstalkCase { 1.0f, 100.0 }, CrosstalkCase { 1.0f, 2500.0 },
                                             CrosstalkCase { 1.0f, 10000.0 }, CrosstalkCase { 0.5f, 1000.0 }));

//==============================================================================
// The hiss on silence: about -70 dB RMS within 20 kHz on each channel, uncorrelated between the
// channels, at every engine rate from 44.1 kHz to 8x of 48 kHz.
class ConsoleHiss : public ::testing::TestWithParam<double> {};

TEST_P (ConsoleHiss, IsAbout70dBDownAndUncorrelatedBetweenChannels)
{
    const double rate = GetParam();
    auto engine = prepared (makeParams (0.0f, 1, 1.0f), rate);
    const int n = int (rate); // one second
    Stereo s (n);
    run (engine, s, 32 * std::max (1, int (rate / 44100.0)));

    const size_t from = size_t (rate * 0.01);
    const double leftDb = db (rms (s.left, from, size_t (n)));
    const double rightDb = db (rms (s.right, from, size_t (n)));
    double lr = 0.0, ll = 0.0, rr = 0.0;
    for (size_t i = from; i < size_t (n); ++i)
    {
        lr += double (s.left[i]) * s.right[i];
        ll += double (s.left[i]) * s.left[i];
        rr += double (s.right[i]) * s.right[i];
    }
    const double correlation = lr / std::sqrt (ll * rr);

    RecordProperty ("leftRmsDb", testing::PrintToString (leftDb));
    RecordProperty ("correlation", testing::PrintToString (correlation));
    EXPECT_NEAR (leftDb, -70.0, 1.0) << rate;
    EXPECT_NEAR (rightDb, -70.0, 1.0) << rate;
    EXPECT_LT (std::abs (correlation), 0.02) << rate;

    // Within 20 kHz, from the spectrum: the power of the bins up to 20 kHz.
    const double inBandDb = db (std::sqrt (meanSquareBelow (s.left, from, 20000.0, rate)));
    RecordProperty ("leftInBandRmsDb", testing::PrintToString (inBandDb));
    EXPECT_NEAR (inBandDb, -70.0, 1.0) << rate;
}

INSTANTIATE_TEST_SUITE_P (EngineRates, ConsoleHiss,
                          ::testing::Values (44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0));

// The generators are seeded: two fresh engines hiss alike. A reset leaves them running, so the
// hiss after it goes on rather than repeating.
TEST (ConsoleEngine, TheHissIsSeededAndAResetDoesNotRewindIt)
{
    auto first = prepared (makeParams (0.0f, 1, 1.0f));
    auto second = prepared (makeParams (0.0f, 1, 1.0f));
    Stereo a (2048), b (2048);
    run (first, a);
    run (second, b);
    EXPECT_EQ (a.left, b.left);
    EXPECT_NE (a.left, a.right);

    first.reset();
    Stereo afterReset (2048);
    run (first, afterReset);
    EXPECT_NE (afterReset.left, a.left);
    EXPECT_NEAR (db (rms (afterReset.left, 480, 2048)), db (rms (a.left, 480, 2048)), 2.0);
}

// Noise at 0 leaves the hiss filters idle: drive alone adds nothing on silence.
TEST (ConsoleEngine, WithoutNoiseSilenceStaysExactlySilent)
{
    auto engine = prepared (makeParams (1.0f, 0, 0.0f, 1.0f, 1.5f));
    Stereo s (4800);
    run (engine, s);
    for (size_t i = 0; i < s.left.size(); ++i)
    {
        ASSERT_EQ (s.left[i], 0.0f);
        ASSERT_EQ (s.right[i], 0.0f);
    }
}
