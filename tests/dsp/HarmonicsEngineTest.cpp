#include "dsp/HarmonicsEngine.h"
#include "dsp/ExactCompare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
constexpr double testRate = 48000.0;

enum Filter { full = 0, low = 1, mid = 2, hiMid = 3, high = 4 };
enum Route { stereo = 0, midOnly = 1, sideOnly = 2 };

struct Settings
{
    float warmth = 0.0f, wThd = 1.0f, balance = 0.0f, eThd = 1.0f, edge = 0.0f;
    int clip = 0, wFilter = full, wRoute = stereo, eFilter = full, eRoute = stereo;
    float width = 1.0f;

    HarmonicsParams params() const
    {
        HarmonicsParams p;
        p.warmth = warmth;
        p.warmthThd = wThd;
        p.balance = balance;
        p.edgeThd = eThd;
        p.edge = edge;
        p.hardness = clip;
        p.warmthFilter = wFilter;
        p.warmthRoute = wRoute;
        p.edgeFilter = eFilter;
        p.edgeRoute = eRoute;
        p.width = width;
        return p;
    }
};

Settings warmthOnly (float amount = 1.0f) { Settings s; s.warmth = amount; return s; }
Settings edgeOnly (float amount = 1.0f) { Settings s; s.edge = amount; return s; }

struct Stereo
{
    std::vector<float> left, right;
    size_t size() const { return left.size(); }
};

Stereo sine (int n, double amplitude, double hz, double rate = testRate, double rightScale = 1.0)
{
    Stereo s { std::vector<float> (size_t (n)), std::vector<float> (size_t (n)) };
    for (int i = 0; i < n; ++i)
    {
        const double v = amplitude * std::sin (2.0 * kPi * hz * i / rate);
        s.left[size_t (i)] = float (v);
        s.right[size_t (i)] = float (v * rightScale);
    }
    return s;
}

Stereo noise (int n, float amplitude, uint32_t seed)
{
    Stereo s { std::vector<float> (size_t (n)), std::vector<float> (size_t (n)) };
    for (size_t i = 0; i < size_t (n); ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        s.left[i] = amplitude * (float (seed >> 8) / 8388608.0f - 1.0f);
        seed = seed * 1664525u + 1013904223u;
        s.right[i] = amplitude * (float (seed >> 8) / 8388608.0f - 1.0f);
    }
    return s;
}

Stereo scaled (Stereo s, float k)
{
    for (auto* ch : { &s.left, &s.right })
        for (auto& v : *ch)
            v *= k;
    return s;
}

HarmonicsEngine preparedEngine (const Settings& s, double rate = testRate)
{
    HarmonicsEngine engine;
    engine.prepare (rate, s.params());
    return engine;
}

// In chunks of 32, as the chain runs a 1x engine; returns the last gain reading.
float run (HarmonicsEngine& engine, Stereo& s, int chunk = 32)
{
    const int n = int (s.size());
    for (int start = 0; start < n; start += chunk)
        engine.process (s.left.data() + start, s.right.data() + start, std::min (chunk, n - start));
    return engine.gainReadingDb;
}

Stereo processed (const Settings& settings, Stereo s, double rate = testRate)
{
    auto engine = preparedEngine (settings, rate);
    run (engine, s);
    return s;
}

bool bitIdentical (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

// Amplitude of the component at hz over [begin, begin + n) (a whole number of periods).
double amplitudeAt (const std::vector<float>& x, size_t begin, size_t n, double hz, double rate = testRate)
{
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double phase = 2.0 * kPi * hz * double (i) / rate;
        re += x[begin + i] * std::cos (phase);
        im += x[begin + i] * std::sin (phase);
    }
    return 2.0 * std::sqrt (re * re + im * im) / double (n);
}

// Magnitude of the cookbook shelf design (slope 0.9) at hz.
template <typename Shelf>
double responseOf (const Shelf& shelf, double hz, double rate)
{
    const std::complex<double> z = std::polar (1.0, -2.0 * kPi * hz / rate);
    const auto num = double (shelf.b0) + double (shelf.b1) * z + double (shelf.b2) * z * z;
    const auto den = 1.0 + double (shelf.a1) * z + double (shelf.a2) * z * z;
    return std::abs (num / den);
}

double shelfGainAt (bool high, double corner, float gainDb, double hz, double rate = testRate)
{
    HarmonicsShelfOf<double> shelf;
    shelf.design (high, corner, gainDb, rate);
    return responseOf (shelf, hz, rate);
}

double meanOf (const std::vector<float>& x, size_t begin, size_t n)
{
    double sum = 0.0;
    for (size_t i = begin; i < begin + n; ++i)
        sum += x[i];
    return sum / double (n);
}
} // namespace

//==============================================================================
struct HarmonicsNeutralCase
{
    const char* name;
    Settings settings;
};

class HarmonicsNeutral : public ::testing::TestWithParam<HarmonicsNeutralCase> {};

TEST_P (HarmonicsNeutral, IsBitIdenticalWithAZeroReading)
{
    auto engine = preparedEngine (GetParam().settings);
    auto input = noise (4096, 2.0f, 3u);
    input.left[100] = 6.0f; // beyond the limiter's knee: a neutral engine leaves it alone
    input.right[300] = -9.0f;
    auto output = input;
    for (int start = 0; start < 4096; start += 32)
    {
        engine.process (output.left.data() + start, output.right.data() + start, 32);
        EXPECT_EQ (engine.gainReadingDb, 0.0f) << GetParam().name;
    }
    EXPECT_TRUE (bitIdentical (output.left, input.left)) << GetParam().name;
    EXPECT_TRUE (bitIdentical (output.right, input.right)) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P (
    Settings, HarmonicsNeutral,
    ::testing::Values (HarmonicsNeutralCase { "defaults", Settings {} },
                       HarmonicsNeutralCase { "both amounts 0", Settings { 1.0f, 0.0f, 0.3f, 0.0f, 1.0f, 1, low, midOnly, high, sideOnly, 1.0f } },
                       HarmonicsNeutralCase { "warmth and edge 0, other switches", Settings { 0.0f, 1.0f, -1.0f, 1.0f, 0.0f, 1, hiMid, sideOnly, mid, midOnly, 1.0f } },
                       HarmonicsNeutralCase { "amounts below the floor", Settings { 1.0f, 0.00005f, 0.0f, 0.00005f, 1.0f, 0, full, stereo, full, stereo, 1.0f } }),
    [] (const auto& testInfo) { return "Case" + std::to_string (testInfo.index); });

TEST (HarmonicsEngine, ReturnsToBitIdenticalOnceGlidedBackToNeutral)
{
    Settings busy = warmthOnly (0.8f);
    busy.edge = 0.6f;
    busy.width = 1.5f;
    auto engine = preparedEngine (busy);
    auto warmUp = noise (4800, 0.5f, 5u);
    run (engine, warmUp);

    engine.setParameters (Settings {}.params());
    auto glide = noise (48000, 0.5f, 6u); // 1 s: every 20 ms glide has snapped, the fade is long over
    run (engine, glide);

    auto input = noise (2048, 0.5f, 7u);
    auto output = input;
    EXPECT_EQ (run (engine, output), 0.0f);
    EXPECT_TRUE (bitIdentical (output.left, input.left));
    EXPECT_TRUE (bitIdentical (output.right, input.right));
}

//==============================================================================
// 1 kHz at 48 kHz: a second of settling (far beyond the 25 Hz mean square and the glides), then a
// second analysed, a whole number of periods of every harmonic.
struct Harmonics
{
    double h1, h2, h3, h4, h5, dc;
};

static Harmonics harmonicsOf (const Settings& settings, double amplitude)
{
    const auto out = processed (settings, sine (96000, amplitude, 1000.0));
    const size_t begin = 48000, n = 48000;
    return { amplitudeAt (out.left, begin, n, 1000.0), amplitudeAt (out.left, begin, n, 2000.0),
             amplitudeAt (out.left, begin, n, 3000.0), amplitudeAt (out.left, begin, n, 4000.0),
             amplitudeAt (out.left, begin, n, 5000.0), meanOf (out.left, begin, n) };
}

TEST (HarmonicsEngine, WarmthAddsASecondHarmonicOnlyWithNoDcOnceSettled)
{
    // The square of a 0.5 sine, minus its mean, is a 0.125 cosine at twice the frequency; the
    // path scales it by 0.3.
    const auto h = harmonicsOf (warmthOnly(), 0.5);
    EXPECT_NEAR (h.h2, 0.3 * 0.125, 0.3 * 0.125 * 0.02);
    // The fundamental carries only the 120 Hz low shelf at 10 dB (full warmth).
    EXPECT_NEAR (h.h1, 0.5 * shelfGainAt (false, 120.0, 10.0f, 1000.0), 0.5e-3);
    for (double other : { h.h3, h.h4, h.h5 })
        EXPECT_LT (other, h.h2 * 1e-5);
    EXPECT_LT (std::abs (h.dc), h.h2 * 1e-4);
}

TEST (HarmonicsEngine, EdgeAddsAThirdHarmonicOnly)
{
    // At full scale the Chebyshev term c^3 - 0.75 c is exactly a quarter-amplitude third harmonic.
    const auto h = harmonicsOf (edgeOnly(), 1.0);
    EXPECT_NEAR (h.h3, 0.3 * 0.25, 0.3 * 0.25 * 0.02);
    // and adds nothing at the fundamental, which carries only the 1300 Hz high shelf at 8 dB.
    EXPECT_NEAR (h.h1, shelfGainAt (true, 1300.0, 8.0f, 1000.0), 1e-3);
    for (double other : { h.h2, h.h4, h.h5 })
        EXPECT_LT (other, h.h3 * 1e-5);
    EXPECT_LT (std::abs (h.dc), h.h3 * 1e-5);
}

TEST (HarmonicsEngine, HarmonicLevelsFollowTheAmountControls)
{
    Settings halfWarmthAmount = warmthOnly();
    halfWarmthAmount.wThd = 0.5f;
    Settings halfEdgeAmount = edgeOnly();
    halfEdgeAmount.eThd = 0.5f;
    EXPECT_NEAR (harmonicsOf (halfWarmthAmount, 0.5).h2 / harmonicsOf (warmthOnly(), 0.5).h2, 0.5, 0.005);
    EXPECT_NEAR (harmonicsOf (halfEdgeAmount, 1.0).h3 / harmonicsOf (edgeOnly(), 1.0).h3, 0.5, 0.005);
}

//==============================================================================
// The warmth term is even in the signal and the shelf is linear, so half the sum of the responses
// to x and -x is the term alone.
static std::vector<double> warmthTerm (const Settings& settings, const Stereo& input)
{
    const auto plus = processed (settings, input);
    const auto minus = processed (settings, scaled (input, -1.0f));
    std::vector<double> term (input.size());
    for (size_t i = 0; i < term.size(); ++i)
        term[i] = 0.5 * (double (plus.left[i]) + minus.left[i]);
    return term;
}

TEST (HarmonicsEngine, HardKeepsTheWarmthTermWithinATenth)
{
    const auto input = sine (9600, 1.5, 220.0); // the raw term swings to about +-0.34
    Settings soft = warmthOnly();
    Settings hard = soft;
    hard.clip = 1;

    double softPeak = 0.0, hardPeak = 0.0;
    const auto softTerm = warmthTerm (soft, input);
    const auto hardTerm = warmthTerm (hard, input);
    for (size_t i = 4800; i < input.size(); ++i)
    {
        softPeak = std::max (softPeak, std::abs (softTerm[i]));
        hardPeak = std::max (hardPeak, std::abs (hardTerm[i]));
    }
    EXPECT_GT (softPeak, 0.3);
    EXPECT_LE (hardPeak, 0.1 + 1e-6);
    EXPECT_GT (hardPeak, 0.1 - 1e-3); // it does reach the limit
}

// A constant passes the full band and the high shelf at unity once settled, so the edge term is
// output - input: 0.3 (a^3 - 0.75 a) when soft, within +-0.1 when hard. At 4x 44.1 kHz, where the
// double shelves pass DC at unity to far below the tolerance (the float ones to about 1e-5).
TEST (HarmonicsEngine, HardKeepsTheEdgeTermWithinATenth)
{
    for (float a : { -2.0f, -1.2f, -0.6f, 0.6f, 1.2f, 2.0f })
    {
        Settings soft = edgeOnly();
        Settings hard = soft;
        hard.clip = 1;
        const double raw = 0.3 * (double (a) * a * a - 0.75 * a);
        constexpr double rate = 176400.0;
        Stereo constant { std::vector<float> (size_t (rate), a), std::vector<float> (size_t (rate), a) };
        const double softTerm = processed (soft, constant, rate).left.back() - double (a);
        const double hardTerm = processed (hard, constant, rate).left.back() - double (a);
        if (std::abs (raw) < 1.0) // beyond that the soft output meets the limiter
        {
            EXPECT_NEAR (softTerm, raw, 1e-5) << a;
        }
        EXPECT_NEAR (hardTerm, std::clamp (raw, -0.1, 0.1), 1e-5) << a;
    }
}

//==============================================================================
struct BalanceCase
{
    float balance;
    double warmthShare, edgeShare;
};

class HarmonicsBalance : public ::testing::TestWithParam<BalanceCase> {};

// Each path's contribution is its own: the output less the input is the weighted sum of what each
// path adds alone at full balance, and a share of 0 leaves exactly the other path's output.
TEST_P (HarmonicsBalance, WeighsThePaths)
{
    const auto c = GetParam();
    const auto input = noise (9600, 0.5f, 11u);
    Settings both;
    both.warmth = 0.7f;
    both.edge = 0.8f;
    both.balance = c.balance;
    Settings warmthAlone = both, edgeAlone = both;
    warmthAlone.edge = 0.0f;
    warmthAlone.balance = -1.0f;
    edgeAlone.warmth = 0.0f;
    edgeAlone.balance = 1.0f;

    const auto out = processed (both, input);
    const auto w = processed (warmthAlone, input);
    const auto e = processed (edgeAlone, input);
    double deviation = 0.0, warmthSize = 0.0;
    for (size_t i = 0; i < input.size(); ++i)
    {
        const double x = input.left[i];
        const double expected = x + c.warmthShare * (w.left[i] - x) + c.edgeShare * (e.left[i] - x);
        deviation = std::max (deviation, std::abs (out.left[i] - expected));
        warmthSize = std::max (warmthSize, std::abs (w.left[i] - x));
    }
    EXPECT_LT (deviation, 1e-6);
    EXPECT_GT (warmthSize, 0.05);
    if (isExactly (c.edgeShare, 0.0))
    {
        EXPECT_TRUE (bitIdentical (out.left, w.left) && bitIdentical (out.right, w.right));
    }
    if (isExactly (c.warmthShare, 0.0))
    {
        EXPECT_TRUE (bitIdentical (out.left, e.left) && bitIdentical (out.right, e.right));
    }
}

INSTANTIATE_TEST_SUITE_P (Positions, HarmonicsBalance,
                          ::testing::Values (BalanceCase { -1.0f, 1.0, 0.0 }, BalanceCase { -0.5f, 1.0, 0.5 },
                                             BalanceCase { 0.0f, 1.0, 1.0 }, BalanceCase { 0.5f, 0.5, 1.0 },
                                             BalanceCase { 1.0f, 0.0, 1.0 }));

//==============================================================================
struct RouteCase
{
    const char* name;
    Settings settings;
    bool sideKept; // else the mid is kept
};

class HarmonicsRoute : public ::testing::TestWithParam<RouteCase> {};

TEST_P (HarmonicsRoute, ChangesOnlyTheRoutedSignal)
{
    const auto c = GetParam();
    // Low and busy material with different channels, so both mid and side carry signal.
    auto input = noise (9600, 0.2f, 13u);
    const auto tone = sine (9600, 0.6, 150.0, testRate, -0.3);
    for (size_t i = 0; i < input.size(); ++i)
    {
        input.left[i] += tone.left[i];
        input.right[i] += tone.right[i];
    }
    const auto out = processed (c.settings, input);
    double keptChange = 0.0, routedChange = 0.0;
    for (size_t i = 0; i < input.size(); ++i)
    {
        const double midIn = (double (input.left[i]) + input.right[i]) * 0.5;
        const double sideIn = (double (input.left[i]) - input.right[i]) * 0.5;
        const double midOut = (double (out.left[i]) + out.right[i]) * 0.5;
        const double sideOut = (double (out.left[i]) - out.right[i]) * 0.5;
        keptChange = std::max (keptChange, std::abs (c.sideKept ? sideOut - sideIn : midOut - midIn));
        routedChange = std::max (routedChange, std::abs (c.sideKept ? midOut - midIn : sideOut - sideIn));
    }
    EXPECT_LT (keptChange, 1e-6) << c.name; // float rounding of the left/right outputs only
    EXPECT_GT (routedChange, 0.05) << c.name;
}

static Settings routed (bool warmth, int route)
{
    Settings s = warmth ? warmthOnly() : edgeOnly();
    (warmth ? s.wRoute : s.eRoute) = route;
    return s;
}

INSTANTIATE_TEST_SUITE_P (Routes, HarmonicsRoute,
                          ::testing::Values (RouteCase { "warmth mid", routed (true, midOnly), true },
                                             RouteCase { "edge mid", routed (false, midOnly), true },
                                             RouteCase { "warmth side", routed (true, sideOnly), false },
                                             RouteCase { "edge side", routed (false, sideOnly), false }),
                          [] (const auto& testInfo) { return "Case" + std::to_string (testInfo.index); });

//==============================================================================
class HarmonicsCrossFade : public ::testing::TestWithParam<double> {};

// Silence before the change leaves every memory empty, so the old and the new core are exactly an
// engine that always ran "Full" and one that always ran "Low"; the switched engine must blend them
// with weights (k + 1) / L over the first L = 10 ms and then be the new one.
TEST_P (HarmonicsCrossFade, BlendsOldAndNewOverTenMilliseconds)
{
    const double rate = GetParam();
    const int fadeLength = int (std::floor (rate * 0.01));
    const int before = 4096, total = before + 3 * fadeLength;
    Stereo input = sine (total, 0.8, 2000.0, rate);
    for (int i = 0; i < before; ++i)
        input.left[size_t (i)] = input.right[size_t (i)] = 0.0f;

    Settings oldSettings = warmthOnly();
    Settings newSettings = oldSettings;
    newSettings.wFilter = low;

    auto switched = preparedEngine (oldSettings, rate);
    auto oldEngine = preparedEngine (oldSettings, rate);
    auto newEngine = preparedEngine (newSettings, rate);
    Stereo out = input, oldOut = input, newOut = input;
    auto runRange = [] (HarmonicsEngine& e, Stereo& s, int begin, int end) {
        for (int i = begin; i < end; i += 32)
            e.process (s.left.data() + i, s.right.data() + i, std::min (32, end - i));
    };
    runRange (switched, out, 0, before);
    switched.setParameters (newSettings.params());
    EXPECT_EQ (switched.crossFadeRemaining(), fadeLength);
    runRange (switched, out, before, total);
    runRange (oldEngine, oldOut, 0, total);
    runRange (newEngine, newOut, 0, total);

    double weightError = 0.0, afterError = 0.0;
    int weighed = 0;
    for (int i = before; i < total; ++i)
    {
        const size_t j = size_t (i);
        const double difference = double (newOut.left[j]) - oldOut.left[j];
        const int k = i - before;
        if (k < fadeLength)
        {
            if (std::abs (difference) > 0.02)
            {
                const double weight = (double (out.left[j]) - oldOut.left[j]) / difference;
                weightError = std::max (weightError, std::abs (weight - double (k + 1) / fadeLength));
                ++weighed;
            }
        }
        else
            afterError = std::max (afterError, std::abs (double (out.left[j]) - newOut.left[j]));
    }
    EXPECT_GT (weighed, fadeLength / 4);
    EXPECT_LT (weightError, 1e-3);
    EXPECT_LT (afterError, 1e-6);
    EXPECT_EQ (switched.crossFadeRemaining(), 0);
}

INSTANTIATE_TEST_SUITE_P (Rates, HarmonicsCrossFade, ::testing::Values (44100.0, 48000.0, 96000.0, 176400.0));

// Only the switches fade: a move of a continuous control glides instead.
TEST (HarmonicsEngine, OnlyASwitchChangeStartsAFade)
{
    auto engine = preparedEngine (warmthOnly (0.5f));
    Settings moved = warmthOnly (0.9f);
    moved.balance = 0.4f;
    moved.wThd = 0.3f;
    engine.setParameters (moved.params());
    EXPECT_EQ (engine.crossFadeRemaining(), 0);
    for (auto change : { +[] (Settings& s) { s.clip = 1; }, +[] (Settings& s) { s.eRoute = sideOnly; },
                         +[] (Settings& s) { s.eFilter = hiMid; } })
    {
        change (moved);
        engine.setParameters (moved.params());
        EXPECT_EQ (engine.crossFadeRemaining(), 480);
    }
}

//==============================================================================
// A float design of a 120 Hz shelf at a high rate puts its poles within rounding of 1; the engine's
// double shelves keep the design's response there, while below 100 kHz it keeps the float ones.
TEST (HarmonicsEngine, ShelvesRunInDoublePrecisionAboveOneHundredKilohertz)
{
    for (double rate : { 44100.0, 96000.0 })
        EXPECT_FALSE (preparedEngine (warmthOnly(), rate).shelvesRunInDoublePrecision()) << rate;

    for (double rate : { 176400.0, 384000.0 })
    {
        auto engine = preparedEngine (warmthOnly(), rate);
        EXPECT_TRUE (engine.shelvesRunInDoublePrecision()) << rate;

        HarmonicsShelfOf<double> exact;
        exact.design (false, 120.0, 10.0f, rate);
        HarmonicsShelfOf<float> single;
        single.design (false, 120.0, 10.0f, rate);

        // The fundamental of a 40 Hz sine carries only the shelf (the warmth term adds DC and 80 Hz).
        const int n = int (rate); // one second: 40 whole periods
        Stereo s = sine (2 * n, 0.1, 40.0, rate);
        run (engine, s, 128);
        const double measured = amplitudeAt (s.left, size_t (n), size_t (n), 40.0, rate) / 0.1;

        auto response = [&] (const auto& shelf) { return responseOf (shelf, 40.0, rate); };
        EXPECT_NEAR (20.0 * std::log10 (measured), 20.0 * std::log10 (response (exact)), 0.001) << rate;
        RecordProperty ("floatShelfErrorDb" + std::to_string (int (rate)),
                        testing::PrintToString (20.0 * std::log10 (response (single) / response (exact))));
    }
}

//==============================================================================
TEST (HarmonicsEngine, ARateOfZeroOrLessRunsAs44100)
{
    Settings s = warmthOnly (0.8f);
    s.edge = 0.5f;
    s.width = 1.4f;
    const auto input = noise (8820, 0.5f, 17u);
    const auto reference = processed (s, input, 44100.0);
    for (double rate : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN() })
    {
        const auto out = processed (s, input, rate);
        EXPECT_TRUE (bitIdentical (out.left, reference.left) && bitIdentical (out.right, reference.right)) << rate;
    }
}

TEST (HarmonicsEngine, LimiterHoldsHotOutputBelowFour)
{
    Settings s = warmthOnly();
    s.edge = 1.0f;
    s.width = 2.0f;
    auto input = sine (9600, 12.0, 97.0, testRate, -0.8);
    const auto out = processed (s, input);
    float peak = 0.0f;
    for (size_t i = 0; i < out.size(); ++i)
        peak = std::max ({ peak, std::abs (out.left[i]), std::abs (out.right[i]) });
    EXPECT_LE (peak, 4.0f); // 3 + tanh of a large excess rounds to 4 in float
    EXPECT_GT (peak, 3.0f);
}

TEST (HarmonicsEngine, GainReadingIsTheCallsPeakRatio)
{
    auto engine = preparedEngine (warmthOnly());
    auto warmUp = sine (4800, 0.5, 440.0);
    run (engine, warmUp);
    auto block = sine (5000, 0.5, 440.0);
    auto in = std::vector<float> (block.left.begin() + 4800, block.left.end());
    engine.process (block.left.data() + 4800, block.right.data() + 4800, 200);
    float inPeak = 0.0f, outPeak = 0.0f;
    for (size_t i = 0; i < 200; ++i)
    {
        inPeak = std::max (inPeak, std::abs (in[i]));
        outPeak = std::max ({ outPeak, std::abs (block.left[4800 + i]), std::abs (block.right[4800 + i]) });
    }
    EXPECT_GT (std::abs (engine.gainReadingDb), 0.5f); // the low shelf lifts a 440 Hz sine
    EXPECT_NEAR (engine.gainReadingDb, 20.0 * std::log10 (outPeak / inPeak), 1e-4);
}
