// Each engine side by side with its model written out literally (LiteralTape.h,
// LiteralTubePreamp.h, LiteralTubePower.h): the same signal, settings, resets and call sizes.
// A faster form may move a result by rounding only: every output sample within 1e-6 of the
// literal steps.

#include "LiteralTape.h"
#include "support/RecordOf.h"
#include "LiteralTubePower.h"
#include "LiteralTubePreamp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
constexpr double sampleTolerance = 1e-6;
constexpr double readingToleranceDb = 1e-3;

struct Lcg
{
    uint32_t state;
    float next() // uniform in [-1, 1)
    {
        state = state * 1664525u + 1013904223u;
        return float (state >> 8) / 8388608.0f - 1.0f;
    }
    float unit() { return 0.5f * (next() + 1.0f); }
};

// Eight kinds of material in turn, an eighth of a second each: noise, a low sine with some
// difference between the channels, a constant, silence, a hot sine far into the limiters,
// a quiet high sine, an antiphase square, and noise near the reading floor.
struct Signal
{
    std::vector<float> left, right;

    Signal (double rate, double seconds)
    {
        const int n = int (rate * seconds);
        Lcg random { 99 };
        for (int i = 0; i < n; ++i)
        {
            const double t = double (i) / rate;
            float l = 0.0f, r = 0.0f;
            switch (int (t * 8.0) % 8)
            {
                case 0: l = 0.5f * random.next(); r = 0.5f * random.next(); break;
                case 1: l = float (0.8 * std::sin (2.0 * kPi * 97.0 * t)); r = float (0.7 * std::sin (2.0 * kPi * 110.0 * t)); break;
                case 2: l = 0.466f; r = -0.3f; break;
                case 3: break;
                case 4: l = float (4.0 * std::sin (2.0 * kPi * 60.0 * t)) + 0.2f * random.next(); r = -0.5f * l; break;
                case 5: l = r = float (0.05 * std::sin (2.0 * kPi * 5000.0 * t)); break;
                case 6: l = (i / int (rate / 200.0)) % 2 != 0 ? 1.2f : -0.9f; r = -l; break;
                default: l = 1e-7f * random.next(); r = 1e-7f * random.next(); break;
            }
            left.push_back (l);
            right.push_back (r);
        }
    }
};

struct Deviation
{
    double samples = 0.0, readingDb = 0.0, largestChange = 0.0;
};

// Runs engine and literal model over the signal: a new setting every 23 calls, a reset every 401,
// call sizes cycling through a few lengths (scaled with the rate, as the chain's chunks are).
template <typename Engine, typename Literal, typename Params, typename Prepare>
Deviation compare (double rate, const std::vector<Params>& settings, Prepare prepare)
{
    Engine engine;
    Literal literal;
    prepare (engine, literal, rate, settings[0]);

    const Signal input (rate, 4.0);
    Signal a = input, b = input;
    const int n = int (input.left.size());
    const int scale = std::max (1, int (rate / 44100.0));
    const int sizes[] = { 32, 17, 128, 1, 64, 5, 32 };

    Deviation d;
    size_t next = 1;
    for (int start = 0, call = 0; start < n; ++call)
    {
        if (call % 23 == 22)
        {
            const Params& p = settings[next++ % settings.size()];
            engine.setParameters (p);
            literal.setParameters (p);
        }
        if (call % 401 == 400)
        {
            engine.reset();
            literal.reset();
        }
        const int k = std::min (n - start, sizes[call % 7] * scale);
        engine.process (a.left.data() + start, a.right.data() + start, k);
        literal.process (b.left.data() + start, b.right.data() + start, k);
        d.readingDb = std::max (d.readingDb, double (std::abs (engine.gainReadingDb - literal.gainReadingDb)));
        start += k;
    }

    for (int i = 0; i < n; ++i)
    {
        const size_t j = size_t (i);
        d.samples = std::max ({ d.samples, std::abs (double (a.left[j]) - b.left[j]), std::abs (double (a.right[j]) - b.right[j]) });
        d.largestChange = std::max (d.largestChange, std::abs (double (b.left[j]) - input.left[j]));
    }
    return d;
}

TapeParams tape (float drive, float bias, int speed, float bump, float tone, float width)
{
    return recordOf<TapeDescription> (drive, bias, speed, bump, tone, width);
}

TubePreampParams preamp (float drive, float bias, float warmth, float tone, float width)
{
    return recordOf<TubePreampDescription> (drive, bias, warmth, tone, width);
}

TubePowerParams power (float drive, float sag, float bias, float presence, float width)
{
    return recordOf<TubePowerDescription> (drive, sag, bias, presence, width);
}

// Hand-picked corners first, then random settings.
std::vector<TapeParams> tapeSettings()
{
    std::vector<TapeParams> list {
        tape (0.6f, -0.2f, 1, 0.3f, 0.2f, 1.0f), tape (0.0f, 0.4f, 0, 0.0f, 0.0f, 1.0f), tape (1.0f, -1.0f, 2, 1.0f, 1.0f, 2.0f),
        tape (0.0f, 0.0f, 0, 0.8f, 0.0f, 1.0f),  tape (0.1f, 1.0f, 0, 0.0f, -1.0f, 0.0f), tape (0.0f, 0.0f, 2, 0.0f, 0.0f, 1.0f),
        tape (0.5f, 0.0f, 1, 0.0f, 0.0f, 1.0f),  tape (0.0f, 0.0f, 1, 0.0f, 0.0f, 1.5f), tape (3.0f, -7.0f, 5, 2.0f, -4.0f, 9.0f),
    };
    Lcg random { 7 };
    for (int i = 0; i < 24; ++i)
        list.push_back (tape (random.unit(), random.next(), int (random.unit() * 2.99f), random.unit(), random.next(), 2.0f * random.unit()));
    return list;
}

std::vector<TubePreampParams> preampSettings()
{
    std::vector<TubePreampParams> list {
        preamp (0.5f, 0.0f, 1.0f, 0.0f, 1.0f),  preamp (0.6f, 0.2f, 0.4f, 0.15f, 1.0f), preamp (0.0f, 0.3f, 1.0f, 0.0f, 1.0f),
        preamp (1.0f, -1.0f, 1.0f, 1.0f, 2.0f), preamp (0.03f, 1.0f, 0.0f, -1.0f, 0.0f), preamp (0.0f, 0.0f, 0.0f, 0.5f, 1.0f),
        preamp (1.0f, 1.0f, 0.0f, 0.0f, 1.0f),  preamp (0.8f, -0.5f, 0.7f, 0.0f, 1.3f),  preamp (3.0f, -7.0f, 2.0f, -4.0f, 9.0f),
    };
    Lcg random { 11 };
    for (int i = 0; i < 24; ++i)
        list.push_back (preamp (random.unit(), random.next(), random.unit(), random.next(), 2.0f * random.unit()));
    return list;
}

std::vector<TubePowerParams> powerSettings()
{
    std::vector<TubePowerParams> list {
        power (0.6f, 0.5f, 0.1f, 0.2f, 1.0f),  power (0.0f, 1.0f, -1.0f, 0.0f, 1.0f), power (1.0f, 1.0f, 1.0f, 1.0f, 2.0f),
        power (1.0f, 0.0f, -1.0f, -1.0f, 0.0f), power (0.02f, 0.3f, 0.0f, 0.0f, 1.0f), power (0.0f, 0.0f, 0.0f, 0.5f, 1.4f),
        power (0.5f, 0.0f, 0.0f, 0.0f, 1.0f),  power (3.0f, 2.0f, -7.0f, 4.0f, 9.0f),
    };
    Lcg random { 13 };
    for (int i = 0; i < 24; ++i)
        list.push_back (power (random.unit(), random.unit(), random.next(), random.next(), 2.0f * random.unit()));
    return list;
}

class LiteralSteps : public ::testing::TestWithParam<double> {};
} // namespace

TEST_P (LiteralSteps, TapeStaysWithinRoundingOfItsLiteralSteps)
{
    const auto d = compare<TapeEngine, literal::Tape> (GetParam(), tapeSettings(),
        [] (TapeEngine& e, literal::Tape& l, double rate, const TapeParams& p) {
            e.setParameters (p);
            e.prepare (rate);
            l.setParameters (p);
            l.prepare (rate);
        });
    RecordProperty ("maxSampleDeviation", testing::PrintToString (d.samples));
    EXPECT_LE (d.samples, sampleTolerance);
    EXPECT_LE (d.readingDb, readingToleranceDb);
    EXPECT_GT (d.largestChange, 0.5); // the comparison did run through a working model
}

TEST_P (LiteralSteps, TubePreampStaysWithinRoundingOfItsLiteralSteps)
{
    const auto d = compare<TubePreampEngine, literal::TubePreamp> (GetParam(), preampSettings(),
        [] (TubePreampEngine& e, literal::TubePreamp& l, double rate, const TubePreampParams& p) {
            e.prepare (rate, p);
            l.prepare (rate, p);
        });
    RecordProperty ("maxSampleDeviation", testing::PrintToString (d.samples));
    EXPECT_LE (d.samples, sampleTolerance);
    EXPECT_LE (d.readingDb, readingToleranceDb);
    EXPECT_GT (d.largestChange, 0.5);
}

TEST_P (LiteralSteps, TubePowerStaysWithinRoundingOfItsLiteralSteps)
{
    const auto d = compare<TubePowerEngine, literal::TubePower> (GetParam(), powerSettings(),
        [] (TubePowerEngine& e, literal::TubePower& l, double rate, const TubePowerParams& p) {
            e.prepare (rate, p);
            l.prepare (rate, p);
        });
    RecordProperty ("maxSampleDeviation", testing::PrintToString (d.samples));
    EXPECT_LE (d.samples, sampleTolerance);
    EXPECT_LE (d.readingDb, readingToleranceDb);
    EXPECT_GT (d.largestChange, 0.5);
}

INSTANTIATE_TEST_SUITE_P (Rates, LiteralSteps, ::testing::Values (22050.0, 44100.0, 48000.0, 96000.0, 176400.0));
