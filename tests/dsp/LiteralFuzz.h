/*
 * Runs two channels in place through drive, clipping, filtering, tilt and gate, then adjusts
 * stereo width and reports the peak gain. setParameters stores the input and sets glide targets;
 * process cuts the block into chunks of up to 16 samples, works out filter and curve values per
 * chunk, and ramps them sample by sample into channelChain. Glides, curve values and the type fade
 * are shared by both sides, while filter memories and envelopes live in ch. Call prepare before
 * process, because rate, glide speeds and fade step are zero until then.
 */
#pragma once

// The Fuzz model written out step by step, one channel at a time, with no shortcuts: every
// coefficient is recomputed for every chunk, every glide is its own loop, divisions stay divisions. Test-only; the engine must stay within rounding of it.

#include "dsp/FuzzEngine.h"
#include "dsp/ExactCompare.h"

#include <algorithm>
#include <cmath>

namespace literal
{
struct Fuzz
{
    struct Glide
    {
        double current = 0.0, target = 0.0, alpha = 0.0;

        // The tolerance is 1e-9 for targets up to 1 and grows with larger ones, so a target of 400
        // allows 4e-7. Landing exactly on the target matters because process tests glides for
        // exact equality.
        bool snaps() const { return std::max (std::abs (target), 1.0) * 0.000000001 >= std::abs (target - current); }
        void step() { current = snaps() ? target : current + (target - current) * alpha; }
        // Closed form of n calls to step: the remaining distance shrinks by (1 - alpha)^n. With
        // alpha 0.5 and n 2 the glide covers 0.75 of the way. The snap is tested once, before the
        // move.
        void advance (int n)
        {
            current = snaps() ? target : current + (1.0 - std::pow (1.0 - alpha, double (n))) * (target - current);
        }
    };

    struct OnePole
    {
        double G = 0.0, s = 0.0;
        // Trapezoidal one-pole low-pass. From s = 0 with G = 0.5, an input of 1 gives 0.5 and
        // leaves s = 1, so the next output is 1. It advances the state, so call it once per
        // sample; callers get a high-pass by subtracting the result from x.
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
        OnePole highPass, dcBlock, tilt;
        double ic1 = 0.0, ic2 = 0.0;
        double ms = 0.0, sag = 0.45, env = 0.0, gateGain = 1.0;
        // Per-sample slope of sag, set by process at the start of a chunk and consumed by
        // channelChain.
        double sagIncrement = 0.0;
    };

    // Output trim in dB, one row per type, at fuzz 0, 0.1 and so on up to 1. setTargets
    // interpolates linearly between neighbours.
    static constexpr float table[2][11] = {
        { 0.0f, 0.23f, -3.57f, -6.82f, -9.32f, -11.01f, -12.04f, -12.63f, -12.95f, -13.13f, -13.23f },
        { 0.0f, -1.97f, -6.8f, -10.67f, -13.01f, -14.13f, -14.63f, -14.87f, -14.98f, -15.04f, -15.07f },
    };

    FuzzParams params;
    double fs = 0.0;
    Glide drive, output, mix, tone, width, bias, blend, gate;
    int currentType = 0, previousType = 0;
    // A fadePosition of 1 means no type fade is running; below 1, both curves are evaluated and
    // mixed.
    double fadePosition = 1.0, fadeStep = 0.0;
    // Running values of the curve, ramped inside a chunk. The two dc values are what the curve
    // gives at biasOffset, subtracted so that silence stays at zero.
    double biasOffset = 0.0, negScale = 0.0, deadZone = 0.0, dcCurrent = 0.0, dcPrevious = 0.0;
    double msCoeff = 0.0, attack = 0.0, release = 0.0, opening = 0.0, closing = 0.0;
    double a1 = 0.0, a2 = 0.0, a3 = 0.0;
    Channel ch[2];
    bool neutralFlag = false;
    float gainReadingDb = 0.0f;

    // Negative input is scaled by o, so that half saturates at -o while the positive half
    // saturates at 1; both have slope 1 at zero and join smoothly. For type 0, o = 0.5 and v =
    // -0.5 give u = -1 and a result of about -0.354. o must not be zero for negative v.
    static float fuzzShape (int type, float v, float o)
    {
        const float s = v >= 0.0f ? 1.0f : o;
        const float u = v / s;
        // The fourth root as two single-precision square roots, as the engine takes it: near silence a
        // last-bit difference of the curve is a sizeable share of the output and of the gain reading.
        const float r = type == 0 ? u / std::sqrt (1.0f + u * u) : u / std::sqrt (std::sqrt (1.0f + (u * u) * (u * u)));
        return s * r;
    }

    // Share of the remaining distance covered per sample, so that about 63% is covered after the
    // given time. At 44100 Hz and 0.02 s that is 882 samples, or roughly 0.00113 per sample.
    static double rateConstant (double rate, double seconds) { return 1.0 - std::exp (-1.0 / (rate * seconds)); }

    // The cap at 0.49 of the rate keeps the tangent's argument below a quarter turn, beyond which
    // the tangent turns negative and the filter would break.
    static double onePoleG (double hz, double rate)
    {
        const double g = std::tan (3.14159265358979323846 * std::min (hz, 0.49 * rate) / rate);
        return g / (1.0 + g);
    }

    // The order counts: targets first, then glides jump onto them, then the type is set, because
    // reset derives the curve values from the glides and currentType.
    void prepare (double rate)
    {
        fs = rate > 0.0 ? rate : 44100.0;
        for (Glide* g : { &drive, &output, &mix, &tone, &width, &bias, &blend, &gate })
            g->alpha = rateConstant (fs, 0.02);
        // A fade lasts 5 ms, which at 44100 Hz is 220.5 steps, so it ends on the 221st.
        fadeStep = 1.0 / (0.005 * fs);
        msCoeff = rateConstant (fs, 0.03);
        attack = rateConstant (fs, 0.0005);
        release = rateConstant (fs, 0.06);
        opening = rateConstant (fs, 0.001);
        closing = rateConstant (fs, 0.04);
        // The highPass coefficient is missing here because it follows blend and is set per chunk
        // in process.
        for (auto& c : ch)
        {
            c.dcBlock.G = onePoleG (8.0, fs);
            c.tilt.G = onePoleG (900.0, fs);
        }
        setTargets();
        for (Glide* g : { &drive, &output, &mix, &tone, &width, &bias, &blend, &gate })
            g->current = g->target;
        currentType = previousType = std::clamp (params.type, 0, 1);
        fadePosition = 1.0;
        reset();
    }

    // Expects d in 0..1 and b in -1..1. At d = 0, a b of 0 gives o = 0.55, offset = -0.165 and w =
    // 0. A b of -1 deepens the offset to -0.44 and opens a dead zone of 1.2; a b of 1 removes the
    // offset and raises o to 0.73.
    void computeShapeTargets (double d, double b, double& offset, double& o, double& w) const
    {
        const double l0 = 0.3 - 0.18 * d;
        const double neg = std::max (-b, 0.0);
        const double pos = std::max (b, 0.0);
        o = 0.55 + 0.25 * d;
        o = o + 0.4 * pos * (1.0 - o);
        offset = -((0.8 - l0) * neg + l0) * o * (1.0 - pos);
        w = 1.2 * neg;
    }

    void reset()
    {
        for (auto& c : ch)
        {
            c.highPass.s = c.dcBlock.s = c.tilt.s = 0.0;
            c.ic1 = c.ic2 = 0.0;
            c.ms = 0.0;
            c.env = 0.0;
            c.gateGain = 1.0;
            // 0.45 is also the floor that process clamps to when ms is zero, so a reset channel
            // starts in the steady state of silence.
            c.sag = 0.45;
        }
        computeShapeTargets (blend.current, bias.current, biasOffset, negScale, deadZone);
        dcCurrent = fuzzShape (currentType, float (biasOffset), float (negScale));
        dcPrevious = 0.0;
        gainReadingDb = 0.0f;
    }

    // The finite test is needed because std::clamp passes NaN through. Infinities also take the
    // fallback instead of a bound.
    static float clampOr (float v, float lo, float hi, float fallback) { return std::isfinite (v) ? std::clamp (v, lo, hi) : fallback; }

    void setTargets()
    {
        const float f = clampOr (params.fuzz, 0.0f, 1.0f, 0.0f);
        const int type = std::clamp (params.type, 0, 1);
        // Full fuzz is 44 dB for type 0, about 158 times, and 52 dB for type 1, about 398 times.
        drive.target = f <= 0.0f ? 1.0 : std::pow (10.0, double (f) * (type == 0 ? 44.0 : 52.0) / 20.0);
        if (f <= 0.0f)
            output.target = 1.0;
        else
        {
            const float x = 10.0f * f;
            // The cap at 9 keeps i + 1 inside the table when f is 1; the fraction is then 1 and
            // yields the last entry. For type 0 and f = 0.25, x is 2.5 and D is halfway between
            // -3.57 and -6.82, or -5.195 dB.
            const int i = std::min (int (x), 9);
            const float D = table[type][i] + (table[type][i + 1] - table[type][i]) * (x - float (i));
            output.target = std::pow (10.0, double (D) / 20.0);
        }
        // The wet share is already full at fuzz 0.1; at 0.05 it is one half.
        mix.target = std::min (10.0 * double (f), 1.0);
        blend.target = type == 1 ? 1.0 : 0.0;
        bias.target = clampOr (params.bias, -1.0f, 1.0f, 0.0f);
        tone.target = clampOr (params.tone, -1.0f, 1.0f, 0.0f);
        gate.target = clampOr (params.gate, 0.0f, 1.0f, 0.0f);
        width.target = clampOr (params.width, 0.0f, 2.0f, 1.0f);
    }

    void setParameters (const FuzzParams& p)
    {
        params = p;
        setTargets();
        const int type = std::clamp (p.type, 0, 1);
        if (type != currentType)
        {
            // The outgoing type and its dc value must be saved before they are overwritten. A
            // change during a running fade restarts it, with the type that was fading in now
            // fading out.
            previousType = currentType;
            dcPrevious = dcCurrent;
            currentType = type;
            fadePosition = 0.0;
            dcCurrent = fuzzShape (type, float (biasOffset), float (negScale));
        }
    }

    double channelChain (Channel& c, double x, double d, double G, double Out, double M, double H, double a,
                         double theta, double g)
    {
        c.sag += c.sagIncrement;
        double gain;
        if (d < 1.0)
        {
            c.ms = c.ms + (x * x - c.ms) * msCoeff;
            // At d = 0 the gain is G times sag, and the reduction fades out as d nears 1: with sag
            // 0.45 and d = 0.5 the factor is 0.725.
            gain = G * (1.0 - (1.0 - c.sag) * (1.0 - d));
        }
        else
            gain = G;

        double v = (x - c.highPass.low (x)) * gain;
        // Small v is almost cancelled and large v loses nearly deadZone; at v = deadZone = 1.2
        // about 0.35 remains. The guard avoids 0/0 when both are zero.
        if (deadZone > 0.0)
            v = v - deadZone * v / std::sqrt (v * v + deadZone * deadZone);
        v = v + biasOffset;

        double y = double (fuzzShape (currentType, float (v), float (negScale))) - dcCurrent;
        if (H < 1.0)
            y = (double (fuzzShape (previousType, float (v), float (negScale))) - dcPrevious) * (1.0 - H) + y * H;

        y = y - c.dcBlock.low (y);

        // Two-pole low-pass with the shared a1, a2 and a3; v2 is the low-pass output, v1 the band
        // output needed for the state update.
        const double v3 = y - c.ic2;
        const double v1 = a1 * c.ic1 + a2 * v3;
        const double v2 = c.ic2 + a2 * c.ic1 + a3 * v3;
        c.ic1 = 2.0 * v1 - c.ic1;
        c.ic2 = 2.0 * v2 - c.ic2;
        y = v2;

        const double lt = c.tilt.low (y);
        // Lows are multiplied by a and the rest divided by it. At tone 1, a is about 0.5, so lows
        // drop 6 dB and highs rise 6 dB; at tone 0, a is 1 and y is unchanged.
        y = (y - lt) / a + lt * a;

        if (g > 0.0)
        {
            // The gate follows the dry input, not the fuzzed signal. At half of theta the gain
            // target is 0.25, and the floor of 1e-4 applies from a hundredth of theta down.
            const double ax = std::abs (x);
            c.env = c.env + (ax - c.env) * (ax > c.env ? attack : release);
            const double target = c.env >= theta ? 1.0 : std::max (1e-4, (c.env / theta) * (c.env / theta));
            c.gateGain = c.gateGain + (target - c.gateGain) * (target > c.gateGain ? opening : closing);
            y = y * c.gateGain;
        }
        else
        {
            // Keeping env on the present level means a gate that is turned up starts from the
            // signal instead of an old envelope.
            c.env = std::abs (x);
            c.gateGain = 1.0;
        }

        return M >= 1.0 ? y * Out : (y * Out - x) * M + x;
    }

    static void flush (double& v)
    {
        if (std::abs (v) < 1e-25)
            v = 0.0;
    }

    void process (float* left, float* right, int n)
    {
        float inPeak = 0.0f;
        for (int i = 0; i < n; ++i)
            inPeak = std::max ({ inPeak, std::abs (left[i]), std::abs (right[i]) });

        bool neutralPath = false;
        // Needs drive and mix both settled at their idle values; one still gliding keeps the full
        // chain running. The samples then pass through untouched apart from width.
        if (isExactly (drive.current, 1.0) && isExactly (drive.target, 1.0) && isExactly (mix.current, 0.0) && isExactly (mix.target, 0.0))
        {
            if (! neutralFlag)
            {
                reset();
                neutralFlag = true;
            }
            fadePosition = 1.0;
            previousType = currentType;
            // The other glides keep moving, so leaving this path finds them where elapsed time
            // puts them.
            for (Glide* g : { &output, &tone, &bias, &blend, &gate })
                g->advance (n);
            neutralPath = true;
        }
        else
        {
            neutralFlag = false;
            for (int start = 0; start < n; start += 16)
            {
                const int m = std::min (16, n - start);
                blend.advance (m);
                tone.advance (m);
                gate.advance (m);
                const double d = blend.current, t = tone.current, g = gate.current;

                const double hpG = onePoleG (70.0 + 40.0 * d, fs);
                for (auto& c : ch)
                    c.highPass.G = hpG;

                const double lpG = std::tan (3.14159265358979323846 * std::min (6000.0 + 2500.0 * d, 0.49 * fs) / fs);
                const double k = std::sqrt (2.0);
                a1 = 1.0 / (1.0 + lpG * (lpG + k));
                a2 = lpG * a1;
                a3 = lpG * a2;

                const double a = std::pow (10.0, -0.3 * t);
                // The threshold runs from -85 dB at g = 0 to -30 dB at g = 1.
                const double theta = std::pow (10.0, (55.0 * g - 85.0) / 20.0);

                bias.advance (m);
                double offsetT, oT, wT;
                computeShapeTargets (d, bias.current, offsetT, oT, wT);
                const double dcT = fuzzShape (currentType, float (offsetT), float (oT));
                const double dcPrevT = fadePosition < 1.0 ? double (fuzzShape (previousType, float (offsetT), float (oT))) : 0.0;

                for (auto& c : ch)
                {
                    // This equals the fourth root of the RMS level over 0.05: sag reaches 1 at RMS
                    // 0.05 and sits on its floor below about 0.002.
                    const double sagT = d < 1.0 ? std::clamp (std::sqrt (std::sqrt (std::sqrt (400.0 * c.ms))), 0.45, 1.0) : 1.0;
                    c.sagIncrement = (sagT - c.sag) / m;
                }
                // Dividing by m, not 16, lets a short last chunk reach its targets too.
                const double offsetInc = (offsetT - biasOffset) / m;
                const double oInc = (oT - negScale) / m;
                const double wInc = (wT - deadZone) / m;
                const double dcInc = (dcT - dcCurrent) / m;
                const double dcPrevInc = (dcPrevT - dcPrevious) / m;

                for (int j = start; j < start + m; ++j)
                {
                    drive.step();
                    output.step();
                    mix.step();
                    biasOffset += offsetInc;
                    negScale += oInc;
                    deadZone += wInc;
                    dcCurrent += dcInc;
                    dcPrevious += dcPrevInc;
                    if (fadePosition < 1.0)
                        fadePosition = std::min (fadePosition + fadeStep, 1.0);
                    const double H = fadePosition;
                    left[j] = float (channelChain (ch[0], left[j], d, drive.current, output.current, mix.current, H, a, theta, g));
                    right[j] = float (channelChain (ch[1], right[j], d, drive.current, output.current, mix.current, H, a, theta, g));
                }

                // Storing the exact targets removes the rounding left by the additions, so
                // deadZone returns to a true zero and its branch is skipped.
                biasOffset = offsetT;
                negScale = oT;
                deadZone = wT;
                dcCurrent = dcT;
                dcPrevious = dcPrevT;
            }

            for (auto& c : ch)
            {
                flush (c.highPass.s);
                flush (c.dcBlock.s);
                flush (c.tilt.s);
                flush (c.ic1);
                flush (c.ic2);
                flush (c.ms);
                flush (c.env);
            }
        }

        // Width: mid/side, its glide stepped per sample unless settled at 1.
        if (! (isExactly (width.target, 1.0) && isExactly (width.current, 1.0)))
            for (int i = 0; i < n; ++i)
            {
                width.step();
                const double l = left[i], r = right[i];
                // For l = 1 and r = 0, width 0 gives 0.5 on both sides, while width 2 gives 1.5
                // and -0.5.
                const double mid = (l + r) / 2.0, side = (l - r) / 2.0 * width.current;
                left[i] = float (mid + side);
                right[i] = float (mid - side);
            }

        float outPeak = 0.0f;
        for (int i = 0; i < n; ++i)
            outPeak = std::max ({ outPeak, std::abs (left[i]), std::abs (right[i]) });

        // The reading includes the effect of width. Near-silent input reports 0, and the floor
        // under outPeak keeps the logarithm finite.
        gainReadingDb = neutralPath || inPeak < 1e-9f
                            ? 0.0f
                            : float (20.0 * std::log10 (double (std::max (outPeak, 1e-9f)) / double (inPeak)));
    }
};
} // namespace literal
