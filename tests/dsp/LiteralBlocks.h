#pragma once

// The building blocks written out literally, as the literal engine models use them: a parameter
// smoother, a trapezoidal one-pole and state-variable filter, step by step. Test-only.

#include <algorithm>
#include <cmath>
#include "dsp/ExactCompare.h"

namespace literal
{
struct Smoother
{
    float current = 0.0f, target = 0.0f, coeff = 0.0f;

    void step() { step (coeff); }

    void step (float stepCoeff)
    {
        if (isExactly (current, target))
            return;
        const float next = target + stepCoeff * (current - target);
        if (isExactly (next, current) || std::abs (next - target) <= 0.000001f * std::max (std::abs (target), 1.0f))
            current = target;
        else
            current = next;
    }
};

struct OnePole
{
    double G = 0.0, s = 0.0;

    double low (double x)
    {
        const double v = (x - s) * G;
        const double lp = v + s;
        s = lp + v;
        return lp;
    }

    void flush()
    {
        if (std::abs (s) < 1e-30)
            s = 0.0;
    }
};

struct Svf
{
    double k = 1.0, a1 = 0.0, a2 = 0.0, a3 = 0.0, ic1 = 0.0, ic2 = 0.0;

    double band (double x) // updates both integrators, returns the band-pass output
    {
        const double v3 = x - ic2;
        const double v1 = a1 * ic1 + a2 * v3;
        const double v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2.0 * v1 - ic1;
        ic2 = 2.0 * v2 - ic2;
        return v1;
    }
};
} // namespace literal
