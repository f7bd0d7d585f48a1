// The Transformer engine side by side with its model written out literally (LiteralTransformer.h):
// the same signal, settings, resets and call sizes. A faster form may move a result by rounding
// only: every output sample within 1e-6 of the literal steps.

#include "LiteralTransformer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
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

// Material in turn, an eighth of a second each: noise, hot lows far into the clipper and the
// limiter, a constant, silence, a bass line, a quiet high sine, an antiphase square, and noise
// near the reading floor.
void makeSignal (double rate, double seconds, std::vector<float>& left, std::vector<float>& right)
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
            case 1: l = float (4.0 * std::sin (2.0 * kPi * 40.0 * t)) + 0.3f * random.next(); r = -0.7f * l; break;
            case 2: l = 0.466f; r = -0.3f; break;
            case 3: break;
            case 4: l = float (0.8 * std::sin (2.0 * kPi * 97.0 * t)); r = float (0.7 * std::sin (2.0 * kPi * 180.0 * t)); break;
            case 5: l = r = float (0.05 * std::sin (2.0 * kPi * 9000.0 * t)); break;
            case 6: l = (i / int (rate / 200.0)) % 2 != 0 ? 1.2f : -0.9f; r = -l; break;
            default: l = 1e-7f * random.next(); r = 1e-7f * random.next(); break;
        }
        left.push_back (l);
        right.push_back (r);
    }
}

TransformerParams settingOf (float drive, float iron, float hfLoss, float width)
{
    TransformerParams p;
    p.drive = drive;
    p.iron = iron;
    p.hfLoss = hfLoss;
    p.width = width;
    return p;
}

// Hand-picked corners (neutral, loss only, the fade-in range, out of range) first, then random ones.
std::vector<TransformerParams> settings()
{
    std::vector<TransformerParams> list {
        settingOf (0.6f, 80.0f, 0.3f, 1.0f),   settingOf (0.0f, 20.0f, 0.0f, 1.0f),  settingOf (1.0f, 300.0f, 1.0f, 2.0f),
        settingOf (0.0f, 150.0f, 0.08f, 1.0f), settingOf (0.05f, 20.0f, 0.0f, 0.0f), settingOf (0.0f, 80.0f, 0.0f, 1.4f),
        settingOf (0.0f, 300.0f, 0.0f, 1.0f),  settingOf (0.3f, 45.0f, 0.15f, 1.0f), settingOf (3.0f, 900.0f, -2.0f, 9.0f),
    };
    Lcg random { 17 };
    for (int i = 0; i < 24; ++i)
        list.push_back (settingOf (random.unit(), 20.0f + 280.0f * random.unit(), random.unit(), 2.0f * random.unit()));
    return list;
}

class TransformerLiteralSteps : public ::testing::TestWithParam<double> {};
} // namespace

// A new setting every 23 calls, a reset every 401, call sizes cycling through a few lengths (scaled
// with the rate, as the chain's chunks are).
TEST_P (TransformerLiteralSteps, EngineStaysWithinRoundingOfTheLiteralSteps)
{
    const double rate = GetParam();
    const auto list = settings();
    TransformerEngine engine;
    literal::Transformer model;
    engine.setParameters (list[0]);
    model.setParameters (list[0]);
    engine.prepare (rate);
    model.prepare (rate);

    std::vector<float> inLeft, inRight;
    makeSignal (rate, 4.0, inLeft, inRight);
    auto aLeft = inLeft, aRight = inRight, bLeft = inLeft, bRight = inRight;
    const int n = int (inLeft.size());
    const int scale = std::max (1, int (rate / 44100.0));
    const int sizes[] = { 32, 17, 128, 1, 64, 5, 32 };

    double readingDeviation = 0.0;
    size_t next = 1;
    for (int start = 0, call = 0; start < n; ++call)
    {
        if (call % 23 == 22)
        {
            engine.setParameters (list[next % list.size()]);
            model.setParameters (list[next++ % list.size()]);
        }
        if (call % 401 == 400)
        {
            engine.reset();
            model.reset();
        }
        const int k = std::min (n - start, sizes[call % 7] * scale);
        engine.process (aLeft.data() + start, aRight.data() + start, k);
        model.process (bLeft.data() + start, bRight.data() + start, k);
        readingDeviation = std::max (readingDeviation, double (std::abs (engine.gainReadingDb - model.gainReadingDb)));
        start += k;
    }

    double sampleDeviation = 0.0, largestChange = 0.0;
    for (size_t j = 0; j < size_t (n); ++j)
    {
        sampleDeviation = std::max ({ sampleDeviation, std::abs (double (aLeft[j]) - bLeft[j]), std::abs (double (aRight[j]) - bRight[j]) });
        largestChange = std::max (largestChange, std::abs (double (bLeft[j]) - inLeft[j]));
    }
    RecordProperty ("maxSampleDeviation", testing::PrintToString (sampleDeviation));
    EXPECT_LE (sampleDeviation, 1e-6);
    EXPECT_LE (readingDeviation, 1e-3);
    EXPECT_GT (largestChange, 0.5); // the comparison did run through a working model
}

INSTANTIATE_TEST_SUITE_P (Rates, TransformerLiteralSteps, ::testing::Values (22050.0, 44100.0, 48000.0, 96000.0, 384000.0));
