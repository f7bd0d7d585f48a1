/*
 * Runs a stereo block in place through a drive stage with a sagging ceiling, a presence shelf, a
 * width control and a soft limiter, then turns the input and output peaks into a gain reading.
 * setParameters only stores the controls; process picks them up once per call and glides towards
 * them sample by sample, recomputing the derived gains as they move. Both channels share those
 * gains but keep their own envelope and filter state. prepare must come before process, since it
 * sets the time constants and the starting state.
 */
#pragma once

// The Tube Power model written out step by step, one sample and one channel at a time, with no
// shortcuts: every division is done, every group is recomputed where its inputs move. Test-only;
// the engine must stay within rounding of it.

#include "dsp/TubePowerEngine.h"
#include "LiteralBlocks.h"
#include "dsp/ExactCompare.h"

#include <algorithm>
#include <cmath>

namespace literal
{
struct TubePower
{
    TubePowerParams params;
    double fs = 0.0;
    Smoother drive, sag, bias, presence, width;
    double presenceG = 0.0;
    float attack = 0.0f, release = 0.0f;
    // drive group
    float G = 0.0f, outputGain = 0.0f, wetMix = 0.0f, crossoverWidth = 0.0f, sagDepth = 0.0f, J = 0.0f;
    double presenceM1 = 0.0;
    double presenceState[2] = { 0.0, 0.0 };
    float env[2] = { 0.0f, 0.0f };
    float gainReadingDb = 0.0f;

    TubePower() { width.current = width.target = 1.0f; }

    // The rational curve reaches 1 with zero slope at x = 3 (3 * 36 / 108 = 1). Further out it
    // would climb past 1, so both ends are pinned.
    static float padeTanh (float x)
    {
        if (x >= 3.0f) return 1.0f;
        if (x <= -3.0f) return -1.0f;
        const float x2 = x * x;
        return x * (27.0f + x2) / (27.0f + 9.0f * x2);
    }

    void prepare (double rate, const TubePowerParams& p)
    {
        params = p;
        fs = rate > 0.0 ? rate : 44100.0;
        const float c = std::exp (-1.0f / (float (fs) * 0.02f));
        for (auto* s : { &drive, &sag, &bias, &presence, &width })
            s->coeff = c;
        // The 0.45 cap keeps the tangent's argument below pi / 2; it takes over at rates under
        // about 7.8 kHz.
        const double g = std::tan (kPi * std::min (3500.0, 0.45 * fs) / fs);
        presenceG = g / (1.0 + g);
        attack = std::exp (-1.0f / (float (fs) * 0.01f));
        release = std::exp (-1.0f / (float (fs) * 0.2f));
        reset();
    }

    void setParameters (const TubePowerParams& p) { params = p; }

    void takeTargets()
    {
        drive.target = std::clamp (params.drive, 0.0f, 1.0f);
        sag.target = std::clamp (params.sag, 0.0f, 1.0f);
        bias.target = std::clamp (params.bias, -1.0f, 1.0f);
        presence.target = std::clamp (params.presence, -1.0f, 1.0f);
        width.target = std::clamp (params.width, 0.0f, 2.0f);
    }

    void reset()
    {
        presenceState[0] = presenceState[1] = 0.0;
        env[0] = env[1] = 0.0f;
        takeTargets();
        for (auto* s : { &drive, &sag, &bias, &presence, &width })
            s->current = s->target;
        // Nothing is left to glide, so process would not compute these groups until a control
        // moved.
        driveGroup();
        presenceGain();
        gainReadingDb = 0.0f;
    }

    void driveGroup()
    {
        const float d = drive.current, s = sag.current, b = bias.current;
        const float pos = std::max (b, 0.0f), neg = std::max (-b, 0.0f);
        G = 0.5f * std::pow (12.0f, d);
        // Dividing by G takes the input gain back out and leaves a net level: 2.6 dB at full drive
        // with sag and bias at 0, 8.4 dB with full sag.
        outputGain = std::pow (10.0f, ((2.6f + 4.8f * s + 1.9f * pos + pos * s) * (d * d) + 0.5f * neg + s) / 20.0f) / G;
        wetMix = std::min (d / 0.05f, 1.0f);
        // Negative bias widens the crossover dip from 0.015 to 0.8; positive bias closes it,
        // reaching 0 at 1.
        crossoverWidth = b < 0.0f ? 0.015f - 0.785f * b : (1.0f - b) * 0.015f;
        sagDepth = 2.5f * s;
        J = 1.0f - 0.35f * pos;
    }

    void presenceGain() { presenceM1 = std::pow (10.0, 6.0 * double (presence.current) / 20.0) - 1.0; }

    float powerStage (float x, float& e)
    {
        const float u = G * x;
        // The gain dips to 1 - crossoverWidth around zero: at a width of 0.8 it is 0.2 for u = 0
        // and about 0.92 for u = 0.1.
        const float c = 1.0f - crossoverWidth / std::sqrt ((100.0f * u) * (100.0f * u) + 1.0f);
        float g = 1.0f, a = 1.0f;
        if (sagDepth > 0.0f)
        {
            // e still holds the level from before this sample, so the sag feeds back one sample
            // late. Full sag with e = 0.4 gives g = 1 / (2.5 * 0.4 + 1) = 0.5.
            g = 1.0f / (sagDepth * e + 1.0f);
            a = std::sqrt (g);
        }
        // Dividing by J * g before the curve and multiplying after it lowers the ceiling but keeps
        // the small-signal slope; only a turns quiet signals down.
        const float k = c * u / (J * g);
        const float f = padeTanh (k);
        const float y = f * J * g * a;
        const float level = std::abs (y) / J;
        e = level + (e - level) * (level > e ? attack : release);
        if (e < 1e-20f)
            e = 0.0f;
        return x + wetMix * (y * outputGain - x);
    }

    static float limit (float v)
    {
        if (std::abs (v) > 3.0f)
            return (v < 0.0f ? -1.0f : 1.0f) * (3.0f + std::tanh (std::abs (v) - 3.0f));
        return v;
    }

    void process (float* left, float* right, int n)
    {
        takeTargets();
        float inPeak = 0.0f, outPeak = 0.0f;
        bool active = false;
        for (int i = 0; i < n; ++i)
        {
            if (! isExactly (drive.current, drive.target) || ! isExactly (sag.current, sag.target) || ! isExactly (bias.current, bias.target))
            {
                drive.step();
                sag.step();
                bias.step();
                driveGroup();
            }
            if (! isExactly (presence.current, presence.target))
            {
                presence.step();
                presenceGain();
            }
            if (! isExactly (width.current, width.target))
                width.step();

            inPeak = std::max (inPeak, std::max (std::abs (left[i]), std::abs (right[i])));
            float v[2] = { left[i], right[i] };
            if (wetMix > 0.0f)
            {
                v[0] = powerStage (v[0], env[0]);
                v[1] = powerStage (v[1], env[1]);
                active = true;
            }
            else
            {
                // Without drive the envelope is cleared, so returning drive does not start with
                // old sag.
                env[0] = env[1] = 0.0f;
            }

            for (int ch = 0; ch < 2; ++ch)
            {
                const double x = v[ch];
                const double v1 = (x - presenceState[ch]) * presenceG;
                const double lp = v1 + presenceState[ch];
                // The low-pass keeps running at presence 0, so the shelf finds current state when
                // the control moves.
                presenceState[ch] = lp + v1;
                if (! isExactly (presenceM1, 0.0))
                    v[ch] = float (x + (x - lp) * presenceM1);
            }
            if (! isExactly (presenceM1, 0.0))
                active = true;

            if (! isExactly (width.current, 1.0f))
            {
                const float mid = (v[0] + v[1]) * 0.5f, side = (v[0] - v[1]) * 0.5f * width.current;
                v[0] = mid + side;
                v[1] = mid - side;
                active = true;
            }
            // Once a stage has acted, active holds for the rest of the call. While all are
            // neutral, even samples above 3 pass unchanged.
            if (active)
            {
                v[0] = limit (v[0]);
                v[1] = limit (v[1]);
            }
            left[i] = v[0];
            right[i] = v[1];
            outPeak = std::max (outPeak, std::max (std::abs (v[0]), std::abs (v[1])));
        }

        for (double& s : presenceState)
            if (std::abs (s) < 1e-30)
                s = 0.0;
        // The 1e-9 floor keeps the logarithm finite when the output is silent.
        gainReadingDb = active && inPeak > 1e-6f
                            ? float (20.0 * std::log10 (double (std::max (outPeak, 1e-9f)) / double (inPeak)))
                            : 0.0f;
    }
};
} // namespace literal
