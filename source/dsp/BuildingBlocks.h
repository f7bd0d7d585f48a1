#pragma once

// Small DSP records shared by the engines and the wet EQ. Framework-free and allocation-free in
// their per-sample paths; every engine builds on these rather than re-deriving them.

#include "ChannelPair.h"
#include "ExactCompare.h"

#include <algorithm>
#include <cmath>
#include <vector>

constexpr double kPi = 3.14159265358979323846;

//==============================================================================
// Single-precision one-pole parameter smoother with a snap to the target.
struct ParamSmoother
{
    float current = 0.0f;
    float target = 0.0f;
    float coeff = 0.0f;

    static float coefficientFor (double timeSeconds, double sampleRate)
    {
        return std::exp (-1.0f / (float (sampleRate) * float (timeSeconds)));
    }

    void setCoefficient (double timeSeconds, double sampleRate) { coeff = coefficientFor (timeSeconds, sampleRate); }
    void reset() { current = target; }
    bool isSettled() const { return isExactly (current, target); }

    float step()
    {
        if (! isExactly (current, target))
        {
            const float next = target + coeff * (current - target);
            if (isExactly (next, current) || std::abs (next - target) <= 0.000001f * std::max (std::abs (target), 1.0f))
                current = target;
            else
                current = next;
        }
        return current;
    }
};

//==============================================================================
// Double-precision glide; advance() jumps n steps at once with the same snap rule.
struct ParamGlide
{
    double current = 0.0;
    double target = 0.0;
    double alpha = 0.0;

    static double alphaFor (double timeSeconds, double sampleRate)
    {
        return 1.0 - std::exp (-1.0 / (sampleRate * timeSeconds));
    }

    void setTime (double timeSeconds, double sampleRate) { alpha = alphaFor (timeSeconds, sampleRate); }
    void reset() { current = target; }
    bool isSettled() const { return isExactly (current, target); }

    bool withinSnap() const
    {
        return std::max (std::abs (target), 1.0) * 0.000000001 >= std::abs (target - current);
    }

    double step()
    {
        if (withinSnap())
            current = target;
        else
            current = current + (target - current) * alpha;
        return current;
    }

    double advance (int n)
    {
        if (withinSnap())
            current = target;
        else
            current = current + (1.0 - std::pow (1.0 - alpha, double (n))) * (target - current);
        return current;
    }
};

//==============================================================================
// A filter memory that has decayed below the threshold becomes exactly 0.
inline double flushedBelow (double x, double threshold) { return std::abs (x) < threshold ? 0.0 : x; }

//==============================================================================
// Trapezoidal one-pole; G is shared, the state belongs to one channel (a double) or to both
// channels at once (a DoublePair, see ChannelPair.h).
template <typename State>
struct OnePoleTptOf
{
    double G = 0.0;
    State s = State (0.0);

    static double coefficientFor (double cutoff, double sampleRate, double clampFactor)
    {
        const double g = std::tan (kPi * std::min (cutoff, clampFactor * sampleRate) / sampleRate);
        return g / (1.0 + g);
    }

    // Without the Nyquist clamp: for callers whose cutoffs are fixed and always well below it.
    static double unclampedCoefficientFor (double cutoff, double sampleRate)
    {
        const double g = std::tan (kPi * cutoff / sampleRate);
        return g / (1.0 + g);
    }

    void setCutoff (double cutoff, double sampleRate, double clampFactor) { G = coefficientFor (cutoff, sampleRate, clampFactor); }
    void reset() { s = State (0.0); }

    State lowpass (State x)
    {
        const State v = (x - s) * G;
        const State lp = v + s;
        s = lp + v;
        return lp;
    }

    State highpass (State x) { return x - lowpass (x); }

    void flush (double threshold = 1e-30) { s = flushedBelow (s, threshold); }
};

using OnePoleTpt = OnePoleTptOf<double>;

//==============================================================================
// Trapezoidal state-variable filter: one channel, or both at once, as with OnePoleTptOf.
template <typename State>
struct SvfTptOf
{
    double k = 1.0;
    double a1 = 0.0, a2 = 0.0, a3 = 0.0;
    State ic1 = State (0.0), ic2 = State (0.0);

    struct Outputs
    {
        State band;
        State low;
    };

    void setCoefficients (double frequency, double q, double sampleRate, double clampFactor)
    {
        const double g = std::tan (kPi * std::min (frequency, clampFactor * sampleRate) / sampleRate);
        setFromG (g, 1.0 / q);
    }

    // For callers that fix the damping directly (k rather than Q).
    void setFromG (double g, double damping)
    {
        k = damping;
        a1 = 1.0 / (1.0 + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }

    void reset() { ic1 = ic2 = State (0.0); }

    Outputs process (State x)
    {
        const State v3 = x - ic2;
        const State v1 = a1 * ic1 + a2 * v3;
        const State v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2.0 * v1 - ic1;
        ic2 = 2.0 * v2 - ic2;
        return { v1, v2 };
    }

    // A bell of linear gain G: y = x + k * band * (G - 1); callers pass G - 1 directly.
    State bell (State x, double gainMinusOne)
    {
        const auto out = process (x);
        return x + k * out.band * gainMinusOne;
    }

    void flush (double threshold = 1e-30)
    {
        ic1 = flushedBelow (ic1, threshold);
        ic2 = flushedBelow (ic2, threshold);
    }
};

using SvfTpt = SvfTptOf<double>;

//==============================================================================
// Rational soft clipper: exact +-1 beyond +-3.
inline double padeTanh (double x)
{
    if (x >= 3.0) return 1.0;
    if (x <= -3.0) return -1.0;
    const double x2 = x * x;
    return x * (27.0 + x2) / (27.0 + 9.0 * x2);
}

inline float padeTanh (float x)
{
    if (x >= 3.0f) return 1.0f;
    if (x <= -3.0f) return -1.0f;
    const float x2 = x * x;
    return x * (27.0f + x2) / (27.0f + 9.0f * x2);
}

// Both channels at once: the same curve, with the limits chosen lane by lane.
inline DoublePair padeTanh (DoublePair x)
{
    const DoublePair x2 = x * x;
    const DoublePair curve = x * (27.0 + x2) / (27.0 + 9.0 * x2);
    return select (x >= DoublePair (3.0), DoublePair (1.0), select (x <= DoublePair (-3.0), DoublePair (-1.0), curve));
}

inline double padeTanhSlope (double x)
{
    if (std::abs (x) >= 3.0)
        return 0.0;
    const double x2 = x * x;
    const double num = (x2 - 9.0) * (x2 - 9.0);
    const double den = (9.0 * x2 + 27.0) * (9.0 * x2 + 27.0);
    return 9.0 * num / den;
}

//==============================================================================
// A control value from a parameter record as a smoothing target: clamped to its range, and a value
// that is not finite becomes the control's neutral setting, so one bad record cannot lock a glide
// on NaN.
inline float clampedTarget (float value, float low, float high, float neutral)
{
    return std::isfinite (value) ? std::clamp (value, low, high) : neutral;
}

//==============================================================================
// The two safety limiters that end an engine's chain: transparent up to the knee, then a tanh
// shoulder that stays within 4. Each engine names its law and the precision it runs in.

// Knee at 2.5: 2.5 + 1.5 tanh((|v| - 2.5) / 1.5) above it.
template <typename T>
T safetyLimitAt2_5 (T v)
{
    const T a = std::abs (v);
    if (a > T (2.5))
        return std::copysign (T (2.5) + T (1.5) * std::tanh ((a - T (2.5)) / T (1.5)), v);
    return v;
}

// Knee at 3: 3 + tanh(|v| - 3) above it.
template <typename T>
T safetyLimitAt3 (T v)
{
    const T a = std::abs (v);
    if (a > T (3))
        return std::copysign (T (3) + std::tanh (a - T (3)), v);
    return v;
}

// Both channels at once, each lane exactly as the scalar law (the shoulder is rare: lane by lane).
inline DoublePair safetyLimitAt3 (DoublePair v)
{
    if (! any (abs (v) > DoublePair (3.0)))
        return v;
    return { safetyLimitAt3 (v.left()), safetyLimitAt3 (v.right()) };
}

inline FloatPair safetyLimitAt2_5 (FloatPair v)
{
    if (! any (abs (v) > FloatPair (2.5f)))
        return v;
    return { safetyLimitAt2_5 (v.left()), safetyLimitAt2_5 (v.right()) };
}

//==============================================================================
// Mid/side width on one stereo sample: mid = (L + R) / 2, side = (L - R) / 2 * width.
template <typename T>
void applyWidth (T& left, T& right, T width)
{
    const T mid = (left + right) * T (0.5);
    const T side = (left - right) * T (0.5) * width;
    left = mid + side;
    right = mid - side;
}

// The same on a left/right pair, bit for bit: the right lane adds the negated side (a - b is
// a + -b exactly), so signed zeros come out as in the scalar form.
template <typename Pair, typename T>
Pair applyWidthToPair (Pair leftRight, T width)
{
    const Pair rightLeft = swapped (leftRight);
    const Pair mid = (leftRight + rightLeft) * T (0.5);
    const Pair side = leftInBoth ((leftRight - rightLeft) * T (0.5) * width);
    return mid + side * Pair (T (1), T (-1));
}

inline DoublePair applyWidth (DoublePair leftRight, double width) { return applyWidthToPair (leftRight, width); }
inline FloatPair applyWidth (FloatPair leftRight, float width) { return applyWidthToPair (leftRight, width); }

//==============================================================================
// One step of a peak envelope: towards the input with the attack coefficient while the input is
// above it, with the release coefficient otherwise; values below 1e-20 become 0.
inline float followEnvelope (float envelope, float input, float attack, float release)
{
    const float next = input + (envelope - input) * (input > envelope ? attack : release);
    return next < 1e-20f ? 0.0f : next;
}

// Both channels at once.
inline FloatPair followEnvelope (FloatPair envelope, FloatPair input, float attack, float release)
{
    const FloatPair next = input + (envelope - input) * select (input > envelope, FloatPair (attack), FloatPair (release));
    return select (next < FloatPair (1e-20f), FloatPair (0.0f), next);
}

//==============================================================================
// std::pow (x, 1.5f) on both channels, for x >= 0, from the identity x^1.5 = x * sqrt(x): in
// double precision and rounded once to float, that is the correctly rounded power. Maths
// libraries round a power that lies almost exactly halfway between two floats either way, so
// within 2^-31 (relative: 1/128 to 1/256 of a float step) of such a tie std::pow decides; that
// happens for under 1 % of inputs.
inline FloatPair threeHalvesPower (FloatPair x)
{
    constexpr double nearTie = 1.0 / 2147483648.0;
    const DoublePair wide = toDouble (x);
    const DoublePair power = wide * sqrt (wide);
    if (! any (toFloat (power * (1.0 + nearTie)) != toFloat (power * (1.0 - nearTie))))
        return toFloat (power);
    return { std::pow (x.left(), 1.5f), std::pow (x.right(), 1.5f) };
}

//==============================================================================
// Mid/side width applied by an engine at the end of its chain, gliding over 20 ms.
struct WidthStage
{
    ParamGlide glide { 1.0, 1.0, 0.0 };

    void prepare (double sampleRate) { glide.setTime (0.02, sampleRate); }
    void reset() { glide.reset(); }

    void setTarget (float width)
    {
        glide.target = std::isfinite (width) ? double (std::clamp (width, 0.0f, 2.0f)) : 1.0;
    }

    void process (float* left, float* right, int n)
    {
        if (isExactly (glide.target, 1.0) && isExactly (glide.current, 1.0))
            return;

        for (int i = 0; i < n; ++i)
        {
            const double w = glide.step();
            double l = left[i], r = right[i];
            applyWidth (l, r, w);
            left[i] = float (l);
            right[i] = float (r);
        }
    }
};

//==============================================================================
// Decibels to a linear gain, with -100 dB or below meaning silence.
inline float gainFromDb (float db)
{
    return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
}

//==============================================================================
// Gain reading over one process call: output peak against input peak in dB, 0 below the floor.
// The neutral path engines share: while the setting is neutral the call passes the audio untouched
// with a reading of 0, and the engine resets once on the way in, so that it leaves neutral from rest.
struct NeutralLatch
{
    bool latched = false;

    template <typename Reset>
    bool passes (bool neutralSetting, float& gainReading, Reset&& reset)
    {
        if (! neutralSetting)
        {
            latched = false;
            return false;
        }
        if (! latched)
        {
            reset();
            latched = true;
        }
        gainReading = 0.0f;
        return true;
    }
};

inline float gainReadingFromPeaks (float inputPeak, float outputPeak, float inputFloor)
{
    if (! (inputPeak > inputFloor) || ! (outputPeak > 0.0f))
        return 0.0f;
    return float (20.0 * std::log10 (double (outputPeak) / double (inputPeak)));
}

inline float peakOf (const float* data, int n, float peak)
{
    for (int i = 0; i < n; ++i)
        peak = std::max (peak, std::abs (data[i]));
    return peak;
}

//==============================================================================
// RBJ biquad whose frequency, gain and Q glide towards their targets every 16 samples.
struct SmoothedBiquad
{
    enum Type { bell = 0, highShelf = 1, lowShelf = 2 };

    int type = bell;
    double sampleRate = 44100.0;
    int numChannels = 2;
    float frequency = 1000.0f, gain = 0.0f, q = 0.707f;
    float targetFrequency = 1000.0f, targetGain = 0.0f, targetQ = 0.707f;
    float glideMs = 15.0f;
    float glideCoeff = 0.2f;
    int counter = 0;
    int designedType = -1; // the type the coefficients were last computed for
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    std::vector<float> z1, z2;

    void prepare (double rate, int maximumBlockSize, int channels);
    void setGlideTime (float ms);
    void snap();
    void computeCoefficients();

    float processSample (float x, int channel)
    {
        if (channel == 0 && ++counter > 15)
        {
            counter = 0;
            glideTowardsTargets();
        }
        float& s1 = z1[size_t (channel)];
        float& s2 = z2[size_t (channel)];
        const float y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    // The same as processSample (left, 0) then processSample (right, 1) for every sample, done a
    // stretch between coefficient updates at a time; a band at exactly 0 dB with empty state
    // skips the arithmetic whose result it already knows.
    void processStereo (float* left, float* right, int n);

    // Magnitude of the current design at a frequency, for tests and displays.
    double magnitudeAt (double hz) const;

private:
    void glideTowardsTargets();
    bool passesUnchanged() const;
    void filterStretch (float* data, int n, float& s1, float& s2) const;
    void updateGlideCoefficient();
};

