#include "BitcrushEngine.h"
#include "ExactCompare.h"

namespace
{
constexpr double glideSeconds = 0.02;
constexpr double blendSeconds = 0.01;
constexpr double fallbackRate = 44100.0;

constexpr double bitDepthSnap = 1e-4;
constexpr double logRateSnap = 1e-5;
constexpr double jitterSnap = 1e-5;
constexpr double widthSnap = 1e-5;

// Below these the quantiser and the hold clock are not in the signal path at all.
constexpr double fullBitDepth = 24.0;
constexpr double unreducedRate = 47999.0;

constexpr double antiAliasClampFactor = 0.45;
// 2 cos(pi/8) and 2 cos(3 pi/8): two sections of these dampings make a fourth-order Butterworth.
constexpr double firstSectionDamping = 1.8477590655217213;
constexpr double secondSectionDamping = 0.7653668441552379;

// The largest swing of a hold period: 1 - 0.8 j to 1 + 0.8 j times nominal.
constexpr double jitterDepth = 0.8;

constexpr float peakFloor = 1e-9f;
constexpr double stateFlushThreshold = 1e-25;

// Round to nearest, ties to even, as nearbyint does in the default rounding mode, but in a form
// the compiler can keep inline and vectorise: adding 2^23 to a magnitude below it leaves no
// fraction bits, so the addition itself rounds; larger magnitudes are whole numbers already.
inline float roundedToEven (float v)
{
    constexpr float noFractionBits = 8388608.0f; // 2^23
    const float magnitude = std::abs (v);
    const float rounded = magnitude < noFractionBits ? (magnitude + noFractionBits) - noFractionBits : magnitude;
    return std::copysign (rounded, v);
}

// floor for the clock's phase, which is never negative: the truncating conversion is inline,
// where floor is a library call on a baseline x86-64 build.
inline double wholePart (double nonNegative) { return double (int64_t (nonNegative)); }

} // namespace

BitcrushEngine::Glided BitcrushEngine::targets() const
{
    return { double (clampedTarget (params.bits, 1.0f, 24.0f, 24.0f)),
             std::log (double (clampedTarget (params.rate, 500.0f, 48000.0f, 48000.0f))),
             double (clampedTarget (params.jitter, 0.0f, 1.0f, 0.0f)),
             double (clampedTarget (params.width, 0.0f, 2.0f, 1.0f)) };
}

void BitcrushEngine::prepare (double rate, const BitcrushParams& p)
{
    params = p;
    sampleRate = rate > 0.0 ? rate : fallbackRate;
    glideFactor.prepare (chunkLength, glideSeconds, sampleRate);
    blendStep = float (1.0 / std::max (blendSeconds * sampleRate, 1.0));
    glided = targets();
    reset();
}

void BitcrushEngine::reset()
{
    for (auto* section : { &antiAliasFirst, &antiAliasSecond })
    {
        section->a1 = 1.0;
        section->a2 = section->a3 = 0.0;
        section->reset();
    }
    heldLeft = heldRight = 0.0f;
    phase = 1.0;
    jitterFactor = 1.0;
    filterPrimed = false;
    rateReductionOn = false;
    filterBlend = smoothOn() ? 1.0f : 0.0f;
    jitterSource.state = jitterSeed;
    gainReadingDb = 0.0f;
    derivedFor = { std::nan (""), std::nan (""), 0.0, 0.0 };
    refreshDerived();
}

void BitcrushEngine::refreshDerived()
{
    // The transcendental steps only when their glide moved: settled controls cost nothing per chunk.
    quantiserOn = glided.bitDepth < fullBitDepth;
    if (! isExactly (glided.bitDepth, derivedFor.bitDepth))
    {
        const double q = std::pow (2.0, 1.0 - glided.bitDepth) * 0.25;
        step = float (q);
        stepReciprocal = 1.0f / step;
        derivedFor.bitDepth = glided.bitDepth;
    }

    if (! isExactly (glided.logRate, derivedFor.logRate))
    {
        reducedRate = std::exp (glided.logRate);
        phaseIncrement = reducedRate / sampleRate;
        const double corner = std::min (antiAliasClampFactor * sampleRate, 0.5 * reducedRate);
        const double g = std::tan (kPi * corner / sampleRate);
        antiAliasFirst.setFromG (g, firstSectionDamping);
        antiAliasSecond.setFromG (g, secondSectionDamping);
        derivedFor.logRate = glided.logRate;
    }

    const bool reduce = reducedRate < unreducedRate && reducedRate < sampleRate;
    if (reduce && ! rateReductionOn)
    {
        // Capture on the very next sample, so a switch-on never holds a stale value.
        phase = 1.0;
        jitterFactor = 1.0;
    }
    rateReductionOn = reduce;
    if (! reduce)
    {
        filterPrimed = false;
        filterBlend = smoothOn() ? 1.0f : 0.0f;
    }
}

double BitcrushEngine::nextJitterFactor()
{
    if (! (glided.jitter > 0.0))
        return 1.0;
    const double r = double (jitterSource.next() >> 8) * (1.0 / 8388608.0) - 1.0;
    return 1.0 / (1.0 + r * jitterDepth * glided.jitter);
}

void BitcrushEngine::holdUnfiltered (float* left, float* right, int n)
{
    for (int i = 0; i < n; ++i)
    {
        phase += jitterFactor * phaseIncrement;
        if (phase >= 1.0)
        {
            phase -= wholePart (phase);
            heldLeft = left[i];
            heldRight = right[i];
            jitterFactor = nextJitterFactor();
        }
        left[i] = heldLeft;
        right[i] = heldRight;
    }
}

void BitcrushEngine::holdFiltered (float* left, float* right, int n)
{
    // The low-pass runs on every sample so that it is settled whenever the clock captures.
    auto first = antiAliasFirst, second = antiAliasSecond;
    const bool fadeIn = smoothOn();
    for (int i = 0; i < n; ++i)
    {
        const DoublePair x { double (left[i]), double (right[i]) };
        const DoublePair lowPassed = second.process (first.process (x).low).low;
        filterBlend = fadeIn ? std::min (filterBlend + blendStep, 1.0f) : std::max (filterBlend - blendStep, 0.0f);

        phase += jitterFactor * phaseIncrement;
        if (phase >= 1.0)
        {
            phase -= wholePart (phase);
            const DoublePair held = (lowPassed - x) * DoublePair (double (filterBlend)) + x;
            heldLeft = float (held.left());
            heldRight = float (held.right());
            jitterFactor = nextJitterFactor();
        }
        left[i] = heldLeft;
        right[i] = heldRight;
    }
    antiAliasFirst = first;
    antiAliasSecond = second;
}

void BitcrushEngine::reduceRate (float* left, float* right, int n)
{
    const bool filterInUse = smoothOn() || filterBlend > 0.0f;
    if (filterInUse && ! filterPrimed)
    {
        // Start the low-pass settled on the signal rather than rising from zero.
        const DoublePair settled { double (left[0]), double (right[0]) };
        for (auto* section : { &antiAliasFirst, &antiAliasSecond })
        {
            section->ic1 = DoublePair (0.0);
            section->ic2 = settled;
        }
    }
    filterPrimed = filterInUse;

    if (filterInUse)
        holdFiltered (left, right, n);
    else
        holdUnfiltered (left, right, n);
}

void BitcrushEngine::quantise (float* data, int n) const
{
    const float q = step, reciprocal = stepReciprocal;
    for (int i = 0; i < n; ++i)
        data[i] = roundedToEven (data[i] * reciprocal) * q;
}

void BitcrushEngine::process (float* left, float* right, int numSamples)
{
    float inputPeak = 0.0f, outputPeak = 0.0f;
    const Glided target = targets();

    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const int m = std::min (chunkLength, numSamples - start);
        float* l = left + start;
        float* r = right + start;

        const double h = glideFactor.forLength (m);
        const double w0 = glided.width;
        glided.bitDepth = glidedTowards (glided.bitDepth, target.bitDepth, h, bitDepthSnap);
        glided.logRate = glidedTowards (glided.logRate, target.logRate, h, logRateSnap);
        glided.jitter = glidedTowards (glided.jitter, target.jitter, h, jitterSnap);
        glided.width = glidedTowards (glided.width, target.width, h, widthSnap);
        const double w1 = glided.width;
        refreshDerived();

        inputPeak = peakOf (r, m, peakOf (l, m, inputPeak));

        if (rateReductionOn)
            reduceRate (l, r, m);

        if (quantiserOn)
        {
            quantise (l, m);
            quantise (r, m);
        }

        if (! isExactly (w0, 1.0) || ! isExactly (w1, 1.0))
        {
            for (int i = 0; i < m; ++i)
            {
                const float w = float (w0 + double (i + 1) * (w1 - w0) / double (m));
                applyWidth (l[i], r[i], w);
            }
        }

        outputPeak = peakOf (r, m, peakOf (l, m, outputPeak));
    }

    const bool untouched = ! rateReductionOn && ! quantiserOn && isExactly (glided.width, 1.0);
    gainReadingDb = untouched || inputPeak < peakFloor
                        ? 0.0f
                        : float (20.0 * std::log10 (double (std::max (outputPeak, peakFloor)) / double (inputPeak)));

    antiAliasFirst.flush (stateFlushThreshold);
    antiAliasSecond.flush (stateFlushThreshold);
}
