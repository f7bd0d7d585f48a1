#include "dsp/KWeighting.h"

#include "support/LoudnessSignals.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>

namespace
{
double magnitudeDb (const KWeightingBiquad& c, double hz, double rate)
{
    const std::complex<double> z = std::polar (1.0, 2.0 * 3.14159265358979323846 * hz / rate);
    const auto zi = 1.0 / z;
    const auto h = (c.b0 + c.b1 * zi + c.b2 * zi * zi) / (1.0 + c.a1 * zi + c.a2 * zi * zi);
    return 20.0 * std::log10 (std::abs (h));
}

double weightingDb (double hz, double rate)
{
    const auto c = KWeightingCoefficients::forRate (rate);
    return magnitudeDb (c.shelf, hz, rate) + magnitudeDb (c.highPass, hz, rate);
}
} // namespace

TEST (KWeighting, DesignAt48kHzIsTheRecommendationsTable)
{
    const auto c = KWeightingCoefficients::forRate (48000.0);
    const auto& h = loudness::tabledShelf;
    const auto& p = loudness::tabledHighPass;
    EXPECT_NEAR (c.shelf.b0, h.b0, 1e-9);
    EXPECT_NEAR (c.shelf.b1, h.b1, 1e-9);
    EXPECT_NEAR (c.shelf.b2, h.b2, 1e-9);
    EXPECT_NEAR (c.shelf.a1, h.a1, 1e-9);
    EXPECT_NEAR (c.shelf.a2, h.a2, 1e-9);
    EXPECT_NEAR (c.highPass.a1, p.a1, 1e-9);
    EXPECT_NEAR (c.highPass.a2, p.a2, 1e-9);
    EXPECT_EQ (c.highPass.b0, 1.0);
    EXPECT_EQ (c.highPass.b1, -2.0);
    EXPECT_EQ (c.highPass.b2, 1.0);
}

// The curve is the same at every rate to within 0.1 dB (the bilinear design's warping of the
// shelf's skirt; 0.3 dB near the top of a 22.05 kHz rate): +0.7 dB at 1 kHz, about +4 dB in the
// treble, falling below 100 Hz and far down at 10 Hz.
TEST (KWeighting, ResponseIsTheSameAtEveryRate)
{
    for (const double rate : { 22050.0, 44100.0, 88200.0, 96000.0, 192000.0 })
    {
        for (const double hz : { 10.0, 30.0, 60.0, 100.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0 })
            EXPECT_NEAR (weightingDb (hz, rate), weightingDb (hz, 48000.0), hz > 4000.0 && rate < 30000.0 ? 0.3 : 0.1)
                << rate << " Hz rate, " << hz << " Hz";
    }
    EXPECT_NEAR (weightingDb (1000.0, 48000.0), 0.69, 0.05); // the -0.691 offset makes 1 kHz read its RMS
    EXPECT_NEAR (weightingDb (8000.0, 48000.0), 4.0, 0.3);
    EXPECT_LT (weightingDb (20.0, 48000.0), -5.0);
    EXPECT_LT (weightingDb (10.0, 48000.0), -14.0);
}

// Four lanes at once in single precision read pink noise as the double-precision reference does,
// at 48 kHz and at 192 kHz where the high-pass's poles lie closest to 1.
TEST (KWeighting, QuadInSinglePrecisionMeasuresAsTheReference)
{
    const auto pink = loudness::pinkNoise (96000, -30.0);
    KWeightingQuad quad;
    quad.setCoefficients (KWeightingCoefficients::forRate (48000.0));
    quad.reset();
    double first = 0.0, second = 0.0;
    // In runs of odd lengths, as the bins of a block cut it.
    for (size_t start = 0; start < pink[0].size(); start += 337)
    {
        const int n = int (std::min<size_t> (337, pink[0].size() - start));
        quad.accumulate (pink[0].data() + start, pink[1].data() + start, pink[1].data() + start, pink[0].data() + start, n);
        quad.takeSums (first, second);
        quad.flush();
    }
    const double reference = loudness::lufs (pink, 0, pink[0].size());
    EXPECT_NEAR (loudnessFromPower (first / 96000.0), reference, 0.005);
    EXPECT_NEAR (loudnessFromPower (second / 96000.0), reference, 0.005);

    // 192 kHz: a 1 kHz tone reads its level plus the curve's 0.69 dB there.
    std::vector<float> tone (192000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.1f * float (std::sin (2.0 * 3.14159265358979323846 * 1000.0 * double (i) / 192000.0));
    quad.setCoefficients (KWeightingCoefficients::forRate (192000.0));
    quad.reset();
    first = second = 0.0;
    quad.accumulate (tone.data(), tone.data(), tone.data(), tone.data(), 19200); // settle
    quad.takeSums (first, second);
    first = second = 0.0;
    for (size_t start = 19200; start < tone.size(); start += 1920)
    {
        const float* t = tone.data() + start;
        quad.accumulate (t, t, t, t, 1920);
        quad.takeSums (first, second);
    }
    const double toneDb = 10.0 * std::log10 (2.0 * 0.005); // two channels of a 0.1 sine
    EXPECT_NEAR (loudnessFromPower (first / 172800.0), toneDb - 0.691 + weightingDb (1000.0, 192000.0), 0.01);
}

// The vector loop is the plain direct form I, per channel in single precision, to the bit: the
// same sums of squares and the same memories, whether the samples come in runs of four or not.
TEST (KWeighting, QuadIsThePlainDirectFormPerChannelToTheBit)
{
    const auto coefficients = KWeightingCoefficients::forRate (44100.0);
    const auto narrow = [] (const KWeightingBiquad& c) {
        return std::array<float, 5> { float (c.b0), float (c.b1), float (c.b2), float (c.a1), float (c.a2) };
    };
    const auto shelf = narrow (coefficients.shelf), highPass = narrow (coefficients.highPass);
    struct Biquad
    {
        std::array<float, 5> c;
        float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        float operator() (float x)
        {
            const float y = ((c[0] * x + c[1] * x1) + (c[2] * x2 - c[4] * y2)) - c[3] * y1;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
    };

    const auto pink = loudness::pinkNoise (4000, -12.0);
    std::vector<float> third (pink[0].size()), fourth (pink[0].size());
    for (size_t i = 0; i < third.size(); ++i)
    {
        third[i] = 0.5f * pink[1][i] - 0.25f * pink[0][i];
        fourth[i] = i % 7 == 0 ? 0.9f : -0.1f; // a pulse train, rich in highs
    }
    const float* channels[KWeightingQuad::lanes] = { pink[0].data(), pink[1].data(), third.data(), fourth.data() };

    KWeightingQuad quad;
    quad.setCoefficients (coefficients);
    quad.reset();
    std::array<Biquad, KWeightingQuad::lanes> shelves, highPasses;
    for (int c = 0; c < KWeightingQuad::lanes; ++c)
    {
        shelves[size_t (c)].c = shelf;
        highPasses[size_t (c)].c = highPass;
    }
    std::array<float, KWeightingQuad::lanes> squares {};

    size_t start = 0;
    for (const int run : { 1, 2, 3, 4, 5, 7, 8, 13, 480, 337, 1000, 2140 })
    {
        ASSERT_LE (start + size_t (run), third.size());
        quad.accumulate (channels[0] + start, channels[1] + start, channels[2] + start, channels[3] + start, run);
        for (int c = 0; c < KWeightingQuad::lanes; ++c)
            for (size_t j = start; j < start + size_t (run); ++j)
            {
                const float w = highPasses[size_t (c)](shelves[size_t (c)](channels[c][j]));
                squares[size_t (c)] = squares[size_t (c)] + w * w;
            }
        start += size_t (run);

        for (int c = 0; c < KWeightingQuad::lanes; ++c)
        {
            EXPECT_EQ (quad.squares[c], squares[size_t (c)]) << "channel " << c << " after " << start;
            EXPECT_EQ (quad.u1[c], shelves[size_t (c)].y1);
            EXPECT_EQ (quad.u2[c], shelves[size_t (c)].y2);
            EXPECT_EQ (quad.w1[c], highPasses[size_t (c)].y1);
            EXPECT_EQ (quad.w2[c], highPasses[size_t (c)].y2);
        }
    }
    EXPECT_EQ (start, third.size());
}

TEST (KWeighting, SilenceIsMinusInfinityAndLeavesNoDenormals)
{
    EXPECT_TRUE (std::isinf (loudnessFromPower (0.0)));
    KWeightingQuad quad;
    quad.setCoefficients (KWeightingCoefficients::forRate (48000.0));
    std::vector<float> impulse (48000, 0.0f);
    impulse[0] = 1e-20f;
    double a = 0.0, b = 0.0;
    quad.accumulate (impulse.data(), impulse.data(), impulse.data(), impulse.data(), 48000);
    quad.takeSums (a, b);
    quad.flush();
    for (int c = 0; c < KWeightingQuad::lanes; ++c)
    {
        EXPECT_EQ (quad.w1[c], 0.0f);
        EXPECT_EQ (quad.w2[c], 0.0f);
        EXPECT_EQ (quad.u1[c], 0.0f);
    }
}
