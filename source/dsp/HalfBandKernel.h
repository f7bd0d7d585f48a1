#pragma once

// Four float lanes, holding two consecutive stereo frames: [L(i), R(i), L(i+1), R(i+1)]. Every lane
// does the same operations in the same order, so each one computes exactly what a scalar loop
// over one channel would: the SSE2, NEON and scalar forms give bit-identical results.

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
 #include <emmintrin.h>
 #define EMBERFORGE_LANES_SSE2 1
#elif defined(__ARM_NEON) || defined(__ARM_NEON__)
 #include <arm_neon.h>
 #define EMBERFORGE_LANES_NEON 1
#endif

namespace lanes
{
struct Scalar
{
    struct V
    {
        float v[4];
    };
    static constexpr const char* name = "scalar";
    static V zero() { return { { 0.0f, 0.0f, 0.0f, 0.0f } }; }
    static V load (const float* p) { return { { p[0], p[1], p[2], p[3] } }; }
    static void store (float* p, V a)
    {
        for (int k = 0; k < 4; ++k)
            p[k] = a.v[k];
    }
    static void storeLow (float* p, V a) { p[0] = a.v[0]; p[1] = a.v[1]; }
    static void storeHigh (float* p, V a) { p[0] = a.v[2]; p[1] = a.v[3]; }
    static V add (V a, V b) { return { { a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3] } }; }
    static V mul (V a, V b) { return { { a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3] } }; }
    // [a0, a1, b0, b1] and [a2, a3, b2, b3]: the frames of a and b in time order.
    static V lowHalves (V a, V b) { return { { a.v[0], a.v[1], b.v[0], b.v[1] } }; }
    static V highHalves (V a, V b) { return { { a.v[2], a.v[3], b.v[2], b.v[3] } }; }
};

#if EMBERFORGE_LANES_SSE2
struct Native
{
    using V = __m128;
    static constexpr const char* name = "sse2";
    static V zero() { return _mm_setzero_ps(); }
    static V load (const float* p) { return _mm_loadu_ps (p); }
    static void store (float* p, V a) { _mm_storeu_ps (p, a); }
    static void storeLow (float* p, V a) { _mm_storel_pi (reinterpret_cast<__m64*> (p), a); }
    static void storeHigh (float* p, V a) { _mm_storeh_pi (reinterpret_cast<__m64*> (p), a); }
    static V add (V a, V b) { return _mm_add_ps (a, b); }
    static V mul (V a, V b) { return _mm_mul_ps (a, b); }
    static V lowHalves (V a, V b) { return _mm_movelh_ps (a, b); }
    static V highHalves (V a, V b) { return _mm_movehl_ps (b, a); }
};
#elif EMBERFORGE_LANES_NEON
struct Native
{
    using V = float32x4_t;
    static constexpr const char* name = "neon";
    static V zero() { return vdupq_n_f32 (0.0f); }
    static V load (const float* p) { return vld1q_f32 (p); }
    static void store (float* p, V a) { vst1q_f32 (p, a); }
    static void storeLow (float* p, V a) { vst1_f32 (p, vget_low_f32 (a)); }
    static void storeHigh (float* p, V a) { vst1_f32 (p, vget_high_f32 (a)); }
    // Separate multiply and add: a fused vfmaq would round once where the reference rounds twice.
    static V add (V a, V b) { return vaddq_f32 (a, b); }
    static V mul (V a, V b) { return vmulq_f32 (a, b); }
    static V lowHalves (V a, V b) { return vcombine_f32 (vget_low_f32 (a), vget_low_f32 (b)); }
    static V highHalves (V a, V b) { return vcombine_f32 (vget_high_f32 (a), vget_high_f32 (b)); }
};
#else
using Native = Scalar;
#endif
} // namespace lanes
