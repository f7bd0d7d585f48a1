/*
 * Splits stereo audio into three bands, bends each through a driven curve with level makeup, and
 * sums them again. Targets come from p, and process moves the running values towards them in
 * chunks of up to 16 samples, then filters and shapes each sample, applies width and updates the
 * gain reading. The engine fades in and out through amount, so idle settings leave the samples to
 * the width stage alone. Call prepare first, since it sets the rate-dependent coefficients and
 * ends in reset. compensateDry gives a separate dry signal the same crossover phase, using the
 * amount and split points process left behind.
 */
#pragma once

// The Multiband engine written out literally: one channel at a time, every step in the order the
// model gives it, the makeup table built here from its own definition, no fast paths other than
// the steady-state loop the model itself names. Test-only.

#include "dsp/MultibandEngine.h"
#include "dsp/ExactCompare.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace literal
{
struct Multiband
{
    static constexpr double pi = 3.14159265358979323846;

    // Second-order state-variable filter whose whole memory is ic1 and ic2. With k at the square
    // root of 2 its low and high outputs are Butterworth, so two in series form one side of a
    // Linkwitz-Riley split.
    struct Section
    {
        double k = std::sqrt (2.0), a1 = 0, a2 = 0, a3 = 0, ic1 = 0, ic2 = 0;
        double band = 0, low = 0;

        void design (double f, double rate)
        {
            const double g = std::tan (pi * f / rate);
            a1 = 1.0 / (1.0 + g * (g + k));
            a2 = g * a1;
            a3 = g * a2;
        }
        void run (double x)
        {
            const double v3 = x - ic2;
            const double v1 = a1 * ic1 + a2 * v3;
            const double v2 = ic2 + a2 * ic1 + a3 * v3;
            ic1 = 2.0 * v1 - ic1;
            ic2 = 2.0 * v2 - ic2;
            band = v1;
            low = v2;
        }
        // Valid only straight after run with the same x, because it subtracts the band and low
        // values that call left behind.
        double high (double x) const { return x - k * band - low; }
        void zero() { ic1 = ic2 = 0.0; }
        void flush()
        {
            // Decaying integrators would otherwise sink into denormal numbers during silence,
            // which can be very slow to compute.
            if (std::abs (ic1) < 1e-25) ic1 = 0.0;
            if (std::abs (ic2) < 1e-25) ic2 = 0.0;
        }
    };

    // Seven sections per channel: A, B, C at the low split, D, E, F, G at the high split.
    struct Crossover
    {
        std::array<std::array<Section, 7>, 2> s;

        void design (double lowLog, double highLog, double rate)
        {
            // Capping the low split at 0.45 * rate / 1.5 leaves room for the high split to sit at
            // least 1.5 times above it and still stay below Nyquist, where tan would blow up. With
            // both settings at 1000 Hz and a 44100 rate, fl is 1000 and fh becomes 1500.
            const double fl = std::min (0.45 * rate / 1.5, std::exp (lowLog));
            const double fh = std::min (0.45 * rate, std::max (1.5 * fl, std::exp (highLog)));
            for (auto& ch : s)
                for (int i = 0; i < 7; ++i)
                    ch[size_t (i)].design (i < 3 ? fl : fh, rate);
        }
        // Two cascaded sections make each fourth-order slope: A then B for the low band, A then C
        // for the rest, which D, E and F divide again at the high split. The bands therefore sum
        // to an allpass of x, not to x itself.
        void split (int c, double x, double& low, double& mid, double& high)
        {
            auto& q = s[size_t (c)];
            q[0].run (x);
            const double la = q[0].low, ha = q[0].high (x);
            q[1].run (la);
            const double lowBand = q[1].low;
            q[2].run (ha);
            const double rest = q[2].high (ha);
            q[3].run (rest);
            const double ld = q[3].low, hd = q[3].high (rest);
            q[4].run (ld);
            mid = q[4].low;
            q[5].run (hd);
            high = q[5].high (hd);
            q[6].run (lowBand);
            // Subtracting twice k times the band output turns the section into an allpass with the
            // phase that mid plus high picks up at the high split. Without it the low band would
            // be out of phase and the sum would not stay flat.
            low = lowBand - 2.0 * q[6].k * q[6].band;
        }
        void zero()
        {
            for (auto& ch : s)
                for (auto& x : ch)
                    x.zero();
        }
        void flush()
        {
            for (auto& ch : s)
                for (auto& x : ch)
                    x.flush();
        }
    };

    static double tubeBias (double d) { return 0.35 + 0.65 * d; }

    static double curve (int c, double v, double a)
    {
        if (c == 0)
            return v / std::sqrt (1.0 + v * v);
        // Subtracting the curve's value at the bias keeps zero in at zero out, and the power of
        // 1.5 cancels the slope there, so small signals pass at unity gain whatever a is.
        if (c == 1)
            return ((v + a) / std::sqrt ((v + a) * (v + a) + 1.0) - a / std::sqrt (a * a + 1.0)) * std::pow (a * a + 1.0, 1.5);
        // Linear up to 0.7, then a cubic knee 0.45 wide. The cubic factor is 1 / (3 * 0.45 *
        // 0.45), so the slope reaches zero at the knee's end: an input of 1.15 gives 0.7 + 0.45 -
        // 0.15 = 1.0, and larger inputs stay there.
        const double w = 1.5 * (1.0 - 0.7);
        const double m = std::abs (v);
        const double h = std::min (std::max (m - 0.7, 0.0), w);
        const double sign = v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0);
        return sign * (std::min (m, 0.7) + h - h * h * h * 1.6460905349794235);
    }

    using Table = std::array<std::array<double, 257>, 3>;

    // For each curve and drive step, finds the gain that brings a Gaussian input of deviation 0.1
    // back to that deviation after shaping. The bias and pre-gain formulas must match tubeBias and
    // refresh, or the makeup belongs to a different drive.
    static Table buildTable()
    {
        Table t {};
        for (int c = 0; c < 3; ++c)
        {
            // Zero drive has no pre-gain to divide by, so its entry is set directly to unity.
            t[size_t (c)][0] = 1.0;
            for (int j = 1; j <= 256; ++j)
            {
                const double a = 0.35 + 0.65 * j / 256.0;
                const double g = 15.848931924611133 * j / 256.0;
                double W = 0, S1 = 0, S2 = 0;
                for (int k = -600; k <= 600; ++k)
                {
                    const double e = k / 100.0;
                    const double w = std::exp (-e * e / 2.0);
                    const double y = curve (c, 0.1 * g * e, a) / g;
                    W += w;
                    S1 += w * y;
                    S2 += w * y * y;
                }
                // Removing the squared mean leaves the variance, so an offset from the lopsided
                // curve does not count as level. A curve that passed the signal unchanged would
                // give 0.1 / 0.1, about 1.
                const double M1 = S1 / W, M2 = S2 / W;
                t[size_t (c)][size_t (j)] = 0.1 / std::sqrt (std::max (M2 - M1 * M1, 1e-30));
            }
        }
        return t;
    }

    static const Table& table()
    {
        static const Table t = buildTable();
        return t;
    }

    // Linear interpolation, expecting d within 0 to 1. Capping the index at 255 keeps i + 1 inside
    // the table: d = 1 gives x = 256, i = 255 and a fraction of 1, which lands on the last entry.
    static double makeup (int c, double d)
    {
        const double x = 256.0 * d;
        const int i = std::min (int (x), 255);
        const auto& T = table()[size_t (c)];
        return T[size_t (i)] + (T[size_t (i + 1)] - T[size_t (i)]) * (x - i);
    }

    struct Band
    {
        double drive = 0, pre = 0, post = 0, makeupCur = 1, makeupPrev = 1, a = 0.35;
    };

    MultibandParams p;
    double fs = 44100, glide16 = 0, fadeStep = 1, dcCoeff = 0;
    std::array<Band, 3> band;
    // The splits glide as logarithms, so they move by ratio instead of by hertz.
    double logLow = 0, logHigh = 0, width = 1;
    bool active = false;
    // Engine mix from 0 to 1. It keeps falling after active clears, so processing continues until
    // the fade-out is done.
    double amount = 0;
    std::array<double, 3> solo {};
    double fade = 1;
    int current = 0, previous = 0;
    Crossover xo, dry;
    double prevD[2] {}, dc[2] {};
    double dryAmount = 0;
    float gainReadingDb = 0.0f;

    // A non-finite setting must not reach the glides, where it would stick in the running state. A
    // NaN width becomes 1.
    static float clampF (float v, float lo, float hi, float bad) { return std::isfinite (v) ? std::clamp (v, lo, hi) : bad; }
    double driveTarget (int b) const
    {
        const float v[] = { p.lowDrive, p.midDrive, p.highDrive };
        return double (clampF (v[b], 0.0f, 1.0f, 0.0f));
    }
    int soloChoice() const { return std::clamp (p.solo, 0, 3); }
    int characterChoice() const { return std::clamp (p.character, 0, 2); }
    // Choice 0 opens all three bands; otherwise choice 2, for example, opens only b = 1.
    double soloTarget (int b) const { return soloChoice() == 0 || soloChoice() == b + 1 ? 1.0 : 0.0; }
    double logLowTarget() const { return std::log (double (clampF (p.lowCrossover, 40.0f, 1000.0f, 200.0f))); }
    double logHighTarget() const { return std::log (double (clampF (p.highCrossover, 1000.0f, 12000.0f, 3000.0f))); }
    double widthTarget() const { return double (clampF (p.width, 0.0f, 2.0f, 1.0f)); }
    bool recordActive() const { return driveTarget (0) > 0 || driveTarget (1) > 0 || driveTarget (2) > 0 || soloChoice() != 0; }

    void setParameters (const MultibandParams& q) { p = q; }

    void prepare (double rate, const MultibandParams& q)
    {
        p = q;
        fs = rate > 0.0 ? rate : 44100.0;
        // Glides have a 20 ms time constant and fades last 10 ms. At 44100 that is a factor of
        // about 0.982 per full chunk and 441 samples per fade.
        glide16 = std::exp (-16.0 / (0.02 * fs));
        fadeStep = 1.0 / std::max (0.01 * fs, 1.0);
        dcCoeff = std::exp (-10.0 * pi / fs);
        // Drives, splits and width jump to their targets before reset, which derives the gains and
        // filter coefficients from them. A bare reset leaves these values where their glides had
        // reached.
        for (int b = 0; b < 3; ++b)
            band[size_t (b)].drive = driveTarget (b);
        logLow = logLowTarget();
        logHigh = logHighTarget();
        width = widthTarget();
        reset();
    }

    // The DC blocker's output and last input are cleared along with the filters, so no old history
    // leaks into the next start. The dry crossover is left alone because compensateDry manages it.
    void zeroEngine()
    {
        xo.zero();
        prevD[0] = prevD[1] = dc[0] = dc[1] = 0.0;
    }

    void refresh (bool crossover)
    {
        for (auto& b : band)
        {
            const double d = std::clamp (b.drive, 0.0, 1.0);
            b.pre = 15.848931924611133 * d;
            b.makeupCur = makeup (current, d);
            b.makeupPrev = makeup (previous, d);
            // A drive of zero has no usable quotient; process skips such bands instead of shaping
            // them.
            b.post = b.pre > 0.0 ? b.makeupCur / b.pre : 0.0;
            b.a = tubeBias (d);
        }
        if (crossover)
            xo.design (logLow, logHigh, fs);
    }

    void reset()
    {
        zeroEngine();
        dry.zero();
        active = recordActive();
        amount = active ? 1.0 : 0.0;
        // Set before refresh, which looks up makeup for both characters.
        current = previous = characterChoice();
        fade = 1.0;
        for (int b = 0; b < 3; ++b)
            solo[size_t (b)] = soloTarget (b);
        refresh (true);
        dryAmount = amount;
        gainReadingDb = 0.0f;
    }

    static double glide (double v, double t, double h)
    {
        const double n = (v - t) * h + t;
        // The snap lets a glide actually arrive. Drive has to reach exactly 0 before active can
        // clear, and the width and split checks compare for exact equality.
        return std::abs (n - t) < 1e-6 ? t : n;
    }

    void process (float* L, float* R, int n)
    {
        float inPeak = 0.0f, outPeak = 0.0f;
        for (int start = 0; start < n; start += 16)
        {
            const int m = std::min (16, n - start);
            float* l = L + start;
            float* r = R + start;
            // 1
            for (int i = 0; i < m; ++i)
                inPeak = std::max ({ inPeak, std::abs (l[i]), std::abs (r[i]) });
            // 2
            if (characterChoice() != current)
            {
                // Only a sounding engine needs a crossfade from the old curve; an idle one
                // switches at once.
                if (active || amount > 0.0)
                {
                    fade = 0.0;
                    previous = current;
                }
                else
                    previous = characterChoice();
                current = characterChoice();
                // Done before the starting bands are copied, so the ramps begin from the new pair
                // of makeups and not from those of the old character.
                refresh (false);
            }
            // 3
            const auto startBands = band;
            const double w0 = width;
            // 4
            const double h = m == 16 ? glide16 : std::exp (-m / (0.02 * fs));
            for (int b = 0; b < 3; ++b)
                band[size_t (b)].drive = glide (band[size_t (b)].drive, driveTarget (b), h);
            const double oldLow = logLow, oldHigh = logHigh;
            logLow = glide (logLow, logLowTarget(), h);
            logHigh = glide (logHigh, logHighTarget(), h);
            width = glide (width, widthTarget(), h);
            // A drive still gliding down keeps the engine active after its target is already 0.
            active = recordActive() || band[0].drive > 0 || band[1].drive > 0 || band[2].drive > 0;
            if (active && isExactly (amount, 0.0))
                zeroEngine();
            refresh (! isExactly (logLow, oldLow) || ! isExactly (logHigh, oldHigh));
            // 5
            bool driven[3];
            // Checking both ends of the chunk keeps a band shaped while its drive rises from zero
            // or falls to it.
            for (int b = 0; b < 3; ++b)
                driven[b] = startBands[size_t (b)].pre > 0.0 || band[size_t (b)].pre > 0.0;
            // With i running from 1 to m, the last sample lands on the new value and the next
            // chunk continues from there. Going from 0 to 1.6 over 16 samples gives 0.1 first and
            // 1.6 last.
            auto ramp = [&] (double Band::*field, int b, int i) {
                const double s = startBands[size_t (b)].*field;
                const double step = (band[size_t (b)].*field - s) / m;
                return s + i * step;
            };
            // 6
            if (active || amount > 0.0)
            {
                // Decided once per chunk. Steady means no fade or solo move is pending and each
                // driven band's pre-gain moves by at most 2 percent: 10 to 10.1 qualifies, 10 to
                // 10.5 does not.
                bool steady = active && isExactly (amount, 1.0) && fade >= 1.0;
                for (int b = 0; b < 3; ++b)
                {
                    steady = steady && isExactly (solo[size_t (b)], soloTarget (b));
                    if (driven[b])
                        steady = steady && std::abs (band[size_t (b)].pre - startBands[size_t (b)].pre) <= 0.02 * startBands[size_t (b)].pre;
                }
                for (int i = 1; i <= m; ++i)
                {
                    if (! steady)
                    {
                        amount = active ? std::min (amount + fadeStep, 1.0) : std::max (amount - fadeStep, 0.0);
                        for (int b = 0; b < 3; ++b)
                        {
                            const double t = soloTarget (b);
                            double& s = solo[size_t (b)];
                            if (s < t)
                                s = std::min (s + fadeStep, t);
                            else if (s > t)
                                s = std::max (s - fadeStep, t);
                        }
                        if (fade < 1.0)
                            fade = std::min (fade + fadeStep, 1.0);
                    }
                    float* samples[] = { l + i - 1, r + i - 1 };
                    for (int c = 0; c < 2; ++c)
                    {
                        const double x = *samples[c];
                        double bands[3];
                        xo.split (c, x, bands[0], bands[1], bands[2]);
                        double clean = 0.0, D = 0.0;
                        for (int b = 0; b < 3; ++b)
                        {
                            const double s = solo[size_t (b)];
                            clean += s * bands[b];
                            // An undriven band still counts in clean but adds nothing to D.
                            if (! driven[b])
                                continue;
                            const double pg = ramp (&Band::pre, b, i);
                            // A ramp falling to zero can reach it on the last sample, and the
                            // division below needs a positive gain.
                            if (! (pg > 0.0))
                                continue;
                            double y;
                            if (steady)
                                y = ramp (&Band::post, b, i) * curve (current, pg * bands[b], band[size_t (b)].a);
                            else
                            {
                                // Dividing the ramped makeup by the ramped pre-gain follows large
                                // drive moves, where a straight ramp of the quotient in post would
                                // drift from it.
                                y = (ramp (&Band::makeupCur, b, i) / pg) * curve (current, pg * bands[b], band[size_t (b)].a);
                                if (fade < 1.0)
                                {
                                    const double yp = (ramp (&Band::makeupPrev, b, i) / pg) * curve (previous, pg * bands[b], band[size_t (b)].a);
                                    y = fade * (y - yp) + yp;
                                }
                            }
                            // D holds only what shaping adds. The DC blocker runs on that
                            // difference alone, so it removes the curve's offset without thinning
                            // the clean lows.
                            D += s * (y - bands[b]);
                        }
                        dc[c] = dcCoeff * dc[c] + (D - prevD[c]);
                        prevD[c] = D;
                        *samples[c] = float (steady ? clean + dc[c] : x + amount * (clean + dc[c] - x));
                    }
                }
            }
            if (! active && isExactly (amount, 0.0))
            {
                zeroEngine();
                // Nothing is audible from the engine now, so solo gains and the character fade
                // jump to their end states and the next start does not replay them.
                for (int b = 0; b < 3; ++b)
                    solo[size_t (b)] = soloTarget (b);
                fade = 1.0;
                previous = current;
            }
            else
            {
                xo.flush();
                for (int c = 0; c < 2; ++c)
                {
                    if (std::abs (dc[c]) < 1e-25) dc[c] = 0.0;
                    if (std::abs (prevD[c]) < 1e-25) prevD[c] = 0.0;
                }
            }
            // 7
            if (! isExactly (w0, 1.0) || ! isExactly (width, 1.0))
                for (int i = 1; i <= m; ++i)
                {
                    // Width ramps across the chunk and runs even when the engine is idle. With
                    // left 1, right 0 and w = 2, mid is 0.5 and side is 1, giving 1.5 and -0.5.
                    const float w = float (w0 + i * (width - w0) / m);
                    const float mid = (l[i - 1] + r[i - 1]) * 0.5f;
                    const float side = (l[i - 1] - r[i - 1]) * 0.5f * w;
                    l[i - 1] = mid + side;
                    r[i - 1] = mid - side;
                }
            // 8
            for (int i = 0; i < m; ++i)
                outPeak = std::max ({ outPeak, std::abs (l[i]), std::abs (r[i]) });
        }
        // Reads 0 dB when nothing is processed or the input is too quiet for a meaningful ratio.
        // Otherwise a peak going from 0.5 to 1.0 reads about 6 dB.
        if ((! active && isExactly (amount, 0.0) && isExactly (width, 1.0)) || inPeak < 1e-9f)
            gainReadingDb = 0.0f;
        else
            gainReadingDb = float (20.0 * std::log10 (std::max (double (outPeak), 1e-9) / double (inPeak)));
    }

    // Blends the dry signal towards its own band sum, which changes phase but not magnitude. The
    // blend ramps from the last call's amount to the present one, and hostRate may differ from the
    // engine's fs.
    void compensateDry (float* L, float* R, int n, double hostRate)
    {
        const double nw = (active || amount > 0.0) ? amount : 0.0;
        const double old = dryAmount;
        dryAmount = nw;
        if (nw <= 0.0 && old <= 0.0)
        {
            // Clearing here makes the next fade-in start without stale filter memory.
            dry.zero();
            return;
        }
        const double rate = hostRate > 0.0 ? hostRate : 44100.0;
        dry.design (logLow, logHigh, rate);
        for (int j = 1; j <= n; ++j)
        {
            const double rr = old + (nw - old) * j / std::max (n, 1);
            float* samples[] = { L + j - 1, R + j - 1 };
            for (int c = 0; c < 2; ++c)
            {
                double lo, mi, hi;
                const double x = *samples[c];
                dry.split (c, x, lo, mi, hi);
                *samples[c] = float (x + rr * (lo + mi + hi - x));
            }
        }
        dry.flush();
    }
};
} // namespace literal
