#include "ProcessorHarness.h"

#include "core/WetEq.h"
#include "dsp/ExactCompare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

// Measured on the processor's output with the Tape engine at its neutral defaults, oversampling
// off, gate off and mix 100, so whatever changes the signal is the wet EQ.
namespace
{
using Signal = std::vector<std::vector<float>>;

struct Band
{
    int number;         // 1 to 3
    float on, type, frequency, gain, q;
};

std::string bandId (int number, const char* suffix) { return "eq" + std::to_string (number) + suffix; }

void setBand (ProcessorHarness& h, const Band& b)
{
    h.set (bandId (b.number, "_on").c_str(), b.on);
    h.set (bandId (b.number, "_type").c_str(), b.type);
    h.set (bandId (b.number, "_freq").c_str(), b.frequency);
    h.set (bandId (b.number, "_gain").c_str(), b.gain);
    h.set (bandId (b.number, "_q").c_str(), b.q);
}

void useNeutralChain (ProcessorHarness& h)
{
    h.set ("engine", 0.0f);
    h.set ("oversample", 0.0f);
    h.set ("mix", 100.0f);
}

double rms (const std::vector<float>& x, size_t from, size_t length)
{
    double sum = 0.0;
    for (size_t i = from; i < from + length; ++i)
        sum += double (x[i]) * double (x[i]);
    return std::sqrt (sum / double (length));
}

double levelDb (const std::vector<float>& out, const std::vector<float>& in, size_t from, size_t length)
{
    return 20.0 * std::log10 (rms (out, from, length) / rms (in, from, length));
}

// Runs the input in blocks, calling change() once the first `at` samples are through.
template <typename Change>
Signal runWithChangeAt (ProcessorHarness& h, const Signal& input, size_t at, int block, Change&& change)
{
    auto part = [&input] (size_t from, size_t to) {
        return Signal { { input[0].begin() + long (from), input[0].begin() + long (to) },
                        { input[1].begin() + long (from), input[1].begin() + long (to) } };
    };
    auto output = h.run (part (0, at), block);
    change();
    const auto rest = h.run (part (at, input[0].size()), block);
    for (size_t ch = 0; ch < 2; ++ch)
        output[ch].insert (output[ch].end(), rest[ch].begin(), rest[ch].end());
    return output;
}

// A steady sine's level change through the processor: 0.25 s to settle, then one second, which
// holds a whole number of periods of any whole-hertz tone.
double processorGainDb (const std::vector<Band>& bands, double toneHz, double rate = 48000.0)
{
    ProcessorHarness h;
    useNeutralChain (h);
    for (const auto& b : bands)
        setBand (h, b);
    h.prepare (rate, 512);

    const auto settle = size_t (rate / 4), window = size_t (rate);
    const auto input = sineSignal (int (settle + window), toneHz, rate, 0.25f);
    const auto output = h.run (input, 512);
    const double left = levelDb (output[0], input[0], settle, window);
    const double right = levelDb (output[1], input[1], settle, window);
    EXPECT_NEAR (left, right, 1e-9) << "both channels see the same EQ";
    return left;
}

//==============================================================================
struct FlatCase
{
    const char* name;
    double rate;
    std::vector<Band> bands;
};

class WetEqFlat : public ::testing::TestWithParam<FlatCase> {};

TEST_P (WetEqFlat, ZeroDbBandsLeaveTheWetSignalSampleExact)
{
    const auto& c = GetParam();
    ProcessorHarness h;
    useNeutralChain (h);
    for (const auto& b : c.bands)
        setBand (h, b);
    h.prepare (c.rate, 256);

    const auto input = noiseSignal (8192, 0.9f, 11);
    EXPECT_EQ (h.run (input, 256), input);
}

INSTANTIATE_TEST_SUITE_P (
    WetEq, WetEqFlat,
    ::testing::Values (
        FlatCase { "Defaults", 48000.0, {} },
        FlatCase { "BellsAtTheEdges", 44100.0,
                   { { 1, 1, 0, 20.0f, 0.0f, 10.0f }, { 2, 1, 0, 20000.0f, 0.0f, 0.1f }, { 3, 1, 0, 5000.0f, 0.0f, 3.0f } } },
        FlatCase { "ShelvesSteep", 96000.0,
                   { { 1, 1, 1, 400.0f, 0.0f, 10.0f }, { 2, 1, 1, 60.0f, 0.0f, 4.0f }, { 3, 1, 1, 12000.0f, 0.0f, 0.1f } } },
        FlatCase { "SwitchedOffAtFullGain", 48000.0,
                   { { 1, 0, 1, 150.0f, 18.0f, 1.0f }, { 2, 0, 0, 1200.0f, -18.0f, 5.0f }, { 3, 0, 1, 7000.0f, 18.0f, 0.5f } } }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
TEST (WetEq, BellOfSixDbReadsSixDbAtItsCentre)
{
    const std::vector<Band> bell { { 2, 1, 0, 1000.0f, 6.0f, 1.0f } };
    EXPECT_NEAR (processorGainDb (bell, 1000.0), 6.0, 0.02);
    EXPECT_NEAR (processorGainDb (bell, 100.0), 0.0, 0.1);
    EXPECT_NEAR (processorGainDb (bell, 10000.0), 0.0, 0.1);
}

struct ShapeCase
{
    const char* name;
    Band band;
    double toneHz;
    double expectedDb, toleranceDb;
};

class WetEqShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P (WetEqShape, LevelAtTheProbeFrequency)
{
    const auto& c = GetParam();
    EXPECT_NEAR (processorGainDb ({ c.band }, c.toneHz), c.expectedDb, c.toleranceDb);
}

// +6 dB, Q 0.707: a shelf holds its full gain far on its own side and half of it (in dB) at the
// corner; a bell peaks at the corner and is back near 0 dB two and more octaves away.
constexpr float bellType = 0.0f, shelfType = 1.0f;
INSTANTIATE_TEST_SUITE_P (
    WetEq, WetEqShape,
    ::testing::Values (
        ShapeCase { "LowShelfFarBelow", { 1, 1, shelfType, 150.0f, 6.0f, 0.707f }, 25.0, 6.0, 0.05 },
        ShapeCase { "LowShelfAtCorner", { 1, 1, shelfType, 150.0f, 6.0f, 0.707f }, 150.0, 3.0, 0.05 },
        ShapeCase { "LowShelfFarAbove", { 1, 1, shelfType, 150.0f, 6.0f, 0.707f }, 3000.0, 0.0, 0.05 },
        ShapeCase { "Band1BellFarBelow", { 1, 1, bellType, 150.0f, 6.0f, 0.707f }, 25.0, 0.0, 0.5 },
        ShapeCase { "Band1BellAtCorner", { 1, 1, bellType, 150.0f, 6.0f, 0.707f }, 150.0, 6.0, 0.05 },
        ShapeCase { "Band1BellFarAbove", { 1, 1, bellType, 150.0f, 6.0f, 0.707f }, 3000.0, 0.0, 0.1 },
        ShapeCase { "HighShelfFarBelow", { 3, 1, shelfType, 7000.0f, 6.0f, 0.707f }, 500.0, 0.0, 0.05 },
        ShapeCase { "HighShelfAtCorner", { 3, 1, shelfType, 7000.0f, 6.0f, 0.707f }, 7000.0, 3.0, 0.05 },
        ShapeCase { "HighShelfFarAbove", { 3, 1, shelfType, 7000.0f, 6.0f, 0.707f }, 20000.0, 6.0, 0.05 },
        ShapeCase { "Band3BellFarBelow", { 3, 1, bellType, 7000.0f, 6.0f, 0.707f }, 500.0, 0.0, 0.1 },
        ShapeCase { "Band3BellAtCorner", { 3, 1, bellType, 7000.0f, 6.0f, 0.707f }, 7000.0, 6.0, 0.05 },
        ShapeCase { "Band3BellFarAbove", { 3, 1, bellType, 7000.0f, 6.0f, 0.707f }, 20000.0, 0.0, 0.5 }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (WetEq, TypeChangeTakesEffectAtTheNextUpdateWithoutAGlide)
{
    auto settingsWithType = [] (float type) {
        std::array<WetEq::BandSettings, WetEq::numBands> s {};
        for (auto& b : s)
            b = { 1.0f, type, 150.0f, 6.0f, 0.707f };
        return s;
    };

    WetEq switched, shelvesAllAlong;
    switched.prepare (48000.0, 64);
    switched.setTargets (settingsWithType (bellType));
    switched.snap();
    shelvesAllAlong.prepare (48000.0, 64);
    shelvesAllAlong.setTargets (settingsWithType (shelfType));
    shelvesAllAlong.snap();

    switched.setTargets (settingsWithType (shelfType));
    std::vector<float> l (16, 0.0f), r (16, 0.0f);
    switched.process (l.data(), r.data(), 16, 1.0f);

    for (int b : { 0, 2 })
        for (double hz : { 25.0, 150.0, 3000.0, 7000.0, 20000.0 })
            EXPECT_EQ (switched.bands[size_t (b)].magnitudeAt (hz), shelvesAllAlong.bands[size_t (b)].magnitudeAt (hz))
                << "band " << b + 1 << " at " << hz << " Hz";
}

// The bands run block-wise; the result has to be the per-sample series (band 1, 2, 3; left then
// right) while gliding, across block sizes that split the 16-sample update period unevenly.
TEST (WetEq, BlocksEqualTheSampleBySampleSeriesWhileGliding)
{
    std::array<WetEq::BandSettings, WetEq::numBands> start {}, moved {};
    start[0] = { 1.0f, shelfType, 150.0f, 6.0f, 0.707f };
    start[1] = { 1.0f, bellType, 1200.0f, -9.0f, 2.0f };
    start[2] = { 1.0f, shelfType, 7000.0f, 0.0f, 0.707f };  // starts as an exact pass-through
    moved[0] = { 0.0f, bellType, 400.0f, 6.0f, 3.0f };
    moved[1] = { 1.0f, bellType, 300.0f, 12.0f, 0.5f };
    moved[2] = { 1.0f, shelfType, 3000.0f, -6.0f, 1.0f };

    for (int block : { 1, 7, 33, 100 })
    {
        WetEq blocks, series;
        for (auto* eq : { &blocks, &series })
        {
            eq->prepare (44100.0, block);
            eq->setTargets (start);
            eq->snap();
        }

        auto signal = noiseSignal (6000, 0.5f, unsigned (block));
        auto expected = signal;
        const float trim = gainFromDb (-3.0f);
        for (int from = 0; from < 6000; from += block)
        {
            if (from >= 2000)
                for (auto* eq : { &blocks, &series })
                    eq->setTargets (moved);
            const int n = std::min (block, 6000 - from);
            blocks.process (signal[0].data() + from, signal[1].data() + from, n, trim);
            for (int j = from; j < from + n; ++j)
            {
                float l = expected[0][size_t (j)] * trim, r = expected[1][size_t (j)] * trim;
                for (auto& band : series.bands)
                {
                    l = band.processSample (l, 0);
                    r = band.processSample (r, 1);
                }
                expected[0][size_t (j)] = l;
                expected[1][size_t (j)] = r;
            }
        }
        EXPECT_EQ (signal, expected) << "block size " << block;
    }
}

//==============================================================================
TEST (WetEq, Band2TypeIsNotRead)
{
    const auto input = noiseSignal (8192, 0.5f, 5);
    Signal reference;
    for (float type : { bellType, shelfType })
    {
        ProcessorHarness h;
        useNeutralChain (h);
        setBand (h, { 2, 1, type, 1200.0f, 9.0f, 2.0f });
        h.prepare (48000.0, 256);

        // Toggled halfway as well: band 2 must stay the same bell throughout.
        const auto output = runWithChangeAt (h, input, 4096, 256, [&] {
            h.set ("eq2_type", isExactly (type, bellType) ? shelfType : bellType);
        });

        if (reference.empty())
        {
            ASSERT_NE (output, input) << "the +9 dB bell has to change the signal";
            reference = output;
        }
        else
        {
            EXPECT_EQ (output, reference);
        }
    }
}

//==============================================================================
// A band at +12 dB is switched off mid-stream. Through a bell centred on the probe tone the
// level in dB equals the band's gain, so one-period RMS readings trace the glide directly.
class WetEqSwitchOff : public ::testing::TestWithParam<int> {};

TEST_P (WetEqSwitchOff, GainGlidesToZeroDbWithTwentyMsTimeConstantAndNoStep)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256, period = 48;             // 1 kHz at 48 kHz
    constexpr size_t switchAt = 19 * block;             // ~100 ms at +12 dB first
    constexpr size_t total = switchAt + size_t (rate * 0.3);

    ProcessorHarness h;
    useNeutralChain (h);
    setBand (h, { GetParam(), 1, bellType, 1000.0f, 12.0f, 1.0f });
    h.prepare (rate, block);

    const auto input = sineSignal (int (total), 1000.0, rate, 0.2f);
    const auto output = runWithChangeAt (h, input, switchAt, block, [&] {
        h.set (bandId (GetParam(), "_on").c_str(), 0.0f);
    });
    const auto& out = output[0];
    const auto& in = input[0];
    ASSERT_EQ (output[0], output[1]);

    EXPECT_NEAR (levelDb (out, in, switchAt - period, period), 12.0, 0.02) << "steady at +12 dB before";

    std::vector<double> readings;   // one per period from the switch on
    for (size_t start = switchAt; start + period <= total; start += period)
        readings.push_back (levelDb (out, in, start, period));

    // Falls steadily: no period drops by more than the glide allows
    // (12 dB x (1 - e^-(1 ms / 20 ms)) = 0.59 dB), none rises.
    double largestDrop = 0.0, largestRise = 0.0;
    for (size_t k = 1; k < readings.size(); ++k)
    {
        largestDrop = std::max (largestDrop, readings[k - 1] - readings[k]);
        largestRise = std::max (largestRise, readings[k] - readings[k - 1]);
    }
    EXPECT_LT (largestDrop, 0.65);
    EXPECT_LT (largestRise, 0.01);
    EXPECT_NEAR (readings.back(), 0.0, 0.01) << "at 0 dB after the glide";

    // The output never moves between samples faster than the +12 dB sine did before the switch.
    auto largestStep = [&] (size_t from, size_t to) {
        float largest = 0.0f;
        for (size_t j = from + 1; j < to; ++j)
            largest = std::max (largest, std::abs (out[j] - out[j - 1]));
        return largest;
    };
    EXPECT_LE (largestStep (switchAt - 1, total), largestStep (switchAt / 2, switchAt) * 1.0001f);

    // Least-squares slope of ln(level in dB) over time, away from both ends of the glide.
    double sumT = 0, sumY = 0, sumTT = 0, sumTY = 0;
    int points = 0;
    for (size_t k = 0; k < readings.size(); ++k)
    {
        if (readings[k] > 0.3 && readings[k] < 10.0)
        {
            const double t = double (k * period) + period / 2.0, y = std::log (readings[k]);
            sumT += t; sumY += y; sumTT += t * t; sumTY += t * y;
            ++points;
        }
    }
    ASSERT_GT (points, 40) << "the glide spans too few periods to measure";
    const double slope = (points * sumTY - sumT * sumY) / (points * sumTT - sumT * sumT);
    EXPECT_NEAR (-1.0 / slope / rate * 1000.0, 20.0, 0.5) << "time constant in ms";
}

INSTANTIATE_TEST_SUITE_P (WetEq, WetEqSwitchOff, ::testing::Values (1, 2, 3),
                          [] (const auto& testCase) { return "Band" + std::to_string (testCase.param); });

//==============================================================================
// The band filter is designed at no more than 0.499 x the host rate (and no less than 20 Hz).
std::vector<float> throughBand2 (double rate, float frequency, float q, const std::vector<float>& x)
{
    WetEq eq;
    eq.prepare (rate, int (x.size()));
    std::array<WetEq::BandSettings, WetEq::numBands> s {};
    s[0] = { 1.0f, 0.0f, 150.0f, 0.0f, 0.707f };
    s[1] = { 1.0f, 0.0f, frequency, 6.0f, q };
    s[2] = { 1.0f, 0.0f, 7000.0f, 0.0f, 0.707f };
    eq.setTargets (s);
    eq.snap();
    auto left = x, right = x;
    eq.process (left.data(), right.data(), int (left.size()), 1.0f);
    return left;
}

struct CapCase
{
    const char* name;
    double rate;
    float setHz, sameDesignHz; // at or above the cap, or both below 20 Hz
};

class WetEqFrequencyCap : public ::testing::TestWithParam<CapCase> {};

TEST_P (WetEqFrequencyCap, BandBeyondTheLimitIsDesignedAtTheLimit)
{
    const auto& c = GetParam();
    const auto noise = noiseSignal (4096, 0.5f, 3)[0];
    const auto atSetting = throughBand2 (c.rate, c.setHz, 1.0f, noise);
    EXPECT_EQ (atSetting, throughBand2 (c.rate, c.sameDesignHz, 1.0f, noise));
    EXPECT_NE (atSetting, noise);
}

INSTANTIATE_TEST_SUITE_P (WetEq, WetEqFrequencyCap,
                          ::testing::Values (CapCase { "At32k", 32000.0, 20000.0f, 15968.0f },
                                             CapCase { "At22k", 22050.0, 15000.0f, 11003.0f },
                                             CapCase { "BelowTwentyHz", 44100.0, 5.0f, 20.0f }),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

// A narrow bell's +6 dB peak sits where it was designed: at the cap for 32 kHz, as set for 44.1 kHz.
TEST (WetEq, NarrowBellPeaksAtTheCappedOrSetFrequency)
{
    struct Probe { double rate; float setHz; double toneHz; };
    for (const auto& p : { Probe { 32000.0, 20000.0f, 15968.0 }, Probe { 44100.0, 20000.0f, 20000.0 } })
    {
        const auto tone = sineSignal (int (p.rate * 1.5), p.toneHz, p.rate, 0.25f)[0];
        const auto out = throughBand2 (p.rate, p.setHz, 2.0f, tone);
        const auto settle = size_t (p.rate / 2), window = size_t (p.rate);
        EXPECT_NEAR (levelDb (out, tone, settle, window), 6.0, 0.05) << p.rate << " Hz host rate";
    }

    // At 44.1 kHz, 20000 Hz is below the cap of 22005.9 Hz and must not be treated as above it.
    const auto noise = noiseSignal (4096, 0.5f, 4)[0];
    EXPECT_NE (throughBand2 (44100.0, 20000.0f, 2.0f, noise), throughBand2 (44100.0, 22005.9f, 2.0f, noise));
}

//==============================================================================
TEST (WetEq, DryPathNeverPassesTheEq)
{
    const auto input = noiseSignal (8192, 0.7f, 9);
    ProcessorHarness h;
    useNeutralChain (h);
    h.set ("mix", 0.0f);
    setBand (h, { 1, 1, shelfType, 300.0f, 18.0f, 2.0f });
    setBand (h, { 2, 1, bellType, 2000.0f, -18.0f, 0.5f });
    setBand (h, { 3, 1, shelfType, 5000.0f, 18.0f, 4.0f });
    h.prepare (48000.0, 256);

    // Gliding bands do not reach the dry path either.
    const auto output = runWithChangeAt (h, input, 4096, 256, [&] {
        h.set ("eq1_on", 0.0f);
        h.set ("eq2_gain", 12.0f);
        h.set ("eq3_freq", 800.0f);
    });
    EXPECT_EQ (output, input);

    // The same processor at mix 100 does change the signal, so the EQ was live all along.
    h.set ("mix", 100.0f);
    h.prepare (48000.0, 256);
    EXPECT_NE (h.run (input, 256), input);
}
} // namespace
