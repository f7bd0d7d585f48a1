#include "OverdriveEngine.h"
#include "ExactCompare.h"

#include <limits>

namespace
{
constexpr double glideSeconds = 0.02;
constexpr double modeFadeSeconds = 0.005;
constexpr double cutoffClampFactor = 0.49;
constexpr double bandLowHz = 720.0, bandHighHz = 6000.0, dcBlockHz = 10.0;
const double toneDamping = std::sqrt (2.0); // Butterworth: no resonance at any setting
constexpr int toneUpdateInterval = 16;
constexpr double memoryFlushThreshold = 1e-25;
constexpr double readingFloor = 1e-9;
constexpr double fallbackRate = 44100.0;

// Output level correction in dB per mode, at drive 0, 0.1, ... 1: each curve takes a different
// amount of level off as it saturates.
constexpr double makeupTable[3][11] = {
    { 0.0, -0.17, -1.71, -3.23, -4.40, -5.20, -5.70, -6.00, -6.18, -6.28, -6.34 },
    { 0.0, -0.19, -1.95, -3.78, -5.03, -5.71, -6.06, -6.23, -6.32, -6.37, -6.39 },
    { 0.0, -0.18, -1.79, -3.33, -4.65, -5.80, -6.82, -7.73, -8.55, -9.31, -10.00 },
};

int clampedMode (int mode) { return std::clamp (mode, 0, 2); }

// u / (1 + u^4)^(1/4) scaled back by the limit: linear near 0, flattening to +-limit.
inline DoublePair softLimit (DoublePair v, DoublePair limit)
{
    const DoublePair u = v / limit;
    const DoublePair u2 = u * u;
    return limit * u / sqrt (sqrt (DoublePair (1.0) + u2 * u2));
}

// The curve of one mode on both channels.
template <int mode>
inline DoublePair clipPair (DoublePair v)
{
    if constexpr (mode == OverdriveEngine::diode)
    {
        return v / sqrt (DoublePair (1.0) + 16.0 * (v * v)); // limits +-0.25
    }
    else if constexpr (mode == OverdriveEngine::transistor)
    {
        return softLimit (v, select (v >= DoublePair (0.0), DoublePair (0.28), DoublePair (0.22)));
    }
    else
    {
        // Logarithmic growth above 0 (no limit), flattening to -0.15 below.
        const DoubleMask positive = v >= DoublePair (0.0);
        const DoublePair below = softLimit (v, DoublePair (0.15));
        if (! any (positive))
            return below;
        const double l = v.left() >= 0.0 ? 0.2 * std::asinh (v.left() / 0.2) : 0.0;
        const double r = v.right() >= 0.0 ? 0.2 * std::asinh (v.right() / 0.2) : 0.0;
        return select (positive, DoublePair (l, r), below);
    }
}

inline DoublePair clipPair (int mode, DoublePair v)
{
    switch (mode)
    {
        case OverdriveEngine::transistor: return clipPair<OverdriveEngine::transistor> (v);
        case OverdriveEngine::asymmetric: return clipPair<OverdriveEngine::asymmetric> (v);
        default: return clipPair<OverdriveEngine::diode> (v);
    }
}
} // namespace

double OverdriveEngine::clip (int mode, double v)
{
    return clipPair (clampedMode (mode), DoublePair (v)).left();
}

double OverdriveEngine::makeupDb (int mode, double drive)
{
    const auto& row = makeupTable[clampedMode (mode)];
    const double scaled = 10.0 * std::clamp (drive, 0.0, 1.0);
    const int i = std::min (int (std::floor (scaled)), 9);
    const double f = scaled - double (i);
    return row[i] + (row[i + 1] - row[i]) * f;
}

void OverdriveEngine::Memories::clear()
{
    bandHighPass.reset();
    bandLowPass.reset();
    dcBlock.reset();
    tone.reset();
}

void OverdriveEngine::Memories::flush()
{
    bandHighPass.flush (memoryFlushThreshold);
    bandLowPass.flush (memoryFlushThreshold);
    dcBlock.flush (memoryFlushThreshold);
    tone.flush (memoryFlushThreshold);
}

void OverdriveEngine::prepare (double rate)
{
    sampleRate = rate > 0.0 && std::isfinite (rate) ? rate : fallbackRate;

    for (auto* glide : { &driveGain, &makeup, &wetMix, &tone })
        glide->setTime (glideSeconds, sampleRate);
    width.prepare (sampleRate);

    memories.bandHighPass.setCutoff (bandLowHz, sampleRate, cutoffClampFactor);
    memories.bandLowPass.setCutoff (bandHighHz, sampleRate, cutoffClampFactor);
    memories.dcBlock.setCutoff (dcBlockHz, sampleRate, cutoffClampFactor);
    modeFade.setLength (modeFadeSeconds, sampleRate);

    takeTargets();
    for (auto* glide : { &driveGain, &makeup, &wetMix, &tone })
        glide->reset();
    width.reset();

    currentMode = previousMode = clampedMode (params.mode);
    modeFade.complete();

    designedTone = std::numeric_limits<double>::quiet_NaN(); // a new rate needs a new design
    updateTone();
    reset();
}

void OverdriveEngine::reset()
{
    memories.clear();
    gainReadingDb = 0.0f;
}

void OverdriveEngine::setParameters (const OverdriveParams& p)
{
    params = p;
    takeTargets();

    // A switch during a blend starts the next blend from the mode that was current.
    const int mode = clampedMode (p.mode);
    if (mode != currentMode)
    {
        previousMode = currentMode;
        currentMode = mode;
        modeFade.start();
    }
}

void OverdriveEngine::takeTargets()
{
    const double d = clampedTarget (params.drive, 0.0f, 1.0f, 0.0f);
    const int mode = clampedMode (params.mode);

    driveGain.target = d > 0.0 ? std::pow (10.0, 36.0 * d / 20.0) : 1.0; // up to +36 dB
    makeup.target = d > 0.0 ? std::pow (10.0, makeupDb (mode, d) / 20.0) : 1.0;
    wetMix.target = std::min (10.0 * d, 1.0); // fully wet from 10 % drive on
    tone.target = clampedTarget (params.tone, -1.0f, 1.0f, 0.0f);
    width.setTarget (params.width);
}

void OverdriveEngine::updateTone()
{
    // The same tone gives the same design: the tangent is only worth taking when it moved.
    if (isExactly (tone.current, designedTone))
        return;
    designedTone = tone.current;
    designedToneHz = std::min (cutoffClampFactor * sampleRate, std::clamp (4200.0 * std::exp2 (1.7 * tone.current), 400.0, 16000.0));
    memories.tone.setFromG (std::tan (kPi * designedToneHz / sampleRate), toneDamping);
}

bool OverdriveEngine::isBypassed() const
{
    return isExactly (driveGain.current, 1.0) && isExactly (driveGain.target, 1.0) && isExactly (wetMix.current, 0.0) && isExactly (wetMix.target, 0.0);
}

bool OverdriveEngine::perSampleValuesSettled() const
{
    return driveGain.isSettled() && makeup.isSettled() && wetMix.isSettled() && ! modeFade.running();
}

template <int mode>
void OverdriveEngine::runSettled (float* left, float* right, int begin, int end)
{
    // Local copies the compiler can keep in registers (members could alias the sample arrays).
    Memories m = memories;
    const DoublePair gainMinusOne (driveGain.current - 1.0);
    const DoublePair makeupGain (makeup.current);
    const double wet = wetMix.current;

    if (wet >= 1.0)
    {
        for (int i = begin; i < end; ++i)
        {
            const DoublePair x (left[i], right[i]);
            const DoublePair band = m.bandLowPass.lowpass (m.bandHighPass.highpass (x));
            const DoublePair c = clipPair<mode> (gainMinusOne * band);
            const DoublePair y = x + m.dcBlock.highpass (c);
            const FloatPair out = toFloat (m.tone.process (y).low * makeupGain);
            left[i] = out.left();
            right[i] = out.right();
        }
    }
    else
    {
        const DoublePair share (wet);
        for (int i = begin; i < end; ++i)
        {
            const DoublePair x (left[i], right[i]);
            const DoublePair band = m.bandLowPass.lowpass (m.bandHighPass.highpass (x));
            const DoublePair c = clipPair<mode> (gainMinusOne * band);
            const DoublePair y = x + m.dcBlock.highpass (c);
            const FloatPair out = toFloat (x + share * (m.tone.process (y).low * makeupGain - x));
            left[i] = out.left();
            right[i] = out.right();
        }
    }
    memories = m;
}

void OverdriveEngine::runGliding (float* left, float* right, int begin, int end)
{
    Memories m = memories;
    for (int i = begin; i < end; ++i)
    {
        driveGain.step();
        makeup.step();
        wetMix.step();
        modeFade.advance();

        const DoublePair x (left[i], right[i]);
        const DoublePair band = m.bandLowPass.lowpass (m.bandHighPass.highpass (x));
        const DoublePair v = DoublePair (driveGain.current - 1.0) * band;
        DoublePair c = clipPair (currentMode, v);
        if (modeFade.running())
        {
            const double p = modeFade.progress;
            c = DoublePair (1.0 - p) * clipPair (previousMode, v) + DoublePair (p) * c;
        }
        const DoublePair y = x + m.dcBlock.highpass (c);
        const DoublePair l = m.tone.process (y).low * DoublePair (makeup.current);
        const double wet = wetMix.current;
        const FloatPair out = toFloat (wet >= 1.0 ? l : x + DoublePair (wet) * (l - x));
        left[i] = out.left();
        right[i] = out.right();
    }
    memories = m;
}

void OverdriveEngine::process (float* left, float* right, int numSamples)
{
    const float inputPeak = peakOf (left, numSamples, peakOf (right, numSamples, 0.0f));

    const bool bypassed = bypass.passes (isBypassed(), gainReadingDb, [this] { reset(); });
    if (bypassed)
    {
        modeFade.complete();
        previousMode = currentMode;
        tone.advance (numSamples);
        makeup.advance (numSamples);
    }
    else
    {
        for (int begin = 0; begin < numSamples;)
        {
            const int end = std::min (numSamples, begin + toneUpdateInterval);
            tone.advance (end - begin);
            updateTone();

            if (! perSampleValuesSettled())
            {
                runGliding (left, right, begin, end);
                begin = end;
                continue;
            }

            // Once nothing moves, every later chunk would find the same design: run to the end.
            const int stop = tone.isSettled() ? numSamples : end;
            switch (currentMode)
            {
                case transistor: runSettled<transistor> (left, right, begin, stop); break;
                case asymmetric: runSettled<asymmetric> (left, right, begin, stop); break;
                default: runSettled<diode> (left, right, begin, stop); break;
            }
            begin = stop;
        }
        memories.flush();
    }

    width.process (left, right, numSamples);

    const float outputPeak = peakOf (left, numSamples, peakOf (right, numSamples, 0.0f));
    if (bypassed || double (inputPeak) < readingFloor)
        gainReadingDb = 0.0f;
    else
        gainReadingDb = float (20.0 * std::log10 (std::max (double (outputPeak), readingFloor) / double (inputPeak)));
}
