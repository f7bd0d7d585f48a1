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
    highPass = { float (c.highPass.a1), float (c.highPass.a2) };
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

// Four frames of the four channels at once, one frame per quad (a 4 x 4 transpose of four loads),
// where a gather of four scalars per frame would cost more than the filter's own arithmetic.
struct FourFrames
{
    Quad frame[4];
};

FourFrames loadFourFrames (const float* a0, const float* a1, const float* b0, const float* b1)
{
#if EMBERFORGE_PAIR_SSE2
    __m128 r0 = _mm_loadu_ps (a0), r1 = _mm_loadu_ps (a1), r2 = _mm_loadu_ps (b0), r3 = _mm_loadu_ps (b1);
    _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
    return { { { r0 }, { r1 }, { r2 }, { r3 } } };
#else
    FourFrames f {};
    for (int j = 0; j < 4; ++j)
        f.frame[j] = Quad::of (a0[j], a1[j], b0[j], b1[j]);
    return f;
#endif
}

struct KWeightingPass
{
    Quad hb0, hb1, hb2, ha1, ha2, pa1, pa2;
    Quad px1, px2, pu1, pu2, pw1, pw2, sums;

    void step (Quad x)
    {
        // The terms that do not wait on the last output first.
        const Quad u = ((hb0 * x + hb1 * px1) + (hb2 * px2 - ha2 * pu2)) - ha1 * pu1;
        // The high-pass's numerator is 1, -2, 1: u + (-2 u1) and u - (u1 + u1) round alike, and
        // the multiplies by 1 are exact, so this is the textbook form's result to the bit.
        const Quad w = ((u - (pu1 + pu1)) + (pu2 - pa2 * pw2)) - pa1 * pw1;
        px2 = px1;
        px1 = x;
        pu2 = pu1;
        pu1 = u;
        pw2 = pw1;
        pw1 = w;
        sums = sums + w * w;
    }
};
} // namespace

void KWeightingQuad::accumulate (const float* a0, const float* a1, const float* b0, const float* b1, int n)
{
    KWeightingPass pass { Quad::all (shelf.b0), Quad::all (shelf.b1), Quad::all (shelf.b2),
                          Quad::all (shelf.a1), Quad::all (shelf.a2),
                          Quad::all (highPass.a1), Quad::all (highPass.a2),
                          Quad::load (x1), Quad::load (x2), Quad::load (u1), Quad::load (u2),
                          Quad::load (w1), Quad::load (w2), Quad::load (squares) };
    int j = 0;
    for (; j + 4 <= n; j += 4)
    {
        const auto four = loadFourFrames (a0 + j, a1 + j, b0 + j, b1 + j);
        for (const Quad& frame : four.frame)
            pass.step (frame);
    }
    for (; j < n; ++j)
        pass.step (Quad::of (a0[j], a1[j], b0[j], b1[j]));

    pass.px1.store (x1);
    pass.px2.store (x2);
    pass.pu1.store (u1);
    pass.pu2.store (u2);
    pass.pw1.store (w1);
    pass.pw2.store (w2);
    pass.sums.store (squares);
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
