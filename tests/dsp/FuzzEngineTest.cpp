// What a listener hears of the Fuzz, measured: levels of sines and probes through the small-signal
// path, the gate's cut, the curve's pinned levels, the fade and glide times of a type change.

#include "dsp/FuzzEngine.h"
#include "support/RecordOf.h"
#include "dsp/ExactCompare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
constexpr double testRate = 48000.0;
constexpr int germanium = 0, silicon = 1;

FuzzParams fuzzParams (float fuzz, float bias, int type, float tone = 0.0f, float gate = 0.0f, float width = 1.0f)
{
    return recordOf<FuzzDescription> (fuzz, bias, type, tone, gate, width);
}

struct Stereo
{
    std::vector<float> left, right;
};

Stereo sine (int n, double amplitude, double hz, double rate = testRate, double offset = 0.0)
{
    Stereo s { std::vector<float> (size_t (n)), std::vector<float> (size_t (n)) };
    for (int i = 0; i < n; ++i)
        s.left[size_t (i)] = s.right[size_t (i)] = float (offset + amplitude * std::sin (2.0 * kPi * hz * i / rate));
    return s;
}

// A square wave: its magnitude, which the gate's envelope follows, is the same on every sample.
Stereo square (int n, float amplitude, int halfPeriod)
{
    Stereo s { std::vector<float> (size_t (n)), std::vector<float> (size_t (n)) };
    for (int i = 0; i < n; ++i)
        s.left[size_t (i)] = s.right[size_t (i)] = (i / halfPeriod) % 2 == 0 ? amplitude : -amplitude;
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

FuzzEngine preparedEngine (const FuzzParams& p, double rate = testRate)
{
    FuzzEngine engine;
    engine.setParameters (p);
    engine.prepare (rate);
    return engine;
}

// In calls of 128 samples, as the chain hands them over at 4x.
float processInCalls (FuzzEngine& engine, Stereo& s, int call = 128)
{
    const int n = int (s.left.size());
    for (int start = 0; start < n; start += call)
        engine.process (s.left.data() + start, s.right.data() + start, std::min (call, n - start));
    return engine.gainReadingDb;
}

Stereo processed (const FuzzParams& p, Stereo s, double rate = testRate)
{
    auto engine = preparedEngine (p, rate);
    processInCalls (engine, s);
    return s;
}

// Amplitude of one frequency over a window of whole periods.
double amplitudeAt (const std::vector<float>& x, double hz, size_t begin, size_t count, double rate = testRate)
{
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < count; ++i)
    {
        const double phase = 2.0 * kPi * hz * double (i) / rate;
        re += double (x[begin + i]) * std::cos (phase);
        im += double (x[begin + i]) * std::sin (phase);
    }
    return 2.0 * std::sqrt (re * re + im * im) / double (count);
}

double rms (const std::vector<float>& x, size_t begin)
{
    double sum = 0.0;
    for (size_t i = begin; i < x.size(); ++i)
        sum += double (x[i]) * double (x[i]);
    return std::sqrt (sum / double (x.size() - begin));
}

bool bitIdentical (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

double toDb (double gain) { return 20.0 * std::log10 (gain); }

// Magnitudes of the trapezoidal filters at hz for a corner fc: the analog responses at the
// prewarped frequency ratio.
double warped (double hz, double fc, double rate) { return std::tan (kPi * hz / rate) / std::tan (kPi * fc / rate); }
double lowPass2Magnitude (double hz, double fc, double rate) { return 1.0 / std::sqrt (1.0 + std::pow (warped (hz, fc, rate), 4.0)); }
double highPass1Magnitude (double hz, double fc, double rate)
{
    const double w = warped (hz, fc, rate);
    return w / std::sqrt (1.0 + w * w);
}

// The small-signal path's filters (input high-pass, DC blocker, low-pass) at hz, in dB.
double filtersDb (double hz, int type, double rate, double lowPassCorner)
{
    const double highPassCorner = type == germanium ? 70.0 : 110.0;
    return toDb (highPass1Magnitude (hz, highPassCorner, rate) * highPass1Magnitude (hz, 8.0, rate)
                 * lowPass2Magnitude (hz, lowPassCorner, rate));
}

double lowPassCorner (int type) { return type == germanium ? 6000.0 : 8500.0; }

// Level of a small probe tone through the engine, relative to the probe, in dB; the material can
// carry a constant offset, which only the level detector before the high-pass sees.
double probeGainDb (const FuzzParams& p, double probeHz, double amplitude, double rate = testRate, double offset = 0.0)
{
    const int n = int (rate * 1.5);
    const auto out = processed (p, sine (n, amplitude, probeHz, rate, offset), rate);
    const size_t window = size_t (rate / 2.0);
    return toDb (amplitudeAt (out.left, probeHz, size_t (n) - window, window, rate) / amplitude);
}
} // namespace

//==============================================================================
class FuzzNeutral : public ::testing::TestWithParam<FuzzParams>
{
};

TEST_P (FuzzNeutral, FuzzZeroIsBitIdenticalWithZeroReading)
{
    auto engine = preparedEngine (GetParam());
    const auto input = noise (4096, 0.8f, 11);
    auto s = input;
    const float reading = processInCalls (engine, s, 32);
    EXPECT_TRUE (bitIdentical (s.left, input.left));
    EXPECT_TRUE (bitIdentical (s.right, input.right));
    EXPECT_EQ (reading, 0.0f);
}

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
INSTANTIATE_TEST_SUITE_P (BiasTypeToneGate, FuzzNeutral,
                          ::testing::Values (fuzzParams (0.0f, 0.0f, germanium), fuzzParams (0.0f, -1.0f, silicon, 1.0f, 1.0f),
                                             fuzzParams (0.0f, 1.0f, germanium, -1.0f, 0.5f), fuzzParams (-0.3f, 0.4f, silicon, 0.3f, 0.2f),
                                             fuzzParams (notANumber, notANumber, 7, notANumber, notANumber, notANumber)),
                          [] (const auto& caseInfo) { return "Setting" + std::to_string (caseInfo.index); });

TEST (FuzzEngine, ReturnsToBitIdenticalOnceTheFuzzHasGlidedToZero)
{
    auto engine = preparedEngine (fuzzParams (0.8f, -0.5f, silicon, 0.4f, 0.6f));
    auto driven = noise (9600, 0.5f, 3);
    processInCalls (engine, driven);

    engine.setParameters (fuzzParams (0.0f, -0.5f, silicon, 0.4f, 0.6f));
    auto glide = noise (48000, 0.5f, 4); // 1 s: far beyond the 20 ms glides' snap
    processInCalls (engine, glide);

    const auto input = noise (4096, 0.5f, 5);
    auto s = input;
    EXPECT_EQ (processInCalls (engine, s), 0.0f);
    EXPECT_TRUE (bitIdentical (s.left, input.left));
    EXPECT_TRUE (bitIdentical (s.right, input.right));
}

//==============================================================================
struct BlendCase
{
    float fuzz;
    double dryShare;
};

class FuzzBlend : public ::testing::TestWithParam<BlendCase>
{
};

// A -100 dBFS tone with the gate fully up: the fuzzed part is cut by 80 dB, so what is left at the
// tone's frequency is the dry share of the blend.
TEST_P (FuzzBlend, DrySharePassesBesideTheFuzzBelowTenPercent)
{
    const auto c = GetParam();
    constexpr double amplitude = 1e-5, hz = 1000.0;
    const double gated = std::pow (10.0, probeGainDb (fuzzParams (c.fuzz, 0.0f, silicon, 0.0f, 1.0f), hz, amplitude) / 20.0);
    EXPECT_NEAR (gated, c.dryShare, 1e-3);

    // Without the gate the fuzzed share is there beside it.
    const double open = std::pow (10.0, probeGainDb (fuzzParams (c.fuzz, 0.0f, silicon), hz, amplitude) / 20.0);
    EXPECT_GT (std::abs (open - gated), 0.1);
}

INSTANTIATE_TEST_SUITE_P (Fuzz, FuzzBlend,
                          ::testing::Values (BlendCase { 0.025f, 0.75 }, BlendCase { 0.05f, 0.5 }, BlendCase { 0.1f, 0.0 },
                                             BlendCase { 0.6f, 0.0 }),
                          [] (const auto& caseInfo) { return "Fuzz" + std::to_string (int (caseInfo.param.fuzz * 1000.0f)) + "Permille"; });

//==============================================================================
struct FuzzSmallSignalCase
{
    int type;
    float fuzz;
    double expectedDb; // drive, output table and the curve's slope at rest, before the filters
};

class FuzzSmallSignal : public ::testing::TestWithParam<FuzzSmallSignalCase>
{
};

// A -80 dBFS probe at 1 kHz sees the drive gain, the interpolated output table and the curve's
// slope at its resting point (and, for germanium, the 0.45 sag of a quiet input).
TEST_P (FuzzSmallSignal, DriveAndOutputTableSetTheLevel)
{
    const auto c = GetParam();
    const double expected = c.expectedDb + filtersDb (1000.0, c.type, testRate, lowPassCorner (c.type));
    EXPECT_NEAR (probeGainDb (fuzzParams (c.fuzz, 0.0f, c.type), 1000.0, 1e-4), expected, 0.01);
}

// Silicon: 52 dB x fuzz + the table; the slope at rest (u = -0.12) is (1 + u^4)^(-5/4), -0.0023 dB.
// Germanium: 44 dB x fuzz + the table + sag 0.45 + slope (1 + 0.3^2)^(-3/2): -8.06 dB together.
INSTANTIATE_TEST_SUITE_P (Cases, FuzzSmallSignal,
                          ::testing::Values (FuzzSmallSignalCase { silicon, 0.1f, 5.2 - 1.97 - 0.0023 },
                                             FuzzSmallSignalCase { silicon, 0.35f, 18.2 - 11.84 - 0.0023 },
                                             FuzzSmallSignalCase { silicon, 0.72f, 37.44 - 14.892 - 0.0023 },
                                             FuzzSmallSignalCase { silicon, 1.0f, 52.0 - 15.07 - 0.0023 },
                                             FuzzSmallSignalCase { germanium, 0.5f, 22.0 - 11.01 - 8.0585 },
                                             FuzzSmallSignalCase { germanium, 0.15f, 6.6 - 1.67 - 8.0585 }),
                          [] (const auto& caseInfo) {
                              return std::string (caseInfo.param.type == germanium ? "Germanium" : "Silicon") + std::to_string (int (caseInfo.param.fuzz * 100.0f));
                          });

//==============================================================================
struct SagCase
{
    int type;
    double level; // a constant input the level detector sees and the high-pass removes
    double expectedDb;
};

class FuzzSag : public ::testing::TestWithParam<SagCase>
{
};

// Germanium drive follows the input's RMS: (20 x RMS)^(1/4), at most 1 (from 0.05 up), at least
// 0.45; silicon keeps its drive. Measured on a tiny probe riding on a constant level.
TEST_P (FuzzSag, GermaniumLosesDriveOnQuietPassages)
{
    const auto c = GetParam();
    const auto p = fuzzParams (0.1f, 0.0f, c.type);
    const double quiet = probeGainDb (p, 1000.0, 1e-4);
    EXPECT_NEAR (probeGainDb (p, 1000.0, 1e-4, testRate, c.level) - quiet, c.expectedDb, 0.01) << "level " << c.level;
}

INSTANTIATE_TEST_SUITE_P (Levels, FuzzSag,
                          ::testing::Values (SagCase { germanium, 0.002, 0.0 }, SagCase { germanium, 0.01, 3.4409 },
                                             SagCase { germanium, 0.03, 5.8265 }, SagCase { germanium, 0.05, 6.9357 },
                                             SagCase { germanium, 0.3, 6.9357 }, SagCase { silicon, 0.01, 0.0 },
                                             SagCase { silicon, 0.3, 0.0 }),
                          [] (const auto& caseInfo) {
                              return std::string (caseInfo.param.type == germanium ? "Germanium" : "Silicon") + std::to_string (int (caseInfo.param.level * 1000.0)) + "Thousandths";
                          });

//==============================================================================
struct GateCase
{
    float gate;
    double levelDb;
    double cutDb;
};

class FuzzGate : public ::testing::TestWithParam<GateCase>
{
};

// The threshold runs from -85 dBFS (gate 0+) to -30 dBFS (100 %); below it the cut is twice the
// distance (a 1:3 downward slope), never more than 80 dB. A square wave keeps the envelope exact,
// and the gate acts after the curve, so gated over ungated is the gate's gain alone.
TEST_P (FuzzGate, CutsBelowTheThresholdWithASlopeOfThree)
{
    const auto c = GetParam();
    const auto input = square (72000, float (std::pow (10.0, c.levelDb / 20.0)), 48);
    const auto open = processed (fuzzParams (0.4f, 0.0f, silicon), input);
    const auto gated = processed (fuzzParams (0.4f, 0.0f, silicon, 0.0f, c.gate), input);
    EXPECT_NEAR (toDb (rms (gated.left, 48000) / rms (open.left, 48000)), c.cutDb, 0.01);
}

INSTANTIATE_TEST_SUITE_P (Cases, FuzzGate,
                          ::testing::Values (GateCase { 1.0f, -20.0, 0.0 }, GateCase { 1.0f, -30.0, 0.0 }, GateCase { 1.0f, -40.0, -20.0 },
                                             GateCase { 1.0f, -50.0, -40.0 }, GateCase { 1.0f, -60.0, -60.0 }, GateCase { 1.0f, -70.0, -80.0 },
                                             GateCase { 1.0f, -100.0, -80.0 }, GateCase { 0.5f, -50.0, 0.0 }, GateCase { 0.5f, -60.0, -5.0 },
                                             GateCase { 0.5f, -80.0, -45.0 }, GateCase { 0.01f, -100.0, -31.1 }),
                          [] (const auto& caseInfo) {
                              return "Gate" + std::to_string (int (caseInfo.param.gate * 100.0f)) + "At" + std::to_string (int (-caseInfo.param.levelDb)) + "dBBelowFullScale";
                          });

// Gate 0 gates nothing: a -100 dBFS tone comes out at the same gain as a -60 dBFS one.
TEST (FuzzEngine, GateZeroCutsNothing)
{
    const auto p = fuzzParams (0.4f, 0.0f, silicon);
    EXPECT_NEAR (probeGainDb (p, 1000.0, 1e-5), probeGainDb (p, 1000.0, 1e-3), 0.01);
}

//==============================================================================
struct BiasCase
{
    int type;
    float bias;
    double negativeLevel; // o: 0.55 germanium, 0.8 silicon, raised by 0.4 x (1 - o) at +100 %
    double offset;        // where the curve rests
};

class FuzzBias : public ::testing::TestWithParam<BiasCase>
{
};

// A step of +1 and one of -1 from rest drive the curve to its two limits, +1 and -o; the chain
// after the curve is linear, so shortly after the steps the two outputs stand in the ratio of the
// limits measured from the resting point: (-o - c) / (1 - c), c the curve at rest.
TEST_P (FuzzBias, DrivenStepsReachTheCurvesLimits)
{
    const auto c = GetParam();
    const double o = c.negativeLevel;
    const double u = c.offset / o; // the rest lies on the negative side
    const double rest = o * (c.type == germanium ? u / std::sqrt (1.0 + u * u) : u / std::pow (1.0 + u * u * u * u, 0.25));
    const double expected = (-o - rest) / (1.0 - rest);

    const int stepAt = 4800, probeAt = stepAt + 24; // half a millisecond after the step
    double outputs[2] = {};
    for (int k = 0; k < 2; ++k)
    {
        Stereo s { std::vector<float> (9600, 0.0f), std::vector<float> (9600, 0.0f) };
        std::fill (s.left.begin() + stepAt, s.left.end(), k == 0 ? 1.0f : -1.0f);
        s.right = s.left;
        const auto out = processed (fuzzParams (1.0f, c.bias, c.type), s);
        outputs[k] = out.left[size_t (probeAt)];
    }
    EXPECT_NEAR (outputs[1] / outputs[0], expected, 1e-3);
}

INSTANTIATE_TEST_SUITE_P (Cases, FuzzBias,
                          ::testing::Values (BiasCase { germanium, -1.0f, 0.55, -0.8 * 0.55 }, BiasCase { silicon, -1.0f, 0.8, -0.8 * 0.8 },
                                             BiasCase { germanium, 0.0f, 0.55, -0.3 * 0.55 }, BiasCase { silicon, 0.0f, 0.8, -0.12 * 0.8 },
                                             BiasCase { germanium, 1.0f, 0.73, 0.0 }, BiasCase { silicon, 1.0f, 0.88, 0.0 }),
                          [] (const auto& caseInfo) {
                              const float b = caseInfo.param.bias;
                              return std::string (caseInfo.param.type == germanium ? "Germanium" : "Silicon") + (b < 0.0f ? "Minus100" : b > 0.0f ? "Plus100" : "Zero");
                          });

// At -100 % the dead zone (width 1.2) swallows quiet input: a -70 dBFS tone keeps only the
// fundamental of v - 1.2 v / sqrt(v^2 + 1.2^2), which grows with the cube of the input, and meets
// the curve at its starved resting point (u = -0.8) instead of the usual one (u = -0.12).
TEST (FuzzEngine, FullNegativeBiasStarvesQuietInput)
{
    const auto starved = fuzzParams (1.0f, -1.0f, silicon), rest = fuzzParams (1.0f, 0.0f, silicon);
    const double a = std::pow (10.0, -70.0 / 20.0), b = std::pow (10.0, -76.0 / 20.0);

    const double drivenAmplitude = a * std::pow (10.0, 52.0 / 20.0) * highPass1Magnitude (1000.0, 110.0, testRate);
    double fundamental = 0.0; // of the dead zone's output for a sine of that amplitude
    constexpr int steps = 4096;
    for (int k = 0; k < steps; ++k)
    {
        const double phase = 2.0 * kPi * (k + 0.5) / steps;
        const double v = drivenAmplitude * std::sin (phase), w = 1.2;
        fundamental += (v - w * v / std::sqrt (v * v + w * w)) * std::sin (phase) * 2.0 / steps;
    }
    auto slope = [] (double u) { return std::pow (1.0 + u * u * u * u, -1.25); };
    const double expectedDb = toDb (fundamental / drivenAmplitude * slope (-0.8) / slope (-0.12));

    EXPECT_NEAR (probeGainDb (starved, 1000.0, a) - probeGainDb (rest, 1000.0, a), expectedDb, 0.1);
    EXPECT_LT (expectedDb, -40.0);
    EXPECT_NEAR (probeGainDb (starved, 1000.0, a) - probeGainDb (starved, 1000.0, b), 12.0, 0.3); // gain grows by 2 x 6 dB
    EXPECT_NEAR (probeGainDb (rest, 1000.0, a) - probeGainDb (rest, 1000.0, b), 0.0, 0.05);
}

//==============================================================================
struct ToneCase
{
    float tone;
    double hz;
};

class FuzzTone : public ::testing::TestWithParam<ToneCase>
{
};

// The tilt against tone 0: a x low + (1 - low) / a, a = 10^(-0.3 x tone), low the 900 Hz one-pole.
TEST_P (FuzzTone, TiltsAroundNineHundredHertz)
{
    const auto c = GetParam();
    const double a = std::pow (10.0, -0.3 * double (c.tone));
    const double g = std::tan (kPi * 900.0 / testRate);
    const std::complex<double> zInverse = std::polar (1.0, -2.0 * kPi * c.hz / testRate);
    const std::complex<double> low = g * (1.0 + zInverse) / ((1.0 + g) + (g - 1.0) * zInverse);
    const double expected = toDb (std::abs (a * low + (1.0 - low) / a));

    const double tilted = probeGainDb (fuzzParams (0.4f, 0.0f, silicon, c.tone), c.hz, 1e-4);
    const double flat = probeGainDb (fuzzParams (0.4f, 0.0f, silicon), c.hz, 1e-4);
    EXPECT_NEAR (tilted - flat, expected, 0.01);
    EXPECT_NEAR (tilted - flat, c.hz < 900.0 ? -6.0 * c.tone : 6.0 * c.tone, 0.4) << "about 6 dB at the ends of the tone control";
}

INSTANTIATE_TEST_SUITE_P (Cases, FuzzTone,
                          ::testing::Values (ToneCase { 1.0f, 50.0 }, ToneCase { 1.0f, 12000.0 }, ToneCase { -1.0f, 50.0 },
                                             ToneCase { -1.0f, 12000.0 }, ToneCase { 0.5f, 12000.0 }),
                          [] (const auto& caseInfo) {
                              return "Tone" + std::to_string (int (caseInfo.param.tone * 100.0f) + 100) + "At" + std::to_string (int (caseInfo.param.hz)) + "Hz";
                          });

//==============================================================================
struct CornerCase
{
    double rate;
    int type;
    double probeHz;
    double designedCorner; // the low-pass corner after the clamp at 0.49 x rate
};

class FuzzLowPassCorner : public ::testing::TestWithParam<CornerCase>
{
};

TEST_P (FuzzLowPassCorner, IsClampedBelowNyquist)
{
    const auto c = GetParam();
    const auto p = fuzzParams (0.4f, 0.0f, c.type);
    const double measured = probeGainDb (p, c.probeHz, 1e-4, c.rate) - probeGainDb (p, 1000.0, 1e-4, c.rate);
    const double expected = filtersDb (c.probeHz, c.type, c.rate, c.designedCorner) - filtersDb (1000.0, c.type, c.rate, c.designedCorner);
    EXPECT_NEAR (measured, expected, 0.02);
}

// At 16 kHz the silicon 8500 Hz corner lies above Nyquist and is designed at 7840 Hz (a clamp at
// 0.45 would take 1.5 dB off 7 kHz); germanium's 6000 Hz stands; at 48 kHz 8500 Hz is -3 dB.
INSTANTIATE_TEST_SUITE_P (Cases, FuzzLowPassCorner,
                          ::testing::Values (CornerCase { 16000.0, silicon, 7000.0, 7840.0 }, CornerCase { 16000.0, germanium, 7000.0, 6000.0 },
                                             CornerCase { 48000.0, silicon, 8500.0, 8500.0 }),
                          [] (const auto& caseInfo) {
                              return std::string (caseInfo.param.type == germanium ? "Germanium" : "Silicon") + "At" + std::to_string (int (caseInfo.param.rate)) + "Hz";
                          });

//==============================================================================
class FuzzTypeChange : public ::testing::TestWithParam<double>
{
};

// The curves cross-fade linearly over 5 ms; the corners follow the type blend's 20 ms glide.
TEST_P (FuzzTypeChange, CurvesFadeInFiveMillisecondsAndCornersGlideInTwenty)
{
    const double rate = GetParam();
    auto engine = preparedEngine (fuzzParams (0.6f, 0.0f, germanium), rate);
    auto s = sine (int (rate * 0.1), 0.3, 220.0, rate);
    processInCalls (engine, s);
    engine.setParameters (fuzzParams (0.6f, 0.0f, silicon));
    ASSERT_EQ (engine.curveFadePosition(), 0.0);

    const int fadeLength = int (std::lround (rate * 0.005)), glideLength = int (std::lround (rate * 0.02));
    auto note = sine (glideLength, 0.3, 220.0, rate);
    int fadeEnd = -1;
    for (int i = 0; i < glideLength; ++i)
    {
        engine.process (&note.left[size_t (i)], &note.right[size_t (i)], 1);
        if (i + 1 == fadeLength / 2)
        {
            EXPECT_NEAR (engine.curveFadePosition(), 0.5, 1.0 / fadeLength);
        }
        if (fadeEnd < 0 && isExactly (engine.curveFadePosition(), 1.0))
            fadeEnd = i + 1;
    }
    EXPECT_NEAR (fadeEnd, fadeLength, 1);
    EXPECT_NEAR (engine.typeBlend(), 1.0 - std::exp (-1.0), 1e-3);
}

INSTANTIATE_TEST_SUITE_P (Rates, FuzzTypeChange, ::testing::Values (48000.0, 192000.0));

// Switching type mid-note: the output's second difference, where a click would show as a spike,
// stays near that of either type alone, far below the jump an instant switch could make.
TEST (FuzzEngine, TypeSwitchMidNoteDoesNotClick)
{
    const auto note = sine (48000, 0.3, 110.0);
    auto largestCurvature = [] (const std::vector<float>& x, size_t from, size_t to) {
        double largest = 0.0;
        for (size_t i = from + 1; i + 1 < to; ++i)
            largest = std::max (largest, std::abs (double (x[i + 1]) - 2.0 * double (x[i]) + double (x[i - 1])));
        return largest;
    };

    const auto germaniumNote = processed (fuzzParams (0.2f, 0.0f, germanium), note).left;
    const auto siliconNote = processed (fuzzParams (0.2f, 0.0f, silicon), note).left;
    const double steady = std::max (largestCurvature (germaniumNote, 4800, 48000), largestCurvature (siliconNote, 4800, 48000));
    double instantJump = 0.0;
    for (size_t i = 14336; i < 28672 + 4800; ++i)
        instantJump = std::max (instantJump, std::abs (double (germaniumNote[i]) - siliconNote[i]));

    auto engine = preparedEngine (fuzzParams (0.2f, 0.0f, germanium));
    auto s = note;
    for (int start = 0; start < 48000; start += 128)
    {
        if (start == 14336)
            engine.setParameters (fuzzParams (0.2f, 0.0f, silicon));
        if (start == 28672)
            engine.setParameters (fuzzParams (0.2f, 0.0f, germanium));
        engine.process (s.left.data() + start, s.right.data() + start, 128);
    }
    EXPECT_LE (largestCurvature (s.left, 4800, 48000), 1.5 * steady);
    EXPECT_GT (instantJump, 20.0 * steady) << "the curves must differ enough for a hard switch to click";
}

// A control swept end to end under a quiet tone: no sample step beyond the steepest the tone has
// at any fixed setting along the way (a fuzzed tone has steep edges of its own).
TEST (FuzzEngine, SweepingAControlDoesNotClick)
{
    const int calls = 200, call = 256;
    const auto tone = sine (calls * call, 0.25, 110.0);
    auto largestStep = [] (const std::vector<float>& x) {
        double largest = 0.0;
        for (size_t i = 4801; i < x.size(); ++i)
            largest = std::max (largest, std::abs (double (x[i]) - double (x[i - 1])));
        return largest;
    };
    // fuzz, bias, tone, gate: each from one end to the other, the rest at 30 % of their travel.
    const float starts[] = { 0.0f, -1.0f, -1.0f, 0.0f }, rest[] = { 0.3f, -0.4f, -0.4f, 0.3f };
    for (int control = 0; control < 4; ++control)
    {
        auto setting = [&] (float share, int type) {
            float v[4] = { rest[0], rest[1], rest[2], rest[3] };
            v[control] = starts[control] + share * (1.0f - starts[control]);
            return fuzzParams (v[0], v[1], type, v[2], v[3]);
        };
        for (int type : { germanium, silicon })
        {
            double steady = 0.0;
            for (int k = 0; k <= 10; ++k)
                steady = std::max (steady, largestStep (processed (setting (float (k) / 10.0f, type), tone).left));

            auto engine = preparedEngine (setting (0.0f, type));
            auto s = tone;
            for (int c = 0; c < calls; ++c)
            {
                engine.setParameters (setting (float (c) / float (calls - 1), type));
                engine.process (s.left.data() + c * call, s.right.data() + c * call, call);
            }
            EXPECT_LE (largestStep (s.left), 1.1 * steady) << "control " << control << ", type " << type;
        }
    }
}

//==============================================================================
// The curve's limits hold for any input: an absurdly hot one saturates as a merely hot one does.
TEST (FuzzEngine, HugeInputSaturatesInsteadOfOverflowing)
{
    const auto p = fuzzParams (1.0f, 0.3f, silicon, 1.0f);
    auto run = [&] (double amplitude) {
        auto s = sine (9600, 1.0, 220.0);
        for (auto* channel : { &s.left, &s.right })
            for (auto& v : *channel)
                v = float (double (v) * amplitude);
        return processed (p, s);
    };
    const auto hot = run (1e6), absurd = run (1e30);
    double largest = 0.0, peak = 0.0;
    for (size_t i = 0; i < hot.left.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (absurd.left[i]));
        largest = std::max (largest, std::abs (double (absurd.left[i]) - hot.left[i]));
        peak = std::max (peak, double (std::abs (absurd.left[i])));
    }
    EXPECT_LT (largest, 1e-6);
    EXPECT_LT (peak, 2.0);
    EXPECT_GT (peak, 0.1);
}

//==============================================================================
// The reading compares the call's peaks; an input peak below 1e-9 reads 0, one at 1e-9 does not.
TEST (FuzzEngine, GainReadingFromThePeaksDownToTheFloor)
{
    auto engine = preparedEngine (fuzzParams (0.5f, 0.0f, silicon));
    auto warm = sine (4800, 0.3, 1000.0);
    processInCalls (engine, warm);

    const auto input = sine (128, 0.3, 1000.0);
    auto s = input;
    engine.process (s.left.data(), s.right.data(), 128);
    float inPeak = 0.0f, outPeak = 0.0f;
    for (size_t i = 0; i < s.left.size(); ++i)
    {
        inPeak = std::max (inPeak, std::abs (input.left[i]));
        outPeak = std::max (outPeak, std::abs (s.left[i]));
    }
    EXPECT_NEAR (engine.gainReadingDb, toDb (double (outPeak) / double (inPeak)), 1e-4);
    EXPECT_GT (std::abs (engine.gainReadingDb), 0.5f);

    for (const float peak : { 1e-9f, std::nextafter (1e-9f, 0.0f) })
    {
        Stereo tiny { std::vector<float> (128, 0.0f), std::vector<float> (128, 0.0f) };
        tiny.left[5] = peak;
        tiny.right[9] = -peak;
        engine.process (tiny.left.data(), tiny.right.data(), 128);
        if (isExactly (peak, 1e-9f))
        {
            EXPECT_NE (engine.gainReadingDb, 0.0f) << "an input peak at the floor is read";
        }
        else
        {
            EXPECT_EQ (engine.gainReadingDb, 0.0f) << "below the floor the reading is 0";
        }
    }
}

TEST (FuzzEngine, NeutralPathReadsZeroEvenWhenTheWidthMovesTheSamples)
{
    auto engine = preparedEngine (fuzzParams (0.0f, 0.0f, germanium, 0.0f, 0.0f, 0.0f));
    auto s = sine (960, 0.5, 440.0);
    std::fill (s.right.begin(), s.right.end(), 0.0f);
    const auto input = s;
    EXPECT_EQ (processInCalls (engine, s, 960), 0.0f);
    for (size_t i = 0; i < s.left.size(); ++i)
    {
        ASSERT_EQ (s.left[i], s.right[i]);
        ASSERT_EQ (s.left[i], input.left[i] * 0.5f);
    }
}

TEST (FuzzEngine, NonPositiveRateActsAs44100)
{
    const auto p = fuzzParams (0.7f, -0.3f, silicon, 0.4f, 0.3f, 1.2f);
    const auto input = noise (8192, 0.5f, 51);
    const auto reference = processed (p, input, 44100.0);
    for (double rate : { 0.0, -48000.0 })
    {
        const auto s = processed (p, input, rate);
        EXPECT_TRUE (bitIdentical (s.left, reference.left)) << "rate " << rate;
        EXPECT_TRUE (bitIdentical (s.right, reference.right)) << "rate " << rate;
    }
    EXPECT_FALSE (bitIdentical (processed (p, input, 96000.0).left, reference.left)) << "the rate must matter for this to mean anything";
}
