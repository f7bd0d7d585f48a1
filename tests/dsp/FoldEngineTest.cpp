#include "dsp/FoldEngine.h"
#include "support/RecordOf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
constexpr double testRate = 48000.0;
const double fullDepth = 6.0 * kPi;                     // radians per unit input at full fold
const double fullGain = std::pow (10.0, 10.15 / 20.0);  // its small-signal gain
const double firstCrest = fullGain / fullDepth;         // the output at an input of 1/12

FoldParams foldOf (float fold, float symmetry, int rectify, float width = 1.0f)
{
    return recordOf<FoldDescription> (fold, symmetry, rectify, width);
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

Stereo constant (int n, float value) { return { std::vector<float> (size_t (n), value), std::vector<float> (size_t (n), value) }; }

void run (FoldEngine& engine, Stereo& s, int chunk = 32, size_t from = 0, size_t to = std::numeric_limits<size_t>::max())
{
    to = std::min (to, s.left.size());
    for (size_t start = from; start < to; start += size_t (chunk))
        engine.process (s.left.data() + start, s.right.data() + start, int (std::min (size_t (chunk), to - start)));
}

FoldEngine preparedEngine (const FoldParams& p, double rate = testRate)
{
    FoldEngine engine;
    engine.prepare (rate, p);
    return engine;
}

Stereo processed (const FoldParams& p, Stereo s, int chunk = 32)
{
    auto engine = preparedEngine (p);
    run (engine, s, chunk);
    return s;
}

bool bitIdentical (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

// Amplitude of one frequency over a window of whole periods.
double amplitudeAt (const std::vector<float>& x, double hz, size_t begin, size_t count)
{
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < count; ++i)
    {
        const double phase = 2.0 * kPi * hz * double (i) / testRate;
        re += double (x[begin + i]) * std::cos (phase);
        im += double (x[begin + i]) * std::sin (phase);
    }
    return 2.0 * std::sqrt (re * re + im * im) / double (count);
}

template <typename Sample>
double meanOf (const std::vector<Sample>& x, size_t begin, size_t count)
{
    double sum = 0.0;
    for (size_t i = begin; i < begin + count; ++i)
        sum += double (x[i]);
    return sum / double (count);
}

double rmsAboutMean (const std::vector<double>& x)
{
    const double mean = meanOf (x, 0, x.size());
    double sum = 0.0;
    for (double v : x)
        sum += (v - mean) * (v - mean);
    return std::sqrt (sum / double (x.size()));
}

double toDb (double gain) { return 20.0 * std::log10 (gain); }

double foldCurve (double x, double depth, double gain) { return std::sin (depth * x) * gain / depth; }

// 1 kHz at 48 kHz: 48 samples a period, the crest on sample 12. Settled after half a second,
// judged over the half second after it.
constexpr size_t settle = 24000, window = 24000;
} // namespace

//==============================================================================
class FoldNeutral : public ::testing::TestWithParam<FoldParams>
{
};

TEST_P (FoldNeutral, NoFoldAndNoRectifierIsBitIdenticalWithZeroReading)
{
    auto engine = preparedEngine (GetParam());
    const auto input = noise (4096, 1.0f, 11);
    auto s = input;
    run (engine, s);
    EXPECT_TRUE (bitIdentical (s.left, input.left));
    EXPECT_TRUE (bitIdentical (s.right, input.right));
    EXPECT_EQ (engine.gainReadingDb, 0.0f);
}

// The symmetry has nothing to offset without a fold; a fold below 0 or not a number is no fold.
INSTANTIATE_TEST_SUITE_P (Settings, FoldNeutral,
                          ::testing::Values (foldOf (0.0f, 0.0f, 0), foldOf (0.0f, -1.0f, 0), foldOf (0.0f, 0.7f, 0),
                                             foldOf (-0.5f, 1.0f, 0), foldOf (std::numeric_limits<float>::quiet_NaN(), 0.3f, 0)),
                          [] (const auto& caseInfo) { return "Setting" + std::to_string (caseInfo.index); });

struct ReturnCase
{
    FoldParams before;
    double audioSeconds, silenceSeconds; // at no fold and rectifier off, before the probe
};

class FoldReturnsToNeutral : public ::testing::TestWithParam<ReturnCase>
{
};

// Back at no fold with the rectifier off, the audio passes untouched again (negative zeros
// included, which the folding path would turn into +0) once the fold has glided out and the DC
// memories have drained: the 2 Hz one drains while the audio plays (about two seconds); the 5 Hz one
// follows |x| for as long as sound comes in, and drains in silence (under a second).
TEST_P (FoldReturnsToNeutral, PassesUntouchedOnceTheMemoriesHaveDrained)
{
    const auto c = GetParam();
    auto engine = preparedEngine (c.before);
    auto driven = noise (9600, 0.5f, 3);
    run (engine, driven);

    engine.setParameters (foldOf (0.0f, c.before.symmetry, 0));
    auto audio = noise (int (c.audioSeconds * testRate), 0.5f, 4);
    run (engine, audio);
    auto silence = constant (int (c.silenceSeconds * testRate), 0.0f);
    run (engine, silence);

    auto input = noise (4096, 0.5f, 7);
    for (size_t i = 0; i < input.left.size(); i += 64)
        input.left[i] = input.right[i + 1] = -0.0f;
    auto s = input;
    run (engine, s);
    EXPECT_TRUE (bitIdentical (s.left, input.left));
    EXPECT_TRUE (bitIdentical (s.right, input.right));
    EXPECT_EQ (engine.gainReadingDb, 0.0f);
}

INSTANTIATE_TEST_SUITE_P (AfterFoldingOrRectifying, FoldReturnsToNeutral,
                          ::testing::Values (ReturnCase { foldOf (1.0f, 0.6f, 0), 3.0, 0.0 },
                                             ReturnCase { foldOf (0.5f, 0.0f, 2), 2.0, 1.0 },
                                             ReturnCase { foldOf (0.0f, 0.0f, 1), 0.1, 1.0 }),
                          [] (const auto& caseInfo) { return "Case" + std::to_string (caseInfo.index); });

// Once the fold has glided out, the 2 Hz memory's DC drains with its own time constant
// (1 / (2 pi 2 Hz) = 79.6 ms) rather than being cut off: a cut would be a step.
TEST (FoldEngine, LeavingTheFoldDrainsTheDcMemory)
{
    auto engine = preparedEngine (foldOf (1.0f, 0.6f, 0));
    auto driven = noise (9600, 0.5f, 3);
    run (engine, driven);
    engine.setParameters (foldOf (0.0f, 0.6f, 0));

    const auto input = noise (48000 + 480, 0.5f, 4);
    auto s = input;
    run (engine, s);
    auto residueAt = [&] (size_t from) {
        std::vector<double> residue;
        for (size_t i = from; i < from + 480; ++i)
            residue.push_back (double (s.left[i]) - input.left[i]);
        return meanOf (residue, 0, residue.size());
    };
    const double early = residueAt (43200 - 240), late = residueAt (48000 - 240); // 0.9 s and 1 s after the change
    ASSERT_GT (std::abs (early), 1e-8);
    EXPECT_LT (std::abs (early), 1e-3);
    EXPECT_NEAR (late / early, std::exp (-0.1 * 2.0 * kPi * 2.0), 0.02);
}

// From a depth of half a radian on, the fold's sine runs in single precision: on silence with an
// offset it no longer cancels the offset's own sine exactly and leaves a residue at the level of
// a float's rounding. Below it, both sines are double and cancel.
TEST (FoldEngine, SineTurnsSinglePrecisionAtHalfARadian)
{
    auto residue = [] (float fold, float symmetry) {
        auto s = processed (foldOf (fold, symmetry, 0), constant (32, 0.0f));
        return std::abs (s.left[0]);
    };
    float below = 0.0f, above = 0.0f;
    for (float symmetry : { 0.8f, -0.55f, 0.35f, 1.0f, -0.9f })
    {
        below = std::max (below, residue (0.0265f, symmetry)); // 0.4995 rad
        above = std::max (above, residue (0.0266f, symmetry)); // 0.5014 rad
    }
    EXPECT_EQ (below, 0.0f);
    EXPECT_GT (above, 0.0f);
    EXPECT_LT (above, 1e-7f);
}

// The neutral path still ends in the width stage: mono at width 0, with a reading of 0.
TEST (FoldEngine, WidthActsOnTheNeutralPathToo)
{
    const auto input = noise (4096, 0.8f, 12);
    auto engine = preparedEngine (foldOf (0.0f, 0.0f, 0, 0.0f));
    auto s = input;
    run (engine, s);
    for (size_t i = 0; i < s.left.size(); ++i)
    {
        ASSERT_EQ (s.left[i], s.right[i]) << i;
        ASSERT_EQ (s.left[i], float ((double (input.left[i]) + input.right[i]) / 2.0)) << i;
    }
    EXPECT_EQ (engine.gainReadingDb, 0.0f);
}

//==============================================================================
struct FoldCurveCase
{
    double amplitude;
    double atCrest; // the output where the input peaks, in units of the first crest
};

class FoldCurve : public ::testing::TestWithParam<FoldCurveCase>
{
};

// Full fold, no offset: y = sin(6 pi x) * 10^(10.15/20) / 6 pi. An input peak of 1/12 just reaches
// the first crest; beyond it the output folds back down, through 0 at 1/6, to the opposite crest at 1/4.
TEST_P (FoldCurve, FullFoldFollowsTheSineCurve)
{
    const auto c = GetParam();
    const auto input = sine (int (settle + window), c.amplitude, 1000.0);
    const auto out = processed (foldOf (1.0f, 0.0f, 0), input);

    double worst = 0.0;
    for (size_t i = settle; i < settle + window; ++i)
        worst = std::max (worst, std::abs (double (out.left[i]) - foldCurve (input.left[i], fullDepth, fullGain)));
    EXPECT_LT (worst, 0.002);
    EXPECT_NEAR (out.left[settle + 12] / firstCrest, c.atCrest, 0.01);
    EXPECT_NEAR (out.left[settle + 36] / firstCrest, -c.atCrest, 0.01);
}

INSTANTIATE_TEST_SUITE_P (Amplitudes, FoldCurve,
                          ::testing::Values (FoldCurveCase { 1.0 / 24.0, std::sqrt (0.5) }, FoldCurveCase { 1.0 / 12.0, 1.0 },
                                             FoldCurveCase { 1.0 / 8.0, std::sqrt (0.5) }, FoldCurveCase { 1.0 / 6.0, 0.0 },
                                             FoldCurveCase { 1.0 / 4.0, -1.0 }),
                          [] (const auto& caseInfo) { return "Case" + std::to_string (caseInfo.index); });

//==============================================================================
struct FoldMakeupCase
{
    float fold;
    double gainDb;
};

class FoldMakeup : public ::testing::TestWithParam<FoldMakeupCase>
{
};

// A small signal sees the curve's slope at 0, which the output-gain table sets (interpolated
// between its 10 % steps).
TEST_P (FoldMakeup, SmallSignalGainFollowsTheTable)
{
    const auto c = GetParam();
    const auto input = sine (int (settle + 4800), 0.001, 1000.0);
    const auto out = processed (foldOf (c.fold, 0.0f, 0), input);
    EXPECT_NEAR (toDb (amplitudeAt (out.left, 1000.0, settle, 4800) / 0.001), c.gainDb, 0.005);
}

INSTANTIATE_TEST_SUITE_P (Folds, FoldMakeup,
                          ::testing::Values (FoldMakeupCase { 0.1f, 0.23 }, FoldMakeupCase { 0.25f, 1.43 }, FoldMakeupCase { 0.55f, 5.295 },
                                             FoldMakeupCase { 0.8f, 8.29 }, FoldMakeupCase { 1.0f, 10.15 }),
                          [] (const auto& caseInfo) { return "Fold" + std::to_string (int (caseInfo.param.fold * 100.0f)); });

// From no fold to full fold, the small-signal gain glides from 1 to its table value with a 20 ms
// time constant.
TEST (FoldEngine, GainGlidesWithTwentyMillisecondTimeConstant)
{
    auto engine = preparedEngine (foldOf (0.0f, 0.0f, 0));
    engine.setParameters (foldOf (1.0f, 0.0f, 0));
    const auto input = sine (4800, 0.001, 2400.0); // 20 samples a period, crests on samples 5, 25, ...
    auto s = input;
    run (engine, s);

    for (size_t crest : { size_t (965), size_t (1925), size_t (2885) })
    {
        const double gain = double (s.left[crest]) / double (input.left[crest]);
        const double remaining = (fullGain - gain) / (fullGain - 1.0);
        const double timeConstant = -double (crest + 1) / std::log (remaining) / testRate;
        EXPECT_NEAR (timeConstant, 0.020, 0.0004) << "at sample " << crest;
    }
}

//==============================================================================
struct ShapeCase
{
    int rectify;
    double directWeight, rectifiedWeight; // the output is direct * x + rectified * |x|, less its DC
};

class FoldRectifyWithoutFold : public ::testing::TestWithParam<ShapeCase>
{
};

// Without a fold: Off passes x, Half gives 0.845 (x + |x|) = 1.69 max(x, 0), Full 1.68 |x|, each
// with the DC removed.
TEST_P (FoldRectifyWithoutFold, ShapesTheSineAndRemovesTheDc)
{
    const auto c = GetParam();
    const auto input = sine (int (2 * settle + window), 0.5, 1000.0);
    const auto out = processed (foldOf (0.0f, 0.0f, c.rectify), input);

    const size_t from = 2 * settle;
    std::vector<double> expected;
    for (size_t i = from; i < from + window; ++i)
        expected.push_back (c.directWeight * input.left[i] + c.rectifiedWeight * std::abs (input.left[i]));
    const double expectedMean = meanOf (expected, 0, expected.size());

    EXPECT_NEAR (meanOf (out.left, from, window), 0.0, 1e-3);
    double worst = 0.0;
    for (size_t i = 0; i < window; ++i)
        worst = std::max (worst, std::abs (double (out.left[from + i]) - (expected[i] - expectedMean)));
    EXPECT_LT (worst, 0.005);
}

INSTANTIATE_TEST_SUITE_P (Modes, FoldRectifyWithoutFold,
                          ::testing::Values (ShapeCase { 0, 1.0, 0.0 }, ShapeCase { 1, 0.845, 0.845 }, ShapeCase { 2, 0.0, 1.68 }),
                          [] (const auto& caseInfo) { return std::string (FoldDescription::rectifiers[caseInfo.param.rectify]); });

struct BoostCase
{
    float fold;
    double tableDb; // the output-gain table at this fold
    double boostDb;
};

class FoldFullBoost : public ::testing::TestWithParam<BoostCase>
{
};

// Full-wave output grows with the fold: 1.55 dB above 1.68 |y| at half fold, 3.1 dB at full fold.
TEST_P (FoldFullBoost, FullWaveRisesWithTheFold)
{
    const auto c = GetParam();
    const auto input = sine (int (2 * settle + window), 0.05, 1000.0);
    const auto out = processed (foldOf (c.fold, 0.0f, 2), input);

    const double depth = fullDepth * double (c.fold), gain = std::pow (10.0, c.tableDb / 20.0);
    std::vector<double> plain, measured;
    for (size_t i = 2 * settle; i < 2 * settle + window; ++i)
    {
        plain.push_back (1.68 * std::abs (foldCurve (input.left[i], depth, gain)));
        measured.push_back (out.left[i]);
    }
    EXPECT_NEAR (toDb (rmsAboutMean (measured) / rmsAboutMean (plain)), c.boostDb, 0.02);
}

INSTANTIATE_TEST_SUITE_P (Folds, FoldFullBoost,
                          ::testing::Values (BoostCase { 0.5f, 4.62, 1.55 }, BoostCase { 1.0f, 10.15, 3.1 }),
                          [] (const auto& caseInfo) { return "Fold" + std::to_string (int (caseInfo.param.fold * 100.0f)); });

//==============================================================================
// The two signs of symmetry are mirror images: the negative side on x is the positive side on -x,
// negated.
TEST (FoldEngine, SymmetrySidesMirrorEachOther)
{
    const auto input = noise (24000, 0.5f, 21);
    auto negated = input;
    for (auto* channel : { &negated.left, &negated.right })
        for (float& v : *channel)
            v = -v;
    const auto positive = processed (foldOf (1.0f, 1.0f, 0), negated);
    const auto negative = processed (foldOf (1.0f, -1.0f, 0), input);

    double worst = 0.0, largest = 0.0;
    for (size_t i = 0; i < input.left.size(); ++i)
    {
        worst = std::max (worst, std::abs (double (negative.left[i]) + positive.left[i]));
        largest = std::max (largest, std::abs (double (negative.left[i]) - input.left[i]));
    }
    EXPECT_LE (worst, 1e-7);
    EXPECT_GT (largest, 0.1); // and it did fold
}

// The offset's own sine is taken away, so silence stays silence at every offset; left in, it
// would be a step of up to 0.34.
TEST (FoldEngine, OffsetAddsNothingToSilence)
{
    for (float fold : { 0.3f, 1.0f })
        for (float symmetry : { -1.0f, -0.4f, 0.3f, 1.0f })
        {
            auto s = processed (foldOf (fold, symmetry, 0), constant (4800, 0.0f));
            float peak = 0.0f;
            for (float v : s.left)
                peak = std::max (peak, std::abs (v));
            EXPECT_LT (peak, 1e-7f) << "fold " << fold << ", symmetry " << symmetry;
        }
}

// An offset fold is lopsided: its DC is taken out by the 2 Hz high-pass on the folding difference,
// time constant 1 / (2 pi 2 Hz) = 79.6 ms.
TEST (FoldEngine, OffsetDcDecaysThroughTheTwoHertzHighPass)
{
    const auto input = sine (2 * 48000 + 480, 0.1, 1000.0);
    const auto out = processed (foldOf (1.0f, 1.0f, 0), input);

    const double early = meanOf (out.left, 4800 - 240, 480);  // around 100 ms
    const double later = meanOf (out.left, 14400 - 240, 480); // around 300 ms
    ASSERT_GT (std::abs (early), 0.01);
    EXPECT_NEAR (0.2 / std::log (early / later), 1.0 / (2.0 * kPi * 2.0), 0.002);
    EXPECT_LT (std::abs (meanOf (out.left, 2 * 48000, 480)), 1e-4 * std::abs (early));
}

struct EvenCase
{
    float symmetry;
    bool evenHarmonics;
};

class FoldSymmetry : public ::testing::TestWithParam<EvenCase>
{
};

// Without an offset the curve is odd and makes odd harmonics only; an offset adds even ones.
TEST_P (FoldSymmetry, OffsetMakesEvenHarmonics)
{
    const auto c = GetParam();
    const auto input = sine (int (2 * settle + 4800), 0.1, 1000.0);
    const auto out = processed (foldOf (1.0f, c.symmetry, 0), input);
    const double fundamental = amplitudeAt (out.left, 1000.0, 2 * settle, 4800);
    const double second = toDb (amplitudeAt (out.left, 2000.0, 2 * settle, 4800) / fundamental);
    const double third = toDb (amplitudeAt (out.left, 3000.0, 2 * settle, 4800) / fundamental);
    EXPECT_GT (third, -30.0);
    if (c.evenHarmonics)
        EXPECT_GT (second, -30.0);
    else
        EXPECT_LT (second, -100.0);
}

INSTANTIATE_TEST_SUITE_P (Offsets, FoldSymmetry,
                          ::testing::Values (EvenCase { 0.0f, false }, EvenCase { 0.5f, true }, EvenCase { -1.0f, true }),
                          [] (const auto& caseInfo) { return "Case" + std::to_string (caseInfo.index); });

// Left and right share the offset but not the DC memories: a lopsided fold on the left leaves a
// silent right channel silent.
TEST (FoldEngine, ChannelsKeepTheirOwnDcMemories)
{
    auto s = sine (9600, 0.1, 1000.0);
    std::fill (s.right.begin(), s.right.end(), 0.0f);
    const auto out = processed (foldOf (1.0f, 1.0f, 2), s);
    for (size_t i = 0; i < out.right.size(); ++i)
        ASSERT_LT (std::abs (out.right[i]), 1e-6f) << i;
}

//==============================================================================
struct FadeCase
{
    int from, to;
};

class FoldRectifyFade : public ::testing::TestWithParam<FadeCase>
{
};

namespace
{
// Least squares of o = a(t) x + b(t) |x| + c(t) over one window, each weight a straight line in
// time about the window's centre (they move during a fade, and c follows the 5 Hz memory): the
// direct weight a and the rectified weight b at the centre.
struct Weights
{
    double direct, rectified;
};

Weights fitWeights (const std::vector<float>& x, const std::vector<float>& o, size_t begin, size_t count)
{
    constexpr int terms = 6;
    double m[terms][terms + 1] = {};
    const double centre = double (begin) + double (count - 1) / 2.0;
    for (size_t i = begin; i < begin + count; ++i)
    {
        const double t = (double (i) - centre) / double (count);
        const double row[terms] = { x[i], std::abs (x[i]), 1.0, t * x[i], t * std::abs (x[i]), t };
        for (int r = 0; r < terms; ++r)
        {
            for (int k = 0; k < terms; ++k)
                m[r][k] += row[r] * row[k];
            m[r][terms] += row[r] * o[i];
        }
    }
    for (int p = 0; p < terms; ++p) // Gauss-Jordan on the normal equations
        for (int r = 0; r < terms; ++r)
            if (r != p)
            {
                const double f = m[r][p] / m[p][p];
                for (int k = 0; k <= terms; ++k)
                    m[r][k] -= f * m[p][k];
            }
    return { m[0][terms] / m[0][0], m[1][terms] / m[1][1] };
}
} // namespace

// A rectify change fades both weights linearly over 5 ms (240 samples at 48 kHz): measured one
// 2 kHz period at a time before, during and after the switch.
TEST_P (FoldRectifyFade, BothWeightsFadeOverFiveMilliseconds)
{
    const auto c = GetParam();
    const double direct[] = { 1.0, 0.845, 0.0 }, rectified[] = { 0.0, 0.845, 1.68 };
    const size_t switchAt = 24000, length = 48; // two periods
    const auto input = sine (int (switchAt + 4800), 0.5, 2000.0);

    auto engine = preparedEngine (foldOf (0.0f, 0.0f, c.from));
    auto s = input;
    run (engine, s, 32, 0, switchAt);
    engine.setParameters (foldOf (0.0f, 0.0f, c.to));
    run (engine, s, 32, switchAt);

    for (int start : { -96, 24, 96, 180, 264 })
    {
        const double centre = double (start) + 23.5;
        const double u = std::clamp ((centre + 1.0) / 240.0, 0.0, 1.0);
        const auto w = fitWeights (input.left, s.left, size_t (int (switchAt) + start), length);
        EXPECT_NEAR (w.direct, (1.0 - u) * direct[c.from] + u * direct[c.to], 0.005) << "window at " << start;
        EXPECT_NEAR (w.rectified, (1.0 - u) * rectified[c.from] + u * rectified[c.to], 0.005) << "window at " << start;
    }
}

INSTANTIATE_TEST_SUITE_P (Switches, FoldRectifyFade,
                          ::testing::Values (FadeCase { 0, 2 }, FadeCase { 2, 0 }, FadeCase { 0, 1 }, FadeCase { 1, 2 }, FadeCase { 2, 1 }),
                          [] (const auto& caseInfo) {
                              return std::string (FoldDescription::rectifiers[caseInfo.param.from]) + "To"
                                     + FoldDescription::rectifiers[caseInfo.param.to];
                          });

//==============================================================================
struct BoundCase
{
    float symmetry;
    int rectify;
};

class FoldBound : public ::testing::TestWithParam<BoundCase>
{
};

// The engine has no limiter: the fold itself keeps full-scale material within its crests,
// |y| <= (1 + |sin a|) k, and the rectifier weights scale that.
TEST_P (FoldBound, FullScaleNoiseStaysWithinTheCrests)
{
    const auto c = GetParam();
    const double direct[] = { 1.0, 0.845, 0.0 }, rectified[] = { 0.0, 0.845, 1.68 * std::pow (10.0, 3.1 / 20.0) };
    const double offset = 0.45 * kPi * std::abs (double (c.symmetry));
    const double crest = (1.0 + std::sin (offset)) * firstCrest;
    const double bound = (direct[c.rectify] + rectified[c.rectify]) * crest + 0.02;

    const auto out = processed (foldOf (1.0f, c.symmetry, c.rectify), noise (48000, 1.0f, 5));
    float peak = 0.0f;
    for (const auto* channel : { &out.left, &out.right })
        for (float v : *channel)
        {
            ASSERT_TRUE (std::isfinite (v));
            peak = std::max (peak, std::abs (v));
        }
    EXPECT_LT (peak, bound);
    EXPECT_GT (peak, 0.4 * bound); // and not far above what it reaches
}

INSTANTIATE_TEST_SUITE_P (Settings, FoldBound,
                          ::testing::Values (BoundCase { 0.0f, 0 }, BoundCase { 1.0f, 0 }, BoundCase { -1.0f, 1 }, BoundCase { 0.5f, 2 },
                                             BoundCase { 0.0f, 2 }),
                          [] (const auto& caseInfo) { return "Case" + std::to_string (caseInfo.index); });

//==============================================================================
// The reading is output peak against input peak: at full fold a whole period of a 1/12 sine goes
// from 1/12 to the first crest.
TEST (FoldEngine, ReadingComparesThePeaks)
{
    auto engine = preparedEngine (foldOf (1.0f, 0.0f, 0));
    auto s = sine (48000, 1.0 / 12.0, 1000.0);
    run (engine, s, 48);
    EXPECT_NEAR (engine.gainReadingDb, toDb (firstCrest * 12.0), 0.05);
}

// Below an input peak of 1e-9 the reading is 0; just above it, the small-signal gain.
TEST (FoldEngine, ReadingFloorIsOneNanoUnit)
{
    for (const auto& [level, expected] : { std::pair { 5e-10f, 0.0 }, std::pair { 4e-9f, 10.15 } })
    {
        auto engine = preparedEngine (foldOf (1.0f, 0.0f, 0));
        auto s = constant (32, level);
        run (engine, s);
        EXPECT_NEAR (engine.gainReadingDb, expected, 0.05) << level;
    }
}

//==============================================================================
// A rate of 0 or below runs as 44.1 kHz; 48 kHz sounds different, so the fallback is not that.
TEST (FoldEngine, RateZeroRunsAs44k)
{
    const auto input = noise (9600, 0.7f, 17);
    auto outputAt = [&] (double rate) {
        auto engine = preparedEngine (foldOf (0.4f, 0.3f, 1), rate);
        auto s = input;
        run (engine, s, 32, 0, 2048);
        engine.setParameters (foldOf (1.0f, -0.5f, 2, 1.4f));
        run (engine, s, 32, 2048);
        return s;
    };
    const auto at44k = outputAt (44100.0);
    for (double fallback : { 0.0, -1.0 })
    {
        const auto s = outputAt (fallback);
        EXPECT_TRUE (bitIdentical (s.left, at44k.left)) << fallback;
        EXPECT_TRUE (bitIdentical (s.right, at44k.right)) << fallback;
    }
    EXPECT_FALSE (bitIdentical (outputAt (48000.0).left, at44k.left));
}

// The engine holds its values over stretches where nothing glides; how the chain cuts the calls
// must not matter, glides, fades or not.
TEST (FoldEngine, CallSizesDoNotChangeTheResult)
{
    const auto input = noise (20000, 0.6f, 31);
    auto runIn = [&] (int chunk) {
        auto engine = preparedEngine (foldOf (0.0f, 0.0f, 0));
        auto s = input;
        run (engine, s, chunk, 0, 3584);
        engine.setParameters (foldOf (0.9f, 0.7f, 1, 1.4f));
        run (engine, s, chunk, 3584, 8960);
        engine.setParameters (foldOf (0.02f, -0.3f, 2, 0.5f));
        run (engine, s, chunk, 8960);
        return s;
    };
    const auto reference = runIn (1);
    for (int chunk : { 7, 16, 32, 256 }) // all divide the change points
    {
        const auto s = runIn (chunk);
        EXPECT_TRUE (bitIdentical (s.left, reference.left)) << "chunk " << chunk;
        EXPECT_TRUE (bitIdentical (s.right, reference.right)) << "chunk " << chunk;
    }
}
