#include "dsp/DistortionEngine.h"
#include "support/RecordOf.h"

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
constexpr double rate = 48000.0;
constexpr int opAmp = DistortionEngine::opAmp, hard = DistortionEngine::hard, metal = DistortionEngine::metal;
const char* const circuitNames[] = { "Op-Amp", "Hard", "Metal" };

DistortionParams setting (float drive, int type, float tight = 0.0f, float tone = 0.0f, float width = 1.0f)
{
    return recordOf<DistortionDescription> (drive, type, tight, tone, width);
}

struct Stereo
{
    std::vector<float> left, right;
    explicit Stereo (size_t n = 0) : left (n), right (n) {}
    size_t size() const { return left.size(); }
};

Stereo sine (double hz, double amplitude, size_t n, double sampleRate = rate)
{
    Stereo s (n);
    for (size_t i = 0; i < n; ++i)
        s.left[i] = s.right[i] = float (amplitude * std::sin (2.0 * kPi * hz * double (i) / sampleRate));
    return s;
}

Stereo constant (float value, size_t n)
{
    Stereo s (n);
    std::fill (s.left.begin(), s.left.end(), value);
    std::fill (s.right.begin(), s.right.end(), value);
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
float run (DistortionEngine& engine, Stereo& s, size_t chunk = 32)
{
    for (size_t i = 0; i < s.size(); i += chunk)
        engine.process (s.left.data() + i, s.right.data() + i, int (std::min (chunk, s.size() - i)));
    return engine.gainReadingDb;
}

DistortionEngine preparedEngine (const DistortionParams& p, double sampleRate = rate)
{
    DistortionEngine engine;
    engine.setParameters (p);
    engine.prepare (sampleRate);
    return engine;
}

// The complex amplitude of the tone at hz in x[begin, begin + count), by a least-squares fit of a
// cosine and a sine: exact for a pure tone over any window length.
std::complex<double> phasorAt (const std::vector<float>& x, double hz, size_t begin, size_t count, double sampleRate = rate)
{
    double cc = 0.0, ss = 0.0, cs = 0.0, xc = 0.0, xs = 0.0;
    for (size_t i = begin; i < begin + count; ++i)
    {
        const double phase = 2.0 * kPi * hz * double (i) / sampleRate;
        const double c = std::cos (phase), s = std::sin (phase);
        cc += c * c;
        ss += s * s;
        cs += c * s;
        xc += double (x[i]) * c;
        xs += double (x[i]) * s;
    }
    const double det = cc * ss - cs * cs;
    const double a = (xc * ss - xs * cs) / det; // x ~ a cos + b sin
    const double b = (xs * cc - xc * cs) / det;
    return { a, -b };
}

double dB (double ratio) { return 20.0 * std::log10 (ratio); }

bool bitIdentical (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

// Small enough that every circuit is linear even at full drive: the response of the whole chain.
std::complex<double> smallSignalResponse (const DistortionParams& p, double hz, double sampleRate = rate)
{
    const double amplitude = 1e-5;
    const size_t settle = size_t (0.3 * sampleRate), window = size_t (0.2 * sampleRate);
    auto engine = preparedEngine (p, sampleRate);
    const Stereo in = sine (hz, amplitude, settle + window, sampleRate);
    Stereo out = in;
    run (engine, out);
    return phasorAt (out.left, hz, settle, window, sampleRate) / phasorAt (in.left, hz, settle, window, sampleRate);
}

double smallSignalDb (const DistortionParams& p, double hz, double sampleRate = rate)
{
    return dB (std::abs (smallSignalResponse (p, hz, sampleRate)));
}

// Prewarped trapezoidal prototypes: what a one-pole or a two-pole with Q 1/sqrt(2) gives at hz.
double warped (double hz, double sampleRate) { return std::tan (kPi * hz / sampleRate); }

std::complex<double> onePoleLowpass (double hz, double corner, double sampleRate)
{
    return 1.0 / std::complex<double> (1.0, warped (hz, sampleRate) / warped (corner, sampleRate));
}

double butterworthHighpassDb (double hz, double corner, double sampleRate)
{
    const double w = warped (hz, sampleRate) / warped (corner, sampleRate);
    return dB (w * w / std::sqrt (1.0 + w * w * w * w));
}

// The output level the engine documents per circuit at full drive, and at 10 % drive.
double outputGainAt (int type, float drive)
{
    const double fullDb[] = { -6.8, -5.75, -4.86 }, tenthDb[] = { -0.6, -2.6, -3.43 };
    return std::pow (10.0, (drive >= 1.0f ? fullDb[type] : tenthDb[type]) / 20.0);
}

double driveGainAt (float drive) { return std::pow (10.0, double (drive) * 48.0 / 20.0); }

// The tone low-pass can overshoot by the absolute sum of its impulse response (1.0904 at most):
// the bound of anything the clips let through.
constexpr double wetBound = 0.3 * 1.0904;
} // namespace

//==============================================================================
TEST (DistortionEngine, FieldsMapInRecordOrder)
{
    const float f[] = { 0.4f, 2.0f, 150.0f, -0.3f, 1.5f };
    const auto p = recordFrom<DistortionDescription> (f);
    EXPECT_EQ (p.drive, 0.4f);
    EXPECT_EQ (p.type, 2);
    EXPECT_EQ (p.tight, 150.0f);
    EXPECT_EQ (p.tone, -0.3f);
    EXPECT_EQ (p.width, 1.5f);
}

// Drive 0 with settled glides and width 1 passes every sample unchanged with a reading of 0,
// whatever the type, tight and tone, while they move, and for samples far beyond full scale.
TEST (DistortionEngine, DriveZeroIsBitIdenticalWithZeroReading)
{
    const struct { DistortionParams first, second; } cases[] = {
        { setting (0.0f, opAmp), setting (0.0f, metal, 500.0f, 1.0f) },
        { setting (0.0f, hard, 300.0f, -1.0f), setting (0.0f, opAmp, 0.0f, 0.4f) },
        { setting (0.0f, metal, 80.0f, 0.5f), setting (0.0f, hard, 20.0f, -0.7f) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "type " << c.first.type << " to " << c.second.type);
        auto engine = preparedEngine (c.first);
        Stereo in = noise (4800, 1.0f, 3);
        in.left[100] = 5.0f;
        in.right[2000] = -60.0f;
        Stereo out = in;
        for (size_t i = 0; i < in.size(); i += 32)
        {
            if (i == 1600)
                engine.setParameters (c.second);
            engine.process (out.left.data() + i, out.right.data() + i, 32);
            ASSERT_EQ (engine.gainReadingDb, 0.0f) << "at sample " << i;
        }
        EXPECT_TRUE (bitIdentical (in.left, out.left));
        EXPECT_TRUE (bitIdentical (in.right, out.right));
    }
}

// Coming back to drive 0 clears every memory: the next driven run starts as from a fresh engine.
TEST (DistortionEngine, ReturningToDriveZeroStartsTheNextRunFromRest)
{
    for (int type : { opAmp, hard, metal })
    {
        SCOPED_TRACE (circuitNames[type]);
        const auto driven = setting (0.7f, type, 120.0f, 0.3f);
        auto engine = preparedEngine (driven);
        Stereo warmUp = noise (4800, 0.8f, 5);
        run (engine, warmUp);

        engine.setParameters (setting (0.0f, type, 120.0f, 0.3f));
        Stereo settle (48000);
        run (engine, settle); // glides to drive 0 (the snap takes about 20000 samples), then takes the neutral path

        engine.setParameters (driven);
        auto fresh = preparedEngine (setting (0.0f, type, 120.0f, 0.3f));
        fresh.setParameters (driven);
        Stereo a = noise (4800, 0.8f, 9), b = a;
        run (engine, a);
        run (fresh, b);
        EXPECT_TRUE (bitIdentical (a.left, b.left));
        EXPECT_TRUE (bitIdentical (a.right, b.right));
    }
}

// A rate of 0 or below runs as 48 kHz; 44.1 kHz sounds different, so the fallback is not that.
TEST (DistortionEngine, RateZeroRunsAs48k)
{
    const auto p = setting (0.6f, metal, 150.0f, 0.4f, 1.3f);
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

    DistortionEngine constructed; // prepared at 48 kHz until told otherwise
    constructed.setParameters (p);
    Stereo s = input;
    // The type and the glides were set after the construction's prepare: they glide and fade,
    // so only a run that starts from the same state compares.
    auto reference = preparedEngine (DistortionParams {});
    reference.setParameters (p);
    Stereo r = input;
    run (constructed, s);
    run (reference, r);
    EXPECT_TRUE (bitIdentical (s.left, r.left));
}

// Below 10 % drive the distorted signal is blended in: 5 % is half dry, half distorted. A sine far
// above the clip level shows the dry share directly, since the distorted part stays within the
// clip bound whatever goes in.
TEST (DistortionEngine, DriveBelowTenPercentBlendsDryAndDistorted)
{
    const double amplitude = 100.0;
    const size_t settle = 4800, window = 9600;
    for (int type : { opAmp, hard, metal })
        for (float drive : { 0.025f, 0.05f, 0.075f, 0.1f, 0.6f })
        {
            SCOPED_TRACE (testing::Message() << circuitNames[type] << " at drive " << drive);
            const double wet = std::min (10.0 * double (drive), 1.0);
            auto engine = preparedEngine (setting (drive, type));
            const Stereo in = sine (100.0, amplitude, settle + window);
            Stereo out = in;
            run (engine, out);

            const auto phasor = phasorAt (out.left, 100.0, settle, window) / phasorAt (in.left, 100.0, settle, window);
            EXPECT_NEAR (phasor.real(), 1.0 - wet, 0.005);

            double distorted = 0.0; // what is left once the dry share is taken out
            for (size_t i = settle; i < in.size(); ++i)
                distorted = std::max (distorted, std::abs (double (out.left[i]) - (1.0 - wet) * double (in.left[i])));
            EXPECT_LE (distorted, wet * wetBound * 1.0001);
            EXPECT_GT (distorted, wet * 0.1); // and it is there
        }
}

// Tight 0 is no high-pass at all: a constant passes with the circuit's gain; any tight removes it.
TEST (DistortionEngine, TightZeroLetsEvenAConstantThrough)
{
    const float drive = 0.1f;
    auto levelAfter = [&] (float tight) {
        auto engine = preparedEngine (setting (drive, hard, tight));
        Stereo s = constant (0.001f, 96000);
        run (engine, s);
        return double (s.left.back());
    };
    EXPECT_NEAR (levelAfter (0.0f), 0.001 * driveGainAt (drive) * outputGainAt (hard, drive), 1e-8);
    EXPECT_LT (std::abs (levelAfter (1.0f)), 1e-3 * levelAfter (0.0f));
}

// Tight 500 Hz is a 12 dB/octave Butterworth high-pass at 500 Hz ahead of every circuit: at small
// levels it shapes each circuit's response by exactly its own curve.
TEST (DistortionEngine, TightIsATwelveDbPerOctaveHighPassAheadOfEveryCircuit)
{
    for (int type : { opAmp, hard, metal })
    {
        SCOPED_TRACE (circuitNames[type]);
        std::vector<double> shaped;
        for (double hz : { 125.0, 250.0, 500.0, 1000.0, 2000.0 })
        {
            const double change = smallSignalDb (setting (1.0f, type, 500.0f), hz) - smallSignalDb (setting (1.0f, type, 0.0f), hz);
            EXPECT_NEAR (change, butterworthHighpassDb (hz, 500.0, rate), 0.01) << hz << " Hz";
            shaped.push_back (change);
        }
        EXPECT_NEAR (shaped[2], -3.0103, 0.01);          // -3 dB at the tight frequency
        EXPECT_NEAR (shaped[1] - shaped[0], 11.8, 0.2);  // two octaves below it, the slope nears 12 dB/octave
    }
}

// Ahead of the clip, the tight filter keeps a loud bass from swamping the rest: with tight 0 a hot
// 50 Hz tone drives the circuit into clipping and squeezes a quiet 2 kHz tone; with tight 500 Hz
// the bass is gone before the clip and the 2 kHz tone passes as it would alone.
TEST (DistortionEngine, TightTakesTheBassOutBeforeTheClip)
{
    const size_t settle = 9600, window = 9600;
    auto trebleDb = [&] (int type, float tight, bool withBass) {
        auto engine = preparedEngine (setting (0.5f, type, tight));
        Stereo s = sine (2000.0, 0.01, settle + window);
        if (withBass)
        {
            const Stereo bass = sine (50.0, 0.5, s.size());
            for (size_t i = 0; i < s.size(); ++i)
                s.left[i] = s.right[i] = s.left[i] + bass.left[i];
        }
        run (engine, s);
        return dB (std::abs (phasorAt (s.left, 2000.0, settle, window)));
    };
    for (int type : { opAmp, hard, metal })
    {
        SCOPED_TRACE (circuitNames[type]);
        const double squeezedLoose = trebleDb (type, 0.0f, true) - trebleDb (type, 0.0f, false);
        const double squeezedTight = trebleDb (type, 500.0f, true) - trebleDb (type, 500.0f, false);
        RecordProperty (std::string ("squeezeLoose_") + circuitNames[type], testing::PrintToString (squeezedLoose));
        RecordProperty (std::string ("squeezeTight_") + circuitNames[type], testing::PrintToString (squeezedTight));
        EXPECT_LT (squeezedLoose, -3.0);
        EXPECT_GT (squeezedTight, -0.5);
    }
}

// Hard at full drive (gain 251.19) clips at +-0.3, then the tone low-pass, then -5.75 dB: a slow
// sine becomes a square whose plateau sits at 0.3 x 10^(-5.75/20), and the low-pass rings past it
// after each edge, which a clip after the filter would not allow.
TEST (DistortionEngine, HardAtFullDriveClipsAtPointThreeBeforeTheToneLowPass)
{
    auto engine = preparedEngine (setting (1.0f, hard));
    Stereo s = sine (50.0, 0.5, 48000);
    run (engine, s);

    const double plateau = 0.3 * std::pow (10.0, -5.75 / 20.0);
    double peak = 0.0;
    for (size_t period = 10; period < 50; ++period)
    {
        const size_t crest = period * 960 + 240, trough = crest + 480;
        EXPECT_NEAR (s.left[crest], plateau, 1e-6) << period;
        EXPECT_NEAR (s.left[trough], -plateau, 1e-6) << period;
        for (size_t i = period * 960; i < (period + 1) * 960; ++i)
            peak = std::max (peak, double (std::abs (s.left[i])));
    }
    EXPECT_NEAR (dB (plateau / 0.3), -5.75, 1e-4);
    EXPECT_GT (peak, plateau * 1.01);
    EXPECT_LT (peak, plateau * 1.0904);
}

// The op-amp stage has a 400 kHz gain-bandwidth product, never wider than 8 kHz: at full drive
// (gain 251.19) its corner is 400000 / 251.19 = 1592 Hz. The corner is fitted to the measured
// small-signal response of the stage: unity below the 160 Hz split, gain G between the split and
// the corner, falling back to unity above.
TEST (DistortionEngine, OpAmpGainBandwidthCornerFollowsTheDrive)
{
    const double frequencies[] = { 200.0, 300.0, 450.0, 700.0, 1000.0, 1500.0, 2200.0, 3300.0, 4800.0 };
    const double toneCorner = 4500.0 * std::pow (2.0, 1.6); // tone +100 %, far above the stage's corner
    const struct { float drive; double corner; } cases[] = { { 1.0f, 400000.0 / driveGainAt (1.0f) },
                                                            { 0.8f, 400000.0 / driveGainAt (0.8f) },
                                                            { 0.6f, 8000.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "drive " << c.drive);
        const double gain = driveGainAt (c.drive);
        std::vector<double> measured;
        for (double hz : frequencies)
        {
            // Less the tone low-pass (close to its analog prototype this far below its corner) and the output gain.
            const double w = hz / toneCorner;
            const double toneDb = -10.0 * std::log10 (1.0 + w * w * w * w);
            measured.push_back (smallSignalDb (setting (c.drive, opAmp, 0.0f, 1.0f), hz) - toneDb);
        }

        auto modelDb = [&] (double hz, double corner, double outputDb) {
            const auto low = onePoleLowpass (hz, 160.0, rate);
            return dB (std::abs (1.0 + (gain - 1.0) * (1.0 - low) * onePoleLowpass (hz, corner, rate))) + outputDb;
        };
        double bestCorner = 0.0, bestError = 1e300, bestOutputDb = 0.0;
        for (double corner = 500.0; corner <= 12000.0; corner *= 1.0005)
        {
            double meanDifference = 0.0;
            for (size_t k = 0; k < measured.size(); ++k)
                meanDifference += (measured[k] - modelDb (frequencies[k], corner, 0.0)) / double (measured.size());
            double error = 0.0;
            for (size_t k = 0; k < measured.size(); ++k)
                error += std::pow (measured[k] - modelDb (frequencies[k], corner, meanDifference), 2.0);
            if (error < bestError)
            {
                bestError = error;
                bestCorner = corner;
                bestOutputDb = meanDifference;
            }
        }
        RecordProperty ("fittedCorner_drive" + std::to_string (int (100.0f * c.drive)), testing::PrintToString (bestCorner));
        EXPECT_NEAR (bestCorner, c.corner, 0.01 * c.corner);
        EXPECT_LT (std::sqrt (bestError / double (measured.size())), 0.03); // the stage is that shape
        EXPECT_NEAR (bestOutputDb, c.drive >= 1.0f ? -6.8 : c.drive >= 0.8f ? -6.12 : -5.59, 0.03);
    }
}

// The tone low-pass sits at the type corner (4500, 6000, 5500 Hz) times 2^(1.6 tone): about 3.03
// times higher at +100 % and lower at -100 %, capped at 16000 Hz and at 0.45 x the engine rate.
// The filter's magnitude at its corner is that of its analog prototype, -3.01 dB.
TEST (DistortionEngine, ToneCornerMovesWithTheToneWithinItsCaps)
{
    const double span = std::pow (2.0, 1.6);
    const struct { float tone; double sampleRate, corner; } hardCases[] = {
        { 0.0f, 48000.0, 6000.0 },        { 0.5f, 48000.0, 6000.0 * std::pow (2.0, 0.8) },
        { -1.0f, 48000.0, 6000.0 / span }, { 1.0f, 48000.0, 16000.0 },
        { 1.0f, 96000.0, 16000.0 },       { 1.0f, 22050.0, 0.45 * 22050.0 },
        { -0.5f, 22050.0, 6000.0 / std::pow (2.0, 0.8) },
    };
    for (const auto& c : hardCases)
    {
        SCOPED_TRACE (testing::Message() << "Hard, tone " << c.tone << " at " << c.sampleRate << " Hz");
        const auto p = setting (0.1f, hard, 0.0f, c.tone);
        const double reference = smallSignalDb (p, 100.0, c.sampleRate);
        EXPECT_NEAR (smallSignalDb (p, c.corner, c.sampleRate) - reference, -3.0103, 0.01);
        EXPECT_LT (smallSignalDb (p, 1.1 * c.corner, c.sampleRate) - reference, -3.15);
        EXPECT_GT (smallSignalDb (p, c.corner / 1.1, c.sampleRate) - reference, -2.85);
    }

    // The op-amp and metal circuits shape the band themselves: their tone corner at -100 % shows
    // against the same circuit at +100 %, whose corner lies far above.
    const struct { int type; double corner; } otherCases[] = { { opAmp, 4500.0 / span }, { metal, 5500.0 / span } };
    for (const auto& c : otherCases)
    {
        SCOPED_TRACE (circuitNames[c.type]);
        const auto dark = setting (0.3f, c.type, 0.0f, -1.0f), bright = setting (0.3f, c.type, 0.0f, 1.0f);
        EXPECT_NEAR (smallSignalDb (dark, c.corner) - smallSignalDb (bright, c.corner), -3.0103, 0.01);
    }
}

// The corner rule itself at the ends no control reaches: a type corner below 1515 Hz would meet the
// 500 Hz floor at -100 %, above 5278 Hz the 16000 Hz cap at +100 %.
TEST (DistortionEngine, ToneCornerIsFlooredAt500AndCappedAt16000)
{
    const struct { double tone, typeCorner, expected; } cases[] = {
        { 0.0, 4500.0, 4500.0 }, { 1.0, 4500.0, 4500.0 * std::pow (2.0, 1.6) }, { 1.0, 6000.0, 16000.0 },
        { -1.0, 1000.0, 500.0 }, { -1.0, 5500.0, 5500.0 / std::pow (2.0, 1.6) }, { 0.25, 20000.0, 16000.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (DistortionEngine::toneCornerHz (c.tone, c.typeCorner), c.expected, 1e-9 * c.expected) << c.tone << ", " << c.typeCorner;
}

// A circuit that joins a type switch starts from rest: the metal filters that ran before hold their
// state while Hard plays, and meet the next switch to Metal zeroed, exactly as if they had never run.
TEST (DistortionEngine, SwitchingToMetalStartsItsFiltersFromRest)
{
    const Stereo signal = noise (4800, 0.6f, 13);

    auto wasMetal = preparedEngine (setting (1.0f, metal, 0.0f, 0.2f));
    Stereo hot = noise (4800, 1.0f, 17);
    run (wasMetal, hot);
    wasMetal.setParameters (setting (1.0f, hard, 0.0f, 0.2f));
    Stereo quiet (48000); // the fade ends, the running filters decay and flush to zero, the glides settle
    run (wasMetal, quiet);

    auto neverMetal = preparedEngine (setting (1.0f, hard, 0.0f, 0.2f));
    Stereo quietToo (52800);
    run (neverMetal, quietToo);

    Stereo a = signal, b = signal;
    wasMetal.setParameters (setting (1.0f, metal, 0.0f, 0.2f));
    neverMetal.setParameters (setting (1.0f, metal, 0.0f, 0.2f));
    run (wasMetal, a);
    run (neverMetal, b);
    EXPECT_TRUE (bitIdentical (a.left, b.left));
    EXPECT_TRUE (bitIdentical (a.right, b.right));
}

// Switching Hard to Metal cross-fades the two circuits over 5 ms. At small levels Metal is four
// times louder than Hard (12 dB); with the tone at +100 % both have the same 16 kHz tone corner,
// so the level of a quiet tone follows the fade: 10 % to 90 % of the way in 4 ms, done by 5 ms.
TEST (DistortionEngine, HardToMetalCrossFadesOverFiveMilliseconds)
{
    const double hz = 2400.0; // 20 samples a period
    const size_t period = 20, switchAt = 9600, n = 14400;
    auto engine = preparedEngine (setting (1.0f, hard, 0.0f, 1.0f));
    Stereo s = sine (hz, 1e-5, n);
    for (size_t i = 0; i < n; i += 32)
    {
        if (i == switchAt)
            engine.setParameters (setting (1.0f, metal, 0.0f, 1.0f));
        engine.process (s.left.data() + i, s.right.data() + i, 32);
    }
    auto levelAt = [&] (size_t i) { return std::abs (phasorAt (s.left, hz, i - period / 2, period)); };

    const double before = levelAt (switchAt - 100), after = levelAt (switchAt + 260);
    EXPECT_GT (dB (after / before), 10.0); // 12 dB less the scoop's skirt at 2.4 kHz
    size_t tenth = 0, ninth = 0;
    for (size_t i = switchAt; i < switchAt + 400; ++i)
    {
        const double share = (levelAt (i) - before) / (after - before);
        if (tenth == 0 && share >= 0.1) tenth = i;
        if (ninth == 0 && share >= 0.9) ninth = i;
    }
    EXPECT_NEAR (double (ninth - tenth), 0.8 * 0.005 * rate, 0.1 * 0.8 * 0.005 * rate);
    EXPECT_LT (double (tenth - switchAt), 0.2 * 0.005 * rate + period);
    // After the fade only the output gain still glides (0.89 dB over 20 ms).
    EXPECT_LT (std::abs (dB (levelAt (switchAt + 400) / levelAt (switchAt + 300))), 0.1);
}

// Whatever goes in, the distorted signal stays within the clip level and the tone filter's
// overshoot: far beyond full scale, even where a plain fourth power would overflow a float.
TEST (DistortionEngine, DistortedOutputStaysWithinTheClipBound)
{
    for (int type : { opAmp, hard, metal })
        for (float drive : { 0.1f, 0.5f, 1.0f })
            for (float amplitude : { 1.0f, 1000.0f, 1e30f })
            {
                SCOPED_TRACE (testing::Message() << circuitNames[type] << ", drive " << drive << ", input " << amplitude);
                auto engine = preparedEngine (setting (drive, type, 0.0f, 1.0f));
                Stereo s = noise (9600, amplitude, 29);
                run (engine, s);
                double peak = 0.0;
                for (size_t i = 0; i < s.size(); ++i)
                {
                    ASSERT_TRUE (std::isfinite (s.left[i]) && std::isfinite (s.right[i])) << i;
                    peak = std::max ({ peak, double (std::abs (s.left[i])), double (std::abs (s.right[i])) });
                }
                EXPECT_LE (peak, wetBound);
                EXPECT_GT (peak, 0.12); // saturated, not silenced
            }
}

// The reading compares the call's output peak with its input peak; below an input peak of 1e-9 it
// is 0, and an output peak below 1e-9 counts as 1e-9.
TEST (DistortionEngine, GainReadingIsThePeakRatioWithItsFloors)
{
    auto engine = preparedEngine (setting (0.8f, hard));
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
    EXPECT_LT (engine.gainReadingDb, -6.0); // the clipped sine comes out well below its input peak

    auto tiny = [&] (float amplitude) {
        auto e = preparedEngine (setting (1.0f, hard));
        Stereo s = constant (amplitude, 64);
        return run (e, s);
    };
    EXPECT_EQ (tiny (0.5e-9f), 0.0f);
    EXPECT_NEAR (tiny (2e-9f), dB (driveGainAt (1.0f) * outputGainAt (hard, 1.0f)), 0.5); // the low-pass is still rising

    // Tight takes a constant out completely: the output falls below the floor.
    auto blocked = preparedEngine (setting (1.0f, hard, 500.0f));
    Stereo dc = constant (1e-6f, 96000);
    EXPECT_NEAR (run (blocked, dc), dB (1e-9 / 1e-6), 1e-3);
}

// The wet share glides in over 20 ms: from drive 0 to 5 % it reaches (1 - 1/e) of its 50 % after
// 960 samples at 48 kHz. A constant far above the clip level shows the dry share directly.
TEST (DistortionEngine, WetShareGlidesWithATwentyMillisecondTimeConstant)
{
    auto engine = preparedEngine (setting (0.0f, hard));
    engine.setParameters (setting (0.05f, hard));
    Stereo s = constant (100.0f, 9600);
    run (engine, s);
    for (size_t n : { size_t (480), size_t (960), size_t (2880), size_t (9599) })
    {
        const double wet = (100.0 - double (s.left[n])) / 100.0;
        EXPECT_NEAR (wet, 0.5 * (1.0 - std::exp (-double (n + 1) / 960.0)), 0.004) << n;
    }
}

// Width ends the chain: 0 folds the driven output to mono. On the neutral path it still applies,
// with a reading of 0.
TEST (DistortionEngine, WidthEndsTheChainAndTheNeutralPathReadsZero)
{
    auto mono = preparedEngine (setting (0.6f, metal, 100.0f, 0.0f, 0.0f));
    Stereo m = noise (4800, 0.8f, 31);
    run (mono, m);
    EXPECT_TRUE (bitIdentical (m.left, m.right));

    auto wide = preparedEngine (setting (0.0f, hard, 0.0f, 0.0f, 2.0f));
    Stereo s (64);
    for (size_t i = 0; i < s.size(); ++i)
    {
        s.left[i] = 0.25f;
        s.right[i] = -0.25f;
    }
    EXPECT_EQ (run (wide, s), 0.0f);
    EXPECT_EQ (s.left.back(), 0.5f);
    EXPECT_EQ (s.right.back(), -0.5f);
}
