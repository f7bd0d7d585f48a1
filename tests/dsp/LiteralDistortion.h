/*
 * Distorts a stereo buffer in place through an optional high-pass, one of three clipping circuits,
 * a tone low-pass, an output trim with dry blend, and a width stage. setParameters moves the
 * targets and may start a crossfade between circuits, while prepare sets the rate-dependent
 * constants and jumps the glides to their targets. process moves the glides, has designChunk redo
 * the filters, and gives both channels the same control values but separate filter memory. With
 * drive and mix at rest, the clipping path is skipped and only width can alter samples.
 */
#pragma once

// The Distortion model written out step by step, one sample and one channel at a time, with no
// shortcuts: every coefficient is designed afresh in every 16-sample chunk, every glide steps as
// written, every division is done. Test-only; the engine must stay within rounding of it.

#include "dsp/DistortionEngine.h"
#include "dsp/ExactCompare.h"

#include <algorithm>
#include <cmath>

namespace literal
{
struct Distortion
{
    // Exponential glide; alpha is the share of the remaining distance covered per sample. Snapping
    // to the target once near is what lets the exact comparisons in process succeed. advance
    // covers n steps at once: alpha 0.5 and n 3 move it 0.875 of the way.
    struct Glide
    {
        double current = 0.0, target = 0.0, alpha = 0.0;

        bool near() const { return std::max (std::abs (target), 1.0) * 0.000000001 >= std::abs (target - current); }
        void step() { current = near() ? target : current + (target - current) * alpha; }
        void advance (int n) { current = near() ? target : current + (1.0 - std::pow (1.0 - alpha, double (n))) * (target - current); }
    };

    struct Svf
    {
        double k = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0, ic1 = 0.0, ic2 = 0.0;

        void design (double hz, double damping, double rate)
        {
            // The cap below half the rate keeps the tangent finite and positive.
            const double g = std::tan (3.14159265358979323846 * std::min (hz, 0.49 * rate) / rate);
            k = damping;
            a1 = 1.0 / (1.0 + g * (g + k));
            a2 = g * a1;
            a3 = g * a2;
        }

        // Returns the band output; low receives the low-pass output.
        double run (double x, double& low)
        {
            const double v3 = x - ic2;
            const double v1 = a1 * ic1 + a2 * v3;
            const double v2 = ic2 + a2 * ic1 + a3 * v3;
            ic1 = 2.0 * v1 - ic1;
            ic2 = 2.0 * v2 - ic2;
            low = v2;
            return v1;
        }

        double highPass (double x)
        {
            double low = 0.0;
            const double band = run (x, low);
            return x - k * band - low;
        }
    };

    struct OnePole
    {
        double G = 0.0, s = 0.0;

        void design (double hz, double rate)
        {
            const double g = std::tan (3.14159265358979323846 * std::min (hz, 0.49 * rate) / rate);
            G = g / (1.0 + g);
        }

        double low (double x)
        {
            const double v = (x - s) * G;
            const double lp = v + s;
            s = lp + v;
            return lp;
        }
    };

    struct Channel
    {
        Svf tight, metal100, metal650;
        OnePole split160, gainBandwidth;
        double toneX1 = 0.0, toneY1 = 0.0, toneY2 = 0.0;
    };

    DistortionParams params;
    double fs = 48000.0;
    Glide drive, output, mix, tone, width, tight, corner;
    int type = 0, previous = 0;
    double fade = 1.0, fadeStep = 0.0;
    bool neutral = false;
    float gainReadingDb = 0.0f;
    Channel ch[2];

    // Per chunk.
    bool tightOn = false;
    double b0 = 1.0, b1 = 0.0, a1 = 0.0, a2 = 0.0, G0 = 1.0, H = 1.0;

    Distortion()
    {
        setParameters (DistortionParams {});
        prepare (48000.0);
    }

    // Soft clip with slope 1 near zero that levels off at plus or minus 1; an input of 1 gives
    // about 0.841.
    static float s4 (float u) { return u / std::sqrt (std::sqrt (1.0f + u * u * u * u)); }

    void targets()
    {
        const float d = std::isfinite (params.drive) ? std::clamp (params.drive, 0.0f, 1.0f) : 0.0f;
        const int t = std::clamp (params.type, 0, 2);
        static const float table[3][11] = {
            { 0.0f, -0.6f, -2.75f, -4.24f, -5.04f, -5.42f, -5.59f, -5.67f, -6.12f, -6.51f, -6.8f },
            { 0.0f, -2.6f, -4.37f, -5.13f, -5.45f, -5.6f, -5.67f, -5.71f, -5.73f, -5.74f, -5.75f },
            { 0.0f, -3.43f, -3.93f, -4.22f, -4.42f, -4.56f, -4.66f, -4.74f, -4.79f, -4.83f, -4.86f },
        };
        drive.target = d <= 0.0f ? 1.0 : std::pow (10.0, d * 48.0 / 20.0);
        const float x = 10.0f * d;
        // The cap at 9 keeps i + 1 inside the row at drive 1, where the fraction becomes 1 and
        // selects the last entry. For type 0 at drive 0.25, x is 2.5, so D lies halfway from -2.75
        // to -4.24: -3.495 dB, a gain near 0.669.
        const int i = std::min (int (x), 9);
        const float D = table[t][i] + (table[t][i + 1] - table[t][i]) * (x - float (i));
        output.target = d <= 0.0f ? 1.0 : std::pow (10.0, D / 20.0);
        // Fully wet from drive 0.1 upward; at 0.05 dry and wet are blended half and half.
        mix.target = std::min (10.0 * d, 1.0);
        corner.target = t == 0 ? 4500.0 : t == 1 ? 6000.0 : 5500.0;
        tight.target = std::isfinite (params.tight) ? std::clamp (params.tight, 0.0f, 500.0f) : 0.0f;
        tone.target = std::isfinite (params.tone) ? std::clamp (params.tone, -1.0f, 1.0f) : 0.0f;
        width.target = std::isfinite (params.width) ? std::clamp (params.width, 0.0f, 2.0f) : 1.0f;
    }

    void prepare (double rate)
    {
        fs = rate > 0.0 ? rate : 48000.0;
        // A 20 ms time constant: 960 samples at 48000 Hz, giving an alpha of about 0.00104.
        for (Glide* g : { &drive, &output, &mix, &tone, &width, &tight, &corner })
            g->alpha = 1.0 - std::exp (-1.0 / (fs * 0.02));
        fadeStep = 1.0 / (0.005 * fs);
        for (auto& c : ch)
        {
            c.split160.design (160.0, fs);
            c.metal100.design (100.0, std::sqrt (2.0), fs);
            c.metal650.design (650.0, 1.25, fs);
        }
        targets();
        for (Glide* g : { &drive, &output, &mix, &tone, &width, &tight, &corner })
            g->current = g->target;
        type = previous = std::clamp (params.type, 0, 2);
        fade = 1.0;
        reset();
    }

    void reset()
    {
        for (auto& c : ch)
        {
            c.tight.ic1 = c.tight.ic2 = c.metal100.ic1 = c.metal100.ic2 = c.metal650.ic1 = c.metal650.ic2 = 0.0;
            c.split160.s = c.gainBandwidth.s = 0.0;
            c.toneX1 = c.toneY1 = c.toneY2 = 0.0;
        }
        gainReadingDb = 0.0f;
    }

    // A new type turns the old one into the outgoing circuit and restarts the fade, dropping any
    // circuit that was still fading out. So type and previous differ whenever fade is below 1.
    void setParameters (const DistortionParams& p)
    {
        params = p;
        targets();
        const int t = std::clamp (p.type, 0, 2);
        if (t != type)
        {
            previous = type;
            type = t;
            fade = 0.0;
            // These filters stand still while their circuit is idle, so stale memory is cleared
            // before it is heard again. The outgoing circuit uses none of the memory cleared here.
            for (auto& c : ch)
            {
                if (t == 0)
                    c.split160.s = c.gainBandwidth.s = 0.0;
                if (t == 2)
                    c.metal100.ic1 = c.metal100.ic2 = c.metal650.ic1 = c.metal650.ic2 = 0.0;
            }
        }
    }

    void designChunk()
    {
        const double pi = 3.14159265358979323846;
        const double fc = std::clamp (std::pow (2.0, 1.6 * tone.current) * corner.current, 500.0, 16000.0);
        const double w = 2.0 * pi * std::min (0.45 * fs, fc) / fs;
        const double r2 = std::sqrt (2.0);
        // The poles map a two-pole Butterworth low-pass through exp(). B1 then sets the gain at
        // the corner to 1/sqrt(2), and b0 + b1 equals 1 + a1 + a2, which makes the gain at zero
        // frequency 1.
        a1 = -2.0 * std::exp (-w / r2) * std::cos (w / r2);
        a2 = std::exp (-r2 * w);
        const double A0 = std::pow (1.0 + a1 + a2, 2.0), A1 = std::pow (1.0 - a1 + a2, 2.0), A2 = -4.0 * a2;
        const double phi1 = std::pow (std::sin (w / 2.0), 2.0), phi0 = 1.0 - phi1, phi2 = 4.0 * phi0 * phi1;
        const double R1 = (A0 * phi0 + A1 * phi1 + A2 * phi2) * 0.5;
        const double B1 = std::max ((R1 - A0 * phi0) / phi1, 0.0);
        b0 = (std::sqrt (A0) + std::sqrt (B1)) / 2.0;
        b1 = std::sqrt (A0) - b0;

        tightOn = tight.current > 0.0;
        for (auto& c : ch)
        {
            // While off, the memory is held at zero so the filter starts from rest when tight
            // rises again.
            if (tightOn)
                c.tight.design (tight.current, std::sqrt (2.0), fs);
            else
                c.tight.ic1 = c.tight.ic2 = 0.0;
            // Bandwidth shrinks as drive grows: 8000 Hz up to a gain of 50, then 4000 Hz at a gain
            // of 100.
            c.gainBandwidth.design (std::min (400000.0 / G0, 8000.0), fs);
        }
        // Type 2 splits the drive over two stages, G0^0.6 here and G0^0.4 in circuit; a G0 of 100
        // becomes about 15.8 and 6.3.
        H = std::pow (G0, 0.6);
    }

    // One circuit's value for the stage outputs m (after tight), p (op-amp) and q (metal).
    double circuit (int t, Channel& c, double m, double p, double q, double G) const
    {
        if (t == 0)
            return 0.3f * s4 (float (p) / 0.3f);
        if (t == 1)
            return std::clamp (float (G * m), -0.3f, 0.3f);
        const double s1 = 0.5f * s4 (float (4.0 * H * q));
        double low = 0.0;
        // This advances the filter memory, so type 2 may be evaluated only once per sample. That
        // holds because circuit runs twice only during a fade, with two different types.
        const double bp = c.metal650.run (s1, low);
        // At 650 Hz the band output is s1 / 1.25, so about 0.251 of the signal remains there, a 12
        // dB dip.
        const double s2 = s1 - 1.25 * 0.748811356849042 * bp;
        return 0.3f * s4 (float (s2) * float (2.0 * std::pow (G0, 0.4)) / 0.3f);
    }

    float channelSample (Channel& c, float in, double G, double Out, double M, double F)
    {
        const double x = in;
        const double m = tightOn ? c.tight.highPass (x) : x;
        double p = 0.0, q = 0.0;
        if (type == 0 || (F < 1.0 && previous == 0))
        {
            const double h = m - c.split160.low (m);
            const double l = c.gainBandwidth.low (h);
            // Drive lifts only what lies between the 160 Hz split and the gain-bandwidth corner; m
            // itself passes at unity, so a G of 1 leaves p equal to m.
            p = m + (G - 1.0) * l;
        }
        if (type == 2 || (F < 1.0 && previous == 2))
            q = c.metal100.highPass (m);

        double y = circuit (type, c, m, p, q, G);
        if (F < 1.0)
            y = (1.0 - F) * circuit (previous, c, m, p, q, G) + F * y;

        const double toned = b0 * y + b1 * c.toneX1 - a1 * c.toneY1 - a2 * c.toneY2;
        c.toneX1 = y;
        c.toneY2 = c.toneY1;
        c.toneY1 = toned;

        return float (M >= 1.0 ? toned * Out : (toned * Out - x) * M + x);
    }

    void process (float* left, float* right, int n)
    {
        float inPeak = 0.0f;
        for (int i = 0; i < n; ++i)
            inPeak = std::max ({ inPeak, std::abs (left[i]), std::abs (right[i]) });

        // Current and target must both be at rest, or a glide into or out of neutral would be cut
        // short.
        const bool neutralPath = isExactly (drive.current, 1.0) && isExactly (drive.target, 1.0) && isExactly (mix.current, 0.0) && isExactly (mix.target, 0.0);
        if (neutralPath)
        {
            // Clearing once on entry makes the next driven block start from empty filters.
            if (! neutral)
            {
                reset();
                neutral = true;
            }
            fade = 1.0;
            previous = type;
            for (Glide* g : { &output, &tone, &tight, &corner })
                g->advance (n);
        }
        else
        {
            neutral = false;
            // Chunks count from the start of each call, so 40 samples make 16, 16 and 8. The
            // design sees tone, corner and tight at their chunk-end values but drive as it stood
            // before the chunk.
            for (int start = 0; start < n; start += 16)
            {
                const int m = std::min (16, n - start);
                tone.advance (m);
                corner.advance (m);
                tight.advance (m);
                G0 = drive.current;
                designChunk();
                for (int i = start; i < start + m; ++i)
                {
                    drive.step();
                    output.step();
                    mix.step();
                    double F = 1.0;
                    if (fade < 1.0)
                    {
                        // Stepping before use gives the first faded sample a weight of fadeStep,
                        // not 0.
                        fade = std::min (fade + fadeStep, 1.0);
                        F = fade;
                    }
                    left[i] = channelSample (ch[0], left[i], drive.current, output.current, mix.current, F);
                    right[i] = channelSample (ch[1], right[i], drive.current, output.current, mix.current, F);
                }
            }
            for (auto& c : ch)
                for (double* s : { &c.tight.ic1, &c.tight.ic2, &c.metal100.ic1, &c.metal100.ic2, &c.metal650.ic1, &c.metal650.ic2,
                                   &c.split160.s, &c.gainBandwidth.s, &c.toneX1, &c.toneY1, &c.toneY2 })
                    if (std::abs (*s) < 1e-25)
                        *s = 0.0;
        }

        if (! (isExactly (width.target, 1.0) && isExactly (width.current, 1.0)))
            for (int i = 0; i < n; ++i)
            {
                width.step();
                const double mid = (double (left[i]) + double (right[i])) / 2.0;
                const double side = (double (left[i]) - double (right[i])) / 2.0 * width.current;
                left[i] = float (mid + side);
                right[i] = float (mid - side);
            }

        float outPeak = 0.0f;
        for (int i = 0; i < n; ++i)
            outPeak = std::max ({ outPeak, std::abs (left[i]), std::abs (right[i]) });
        // Silent input reads 0 dB, and the floor on outPeak keeps the logarithm finite.
        gainReadingDb = neutralPath || inPeak < 1e-9 ? 0.0f : float (20.0 * std::log10 (std::max (double (outPeak), 1e-9) / inPeak));
    }
};
} // namespace literal
