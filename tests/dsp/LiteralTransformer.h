/*
 * Saturates only the part of the signal below the iron corner, then applies a treble-loss
 * low-pass, width and a limiter. setParameters sets smoother targets; process steps them, has
 * filterRefresh and driveRefresh rebuild the shared values when their smoothed inputs move, and
 * sends each channel through channelSample. reset puts the smoothers on their targets before
 * rebuilding, so a setting made before prepare applies at once.
 */
#pragma once

// The Transformer model written out step by step, one sample and one channel at a time, with no
// shortcuts: every smoother steps every sample, every division is done. Test-only; the engine must
// stay within rounding of it.

#include "dsp/TransformerEngine.h"
#include "LiteralBlocks.h"
#include "dsp/ExactCompare.h"

#include <algorithm>
#include <cmath>

namespace literal
{
struct Transformer
{
    struct Channel
    {
        double ironG = 0.0, ironState = 0.0;
        double k = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0, ic1 = 0.0, ic2 = 0.0;
    };

    TransformerParams params;
    double fs = 48000.0;
    Smoother drive, iron, hfLoss, width;
    double G = 1.0, inverseG = 1.0, wetMix = 0.0, outputGain = 1.0;
    // The smoothed values behind the present coefficients; a difference calls for a refresh.
    float driveFor = 0.0f, ironFor = 0.0f, hfLossFor = 0.0f;
    int counter = 0;
    bool neutral = false;
    float gainReadingDb = 0.0f;
    Channel ch[2];

    Transformer()
    {
        // These defaults amount to the neutral state. They are set before prepare so that its
        // reset adopts them.
        TransformerParams p;
        p.drive = 0.0f;
        p.iron = 80.0f;
        p.hfLoss = 0.0f;
        p.width = 1.0f;
        setParameters (p);
        prepare (48000.0);
    }

    void prepare (double rate)
    {
        fs = rate > 0.0 ? rate : 48000.0;
        const float c = std::exp (-1.0f / (float (fs) * 0.02f));
        for (auto* s : { &drive, &iron, &hfLoss, &width })
            s->coeff = c;
        reset();
    }

    void setParameters (const TransformerParams& p)
    {
        params = p;
        drive.target = std::clamp (p.drive, 0.0f, 1.0f);
        iron.target = std::clamp (p.iron, 20.0f, 300.0f);
        hfLoss.target = std::clamp (p.hfLoss, 0.0f, 1.0f);
        width.target = std::clamp (p.width, 0.0f, 2.0f);
    }

    void reset()
    {
        for (auto& c : ch)
            c.ironState = c.ic1 = c.ic2 = 0.0;
        // Comes before the two refresh calls, which read the current values.
        for (auto* s : { &drive, &iron, &hfLoss, &width })
            s->current = s->target;
        counter = 0;
        gainReadingDb = 0.0f;
        filterRefresh();
        driveRefresh();
    }

    void driveRefresh()
    {
        const double d = drive.current;
        // Up to 24 dB, a factor of about 15.8, into the curve.
        G = std::pow (10.0, 24.0 * d / 20.0);
        inverseG = 1.0 / G;
        // Fully wet from drive 0.125 upwards.
        wetMix = std::min (8.0 * d, 1.0);
        outputGain = std::pow (10.0, 2.0 * d * d / 20.0);
        driveFor = drive.current;
    }

    void filterRefresh()
    {
        // Below 0.15 the filter design stands still and channelSample fades it in instead.
        const double b = std::max (double (hfLoss.current), 0.15);
        const double Q = 0.65 + 0.4 * b;
        // Falls from about 21046 Hz at b = 0.15 to 10000 Hz at b = 1, but no higher than 19845 Hz
        // at a rate of 44100 Hz.
        const double fc = std::min (24000.0 * std::pow (5.0 / 12.0, b), 0.45 * fs);
        const double D = 2.0 - 1.0 / (Q * Q);
        // The ratio of the -3 dB point to the filter's natural frequency. Dividing g by it puts
        // the -3 dB point at fc whatever Q is; at Q = 1.05 it is about 1.30.
        const double r = std::sqrt ((D + std::sqrt (D * D + 4.0)) / 2.0);
        const double g = std::tan (kPi * fc / fs) / r;
        const double k = 1.0 / Q;
        const double gi = std::tan (kPi * std::min (double (iron.current), 0.45 * fs) / fs);
        for (auto& c : ch)
        {
            c.k = k;
            c.a1 = 1.0 / (1.0 + g * (g + k));
            c.a2 = g * c.a1;
            c.a3 = g * c.a2;
            c.ironG = gi / (1.0 + gi);
        }
        ironFor = iron.current;
        hfLossFor = hfLoss.current;
    }

    static double padeTanh (double x)
    {
        if (x >= 3.0) return 1.0;
        if (x <= -3.0) return -1.0;
        return x * (27.0 + x * x) / (27.0 + 9.0 * x * x);
    }

    static float limit (float v)
    {
        if (std::abs (v) > 2.5f)
            return (v < 0.0f ? -1.0f : 1.0f) * (2.5f + 1.5f * std::tanh ((std::abs (v) - 2.5f) / 1.5f));
        return v;
    }

    float channelSample (Channel& c, float in)
    {
        const double x = in;
        // One-pole low-pass at the iron corner. It also runs at zero drive, so its state is
        // current when drive returns.
        const double v = (x - c.ironState) * c.ironG;
        const double lp = v + c.ironState;
        c.ironState = lp + v;

        double y = x;
        if (drive.current > 0.0f)
            y = (x + wetMix * (padeTanh (lp * G) / G - lp)) * outputGain;

        // The filter runs even at zero loss to keep its states in step with the signal.
        const double v3 = y - c.ic2;
        const double v1 = c.a1 * c.ic1 + c.a2 * v3;
        const double v2 = c.ic2 + c.a2 * c.ic1 + c.a3 * v3;
        c.ic1 = 2.0 * v1 - c.ic1;
        c.ic2 = 2.0 * v2 - c.ic2;
        if (hfLoss.current > 0.0f)
            y = y + std::min (double (hfLoss.current) * 6.666666666666667, 1.0) * (v2 - y);
        return float (y);
    }

    void process (float* left, float* right, int n)
    {
        // Iron is not checked, since it only shapes the saturation, which is off at zero drive.
        if (isExactly (drive.current, 0.0f) && isExactly (drive.target, 0.0f) && isExactly (hfLoss.current, 0.0f) && isExactly (hfLoss.target, 0.0f)
            && isExactly (width.current, 1.0f) && isExactly (width.target, 1.0f))
        {
            gainReadingDb = 0.0f;
            if (! neutral)
            {
                // Done once on entering, so later neutral calls leave samples and states alone.
                reset();
                neutral = true;
            }
            return;
        }
        neutral = false;

        float inPeak = 0.0f, outPeak = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            drive.step();
            hfLoss.step();
            width.step();
            iron.step();
            // The count carries over between calls, which keeps filter updates 16 samples apart
            // whatever the call size.
            if (++counter > 15)
            {
                counter = 0;
                if (! isExactly (iron.current, ironFor) || ! isExactly (hfLoss.current, hfLossFor))
                    filterRefresh();
            }
            // Drive is followed on every sample, not just on the 16-sample grid.
            if (! isExactly (drive.current, driveFor))
                driveRefresh();

            inPeak = std::max (inPeak, std::max (std::abs (left[i]), std::abs (right[i])));
            float l = channelSample (ch[0], left[i]);
            float r = channelSample (ch[1], right[i]);
            if (! isExactly (width.current, 1.0f))
            {
                const float mid = (l + r) * 0.5f, side = (l - r) * 0.5f * width.current;
                l = mid + side;
                r = mid - side;
            }
            // Applies to every processed sample, after width, because widening can raise the
            // peaks.
            l = limit (l);
            r = limit (r);
            left[i] = l;
            right[i] = r;
            outPeak = std::max (outPeak, std::max (std::abs (l), std::abs (r)));
        }

        // Width and limiter are part of the reading; near-silent input reads 0 dB.
        gainReadingDb = inPeak > 1e-6f && outPeak > 0.0f ? float (20.0 * std::log10 (double (outPeak) / double (inPeak))) : 0.0f;

        // Clears tiny leftovers so that a fading tail does not turn into slow subnormal
        // arithmetic.
        for (auto& c : ch)
            for (double* s : { &c.ironState, &c.ic1, &c.ic2 })
                if (std::abs (*s) < 1e-30)
                    *s = 0.0;
    }
};
} // namespace literal
