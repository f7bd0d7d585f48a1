/*
 * Adds a clipped middle band of the signal back onto the dry input, low-passes the sum, then
 * applies makeup gain, wet blend and stereo width. setParameters moves the targets and may start a
 * mode crossfade; process glides towards them and hands each sample to sample(), which reads the
 * glides and tone-filter coefficients process has just set. prepare has to run before process: it
 * supplies the rate, the glide speeds and the one-pole gains, and puts every glide on its target.
 */
#pragma once

// The Overdrive model written out step by step, one sample and one channel at a time, with no
// shortcuts: the tone filter is redesigned every 16 samples whether it moved or not, every glide
// is stepped on every sample, every curve is the textbook formula. Test-only; the engine must
// stay within rounding of it.

#include "dsp/OverdriveEngine.h"
#include "LiteralBlocks.h"
#include "dsp/ExactCompare.h"

#include <algorithm>
#include <cmath>

namespace literal
{
struct Overdrive
{
    // A double-precision glide: per-sample step, and n steps at once in closed form.
    struct Glide
    {
        double current = 0.0, target = 0.0, alpha = 0.0;

        // A glide lands exactly on its target once it is within a billionth of it (of 1.0 for
        // smaller targets). The exact comparisons in process rely on this landing.
        bool snaps() const { return std::max (std::abs (target), 1.0) * 0.000000001 >= std::abs (target - current); }
        void step() { current = snaps() ? target : current + (target - current) * alpha; }
        // After n steps a share of (1 - alpha)^n of the distance is left, so this equals n calls
        // of step() apart from rounding and the snap.
        void advance (int n) { current = snaps() ? target : current + (1.0 - std::pow (1.0 - alpha, double (n))) * (target - current); }
    };

    struct Channel
    {
        OnePole bandHigh, bandLow, dc;
        double ic1 = 0.0, ic2 = 0.0;
    };

    // Makeup in dB: one row per mode, one column per 0.1 of drive.
    static constexpr double makeupTable[3][11] = {
        { 0, -0.17, -1.71, -3.23, -4.40, -5.20, -5.70, -6.00, -6.18, -6.28, -6.34 },
        { 0, -0.19, -1.95, -3.78, -5.03, -5.71, -6.06, -6.23, -6.32, -6.37, -6.39 },
        { 0, -0.18, -1.79, -3.33, -4.65, -5.80, -6.82, -7.73, -8.55, -9.31, -10.00 },
    };

    OverdriveParams params;
    double fs = 0.0;
    Glide driveGain, makeup, wet, tone, width;
    int mode = 0, previousMode = 0;
    double progress = 1.0, progressStep = 0.0;
    double G720 = 0.0, G6000 = 0.0, G10 = 0.0;
    const double k = 1.414213562373095;
    double a1 = 0.0, a2 = 0.0, a3 = 0.0;
    Channel channel[2];
    bool bypassFlag = false;
    float gainReadingDb = 0.0f;

    static double finiteOr (float v, double fallback) { return std::isfinite (v) ? double (v) : fallback; }

    // Every curve has slope 1 at zero. Mode 0 levels off at 0.25, mode 1 at 0.28 above zero and
    // 0.22 below; mode 2 levels off at 0.15 below zero but keeps growing logarithmically above it.
    static double curve (int m, double v)
    {
        auto limited = [] (double x, double P) {
            const double u = x / P;
            return P * u / std::pow (1.0 + u * u * u * u, 0.25);
        };
        if (m == 0)
            return v / std::sqrt (1.0 + 16.0 * v * v);
        if (m == 1)
            return limited (v, v >= 0.0 ? 0.28 : 0.22);
        return v >= 0.0 ? 0.2 * std::asinh (v / 0.2) : limited (v, 0.15);
    }

    static double onePoleG (double f, double rate)
    {
        // The cap keeps the tangent finite and positive, so the returned gain stays between 0 and
        // 1 even when f lies above half the rate.
        const double g = std::tan (kPi * std::min (f, 0.49 * rate) / rate);
        return g / (1.0 + g);
    }

    void targets()
    {
        // Non-finite values are replaced first, because std::clamp would let a NaN through.
        const double d = std::clamp (finiteOr (params.drive, 0.0), 0.0, 1.0);
        const int m = std::clamp (params.mode, 0, 2);
        driveGain.target = d > 0.0 ? std::pow (10.0, 36.0 * d / 20.0) : 1.0;
        if (d > 0.0)
        {
            // Drive 1.0 would give index 10; holding it at 9 keeps i + 1 inside the row and makes
            // f 1. Drive 0.25 in mode 0 gives i = 2, f = 0.5 and -2.47 dB.
            const int i = std::min (int (std::floor (10.0 * d)), 9);
            const double f = 10.0 * d - i;
            makeup.target = std::pow (10.0, (makeupTable[m][i] + (makeupTable[m][i + 1] - makeupTable[m][i]) * f) / 20.0);
        }
        else
        {
            makeup.target = 1.0;
        }
        wet.target = std::min (10.0 * d, 1.0);
        tone.target = std::clamp (finiteOr (params.tone, 0.0), -1.0, 1.0);
        width.target = std::clamp (finiteOr (params.width, 1.0), 0.0, 2.0);
    }

    void setParameters (const OverdriveParams& p)
    {
        params = p;
        targets();
        const int m = std::clamp (p.mode, 0, 2);
        if (m != mode)
        {
            // A change during a crossfade starts a new one from the mode that was fading in; the
            // older curve drops out.
            previousMode = mode;
            mode = m;
            progress = 0.0;
        }
    }

    void prepare (double rate)
    {
        fs = rate > 0.0 ? rate : 44100.0;
        for (auto* g : { &driveGain, &makeup, &wet, &tone, &width })
            g->alpha = 1.0 - std::exp (-1.0 / (fs * 0.02));
        G720 = onePoleG (720.0, fs);
        G6000 = onePoleG (6000.0, fs);
        G10 = onePoleG (10.0, fs);
        // The crossfade lasts 5 ms: 221 samples at 44100 Hz.
        progressStep = 1.0 / (fs * 0.005);
        targets();
        for (auto* g : { &driveGain, &makeup, &wet, &tone, &width })
            g->current = g->target;
        mode = previousMode = std::clamp (params.mode, 0, 2);
        progress = 1.0;
        reset();
    }

    void reset()
    {
        for (auto& ch : channel)
            ch = Channel {};
        gainReadingDb = 0.0f;
    }

    double sample (Channel& ch, double x)
    {
        ch.bandHigh.G = G720;
        ch.bandLow.G = G6000;
        ch.dc.G = G10;
        const double h = x - ch.bandHigh.low (x);
        const double band = ch.bandLow.low (h);
        // Only the gain above 1 drives the curve, so at gain 1 nothing is added to x.
        const double v = (driveGain.current - 1.0) * band;
        double c = curve (mode, v);
        if (progress < 1.0)
            c = (1.0 - progress) * curve (previousMode, v) + progress * c;
        // The uneven curves of modes 1 and 2 create an offset, which the 10 Hz low-pass tracks and
        // removes.
        const double y = x + (c - ch.dc.low (c));

        const double v3 = y - ch.ic2;
        const double v1 = a1 * ch.ic1 + a2 * v3;
        const double v2 = ch.ic2 + a2 * ch.ic1 + a3 * v3;
        ch.ic1 = 2.0 * v1 - ch.ic1;
        ch.ic2 = 2.0 * v2 - ch.ic2;
        const double l = v2;

        return wet.current >= 1.0 ? l * makeup.current : x + wet.current * (l * makeup.current - x);
    }

    static void flush (double& s)
    {
        if (std::abs (s) < 1e-25)
            s = 0.0;
    }

    void process (float* left, float* right, int n)
    {
        float inputPeak = 0.0f;
        for (int i = 0; i < n; ++i)
            inputPeak = std::max (inputPeak, std::max (std::abs (left[i]), std::abs (right[i])));

        // Current values count as well as targets, so a glide still on its way to neutral is
        // processed to its end.
        const bool bypassed = isExactly (driveGain.current, 1.0) && isExactly (driveGain.target, 1.0) && isExactly (wet.current, 0.0) && isExactly (wet.target, 0.0);
        if (bypassed)
        {
            if (! bypassFlag)
            {
                for (auto& ch : channel)
                    ch = Channel {};
                gainReadingDb = 0.0f;
                bypassFlag = true;
            }
            // No curve is heard here, so a pending crossfade is finished at once, while tone and
            // makeup keep gliding for when drive returns.
            progress = 1.0;
            previousMode = mode;
            tone.advance (n);
            makeup.advance (n);
        }
        else
        {
            bypassFlag = false;
            for (int start = 0; start < n; start += 16)
            {
                const int length = std::min (16, n - start);
                // Tone moves before the design, so a block uses the value reached at its end.
                // Blocks restart with each call: 17 samples make blocks of 16 and 1.
                tone.advance (length);
                // Tone 0 gives 4200 Hz and tone 1 about 13646 Hz; at a rate of 22050 Hz the cap of
                // 10804.5 Hz takes over.
                const double fc = std::min (0.49 * fs, std::clamp (4200.0 * std::pow (2.0, 1.7 * tone.current), 400.0, 16000.0));
                const double g = std::tan (kPi * fc / fs);
                a1 = 1.0 / (1.0 + g * (g + k));
                a2 = g * a1;
                a3 = g * a2;

                for (int i = start; i < start + length; ++i)
                {
                    driveGain.step();
                    makeup.step();
                    wet.step();
                    if (progress < 1.0)
                        progress = std::min (progress + progressStep, 1.0);
                    left[i] = float (sample (channel[0], left[i]));
                    right[i] = float (sample (channel[1], right[i]));
                }
            }
            // Decaying states are zeroed before they reach the slow subnormal range.
            for (auto& ch : channel)
                for (double* s : { &ch.bandHigh.s, &ch.bandLow.s, &ch.dc.s, &ch.ic1, &ch.ic2 })
                    flush (*s);
        }

        // Width lies outside the bypass decision, so it also works on an otherwise untouched
        // signal.
        if (! (isExactly (width.target, 1.0) && isExactly (width.current, 1.0)))
            for (int i = 0; i < n; ++i)
            {
                width.step();
                const double mid = (double (left[i]) + double (right[i])) / 2.0;
                const double side = (double (left[i]) - double (right[i])) / 2.0 * width.current;
                left[i] = float (mid + side);
                right[i] = float (mid - side);
            }

        float outputPeak = 0.0f;
        for (int i = 0; i < n; ++i)
            outputPeak = std::max (outputPeak, std::max (std::abs (left[i]), std::abs (right[i])));
        gainReadingDb = bypassed || double (inputPeak) < 1e-9
                            ? 0.0f
                            : float (20.0 * std::log10 (std::max (double (outputPeak), 1e-9) / double (inputPeak)));
    }
};
} // namespace literal
