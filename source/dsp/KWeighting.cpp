#include "KWeighting.h"

#include "BuildingBlocks.h"

#include <cmath>
#include <limits>

namespace
{
// The analog stages behind BS.1770-4's tabled 48 kHz coefficients: the shelf's corner, gain, Q and
// the exponent that places its mid-point, and the RLB high-pass's corner and Q.
constexpr double shelfHz = 1681.974450955533;
constexpr double shelfGainDb = 3.999843853973347;
constexpr double shelfQ = 0.7071752369554196;
constexpr double shelfMidExponent = 0.4996667741545416;
constexpr double highPassHz = 38.13547087602444;
constexpr double highPassQ = 0.5003270373238773;

void load (KWeightingQuad::Stage& stage, const KWeightingBiquad& c)
{
    stage.b0 = float (c.b0);
    stage.b1 = float (c.b1);
    stage.b2 = float (c.b2);
    stage.a1 = float (c.a1);
    stage.a2 = float (c.a2);
}

void clear (KWeightingQuad::Stage& stage)
{
    for (int c = 0; c < KWeightingQuad::lanes; ++c)
        stage.s1[c] = stage.s2[c] = 0.0f;
}

void flushStage (KWeightingQuad::Stage& stage)
{
    for (int c = 0; c < KWeightingQuad::lanes; ++c)
    {
        stage.s1[c] = std::abs (stage.s1[c]) < 1e-30f ? 0.0f : stage.s1[c];
        stage.s2[c] = std::abs (stage.s2[c]) < 1e-30f ? 0.0f : stage.s2[c];
    }
}
} // namespace

KWeightingCoefficients KWeightingCoefficients::forRate (double sampleRate)
{
    KWeightingCoefficients c;
    {
        const double k = std::tan (kPi * shelfHz / sampleRate);
        const double vh = std::pow (10.0, shelfGainDb / 20.0);
        const double vb = std::pow (vh, shelfMidExponent);
        const double a0 = 1.0 + k / shelfQ + k * k;
        c.shelf.b0 = (vh + vb * k / shelfQ + k * k) / a0;
        c.shelf.b1 = 2.0 * (k * k - vh) / a0;
        c.shelf.b2 = (vh - vb * k / shelfQ + k * k) / a0;
        c.shelf.a1 = 2.0 * (k * k - 1.0) / a0;
        c.shelf.a2 = (1.0 - k / shelfQ + k * k) / a0;
    }
    {
        const double k = std::tan (kPi * highPassHz / sampleRate);
        const double a0 = 1.0 + k / highPassQ + k * k;
        c.highPass.b0 = 1.0;
        c.highPass.b1 = -2.0;
        c.highPass.b2 = 1.0;
        c.highPass.a1 = 2.0 * (k * k - 1.0) / a0;
        c.highPass.a2 = (1.0 - k / highPassQ + k * k) / a0;
    }
    return c;
}

void KWeightingQuad::setCoefficients (const KWeightingCoefficients& c)
{
    load (shelf, c.shelf);
    load (highPass, c.highPass);
}

void KWeightingQuad::reset()
{
    clear (shelf);
    clear (highPass);
    for (float& s : squares)
        s = 0.0f;
}

void KWeightingQuad::flush()
{
    flushStage (shelf);
    flushStage (highPass);
}

void KWeightingQuad::accumulate (const float* a0, const float* a1, const float* b0, const float* b1, int n)
{
    // Locals, lane loops of fixed length: the compiler keeps each stage's memories in one register.
    float x[lanes], y[lanes], sums[lanes];
    float h1[lanes], h2[lanes], p1[lanes], p2[lanes];
    for (int c = 0; c < lanes; ++c)
    {
        sums[c] = squares[c];
        h1[c] = shelf.s1[c];
        h2[c] = shelf.s2[c];
        p1[c] = highPass.s1[c];
        p2[c] = highPass.s2[c];
    }
    const Stage h = shelf, p = highPass;

    for (int j = 0; j < n; ++j)
    {
        x[0] = a0[j];
        x[1] = a1[j];
        x[2] = b0[j];
        x[3] = b1[j];
        for (int c = 0; c < lanes; ++c)
        {
            const float shelved = h.b0 * x[c] + h1[c];
            h1[c] = (h.b1 * x[c] + h2[c]) - h.a1 * shelved;
            h2[c] = h.b2 * x[c] - h.a2 * shelved;
            y[c] = p.b0 * shelved + p1[c];
            p1[c] = (p.b1 * shelved + p2[c]) - p.a1 * y[c];
            p2[c] = p.b2 * shelved - p.a2 * y[c];
            sums[c] += y[c] * y[c];
        }
    }

    for (int c = 0; c < lanes; ++c)
    {
        shelf.s1[c] = h1[c];
        shelf.s2[c] = h2[c];
        highPass.s1[c] = p1[c];
        highPass.s2[c] = p2[c];
        squares[c] = sums[c];
    }
}

void KWeightingQuad::takeSums (double& firstSum, double& secondSum)
{
    firstSum += double (squares[0]) + double (squares[1]);
    secondSum += double (squares[2]) + double (squares[3]);
    for (float& s : squares)
        s = 0.0f;
}

double loudnessFromPower (double meanSquareSum)
{
    if (! (meanSquareSum > 0.0))
        return -std::numeric_limits<double>::infinity();
    return -0.691 + 10.0 * std::log10 (meanSquareSum);
}
