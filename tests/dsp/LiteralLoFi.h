/*
 * Colours a stereo block with one of four modes, each with its own filters and shaping, plus a
 * wobbling delay and noise. setParameters sets targets and the wanted mode; process then handles
 * each sample in order: mode switch, glides, delay, mode chain, noise, width and ceiling. refresh
 * turns amount and drive into per-mode coefficients, checked again every 16 samples, and modeOut
 * reads them. During a mode change the old and new modes both run and are blended. The constructor
 * leaves the object prepared in a neutral state.
 */
#pragma once

// The Lo-Fi model written out step by step, one sample and one channel at a time, with no
// shortcuts: powers as powers, the log and exponential of the quantiser from frexp and ldexp, the
// corner corrections of the fixed qualities as their decimal values, the delay lines as plain
// arrays. Test-only; the engine must stay within rounding of it.

#include "dsp/LoFiEngine.h"
#include "LiteralBlocks.h"
#include "dsp/ExactCompare.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace literal
{
struct LoFi
{
    static constexpr double pi = 3.14159265358979323846;

    struct Svf
    {
        double k = 1.0, a1 = 0.0, a2 = 0.0, a3 = 0.0, ic1 = 0.0, ic2 = 0.0, v1 = 0.0, v2 = 0.0;
        // g is the already warped tangent of the corner and damping is the inverse of Q. The
        // filter memory is kept, so a design can change while sound runs.
        void design (double g, double damping)
        {
            k = damping;
            a1 = 1.0 / (1.0 + g * (g + k));
            a2 = g * a1;
            a3 = g * a2;
        }
        // Updates both outputs and both memories, so call one of low, band or high once per
        // sample. Both memory updates need v1 and v2 from the old values, which is why they come
        // last.
        void run (double x)
        {
            const double v3 = x - ic2;
            v1 = a1 * ic1 + a2 * v3;
            v2 = ic2 + a2 * ic1 + a3 * v3;
            ic1 = 2.0 * v1 - ic1;
            ic2 = 2.0 * v2 - ic2;
        }
        double low (double x) { run (x); return v2; }
        // At its centre this output peaks at 1/k, which is why noiseOf multiplies it by k to bring
        // the peak to 1.
        double band (double x) { run (x); return v1; }
        double high (double x) { run (x); return x - k * v1 - v2; }
        void clear() { ic1 = ic2 = 0.0; }
        void flush()
        {
            if (std::abs (ic1) < 1e-30) ic1 = 0.0;
            if (std::abs (ic2) < 1e-30) ic2 = 0.0;
        }
    };

    struct Random // the smooth random of the model
    {
        uint32_t s = 0;
        // Starting at phase 1 makes the first call with a positive inc draw a fresh value at once.
        double previous = 0.0, next = 0.0, phase = 1.0;
        void reset (uint32_t seed) { s = seed; previous = next = 0.0; phase = 1.0; }
        // inc is the draw rate over the sample rate: 0.5 / fs gives a new value every two seconds.
        // Between draws the curve eases with zero slope at both ends, so there are no corners.
        double call (double inc)
        {
            phase = phase + inc;
            if (phase >= 1.0)
            {
                phase = phase - std::floor (phase);
                previous = next;
                // Relies on unsigned 32-bit wrap-around. The upper 24 bits become a value from -1
                // up to just below 1.
                s = s * 1664525u + 1013904223u;
                next = double (s >> 8) * std::pow (2.0, -24.0) * 2.0 - 1.0;
            }
            return previous + (next - previous) * (3.0 - 2.0 * phase) * phase * phase;
        }
    };

    struct Ring
    {
        std::vector<float> data;
        int w = 0;
        // The length is the next power of two that holds the delay plus 16 spare samples for
        // interpolation; 3.5 ms at 48000 Hz needs about 184 and gets 256.
        void make (double seconds, double rate)
        {
            const int need = int (std::ceil (seconds * rate)) + 16;
            int length = 16;
            while (length < need)
                length *= 2;
            data.assign (size_t (length), 0.0f);
            w = 0;
        }
        void write (double x)
        {
            data[size_t (w)] = float (x);
            w = (w + 1) % int (data.size());
        }
        double at (int d) const
        {
            const int n = int (data.size());
            // Distance 0 is the newest sample. The second modulo repairs negative positions: with
            // w = 0, d = 0 and 256 entries, -1 becomes 255.
            return data[size_t (((w - 1 - d) % n + n) % n)];
        }
        // Four-point cubic interpolation; a delay of 1.5 lies midway between distances 1 and 2.
        // Write the present sample first and pass no negative delay. With i at 0 there is no newer
        // neighbour, so the newest sample stands in for p0.
        double read (double delay) const
        {
            const int i = int (delay);
            const double t = delay - i;
            const double p1 = at (i), p2 = at (i + 1), p3 = at (i + 2), p0 = i == 0 ? at (i) : at (i - 1);
            return p1 + 0.5 * t * (p2 - p0) + t * t * (p0 - 2.5 * p1 + 2 * p2 - 0.5 * p3)
                   + t * t * t * (1.5 * (p1 - p2) + 0.5 * (p3 - p0));
        }
    };

    struct Coefficients
    {
        // P is the gain into the shaper and out undoes it with make-up. m blends the shaper in, b
        // is its offset, tb the shaper's value at b, sn the inverse of its slope there, and levels
        // the quantiser's step count.
        double P = 1.0, out = 1.0, m = 0.0, b = 0.0, tb = 0.0, sn = 1.0, levels = 1.0;
    };

    struct Channel
    {
        // Each mode has its own filters, so two modes can run side by side during a fade without
        // disturbing each other.
        Ring wow;
        Svf radio[2], telephone[4], vinyl[2], cassette[2], hissLow;
        OnePole vinylDc, cassetteDc, hissOnePole;
    };

    LoFiParams params;
    double fs = 48000.0, fadeStep = 0.0, noiseScale = 1.0;
    Smoother amount, noise, wow, width, drive;
    // requested may differ from current until a running fade has ended.
    int requested = 0, current = 0, previous = 0, counter = 0;
    double fade = 1.0;
    // The glide values behind the present coefficients; comparing against them tells process
    // whether refresh is needed.
    float amountUsed = 0.0f, driveUsed = 0.0f;
    Coefficients co[4];
    Channel ch[2];
    Ring azimuth;
    Svf band2500, band1500, rumble;
    OnePole hiss3000, click700;
    double crackle = 0.0, crackleDecay = 0.0;
    // Two unit vectors, turned per sample by a fixed angle, stand in for sine and cosine calls.
    double phX[2] = { 1.0, 1.0 }, phY[2] = { 0.0, 0.0 }, phC[2] = { 1.0, 1.0 }, phS[2] = { 0.0, 0.0 };
    Random wowDrift, azimuthDrift, radioFading;
    uint32_t white[2] = { 0, 0 };
    bool neutralFlag = false;
    float gainReadingDb = 0.0f;

    LoFi()
    {
        width.current = width.target = 1.0f;
        LoFiParams p;
        p.mode = 0;
        p.amount = p.noise = p.wow = p.drive = 0.0f;
        p.width = 1.0f;
        // Must come before prepare, whose reset copies the targets into the glides.
        setParameters (p);
        prepare (48000.0);
    }

    // The cap at 0.45 of the rate keeps the tangent finite and positive; at 44100 Hz a corner of
    // 20000 becomes 19845.
    double tanOf (double f) const { return std::tan (pi * std::min (f, 0.45 * fs) / fs); }
    // Gives the frequency, relative to the corner, at which a two-pole low-pass of this Q is 3 dB
    // down. q = 0.7071 gives about 1 and q = 1.2071 about 1.36, so dividing by it keeps the 3 dB
    // point in place as resonance grows.
    static double correction (double q)
    {
        const double beta = 2.0 - 1.0 / (q * q);
        return std::sqrt ((beta + std::sqrt (beta * beta + 4.0)) / 2.0);
    }
    static void setOnePole (OnePole& f, double fc, double rate)
    {
        const double g = std::tan (pi * std::min (fc, 0.45 * rate) / rate);
        f.G = g / (1.0 + g);
    }

    void prepare (double rate)
    {
        fs = rate > 0.0 ? rate : 48000.0;
        const float c = std::exp (-1.0f / (float (fs) * 0.02f));
        for (auto* s : { &amount, &noise, &wow, &width, &drive })
            s->coeff = c;
        fadeStep = 1.0 / (0.01 * fs);
        // White noise spreads its power up to half the rate, so a higher rate needs more amplitude
        // for the same audible level: 192000 Hz gives 2.
        noiseScale = std::sqrt (fs / 48000.0);
        for (auto& c2 : ch)
        {
            c2.wow.make (0.0035, fs);
            setOnePole (c2.vinylDc, 5.0, fs);
            setOnePole (c2.cassetteDc, 5.0, fs);
            setOnePole (c2.hissOnePole, 1500.0, fs);
            c2.hissLow.design (tanOf (14000.0), 1.4142271248762552);
        }
        azimuth.make (0.0002, fs);
        band2500.design (tanOf (2500.0), 1.6666666666666667);
        band1500.design (tanOf (1500.0), 2.5);
        rumble.design (tanOf (22.0), 1.25);
        setOnePole (hiss3000, 3000.0, fs);
        setOnePole (click700, 700.0, fs);
        crackleDecay = std::exp (-1.0 / (0.00025 * fs));
        // Comes last because its refresh calls use fs, and it clears the rings just sized.
        reset();
    }

    // Clears one mode's filters and noise sources and leaves the rest running, so a mode can fade
    // in from silence while the old one plays on.
    void clearMode (int mode)
    {
        for (auto& c2 : ch)
        {
            if (mode == 0) for (auto& s : c2.radio) s.clear();
            if (mode == 1) for (auto& s : c2.telephone) s.clear();
            if (mode == 2) { for (auto& s : c2.vinyl) s.clear(); c2.vinylDc.s = 0.0; }
            if (mode == 3) { for (auto& s : c2.cassette) s.clear(); c2.cassetteDc.s = 0.0; c2.hissOnePole.s = 0.0; c2.hissLow.clear(); }
        }
        if (mode == 0) band2500.clear();
        if (mode == 1) band1500.clear();
        if (mode == 2) { rumble.clear(); hiss3000.s = 0.0; click700.s = 0.0; crackle = 0.0; }
    }

    void reset()
    {
        for (auto& c2 : ch)
            std::fill (c2.wow.data.begin(), c2.wow.data.end(), 0.0f), c2.wow.w = 0;
        std::fill (azimuth.data.begin(), azimuth.data.end(), 0.0f);
        azimuth.w = 0;
        for (int mode = 0; mode < 4; ++mode)
            clearMode (mode);
        for (auto* s : { &amount, &noise, &wow, &width, &drive })
            s->current = s->target;
        // The requested mode takes over at once, with no fade.
        current = previous = requested;
        fade = 1.0;
        // Radians per second: 2 pi times 0.7 Hz and 2 pi times 5.5 Hz, divided down to one sample.
        const double angles[2] = { 4.39822971502571 / fs, 34.55751918948772 / fs };
        for (int k = 0; k < 2; ++k)
        {
            phX[k] = 1.0;
            phY[k] = 0.0;
            phC[k] = std::cos (angles[k]);
            phS[k] = std::sin (angles[k]);
        }
        // Fixed seeds make noise and drift repeat exactly after each reset.
        wowDrift.reset (0x2545F491u);
        azimuthDrift.reset (0x6C8E9CF5u);
        radioFading.reset (0x1B873593u);
        white[0] = 0x9E3779B9u;
        white[1] = 0x7F4A7C15u;
        counter = 0;
        gainReadingDb = 0.0f;
        // Fills co for all four modes. It reads the glides, so it must follow their jump to the
        // targets.
        for (int mode = 0; mode < 4; ++mode)
            refresh (mode);
        amountUsed = amount.current;
        driveUsed = drive.current;
    }

    // NaN and infinities take the neutral value, since std::clamp would let NaN through into the
    // glides.
    static float clampTo (float v, float lo, float hi, float neutral) { return std::isfinite (v) ? std::clamp (v, lo, hi) : neutral; }

    void setParameters (const LoFiParams& p)
    {
        params = p;
        requested = std::clamp (p.mode, 0, 3);
        amount.target = clampTo (p.amount, 0.0f, 1.0f, 0.0f);
        noise.target = clampTo (p.noise, 0.0f, 1.0f, 0.0f);
        wow.target = clampTo (p.wow, 0.0f, 1.0f, 0.0f);
        drive.target = clampTo (p.drive, 0.0f, 1.0f, 0.0f);
        width.target = clampTo (p.width, 0.0f, 2.0f, 1.0f);
    }

    // Rational approximation of tanh. At 3 the fraction is 3 * 36 / 108 = 1, so it meets the fixed
    // limits without a step.
    static double pade (double x)
    {
        if (x >= 3.0) return 1.0;
        if (x <= -3.0) return -1.0;
        return x * (27.0 + x * x) / (27.0 + 9.0 * x * x);
    }

    void refresh (int mode)
    {
        static constexpr double e[4] = { 1.5, 2.5, 1.5, 1.5 }, a[4] = { 2.7, 6.3, 2.2, 2.4 }, d[4] = { 14, 24, 8, 12 };
        static constexpr double bias[4] = { 0.0, 0.0, 0.12, 0.05 };
        const double A = amount.current, D = drive.current;
        Coefficients& c = co[mode];
        // The make-up gain grows as a power of amount: mode 0 at amount 0.5 gives 2.7 * 0.354,
        // about 0.95 dB.
        const double GA = std::pow (10.0, std::pow (A, e[mode]) * a[mode] / 20.0);
        c.P = std::pow (10.0, d[mode] * D / 20.0);
        c.out = GA / c.P;
        // The shaper is fully blended in from drive 0.25 upwards.
        c.m = std::min (4.0 * D, 1.0);
        c.b = bias[mode];
        c.tb = pade (c.b);
        const double b2 = c.b * c.b;
        // The inner fraction is the slope of pade at b. Its inverse restores unity gain for quiet
        // signals, and with b = 0 it is exactly 1.
        c.sn = 1.0 / (9.0 * (b2 - 9.0) * (b2 - 9.0) / ((9.0 * b2 + 27.0) * (9.0 * b2 + 27.0)));
        const double c707 = 0.9999904098620466, c6 = 0.8270834942343409;
        for (auto& c2 : ch)
        {
            if (mode == 0)
            {
                const double q = 0.7071 + 0.5 * A;
                // High-pass corners are multiplied by the correction and low-pass corners divided
                // by it, as the two are mirror images. Here the band narrows from 20..20000 Hz to
                // 150..4500 Hz at full amount.
                c2.radio[0].design (tanOf (20.0 * std::pow (7.5, A)) * c707, 1.0 / 0.7071);
                c2.radio[1].design (tanOf (20000.0 * std::pow (0.225, A)) / correction (q), 1.0 / q);
            }
            else if (mode == 1)
            {
                const double hp = tanOf (20.0 * std::pow (20.0, A)), lp = tanOf (20000.0 * std::pow (0.11, A));
                // The two dampings together form a fourth-order Butterworth slope, used once for
                // the high-pass and once for the low-pass.
                c2.telephone[0].design (hp, 1.8477590655217213);
                c2.telephone[1].design (hp, 0.7653668441552379);
                c2.telephone[2].design (lp, 1.8477590655217213);
                c2.telephone[3].design (lp, 0.7653668441552379);
            }
            else
            {
                Svf* s = mode == 2 ? c2.vinyl : c2.cassette;
                s[0].design (tanOf (20.0 * std::pow (5.0, A)) * c707, 1.0 / 0.7071);
                s[1].design (tanOf (20000.0 * std::pow (mode == 2 ? 0.45 : 0.4, A)) / c6, 1.0 / 0.6);
            }
        }
        if (mode == 1)
            c.levels = std::pow (2.0, 16.0 - 9.0 * D);
    }

    static double crush (double y, double levels)
    {
        double s;
        if (std::abs (y) <= 0.75)
            s = y;
        else
        {
            // The knee leaves 0.75 with slope 1 and flattens at exactly 1 when the input reaches
            // 1.25; the cap on e holds it there for anything louder.
            const double e = std::min (std::abs (y) - 0.75, 0.5);
            s = (y < 0.0 ? -1.0 : 1.0) * (0.75 + e - e * e);
        }
        // Companding: magnitude 0..1 becomes mu in 1..256, whose straight-line logarithm runs from
        // 0 to 8. Quantising that gives quiet signals finer steps than loud ones.
        const double mu = std::min (std::abs (s), 1.0) * 255.0 + 1.0;
        int E = 0;
        const double half = std::frexp (mu, &E); // mu = half 2^E, 0.5 <= half < 1
        const double M = 2.0 * half;
        // frexp returns a fraction from 0.5 to below 1, so doubling it and lowering E moves M into
        // 1..2. M - 1 then serves as the fraction of the logarithm, exact at powers of two.
        E -= 1;
        const double L = E + (M - 1.0);
        const double q = std::floor (L * 0.125 * levels + 0.5);
        const double v = q / levels * 8.0;
        // Inverts the straight-line logarithm. The cap at 7 handles the top: v = 8 gives (8 - 7 +
        // 1) * 128 - 1 = 255, which scales to exactly 1.
        const int n = std::min (int (v), 7);
        const double r = ((v - n + 1.0) * std::ldexp (1.0, n) - 1.0) / 255.0;
        return std::signbit (s) ? -r : r;
    }

    // Advances the filters of the given mode in c2, so call it once per channel and sample for
    // each mode that is sounding.
    double modeOut (int mode, double x, Channel& c2)
    {
        const Coefficients& c = co[mode];
        double y;
        if (mode == 0)
        {
            y = c2.radio[0].high (x) * c.P;
            if (c.m > 0.0)
                y = y + (pade (y) - y) * c.m;
            y = y * c.out;
            return c2.radio[1].low (y);
        }
        if (mode == 1)
        {
            // Three filter sections come before the quantiser and the last low-pass after it,
            // which also softens the steps the quantiser makes.
            y = c2.telephone[2].low (c2.telephone[1].high (c2.telephone[0].high (x))) * c.P;
            if (c.m > 0.0)
                y = y + (crush (y, c.levels) - y) * c.m;
            y = y * c.out;
            return c2.telephone[3].low (y);
        }
        Svf* s = mode == 2 ? c2.vinyl : c2.cassette;
        OnePole& dc = mode == 2 ? c2.vinylDc : c2.cassetteDc;
        y = x * c.P;
        if (c.m > 0.0)
            y = y + ((pade (y + c.b) - c.tb) * c.sn - y) * c.m;
        y = y * c.out;
        y = y - dc.low (y);
        return s[1].low (s[0].high (y));
    }

    // Reads the generator's bits as a signed number from -1 to just below 1, then scales for the
    // sample rate.
    double draw (int k)
    {
        white[k] = white[k] * 1664525u + 1013904223u;
        return double (int32_t (white[k])) * std::pow (2.0, -31.0) * noiseScale;
    }

    // Shares its generator with the right channel's noise, so each extra draw shifts that
    // sequence. The number and order of draws must be kept to get the same output.
    double unitFromRight()
    {
        white[1] = white[1] * 1664525u + 1013904223u;
        return double (white[1] >> 8) * std::pow (2.0, -24.0);
    }

    void noiseOf (int mode, double N, double& nL, double& nR)
    {
        // Both generators advance in any mode, even where one value goes unused. During a fade
        // this function runs twice, so they advance twice per sample.
        const double wL = draw (0), wR = draw (1);
        if (mode == 0)
        {
            const double bo = band2500.band (wL);
            const double r = radioFading.call (2.0 / fs);
            // The slow random swings the level between 0.35 and 1.
            nL = nR = band2500.k * bo * N * 0.07 * (0.35 + 0.65 * (0.5 + 0.5 * r));
        }
        else if (mode == 1)
        {
            nL = nR = band1500.k * band1500.band (wL) * N * 0.0178;
        }
        else if (mode == 2)
        {
            const double u = unitFromRight();
            // The chance per sample averages 2 clicks per second at no noise and 20 at full noise.
            // Cubing v makes loud clicks rare: 0.5 shrinks to an eighth.
            if (u < (2.0 + 18.0 * N) / fs)
            {
                const double v = unitFromRight();
                white[1] = white[1] * 1664525u + 1013904223u;
                const double sign = int32_t (white[1]) < 0 ? -1.0 : 1.0;
                // Added to what is left of earlier clicks, so close ones overlap. The decay below
                // fades them with a time constant of 0.25 ms.
                crackle += sign * 0.3 * N * (v * v * v);
            }
            crackle *= crackleDecay;
            const double clickPart = crackle - click700.low (crackle);
            nL = nR = (0.11 * rumble.low (wR) + 0.0049 * hiss3000.low (wL)) * N + clickPart;
        }
        else
        {
            nL = ch[0].hissLow.low (wL - ch[0].hissOnePole.low (wL)) * N * 0.0045;
            nR = ch[1].hissLow.low (wR - ch[1].hissOnePole.low (wR)) * N * 0.0045;
        }
    }

    static float limit (float v)
    {
        const float a = std::abs (v);
        // Above 2.5 the level bends smoothly towards 4; an input of 4 becomes about 3.64.
        if (a > 2.5f)
            return (v < 0.0f ? -1.0f : 1.0f) * (2.5f + 1.5f * std::tanh ((a - 2.5f) / 1.5f));
        return v;
    }

    void process (float* left, float* right, int n)
    {
        // drive is not tested because it acts only through the mode chain, which amount 0
        // bypasses. The block is returned untouched, and the reset on entry ensures later sound
        // starts from clean memories.
        if (isExactly (amount.current, 0.0f) && isExactly (amount.target, 0.0f) && isExactly (noise.current, 0.0f) && isExactly (noise.target, 0.0f)
            && isExactly (wow.current, 0.0f) && isExactly (wow.target, 0.0f) && isExactly (width.current, 1.0f) && isExactly (width.target, 1.0f))
        {
            if (! neutralFlag)
            {
                reset();
                neutralFlag = true;
            }
            gainReadingDb = 0.0f;
            return;
        }
        neutralFlag = false;

        float inPeak = 0.0f, outPeak = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            // A new request waits for the running fade to end. The incoming mode is cleared and
            // refreshed here because the periodic refresh covers just the sounding modes and
            // leaves the others' coefficients old.
            if (requested != current && fade >= 1.0)
            {
                previous = current;
                current = requested;
                fade = 0.0;
                clearMode (current);
                refresh (current);
            }
            // Taken before the step, so the sample on which fade reaches 1 still takes the blend
            // path and yields the pure new mode.
            const bool fading = fade < 1.0;
            if (fading)
                fade = std::min (fade + fadeStep, 1.0);

            for (auto* s : { &amount, &noise, &wow, &width, &drive })
                s->step();

            counter = counter + 1;
            if (counter > 15)
            {
                counter = 0;
                if (! isExactly (amount.current, amountUsed) || ! isExactly (drive.current, driveUsed))
                {
                    amountUsed = amount.current;
                    driveUsed = drive.current;
                    refresh (current);
                    if (fading)
                        refresh (previous);
                }
            }

            double L = left[i], R = right[i];
            inPeak = std::max (inPeak, std::max (std::abs (left[i]), std::abs (right[i])));

            // Written even with wow at zero, so the lines already hold recent sound when it is
            // turned up.
            ch[0].wow.write (L);
            ch[1].wow.write (R);
            for (int k = 0; k < 2; ++k)
            {
                const double x = phX[k], y = phY[k];
                phX[k] = x * phC[k] - y * phS[k];
                phY[k] = x * phS[k] + y * phC[k];
            }
            const double drift = wowDrift.call (0.5 / fs);
            const double W = wow.current;
            if (W > 0.0)
            {
                // Delay in samples: at full wow it moves between 0.53 and 2.67 ms, so it stays
                // positive and within the ring. The base delay scales with wow too and shrinks to
                // nothing along with it.
                const double delta = (0.25 * drift + 0.8 * phY[0] + 1.6 + 0.02 * phY[1]) * W * 0.001 * fs;
                L = ch[0].wow.read (delta);
                R = ch[1].wow.read (delta);
            }

            const double azimuthDriftValue = azimuthDrift.call (0.3 / fs);
            // Written after the wow delay, so the small extra delay of mode 3 acts on the already
            // wobbling right channel.
            azimuth.write (R);

            const double A = amount.current;
            if (A > 0.0)
            {
                const double mix = std::min (4.0 * A, 1.0);
                double Rp = R;
                // At full amount the delay is 30 to 50 microseconds, or 1.44 to 2.4 samples at
                // 48000 Hz.
                if (current == 3 || (fading && previous == 3))
                    Rp = azimuth.read ((azimuthDriftValue * 1e-5 + 4e-5) * A * fs);
                double oL = modeOut (current, L, ch[0]);
                double oR = modeOut (current, current == 3 ? Rp : R, ch[1]);
                if (fading)
                {
                    // The old mode gets the same input as the new one, with or without the extra
                    // delay as it needs.
                    const double pL = modeOut (previous, L, ch[0]);
                    const double pR = modeOut (previous, previous == 3 ? Rp : R, ch[1]);
                    oL = (oL - pL) * fade + pL;
                    oR = (oR - pR) * fade + pR;
                }
                L = L + (oL - L) * mix;
                R = R + (oR - R) * mix;
            }

            // Noise depends on its own glide, not on amount, and is added to the full signal after
            // the dry/wet mix.
            const double N = noise.current;
            if (N > 0.0)
            {
                double nL, nR;
                noiseOf (current, N, nL, nR);
                if (fading)
                {
                    double pL, pR;
                    noiseOf (previous, N, pL, pR);
                    nL = (nL - pL) * fade + pL;
                    nR = (nR - pR) * fade + pR;
                }
                L = L + nL;
                R = R + nR;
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

        // Noise counts towards outPeak, so a nearly silent input reports 0 instead of a huge
        // ratio.
        gainReadingDb = inPeak > 1e-6f && outPeak > 0.0f ? float (20.0 * std::log10 (double (outPeak) / double (inPeak))) : 0.0f;

        for (auto& c2 : ch)
        {
            for (auto* s : { &c2.radio[0], &c2.radio[1], &c2.telephone[0], &c2.telephone[1], &c2.telephone[2],
                             &c2.telephone[3], &c2.vinyl[0], &c2.vinyl[1], &c2.cassette[0], &c2.cassette[1], &c2.hissLow })
                s->flush();
            c2.vinylDc.flush();
            c2.cassetteDc.flush();
            c2.hissOnePole.flush();
        }
        band2500.flush();
        band1500.flush();
        rumble.flush();
        hiss3000.flush();
        click700.flush();
        if (std::abs (crackle) < 1e-30)
            crackle = 0.0;
        for (int k = 0; k < 2; ++k)
        {
            // Rounding slowly changes the length of the rotating vectors; rescaling once per block
            // holds the delay swing at its intended depth.
            const double r = std::sqrt (phX[k] * phX[k] + phY[k] * phY[k]);
            phX[k] = phX[k] / r;
            phY[k] = phY[k] / r;
        }
    }
};
} // namespace literal
