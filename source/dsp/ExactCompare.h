#pragma once

// Exact floating-point equality, where exactness is the point: a glide snapped to its target, a
// control at a value that was set rather than computed, a neutral setting that must take the
// bit-identical path. Every other comparison stays under -Wfloat-equal, so an == on computed
// values is still caught. (Not named exactlyEqual: newer framework releases have one of that
// name, which files using the framework's namespace would find as well.)

template <typename Float>
constexpr bool isExactly (Float value, Float target) noexcept
{
#if defined(__GNUC__) || defined(__clang__)
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wfloat-equal"
#endif
    return value == target;
#if defined(__GNUC__) || defined(__clang__)
 #pragma GCC diagnostic pop
#endif
}
