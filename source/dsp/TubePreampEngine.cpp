/*
 * Runs a stereo block in place through a triode-style waveshaper, a tilt tone, a width step and a
 * limiter. process reloads the targets, steps the smoothers sample by sample while they glide, and
 * hands each stretch to render, which picks the renderRun instance that leaves out neutral steps.
 * The compute functions turn smoothed controls into the coefficients in stage, so each must run
 * whenever a control it reads has moved. Filter and envelope memories live in channels; prepare
 * must come before process, since it sets the rate-dependent coefficients and clears those
 * memories.
 */
#include "TubePreampEngine.h"
#include "ExactCompare.h"

namespace
{
using std::sqrt;

// The curves run in single precision; their results are defined to the bit.

// Grid limiter: passes v below about 2, slope 0.2 above, soft knee.
template <typename T>
T gridLimit (T v)
{
    // At v = 2, t is 0 and the result is 2 - 0.4 * 0.4 = 1.84; at v = 5 it is about 2.59.
    const T t = v - 2.0f;
    return v - 0.4f * (sqrt (t * t + 0.16f) + t);
}

template <typename T>
T softRectify (T x) { return (sqrt (x * x + 0.0225f) + x) / 2.0f; }

// Derivative of softRectify, used to normalise the curve in computeBiasGroup; the two must change
// together.
inline float softRectifySlope (float x) { return (x / std::sqrt (x * x + 0.0225f) + 1.0f) / 2.0f; }

// Both evaluated from their closed forms, not from rounded decimals.
inline float restGridLimit() { return -0.4f * (std::sqrt (4.16f) - 2.0f); }
// Slope of gridLimit at v = 0, about 0.992. There t = -2, so t * t + 0.16 = 4.16; both closed
// forms must follow a change to gridLimit.
inline float restGridSlope() { return 1.0f - 0.4f * (1.0f - 2.0f / std::sqrt (4.16f)); }

constexpr double stateFloor = 1e-30;
} // namespace

TubePreampEngine::TubePreampEngine()
{
    width.current = width.target = 1.0f;
}

void TubePreampEngine::prepare (double newRate, const TubePreampParams& p)
{
    params = p;
    // A zero, negative or NaN rate fails this test and falls back to 44100, which keeps the
    // divisions below finite.
    sampleRate = newRate > 0.0 ? newRate : 44100.0;

    const float smoothing = ParamSmoother::coefficientFor (0.02, sampleRate);
    for (auto* s : { &drive, &bias, &warmth, &tone, &width })
        s->coeff = smoothing;

    attackCoeff = float (std::exp (-1.0 / (sampleRate * 0.003)));
    releaseCoeff = float (std::exp (-1.0 / (sampleRate * 0.12)));

    // Fixed cutoffs well below Nyquist: no clamp.
    g250 = std::tan (kPi * 250.0 / sampleRate);
    channels.preShelf.G = g250 / (1.0 + g250);
    channels.tone.G = OnePoleTpt::unclampedCoefficientFor (800.0, sampleRate);
    channels.dc.G = OnePoleTpt::unclampedCoefficientFor (8.0, sampleRate);

    // Comes last because the drive group it computes reads g250.
    reset();
}

void TubePreampEngine::setParameters (const TubePreampParams& p) { params = p; }

void TubePreampEngine::takeTargets()
{
    drive.target = clampedTarget (params.drive, 0.0f, 1.0f, 0.0f);
    bias.target = clampedTarget (params.bias, -1.0f, 1.0f, 0.0f);
    warmth.target = clampedTarget (params.warmth, 0.0f, 1.0f, 0.0f);
    tone.target = clampedTarget (params.tone, -1.0f, 1.0f, 0.0f);
    width.target = clampedTarget (params.width, 0.0f, 2.0f, 1.0f);
}

void TubePreampEngine::reset()
{
    channels.preShelf.reset();
    channels.postShelf.reset();
    channels.tone.reset();
    channels.dc.reset();
    channels.envelope = 0.0f;

    takeTargets();
    for (auto* s : { &drive, &bias, &warmth, &tone, &width })
        s->reset();

    primePending = true;
    computeBiasGroup();
    computeToneGroup();
    computeDriveGroup();
    gainReadingDb = 0.0f;
}

void TubePreampEngine::computeDriveGroup()
{
    const float d = drive.current;
    // Rises from 0.4 at zero drive to 4.8 at full. The inverse is applied after the curve, so
    // drive adds saturation rather than plain level.
    stage.inputGain = 0.4f * std::pow (12.0f, d);
    stage.inverseInputGain = 1.0f / stage.inputGain;
    computeMakeupGain();
    // The blend is complete at drive 0.05; drive 0.01 gives 0.2, so the stage fades in from dry
    // without a jump.
    stage.wetMix = std::min (d / 0.05f, 1.0f);
    stage.sagFeedback = 0.1f * (d * d);

    const double o = std::pow (10.0, 9.0 * double (warmth.current) / 20.0);
    stage.warmthGain = o;
    // With o = 2 the pre-shelf doubles the lows, while this shelf adds -0.5 times its lowpass and
    // halves them again. The two cancel across the band only with this corner.
    stage.postShelfCoeff = o * g250 / (o * g250 + 1.0); // one-pole at 250 * o Hz
    stage.postShelfAmount = 1.0 / o - 1.0;
    channels.postShelf.G = stage.postShelfCoeff;
}

void TubePreampEngine::computeMakeupGain()
{
    const float d = drive.current;
    stage.makeupGain = std::pow (10.0f, (0.2f + 0.7f * warmth.current - 1.5f * bias.current) * (d * d) / 20.0f);
}

void TubePreampEngine::computeBiasGroup()
{
    const float b = bias.current;
    const float pos = std::max (b, 0.0f);
    const float neg = std::max (-b, 0.0f);

    stage.restGridLimit = restGridLimit();
    // Positive bias lowers the operating point and negative bias raises the morph: 0.5 gives 1.3
    // and 0, -0.5 gives 1.6 and 0.5.
    stage.operatingPoint = 1.6f - 0.6f * pos;
    stage.morphAmount = neg;

    const float x0 = stage.operatingPoint + stage.restGridLimit;
    const float s0 = softRectify (x0);
    // The power curve's value at zero input; the triode subtracts it so that silence maps to zero.
    stage.curveOffset = std::pow (s0, 1.5f);
    // Unity small-signal gain of the whole curve at rest.
    stage.curveNormaliser = 1.0f / (1.5f * std::sqrt (s0) * softRectifySlope (x0) * restGridSlope());
}

void TubePreampEngine::computeToneGroup()
{
    const double t = tone.current;
    // Tone 1 gives -4 dB below the corner and +4 dB above, stored as about -0.369 and 0.585. Tone
    // 0 gives exact zeros, which render tests for.
    stage.bassGainMinusOne = std::pow (10.0, -4.0 * t / 20.0) - 1.0;
    stage.trebleGainMinusOne = std::pow (10.0, 4.0 * t / 20.0) - 1.0;
}

bool TubePreampEngine::allSettled() const
{
    return drive.isSettled() && warmth.isSettled() && bias.isSettled() && tone.isSettled() && width.isSettled();
}

void TubePreampEngine::stepSmoothers()
{
    if (! drive.isSettled() || ! warmth.isSettled())
    {
        drive.step();
        warmth.step();
        computeDriveGroup();
    }
    if (! bias.isSettled())
    {
        bias.step();
        computeBiasGroup();
        // Makeup gain also reads bias, unlike the rest of the drive group.
        computeMakeupGain();
    }
    if (! tone.isSettled())
    {
        tone.step();
        computeToneGroup();
    }
    width.step();
}

template <bool Wet, bool Tone, bool Width>
bool TubePreampEngine::renderRun (float* left, float* right, int begin, int end, bool active, Peaks& peaks)
{
    // Returns before primePending changes, so an empty run cannot use up the priming.
    if (begin >= end)
        return active;

    // Locals so the loop keeps everything in registers (the sample arrays could alias members).
    const Stage c = stage;
    const float attack = attackCoeff, release = releaseCoeff;
    const double widthFactor = double (width.current);
    const double warmthBoost = c.warmthGain - 1.0;
    Channels m = channels;
    FloatPair inPeak (peaks.input), outPeak (peaks.output);

    // Start the stage from the signal rather than from stale or empty memories: the pre-shelf as
    // if the first input had always been there, the post-shelf likewise on the first triode
    // output (its own input), so the de-emphasis starts settled instead of ringing in.
    const bool prime = Wet && primePending;
    if (prime)
    {
        m.preShelf.s = toDouble (FloatPair (left[begin], right[begin]));
        m.dc.s = 0.0;
        m.envelope = 0.0f;
    }
    // A dry run leaves the tube filters stale, so the next wet run primes again.
    primePending = ! Wet;

    // Once a run in this call needs the limiter, it stays on for the rest of the call. With
    // everything neutral the samples come back unchanged.
    const bool limit = active || Wet || Tone || Width;

    // Triode stage, both channels at once; x is the dry input, returned is the blended output.
    auto triode = [&] (DoublePair x, bool settlePostShelf)
    {
        const DoublePair lp1 = m.preShelf.lowpass (x);
        // The envelope here is still the previous sample's, which breaks the loop between grid
        // current and sag.
        const FloatPair v = toFloat (x + warmthBoost * lp1) * c.inputGain - c.sagFeedback * m.envelope;

        const FloatPair gl = gridLimit (v);
        const FloatPair gridCurrent = max (FloatPair (0.0f), v - gl + c.restGridLimit);
        m.envelope = followEnvelope (m.envelope, gridCurrent, attack, release);

        FloatPair p = (threeHalvesPower (softRectify (c.operatingPoint + gl)) - c.curveOffset) * c.curveNormaliser;
        if (c.morphAmount > 0.0f)
            p = p + c.morphAmount * (v / sqrt (v * v + 1.0f) - p);

        const DoublePair w = double (c.makeupGain) * toDouble (p) * double (c.inverseInputGain);
        if (settlePostShelf)
            m.postShelf.s = w;
        const DoublePair lp2 = m.postShelf.lowpass (w);
        const DoublePair sh = w + c.postShelfAmount * lp2;
        // Blocking DC on the wet-minus-dry difference removes the offset the curve adds and leaves
        // the input's own in place.
        const DoublePair dif = sh - x;
        const DoublePair lp3 = m.dc.lowpass (dif);

        m.preShelf.flush (stateFloor);
        m.postShelf.flush (stateFloor);
        m.dc.flush (stateFloor);
        return x + double (c.wetMix) * (dif - lp3);
    };

    for (int i = begin; i < end; ++i)
    {
        const FloatPair in (left[i], right[i]);
        inPeak = max (inPeak, abs (in));

        const DoublePair dry = toDouble (in);
        DoublePair y = Wet ? triode (dry, prime && i == begin) : dry;

        // Runs even with tone off, so the memory already follows the signal when tone comes in.
        const DoublePair lt = m.tone.lowpass (y);
        if (Tone)
            y = y + lt * c.bassGainMinusOne + (y - lt) * c.trebleGainMinusOne;

        if (Width)
            y = applyWidth (y, widthFactor);

        if (limit) // in double, on the way to the float output
            y = safetyLimitAt3 (y);

        const FloatPair out = toFloat (y);
        left[i] = out.left();
        right[i] = out.right();
        outPeak = max (outPeak, abs (out));
    }

    channels = m;
    peaks.input = std::max (inPeak.left(), inPeak.right());
    peaks.output = std::max (outPeak.left(), outPeak.right());
    return limit;
}

bool TubePreampEngine::render (float* left, float* right, int begin, int end, bool active, Peaks& peaks)
{
    const bool wet = stage.wetMix > 0.0f;
    const bool toneOn = ! isExactly (stage.bassGainMinusOne, 0.0) || ! isExactly (stage.trebleGainMinusOne, 0.0);
    const bool widthOn = ! isExactly (width.current, 1.0f);

    switch ((wet ? 4 : 0) | (toneOn ? 2 : 0) | (widthOn ? 1 : 0))
    {
        case 0:  return renderRun<false, false, false> (left, right, begin, end, active, peaks);
        case 1:  return renderRun<false, false, true> (left, right, begin, end, active, peaks);
        case 2:  return renderRun<false, true, false> (left, right, begin, end, active, peaks);
        case 3:  return renderRun<false, true, true> (left, right, begin, end, active, peaks);
        case 4:  return renderRun<true, false, false> (left, right, begin, end, active, peaks);
        case 5:  return renderRun<true, false, true> (left, right, begin, end, active, peaks);
        case 6:  return renderRun<true, true, false> (left, right, begin, end, active, peaks);
        default: return renderRun<true, true, true> (left, right, begin, end, active, peaks);
    }
}

void TubePreampEngine::process (float* left, float* right, int numSamples)
{
    takeTargets();

    Peaks peaks;
    bool active = false;
    int i = 0;
    while (i < numSamples)
    {
        // While anything glides, one sample at a time; once settled, the rest of the call in one run.
        int end = numSamples;
        if (! allSettled())
        {
            // Steps before rendering, so each sample uses its own new values. If the glide ends
            // after 100 of 512 samples, the last 412 go in one run.
            stepSmoothers();
            end = i + 1;
        }
        active = render (left, right, i, end, active, peaks);
        i = end;
    }

    channels.tone.flush (stateFloor);

    // A call with no active step reads 0 dB; the floor keeps a silent output from passing on a
    // zero peak.
    gainReadingDb = active ? gainReadingFromPeaks (peaks.input, std::max (peaks.output, 1e-9f), 1e-6f) : 0.0f;
}
