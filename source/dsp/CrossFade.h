#pragma once

// A linear cross-fade position: 0 at the start, 1 when done, advanced by a fixed step per sample.
// An engine that switches between two results (a desk curve, a mode, a filter) blends
// old + (new - old) * progress while it runs. Templated on precision so each engine keeps the one
// its model names. Framework-free.

#include <algorithm>

template <typename T>
struct CrossFadeOf
{
    T progress = T (1);
    T step = T (1);

    // A fade that lasts the given time: step = 1 / (sampleRate * seconds).
    void setLength (double seconds, double sampleRate) { step = T (1) / (T (sampleRate) * T (seconds)); }

    void start() { progress = T (0); }
    void complete() { progress = T (1); }
    bool running() const { return progress < T (1); }

    // One sample: the step is added while the fade runs, capped at 1.
    void advance()
    {
        if (running())
            progress = std::min (progress + step, T (1));
    }
};

using CrossFade = CrossFadeOf<double>;
