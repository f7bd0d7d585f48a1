/*
 * Runs a stereo block in place: each channel passes a driven, asymmetric curve set between two
 * low-frequency shelves, then a tone tilt, and the pair goes through width and a soft limiter.
 * Gains derived from the gliding controls are shared by the channels, while filters and envelopes
 * are kept per channel. At zero drive the curve is bypassed and marked for a fresh start, so no
 * old state returns with the drive. prepare must run before process, as it computes the filter
 * coefficients and settles the glides.
 */
#pragma once

// The Tube Preamp model written out step by step, one sample and one channel at a time, with no
// shortcuts: the curve calls pow for its three-halves power, every group is recomputed where its
// inputs move, nothing is hoisted out of the sample loop. Test-only; the engine must stay within
// rounding of it.

#include "dsp/TubePreampEngine.h"
#include "LiteralBlocks.h"
#include "dsp/ExactCompare.h"

#include <algorithm>
#include <cmath>

namespace literal
{
struct TubePreamp
{
    struct Channel
    {
        OnePole pre, post, tone, dc;
        float env = 0.0f;
    };

    TubePreampParams params;
    double fs = 0.0;
    Smoother drive, bias, warmth, tone, width;
    float attack = 0.0f, release = 0.0f;
    double g250 = 0.0;
    // drive group
    float inputGain = 0.0f, inverseInputGain = 0.0f, makeup = 0.0f, wetMix = 0.0f, sag = 0.0f;
    double o = 1.0, postCoeff = 0.0, postAmount = 0.0;
    // bias group
    float op = 0.0f, morph = 0.0f, curveOffset = 0.0f, curveNorm = 0.0f;
    // tone group
    double bassM1 = 0.0, trebleM1 = 0.0;
    // Set while the curve is bypassed; the next driven sample then seeds the filters from the
    // signal instead of using what they last held.
    bool prime = false;
    float gainReadingDb = 0.0f;
    Channel ch[2];

    TubePreamp() { width.current = width.target = 1.0f; }

    // A soft knee at 2: the slope is close to 1 well below it and 0.2 well above, with L (2) =
    // 1.84.
    static float L (float v) { return v - 0.4f * (std::sqrt ((v - 2.0f) * (v - 2.0f) + 0.16f) + (v - 2.0f)); }
    // A rounded max (x, 0), 0.075 at x = 0. It does not go negative, which the power of 1.5 relies
    // on.
    static float S (float x) { return (std::sqrt (x * x + 0.0225f) + x) / 2.0f; }
    static float dS (float x) { return (x / std::sqrt (x * x + 0.0225f) + 1.0f) / 2.0f; }
    // L and its slope at v = 0 in closed form, about -0.0158 and 0.992; biasGroup needs both to
    // centre and scale the curve.
    static float L0() { return -0.4f * (std::sqrt (4.16f) - 2.0f); }
    static float dL0() { return 1.0f - 0.4f * (1.0f - 2.0f / std::sqrt (4.16f)); }

    void prepare (double rate, const TubePreampParams& p)
    {
        params = p;
        fs = rate > 0.0 ? rate : 44100.0;
        const float c = std::exp (-1.0f / (float (fs) * 0.02f));
        for (auto* s : { &drive, &bias, &warmth, &tone, &width })
            s->coeff = c;
        attack = float (std::exp (-1.0 / (fs * 0.003)));
        release = float (std::exp (-1.0 / (fs * 0.12)));
        // Kept as a member because driveGroup scales it for the post-shelf, so it must be set
        // before reset runs.
        g250 = std::tan (kPi * 250.0 / fs);
        const double g800 = std::tan (kPi * 800.0 / fs), g8 = std::tan (kPi * 8.0 / fs);
        for (auto& c2 : ch)
        {
            c2.pre.G = g250 / (1.0 + g250);
            c2.tone.G = g800 / (1.0 + g800);
            c2.dc.G = g8 / (1.0 + g8);
        }
        reset();
    }

    void setParameters (const TubePreampParams& p) { params = p; }

    void takeTargets()
    {
        drive.target = std::clamp (params.drive, 0.0f, 1.0f);
        bias.target = std::clamp (params.bias, -1.0f, 1.0f);
        warmth.target = std::clamp (params.warmth, 0.0f, 1.0f);
        tone.target = std::clamp (params.tone, -1.0f, 1.0f);
        width.target = std::clamp (params.width, 0.0f, 2.0f);
    }

    void reset()
    {
        for (auto& c : ch)
        {
            c.pre.s = c.post.s = c.tone.s = c.dc.s = 0.0;
            c.env = 0.0f;
        }
        takeTargets();
        for (auto* s : { &drive, &bias, &warmth, &tone, &width })
            s->current = s->target;
        prime = true;
        biasGroup();
        toneGroup();
        driveGroup();
        gainReadingDb = 0.0f;
    }

    void makeupGain()
    {
        const float d = drive.current;
        // In dB this grows with the square of drive: at full drive, warmth 1 and bias 0 give 0.9
        // dB, warmth 0 and bias 1 give -1.3 dB.
        makeup = std::pow (10.0f, (0.2f + 0.7f * warmth.current - 1.5f * bias.current) * (d * d) / 20.0f);
    }

    void driveGroup()
    {
        const float d = drive.current;
        inputGain = 0.4f * std::pow (12.0f, d);
        inverseInputGain = 1.0f / inputGain;
        makeupGain();
        wetMix = std::min (d / 0.05f, 1.0f);
        sag = 0.1f * (d * d);
        // Warmth raises the lows by up to 9 dB (o about 2.82) ahead of the curve. The post-shelf
        // has its corner moved up by o and its low gain set to 1 / o, which makes it the exact
        // inverse of the pre-shelf: warmth changes how hard the lows hit the curve, not the linear
        // response.
        o = std::pow (10.0, 9.0 * double (warmth.current) / 20.0);
        postCoeff = o * g250 / (o * g250 + 1.0);
        postAmount = 1.0 / o - 1.0;
        for (auto& c : ch)
            c.post.G = postCoeff;
    }

    void biasGroup()
    {
        const float b = bias.current;
        const float pos = std::max (b, 0.0f), neg = std::max (-b, 0.0f);
        op = 1.6f - 0.6f * pos;
        morph = neg;
        // The curve's argument at v = 0. Subtracting the curve's value there makes silence map to
        // zero, and dividing by its chain-rule slope gives small signals unit gain at every bias.
        const float x0 = op + L0();
        curveOffset = std::pow (S (x0), 1.5f);
        curveNorm = 1.0f / (1.5f * std::sqrt (S (x0)) * dS (x0) * dL0());
    }

    void toneGroup()
    {
        const double t = tone.current;
        // The tilt is opposite on the two sides of 800 Hz: tone 1 gives -4 dB below and +4 dB
        // above, tone 0 gives exactly 0 for both terms.
        bassM1 = std::pow (10.0, -4.0 * t / 20.0) - 1.0;
        trebleM1 = std::pow (10.0, 4.0 * t / 20.0) - 1.0;
    }

    // settlePost: this is the first sample after a prime, so the post-shelf starts on its input.
    double triode (Channel& c, float x, bool settlePost)
    {
        const double lp1 = c.pre.low (x);
        // The envelope is the one left by the previous sample; it pulls the operating point down
        // after loud positive peaks.
        const float v = float (double (x) + (o - 1.0) * lp1) * inputGain - sag * c.env;
        const float gl = L (v);
        // What the knee took off, measured from rest: v = 0 gives 0 and v = 4 gives 1.6. Negative
        // v would fall below zero, hence the max.
        const float current = std::max (0.0f, v - gl + L0());
        const float k = current > c.env ? attack : release;
        c.env = current + (c.env - current) * k;
        if (c.env < 1e-20f)
            c.env = 0.0f;
        float p = (std::pow (S (op + gl), 1.5f) - curveOffset) * curveNorm;
        // Negative bias fades towards a symmetric curve that also has unit slope at zero, so the
        // small-signal level stays put; at bias -1 it replaces the other entirely.
        if (morph > 0.0f)
            p = p + morph * (v / std::sqrt (v * v + 1.0f) - p);
        const double w = double (makeup) * double (p) * double (inverseInputGain);
        // w exists only here, so this seed cannot be set in process along with the others.
        if (settlePost)
            c.post.s = w;
        const double lp2 = c.post.low (w);
        const double sh = w + postAmount * lp2;
        // Only the difference from the dry input goes through the DC blocker, so an offset the
        // curve creates is removed while one already in the input stays.
        const double dif = sh - double (x);
        const double lp3 = c.dc.low (dif);
        c.pre.flush();
        c.post.flush();
        c.dc.flush();
        return double (x) + double (wetMix) * (dif - lp3);
    }

    static double limit (double v)
    {
        if (std::abs (v) > 3.0)
            return (v < 0.0 ? -1.0 : 1.0) * (3.0 + std::tanh (std::abs (v) - 3.0));
        return v;
    }

    void process (float* left, float* right, int n)
    {
        takeTargets();
        float inPeak = 0.0f, outPeak = 0.0f;
        bool active = false;
        for (int i = 0; i < n; ++i)
        {
            if (! isExactly (drive.current, drive.target) || ! isExactly (warmth.current, warmth.target))
            {
                drive.step();
                warmth.step();
                driveGroup();
            }
            if (! isExactly (bias.current, bias.target))
            {
                bias.step();
                biasGroup();
                // Bias also feeds the makeup, which driveGroup would refresh only when drive or
                // warmth moves.
                makeupGain();
            }
            if (! isExactly (tone.current, tone.target))
            {
                tone.step();
                toneGroup();
            }
            if (! isExactly (width.current, width.target))
                width.step();

            inPeak = std::max (inPeak, std::max (std::abs (left[i]), std::abs (right[i])));

            double l = left[i], r = right[i];
            if (wetMix > 0.0f)
            {
                // Copied first, because prime is cleared before the two triode calls that both
                // need it.
                const bool primed = prime;
                if (prime)
                {
                    ch[0].pre.s = left[i];
                    ch[1].pre.s = right[i];
                    for (auto& c : ch)
                    {
                        c.dc.s = 0.0;
                        c.env = 0.0f;
                    }
                    prime = false;
                }
                l = triode (ch[0], left[i], primed);
                r = triode (ch[1], right[i], primed);
                active = true;
            }
            else
            {
                prime = true;
            }

            // Both low-passes run even with a flat tone, so their state is current when the tilt
            // starts.
            const double ltl = ch[0].tone.low (l);
            const double ltr = ch[1].tone.low (r);
            if (! isExactly (bassM1, 0.0) || ! isExactly (trebleM1, 0.0))
            {
                l = l + ltl * bassM1 + (l - ltl) * trebleM1;
                r = r + ltr * bassM1 + (r - ltr) * trebleM1;
                active = true;
            }

            // Skipped at exactly 1, where the mid and side round trip could only add rounding.
            // Width 0 gives mono; width 2 turns 1 and 0 into 1.5 and -0.5.
            if (! isExactly (width.current, 1.0f))
            {
                const double w = width.current;
                const double mid = (l + r) * 0.5, side = (l - r) * 0.5 * w;
                l = mid + side;
                r = mid - side;
                active = true;
            }

            // Values up to 3 pass and larger ones bend towards 4. With every stage neutral the
            // limiter is skipped too, so the input comes out unchanged.
            if (active)
            {
                l = limit (l);
                r = limit (r);
            }

            left[i] = float (l);
            right[i] = float (r);
            outPeak = std::max (outPeak, std::max (std::abs (left[i]), std::abs (right[i])));
        }

        ch[0].tone.flush();
        ch[1].tone.flush();
        // Reads 0 for neutral or near-silent input, where a peak ratio would say nothing useful.
        gainReadingDb = active && inPeak > 1e-6f
                            ? float (20.0 * std::log10 (double (std::max (outPeak, 1e-9f)) / double (inPeak)))
                            : 0.0f;
    }
};
} // namespace literal
