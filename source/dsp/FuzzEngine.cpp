/*
 * Distorts a stereo signal in place by driving it into one of two saturating curves, then
 * filtering, gating and mixing it with the dry input. setParameters only moves targets and starts
 * a crossfade when the curve type changes; process does the work, in chunks of up to chunkLength
 * samples. For each chunk it advances the slow controls once, refreshes the filter and gate
 * coefficients, and has processChunk run drive, curve and output as separate passes over scratch
 * buffers. The shape member carries the curve's offset, scale, dead zone and rest values from one
 * chunk to the next, so they move in ramps. With no fuzz set and none gliding out, a short path
 * applies just the width stage.
 */
#include "FuzzEngine.h"
#include "ExactCompare.h"

namespace
{
using std::sqrt;

constexpr double glideSeconds = 0.02;
constexpr double curveFadeSeconds = 0.005;
constexpr double cutoffClampFactor = 0.49;
const double lowPassDamping = std::sqrt (2.0); // Q 0.7071
// Filter and detector memories smaller than this become exactly zero at the end of a process call,
// so a decaying tail does not creep into subnormal numbers, which are slow to compute with.
constexpr double memoryFloor = 1e-25;
constexpr float inputPeakFloor = 1e-9f;
constexpr float outputPeakFloor = 1e-9f;
constexpr double deepestGateGain = 1e-4; // -80 dB

// Output compensation in dB per type, by fuzz in steps of 10 %.
constexpr float outputTableDb[2][11] = {
    { 0.0f, 0.23f, -3.57f, -6.82f, -9.32f, -11.01f, -12.04f, -12.63f, -12.95f, -13.13f, -13.23f },
    { 0.0f, -1.97f, -6.8f, -10.67f, -13.01f, -14.13f, -14.63f, -14.87f, -14.98f, -15.04f, -15.07f },
};

// Beyond this the curve is flat to the last bit; holding the argument there keeps u^4 finite, so
// an absurdly hot input saturates instead of overflowing to 0 or NaN.
constexpr float curveArgumentLimit = 1e9f;

// The knee of each type on u = v / side scale, saturating at +-1. The silicon fourth root is two
// single-precision square roots, in every form of the curve: near silence a last-bit difference in
// the curve is a sizeable share of what comes out.
template <typename F>
F germaniumKnee (F u) { return u / sqrt (1.0f + u * u); }

template <typename F>
F siliconKnee (F u)
{
    const F u2 = u * u;
    return u / sqrt (sqrt (1.0f + u2 * u2));
}

// Narrowing to float can turn a huge double into infinity, and the limit catches that too. The
// smallest side scale in use is 0.55, so u reaches at most 1e9 / 0.55 = 1.8e9 and u^4 about
// 1.1e37, still inside float range.
inline FloatPair limitedCurveArgument (DoublePair v)
{
    const FloatPair x = toFloat (v);
    const FloatPair limit (curveArgumentLimit), negativeLimit (-curveArgumentLimit);
    return select (x > limit, limit, select (x < negativeLimit, negativeLimit, x));
}

// The curve on both channels; each lane exactly as FuzzEngine::curve.
inline FloatPair curvePair (int type, FloatPair v, float negativeScale)
{
    // Positive lanes saturate at 1 and negative ones at -negativeScale, with slope 1 through zero
    // on both sides. Germanium example: v = 0.75 gives 0.75 / 1.25 = 0.6; v = -0.4125 with scale
    // 0.55 gives u = -0.75 and -0.6 * 0.55 = -0.33.
    const FloatPair side = select (v < FloatPair (0.0f), FloatPair (negativeScale), FloatPair (1.0f));
    const FloatPair u = v / side;
    return side * (type == 0 ? germaniumKnee (u) : siliconKnee (u));
}

#if EMBERFORGE_PAIR_SSE2
// Four float lanes: two stereo samples, for the knees above.
struct FloatQuad
{
    __m128 v;
};
// The knee templates stand above these overloads and find them by argument-dependent lookup when
// instantiated, so the overloads must stay in the same namespace as FloatQuad.
inline FloatQuad operator+ (float a, FloatQuad b) { return { _mm_add_ps (_mm_set1_ps (a), b.v) }; }
inline FloatQuad operator* (FloatQuad a, FloatQuad b) { return { _mm_mul_ps (a.v, b.v) }; }
inline FloatQuad operator/ (FloatQuad a, FloatQuad b) { return { _mm_div_ps (a.v, b.v) }; }
inline FloatQuad sqrt (FloatQuad a) { return { _mm_sqrt_ps (a.v) }; }
#endif

// The curve on two stereo samples, in place, less the curve's value at rest: each lane exactly as
// curvePair, four at once where the hardware has four float lanes.
inline void curveTwice (int type, DoublePair& first, DoublePair& second, float firstScale, float secondScale,
                        double firstRest, double secondRest)
{
#if EMBERFORGE_PAIR_SSE2
    // Lanes 0 and 1 hold the first sample's left and right, lanes 2 and 3 the second's. The scales
    // below follow the same order, since the scale may move between the two samples.
    const FloatQuad v { _mm_movelh_ps (limitedCurveArgument (first).v, limitedCurveArgument (second).v) };
    const __m128 negative = _mm_cmplt_ps (v.v, _mm_setzero_ps());
    const FloatQuad side { _mm_or_ps (_mm_and_ps (negative, _mm_setr_ps (firstScale, firstScale, secondScale, secondScale)),
                                      _mm_andnot_ps (negative, _mm_set1_ps (1.0f))) };
    const FloatQuad u = v / side;
    const FloatQuad y = side * (type == 0 ? germaniumKnee (u) : siliconKnee (u));
    first = DoublePair (_mm_cvtps_pd (y.v)) - firstRest;
    second = DoublePair (_mm_cvtps_pd (_mm_movehl_ps (y.v, y.v))) - secondRest;
#else
    first = toDouble (curvePair (type, limitedCurveArgument (first), firstScale)) - firstRest;
    second = toDouble (curvePair (type, limitedCurveArgument (second), secondScale)) - secondRest;
#endif
}

// Gain rises exponentially up to 44 dB for type 0 and 52 dB for type 1: fuzz 0.5 gives 22 dB, a
// factor of 12.6, or 26 dB, a factor of 20. No fuzz returns exactly 1, which process compares for
// exactly.
double driveTarget (float fuzz, int type)
{
    if (fuzz <= 0.0f)
        return 1.0;
    return std::pow (10.0, double (fuzz) * (type == 0 ? 44.0 : 52.0) / 20.0);
}

double outputTarget (float fuzz, int type)
{
    if (fuzz <= 0.0f)
        return 1.0;
    const float x = 10.0f * fuzz;
    // Capping the index at 9 keeps i + 1 inside the table: at fuzz 1, x is 10, i is 9 and the
    // fraction 1 lands on the last entry. Fuzz 0.25 with type 0 lies halfway between -3.57 and
    // -6.82, so -5.195 dB.
    const int i = std::min (int (x), 9);
    const float* table = outputTableDb[type];
    const float db = table[i] + (table[i + 1] - table[i]) * (x - float (i));
    return std::pow (10.0, double (db) / 20.0);
}

// The drive a germanium stage keeps at the present mean-square input level: 1 from an RMS of
// 0.05 up, down to 0.45 on quiet passages.
inline DoublePair sagTarget (DoublePair meanSquare)
{
    // Three square roots make an eighth root of the mean square, which is the fourth root of 20
    // times the RMS. An RMS of 0.005 gives 0.1^(1/4) = 0.56; the 0.45 floor takes over below about
    // 0.002.
    const DoublePair s = sqrt (sqrt (sqrt (400.0 * meanSquare)));
    return select (s < DoublePair (0.45), DoublePair (0.45), select (s > DoublePair (1.0), DoublePair (1.0), s));
}

// flushedBelow, with the select kept off the common path: such small memories are rare.
inline DoublePair flushedTiny (DoublePair x)
{
    const DoubleMask tiny = abs (x) < DoublePair (memoryFloor);
    return any (tiny) ? select (tiny, DoublePair (0.0), x) : x;
}
} // namespace

// Scalar form of the curve, used for its value at the rest offset. It has to match curvePair,
// because that value is subtracted from the shaped signal and silence must come out as zero.
float FuzzEngine::curve (int type, float v, float negativeScale)
{
    const float side = v >= 0.0f ? 1.0f : negativeScale;
    const float u = v / side;
    return side * (type == 0 ? germaniumKnee (u) : siliconKnee (u));
}

void FuzzEngine::prepare (double rate)
{
    sampleRate = rate > 0.0 ? rate : 44100.0;

    for (auto* g : { &glides.drive, &glides.output, &glides.wetMix, &glides.tone, &glides.bias, &glides.typeBlend, &glides.gate })
        g->setTime (glideSeconds, sampleRate);
    width.prepare (sampleRate);
    fade.setLength (curveFadeSeconds, sampleRate);

    meanSquareCoeff = ParamGlide::alphaFor (0.03, sampleRate);
    attackCoeff = ParamGlide::alphaFor (0.0005, sampleRate);
    releaseCoeff = ParamGlide::alphaFor (0.06, sampleRate);
    openCoeff = ParamGlide::alphaFor (0.001, sampleRate);
    closeCoeff = ParamGlide::alphaFor (0.04, sampleRate);

    channels.dcBlocker.setCutoff (8.0, sampleRate, cutoffClampFactor);
    channels.tilt.setCutoff (900.0, sampleRate, cutoffClampFactor);
    // The cache is keyed on blend, tone and gate but not on the sample rate, so coefficients made
    // for the old rate must not be carried over.
    chunk = ChunkCoefficients {};

    takeTargets();
    for (auto* g : { &glides.drive, &glides.output, &glides.wetMix, &glides.tone, &glides.bias, &glides.typeBlend, &glides.gate })
        g->reset();
    width.reset();
    currentType = previousType = std::clamp (params.type, 0, 1);
    fade.complete();

    // Comes last because it derives the curve's shape from the glides' current values and
    // currentType, which have just been set above.
    reset();
}

void FuzzEngine::reset()
{
    channels.inputHighPass.reset();
    channels.dcBlocker.reset();
    channels.tilt.reset();
    channels.lowPass.reset();
    channels.meanSquare = channels.envelope = DoublePair (0.0);
    channels.gateGain = DoublePair (1.0);
    // The value sagTarget gives for a mean square of zero, so the start matches silence and no
    // ramp is pending.
    channels.sag = DoublePair (0.45);

    // The glides are left where they are; the shape is rebuilt from their present values so that
    // the first chunk ramps from a matching rest value.
    const Shape targets = shapeTargets (glides.typeBlend.current, glides.bias.current);
    shape.biasOffset = targets.biasOffset;
    shape.negativeScale = targets.negativeScale;
    shape.deadZone = targets.deadZone;
    shape.dcCurrent = curve (currentType, float (shape.biasOffset), float (shape.negativeScale));
    shape.dcPrevious = 0.0;
    gainReadingDb = 0.0f;
}

void FuzzEngine::setParameters (const FuzzParams& p)
{
    params = p;
    takeTargets();

    const int type = std::clamp (p.type, 0, 1);
    if (type != currentType)
    {
        previousType = currentType;
        // The old curve's rest value must be saved before dcCurrent is overwritten. Each curve
        // then enters the crossfade with its own rest value at the present offset, so the change
        // of type brings no step in DC.
        shape.dcPrevious = shape.dcCurrent;
        currentType = type;
        fade.start();
        shape.dcCurrent = curve (type, float (shape.biasOffset), float (shape.negativeScale));
    }
}

void FuzzEngine::takeTargets()
{
    const float fuzz = clampedTarget (params.fuzz, 0.0f, 1.0f, 0.0f);
    // The clamped type also picks the row of the two-row output table, so an out-of-range choice
    // cannot index past it.
    const int type = std::clamp (params.type, 0, 1);
    glides.drive.target = driveTarget (fuzz, type);
    glides.output.target = outputTarget (fuzz, type);
    // The mix is fully wet from fuzz 0.1 up; below that it fades towards dry, so fuzz 0.05 gives
    // half. At fuzz 0 it is exactly 0, as the neutral test in process needs.
    glides.wetMix.target = std::min (10.0 * double (fuzz), 1.0);
    glides.typeBlend.target = type == 1 ? 1.0 : 0.0;
    glides.bias.target = clampedTarget (params.bias, -1.0f, 1.0f, 0.0f);
    glides.tone.target = clampedTarget (params.tone, -1.0f, 1.0f, 0.0f);
    glides.gate.target = clampedTarget (params.gate, 0.0f, 1.0f, 0.0f);
    width.setTarget (params.width);
}

// Negative bias pushes the rest point further down and opens the dead zone; positive bias moves
// the rest point to zero and evens out the two sides. At blend 0, bias 0 gives an offset of -0.3 *
// 0.55 = -0.165, bias -1 gives -0.44 with dead zone 1.2, and bias 1 gives offset 0 with scale
// 0.73. The scale stays between 0.55 and 0.88, so dividing by it is always defined.
FuzzEngine::Shape FuzzEngine::shapeTargets (double blend, double bias) const
{
    const double restLevel = 0.3 - 0.18 * blend;
    const double neg = std::max (-bias, 0.0);
    const double pos = std::max (bias, 0.0);
    double o = 0.55 + 0.25 * blend;
    o = o + 0.4 * pos * (1.0 - o);

    Shape s;
    s.biasOffset = -((0.8 - restLevel) * neg + restLevel) * o * (1.0 - pos);
    s.deadZone = 1.2 * neg;
    s.negativeScale = o;
    return s;
}

void FuzzEngine::updateChunkCoefficients (double blend, double tone, double gate)
{
    // Powers and tangents are costly, so each group is recomputed only when its control has moved
    // since the last chunk.
    if (! isExactly (blend, chunk.blend))
    {
        chunk.blend = blend;
        chunk.highPassG = OnePoleTpt::coefficientFor (70.0 + 40.0 * blend, sampleRate, cutoffClampFactor);
        const double corner = std::min (6000.0 + 2500.0 * blend, cutoffClampFactor * sampleRate);
        channels.lowPass.setFromG (std::tan (kPi * corner / sampleRate), lowPassDamping);
    }
    channels.inputHighPass.G = chunk.highPassG;

    if (! isExactly (tone, chunk.tone))
    {
        chunk.tone = tone;
        // Tone 1 gives 0.5, and the output pass multiplies the lows by it and divides the highs by
        // it: about 6 dB down and 6 dB up. Tone -1 does the reverse.
        chunk.tiltGain = std::pow (10.0, -0.3 * tone);
    }
    if (! isExactly (gate, chunk.gate))
    {
        chunk.gate = gate;
        // The threshold runs linearly in dB, from near -85 at the lowest settings to -30 at full
        // gate; gate 0.5 gives -57.5 dB, about 0.0013.
        chunk.threshold = std::pow (10.0, (55.0 * gate - 85.0) / 20.0);
    }
}

void FuzzEngine::processChunk (float* left, float* right, int m, double blend, double gate, Peaks& peaks)
{
    const double b = glides.bias.advance (m);
    // The key holds every input that the cached targets depend on. Anything new that shapeTargets
    // or the curve calls read must be added here, or chunks would go on using old targets.
    const TargetKey key { blend, b, currentType, previousType, fade.running() };
    if (! (key == targetKey))
    {
        targetKey = key;
        chunkTargets = shapeTargets (blend, b);
        chunkTargets.dcCurrent = curve (currentType, float (chunkTargets.biasOffset), float (chunkTargets.negativeScale));
        chunkTargets.dcPrevious = key.fading ? curve (previousType, float (chunkTargets.biasOffset), float (chunkTargets.negativeScale)) : 0.0;
    }
    const Shape targets = chunkTargets;

    // Per-sample increments that land on the targets at the chunk's last sample. A whole chunk
    // divides by 16, which multiplying by 1/16 does exactly.
    const bool whole = m == chunkLength;
    const double steps = double (m);
    auto perSample = [whole, steps] (auto distance) { return whole ? distance * (1.0 / chunkLength) : distance / steps; };
    const bool sagging = blend < 1.0;
    // The level measured up to the end of the previous chunk sets where sag is heading; this chunk
    // ramps there. At blend 1 sag returns to 1 and the level is no longer tracked.
    const DoublePair sagStep = perSample ((sagging ? sagTarget (channels.meanSquare) : DoublePair (1.0)) - channels.sag);
    const Shape step { perSample (targets.biasOffset - shape.biasOffset), perSample (targets.negativeScale - shape.negativeScale),
                       perSample (targets.deadZone - shape.deadZone), perSample (targets.dcCurrent - shape.dcCurrent),
                       perSample (targets.dcPrevious - shape.dcPrevious) };

    // The chunk runs as passes over its samples, each with short memories of its own: the drive into
    // the curve, the curve itself, then the filters after it. A value that moves across the chunk is
    // stepped afresh in each pass that reads it (the same additions, so the same values), and every
    // memory a pass carries is a local, so that the sample stores cannot make it reload them.
    DoublePair* const dry = scratch.dry;
    DoublePair* const wet = scratch.wet;
    // The first pass writes glides.drive back before the last pass runs, so all three glides are
    // copied here and gliding is decided once for the whole chunk.
    const ParamGlide driveAtStart = glides.drive, outputAtStart = glides.output, mixAtStart = glides.wetMix;
    const bool gliding = ! (driveAtStart.isSettled() && outputAtStart.isSettled() && mixAtStart.isSettled());
    {
        ParamGlide drive = driveAtStart;
        double offset = shape.biasOffset, deadZone = shape.deadZone;
        OnePoleTptOf<DoublePair> highPass = channels.inputHighPass;
        DoublePair sag = channels.sag, meanSquare = channels.meanSquare;
        FloatPair inputPeak (peaks.input);
        const double blendComplement = 1.0 - blend;
        const DoublePair msCoeff (meanSquareCoeff);
        for (int i = 0; i < m; ++i)
        {
            if (gliding)
                drive.step();
            offset += step.biasOffset;
            deadZone += step.deadZone;

            const FloatPair in (left[i], right[i]);
            inputPeak = max (inputPeak, abs (in));
            const DoublePair x = toDouble (in);
            // The input is kept because the last pass overwrites left and right, yet still needs
            // the dry signal for the gate and the mix.
            dry[i] = x;
            sag += sagStep;
            DoublePair gain (drive.current);
            if (sagging)
            {
                meanSquare = meanSquare + (x * x - meanSquare) * msCoeff;
                // Sag counts in proportion to the germanium share: with sag 0.45, the drive is
                // scaled by 0.45 at blend 0 and by 1 - 0.55 * 0.5 = 0.725 at blend 0.5.
                gain = drive.current * (1.0 - (1.0 - sag) * blendComplement);
            }
            DoublePair v = (x - highPass.lowpass (x)) * gain;
            // The test also avoids 0 / 0 when both v and the dead zone are zero.
            if (deadZone > 0.0)
            {
                const DoublePair w (deadZone);
                // Small signals nearly vanish and large ones lose about w. With w = 1.2, v = 0.5
                // becomes 0.5 - 0.6 / 1.3 = 0.04, while v = 12 becomes about 10.8.
                v = v - w * v / sqrt (v * v + w * w);
            }
            wet[i] = v + offset;
        }
        glides.drive = drive;
        channels.inputHighPass = highPass;
        channels.sag = sag;
        channels.meanSquare = meanSquare;
        peaks.input = std::max (inputPeak.left(), inputPeak.right());
    }

    // The curve, two samples at a time where the hardware has four float lanes; the previous curve
    // joins only while it fades out.
    {
        double negativeScale = shape.negativeScale, dc = shape.dcCurrent, dcBefore = shape.dcPrevious;
        int i = 0;
        if (! fade.running())
            for (; i + 1 < m; i += 2)
            {
                const float firstScale = float (negativeScale += step.negativeScale);
                const double firstDc = dc += step.dcCurrent;
                const float secondScale = float (negativeScale += step.negativeScale);
                const double secondDc = dc += step.dcCurrent;
                curveTwice (currentType, wet[i], wet[i + 1], firstScale, secondScale, firstDc, secondDc);
            }
        CrossFade curveFade = fade;
        // Handles every sample during a fade, otherwise just the last one of an odd-length chunk.
        // In that second case dcBefore has not followed the pairs, but progress is 1 and it is not
        // read.
        for (; i < m; ++i)
        {
            negativeScale += step.negativeScale;
            dc += step.dcCurrent;
            dcBefore += step.dcPrevious;
            curveFade.advance();

            const FloatPair curveInput = limitedCurveArgument (wet[i]);
            const float scale = float (negativeScale);
            DoublePair y = toDouble (curvePair (currentType, curveInput, scale)) - dc;
            const double h = curveFade.progress;
            if (h < 1.0)
            {
                const DoublePair before = toDouble (curvePair (previousType, curveInput, scale)) - dcBefore;
                y = before * (1.0 - h) + y * h;
            }
            wet[i] = y;
        }
        if (fade.running())
            fade = curveFade;
    }

    // After the curve: the filters, the gate and the output in one loop, so that their memories'
    // recursions run side by side. Multiplying by the reciprocals moves results by rounding only.
    const DoublePair tiltGain (chunk.tiltGain), inverseTiltGain (1.0 / chunk.tiltGain);
    const DoublePair threshold (chunk.threshold), inverseThreshold (1.0 / chunk.threshold), floor (deepestGateGain);
    const DoublePair attack (attackCoeff), release (releaseCoeff), open (openCoeff), close (closeCoeff);
    // The gating tag is a compile-time constant, so two separate loops are built and the one
    // without a gate carries no per-sample test for it.
    auto finish = [&] (auto gating) {
        OnePoleTptOf<DoublePair> dcBlocker = channels.dcBlocker, tilt = channels.tilt;
        SvfTptOf<DoublePair> lowPass = channels.lowPass;
        DoublePair envelope = channels.envelope, gateGain = channels.gateGain;
        ParamGlide output = outputAtStart, mix = mixAtStart;
        FloatPair outputPeak (peaks.output);
        for (int i = 0; i < m; ++i)
        {
            if (gliding)
            {
                output.step();
                mix.step();
            }
            DoublePair y = dcBlocker.highpass (wet[i]);
            y = lowPass.process (y).low;
            const DoublePair lt = tilt.lowpass (y);
            y = (y - lt) * inverseTiltGain + lt * tiltGain;

            if constexpr (decltype (gating)::value)
            {
                const DoublePair level = abs (dry[i]);
                // The gate listens to the dry input, not the fuzzed signal, whose saturation would
                // hide how quiet the playing is.
                envelope = envelope + (level - envelope) * select (level > envelope, attack, release);
                const DoublePair ratio = envelope * inverseThreshold;
                const DoublePair expanded = ratio * ratio;
                // Below the threshold the gain is the square of the ratio, so each dB under it
                // takes off 2 dB more: half the threshold gives 0.25. The floor is reached at a
                // hundredth of the threshold.
                const DoublePair goal = select (envelope >= threshold, DoublePair (1.0), select (floor < expanded, expanded, floor));
                gateGain = gateGain + (goal - gateGain) * select (goal > gateGain, open, close);
                y = y * gateGain;
            }

            y = y * output.current;
            // From a mix of 1 on, y is taken as it is, so no rounding from subtracting and
            // re-adding the dry signal gets in.
            const FloatPair written = toFloat (mix.current >= 1.0 ? y : (y - dry[i]) * mix.current + dry[i]);
            outputPeak = max (outputPeak, abs (written));
            left[i] = written.left();
            right[i] = written.right();
        }
        if constexpr (! decltype (gating)::value)
        {
            if (m > 0)
            {
                // Without a gate the envelope simply takes the last input level and the gain stays
                // open, so a gate turned on later starts from the present level instead of an old
                // one.
                envelope = abs (dry[m - 1]);
                gateGain = DoublePair (1.0);
            }
        }
        glides.output = output;
        glides.wetMix = mix;
        channels.dcBlocker = dcBlocker;
        channels.tilt = tilt;
        channels.lowPass = lowPass;
        channels.envelope = envelope;
        channels.gateGain = gateGain;
        peaks.output = std::max (outputPeak.left(), outputPeak.right());
    };
    if (gate > 0.0)
        finish (std::true_type {});
    else
        finish (std::false_type {});

    // Taking the targets themselves drops the rounding error that the repeated additions gathered,
    // so it cannot build up over many chunks.
    shape = targets;
}

void FuzzEngine::process (float* left, float* right, int numSamples)
{
    // Both current and target values must match, so fuzz that is still gliding out is rendered to
    // its end before the short path takes over.
    const bool neutralSetting = isExactly (glides.drive.current, 1.0) && isExactly (glides.drive.target, 1.0)
                                && isExactly (glides.wetMix.current, 0.0) && isExactly (glides.wetMix.target, 0.0);
    Peaks peaks;
    if (neutral.passes (neutralSetting, gainReadingDb, [this] { reset(); }))
    {
        // Nothing of the curve is heard here, so a pending type change finishes at once, and the
        // remaining glides move on in order to be in place when fuzz comes up again.
        fade.complete();
        previousType = currentType;
        for (auto* g : { &glides.output, &glides.tone, &glides.bias, &glides.typeBlend, &glides.gate })
            g->advance (numSamples);
        width.process (left, right, numSamples);
        return;
    }

    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const int m = std::min (chunkLength, numSamples - start);
        const double blend = glides.typeBlend.advance (m);
        const double tone = glides.tone.advance (m);
        const double gate = glides.gate.advance (m);
        // Must come before processChunk, which reads these coefficients for the chunk.
        updateChunkCoefficients (blend, tone, gate);
        processChunk (left + start, right + start, m, blend, gate, peaks);
    }

    Channels& c = channels;
    // The gate gain and sag need no such flush: they never fall below 1e-4 and 0.45.
    c.inputHighPass.s = flushedTiny (c.inputHighPass.s);
    c.dcBlocker.s = flushedTiny (c.dcBlocker.s);
    c.tilt.s = flushedTiny (c.tilt.s);
    c.lowPass.ic1 = flushedTiny (c.lowPass.ic1);
    c.lowPass.ic2 = flushedTiny (c.lowPass.ic2);
    c.meanSquare = flushedTiny (c.meanSquare);
    c.envelope = flushedTiny (c.envelope);

    // At a settled width of exactly 1 the stage is skipped and the peak gathered in the chunks
    // stands; otherwise the output peak is measured again.
    if (! width.glide.isSettled() || ! isExactly (width.glide.current, 1.0))
    {
        width.process (left, right, numSamples);
        peaks.output = peakOf (right, numSamples, peakOf (left, numSamples, 0.0f)); // after the width stage
    }

    // Compares the peaks of the whole call: input 0.5 and output 0.25 read -6 dB. Near-silent
    // input reads 0, and the output floor keeps the logarithm finite when the output is zero.
    gainReadingDb = peaks.input < inputPeakFloor
                        ? 0.0f
                        : float (20.0 * std::log10 (double (std::max (peaks.output, outputPeakFloor)) / double (peaks.input)));
}
