#include "KWeighting.h"

#include "BuildingBlocks.h"
#include "ChannelPair.h"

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

KWeightingQuad::Coefficients narrowed (const KWeightingBiquad& c)
{
    return { float (c.b0), float (c.b1), float (c.b2), float (c.a1), float (c.a2) };
}

void clear (float (&memory)[KWeightingQuad::lanes])
{
    for (float& m : memory)
        m = 0.0f;
}

void flushMemory (float (&memory)[KWeightingQuad::lanes])
{
    for (float& m : memory)
        m = std::abs (m) < 1e-30f ? 0.0f : m;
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
    shelf = narrowed (c.shelf);
    highPass = narrowed (c.highPass);
}

void KWeightingQuad::reset()
{
    for (auto* memory : { &x1, &x2, &u1, &u2, &w1, &w2, &squares })
        clear (*memory);
}

void KWeightingQuad::flush()
{
    for (auto* memory : { &x1, &x2, &u1, &u2, &w1, &w2 })
        flushMemory (*memory);
}

namespace
{
// Four floats in one register where the hardware has one, each operation the IEEE one per lane, so
// both forms give the same results.
#if EMBERFORGE_PAIR_SSE2
struct Quad
{
    __m128 v;
    static Quad load (const float (&m)[KWeightingQuad::lanes]) { return { _mm_loadu_ps (m) }; }
    static Quad of (float a, float b, float c, float d) { return { _mm_setr_ps (a, b, c, d) }; }
    static Quad all (float x) { return { _mm_set1_ps (x) }; }
    void store (float (&m)[KWeightingQuad::lanes]) const { _mm_storeu_ps (m, v); }
};
inline Quad operator+ (Quad a, Quad b) { return { _mm_add_ps (a.v, b.v) }; }
inline Quad operator- (Quad a, Quad b) { return { _mm_sub_ps (a.v, b.v) }; }
inline Quad operator* (Quad a, Quad b) { return { _mm_mul_ps (a.v, b.v) }; }
#else
struct Quad
{
    float v[KWeightingQuad::lanes];
    static Quad load (const float (&m)[KWeightingQuad::lanes]) { return { { m[0], m[1], m[2], m[3] } }; }
    static Quad of (float a, float b, float c, float d) { return { { a, b, c, d } }; }
    static Quad all (float x) { return { { x, x, x, x } }; }
    void store (float (&m)[KWeightingQuad::lanes]) const
    {
        for (int c = 0; c < KWeightingQuad::lanes; ++c)
            m[c] = v[c];
    }
};
template <typename Op>
Quad laneWise (Quad a, Quad b, Op op)
{
    Quad r {};
    for (int c = 0; c < KWeightingQuad::lanes; ++c)
        r.v[c] = op (a.v[c], b.v[c]);
    return r;
}
inline Quad operator+ (Quad a, Quad b) { return laneWise (a, b, [] (float x, float y) { return x + y; }); }
inline Quad operator- (Quad a, Quad b) { return laneWise (a, b, [] (float x, float y) { return x - y; }); }
inline Quad operator* (Quad a, Quad b) { return laneWise (a, b, [] (float x, float y) { return x * y; }); }
#endif
} // namespace

void KWeightingQuad::accumulate (const float* a0, const float* a1, const float* b0, const float* b1, int n)
{
    Quad px1 = Quad::load (x1), px2 = Quad::load (x2), pu1 = Quad::load (u1), pu2 = Quad::load (u2);
    Quad pw1 = Quad::load (w1), pw2 = Quad::load (w2), sums = Quad::load (squares);
    const Quad hb0 = Quad::all (shelf.b0), hb1 = Quad::all (shelf.b1), hb2 = Quad::all (shelf.b2);
    const Quad ha1 = Quad::all (shelf.a1), ha2 = Quad::all (shelf.a2);
    const Quad pb0 = Quad::all (highPass.b0), pb1 = Quad::all (highPass.b1), pb2 = Quad::all (highPass.b2);
    const Quad pa1 = Quad::all (highPass.a1), pa2 = Quad::all (highPass.a2);

    for (int j = 0; j < n; ++j)
    {
        const Quad x = Quad::of (a0[j], a1[j], b0[j], b1[j]);
        // The terms that do not wait on the last output first.
        const Quad u = ((hb0 * x + hb1 * px1) + (hb2 * px2 - ha2 * pu2)) - ha1 * pu1;
        const Quad w = ((pb0 * u + pb1 * pu1) + (pb2 * pu2 - pa2 * pw2)) - pa1 * pw1;
        px2 = px1;
        px1 = x;
        pu2 = pu1;
        pu1 = u;
        pw2 = pw1;
        pw1 = w;
        sums = sums + w * w;
    }

    px1.store (x1);
    px2.store (x2);
    pu1.store (u1);
    pu2.store (u2);
    pw1.store (w1);
    pw2.store (w2);
    sums.store (squares);
}

void KWeightingQuad::takeSums (double& firstSum, double& secondSum)
{
    firstSum += double (squares[0]) + double (squares[1]);
    secondSum += double (squares[2]) + double (squares[3]);
    clear (squares);
}

double loudnessFromPower (double meanSquareSum)
{
    if (! (meanSquareSum > 0.0))
        return -std::numeric_limits<double>::infinity();
    return -0.691 + 10.0 * std::log10 (meanSquareSum);
}
