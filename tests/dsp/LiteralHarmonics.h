/*
 * Adds squared and cubed harmonics to a stereo block through two parallel paths, W and E, working
 * on left/right, mid or side. setParameters turns the input into Targets: continuous values glide
 * in groups of up to 16 samples, while a changed filter, route or clip switch copies core A to B
 * and cross-fades. configure carries the shared glides into a core, coreSample applies it, and
 * process ends with width, a soft ceiling and the gain reading. Call prepare first, since it sets
 * the rate, the fade length and the filters.
 */
#pragma once

// The Harmonics model written out step by step: one sample at a time, every core step spelled out
// for each set, the cross-fade and the group glide as plain loops. Test-only; the engine must stay
// within rounding of it.

#include "dsp/HarmonicsEngine.h"
#include "LiteralBlocks.h"
#include "dsp/ExactCompare.h"

#include <algorithm>
#include <cmath>

namespace literal
{
struct Harmonics
{
    struct Targets
    {
        float v[7] = {}; // warmth, edge, balance, warmth shelf dB, edge shelf dB, warmth amount, edge amount
        // These switches cannot glide, so a change in one of them starts a cross-fade in
        // setParameters.
        int wFilter = 0, eFilter = 0, wRoute = 0, eRoute = 0;
        bool clip = false;
    };

    // y = (1 - c) x + c y1, twice; minus the same pair at the high-pass corner.
    struct Band
    {
        double cLow = 0.0, cHigh = 0.0;
        bool high = false;
        double s[4] = {};

        // The second stage reads the first stage's new value, so the order of the lines is part of
        // the filter. With high set, a constant input settles to the same value in lp and s[3] and
        // cancels to zero.
        double run (double x)
        {
            s[0] = (1.0 - cLow) * x + cLow * s[0];
            s[1] = (1.0 - cLow) * s[0] + cLow * s[1];
            const double lp = s[1];
            if (! high)
                return lp;
            s[2] = (1.0 - cHigh) * lp + cHigh * s[2];
            s[3] = (1.0 - cHigh) * s[2] + cHigh * s[3];
            return lp - s[3];
        }
    };

    struct FloatShelf
    {
        // The defaults pass the signal through. a leaves out the leading coefficient, which
        // shelfCoefficients divides away.
        float b[3] = { 1.0f, 0.0f, 0.0f }, a[2] = {}, x[2] = {}, y[2] = {};
    };
    struct DoubleShelf
    {
        double b[3] = { 1.0, 0.0, 0.0 }, a[2] = {}, x[2] = {}, y[2] = {};
    };

    // One filter memory per lane: the first set serves left or mid, the second right or side,
    // depending on the route.
    struct Set
    {
        Band wBand, eBand;
        FloatShelf wShelfF, eShelfF;
        DoubleShelf wShelfD, eShelfD;
        double ms = 0.0;
    };

    // Holds plain values plus filter memory, so assigning one core to another copies its running
    // sound completely. The cross-fade depends on that.
    struct Core
    {
        double fs = 44100.0;
        bool enabled = false, wide = false, clip = false;
        float w = 0.0f, e = 0.0f, wAmt = 0.0f, eAmt = 0.0f, wGain = 1.0f, eGain = 1.0f;
        int wFilter = 0, eFilter = 0, wRoute = 0, eRoute = 0;
        Set set[2];
    };

    HarmonicsParams params;
    double fs = 44100.0;
    Targets current, previous;
    // Indexed like Targets::v, so entry 3 is the warmth shelf in dB.
    Smoother smooth[7];
    Smoother width { 1.0f, 1.0f };
    float widthCoeff = 0.0f, groupCoeff16 = 0.0f;
    // L is the fade length in samples. A counter at or above L means no fade is running.
    int L = 1, counter = 1;
    Core A, B;
    float gainReadingDb = 0.0f;

    static Targets targetsOf (const HarmonicsParams& p)
    {
        Targets t;
        const float w = std::clamp (p.warmth, 0.0f, 1.0f);
        const float e = std::clamp (p.edge, 0.0f, 1.0f);
        t.v[0] = w;
        t.v[1] = e;
        // Maps -1..1 onto 0..1, with 0.5 as the even balance that configure expects.
        t.v[2] = (std::clamp (p.balance, -1.0f, 1.0f) + 1.0f) * 0.5f;
        // The low exponent lifts the shelf early: a warmth of 0.5 already gives about 7.85 of the
        // 10 dB. The edge shelf does the same with a square root, so 0.25 gives 4 dB.
        t.v[3] = 10.0f * std::pow (w, 0.35f);
        t.v[4] = 8.0f * std::sqrt (e);
        t.v[5] = std::clamp (p.warmthThd, 0.0f, 1.0f);
        t.v[6] = std::clamp (p.edgeThd, 0.0f, 1.0f);
        t.wFilter = std::clamp (p.warmthFilter, 0, 4);
        t.eFilter = std::clamp (p.edgeFilter, 0, 4);
        t.wRoute = std::clamp (p.warmthRoute, 0, 2);
        t.eRoute = std::clamp (p.edgeRoute, 0, 2);
        t.clip = p.hardness != 0;
        return t;
    }

    // setting indexes both tables and must lie in 0..4, which targetsOf ensures by clamping. A
    // zero in highHz turns off the high-pass part. Only coefficients change; the memory in s is
    // kept.
    static void bandCoefficients (Band& band, int setting, double rate)
    {
        const double lowHz[] = { 22000.0, 675.0, 4400.0, 4500.0, 5600.0 };
        const double highHz[] = { 0.0, 0.0, 150.0, 440.0, 610.0 };
        band.cLow = std::exp (-2.0 * kPi * lowHz[setting] / rate);
        band.high = highHz[setting] > 1.0;
        band.cHigh = band.high ? std::exp (-2.0 * kPi * highHz[setting] / rate) : 0.0;
    }

    // Cookbook shelf, slope 0.9, all in T.
    template <typename T, typename Shelf>
    static void shelfCoefficients (Shelf& s, bool highShelf, double f, float gainDb, double rate)
    {
        // At practically zero gain the shelf becomes a pass-through, so W and E add no shelf
        // colour. The sample history stays as it was.
        if (std::abs (gainDb) < 1e-4f)
        {
            s.b[0] = T (1);
            s.b[1] = s.b[2] = s.a[0] = s.a[1] = T (0);
            return;
        }
        // A is the square root of the amplitude gain, because the formulas below apply it twice.
        // For 8 dB, A is about 1.585 and the shelf plateau about 2.51.
        const T A = std::pow (T (10), T (gainDb) / T (40));
        const T omega = T (2) * T (kPi) * T (f) / T (rate);
        const T cs = std::cos (omega), sn = std::sin (omega);
        const T twoSqrtAAlpha = std::sqrt ((A + T (1) / A) * (T (1) / T (0.9) - T (1)) + T (2)) * sn * std::sqrt (A);
        T b0, b1, b2, a0, a1, a2;
        // The two branches mirror each other in frequency: the cosine changes sign, and so do b1
        // and a1 as a whole.
        if (highShelf)
        {
            b0 = A * ((A + T (1)) + (A - T (1)) * cs + twoSqrtAAlpha);
            b1 = T (-2) * A * ((A - T (1)) + (A + T (1)) * cs);
            b2 = A * ((A + T (1)) + (A - T (1)) * cs - twoSqrtAAlpha);
            a0 = (A + T (1)) - (A - T (1)) * cs + twoSqrtAAlpha;
            a1 = T (2) * ((A - T (1)) - (A + T (1)) * cs);
            a2 = (A + T (1)) - (A - T (1)) * cs - twoSqrtAAlpha;
        }
        else
        {
            b0 = A * ((A + T (1)) - (A - T (1)) * cs + twoSqrtAAlpha);
            b1 = T (2) * A * ((A - T (1)) - (A + T (1)) * cs);
            b2 = A * ((A + T (1)) - (A - T (1)) * cs - twoSqrtAAlpha);
            a0 = (A + T (1)) + (A - T (1)) * cs + twoSqrtAAlpha;
            a1 = T (-2) * ((A - T (1)) + (A + T (1)) * cs);
            a2 = (A + T (1)) + (A - T (1)) * cs - twoSqrtAAlpha;
        }
        // Dividing by a0 here spares runShelf the division and fixes the leading coefficient at 1.
        s.b[0] = b0 / a0;
        s.b[1] = b1 / a0;
        s.b[2] = b2 / a0;
        s.a[0] = a1 / a0;
        s.a[1] = a2 / a0;
    }

    // The older sample must be moved before the newer one is overwritten. History consists of
    // plain past inputs and outputs, so it stays meaningful when a glide changes the coefficients.
    template <typename T, typename Shelf>
    static T runShelf (Shelf& s, T x)
    {
        const T y = s.b[0] * x + s.b[1] * s.x[0] + s.b[2] * s.x[1] - s.a[0] * s.y[0] - s.a[1] * s.y[1];
        s.x[1] = s.x[0];
        s.x[0] = x;
        s.y[1] = s.y[0];
        s.y[0] = y;
        return y;
    }

    // Just the chosen precision's filter runs and keeps history. In the float case x is rounded to
    // float first, which is part of the result.
    static double shelf (const Core& c, FloatShelf& f, DoubleShelf& d, double x)
    {
        if (c.wide)
            return runShelf<double> (d, x);
        return double (runShelf<float> (f, float (x)));
    }

    // Continuous values come from the smoothers and only the switches from t, so step the
    // smoothers before calling this. During a fade both cores get the same glides with different
    // switches.
    void configure (Core& c, const Targets& t)
    {
        c.enabled = true;
        c.w = smooth[0].current;
        c.e = smooth[1].current;
        c.wAmt = smooth[5].current;
        c.eAmt = smooth[6].current;
        c.clip = t.clip;
        const float b = smooth[2].current;
        // At b = 0.5 both gains are 1. At 0.75 wGain drops to 0.5 with eGain still 1; at 0.25 it
        // is the other way round.
        c.wGain = b <= 0.5f ? 1.0f : 1.0f - (b - 0.5f) * 2.0f;
        c.eGain = b >= 0.5f ? 1.0f : 2.0f * b;
        c.wRoute = t.wRoute;
        c.eRoute = t.eRoute;
        // Must be evaluated before the filter numbers are overwritten. Band coefficients depend on
        // just filter and rate, so they are redone on a change, while the shelves follow gliding
        // gains and are redone on each call.
        const bool changed = c.wFilter != t.wFilter || c.eFilter != t.eFilter;
        c.wFilter = t.wFilter;
        c.eFilter = t.eFilter;
        for (auto& s : c.set)
        {
            if (changed)
            {
                bandCoefficients (s.wBand, c.wFilter, c.fs);
                bandCoefficients (s.eBand, c.eFilter, c.fs);
            }
            if (c.wide)
            {
                shelfCoefficients<double> (s.wShelfD, false, 120.0, smooth[3].current, c.fs);
                shelfCoefficients<double> (s.eShelfD, true, 1300.0, smooth[4].current, c.fs);
            }
            else
            {
                shelfCoefficients<float> (s.wShelfF, false, 120.0, smooth[3].current, c.fs);
                shelfCoefficients<float> (s.eShelfF, true, 1300.0, smooth[4].current, c.fs);
            }
        }
    }

    // One path with a tiny w and the other with a tiny eAmt does not count as idle, so the core
    // still runs then.
    static bool doesNothing (const Core& c)
    {
        return ! c.enabled || (c.w <= 1e-4f && c.e <= 1e-4f) || (c.wAmt <= 1e-4f && c.eAmt <= 1e-4f);
    }

    // Squaring a sine of amplitude 1 gives a constant 0.5 plus a second harmonic of amplitude 0.5.
    // The running mean in ms removes the constant, and at full w the harmonic is 0.15, which the
    // clip then holds at 0.1.
    static double W (Core& c, double x, Set& s)
    {
        const double y = shelf (c, s.wShelfF, s.wShelfD, x);
        const double band = s.wBand.run (x);
        const double msC = std::exp (-2.0 * kPi * 25.0 / c.fs);
        s.ms = msC * s.ms + (1.0 - msC) * (band * band);
        double h = (band * band - s.ms) * 0.3 * double (c.w);
        if (c.clip)
            h = std::min (std::max (h, -0.1), 0.1);
        return y + h;
    }

    // For a sine of amplitude 1 the cube holds 0.75 of the fundamental, so subtracting 0.75 * band
    // leaves just the third harmonic, 0.075 at full e. At other levels some fundamental remains.
    static double E (Core& c, double x, Set& s)
    {
        const double y = shelf (c, s.eShelfF, s.eShelfD, x);
        const double band = s.eBand.run (x);
        double h = (band * band * band - 0.75 * band) * 0.3 * double (c.e);
        if (c.clip)
            h = std::min (std::max (h, -0.1), 0.1);
        return y + h;
    }

    static void coreSample (Core& c, float& left, float& right)
    {
        // An idle core returns before touching its filters, so samples stay bit-exact and the
        // memories freeze.
        if (doesNothing (c))
            return;
        const double l = left, r = right;
        const double side = (l - r) * 0.5, mid = (l + r) * 0.5;
        double wMid = 0.0, wSide = 0.0, eMid = 0.0, eSide = 0.0;
        if (c.w > 1e-4f)
        {
            if (c.wRoute == 0)
            {
                // Subtracting the dry input leaves what the path adds, so the gains below scale
                // the addition and not the signal itself.
                const double dl = W (c, l, c.set[0]) - l;
                const double dr = W (c, r, c.set[1]) - r;
                wSide = (dl - dr) * 0.5;
                wMid = (dl + dr) * 0.5;
            }
            else if (c.wRoute == 1)
                wMid = W (c, mid, c.set[0]) - mid;
            else
                wSide = W (c, side, c.set[1]) - side;
        }
        // Reads the same dry l, r, mid and side as the block above, so the two paths run in
        // parallel and neither feeds the other.
        if (c.e > 1e-4f)
        {
            if (c.eRoute == 0)
            {
                const double dl = E (c, l, c.set[0]) - l;
                const double dr = E (c, r, c.set[1]) - r;
                eSide = (dl - dr) * 0.5;
                eMid = (dl + dr) * 0.5;
            }
            else if (c.eRoute == 1)
                eMid = E (c, mid, c.set[0]) - mid;
            else
                eSide = E (c, side, c.set[1]) - side;
        }
        const float gw = c.wGain * c.wAmt;
        const float ge = c.eGain * c.eAmt;
        const double sideOut = side + double (gw) * wSide + double (ge) * eSide;
        const double midOut = mid + double (gw) * wMid + double (ge) * eMid;
        // Mid plus side restores left and mid minus side restores right, so with both gains at
        // zero the input comes back apart from rounding.
        left = float (midOut + sideOut);
        right = float (midOut - sideOut);
    }

    // Clears signal memory but leaves coefficients alone, so a cleared core can run without a new
    // configure.
    static void clearCore (Core& c)
    {
        for (auto& s : c.set)
        {
            for (double& v : s.wBand.s) v = 0.0;
            for (double& v : s.eBand.s) v = 0.0;
            s.wShelfF.x[0] = s.wShelfF.x[1] = s.wShelfF.y[0] = s.wShelfF.y[1] = 0.0f;
            s.eShelfF.x[0] = s.eShelfF.x[1] = s.eShelfF.y[0] = s.eShelfF.y[1] = 0.0f;
            s.wShelfD.x[0] = s.wShelfD.x[1] = s.wShelfD.y[0] = s.wShelfD.y[1] = 0.0;
            s.eShelfD.x[0] = s.eShelfD.x[1] = s.eShelfD.y[0] = s.eShelfD.y[1] = 0.0;
            s.ms = 0.0;
        }
    }

    // Filter tails decay towards denormal numbers, which are slow on many processors. The
    // threshold is cast to the type of v, so one lambda serves float and double memories.
    static void flushCore (Core& c)
    {
        auto f = [] (auto& v) {
            if (std::abs (v) < decltype (v + 0) (1e-30))
                v = 0;
        };
        for (auto& s : c.set)
        {
            for (double& v : s.wBand.s) f (v);
            for (double& v : s.eBand.s) f (v);
            for (auto* shelf : { &s.wShelfF, &s.eShelfF })
                for (int i = 0; i < 2; ++i)
                {
                    f (shelf->x[i]);
                    f (shelf->y[i]);
                }
            for (auto* shelf : { &s.wShelfD, &s.eShelfD })
                for (int i = 0; i < 2; ++i)
                {
                    f (shelf->x[i]);
                    f (shelf->y[i]);
                }
            f (s.ms);
        }
    }

    // setParameters may start a fade here; the closing reset cancels it. wide must be set before
    // that reset, because configure computes shelf coefficients just for the precision in use.
    void prepare (double rate, const HarmonicsParams& p)
    {
        setParameters (p);
        fs = rate > 0.0 ? rate : 44100.0;
        widthCoeff = std::exp (-1.0f / (float (fs) * 0.02f));
        // Equals sixteen steps of the per-sample coefficient, so a full group glides as far as
        // single steps would.
        groupCoeff16 = std::exp (-16.0f / (float (fs) * 0.02f));
        // 10 ms, or 480 samples at 48000 Hz. The minimum of 1 keeps the division by L in process
        // valid.
        L = std::max (int (std::floor (fs * 0.01)), 1);
        for (Core* c : { &A, &B })
        {
            c->fs = fs;
            c->wide = fs > 100000.0;
            for (auto& s : c->set)
            {
                // Done directly because configure skips the bands when the filter numbers are
                // unchanged, and a new rate alone would not trigger it.
                bandCoefficients (s.wBand, c->wFilter, fs);
                bandCoefficients (s.eBand, c->eFilter, fs);
            }
            clearCore (*c);
        }
        reset();
    }

    // Glides jump to their targets and the fade is marked finished. Core B needs no configure
    // here, since it is heard only during a fade, which begins by copying A.
    void reset()
    {
        clearCore (A);
        clearCore (B);
        current = targetsOf (params);
        for (int i = 0; i < 7; ++i)
            smooth[i].current = smooth[i].target = current.v[i];
        width.current = width.target = std::clamp (params.width, 0.0f, 2.0f);
        configure (A, current);
        counter = L;
        gainReadingDb = 0.0f;
    }

    void setParameters (const HarmonicsParams& p)
    {
        params = p;
        const Targets next = targetsOf (p);
        if (next.wFilter != current.wFilter || next.eFilter != current.eFilter || next.wRoute != current.wRoute
            || next.eRoute != current.eRoute || next.clip != current.clip)
        {
            // The copy must come before configure changes A. B carries on with the old switches
            // and A's filter memory, so the fade starts from the sound already playing. A further
            // change during a fade restarts it from the present A.
            B = A;
            previous = current;
            counter = 0;
            current = next;
            configure (A, current);
        }
        else
            current = next;
    }

    void process (float* left, float* right, int n)
    {
        float inPeak = 0.0f;
        for (int i = 0; i < n; ++i)
            inPeak = std::max (inPeak, std::max (std::abs (left[i]), std::abs (right[i])));

        for (int start = 0; start < n; start += 16)
        {
            const int k = std::min (16, n - start);
            bool moving = false;
            for (int j = 0; j < 7; ++j)
                moving = moving || ! isExactly (smooth[j].current, current.v[j]);
            if (moving)
            {
                // A short last group needs its own coefficient: with k = 5 it covers five samples'
                // worth of glide.
                const float coeff = k == 16 ? groupCoeff16 : std::exp (-float (k) / (float (fs) * 0.02f));
                for (int j = 0; j < 7; ++j)
                {
                    smooth[j].target = current.v[j];
                    smooth[j].step (coeff);
                }
                configure (A, current);
                // B follows the glides as well, but with the old switches kept in previous.
                if (counter < L)
                    configure (B, previous);
            }
            for (int i = start; i < start + k; ++i)
            {
                if (counter < L)
                {
                    // Copies are taken first because coreSample overwrites its arguments, and both
                    // cores must hear the same input.
                    float bl = left[i], br = right[i];
                    coreSample (B, bl, br);
                    coreSample (A, left[i], right[i]);
                    // With L = 480 the first weight is 1/480 and the last exactly 1, so the fade
                    // ends on pure A and the next sample continues without a jump.
                    const double t = double (counter + 1) / double (L);
                    left[i] = float (bl + (double (left[i]) - bl) * t);
                    right[i] = float (br + (double (right[i]) - br) * t);
                    ++counter;
                }
                else
                    coreSample (A, left[i], right[i]);
            }
        }

        const bool quiet = doesNothing (A) && counter >= L;
        width.target = std::clamp (params.width, 0.0f, 2.0f);
        float outPeak = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            // The glide steps on each frame even at rest, while the mid/side step is skipped at
            // exactly 1 to leave the samples unrounded.
            width.step (widthCoeff);
            if (! isExactly (width.current, 1.0f))
            {
                const float mid = (left[i] + right[i]) * 0.5f;
                const float side = (left[i] - right[i]) * 0.5f * width.current;
                left[i] = mid + side;
                right[i] = mid - side;
            }
            // Above 3 the level bends towards 4: an input of 4 becomes about 3.76. Value and slope
            // match at 3, so there is no kink. An idle core skips this and passes loud samples
            // unchanged.
            if (! quiet)
                for (float* v : { &left[i], &right[i] })
                    if (std::abs (*v) > 3.0f)
                        *v = (*v < 0.0f ? -1.0f : 1.0f) * (3.0f + std::tanh (std::abs (*v) - 3.0f));
            outPeak = std::max ({ outPeak, std::abs (left[i]), std::abs (right[i]) });
        }

        flushCore (A);
        flushCore (B);

        // Reports 0 when nothing altered the samples or the input is close to silence, where the
        // ratio would mean little.
        gainReadingDb = (quiet && isExactly (width.current, 1.0f)) || inPeak <= 1e-6f
                            ? 0.0f
                            : float (20.0 * std::log10 (double (std::max (outPeak, 1e-9f)) / double (inPeak)));
    }
};
} // namespace literal
