#pragma once

// Left and right in one vector register. The engines run both channels through the same steps
// with the same coefficients, so one instruction can serve both. Every operation here is the
// IEEE operation on each lane (no fused or approximate forms), so a pair gives exactly the
// results of two scalar passes; only the instruction count halves. Without SSE2 or NEON the
// pair is two plain values.

#include <cmath>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
    #include <emmintrin.h>
    // The branches below test this with #if, where an undefined macro counts as 0, so only the
    // chosen implementation is compiled.
    #define EMBERFORGE_PAIR_SSE2 1
#elif defined(__ARM_NEON) && defined(__aarch64__)
    #include <arm_neon.h>
    // AArch64 is required because float64x2_t and the vector divide and square root exist only
    // there; 32-bit ARM takes the plain pair.
    #define EMBERFORGE_PAIR_NEON 1
#endif

struct FloatPair;

//==============================================================================
struct DoublePair
{
    // A default pair is 0 in both lanes, where a bare vector register would be left uninitialised.
    DoublePair() : DoublePair (0.0) {}
#if EMBERFORGE_PAIR_SSE2
    __m128d v;
    // The conversion is implicit, which lets the operators below return an intrinsic's result
    // directly.
    DoublePair (__m128d x) : v (x) {}
    // Also implicit, so a plain number can stand on either side of an operator: 1.0 + x is
    // computed as { 1.0, 1.0 } + x.
    DoublePair (double both) : v (_mm_set1_pd (both)) {}
    // setr takes the low lane first, so left sits in lane 0. The accessors and swapped rely on
    // that order; _mm_set_pd would reverse it.
    DoublePair (double left, double right) : v (_mm_setr_pd (left, right)) {}
    double left() const { return _mm_cvtsd_f64 (v); }
    // Only the low lane can be read out directly, so the high one is first copied down.
    double right() const { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); }
#elif EMBERFORGE_PAIR_NEON
    float64x2_t v;
    DoublePair (float64x2_t x) : v (x) {}
    DoublePair (double both) : v (vdupq_n_f64 (both)) {}
    // Fills both lanes with left, then overwrites lane 1 with right.
    DoublePair (double left, double right) : v (vsetq_lane_f64 (right, vdupq_n_f64 (left), 1)) {}
    double left() const { return vgetq_lane_f64 (v, 0); }
    double right() const { return vgetq_lane_f64 (v, 1); }
#else
    double l, r;
    DoublePair (double both) : l (both), r (both) {}
    DoublePair (double left, double right) : l (left), r (right) {}
    double left() const { return l; }
    double right() const { return r; }
#endif

    // The friend declarations that follow let argument-dependent lookup find operator+ here, ahead
    // of its definition further down.
    DoublePair& operator+= (DoublePair o) { return *this = *this + o; }
    friend DoublePair operator+ (DoublePair a, DoublePair b);
    friend DoublePair operator- (DoublePair a, DoublePair b);
    friend DoublePair operator* (DoublePair a, DoublePair b);
    friend DoublePair operator/ (DoublePair a, DoublePair b);
};

// A lane-wise condition, for select.
struct DoubleMask
{
#if EMBERFORGE_PAIR_SSE2
    // Each lane is all one bits where the condition holds and all zero bits where it does not.
    // select combines values bit by bit and depends on this.
    __m128d m;
#elif EMBERFORGE_PAIR_NEON
    uint64x2_t m;
#else
    bool l, r;
#endif
};

#if EMBERFORGE_PAIR_SSE2
inline DoublePair operator+ (DoublePair a, DoublePair b) { return _mm_add_pd (a.v, b.v); }
inline DoublePair operator- (DoublePair a, DoublePair b) { return _mm_sub_pd (a.v, b.v); }
inline DoublePair operator* (DoublePair a, DoublePair b) { return _mm_mul_pd (a.v, b.v); }
inline DoublePair operator/ (DoublePair a, DoublePair b) { return _mm_div_pd (a.v, b.v); }
inline DoublePair sqrt (DoublePair a) { return _mm_sqrt_pd (a.v); }
// -0.0 has only the sign bit set, so and-not clears the sign and leaves the rest: -3 becomes 3,
// -0.0 becomes 0.0 and a NaN stays a NaN.
inline DoublePair abs (DoublePair a) { return _mm_andnot_pd (_mm_set1_pd (-0.0), a.v); }
// Bit 0 of the mask picks the high lane for the low result and bit 1 picks the low lane for the
// high one: { 3, 5 } becomes { 5, 3 }.
inline DoublePair swapped (DoublePair a) { return _mm_shuffle_pd (a.v, a.v, 1); }
// As with scalars, a NaN on either side makes the four ordered comparisons false in its lane, so
// select then takes the "no" value.
inline DoubleMask operator< (DoublePair a, DoublePair b) { return { _mm_cmplt_pd (a.v, b.v) }; }
inline DoubleMask operator<= (DoublePair a, DoublePair b) { return { _mm_cmple_pd (a.v, b.v) }; }
inline DoubleMask operator>= (DoublePair a, DoublePair b) { return { _mm_cmpge_pd (a.v, b.v) }; }
inline DoubleMask operator> (DoublePair a, DoublePair b) { return { _mm_cmpgt_pd (a.v, b.v) }; }
inline DoublePair leftInBoth (DoublePair a) { return _mm_unpacklo_pd (a.v, a.v); }
inline DoublePair select (DoubleMask m, DoublePair yes, DoublePair no)
{
    // (mask & yes) | (~mask & no). Both inputs have been computed before the call, so select saves
    // no work; an infinity or NaN in the lane not chosen is dropped. With left true and right
    // false the result is { yes.left, no.right }.
    return _mm_or_pd (_mm_and_pd (m.m, yes.v), _mm_andnot_pd (m.m, no.v));
}
// movemask gathers the top bit of each lane into an integer from 0 to 3; anything but 0 means at
// least one lane holds.
inline bool any (DoubleMask m) { return _mm_movemask_pd (m.m) != 0; }
#elif EMBERFORGE_PAIR_NEON
inline DoublePair operator+ (DoublePair a, DoublePair b) { return vaddq_f64 (a.v, b.v); }
inline DoublePair operator- (DoublePair a, DoublePair b) { return vsubq_f64 (a.v, b.v); }
inline DoublePair operator* (DoublePair a, DoublePair b) { return vmulq_f64 (a.v, b.v); }
inline DoublePair operator/ (DoublePair a, DoublePair b) { return vdivq_f64 (a.v, b.v); }
inline DoublePair sqrt (DoublePair a) { return vsqrtq_f64 (a.v); }
inline DoublePair abs (DoublePair a) { return vabsq_f64 (a.v); }
// Takes two lanes starting at lane 1 of the register joined to itself, which is right, then left.
inline DoublePair swapped (DoublePair a) { return vextq_f64 (a.v, a.v, 1); }
inline DoubleMask operator< (DoublePair a, DoublePair b) { return { vcltq_f64 (a.v, b.v) }; }
inline DoubleMask operator<= (DoublePair a, DoublePair b) { return { vcleq_f64 (a.v, b.v) }; }
inline DoubleMask operator>= (DoublePair a, DoublePair b) { return { vcgeq_f64 (a.v, b.v) }; }
inline DoubleMask operator> (DoublePair a, DoublePair b) { return { vcgtq_f64 (a.v, b.v) }; }
inline DoublePair leftInBoth (DoublePair a) { return vdupq_laneq_f64 (a.v, 0); }
inline DoublePair select (DoubleMask m, DoublePair yes, DoublePair no) { return vbslq_f64 (m.m, yes.v, no.v); }
inline bool any (DoubleMask m) { return (vgetq_lane_u64 (m.m, 0) | vgetq_lane_u64 (m.m, 1)) != 0; }
#else
inline DoublePair operator+ (DoublePair a, DoublePair b) { return { a.l + b.l, a.r + b.r }; }
inline DoublePair operator- (DoublePair a, DoublePair b) { return { a.l - b.l, a.r - b.r }; }
inline DoublePair operator* (DoublePair a, DoublePair b) { return { a.l * b.l, a.r * b.r }; }
inline DoublePair operator/ (DoublePair a, DoublePair b) { return { a.l / b.l, a.r / b.r }; }
inline DoublePair sqrt (DoublePair a) { return { std::sqrt (a.l), std::sqrt (a.r) }; }
inline DoublePair abs (DoublePair a) { return { std::abs (a.l), std::abs (a.r) }; }
inline DoublePair swapped (DoublePair a) { return { a.r, a.l }; }
inline DoubleMask operator< (DoublePair a, DoublePair b) { return { a.l < b.l, a.r < b.r }; }
inline DoubleMask operator<= (DoublePair a, DoublePair b) { return { a.l <= b.l, a.r <= b.r }; }
inline DoubleMask operator>= (DoublePair a, DoublePair b) { return { a.l >= b.l, a.r >= b.r }; }
inline DoubleMask operator> (DoublePair a, DoublePair b) { return { a.l > b.l, a.r > b.r }; }
inline DoublePair leftInBoth (DoublePair a) { return { a.l, a.l }; }
inline DoublePair select (DoubleMask m, DoublePair yes, DoublePair no)
{
    return { m.l ? yes.l : no.l, m.r ? yes.r : no.r };
}
inline bool any (DoubleMask m) { return m.l || m.r; }
#endif

// A state that has decayed below the threshold becomes exactly 0, as OnePoleTpt::flush does.
inline DoublePair flushedBelow (DoublePair x, double threshold)
{
    // Each lane is judged alone: { 1e-31, 0.5 } with threshold 1e-30 gives { 0, 0.5 }. The test is
    // strict, so a magnitude equal to the threshold stays, and a NaN compares false and passes
    // through unchanged.
    return select (abs (x) < DoublePair (threshold), DoublePair (0.0), x);
}

//==============================================================================
// Two floats, in the low half of a register where the hardware has no two-lane float vector.
struct FloatPair
{
    FloatPair() : FloatPair (0.0f) {}
#if EMBERFORGE_PAIR_SSE2
    // The register has four lanes; the upper two repeat the lower two. Every operation below keeps
    // that form, but a register passed to the raw constructor must already have it.
    __m128 v;
    FloatPair (__m128 x) : v (x) {}
    FloatPair (float both) : v (_mm_set1_ps (both)) {}
    // Stored as { left, right, left, right }.
    FloatPair (float left, float right) : v (_mm_setr_ps (left, right, left, right)) {}
    float left() const { return _mm_cvtss_f32 (v); }
    float right() const { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, 1)); }
#elif EMBERFORGE_PAIR_NEON
    float32x2_t v;
    FloatPair (float32x2_t x) : v (x) {}
    FloatPair (float both) : v (vdup_n_f32 (both)) {}
    FloatPair (float left, float right) : v (vset_lane_f32 (right, vdup_n_f32 (left), 1)) {}
    float left() const { return vget_lane_f32 (v, 0); }
    float right() const { return vget_lane_f32 (v, 1); }
#else
    float l, r;
    FloatPair (float both) : l (both), r (both) {}
    FloatPair (float left, float right) : l (left), r (right) {}
    float left() const { return l; }
    float right() const { return r; }
#endif

    friend FloatPair operator+ (FloatPair a, FloatPair b);
    friend FloatPair operator- (FloatPair a, FloatPair b);
    friend FloatPair operator* (FloatPair a, FloatPair b);
    friend FloatPair operator/ (FloatPair a, FloatPair b);
};

// The float counterpart of DoubleMask, with the same all-ones or all-zeros lanes in the vector
// forms. On SSE2 its upper two lanes merely repeat the lower two.
struct FloatMask
{
#if EMBERFORGE_PAIR_SSE2
    __m128 m;
#elif EMBERFORGE_PAIR_NEON
    uint32x2_t m;
#else
    bool l, r;
#endif
};

#if EMBERFORGE_PAIR_SSE2
inline FloatPair operator+ (FloatPair a, FloatPair b) { return _mm_add_ps (a.v, b.v); }
inline FloatPair operator- (FloatPair a, FloatPair b) { return _mm_sub_ps (a.v, b.v); }
inline FloatPair operator* (FloatPair a, FloatPair b) { return _mm_mul_ps (a.v, b.v); }
inline FloatPair operator/ (FloatPair a, FloatPair b) { return _mm_div_ps (a.v, b.v); }
inline FloatPair sqrt (FloatPair a) { return _mm_sqrt_ps (a.v); }
inline FloatPair abs (FloatPair a) { return _mm_andnot_ps (_mm_set1_ps (-0.0f), a.v); }
// _MM_SHUFFLE lists the highest lane first, so lanes 0 to 3 take sources 1, 0, 3, 2. This swaps
// within each half, and the upper half still repeats the lower.
inline FloatPair swapped (FloatPair a) { return _mm_shuffle_ps (a.v, a.v, _MM_SHUFFLE (2, 3, 0, 1)); }
inline FloatPair leftInBoth (FloatPair a) { return _mm_shuffle_ps (a.v, a.v, 0); }
// std::max (a, b): b where a < b, else a (NaN in b gives a).
inline FloatPair max (FloatPair a, FloatPair b) { return _mm_max_ps (b.v, a.v); }
inline FloatMask operator< (FloatPair a, FloatPair b) { return { _mm_cmplt_ps (a.v, b.v) }; }
inline FloatMask operator> (FloatPair a, FloatPair b) { return { _mm_cmpgt_ps (a.v, b.v) }; }
// Unlike the ordered comparisons, this is true in a lane where either side is NaN, just as scalar
// != is.
inline FloatMask operator!= (FloatPair a, FloatPair b) { return { _mm_cmpneq_ps (a.v, b.v) }; }
// The & 3 keeps the bits of the two real lanes and ignores the repeated upper half.
inline bool any (FloatMask m) { return (_mm_movemask_ps (m.m) & 3) != 0; }
inline FloatPair select (FloatMask m, FloatPair yes, FloatPair no)
{
    return _mm_or_ps (_mm_and_ps (m.m, yes.v), _mm_andnot_ps (m.m, no.v));
}
// Each lane is rounded to float precision, and a magnitude beyond the float range becomes
// infinite.
inline FloatPair toFloat (DoublePair a)
{
    // The conversion fills only the low half and zeroes the upper one.
    const __m128 low = _mm_cvtpd_ps (a.v);
    // Copies the low half up to restore the repeated form. With zeros left there, a later division
    // could compute 0 / 0 in the unused lanes.
    return _mm_movelh_ps (low, low);
}
inline DoublePair toDouble (FloatPair a) { return _mm_cvtps_pd (a.v); }
#elif EMBERFORGE_PAIR_NEON
inline FloatPair operator+ (FloatPair a, FloatPair b) { return vadd_f32 (a.v, b.v); }
inline FloatPair operator- (FloatPair a, FloatPair b) { return vsub_f32 (a.v, b.v); }
inline FloatPair operator* (FloatPair a, FloatPair b) { return vmul_f32 (a.v, b.v); }
inline FloatPair operator/ (FloatPair a, FloatPair b) { return vdiv_f32 (a.v, b.v); }
inline FloatPair sqrt (FloatPair a) { return vsqrt_f32 (a.v); }
inline FloatPair abs (FloatPair a) { return vabs_f32 (a.v); }
inline FloatPair swapped (FloatPair a) { return vrev64_f32 (a.v); }
inline FloatPair leftInBoth (FloatPair a) { return vdup_lane_f32 (a.v, 0); }
inline FloatMask operator< (FloatPair a, FloatPair b) { return { vclt_f32 (a.v, b.v) }; }
inline FloatMask operator> (FloatPair a, FloatPair b) { return { vcgt_f32 (a.v, b.v) }; }
// There is no direct not-equal comparison here, so equality is inverted. A NaN is equal to
// nothing, so its lane comes out true.
inline FloatMask operator!= (FloatPair a, FloatPair b) { return { vmvn_u32 (vceq_f32 (a.v, b.v)) }; }
inline bool any (FloatMask m) { return (vget_lane_u32 (m.m, 0) | vget_lane_u32 (m.m, 1)) != 0; }
inline FloatPair select (FloatMask m, FloatPair yes, FloatPair no) { return vbsl_f32 (m.m, yes.v, no.v); }
// Built from a comparison because vmax_f32 returns NaN when either input is NaN. Here a NaN in b
// fails a < b and a is kept, which lets a running peak passed as a survive a bad sample.
inline FloatPair max (FloatPair a, FloatPair b) { return select (a < b, b, a); }
inline FloatPair toFloat (DoublePair a) { return vcvt_f32_f64 (a.v); }
inline DoublePair toDouble (FloatPair a) { return vcvt_f64_f32 (a.v); }
#else
inline FloatPair operator+ (FloatPair a, FloatPair b) { return { a.l + b.l, a.r + b.r }; }
inline FloatPair operator- (FloatPair a, FloatPair b) { return { a.l - b.l, a.r - b.r }; }
inline FloatPair operator* (FloatPair a, FloatPair b) { return { a.l * b.l, a.r * b.r }; }
inline FloatPair operator/ (FloatPair a, FloatPair b) { return { a.l / b.l, a.r / b.r }; }
inline FloatPair sqrt (FloatPair a) { return { std::sqrt (a.l), std::sqrt (a.r) }; }
inline FloatPair abs (FloatPair a) { return { std::abs (a.l), std::abs (a.r) }; }
inline FloatPair swapped (FloatPair a) { return { a.r, a.l }; }
inline FloatPair leftInBoth (FloatPair a) { return { a.l, a.l }; }
inline FloatMask operator< (FloatPair a, FloatPair b) { return { a.l < b.l, a.r < b.r }; }
inline FloatMask operator> (FloatPair a, FloatPair b) { return { a.l > b.l, a.r > b.r }; }
inline FloatMask operator!= (FloatPair a, FloatPair b) { return { a.l != b.l, a.r != b.r }; }
inline bool any (FloatMask m) { return m.l || m.r; }
inline FloatPair select (FloatMask m, FloatPair yes, FloatPair no)
{
    return { m.l ? yes.l : no.l, m.r ? yes.r : no.r };
}
inline FloatPair max (FloatPair a, FloatPair b) { return select (a < b, b, a); }
inline FloatPair toFloat (DoublePair a) { return { float (a.l), float (a.r) }; }
inline DoublePair toDouble (FloatPair a) { return { double (a.l), double (a.r) }; }
#endif
