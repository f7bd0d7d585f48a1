/*
 * Raises the treble, saturates, undoes the treble lift, and then applies DC removal, roll-off, two
 * low-frequency bands, a tilt, width and a limiter. setParameters writes only smoother targets;
 * process steps the smoothers, calls the matching refresh method when a smoothed value has moved,
 * and runs both channels through channelChain with the shared coefficients. reset puts the
 * smoothers on their targets and rebuilds all coefficients, so settings given before prepare or
 * reset take hold without a glide.
 */
#pragma once

// The Tape model written out step by step, one sample and one channel at a time, with no
// shortcuts: no segments, no compile-time switches, no hoisting. Test-only; the engine must stay
// within rounding of it.

#include "dsp/TapeEngine.h"
#include "LiteralBlocks.h"
#include "dsp/ExactCompare.h"

#include <algorithm>
#include <cmath>

namespace literal
{
struct Tape
{
    struct Channel
    {
        // The last input and output of the treble lift, then of its inverse.
        double preX1 = 0.0, preP1 = 0.0, deT1 = 0.0, deE1 = 0.0;
        OnePole residue, dc, rollOff, tone;
        Svf bump1, bump2;
    };

    // Indices into sm. The order matters: prepare gives entries before headBumpHz a 20 ms glide
    // and the rest 30 ms.
    enum { drive, bias, bump, tone, width, headBumpHz, emphasisHz, rollOffHz };

    TapeParams params;
    double fs = 48000.0;
    Smoother sm[8];
    double b0 = 1.0, b1 = 0.0, a1 = 0.0;
    double inputGain = 1.0, beta = 0.0, shapedBias = 0.0, slopeNorm = 1.0, outputGain = 1.0, mix = 0.0;
    double boostM1 = 0.0, dipM1 = 0.0, trebleM1 = 0.0, bassM1 = 0.0;
    // The smoothed values the coefficients were last built from. The starting values lie outside
    // the parameter ranges, so they match no real setting.
    float lastDrive = -1.0f, lastDriveBias = -9.0f, lastBump = -1.0f, lastTone = -9.0f;
    float lastFb = -1.0f, lastFe = -1.0f, lastFr = -1.0f, lastFilterBias = -9.0f;
    int counter = 0;
    bool neutral = false;
    float gainReadingDb = 0.0f;
    Channel ch[2];

    Tape()
    {
        setParameters (TapeParams {});
        prepare (48000.0);
    }

    static double padeTanh (double x)
    {
        if (x >= 3.0) return 1.0;
        if (x <= -3.0) return -1.0;
        const double x2 = x * x;
        return x * (27.0 + x2) / (27.0 + 9.0 * x2);
    }

    // The derivative of padeTanh for inputs between -3 and 3.
    static double slope (double x)
    {
        const double x2 = x * x;
        return 9.0 * ((x2 - 9.0) * (x2 - 9.0)) / ((9.0 * x2 + 27.0) * (9.0 * x2 + 27.0));
    }

    // Capping at 0.45 of the rate keeps the tangent finite and positive for any positive
    // frequency.
    double tanOf (double f) const { return std::tan (kPi * std::min (f, 0.45 * fs) / fs); }
    double onePoleG (double f) const { const double g = tanOf (f); return g / (1.0 + g); }

    void prepare (double rate)
    {
        fs = rate > 0.0 ? rate : 48000.0;
        for (int i = 0; i < 8; ++i)
            sm[i].coeff = std::exp (-1.0f / (float (fs) * (i < headBumpHz ? 0.02f : 0.03f)));
        for (auto& c : ch)
        {
            // These three corners depend on the rate alone; rollOff also follows speed and bias
            // and is set in refreshFilters.
            c.residue.G = onePoleG (1500.0);
            c.dc.G = onePoleG (5.0);
            c.tone.G = onePoleG (800.0);
        }
        reset();
    }

    void reset()
    {
        for (auto& c : ch)
        {
            c.preX1 = c.preP1 = c.deT1 = c.deE1 = 0.0;
            c.residue.s = c.dc.s = c.rollOff.s = c.tone.s = 0.0;
            c.bump1.ic1 = c.bump1.ic2 = c.bump2.ic1 = c.bump2.ic2 = 0.0;
        }
        // This has to come before the refresh calls, which read the current values.
        for (auto& s : sm)
            s.current = s.target;
        gainReadingDb = 0.0f;
        counter = 0;
        refreshFilters();
        refreshDrive();
        refreshBump();
        refreshTone();
    }

    void setParameters (const TapeParams& p)
    {
        params = p;
        sm[drive].target = std::clamp (p.drive, 0.0f, 1.0f);
        sm[bias].target = std::clamp (p.bias, -1.0f, 1.0f);
        sm[bump].target = std::clamp (p.bump, 0.0f, 1.0f);
        sm[tone].target = std::clamp (p.tone, -1.0f, 1.0f);
        sm[width].target = std::clamp (p.width, 0.0f, 2.0f);
        // One row per speed: head bump, emphasis and roll-off in Hz. They are smoothed like the
        // other settings, so a change of speed slides the filters.
        const float rows[3][3] = { { 50.0f, 1600.0f, 10000.0f }, { 70.0f, 2500.0f, 14000.0f }, { 100.0f, 4000.0f, 18000.0f } };
        const int s = std::clamp (p.speed, 0, 2);
        sm[headBumpHz].target = rows[s][0];
        sm[emphasisHz].target = rows[s][1];
        sm[rollOffHz].target = rows[s][2];
    }

    void refreshFilters()
    {
        const float b = sm[bias].current;
        const double fb = sm[headBumpHz].current, fe = sm[emphasisHz].current, fr = sm[rollOffHz].current;
        lastFilterBias = b;
        lastFb = sm[headBumpHz].current;
        lastFe = sm[emphasisHz].current;
        lastFr = sm[rollOffHz].current;
        const double neg = std::max (-double (b), 0.0), pos = std::max (double (b), 0.0);
        // The treble lift is 8 dB at bias 0, 13 dB at -1 and 5 dB at +1.
        const double E = std::pow (10.0, (8.0 + 5.0 * neg - 3.0 * pos) / 20.0);
        const double Kz = 1.0 / tanOf (fe);
        const double Kp = 1.0 / tanOf (E * fe);
        // A shelf with gain 1 at DC, rising from fe up to E * fe. At 2500 Hz and bias 0, E is
        // about 2.51, so the rise ends near 6280 Hz.
        b0 = (1.0 + Kz) / (1.0 + Kp);
        b1 = (1.0 - Kz) / (1.0 + Kp);
        a1 = (1.0 - Kp) / (1.0 + Kp);
        for (auto& c : ch)
        {
            // Positive bias lowers the roll-off by up to 40 %: 14000 Hz becomes 8400 Hz at bias 1.
            c.rollOff.G = onePoleG ((1.0 - 0.4 * pos) * fr);
            setSvf (c.bump1, tanOf (fb), 1.0);
            setSvf (c.bump2, tanOf (2.2 * fb), 0.7142857142857143);
        }
    }

    static void setSvf (Svf& f, double g, double k)
    {
        f.k = k;
        f.a1 = 1.0 / (1.0 + g * (g + k));
        f.a2 = g * f.a1;
        f.a3 = g * f.a2;
    }

    void refreshDrive()
    {
        const float d = sm[drive].current, b = sm[bias].current;
        lastDrive = d;
        lastDriveBias = b;
        const double neg = std::max (-double (b), 0.0), pos = std::max (double (b), 0.0);
        // Up to 12 dB into the curve, scaled by 1.3 at bias -1 and by 0.75 at bias +1.
        inputGain = double (std::pow (10.0f, 12.0f * d / 20.0f)) * (1.0 + 0.3 * neg - 0.25 * pos);
        // beta runs from 0 at bias +1 to 0.36 at bias -1, well inside the range where slope()
        // holds and is not zero. Subtracting shapedBias keeps silence at zero, and slopeNorm gives
        // small signals a gain of 1.
        beta = 0.03 + 0.33 * neg - 0.03 * pos;
        shapedBias = padeTanh (beta);
        slopeNorm = 1.0 / slope (beta);
        // Dividing by inputGain takes the drive back out, leaving a rise of 2.2 dB at full drive
        // and bias 0, or 4 dB at bias -1.
        outputGain = std::pow (10.0, std::sqrt (double (d)) * double (d) * (double (2.2f) + double (1.8f) * neg) / 20.0) / inputGain;
        // Fully wet from drive 0.2 upwards.
        mix = std::min (5.0 * double (d), 1.0);
    }

    void refreshBump()
    {
        const float b = sm[bump].current;
        lastBump = b;
        // Stored as gain minus one because channelChain adds the scaled band to the signal: +3 dB
        // becomes about 0.41.
        boostM1 = b > 0.0f ? std::pow (10.0, 3.0 * double (b) / 20.0) - 1.0 : 0.0;
        dipM1 = b > 0.0f ? std::pow (10.0, -1.0 * double (b) / 20.0) - 1.0 : 0.0;
    }

    void refreshTone()
    {
        const float t = sm[tone].current;
        lastTone = t;
        // Tone 1 lifts the treble by 4.5 dB and lowers the bass by 1.5 dB; tone -1 does the
        // reverse.
        trebleM1 = ! isExactly (t, 0.0f) ? std::pow (10.0, 4.5 * double (t) / 20.0) - 1.0 : 0.0;
        bassM1 = ! isExactly (t, 0.0f) ? std::pow (10.0, -1.5 * double (t) / 20.0) - 1.0 : 0.0;
    }

    double channelChain (Channel& c, double x) const
    {
        const double p = b0 * x + b1 * c.preX1 - a1 * c.preP1;
        c.preX1 = x;
        c.preP1 = p;

        double y;
        if (sm[drive].current > 0.0f)
        {
            const double u = p * inputGain;
            const double s = (padeTanh (u + beta) - shapedBias) * slopeNorm;
            // What the curve took away. Its part above 1500 Hz is returned at 40 %, which softens
            // the loss of treble.
            const double r = u - s;
            const double rl = c.residue.low (r);
            const double rh = r - rl;
            const double t = (s + 0.4 * rh) * outputGain;
            // The treble lift solved for its input, so without saturation e would equal x.
            const double e = (t - b1 * c.deE1 + a1 * c.deT1) / b0;
            c.deT1 = t;
            c.deE1 = e;
            double m = x + mix * (e - x);
            const double l5 = c.dc.low (m);
            // DC removal and roll-off are weighted by mix as well, so all of the colouring fades
            // in from drive 0.
            m = m - mix * l5;
            const double lr = c.rollOff.low (m);
            y = m + mix * (lr - m);
        }
        else
        {
            // At zero drive the output is x itself, but the filters still run so that their states
            // fit the signal when drive returns. The residue filter gets 0 because nothing is
            // being clipped.
            const double e = (p - b1 * c.deE1 + a1 * c.deT1) / b0;
            c.deT1 = p;
            c.deE1 = e;
            c.residue.low (0.0);
            c.dc.low (x);
            c.rollOff.low (x);
            y = x;
        }

        // Both bands run even at zero gain, so turning the bump up does not start them from stale
        // states.
        const double band1 = c.bump1.band (y);
        if (! isExactly (boostM1, 0.0))
            y = y + c.bump1.k * band1 * boostM1;
        const double band2 = c.bump2.band (y);
        if (! isExactly (dipM1, 0.0))
            y = y + c.bump2.k * band2 * dipM1;

        const double lt = c.tone.low (y);
        if (! isExactly (sm[tone].current, 0.0f))
            y = y + (y - lt) * trebleM1 + lt * bassM1;
        return y;
    }

    // Leaves values up to 2.5 alone and bends larger ones towards 4: an input of 4.0 gives about
    // 3.64.
    static float limit (float v)
    {
        if (std::abs (v) > 2.5f)
            return (v < 0.0f ? -1.0f : 1.0f) * (2.5f + 1.5f * std::tanh ((std::abs (v) - 2.5f) / 1.5f));
        return v;
    }

    void process (float* left, float* right, int n)
    {
        const auto at = [this] (int i, float v) { return isExactly (sm[i].current, v) && isExactly (sm[i].target, v); };
        // Bias and speed are left out because with drive and bump at zero they do not reach the
        // output.
        if (at (drive, 0.0f) && at (bump, 0.0f) && at (tone, 0.0f) && at (width, 1.0f))
        {
            gainReadingDb = 0.0f;
            if (! neutral)
            {
                // Only the first neutral call resets; it clears the filter memory and puts bias
                // and the frequencies on their targets.
                reset();
                neutral = true;
            }
            return;
        }
        neutral = false;

        float inPeak = 0.0f, outPeak = 0.0f;
        bool anyActive = false;
        for (int i = 0; i < n; ++i)
        {
            for (auto& s : sm)
                s.step();
            // Counted across calls, so the 16-sample grid of filter updates does not depend on how
            // the signal is cut up.
            if (++counter > 15)
            {
                counter = 0;
                if (! isExactly (sm[headBumpHz].current, lastFb) || ! isExactly (sm[emphasisHz].current, lastFe)
                    || ! isExactly (sm[rollOffHz].current, lastFr) || ! isExactly (sm[bias].current, lastFilterBias))
                    refreshFilters();
            }
            // Drive, bump and tone are checked on every sample, unlike the filters above.
            if (! isExactly (sm[drive].current, lastDrive) || ! isExactly (sm[bias].current, lastDriveBias))
                refreshDrive();
            if (! isExactly (sm[bump].current, lastBump))
                refreshBump();
            if (! isExactly (sm[tone].current, lastTone))
                refreshTone();

            const bool active = sm[drive].current > 0.0f || sm[bump].current > 0.0f || ! isExactly (sm[tone].current, 0.0f)
                                || ! isExactly (sm[width].current, 1.0f);
            anyActive = anyActive || active;
            inPeak = std::max (inPeak, std::max (std::abs (left[i]), std::abs (right[i])));

            float l = float (channelChain (ch[0], double (left[i])));
            float r = float (channelChain (ch[1], double (right[i])));

            const float w = sm[width].current;
            if (! isExactly (w, 1.0f))
            {
                const float mid = (l + r) * 0.5f;
                const float side = (l - r) * 0.5f * w;
                l = mid + side;
                r = mid - side;
            }
            // Samples with every setting at rest skip the limiter, as the neutral path does.
            if (active)
            {
                l = limit (l);
                r = limit (r);
            }
            left[i] = l;
            right[i] = r;
            outPeak = std::max (outPeak, std::max (std::abs (l), std::abs (r)));
        }

        // Reads 0 dB for near-silent input, where the ratio would mean little or the logarithm
        // would fail.
        gainReadingDb = anyActive && inPeak > 1e-6f && outPeak > 0.0f
                            ? float (20.0 * std::log10 (double (outPeak) / double (inPeak)))
                            : 0.0f;

        const auto flush = [] (double& v) { if (std::abs (v) < 1e-30) v = 0.0; };
        for (auto& c : ch)
        {
            for (double* v : { &c.preX1, &c.preP1, &c.deT1, &c.deE1, &c.residue.s, &c.dc.s, &c.rollOff.s, &c.tone.s,
                               &c.bump1.ic1, &c.bump1.ic2, &c.bump2.ic1, &c.bump2.ic2 })
                flush (*v);
        }
    }
};
} // namespace literal
