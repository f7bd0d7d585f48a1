/*
 * Adds generated second and third harmonics of the treble to a stereo buffer in place, then
 * applies width and a soft ceiling. process takes fresh targets, moves the smoothers sample by
 * sample and, while amount is above zero, sends each channel through generate. The channels share
 * filter coefficients and harmonic weights but keep their own memory. prepare must run before
 * process, since it sets the rate and smoothing coefficients and snaps the smoothers to their
 * targets.
 */
#pragma once

// The Exciter model written out step by step, one sample and one channel at a time, with no
// shortcuts: every smoother is stepped on every sample, the frequency counter counts every sample.
// Test-only; the engine must stay within rounding of it.

#include "dsp/ExciterEngine.h"
#include "dsp/ExactCompare.h"

#include <algorithm>
#include <cmath>

namespace literal
{
struct Exciter
{
    struct Smoother
    {
        float current = 0.0f, target = 0.0f, coeff = 0.0f;

        // coeff is the share of the distance kept per step. Returns true on the landing step too,
        // so the caller recomputes its derived values for the final target. The equality test ends
        // a glide that float rounding has stalled.
        bool step()
        {
            if (isExactly (current, target))
                return false;
            const float next = target + coeff * (current - target);
            if (isExactly (next, current) || std::abs (next - target) <= 0.000001f * std::max (std::abs (target), 1.0f))
                current = target;
            else
                current = next;
            return true;
        }
    };

    struct Section
    {
        double ic1 = 0.0, ic2 = 0.0;
    };

    struct Channel
    {
        Section first, second;
        double env = 0.0, c = 0.0, q = 0.0;
    };

    ExciterParams params;
    double fs = 0.0;
    Smoother amount, harmonics, width, level;
    int counter = 0;
    double cosPhi = 0.0, sinPhi = 0.0;
    double decay = 0.0, S = 0.0;
    const double k = std::sqrt (2.0);
    double a1 = 0.0, a2 = 0.0, a3 = 0.0;
    bool prime = true;
    Channel channel[2];
    float gainReadingDb = 0.0f;

    Exciter() { width.current = width.target = 1.0f; }

    void prepare (double rate, const ExciterParams& p)
    {
        params = p;
        fs = rate > 0.0 ? rate : 44100.0;
        const float perSample = std::exp (-1.0f / (float (fs) * 0.02f));
        amount.coeff = harmonics.coeff = width.coeff = perSample;
        // level steps once per 16 samples, so its exponent is 16 times larger to keep the same 20
        // ms time constant.
        level.coeff = std::exp (-16.0f / (float (fs) * 0.02f));
        decay = std::exp (-1.0 / (fs * 0.02));
        S = std::exp (-1.0 / (fs * 0.02));
        reset();
    }

    // Only stores the values; they become targets at the next process or reset.
    void setParameters (const ExciterParams& p) { params = p; }

    void takeTargets()
    {
        amount.target = std::clamp (params.amount, 0.0f, 1.0f);
        harmonics.target = std::clamp (params.harmonics, -1.0f, 1.0f);
        width.target = std::clamp (params.width, 0.0f, 2.0f);
        // Frequency glides in octaves above 1000 Hz, from 0 to 4; 4000 Hz is level 2.
        level.target = std::log2 (std::clamp (params.frequency, 1000.0f, 16000.0f) / 1000.0f);
    }

    void computeFilter()
    {
        const double fc = std::min (1000.0 * std::exp2 (double (level.current)), 0.45 * fs);
        const double g = std::tan (kPi * fc / fs);
        a1 = 1.0 / (1.0 + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }

    void computeWeights()
    {
        // Equal-power balance: harmonics -1 gives only the second harmonic, +1 only the third, and
        // 0 weights both by about 0.707.
        const double phi = (double (harmonics.current) + 1.0) * kPi / 4.0;
        cosPhi = std::cos (phi);
        sinPhi = std::sin (phi);
    }

    void clearChannels()
    {
        for (auto& ch : channel)
            ch = Channel {};
    }

    void reset()
    {
        clearChannels();
        takeTargets();
        amount.current = amount.target;
        harmonics.current = harmonics.target;
        width.current = width.target;
        level.current = level.target;
        computeFilter();
        computeWeights();
        prime = true;
        gainReadingDb = 0.0f;
    }

    double highPass (Section& s, double x) const
    {
        const double v3 = x - s.ic2;
        const double v1 = a1 * s.ic1 + a2 * v3;
        const double v2 = s.ic2 + a2 * s.ic1 + a3 * v3;
        s.ic1 = 2.0 * v1 - s.ic1;
        s.ic2 = 2.0 * v2 - s.ic2;
        return x - k * v1 - v2;
    }

    static double zeroBelow (double v) { return std::abs (v) < 1e-30 ? 0.0 : v; }

    float generate (Channel& ch, float input, float a) const
    {
        const double x = input;
        const double p = highPass (ch.first, x);
        // Instant attack with a 20 ms decay. env is never below the current magnitude of p, so u
        // stays within -1 to 1.
        ch.env = std::abs (p) > ch.env ? std::abs (p) : ch.env * decay;
        if (ch.env < 1e-30)
            ch.env = 0.0;
        const double u = p / (ch.env + 1e-9);
        // The polynomials 4u^3 - 3u and 2u^2 - 1 turn a full-scale cosine into its third and
        // second harmonics. Multiplying by env restores the level, so loudness does not change the
        // harmonic mix.
        const double t = (sinPhi * u * (4.0 * u * u - 3.0) + cosPhi * (2.0 * u * u - 1.0)) * ch.env;
        // c and q are running averages of t * p and p * p. Their ratio is how much of p is
        // contained in t, and subtracting that share keeps the harmonics from boosting or
        // cancelling the fundamental.
        ch.c = zeroBelow (t * p + (ch.c - t * p) * S);
        ch.q = zeroBelow (p * p + (ch.q - p * p) * S);
        const double r = t - ch.c / (ch.q + 1e-20) * p;
        return float (x + a * std::sqrt (double (a)) * highPass (ch.second, r));
    }

    static float limit (float v)
    {
        const float m = std::abs (v);
        // Unchanged up to 3, then bends towards a ceiling of 4; an input of 4 gives about 3.76.
        return m > 3.0f ? std::copysign (3.0f + std::tanh (m - 3.0f), v) : v;
    }

    void process (float* left, float* right, int n)
    {
        takeTargets();
        float inputPeak = 0.0f, outputPeak = 0.0f;
        bool active = false;

        for (int i = 0; i < n; ++i)
        {
            amount.step();
            if (harmonics.step())
                computeWeights();
            width.step();
            if (! isExactly (level.current, level.target))
            {
                ++counter;
                // The filter is redesigned only on the 16th sample of a moving glide, and the
                // count carries over between blocks.
                if (counter > 15)
                {
                    counter = 0;
                    level.step();
                    computeFilter();
                }
            }

            float L = left[i], R = right[i];
            inputPeak = std::max (inputPeak, std::max (std::abs (L), std::abs (R)));

            const float a = amount.current;
            if (a > 0.0f)
            {
                // Memory left from before a silent stretch of amount is dropped when it rises
                // above zero again.
                if (prime)
                {
                    clearChannels();
                    prime = false;
                }
                L = generate (channel[0], L, a);
                R = generate (channel[1], R, a);
                active = true;
            }
            else
            {
                prime = true;
            }

            if (! isExactly (width.current, 1.0f))
            {
                const float mid = (L + R) * 0.5f;
                const float side = (L - R) * 0.5f * width.current;
                L = mid + side;
                R = mid - side;
                active = true;
            }

            // active stays set for the rest of the block. A block with amount at 0 and width at 1
            // throughout bypasses the limiter, so its samples leave unchanged even above 3.
            if (active)
            {
                L = limit (L);
                R = limit (R);
            }

            left[i] = L;
            right[i] = R;
            outputPeak = std::max (outputPeak, std::max (std::abs (L), std::abs (R)));
        }

        gainReadingDb = active && inputPeak > 1e-6f
                            ? float (20.0 * std::log10 (double (std::max (outputPeak, 1e-9f)) / double (inputPeak)))
                            : 0.0f;
    }
};
} // namespace literal
