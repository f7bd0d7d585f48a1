/*
 * Folds a stereo buffer through a sine in place, blends the result with its rectified form, and
 * then scales the width. process steps the glides and the mode fade, derives one phase offset and
 * one pair of blend weights per sample for both channels, and runs two DC trackers per channel.
 * prepare must run first, as it sets the rate, the glide speed and the tracker coefficients. When
 * fold is at rest in mode 0 and the trackers have drained, samples pass through untouched apart
 * from width.
 */
#pragma once

// The Fold model written out step by step, one sample and one channel at a time, with no
// shortcuts: every glide and the fade are stepped on every sample, the weights and the offset are
// worked out afresh for each sample. Test-only; the engine must stay within rounding of it.

#include "dsp/FoldEngine.h"
#include "dsp/ExactCompare.h"

#include <algorithm>
#include <cmath>

namespace literal
{
struct Fold
{
    struct Glide
    {
        double current = 0.0, target = 0.0, alpha = 0.0;

        bool snaps() const { return std::max (std::abs (target), 1.0) * 0.000000001 >= std::abs (target - current); }
        void step() { current = snaps() ? target : current + (target - current) * alpha; }
        void advance (int n) { current = snaps() ? target : current + (1.0 - std::pow (1.0 - alpha, double (n))) * (target - current); }
    };

    // Tracks the slow part of x; callers subtract the result from x to remove DC.
    struct Pole
    {
        double G = 0.0, s = 0.0;

        double low (double x)
        {
            const double v = (x - s) * G;
            const double lp = v + s;
            s = lp + v;
            return lp;
        }
    };

    FoldParams params;
    double fs = 0.0;
    Glide depth, gain, symmetry, width;
    int mode = 0, previous = 0;
    double fade = 1.0, fadeStep = 0.0;
    double angle = 0.0, angleSine = 0.0;
    Pole foldDc[2], rectifiedDc[2];
    float gainReadingDb = 0.0f;

    // Weights of the folded and the rectified signal, indexed by mode. In mode 1, DC removal
    // aside, 0.845 * (y + |y|) gives 1.69 * y for positive y and 0 for negative y.
    static constexpr double direct[] = { 1.0, 0.845, 0.0 };
    static constexpr double rectified[] = { 0.0, 0.845, 1.68 };

    static float clean (float v, float lo, float hi, float otherwise) { return std::isfinite (v) ? std::clamp (v, lo, hi) : otherwise; }

    void targets()
    {
        const float f = clean (params.fold, 0.0f, 1.0f, 0.0f);
        depth.target = 18.84955592153876 * double (f);
        if (f <= 0.0f)
            gain.target = 1.0;
        else
        {
            static const float table[] = { 0.0f, 0.23f, 0.91f, 1.95f, 3.24f, 4.62f, 5.97f, 7.19f, 8.29f, 9.27f, 10.15f };
            const float x = 10.0f * f;
            // The cap keeps i + 1 inside the table at fold 1. At fold 0.25, x is 2.5 and db is
            // halfway from 0.91 to 1.95: 1.43 dB, a gain of about 1.18.
            const int i = std::min (int (x), 9);
            const float db = table[i] + (table[i + 1] - table[i]) * (x - float (i));
            gain.target = double (std::pow (10.0f, db / 20.0f));
        }
        symmetry.target = clean (params.symmetry, -1.0f, 1.0f, 0.0f);
        width.target = clean (params.width, 0.0f, 2.0f, 1.0f);
    }

    void setParameters (const FoldParams& p)
    {
        params = p;
        targets();
        const int m = std::clamp (p.rectify, 0, 2);
        // fade starts at 0 here and reaches 1 after 5 ms of processing, 240 samples at 48000 Hz.
        if (m != mode)
        {
            previous = mode;
            mode = m;
            fade = 0.0;
        }
    }

    void prepare (double rate, const FoldParams& p)
    {
        setParameters (p);
        fs = rate > 0.0 ? rate : 44100.0;
        const double alpha = 1.0 - std::exp (-1.0 / (fs * 0.02));
        depth.alpha = gain.alpha = symmetry.alpha = width.alpha = alpha;
        fadeStep = 1.0 / (0.005 * fs);
        const double g2 = std::tan (kPi * std::min (2.0, 0.49 * fs) / fs);
        const double g5 = std::tan (kPi * std::min (5.0, 0.49 * fs) / fs);
        for (int ch = 0; ch < 2; ++ch)
        {
            foldDc[ch].G = g2 / (1.0 + g2);
            rectifiedDc[ch].G = g5 / (1.0 + g5);
        }
        targets();
        depth.current = depth.target;
        gain.current = gain.target;
        symmetry.current = symmetry.target;
        width.current = width.target;
        // Overrides the crossfade that setParameters may have started above, so playback begins
        // settled in the chosen mode.
        mode = previous = std::clamp (params.rectify, 0, 2);
        fade = 1.0;
        reset();
    }

    void reset()
    {
        for (int ch = 0; ch < 2; ++ch)
            foldDc[ch].s = rectifiedDc[ch].s = 0.0;
        // angle and angleSine are a cached pair and must change together; 0 and 0 match because
        // sin(0) is 0.
        angle = angleSine = 0.0;
        gainReadingDb = 0.0f;
    }

    void process (float* left, float* right, int n)
    {
        float* data[] = { left, right };
        float inputPeak = 0.0f;
        for (int i = 0; i < n; ++i)
            inputPeak = std::max ({ inputPeak, std::abs (left[i]), std::abs (right[i]) });

        // The tracker test keeps the full path running until the DC correction has faded out,
        // which avoids a step in the output when the bypass takes over.
        bool quiet = isExactly (depth.current, 0.0) && isExactly (depth.target, 0.0) && mode == 0 && fade >= 1.0;
        for (int ch = 0; ch < 2; ++ch)
            quiet = quiet && std::abs (foldDc[ch].s) < 1e-12 && std::abs (rectifiedDc[ch].s) < 1e-12;

        if (quiet)
        {
            for (int ch = 0; ch < 2; ++ch)
                foldDc[ch].s = rectifiedDc[ch].s = 0.0;
            previous = mode;
            gain.advance (n);
            symmetry.advance (n);
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                depth.step();
                gain.step();
                symmetry.step();
                if (fade < 1.0)
                    fade = std::min (fade + fadeStep, 1.0);
                const double f = depth.current, g = gain.current, s = symmetry.current, u = fade;

                const double a = std::min (1.413716694115407, f / 2.0) * s;
                if (! isExactly (a, angle))
                {
                    angle = a;
                    angleSine = std::sin (a);
                }
                // Dividing by f undoes the scaling of x inside the sine, so with no offset small
                // signals have gain g. A depth of 0 is handled apart, since y is then simply x.
                const double k = f > 0.0 ? g / f : 0.0;

                double A = direct[mode], B = rectified[mode];
                if (u < 1.0)
                {
                    A = (1.0 - u) * direct[previous] + u * direct[mode];
                    B = (1.0 - u) * rectified[previous] + u * rectified[mode];
                }
                if ((f > 0.0 && mode == 2) || (u < 1.0 && previous == 2))
                {
                    const double w = u >= 1.0 ? 1.0 : (previous == 2 ? 1.0 - u : u);
                    // Raises the mode 2 weight from 1.68 to 1.68 * exp(0.0189 * f), about 2.40 at
                    // full fold. w applies the rise only to mode 2's share of a crossfade.
                    B = B + (std::exp (0.018934169637718552 * f) - 1.0) * 1.68 * w;
                }

                // Decided before the channel loop because the loop changes the trackers. A tracker
                // that still holds a value keeps following |y| even when B is 0.
                const bool rectifying = B > 0.0 || ! isExactly (rectifiedDc[0].s, 0.0) || ! isExactly (rectifiedDc[1].s, 0.0);

                for (int ch = 0; ch < 2; ++ch)
                {
                    const double x = data[ch][i];
                    double y = x;
                    if (f > 0.0)
                    {
                        const double phase = f * x + a;
                        // At small f the factor k is large and would magnify single-precision
                        // rounding; from 0.5 upward k is at most 2 * g.
                        const double sine = f < 0.5 ? std::sin (phase) : double (std::sin (float (phase)));
                        // Subtracting the sine of the offset makes zero input give zero output at
                        // any symmetry.
                        y = (sine - angleSine) * k;
                    }
                    // Only the difference made by folding is DC-filtered, so an offset already
                    // present in x is kept.
                    const double d = (y - x) - foldDc[ch].low (y - x);
                    double o = (x + d) * A;
                    if (rectifying)
                    {
                        const double r = std::abs (y) - rectifiedDc[ch].low (std::abs (y));
                        o = o + r * B;
                    }
                    data[ch][i] = float (o);
                }
            }

            for (int ch = 0; ch < 2; ++ch)
            {
                if (std::abs (foldDc[ch].s) < 1e-25)
                    foldDc[ch].s = 0.0;
                double& s5 = rectifiedDc[ch].s;
                // Once mode 0 has settled, the looser 1e-12 limit lets the tracker reach exact
                // zero, which ends the rectifying work.
                if (std::abs (s5) < 1e-25 || (isExactly (rectified[mode], 0.0) && fade >= 1.0 && std::abs (s5) < 1e-12))
                    s5 = 0.0;
            }
        }

        if (! (isExactly (width.target, 1.0) && isExactly (width.current, 1.0)))
            for (int i = 0; i < n; ++i)
            {
                width.step();
                const double L = left[i], R = right[i];
                const double mid = (L + R) / 2.0, side = (L - R) / 2.0 * width.current;
                left[i] = float (mid + side);
                right[i] = float (mid - side);
            }

        float outputPeak = 0.0f;
        for (int i = 0; i < n; ++i)
            outputPeak = std::max ({ outputPeak, std::abs (left[i]), std::abs (right[i]) });

        // The 1e-9 floors avoid dividing by silence and taking the logarithm of zero. The quiet
        // path reads 0 dB even if width changed the peak.
        gainReadingDb = quiet || inputPeak < 1e-9 ? 0.0f
                                                  : float (20.0 * std::log10 (std::max (double (outputPeak), 1e-9) / double (inputPeak)));
    }
};
} // namespace literal
