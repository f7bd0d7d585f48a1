/*
 * Runs each stereo sample in place through a fixed chain: a saturation curve with shelves,
 * crosstalk, hiss, width and a limiter. setParameters() only sets targets and the chosen desk;
 * process() steps the smoothers each sample and recomputes gains when a value differs from the one
 * they were computed for. The desk picks one of four curves, and a change crossfades from previous
 * to inUse over 10 ms. The constructor already prepares for 48 kHz; prepare() and reset() clear
 * the filter memories and snap the smoothers to their targets.
 */
#pragma once

// The Console model written out step by step, one sample and one channel at a time, with no
// shortcuts: powers as powers, every group recomputed where its inputs move, its own generator and
// filters. Test-only; the engine must stay within rounding of it.

#include "dsp/ConsoleEngine.h"
#include "LiteralBlocks.h"
#include "dsp/ExactCompare.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace literal
{
struct Console
{
    // Hides the namespace's own OnePole and adds set(); the Svf below does the same and returns
    // the low-pass instead of the band.
    struct OnePole
    {
        double G = 0.0, s = 0.0;
        void set (double fc, double rate)
        {
            const double g = std::tan (3.14159265358979323846 * std::min (fc, 0.45 * rate) / rate);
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

    struct Svf
    {
        double k = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0, ic1 = 0.0, ic2 = 0.0;
        void set (double fc, double q, double rate)
        {
            // The cap keeps the tangent away from its pole at rate / 2; at 44.1 kHz it holds the
            // 20 kHz hiss filter to 19845 Hz.
            const double g = std::tan (3.14159265358979323846 * std::min (fc, 0.45 * rate) / rate);
            k = 1.0 / q;
            a1 = 1.0 / (1.0 + g * (g + k));
            a2 = g * a1;
            a3 = g * a2;
        }
        double low (double x)
        {
            const double v3 = x - ic2;
            const double v1 = a1 * ic1 + a2 * v3;
            const double v2 = ic2 + a2 * ic1 + a3 * v3;
            ic1 = 2.0 * v1 - ic1;
            ic2 = 2.0 * v2 - ic2;
            return v2;
        }
    };

    struct Channel
    {
        OnePole dc, lowShelf, highShelf, crosstalk;
        Svf hiss;
    };

    static constexpr double x0[4] = { 0.0, 0.06, 0.03, 0.0 };
    static constexpr double inputScale[4] = { 0.5, 0.55, 0.5, 0.45 };
    static constexpr float lowDb[4] = { 0.9f, 0.8f, -0.3f, 0.0f };
    static constexpr float highDb[4] = { -0.7f, -0.2f, 0.9f, 0.3f };

    // Each curve levels off at 1 for large positive x; case 0 is lopsided and runs to about -2.86
    // on the negative side. Case 1 meets its limit exactly at 3, as 3 * 36 / 108 = 1, and the
    // eighth-power curve is within 1e-13 of 1 at 40, so neither cut-off makes a noticeable step.
    static double curve (int k, double x)
    {
        switch (k)
        {
            case 0: return x >= 0.0 ? x / std::sqrt (1.0 + x * x) : x / std::sqrt (1.0 + 0.1225 * x * x);
            case 1:
                if (x >= 3.0) return 1.0;
                if (x <= -3.0) return -1.0;
                return x * (27.0 + x * x) / (27.0 + 9.0 * x * x);
            case 2: return x / std::pow (1.0 + std::pow (x, 4.0), 0.25);
            default:
                if (std::abs (x) > 40.0) return x > 0.0 ? 1.0 : -1.0;
                return x / std::pow (1.0 + std::pow (x, 8.0), 0.125);
        }
    }

    static double makeupDb (int k, double d)
    {
        switch (k)
        {
            case 0: return double (1.3f) * std::pow (d, 3.0);
            case 1: return double (2.1f) * std::pow (d, 3.5);
            case 2: return double (1.3f) * std::pow (d, 5.0);
            default: return double (0.7f) * std::pow (d, 8.0);
        }
    }

    ConsoleParams params;
    double fs = 48000.0;
    Smoother drive, noise, crosstalk, width, lowShelf, highShelf;
    int selected = 1, inUse = 1, previous = 1;
    double progress = 1.0, fadeStep = 0.0;
    double fx0[4] {}, invSlope[4] {};
    double inGain[4] {}, normaliser[4] {};
    double mix = 0.0;
    float driveFor = 0.0f;
    double lowM1 = 0.0, highM1 = 0.0;
    float lowFor = 0.0f, highFor = 0.0f;
    double M = 0.0;
    uint32_t generator[2] = { 0x9e3779b9u, 0x7f4a7c15u };
    bool neutralFlag = false;
    float gainReadingDb = 0.0f;
    Channel ch[2];

    Console()
    {
        // Comes first, as reset() inside prepare() needs invSlope. The centred difference over
        // 2e-5 gives each curve's slope at its bias point, here inverted.
        for (int k = 0; k < 4; ++k)
        {
            fx0[k] = curve (k, x0[k]);
            invSlope[k] = 2e-5 / (curve (k, x0[k] + 1e-5) - curve (k, x0[k] - 1e-5));
        }
        width.current = width.target = 1.0f;
        ConsoleParams p;
        p.drive = 0.0f;
        p.desk = 1;
        p.noise = 0.0f;
        p.crosstalk = 0.0f;
        p.width = 1.0f;
        // Targets have to be in place before prepare(), whose reset() snaps the smoothers to them.
        setParameters (p);
        prepare (48000.0);
    }

    void prepare (double rate)
    {
        fs = rate > 0.0 ? rate : 48000.0;
        const float c = std::exp (-1.0f / (float (fs) * 0.02f));
        for (auto* s : { &drive, &noise, &crosstalk, &width, &lowShelf, &highShelf })
            s->coeff = c;
        fadeStep = 1.0 / (fs * 0.01);
        // Uniform noise from -1 to 1 has an RMS of 1 / sqrt(3), so the root of 3 scales it to -70
        // dB. The last root keeps the density below 20 kHz the same across rates: at 96 kHz the
        // power spreads up to 48 kHz, so the amplitude grows by 1.55.
        M = std::pow (10.0, -3.5) * std::sqrt (3.0) * std::sqrt (fs * 0.5 / 20000.0);
        for (auto& c2 : ch)
        {
            c2.dc.set (5.0, fs);
            c2.lowShelf.set (110.0, fs);
            c2.highShelf.set (6000.0, fs);
            c2.crosstalk.set (2500.0, fs);
            c2.hiss.set (20000.0, 0.7071, fs);
        }
        reset();
    }

    void computeDrive()
    {
        const double d = drive.current;
        for (int k = 0; k < 4; ++k)
        {
            // Drive 1 is 20 dB into the curve. invSlope / inGain in the normaliser undoes that for
            // small signals, leaving just the makeup. mix is already full at drive 0.125.
            inGain[k] = std::pow (10.0, d) * inputScale[k];
            normaliser[k] = std::pow (10.0, makeupDb (k, d) / 20.0) * invSlope[k] / inGain[k];
        }
        mix = std::min (8.0 * d, 1.0);
        driveFor = drive.current;
    }

    void computeShelves()
    {
        // Gain minus one, since deskStage() adds the shelf to the signal: 0.9 dB gives 0.109.
        lowM1 = std::pow (10.0, double (lowShelf.current) / 20.0) - 1.0;
        highM1 = std::pow (10.0, double (highShelf.current) / 20.0) - 1.0;
        lowFor = lowShelf.current;
        highFor = highShelf.current;
    }

    void reset()
    {
        for (auto& c2 : ch)
        {
            c2.dc.s = c2.lowShelf.s = c2.highShelf.s = c2.crosstalk.s = 0.0;
            c2.hiss.ic1 = c2.hiss.ic2 = 0.0;
        }
        // The smoothers must land on their targets before the two compute calls read them. The
        // noise generators are not restarted.
        for (auto* s : { &drive, &noise, &crosstalk, &width, &lowShelf, &highShelf })
            s->current = s->target;
        inUse = previous = selected;
        progress = 1.0;
        gainReadingDb = 0.0f;
        computeDrive();
        computeShelves();
    }

    static float clampTo (float v, float lo, float hi, float neutral) { return std::isfinite (v) ? std::clamp (v, lo, hi) : neutral; }

    void setParameters (const ConsoleParams& p)
    {
        params = p;
        drive.target = clampTo (p.drive, 0.0f, 1.0f, 0.0f);
        noise.target = clampTo (p.noise, 0.0f, 1.0f, 0.0f);
        crosstalk.target = clampTo (p.crosstalk, 0.0f, 1.0f, 0.0f);
        width.target = clampTo (p.width, 0.0f, 2.0f, 1.0f);
        selected = std::clamp (p.desk, 0, 3);
        lowShelf.target = lowDb[selected];
        highShelf.target = highDb[selected];
    }

    // Subtracting the curve's value at the bias makes zero in give zero out.
    double deskValue (int k, double x) const { return (curve (k, x * inGain[k] + x0[k]) - fx0[k]) * normaliser[k]; }

    double deskStage (double x, Channel& c)
    {
        double s = deskValue (inUse, x);
        if (progress < 1.0)
        {
            const double sp = deskValue (previous, x);
            s = sp + (s - sp) * progress;
        }
        const double w = mix;
        double m = x + w * (s - x);
        // A biased or lopsided curve gives the signal an offset, which subtracting a 5 Hz low-pass
        // removes. Scaling by w brings this and the shelves in together with the mix.
        m = m - w * c.dc.low (m);
        const double l = c.lowShelf.low (m);
        const double h = m - c.highShelf.low (m);
        return m + w * (l * lowM1 + h * highM1);
    }

    static float limit (float v)
    {
        const float a = std::abs (v);
        // Untouched up to 2.5, then bending with matching slope towards 4.0: an input of 4.0 comes
        // out at about 3.64.
        if (a > 2.5f)
            return (v < 0.0f ? -1.0f : 1.0f) * (2.5f + 1.5f * std::tanh ((a - 2.5f) / 1.5f));
        return v;
    }

    static double bipolar (uint32_t s) { return double (int32_t (s)) * std::pow (2.0, -31.0); }

    void process (float* left, float* right, int n)
    {
        // Current and target both have to be neutral, or a glide would be cut short. Samples then
        // pass untouched, without the limiter; a single reset() on entry leaves no old filter
        // state for the next start.
        if (isExactly (drive.current, 0.0f) && isExactly (drive.target, 0.0f) && isExactly (noise.current, 0.0f) && isExactly (noise.target, 0.0f)
            && isExactly (crosstalk.current, 0.0f) && isExactly (crosstalk.target, 0.0f) && isExactly (width.current, 1.0f) && isExactly (width.target, 1.0f))
        {
            gainReadingDb = 0.0f;
            if (! neutralFlag)
            {
                reset();
                neutralFlag = true;
            }
            return;
        }
        neutralFlag = false;

        float inPeak = 0.0f, outPeak = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            // A desk change during a fade waits until progress is 1, so no more than two curves
            // are mixed at a time.
            if (inUse != selected && progress >= 1.0)
            {
                previous = inUse;
                inUse = selected;
                progress = 0.0;
            }
            if (progress < 1.0)
                progress = std::min (progress + fadeStep, 1.0);

            for (auto* s : { &drive, &noise, &crosstalk, &width, &lowShelf, &highShelf })
                s->step();
            if (! isExactly (drive.current, driveFor))
                computeDrive();
            if (! isExactly (lowShelf.current, lowFor) || ! isExactly (highShelf.current, highFor))
                computeShelves();

            inPeak = std::max (inPeak, std::max (std::abs (left[i]), std::abs (right[i])));
            double L = left[i], R = right[i];
            if (drive.current > 0.0f)
            {
                L = deskStage (L, ch[0]);
                R = deskStage (R, ch[1]);
            }

            // Both filters read the channels before either is altered, and run at zero crosstalk
            // too, so their memories are current when it comes up. Full crosstalk is about -30 dB.
            const double lowRight = ch[0].crosstalk.low (R);
            const double lowLeft = ch[1].crosstalk.low (L);
            const double c = crosstalk.current;
            if (c > 0.0)
            {
                L = L + lowRight * (c * 0.0316227766);
                R = R + lowLeft * (c * 0.0316227766);
            }

            const double v = noise.current;
            if (v > 0.0)
            {
                for (int j = 0; j < 2; ++j)
                    generator[j] = generator[j] * 1664525u + 1013904223u;
                L = L + ch[0].hiss.low (bipolar (generator[0]) * v * M);
                R = R + ch[1].hiss.low (bipolar (generator[1]) * v * M);
            }

            float fl = float (L), fr = float (R);
            if (! isExactly (width.current, 1.0f))
            {
                const float mid = (fl + fr) * 0.5f;
                const float side = (fl - fr) * 0.5f * width.current;
                fl = mid + side;
                fr = mid - side;
            }
            fl = limit (fl);
            fr = limit (fr);
            left[i] = fl;
            right[i] = fr;
            outPeak = std::max (outPeak, std::max (std::abs (fl), std::abs (fr)));
        }

        // Hiss over a silent input would read as a huge gain, so input peaks up to 1e-6 read 0 dB.
        gainReadingDb = inPeak > 1e-6f && outPeak > 0.0f ? float (20.0 * std::log10 (double (outPeak) / double (inPeak))) : 0.0f;

        auto flush = [] (double& s) { if (std::abs (s) < 1e-30) s = 0.0; };
        for (auto& c2 : ch)
        {
            flush (c2.dc.s);
            flush (c2.lowShelf.s);
            flush (c2.highShelf.s);
            flush (c2.crosstalk.s);
            flush (c2.hiss.ic1);
            flush (c2.hiss.ic2);
        }
    }
};
} // namespace literal
