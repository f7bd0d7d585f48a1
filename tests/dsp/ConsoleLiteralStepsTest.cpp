// Console side by side with its model written out literally (LiteralConsole.h): the same signal,
// settings (desk changes while audio runs among them), resets and call sizes. A faster form may
// move a result by rounding only: every output sample within 1e-6 of the literal steps.

#include "LiteralConsole.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr double sampleTolerance = 1e-6;
constexpr double readingToleranceDb = 1e-3;

// Material in turn, a tenth of a second each: noise, a low sine, a hot sine into the limiter,
// silence (the hiss alone), a left-only high sine, and a near-floor whisper.
struct Signal
{
    std::vector<float> left, right;

    Signal (double rate, double seconds)
    {
        NoiseSource random (99);
        const int n = int (rate * seconds);
        for (int i = 0; i < n; ++i)
        {
            const double t = double (i) / rate;
            const auto a = float (random.nextBipolar()), b = float (random.nextBipolar());
            float l = 0.0f, r = 0.0f;
            switch (int (t * 10.0) % 6)
            {
                case 0: l = 0.5f * a; r = 0.5f * b; break;
                case 1: l = float (0.8 * std::sin (2.0 * kPi * 97.0 * t)); r = float (-0.6 * std::sin (2.0 * kPi * 130.0 * t)); break;
                case 2: l = float (3.0 * std::sin (2.0 * kPi * 60.0 * t)); r = 0.8f * l + 0.3f * a; break;
                case 3: break;
                case 4: l = float (0.3 * std::sin (2.0 * kPi * 7000.0 * t)); break;
                default: l = 1e-7f * a; r = 1e-7f * b; break;
            }
            left.push_back (l);
            right.push_back (r);
        }
    }
};

ConsoleParams console (float drive, int desk, float noise, float crosstalk, float width)
{
    ConsoleParams p;
    p.drive = drive;
    p.desk = desk;
    p.noise = noise;
    p.crosstalk = crosstalk;
    p.width = width;
    return p;
}

// Hand-picked corners first (neutral, each desk at full drive, crosstalk or hiss alone, clamps),
// then random settings.
std::vector<ConsoleParams> settings()
{
    std::vector<ConsoleParams> list {
        console (0.7f, 0, 0.3f, 0.5f, 1.0f), console (0.0f, 1, 0.0f, 0.0f, 1.0f), console (1.0f, 3, 0.0f, 0.0f, 1.0f),
        console (1.0f, 0, 1.0f, 1.0f, 2.0f), console (0.0f, 2, 0.0f, 1.0f, 1.0f), console (0.0f, 1, 1.0f, 0.0f, 0.0f),
        console (1.0f, 1, 0.0f, 0.0f, 1.0f), console (0.05f, 2, 0.0f, 0.2f, 1.3f), console (3.0f, 9, -2.0f, 4.0f, 9.0f),
    };
    NoiseSource random (17);
    auto unit = [&] { return float (0.5 * (random.nextBipolar() + 1.0)); };
    for (int i = 0; i < 24; ++i)
        list.push_back (console (unit(), int (unit() * 3.99f), unit(), unit(), 2.0f * unit()));
    return list;
}

struct Deviation
{
    double samples = 0.0, readingDb = 0.0, largestChange = 0.0;
};

Deviation compare (double rate)
{
    const auto list = settings();
    ConsoleEngine engine;
    literal::Console model;
    engine.setParameters (list[0]);
    model.setParameters (list[0]);
    engine.prepare (rate);
    model.prepare (rate);

    const Signal input (rate > 0.0 ? rate : 48000.0, 3.0);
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
            const auto& p = list[next++ % list.size()];
            engine.setParameters (p);
            model.setParameters (p);
        }
        if (call % 401 == 400)
        {
            engine.reset();
            model.reset();
        }
        const int k = std::min (n - start, sizes[call % 7] * scale);
        engine.process (a.left.data() + start, a.right.data() + start, k);
        model.process (b.left.data() + start, b.right.data() + start, k);
        d.readingDb = std::max (d.readingDb, double (std::abs (engine.gainReadingDb - model.gainReadingDb)));
        start += k;
    }

    for (size_t j = 0; j < input.left.size(); ++j)
    {
        d.samples = std::max ({ d.samples, std::abs (double (a.left[j]) - b.left[j]), std::abs (double (a.right[j]) - b.right[j]) });
        d.largestChange = std::max (d.largestChange, std::abs (double (b.left[j]) - input.left[j]));
    }
    return d;
}

class ConsoleLiteralSteps : public ::testing::TestWithParam<double> {};
} // namespace

TEST_P (ConsoleLiteralSteps, StaysWithinRoundingOfItsLiteralSteps)
{
    const auto d = compare (GetParam());
    RecordProperty ("maxSampleDeviation", testing::PrintToString (d.samples));
    EXPECT_LE (d.samples, sampleTolerance);
    EXPECT_LE (d.readingDb, readingToleranceDb);
    EXPECT_GT (d.largestChange, 0.5); // the comparison did run through a working model
}

// 0 stands for a rate the engine must replace with 48000.
INSTANTIATE_TEST_SUITE_P (Rates, ConsoleLiteralSteps, ::testing::Values (0.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0));
