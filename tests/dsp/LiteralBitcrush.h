/*
 * Lowers sample rate and bit depth in place: each chunk of up to 16 samples glides the settings,
 * refresh() derives the constants, and then come an optional low-pass, sample-and-hold, quantiser
 * and stereo width, in that order. phase drives the hold: it grows with each sample, and when it
 * reaches 1 both channels take a new value at the same moment. prepare() sets the rate and snaps
 * the glides, so it must run before process(); setParameters() only moves the targets.
 */
#pragma once

// The Bitcrush model written out step by step, one channel and one sample at a time, with no
// shortcuts: scalar filter sections per channel, every stage written where it happens.
// Test-only; the engine must stay within rounding of it.

#include "dsp/BitcrushEngine.h"
#include "dsp/ExactCompare.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace literal
{
struct Bitcrush
{
    struct Section
    {
        double k = 0.0, a1 = 1.0, a2 = 0.0, a3 = 0.0, ic1 = 0.0, ic2 = 0.0;

        double lowPass (double x)
        {
            const double v3 = x - ic2;
            const double v1 = a1 * ic1 + a2 * v3;
            const double v2 = ic2 + a2 * ic1 + a3 * v3;
            ic1 = 2.0 * v1 - ic1;
            ic2 = 2.0 * v2 - ic2;
            return v2;
        }
    };

    BitcrushParams params;
    double fs = 0.0, chunkFactor = 0.0;
    double bitDepth = 0.0, logRate = 0.0, jitter = 0.0, width = 1.0;
    bool quantiserOn = false;
    float q = 0.0f, qReciprocal = 0.0f;
    bool rateReductionOn = false;
    double increment = 0.0, phase = 1.0, jitterFactor = 1.0;
    float held[2] = { 0.0f, 0.0f };
    bool primed = false;
    float blend = 0.0f, blendStep = 0.0f;
    Section sections[2][2]; // [channel][first, second]
    uint32_t s = 0;
    float gainReadingDb = 0.0f;

    static float clampOr (float v, float lo, float hi, float neutral) { return std::isfinite (v) ? std::min (std::max (v, lo), hi) : neutral; }
    double targetBits() const { return clampOr (params.bits, 1.0f, 24.0f, 24.0f); }
    double targetLogRate() const { return std::log (double (clampOr (params.rate, 500.0f, 48000.0f, 48000.0f))); }
    double targetJitter() const { return clampOr (params.jitter, 0.0f, 1.0f, 0.0f); }
    double targetWidth() const { return clampOr (params.width, 0.0f, 2.0f, 1.0f); }

    void prepare (double rate, const BitcrushParams& p)
    {
        params = p;
        fs = rate > 0.0 ? rate : 44100.0;
        chunkFactor = std::exp (-16.0 / (0.02 * fs));
        blendStep = float (1.0 / std::max (0.01 * fs, 1.0));
        bitDepth = targetBits();
        logRate = targetLogRate();
        jitter = targetJitter();
        width = targetWidth();
        reset();
    }

    void setParameters (const BitcrushParams& p) { params = p; }

    void reset()
    {
        for (auto& channel : sections)
        {
            // Dampings of 2cos(pi/8) and 2cos(3pi/8) make the two sections in a row a fourth-order
            // Butterworth low-pass. Only k is set here; refresh() at the end fills in the other
            // coefficients.
            channel[0] = Section { 1.8477590655217213 };
            channel[1] = Section { 0.7653668441552379 };
        }
        held[0] = held[1] = 0.0f;
        phase = 1.0;
        jitterFactor = 1.0;
        primed = false;
        rateReductionOn = false;
        blend = params.smooth != 0 ? 1.0f : 0.0f;
        s = 2654435769u;
        gainReadingDb = 0.0f;
        refresh();
    }

    void refresh()
    {
        quantiserOn = bitDepth < 24.0;
        // At 4 bits the step is 2^-3 * 0.25 = 0.03125.
        q = float (std::pow (2.0, 1.0 - bitDepth) * 0.25);
        qReciprocal = 1.0f / q;

        const double R = std::exp (logRate);
        // A rate of 48000 means off, and the margin of 1 absorbs the rounding of log and exp. A
        // rate at or above fs leaves no sample to drop.
        const bool on = R < 47999.0 && R < fs;
        if (on && ! rateReductionOn)
        {
            // At 1 the first sample after switching on is taken at once, instead of a stale held
            // value being played.
            phase = 1.0;
            jitterFactor = 1.0;
        }
        rateReductionOn = on;
        if (! on)
        {
            primed = false;
            blend = params.smooth != 0 ? 1.0f : 0.0f;
        }
        increment = R / fs;

        // Half the reduced rate is the highest frequency it can carry: at 48 kHz, a rate of 12 kHz
        // gives a 6 kHz cutoff and an increment of 0.25, so without jitter every fourth sample is
        // held.
        const double fc = std::min (0.45 * fs, 0.5 * R);
        const double g = std::tan (3.14159265358979323846 * fc / fs);
        for (auto& channel : sections)
            for (auto& section : channel)
            {
                section.a1 = 1.0 / ((g + section.k) * g + 1.0);
                section.a2 = section.a1 * g;
                section.a3 = section.a2 * g;
            }
    }

    // r is uniform from -1 to just below 1, and the factor is the reciprocal of 1 + 0.8 * r *
    // jitter. It is thus the hold's length that varies evenly, from 0.2 to 1.8 times nominal at
    // full jitter, and its mean stays put.
    double drawJitter()
    {
        if (jitter > 0.0)
        {
            s = s * 1664525u + 1013904223u;
            const double r = double (s >> 8) * std::pow (2.0, -23.0) - 1.0;
            return 1.0 / (1.0 + r * 0.8 * jitter);
        }
        return 1.0;
    }

    static double glide (double old, double target, double h, double threshold)
    {
        const double next = (old - target) * h + target;
        // Landing exactly on the target matters: quantiserOn stays true until bitDepth is 24, and
        // width must be exactly 1 to be skipped.
        return std::abs (next - target) < threshold ? target : next;
    }

    void process (float* left, float* right, int n)
    {
        float* channels[2] = { left, right };
        float inPeak = 0.0f, outPeak = 0.0f;
        for (int start = 0; start < n; start += 16)
        {
            const int m = std::min (16, n - start);
            const double h = m == 16 ? chunkFactor : std::exp (-m / (0.02 * fs));
            bitDepth = glide (bitDepth, targetBits(), h, 1e-4);
            logRate = glide (logRate, targetLogRate(), h, 1e-5);
            jitter = glide (jitter, targetJitter(), h, 1e-5);
            const double w0 = width;
            width = glide (width, targetWidth(), h, 1e-5);
            const double w1 = width;
            refresh();

            for (int i = start; i < start + m; ++i)
                for (auto* c : channels)
                    inPeak = std::max (inPeak, std::abs (c[i]));

            if (rateReductionOn)
            {
                // The filter keeps running after smooth is turned off, until blend has faded to 0.
                const bool inUse = params.smooth != 0 || blend > 0.0f;
                if (inUse && ! primed)
                    for (int c = 0; c < 2; ++c)
                        for (auto& section : sections[c])
                        {
                            // These memories are the resting state for a constant input equal to
                            // the first sample, so the filter starts settled rather than rising
                            // from zero.
                            section.ic1 = 0.0;
                            section.ic2 = channels[c][start];
                        }
                primed = inUse;

                for (int i = start; i < start + m; ++i)
                {
                    double filtered[2] = { 0.0, 0.0 };
                    if (inUse)
                    {
                        for (int c = 0; c < 2; ++c)
                            filtered[c] = sections[c][1].lowPass (sections[c][0].lowPass (channels[c][i]));
                        blend = params.smooth != 0 ? blend + blendStep : blend - blendStep;
                        blend = std::min (std::max (blend, 0.0f), 1.0f);
                    }
                    phase = phase + jitterFactor * increment;
                    if (phase >= 1.0)
                    {
                        // With jitter a step can exceed 1: 0.3 + 5 * 0.9 = 4.8 has to leave 0.8,
                        // which subtracting 1 would not.
                        phase = phase - std::floor (phase);
                        for (int c = 0; c < 2; ++c)
                        {
                            const double x = channels[c][i];
                            held[c] = inUse ? float ((filtered[c] - x) * double (blend) + x) : channels[c][i];
                        }
                        jitterFactor = drawJitter();
                    }
                    for (int c = 0; c < 2; ++c)
                        channels[c][i] = held[c];
                }
            }

            // Rounds to the nearest multiple of q: with q = 0.03125, 0.1 is 3.2 steps, rounded to
            // 3, which gives 0.09375. Levels are not clipped.
            if (quantiserOn)
                for (int i = start; i < start + m; ++i)
                    for (auto* c : channels)
                        c[i] = std::nearbyint (c[i] * qReciprocal) * q;

            if (! isExactly (w0, 1.0) || ! isExactly (w1, 1.0))
                for (int i = 1; i <= m; ++i)
                {
                    const float w = float (w0 + i * (w1 - w0) / m);
                    float& l = left[start + i - 1];
                    float& r = right[start + i - 1];
                    const float mid = (l + r) * 0.5f;
                    const float side = (l - r) * 0.5f * w;
                    l = mid + side;
                    r = mid - side;
                }

            for (int i = start; i < start + m; ++i)
                for (auto* c : channels)
                    outPeak = std::max (outPeak, std::abs (c[i]));
        }

        // With no stage at work or a near-silent input the ratio says nothing, so the reading is 0
        // dB; the floor on outPeak keeps the logarithm finite.
        if ((! rateReductionOn && ! quantiserOn && isExactly (width, 1.0)) || inPeak < 1e-9f)
            gainReadingDb = 0.0f;
        else
            gainReadingDb = float (20.0 * std::log10 (std::max (outPeak, 1e-9f) / inPeak));

        for (auto& channel : sections)
            for (auto& section : channel)
            {
                if (std::abs (section.ic1) < 1e-25)
                    section.ic1 = 0.0;
                if (std::abs (section.ic2) < 1e-25)
                    section.ic2 = 0.0;
            }
    }
};
} // namespace literal
