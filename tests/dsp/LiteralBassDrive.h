/*
 * Splits each channel at a crossover, saturates the high band and adds back the difference this
 * made, so the low band never meets the curve. process() works in place in chunks of up to 16
 * samples: each chunk glides the parameters, gainRefresh() turns them into gains and filter
 * coefficients, and the sample loop ramps from the old gains to the new. prepare() has to run
 * first, since it sets the rate-dependent constants and snaps the glides. compensateDry() reads
 * the fade and crossover that process() left, so it belongs after it.
 */
#pragma once

// The Bass Drive written out literally, step by step, one channel at a time, with its own makeup
// table: the reference the engine is held to within rounding. Test-only.

#include "LiteralBlocks.h"

#include "dsp/BassDriveEngine.h"
#include "dsp/ExactCompare.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace literal
{
struct BassDrive
{
    static constexpr double pi = 3.14159265358979323846;

    // Two low-pass and two high-pass sections at one frequency, per channel.
    struct Split
    {
        Svf s1[2], s2[2], s3[2], s4[2];

        // A damping of sqrt(2) makes each section a second-order Butterworth and two in a row a
        // fourth-order Linkwitz-Riley slope, so low plus high keeps a flat magnitude and only the
        // phase turns. The memories are left alone, so the crossover can move while audio runs.
        void design (double fc, double rate)
        {
            const double g = std::tan (pi * fc / rate);
            const double k = std::sqrt (2.0);
            for (Svf* s : { s1, s2, s3, s4 })
                for (int c = 0; c < 2; ++c)
                {
                    s[c].k = k;
                    s[c].a1 = 1.0 / (1.0 + g * (g + k));
                    s[c].a2 = g * s[c].a1;
                    s[c].a3 = g * s[c].a2;
                }
        }

        void clear()
        {
            for (Svf* s : { s1, s2, s3, s4 })
                for (int c = 0; c < 2; ++c)
                    s[c].ic1 = s[c].ic2 = 0.0;
        }

        void flush()
        {
            for (Svf* s : { s1, s2, s3, s4 })
                for (int c = 0; c < 2; ++c)
                {
                    if (std::abs (s[c].ic1) < 1e-25) s[c].ic1 = 0.0;
                    if (std::abs (s[c].ic2) < 1e-25) s[c].ic2 = 0.0;
                }
        }

        // One section's outputs, as the section's rule gives them.
        static void run (Svf& s, double x, double& band, double& low)
        {
            const double v3 = x - s.ic2;
            band = s.a1 * s.ic1 + s.a2 * v3;
            low = s.ic2 + s.a2 * s.ic1 + s.a3 * v3;
            s.ic1 = 2.0 * band - s.ic1;
            s.ic2 = 2.0 * low - s.ic2;
        }

        // low = S2 low of S1 low of x; high = S4 high-pass of S3 high-pass of x.
        void process (int c, double x, double& low, double& high)
        {
            double b1, l1, b2, l2, b3, l3, b4, l4;
            run (s1[c], x, b1, l1);
            run (s2[c], l1, b2, l2);
            low = l2;
            run (s3[c], x, b3, l3);
            const double h3 = x - s3[c].k * b3 - l3;
            run (s4[c], h3, b4, l4);
            high = h3 - s4[c].k * b4 - l4;
        }
    };

    // cubic, tube, hard and their blend, as written.
    static double sign (double v) { return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0); }

    // Rises from zero with slope 1 and flattens at |v| = 1.5, where 1.5 - 3.375 * 4/27 = 1.0 and
    // the slope is 0, so the clamp joins without a corner.
    static double cubic (double v)
    {
        const double c = std::min (std::abs (v), 1.5);
        return sign (v) * (c - c * c * c * 0.14814814814814814);
    }

    // Shifts the curve by a, then subtracts its value at zero so that silence stays silent. The
    // power of 1.5 cancels the slope there, giving small signals unit gain. With a = 0.35 the
    // output is bounded by about +0.80 and -1.58.
    static double tube (double v, double a)
    {
        return ((v + a) / std::sqrt ((v + a) * (v + a) + 1.0) - a / std::sqrt (a * a + 1.0)) * std::pow (a * a + 1.0, 1.5);
    }

    // Straight for |u| up to 0.9, then a cubic knee over the next 0.15 that adds 0.1 and ends
    // flat. With the offset taken off again the output lies between -1.1 and 0.9, and zero still
    // maps to zero.
    static double hard (double v)
    {
        const double u = v + 0.1;
        const double q = std::min (std::max (std::abs (u) - 0.9, 0.0), 0.14999999999999997);
        return sign (u) * (std::min (std::abs (u), 0.9) + q - q * q * q * 14.81481481481482) - 0.1;
    }

    // gamma = -1 is pure tube, 0 pure cubic and 1 pure hard; -0.5 is half tube, half cubic.
    static double curve (double v, double gamma, double a)
    {
        if (gamma <= 0.0)
            return tube (v, a) + (cubic (v) - tube (v, a)) * (gamma + 1.0);
        return cubic (v) + (hard (v) - cubic (v)) * gamma;
    }

    // Makeup gain by grit (33 rows, -1 to 1) and drive (129 columns, 0 to 1). Each entry past the
    // first column brings a Gaussian signal of standard deviation 0.1 back to that level after the
    // curve.
    struct Table
    {
        double t[33][129];

        Table()
        {
            for (int i = 0; i <= 32; ++i)
            {
                const double gamma = i / 16.0 - 1.0;
                // Zero drive gives g = 0, which the loop below would divide by; the curves have
                // unit slope at zero, so the gain's limit is 1.
                t[i][0] = 1.0;
                for (int j = 1; j <= 128; ++j)
                {
                    const double d = j / 128.0;
                    const double curveA = 0.35 + 1.15 * d;
                    const double g = (1.0 + std::max (gamma, 0.0)) * 31.622776601683793 * d;
                    double W = 0.0, S1 = 0.0, S2 = 0.0;
                    // Sums over a bell curve from -6 to 6 standard deviations in steps of 1/50.
                    // The variance below leaves out the mean, so an asymmetric curve's offset does
                    // not count as level.
                    for (int k = -300; k <= 300; ++k)
                    {
                        const double e = k / 50.0;
                        const double w = std::exp (-e * e / 2.0);
                        const double y = curve (0.1 * g * e, gamma, curveA) / g;
                        W += w;
                        S1 += w * y;
                        S2 += w * y * y;
                    }
                    const double M1 = S1 / W, M2 = S2 / W;
                    t[i][j] = 0.1 / std::sqrt (std::max (M2 - M1 * M1, 1e-30));
                }
            }
        }
    };

    static const Table& table()
    {
        static const auto built = std::make_unique<Table>();
        return *built;
    }

    BassDriveParams p;
    double fs = 44100.0, h16 = 0.0, fadeStep = 0.0, dcCoeff = 0.0, gp = 0.0;
    double drive = 0.0, grit = 0.0, blend = 1.0, lnSplit = 0.0, width = 1.0;
    double preGain = 0.0, makeup = 1.0, a = 0.35, weight = 0.0;
    Svf presence[2];
    bool active = false;
    double amount = 0.0, dryAmount = 0.0;
    Split split, drySplit;
    double previousDifference[2] {}, dcState[2] {};
    float gainReadingDb = 0.0f;

    static double clampOr (float v, double lo, double hi, double neutral)
    {
        return std::isfinite (v) ? std::clamp (double (v), lo, hi) : neutral;
    }
    double targetDrive() const { return clampOr (p.drive, 0.0, 1.0, 0.0); }
    double targetGrit() const { return clampOr (p.grit, -1.0, 1.0, 0.0); }
    double targetBlend() const { return clampOr (p.blend, 0.0, 1.0, 1.0); }
    double targetSplit() const { return std::log (clampOr (p.crossover, 40.0, 400.0, 120.0)); }
    double targetWidth() const { return clampOr (p.width, 0.0, 2.0, 1.0); }

    void setParameters (const BassDriveParams& q) { p = q; }

    void prepare (double rate, const BassDriveParams& q)
    {
        p = q;
        fs = rate > 0.0 ? rate : 44100.0;
        // Glides have a 20 ms time constant: at 48 kHz a 16-sample chunk keeps exp(-16 / 960),
        // about 0.983, of the distance to the target. The on/off fade takes 10 ms, or 480 samples.
        h16 = std::exp (-16.0 / (0.02 * fs));
        fadeStep = 1.0 / std::max (0.01 * fs, 1.0);
        dcCoeff = std::exp (-10.0 * pi / fs);
        gp = std::tan (pi * std::min (0.45 * fs, 1400.0) / fs);
        drive = targetDrive();
        grit = targetGrit();
        blend = targetBlend();
        lnSplit = targetSplit();
        width = targetWidth();
        reset();
    }

    void clearWet()
    {
        split.clear();
        for (int c = 0; c < 2; ++c)
        {
            presence[c].ic1 = presence[c].ic2 = 0.0;
            previousDifference[c] = dcState[c] = 0.0;
        }
    }

    void reset()
    {
        clearWet();
        drySplit.clear();
        active = p.drive > 0.0f;
        amount = active ? 1.0 : 0.0;
        gainRefresh (true);
        dryAmount = amount;
        gainReadingDb = 0.0f;
    }

    void gainRefresh (bool withSplit)
    {
        const double d = drive, gamma = grit;
        preGain = (1.0 + std::max (gamma, 0.0)) * d * 31.622776601683793;

        // Bilinear lookup: drive 0.4 gives x = 51.2, column 51 plus 0.2 of the way to 52. The caps
        // keep i + 1 and j + 1 inside the table; at full grit or drive the fraction becomes 1 and
        // reads the last entry.
        const double y = (std::clamp (gamma, -1.0, 1.0) + 1.0) * 16.0;
        const int i = std::min (int (y), 31);
        const double x = std::clamp (d, 0.0, 1.0) * 128.0;
        const int j = std::min (int (x), 127);
        const auto& T = table().t;
        const double r0 = T[i][j] + (T[i][j + 1] - T[i][j]) * (x - j);
        const double r1 = T[i + 1][j] + (T[i + 1][j + 1] - T[i + 1][j]) * (x - j);
        makeup = r0 + (r1 - r0) * (y - i);

        a = 0.35 + 1.15 * d;

        // A bell boost for positive grit, up to 4 dB once drive reaches 1/3. At its centre the
        // band output is the input over k, so adding weight times it gives a gain of A * A, 1.585
        // at 4 dB. With grit at or below zero A is 1 and weight exactly 0.
        const double A = std::pow (10.0, std::max (gamma, 0.0) * 4.0 * std::min (3.0 * d, 1.0) / 40.0);
        const double k = 1.0 / (0.9 * A);
        weight = (A * A - 1.0) * k;
        for (auto& s : presence)
        {
            s.k = k;
            s.a1 = 1.0 / ((gp + k) * gp + 1.0);
            s.a2 = s.a1 * gp;
            s.a3 = s.a2 * gp;
        }

        if (withSplit)
            split.design (std::min (0.45 * fs, std::exp (lnSplit)), fs);
    }

    static double glide (double old, double target, double h)
    {
        double v = (old - target) * h + target;
        // Without the snap the value would creep towards its target: drive would linger above 0
        // after being turned off, and the exact comparisons in process() would keep failing.
        if (std::abs (v - target) < 1e-6)
            v = target;
        return v;
    }

    void process (float* left, float* right, int n)
    {
        float* io[2] = { left, right };
        double inPeak = 0.0, outPeak = 0.0;
        for (int start = 0; start < n; start += 16)
        {
            const int m = std::min (16, n - start);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < m; ++i)
                    inPeak = std::max (inPeak, double (std::abs (io[c][start + i])));

            // Taken before the glides move, these are the start points of the per-sample ramps. a,
            // weight and the split step once per chunk instead.
            const double pre0 = preGain, makeup0 = makeup, grit0 = grit, blend0 = blend, w0 = width;

            const double h = m == 16 ? h16 : std::exp (-m / (0.02 * fs));
            drive = glide (drive, targetDrive(), h);
            grit = glide (grit, targetGrit(), h);
            blend = glide (blend, targetBlend(), h);
            const double oldSplit = lnSplit;
            lnSplit = glide (lnSplit, targetSplit(), h);
            width = glide (width, targetWidth(), h);
            const bool wasActive = active;
            // Stays on until the glide has brought drive to exactly 0, so the saturation eases
            // down before the fade-out starts.
            active = p.drive > 0.0f || drive > 0.0;
            if (active && ! wasActive && isExactly (amount, 0.0))
                clearWet();
            gainRefresh (! isExactly (lnSplit, oldSplit));

            if (active || amount > 0.0)
            {
                double fade = amount;
                for (int i = 1; i <= m; ++i)
                {
                    const double pr = pre0 + i * (preGain - pre0) / m;
                    const double mk = makeup0 + i * (makeup - makeup0) / m;
                    const double gm = grit0 + i * (grit - grit0) / m;
                    const double bl = blend0 + i * (blend - blend0) / m;
                    // the fade moves once per sample, for both channels
                    const bool fades = ! (active && isExactly (fade, 1.0));
                    if (fades)
                        fade = active ? std::min (fade + fadeStep, 1.0) : std::max (fade - fadeStep, 0.0);
                    for (int c = 0; c < 2; ++c)
                    {
                        float& sample = io[c][start + i - 1];
                        const double x = sample;
                        double lo, hi;
                        split.process (c, x, lo, hi);
                        double difference = 0.0;
                        if (pr > 0.0)
                        {
                            const double v = pr * hi;
                            // mk / pr takes the pre-gain off again, so a quiet signal comes out at
                            // about mk times its input. pr reaches 0 when drive does, hence the
                            // test above.
                            double y = (mk / pr) * curve (v, gm, a);
                            if (! isExactly (weight, 0.0))
                                y = y + weight * presence[c].band (y);
                            else
                                presence[c].ic1 = presence[c].ic2 = 0.0;
                            difference = y - hi;
                        }
                        // A one-pole high-pass at about 5 Hz removes the offset of the asymmetric
                        // curves; it acts on the difference alone, leaving the low band as it was.
                        dcState[c] = dcCoeff * dcState[c] + (difference - previousDifference[c]);
                        previousDifference[c] = difference;
                        double out = lo + hi + bl * dcState[c];
                        // lo + hi is phase-shifted against x, so switching straight from one to
                        // the other could click.
                        if (fades)
                            out = x + fade * (out - x);
                        sample = float (out);
                    }
                }
                amount = fade;
                if (! active && isExactly (amount, 0.0))
                    clearWet();
                else
                {
                    split.flush();
                    for (int c = 0; c < 2; ++c)
                    {
                        if (std::abs (presence[c].ic1) < 1e-25) presence[c].ic1 = 0.0;
                        if (std::abs (presence[c].ic2) < 1e-25) presence[c].ic2 = 0.0;
                        if (std::abs (previousDifference[c]) < 1e-25) previousDifference[c] = 0.0;
                        if (std::abs (dcState[c]) < 1e-25) dcState[c] = 0.0;
                    }
                }
            }

            if (! isExactly (w0, 1.0) || ! isExactly (width, 1.0))
                for (int i = 1; i <= m; ++i)
                {
                    const float w = float (w0 + i * (width - w0) / m);
                    float& L = left[start + i - 1];
                    float& R = right[start + i - 1];
                    const float mid = (L + R) * 0.5f, side = (L - R) * 0.5f * w;
                    L = mid + side;
                    R = mid - side;
                }

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < m; ++i)
                    outPeak = std::max (outPeak, double (std::abs (io[c][start + i])));
        }

        if ((! active && isExactly (amount, 0.0) && isExactly (width, 1.0)) || inPeak < 1e-9)
            gainReadingDb = 0.0f;
        else
            gainReadingDb = float (20.0 * std::log10 (std::max (outPeak, 1e-9) / inPeak));
    }

    // Replaces the dry signal by its own lo + hi, in step with the fade, so that it lines up in
    // phase with the processed signal when the two are mixed. Ramping from the last call's amount
    // avoids a step at block borders.
    void compensateDry (float* left, float* right, int n, double hostRate)
    {
        const double newAmount = active || amount > 0.0 ? amount : 0.0;
        const double oldAmount = dryAmount;
        dryAmount = newAmount;
        if (oldAmount <= 0.0 && newAmount <= 0.0)
        {
            drySplit.clear();
            return;
        }
        const double fsh = hostRate > 0.0 ? hostRate : 44100.0;
        drySplit.design (std::min (0.45 * fsh, std::exp (lnSplit)), fsh);
        float* io[2] = { left, right };
        for (int j = 1; j <= n; ++j)
        {
            const double r = oldAmount + (newAmount - oldAmount) * j / std::max (n, 1);
            for (int c = 0; c < 2; ++c)
            {
                const double x = io[c][j - 1];
                double lo, hi;
                drySplit.process (c, x, lo, hi);
                io[c][j - 1] = float (x + r * (lo + hi - x));
            }
        }
        drySplit.flush();
    }
};
} // namespace literal
