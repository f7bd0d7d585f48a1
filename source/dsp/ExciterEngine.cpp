#include "ExciterEngine.h"
#include "ExactCompare.h"

namespace
{
constexpr double smoothingSeconds = 0.02;
constexpr double cutoffClampFactor = 0.45;
const double highPassDamping = std::sqrt (2.0); // Q 0.7071
constexpr double envelopeFloor = 1e-9;
constexpr double powerFloor = 1e-20;
constexpr double memoryFlushThreshold = 1e-30;
constexpr float inputPeakFloor = 1e-6f;
constexpr float outputPeakFloor = 1e-9f;
} // namespace

ExciterEngine::ExciterEngine()
{
    frequency.setTargetFrequency (params.frequency);
    frequency.reset();
    generator.bandSplit.k = generator.output.k = highPassDamping;
}

void ExciterEngine::prepare (double rate, const ExciterParams& p)
{
    params = p;
    sampleRate = rate > 0.0 ? rate : 44100.0;

    const float smoothing = ParamSmoother::coefficientFor (smoothingSeconds, sampleRate);
    for (auto* s : { &amount, &harmonics, &width })
        s->coeff = smoothing;
    frequency.setTime (smoothingSeconds, sampleRate);

    envelopeDecay = std::exp (-1.0 / (sampleRate * smoothingSeconds));
    correlationSmoothing = envelopeDecay;

    reset();
}

void ExciterEngine::reset()
{
    generator.bandSplit.reset();
    generator.output.reset();
    generator.envelope = generator.correlation = generator.power = DoublePair (0.0);

    takeTargets();
    amount.reset();
    harmonics.reset();
    width.reset();
    frequency.reset();

    updateHighPass();
    updateHarmonicWeights();
    prime = true;
    gainReadingDb = 0.0f;
}

void ExciterEngine::setParameters (const ExciterParams& p)
{
    params = p;
}

void ExciterEngine::takeTargets()
{
    amount.target = clampedTarget (params.amount, 0.0f, 1.0f, 0.0f);
    harmonics.target = clampedTarget (params.harmonics, -1.0f, 1.0f, 0.0f);
    width.target = clampedTarget (params.width, 0.0f, 2.0f, 1.0f);
    frequency.setTargetFrequency (clampedTarget (params.frequency, 1000.0f, 16000.0f, 3000.0f));
}

void ExciterEngine::updateHighPass()
{
    highPassHz = std::min (frequency.frequency(), cutoffClampFactor * sampleRate);
    const double g = std::tan (kPi * highPassHz / sampleRate);
    generator.bandSplit.setFromG (g, highPassDamping);
    generator.output.setFromG (g, highPassDamping);
}

void ExciterEngine::updateHarmonicWeights()
{
    const double phi = (double (harmonics.current) + 1.0) * kPi / 4.0;
    weightEven = std::cos (phi);
    weightOdd = std::sin (phi);
}

bool ExciterEngine::smoothersMoving() const
{
    return ! (amount.isSettled() && harmonics.isSettled() && width.isSettled());
}

void ExciterEngine::stepSmoothers()
{
    amount.step();
    if (! harmonics.isSettled())
    {
        harmonics.step();
        updateHarmonicWeights();
    }
    width.step();
    if (frequency.tick())
        updateHighPass();
}

namespace
{
// High-pass output of one SVF section: x - k * band - low.
inline DoublePair highPass (SvfTptOf<DoublePair>& svf, DoublePair x)
{
    const auto out = svf.process (x);
    return x - svf.k * out.band - out.low;
}

// The knee-at-3 safety limiter on both channels in single precision (the shoulder is rare: lane by lane).
inline FloatPair limited (FloatPair v)
{
    if (! any (abs (v) > FloatPair (3.0f)))
        return v;
    return { safetyLimitAt3 (v.left()), safetyLimitAt3 (v.right()) };
}

// flushedBelow, with the select kept off the recursion's path: a value this small almost never
// occurs while audio runs, so the branch is all but free and the memory's loop stays short.
inline DoublePair flushedTiny (DoublePair x)
{
    const DoubleMask tiny = abs (x) < DoublePair (memoryFlushThreshold);
    return any (tiny) ? select (tiny, DoublePair (0.0), x) : x;
}
} // namespace

void ExciterEngine::processSpan (float* left, float* right, int begin, int end, CallState& call)
{
    // Local copies the compiler can keep in registers (members could alias the sample arrays).
    const float a = amount.current;
    const float w = width.current;
    const bool generating = a > 0.0f;
    const bool widening = ! isExactly (w, 1.0f);

    if (generating && prime)
    {
        generator.bandSplit.reset();
        generator.output.reset();
        generator.envelope = generator.correlation = generator.power = DoublePair (0.0);
        prime = false;
    }
    else if (! generating)
    {
        prime = true;
    }

    // Both are constant over the span, so from its first sample on the call is active if either is.
    const bool active = call.active || generating || widening;

    Generator g = generator;
    const DoublePair decay (envelopeDecay), smoothing (correlationSmoothing);
    const DoublePair even (weightEven), odd (weightOdd);
    const DoublePair added (double (a) * std::sqrt (double (a)));
    FloatPair inputPeak (call.inputPeak), outputPeak (call.outputPeak);

    for (int i = begin; i < end; ++i)
    {
        FloatPair v (left[i], right[i]);
        inputPeak = max (inputPeak, abs (v));

        if (generating)
        {
            const DoublePair x = toDouble (v);
            const DoublePair p = highPass (g.bandSplit, x);

            const DoublePair magnitude = abs (p);
            g.envelope = select (magnitude > g.envelope, magnitude, g.envelope * decay);
            g.envelope = flushedTiny (g.envelope); // never negative: below the threshold in magnitude is below it

            // Second and third Chebyshev polynomials of the normalised band, scaled back.
            const DoublePair u = p / (g.envelope + envelopeFloor);
            const DoublePair u2 = u * u;
            const DoublePair t = (odd * u * (4.0 * u2 - 3.0) + even * (2.0 * u2 - 1.0)) * g.envelope;

            const DoublePair tp = t * p, pp = p * p;
            g.correlation = flushedTiny (tp + (g.correlation - tp) * smoothing);
            g.power = flushedTiny (pp + (g.power - pp) * smoothing);

            // What of t still follows the band itself is taken out, so no copy of the input is added.
            const DoublePair residue = t - g.correlation / (g.power + powerFloor) * p;
            v = toFloat (x + added * highPass (g.output, residue));
        }

        if (widening)
            v = applyWidth (v, w);

        if (active)
            v = limited (v);

        left[i] = v.left();
        right[i] = v.right();
        outputPeak = max (outputPeak, abs (v));
    }

    generator = g;
    call.inputPeak = std::max (inputPeak.left(), inputPeak.right());
    call.outputPeak = std::max (outputPeak.left(), outputPeak.right());
    call.active = active;
}

void ExciterEngine::process (float* left, float* right, int numSamples)
{
    takeTargets();

    CallState call;
    for (int i = 0; i < numSamples;)
    {
        // While a control glides every sample stands alone; a moving frequency alone holds its
        // coefficients between its 16-sample steps; once everything is settled, nothing moves for
        // the rest of the call.
        int end = numSamples;
        if (smoothersMoving())
        {
            stepSmoothers();
            end = i + 1;
        }
        else if (frequency.isMoving())
        {
            const int quiet = frequency.quietTicks();
            if (quiet == 0)
            {
                frequency.tick();
                updateHighPass();
                end = i + 1;
            }
            else
            {
                end = std::min (numSamples, i + quiet);
                frequency.skip (end - i);
            }
        }
        processSpan (left, right, i, end, call);
        i = end;
    }

    generator.bandSplit.flush (memoryFlushThreshold);
    generator.output.flush (memoryFlushThreshold);

    gainReadingDb = call.active
                        ? gainReadingFromPeaks (call.inputPeak, std::max (call.outputPeak, outputPeakFloor), inputPeakFloor)
                        : 0.0f;
}
