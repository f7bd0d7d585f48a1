#include "FuzzEngine.h"

namespace
{
using std::sqrt;

constexpr double glideSeconds = 0.02;
constexpr double curveFadeSeconds = 0.005;
constexpr double cutoffClampFactor = 0.49;
const double lowPassDamping = std::sqrt (2.0); // Q 0.7071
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

// The knee of each type on u = v / side scale, saturating at +-1.
template <typename F>
F germaniumKnee (F u) { return u / sqrt (1.0f + u * u); }

template <typename F>
F siliconKnee (F u)
{
    const F u2 = u * u;
    return u / sqrt (sqrt (1.0f + u2 * u2)); // POWTEST
}

inline FloatPair limitedCurveArgument (DoublePair v)
{
    const FloatPair x = toFloat (v);
    const FloatPair limit (curveArgumentLimit), negativeLimit (-curveArgumentLimit);
    return select (x > limit, limit, select (x < negativeLimit, negativeLimit, x));
}

// The curve on both channels; each lane exactly as FuzzEngine::curve.
inline FloatPair curvePair (int type, FloatPair v, float negativeScale)
{
    const FloatPair side = select (v < FloatPair (0.0f), FloatPair (negativeScale), FloatPair (1.0f));
    const FloatPair u = v / side;
    if (type == 0) return side * germaniumKnee (u);
    const float l = u.left(), r = u.right();
    return side * FloatPair (l / std::pow (1.0f + l*l*l*l, 0.25f), r / std::pow (1.0f + r*r*r*r, 0.25f));
}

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
    const int i = std::min (int (x), 9);
    const float* table = outputTableDb[type];
    const float db = table[i] + (table[i + 1] - table[i]) * (x - float (i));
    return std::pow (10.0, double (db) / 20.0);
}

// The drive a germanium stage keeps at the present mean-square input level: 1 from an RMS of
// 0.05 up, down to 0.45 on quiet passages.
inline DoublePair sagTarget (DoublePair meanSquare)
{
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

float FuzzEngine::curve (int type, float v, float negativeScale)
{
    const float side = v >= 0.0f ? 1.0f : negativeScale;
    const float u = v / side;
    return side * (type == 0 ? germaniumKnee (u) : u / std::pow (1.0f + u*u*u*u, 0.25f));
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
    chunk = ChunkCoefficients {};

    takeTargets();
    for (auto* g : { &glides.drive, &glides.output, &glides.wetMix, &glides.tone, &glides.bias, &glides.typeBlend, &glides.gate })
        g->reset();
    width.reset();
    currentType = previousType = std::clamp (params.type, 0, 1);
    fade.complete();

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
    channels.sag = DoublePair (0.45);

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
        shape.dcPrevious = shape.dcCurrent;
        currentType = type;
        fade.start();
        shape.dcCurrent = curve (type, float (shape.biasOffset), float (shape.negativeScale));
    }
}

void FuzzEngine::takeTargets()
{
    const float fuzz = clampedTarget (params.fuzz, 0.0f, 1.0f, 0.0f);
    const int type = std::clamp (params.type, 0, 1);
    glides.drive.target = driveTarget (fuzz, type);
    glides.output.target = outputTarget (fuzz, type);
    glides.wetMix.target = std::min (10.0 * double (fuzz), 1.0);
    glides.typeBlend.target = type == 1 ? 1.0 : 0.0;
    glides.bias.target = clampedTarget (params.bias, -1.0f, 1.0f, 0.0f);
    glides.tone.target = clampedTarget (params.tone, -1.0f, 1.0f, 0.0f);
    glides.gate.target = clampedTarget (params.gate, 0.0f, 1.0f, 0.0f);
    width.setTarget (params.width);
}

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
    if (blend != chunk.blend)
    {
        chunk.blend = blend;
        chunk.highPassG = OnePoleTpt::coefficientFor (70.0 + 40.0 * blend, sampleRate, cutoffClampFactor);
        const double corner = std::min (6000.0 + 2500.0 * blend, cutoffClampFactor * sampleRate);
        channels.lowPass.setFromG (std::tan (kPi * corner / sampleRate), lowPassDamping);
    }
    channels.inputHighPass.G = chunk.highPassG;

    if (tone != chunk.tone)
    {
        chunk.tone = tone;
        chunk.tiltGain = std::pow (10.0, -0.3 * tone);
    }
    if (gate != chunk.gate)
    {
        chunk.gate = gate;
        chunk.threshold = std::pow (10.0, (55.0 * gate - 85.0) / 20.0);
    }
}

void FuzzEngine::processChunk (float* left, float* right, int m, double blend, double gate, Peaks& peaks)
{
    const double b = glides.bias.advance (m);
    Shape targets = shapeTargets (blend, b);
    targets.dcCurrent = curve (currentType, float (targets.biasOffset), float (targets.negativeScale));
    targets.dcPrevious = fade.running() ? curve (previousType, float (targets.biasOffset), float (targets.negativeScale)) : 0.0;

    Channels c = channels;
    const bool sagging = blend < 1.0;
    const double steps = double (m);
    const DoublePair sagStep = ((sagging ? sagTarget (c.meanSquare) : DoublePair (1.0)) - c.sag) / DoublePair (steps);
    const Shape step { (targets.biasOffset - shape.biasOffset) / steps, (targets.negativeScale - shape.negativeScale) / steps,
                       (targets.deadZone - shape.deadZone) / steps, (targets.dcCurrent - shape.dcCurrent) / steps,
                       (targets.dcPrevious - shape.dcPrevious) / steps };

    // The chunk runs as passes over its samples, each with short memories of its own: the per-sample
    // values first, then the drive into the curve, the curve itself, and the filters after it.
    PerSample* at = scratch.at;
    Shape s = shape;
    const bool gliding = ! (glides.drive.isSettled() && glides.output.isSettled() && glides.wetMix.isSettled());
    for (int i = 0; i < m; ++i)
    {
        if (gliding)
        {
            glides.drive.step();
            glides.output.step();
            glides.wetMix.step();
        }
        s.biasOffset += step.biasOffset;
        s.negativeScale += step.negativeScale;
        s.deadZone += step.deadZone;
        s.dcCurrent += step.dcCurrent;
        s.dcPrevious += step.dcPrevious;
        fade.advance();
        at[i] = { glides.drive.current, glides.output.current, glides.wetMix.current, fade.progress, s };
    }

    DoublePair* dry = scratch.dry;
    DoublePair* wet = scratch.wet;
    FloatPair inputPeak (peaks.input);
    const double blendComplement = 1.0 - blend;
    const DoublePair msCoeff (meanSquareCoeff);
    for (int i = 0; i < m; ++i)
    {
        const FloatPair in (left[i], right[i]);
        inputPeak = max (inputPeak, abs (in));
        const DoublePair x = toDouble (in);
        dry[i] = x;
        c.sag += sagStep;
        DoublePair gain (at[i].drive);
        if (sagging)
        {
            c.meanSquare = c.meanSquare + (x * x - c.meanSquare) * msCoeff;
            gain = at[i].drive * (1.0 - (1.0 - c.sag) * blendComplement);
        }
        wet[i] = (x - c.inputHighPass.lowpass (x)) * gain;
    }

    for (int i = 0; i < m; ++i)
    {
        const Shape& here = at[i].shape;
        DoublePair v = wet[i];
        if (here.deadZone > 0.0)
        {
            const DoublePair w (here.deadZone);
            v = v - w * v / sqrt (v * v + w * w);
        }
        v = v + here.biasOffset;

        const FloatPair curveInput = limitedCurveArgument (v);
        const float negativeScale = float (here.negativeScale);
        DoublePair y = toDouble (curvePair (currentType, curveInput, negativeScale)) - here.dcCurrent;
        const double h = at[i].fade;
        if (h < 1.0)
        {
            const DoublePair before = toDouble (curvePair (previousType, curveInput, negativeScale)) - here.dcPrevious;
            y = before * (1.0 - h) + y * h;
        }
        wet[i] = y;
    }

    // Multiplying by the reciprocals moves results by rounding only, and keeps the divider free for the curve.
    const DoublePair tiltGain (chunk.tiltGain), inverseTiltGain (1.0 / chunk.tiltGain);
    for (int i = 0; i < m; ++i)
    {
        DoublePair y = c.dcBlocker.highpass (wet[i]);
        y = c.lowPass.process (y).low;
        const DoublePair lt = c.tilt.lowpass (y);
        wet[i] = (y - lt) * inverseTiltGain + lt * tiltGain;
    }

    if (gate > 0.0)
    {
        const DoublePair threshold (chunk.threshold), inverseThreshold (1.0 / chunk.threshold), floor (deepestGateGain);
        const DoublePair attack (attackCoeff), release (releaseCoeff), open (openCoeff), close (closeCoeff);
        for (int i = 0; i < m; ++i)
        {
            const DoublePair level = abs (dry[i]);
            c.envelope = c.envelope + (level - c.envelope) * select (level > c.envelope, attack, release);
            const DoublePair ratio = c.envelope * inverseThreshold;
            const DoublePair expanded = ratio * ratio;
            const DoublePair goal = select (c.envelope >= threshold, DoublePair (1.0), select (floor < expanded, expanded, floor));
            c.gateGain = c.gateGain + (goal - c.gateGain) * select (goal > c.gateGain, open, close);
            wet[i] = wet[i] * c.gateGain;
        }
    }
    else if (m > 0)
    {
        c.envelope = abs (dry[m - 1]);
        c.gateGain = DoublePair (1.0);
    }

    FloatPair outputPeak (peaks.output);
    for (int i = 0; i < m; ++i)
    {
        const double mix = at[i].mix;
        const DoublePair y = wet[i] * at[i].output;
        const FloatPair written = toFloat (mix >= 1.0 ? y : (y - dry[i]) * mix + dry[i]);
        outputPeak = max (outputPeak, abs (written));
        left[i] = written.left();
        right[i] = written.right();
    }

    channels = c;
    shape = targets;
    peaks.input = std::max (inputPeak.left(), inputPeak.right());
    peaks.output = std::max (outputPeak.left(), outputPeak.right());
}

void FuzzEngine::process (float* left, float* right, int numSamples)
{
    takeTargets();

    const bool neutralSetting = glides.drive.current == 1.0 && glides.drive.target == 1.0
                                && glides.wetMix.current == 0.0 && glides.wetMix.target == 0.0;
    Peaks peaks;
    if (neutral.passes (neutralSetting, gainReadingDb, [this] { reset(); }))
    {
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
        updateChunkCoefficients (blend, tone, gate);
        processChunk (left + start, right + start, m, blend, gate, peaks);
    }

    Channels& c = channels;
    c.inputHighPass.s = flushedTiny (c.inputHighPass.s);
    c.dcBlocker.s = flushedTiny (c.dcBlocker.s);
    c.tilt.s = flushedTiny (c.tilt.s);
    c.lowPass.ic1 = flushedTiny (c.lowPass.ic1);
    c.lowPass.ic2 = flushedTiny (c.lowPass.ic2);
    c.meanSquare = flushedTiny (c.meanSquare);
    c.envelope = flushedTiny (c.envelope);

    if (! width.glide.isSettled() || width.glide.current != 1.0)
    {
        width.process (left, right, numSamples);
        peaks.output = peakOf (right, numSamples, peakOf (left, numSamples, 0.0f)); // after the width stage
    }

    gainReadingDb = peaks.input < inputPeakFloor
                        ? 0.0f
                        : float (20.0 * std::log10 (double (std::max (peaks.output, outputPeakFloor)) / double (peaks.input)));
}
