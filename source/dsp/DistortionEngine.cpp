/*
 * Distorts a stereo block in place through one of three clipping circuits and crossfades between
 * two of them when the type changes. Parameters become glide targets; process then either skips
 * the circuits at the neutral setting or picks a render instantiation by current and fading-out
 * type. Rendering runs in short chunks: designChunk turns glide values into coefficients, then
 * passes filter, clip, fade, low-pass and mix with the dry signal. State is copied to locals for
 * the call and written back at its end. Width and the gain reading follow on both paths. prepare
 * must run again when the sample rate changes.
 */
#include "DistortionEngine.h"
#include "ExactCompare.h"

namespace
{
constexpr double fallbackRate = 48000.0;
constexpr double glideSeconds = 0.02;
constexpr double typeFadeSeconds = 0.005;
constexpr double filterClampFactor = 0.49;
constexpr double toneClampFactor = 0.45;
constexpr double stateFloor = 1e-25;
constexpr double readingFloor = 1e-9;
// Also the size of the scratch arrays in renderCall and the interval between coefficient updates:
// at 48 kHz, 16 samples are a third of a millisecond.
constexpr int chunkLength = 16;

const double sqrt2 = std::sqrt (2.0);
constexpr double opAmpSplitHz = 160.0;
constexpr double gainBandwidthHz = 400000.0;
constexpr double widestGainBandwidthCornerHz = 8000.0;
constexpr double metalHighPassHz = 100.0;
constexpr double metalScoopHz = 650.0;
constexpr double metalScoopDamping = 1.25;                  // Q 0.8
constexpr double metalScoopDepth = 1.25 * 0.748811356849042; // k (1 - 10^(-12/20)): -12 dB at 650 Hz

constexpr double typeCornersHz[] = { 4500.0, 6000.0, 5500.0 };

// Output gain in dB that keeps each circuit's level, by drive in steps of 10 %.
constexpr float outputTrimDb[3][11] = {
    { 0.0f, -0.6f, -2.75f, -4.24f, -5.04f, -5.42f, -5.59f, -5.67f, -6.12f, -6.51f, -6.8f },
    { 0.0f, -2.6f, -4.37f, -5.13f, -5.45f, -5.6f, -5.67f, -5.71f, -5.73f, -5.74f, -5.75f },
    { 0.0f, -3.43f, -3.93f, -4.22f, -4.42f, -4.56f, -4.66f, -4.74f, -4.79f, -4.83f, -4.86f },
};

// The clips work on a scale of +-0.3.
constexpr float clipLevel = 0.3f;
// The double twin of clipLevel. The two must stay equal: op-amp and metal divide by this one
// before softClip and multiply by the other after it, so a mismatch would change the gain for
// small signals.
constexpr double clipScale = 0.3;

// Beyond this the fourth power below would overflow a float; the curve is flat there anyway.
constexpr double softClipInputLimit = 1e9;

// The result indexes outputTrimDb, typeCornersHz and the render table, so an out-of-range type
// must be clamped here first.
int circuitOf (int type) { return std::clamp (type, 0, 2); }

// Linear interpolation between the 10 % steps. Op-amp at drive 0.25 gives x = 2.5 and i = 2, so
// -2.75 + (-4.24 + 2.75) * 0.5 = -3.495 dB. Needs a drive within 0..1 and a type already through
// circuitOf.
float outputTrimFor (int type, float drive)
{
    const float x = 10.0f * drive;
    // The cap matters at full drive: x = 10 would make table[i + 1] read past the eleventh entry.
    // With i = 9 the fraction becomes 1 and the last entry comes out.
    const int i = std::min (int (x), 9);
    const float* table = outputTrimDb[type];
    return table[i] + (table[i + 1] - table[i]) * (x - float (i));
}

double prewarped (double hz, double sampleRate)
{
    // The clamp keeps the angle below pi / 2, where the tangent runs off to infinity; a corner
    // above 0.49 of the rate is pulled down to it.
    return std::tan (kPi * std::min (hz, filterClampFactor * sampleRate) / sampleRate);
}

// u / (1 + u^4)^(1/4) in single precision: unit slope at 0, saturating at +-1.
FloatPair softClip (DoublePair u)
{
    // Clamping happens while the values are still double. At the limit v2 * v2 is 1e36, under the
    // float maximum of about 3.4e38.
    if (any (abs (u) > DoublePair (softClipInputLimit)))
        u = { std::clamp (u.left(), -softClipInputLimit, softClipInputLimit), std::clamp (u.right(), -softClipInputLimit, softClipInputLimit) };
    const FloatPair v = toFloat (u);
    const FloatPair v2 = v * v;
    return v / sqrt (sqrt (FloatPair (1.0f) + v2 * v2));
}

FloatPair hardClip (FloatPair v)
{
    return select (v > FloatPair (clipLevel), FloatPair (clipLevel), select (v < FloatPair (-clipLevel), FloatPair (-clipLevel), v));
}

// The input is the sum of high, k * band and low, so taking the last two away leaves the
// high-pass. A call advances the filter's memory by one sample, so call it once per sample.
DoublePair highPassOf (SvfTptOf<DoublePair>& svf, DoublePair x)
{
    const auto out = svf.process (x);
    return x - svf.k * out.band - out.low;
}

// Unity below the 160 Hz split and above the gain-bandwidth corner, gain G between them.
DoublePair opAmpPreStage (OnePoleTptOf<DoublePair>& split, OnePoleTptOf<DoublePair>& gainBandwidth, DoublePair m, double gain)
{
    const DoublePair h = m - split.lowpass (m);
    const DoublePair l = gainBandwidth.lowpass (h);
    // Adding (gain - 1) times the band, not gain times it, leaves m itself intact: at gain 1 the
    // stage returns its input.
    return m + (gain - 1.0) * l;
}
} // namespace

//==============================================================================
void DistortionEngine::Channels::clear()
{
    tight.reset();
    opAmpLowSplit.reset();
    gainBandwidth.reset();
    metalHighPass.reset();
    metalScoop.reset();
    // Just the memories go; b0 to a2 stay, because designChunk would not recompute them while its
    // glide values are unchanged.
    tone.lastInput = tone.lastOutput = tone.outputBefore = DoublePair (0.0);
}

// Runs once per rendered call, not per sample. Without it the recursive memories would decay after
// the input stops into denormal numbers, which many processors handle slowly.
void DistortionEngine::Channels::flush()
{
    tight.flush (stateFloor);
    opAmpLowSplit.flush (stateFloor);
    gainBandwidth.flush (stateFloor);
    metalHighPass.flush (stateFloor);
    metalScoop.flush (stateFloor);
    tone.lastInput = flushedBelow (tone.lastInput, stateFloor);
    tone.lastOutput = flushedBelow (tone.lastOutput, stateFloor);
    tone.outputBefore = flushedBelow (tone.outputBefore, stateFloor);
}

//==============================================================================
DistortionEngine::DistortionEngine()
{
    // Running both here gives a new engine valid targets, coefficients and a rate before the first
    // outside call to prepare.
    setParameters (params);
    prepare (fallbackRate);
}

double DistortionEngine::toneCornerHz (double toneValue, double typeCornerValue)
{
    // Tone 1 multiplies by about 3.03: op-amp's 4500 Hz becomes about 13640 Hz, while hard's 6000
    // Hz would reach 18190 Hz and stops at 16000.
    return std::clamp (std::pow (2.0, 1.6 * toneValue) * typeCornerValue, 500.0, 16000.0);
}

void DistortionEngine::prepare (double rate)
{
    // Written as a positive test so that zero, negative and not-a-number rates all take the
    // fallback.
    sampleRate = rate > 0.0 ? rate : fallbackRate;

    for (auto* g : { &driveGain, &outputGain, &wetMix, &tone, &tight, &typeCorner })
        g->setTime (glideSeconds, sampleRate);
    width.prepare (sampleRate);
    fade.setLength (typeFadeSeconds, sampleRate);

    channels.opAmpLowSplit.setCutoff (opAmpSplitHz, sampleRate, filterClampFactor);
    channels.metalHighPass.setFromG (prewarped (metalHighPassHz, sampleRate), sqrt2);
    channels.metalScoop.setFromG (prewarped (metalScoopHz, sampleRate), metalScoopDamping);

    // Targets come before the resets below, so that the glides start at the latest parameters
    // instead of sliding towards them.
    takeGlideTargets();
    for (auto* g : { &driveGain, &outputGain, &wetMix, &tone, &tight, &typeCorner })
        g->reset();
    width.reset();

    // With both types equal and the fade completed, the first call after prepare renders a single
    // circuit, even if a type change was pending.
    currentType = previousType = circuitOf (params.type);
    fade.complete();

    // The per-chunk designs depend on the rate: none carries over.
    design = {};
    reset();
}

// Clears audio memories and the reading, but leaves glides, fade and designed coefficients alone,
// so it can also run from process on entering neutral.
void DistortionEngine::reset()
{
    channels.clear();
    gainReadingDb = 0.0f;
}

void DistortionEngine::takeGlideTargets()
{
    const float d = clampedTarget (params.drive, 0.0f, 1.0f, 0.0f);
    const int type = circuitOf (params.type);

    // Drive spans 48 dB: 0.5 gives 24 dB or about 15.8 times, 1 gives about 251 times. Zero must
    // give exactly 1, since process compares for equality to find the neutral setting. The gain is
    // never below 1, so designChunk can divide by it.
    driveGain.target = d <= 0.0f ? 1.0 : std::pow (10.0, double (d) * 48.0 / 20.0);
    outputGain.target = d <= 0.0f ? 1.0 : std::pow (10.0, double (outputTrimFor (type, d)) / 20.0);
    // The wet signal fades in over the first tenth of the drive range: 0.05 gives a mix of 0.5,
    // and from 0.1 on it is fully wet.
    wetMix.target = std::min (10.0 * double (d), 1.0);
    typeCorner.target = typeCornersHz[type];
    tight.target = clampedTarget (params.tight, 0.0f, 500.0f, 0.0f);
    tone.target = clampedTarget (params.tone, -1.0f, 1.0f, 0.0f);
    width.setTarget (params.width);
}

void DistortionEngine::setParameters (const DistortionParams& p)
{
    params = p;
    takeGlideTargets();

    const int type = circuitOf (p.type);
    if (type != currentType)
    {
        // Two circuits at most sound together. If metal is chosen while op-amp still fades into
        // hard, the pair becomes hard and metal, and op-amp drops out.
        previousType = currentType;
        currentType = type;
        fade.start();

        // A circuit that joins the fade starts from rest.
        if (type == opAmp)
        {
            // These memories stop advancing once the circuit is no longer rendered, so they would
            // hold stale audio. Hard has no filter of its own and needs no branch; the tight and
            // tone filters are shared and keep running.
            channels.opAmpLowSplit.reset();
            channels.gainBandwidth.reset();
        }
        else if (type == metal)
        {
            channels.metalHighPass.reset();
            channels.metalScoop.reset();
        }
    }
}

//==============================================================================
// Coefficients from one chunk's glide values; each is recomputed only when its inputs moved.
void DistortionEngine::designChunk (Channels& c, ChunkDesign& d, double toneValue, double corner, double tightHz, double drive) const
{
    if (! isExactly (toneValue, d.toneFor) || ! isExactly (corner, d.cornerFor))
    {
        // Two-pole low-pass, Q 1/sqrt(2): the analog poles mapped exactly, the magnitude matched
        // at DC and at the corner.
        const double w = 2.0 * kPi * std::min (toneClampFactor * sampleRate, toneCornerHz (toneValue, corner)) / sampleRate;
        // The analog poles lie at w / sqrt(2) * (-1 +- j). Mapped by exp they get the radius
        // exp(-w / sqrt(2)) and the angle w / sqrt(2), which gives a1; a2 is the radius squared.
        const double a1 = -2.0 * std::exp (-w / sqrt2) * std::cos (w / sqrt2);
        const double a2 = std::exp (-sqrt2 * w);
        // A0 and A1 are the squared denominator at DC and at Nyquist. With the phi weights, A0 *
        // phi0 + A1 * phi1 + A2 * phi2 is its squared magnitude at the corner.
        const double A0 = (1.0 + a1 + a2) * (1.0 + a1 + a2);
        const double A1 = (1.0 - a1 + a2) * (1.0 - a1 + a2);
        const double A2 = -4.0 * a2;
        const double halfSine = std::sin (w / 2.0);
        const double phi1 = halfSine * halfSine;
        const double phi0 = 1.0 - phi1;
        const double phi2 = 4.0 * phi0 * phi1;
        // The factor 0.5 is the wanted squared magnitude at the corner, -3 dB.
        const double R1 = (A0 * phi0 + A1 * phi1 + A2 * phi2) * 0.5;
        // Solves for the numerator's squared magnitude at Nyquist, its DC value being A0. The
        // floor at 0 keeps the square root below real; phi1 is above 0 because the corner is.
        const double B1 = std::max ((R1 - A0 * phi0) / phi1, 0.0);

        // b0 + b1 equals sqrt(A0), the denominator at DC, so the gain there is exactly 1 in
        // theory; b0 - b1 equals sqrt(B1).
        c.tone.b0 = (std::sqrt (A0) + std::sqrt (B1)) / 2.0;
        c.tone.b1 = std::sqrt (A0) - c.tone.b0;
        c.tone.a1 = a1;
        c.tone.a2 = a2;
        d.toneFor = toneValue;
        d.cornerFor = corner;
    }

    // While the control glides to 0 the filter keeps running with a falling corner and is dropped
    // at 0 itself. Its memory is cleared then, so switching it on again starts from rest.
    d.tightOn = tightHz > 0.0;
    if (! d.tightOn)
        c.tight.reset();
    else if (! isExactly (tightHz, d.tightFor))
    {
        c.tight.setFromG (prewarped (tightHz, sampleRate), sqrt2);
        d.tightFor = tightHz;
    }

    if (! isExactly (drive, d.driveFor))
    {
        // Up to a gain of 50 the corner stays at 8000 Hz; above that it falls as gain rises, to
        // about 1590 Hz at full drive.
        c.gainBandwidth.setCutoff (std::min (gainBandwidthHz / drive, widestGainBandwidthCornerHz), sampleRate, filterClampFactor);
        // Splits the drive between the two clips as powers 0.6 and 0.4. Small signals outside the
        // scoop see 2h from the first stage and 2 * drive / h from the second, so 4 * drive
        // whatever h is.
        const double h = std::pow (drive, 0.6);
        d.metalFirstGain = 4.0 * h;
        d.metalSecondGainOverClip = 4.0 * drive / (2.0 * h) / clipScale;
        d.driveFor = drive;
    }
}

// One call with the current circuit and, while a fade runs, the previous one (Previous = -1:
// none); in chunks of 16 samples, each designed from its glide values. Each chunk runs in passes
// (the filters ahead of the clips; the clips; Metal's scoop and second clip with the fade; the tone
// low-pass with the wet mix), so that the long clip arithmetic of one sample overlaps the filters
// of the next instead of waiting on them.
template <int Current, int Previous>
void DistortionEngine::renderCall (float* left, float* right, int numSamples, Peaks& peaks)
{
    // Locals the loops keep in registers (the sample arrays could alias members).
    Channels c = channels;
    ChunkDesign d = design;
    ParamGlide g = driveGain, o = outputGain, w = wetMix;
    CrossFade f = fade;
    double gain = g.current, out = o.current, mix = w.current;
    FloatPair inputPeak (peaks.input), outputPeak (peaks.output);

    // What a circuit clips: the op-amp stage's output, the driven signal, or the metal pre-stage's.
    auto clipInput = [&] (auto circuit, DoublePair m, DoublePair p, DoublePair q) {
        constexpr int type = decltype (circuit)::value;
        if constexpr (type == opAmp)
            return p;
        else if constexpr (type == hard)
            return gain * m;
        else
            return q;
    };
    // The clip itself, in single precision; of Metal's two clips the first.
    auto clip = [&] (auto circuit, DoublePair v) {
        constexpr int type = decltype (circuit)::value;
        if constexpr (type == opAmp)
            return toDouble (clipLevel * softClip (v * (1.0 / clipScale)));
        else if constexpr (type == hard)
            return toDouble (hardClip (toFloat (v)));
        else
            return toDouble (0.5f * softClip (d.metalFirstGain * v));
    };
    // The rest of a circuit: Metal's mid scoop and second clip.
    auto rest = [&] (auto circuit, DoublePair s1) {
        if constexpr (decltype (circuit)::value == metal)
        {
            // At 650 Hz the band output is the input divided by the damping, 0.8 of it; 0.936 *
            // 0.8 = 0.749 is taken away and 0.251 remains, the -12 dB.
            const DoublePair s2 = s1 - metalScoopDepth * c.metalScoop.process (s1).band;
            return toDouble (clipLevel * softClip (s2 * d.metalSecondGainOverClip));
        }
        else
            return s1;
    };
    using CurrentCircuit = std::integral_constant<int, Current>;
    using PreviousCircuit = std::integral_constant<int, Previous < 0 ? Current : Previous>;

    DoublePair dry[chunkLength], clipped[chunkLength], fadingOut[chunkLength];
    double outAt[chunkLength], mixAt[chunkLength], positionAt[chunkLength];

    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const int count = std::min (chunkLength, numSamples - start);
        const double toneValue = tone.advance (count);
        const double corner = typeCorner.advance (count);
        const double tightHz = tight.advance (count);
        // g has not stepped for this chunk yet, so the design uses the gain at its start. Op-amp
        // and hard also follow the gain per sample; metal's two gains hold for the whole chunk.
        designChunk (c, d, toneValue, corner, tightHz, g.current);
        const bool gliding = ! (g.isSettled() && o.isSettled() && w.isSettled());
        float* const l = left + start;
        float* const r = right + start;

        for (int k = 0; k < count; ++k)
        {
            if (gliding)
            {
                gain = g.step();
                out = o.step();
                mix = w.step();
            }
            outAt[k] = out;
            mixAt[k] = mix;
            bool fading = false;
            if constexpr (Previous >= 0)
            {
                f.advance();
                positionAt[k] = f.progress;
                // The later passes test positionAt[k] < 1 where this one tests fading. The two
                // must agree, since fadingOut[k] is written only while fading.
                fading = f.running();
            }

            const FloatPair in (l[k], r[k]);
            inputPeak = max (inputPeak, abs (in));
            const DoublePair x = toDouble (in);
            dry[k] = x;
            const DoublePair m = d.tightOn ? highPassOf (c.tight, x) : x;

            DoublePair p, q;
            if constexpr (Current == opAmp || Previous == opAmp)
                if (Current == opAmp || fading)
                    p = opAmpPreStage (c.opAmpLowSplit, c.gainBandwidth, m, gain);
            if constexpr (Current == metal || Previous == metal)
                if (Current == metal || fading)
                    q = highPassOf (c.metalHighPass, m);

            clipped[k] = clipInput (CurrentCircuit(), m, p, q);
            if constexpr (Previous >= 0)
                if (fading)
                    fadingOut[k] = clipInput (PreviousCircuit(), m, p, q);
        }

        for (int k = 0; k < count; ++k)
        {
            clipped[k] = clip (CurrentCircuit(), clipped[k]);
            if constexpr (Previous >= 0)
                if (positionAt[k] < 1.0)
                    fadingOut[k] = clip (PreviousCircuit(), fadingOut[k]);
        }

        // Skipped for op-amp or hard without a fade, where rest would return its input unchanged.
        if constexpr (Current == metal || Previous >= 0)
            for (int k = 0; k < count; ++k)
            {
                DoublePair y = rest (CurrentCircuit(), clipped[k]);
                if constexpr (Previous >= 0)
                    if (positionAt[k] < 1.0)
                        y = (1.0 - positionAt[k]) * rest (PreviousCircuit(), fadingOut[k]) + positionAt[k] * y;
                clipped[k] = y;
            }

        auto& t = c.tone;
        for (int k = 0; k < count; ++k)
        {
            const DoublePair y = clipped[k], x = dry[k];
            const DoublePair toned = t.b0 * y + t.b1 * t.lastInput - t.a1 * t.lastOutput - t.a2 * t.outputBefore;
            t.lastInput = y;
            // Must come before lastOutput is overwritten, or both memories would hold the newest
            // output.
            t.outputBefore = t.lastOutput;
            t.lastOutput = toned;

            // Dry is the input before the tight filter, and the output gain acts on the wet part
            // alone. The full-mix branch avoids subtracting and re-adding x, which would cost
            // rounding.
            const DoublePair result = mixAt[k] >= 1.0 ? toned * outAt[k] : (toned * outAt[k] - x) * mixAt[k] + x;
            const FloatPair written = toFloat (result);
            outputPeak = max (outputPeak, abs (written));
            l[k] = written.left();
            r[k] = written.right();
        }
    }

    // The loops worked on copies, so an exit that skipped these lines would lose the filter
    // memories and glide positions.
    channels = c;
    design = d;
    driveGain = g;
    outputGain = o;
    wetMix = w;
    fade = f;
    peaks.input = std::max (inputPeak.left(), inputPeak.right());
    peaks.output = std::max (outputPeak.left(), outputPeak.right());
}

void DistortionEngine::render (float* left, float* right, int numSamples, Peaks& peaks)
{
    using Render = void (DistortionEngine::*) (float*, float*, int, Peaks&);
    // Rows are the current type, columns the previous type plus one, with column 0 for no fade:
    // hard fading out metal is [1][3]. Entries pairing a type with itself render without a fade.
    static constexpr Render renders[3][4] = {
        { &DistortionEngine::renderCall<opAmp, -1>, &DistortionEngine::renderCall<opAmp, -1>,
          &DistortionEngine::renderCall<opAmp, hard>, &DistortionEngine::renderCall<opAmp, metal> },
        { &DistortionEngine::renderCall<hard, -1>, &DistortionEngine::renderCall<hard, opAmp>,
          &DistortionEngine::renderCall<hard, -1>, &DistortionEngine::renderCall<hard, metal> },
        { &DistortionEngine::renderCall<metal, -1>, &DistortionEngine::renderCall<metal, opAmp>,
          &DistortionEngine::renderCall<metal, hard>, &DistortionEngine::renderCall<metal, -1> },
    };
    const int previous = fade.running() ? previousType + 1 : 0;
    (this->*renders[currentType][previous]) (left, right, numSamples, peaks);
}

void DistortionEngine::process (float* left, float* right, int numSamples)
{
    // Current and target must both be neutral, so a drive on its way down to 0 is still rendered
    // until its glides arrive.
    const bool neutral = isExactly (driveGain.current, 1.0) && isExactly (driveGain.target, 1.0) && isExactly (wetMix.current, 0.0) && isExactly (wetMix.target, 0.0);
    Peaks peaks;
    if (neutral)
    {
        if (! neutralFlag)
        {
            // Done once on entering neutral, so that audio from before the pause does not sound
            // when drive comes up again.
            reset();
            neutralFlag = true;
        }
        fade.complete();
        previousType = currentType;
        // The remaining glides move on by the whole block, so they do not lag behind their
        // controls when rendering resumes. Drive gain and wet mix have already arrived.
        for (auto* g : { &outputGain, &tone, &tight, &typeCorner })
            g->advance (numSamples);
    }
    else
    {
        neutralFlag = false;
        render (left, right, numSamples, peaks);
        channels.flush();
    }

    // The output peak is taken after the width, when the width changes anything.
    const bool widthActs = ! (isExactly (width.glide.current, 1.0) && isExactly (width.glide.target, 1.0));
    width.process (left, right, numSamples);

    if (neutral || double (peaks.input) < readingFloor)
        gainReadingDb = 0.0f;
    else
    {
        const float outputPeak = widthActs ? peakOf (right, numSamples, peakOf (left, numSamples, 0.0f)) : peaks.output;
        // An input peak of 0.1 and an output peak of 0.2 read about +6 dB. The floor keeps the
        // logarithm finite when the output is silent.
        gainReadingDb = float (20.0 * std::log10 (std::max (double (outputPeak), readingFloor) / double (peaks.input)));
    }
}
