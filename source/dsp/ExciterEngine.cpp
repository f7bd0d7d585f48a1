#include "ExciterEngine.h"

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
} // namespace

void ExciterEngine::processSpan (float* left, float* right, int begin, int end, CallState& call)
{
    // Local copies the compiler can keep in registers (members could alias the sample arrays).
    const float a = amount.current;
    const float w = width.current;
    float inputPeak = call.inputPeak, outputPeak = call.outputPeak;
    bool active = call.active;

    const bool generating = a > 0.0f;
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

    Generator g = generator;
    const DoublePair decay (envelopeDecay), smoothing (correlationSmoothing);
    const DoublePair even (weightEven), odd (weightOdd);
    const DoublePair added (double (a) * std::sqrt (double (a)));

    for (int i = begin; i < end; ++i)
    {
        float l = left[i], r = right[i];
        inputPeak = std::max (inputPeak, std::max (std::abs (l), std::abs (r)));

        if (generating)
        {
            const DoublePair x (l, r);
            const DoublePair p = highPass (g.bandSplit, x);

            const DoublePair magnitude = abs (p);
            g.envelope = select (magnitude > g.envelope, magnitude, g.envelope * decay);
            g.envelope = select (g.envelope < DoublePair (memoryFlushThreshold), DoublePair (0.0), g.envelope);

            // Second and third Chebyshev polynomials of the normalised band, scaled back.
            const DoublePair u = p / (g.envelope + envelopeFloor);
            const DoublePair u2 = u * u;
            const DoublePair t = (odd * u * (4.0 * u2 - 3.0) + even * (2.0 * u2 - 1.0)) * g.envelope;

            const DoublePair tp = t * p, pp = p * p;
            g.correlation = flushedBelow (tp + (g.correlation - tp) * smoothing, memoryFlushThreshold);
            g.power = flushedBelow (pp + (g.power - pp) * smoothing, memoryFlushThreshold);

            // What of t still follows the band itself is taken out, so no copy of the input is added.
            const DoublePair residue = t - g.correlation / (g.power + powerFloor) * p;
            const FloatPair y = toFloat (x + added * highPass (g.output, residue));
            l = y.left();
            r = y.right();
            active = true;
        }

        if (w != 1.0f)
        {
            applyWidth (l, r, w);
            active = true;
        }

        if (active)
        {
            l = safetyLimitAt3 (l);
            r = safetyLimitAt3 (r);
        }

        left[i] = l;
        right[i] = r;
        outputPeak = std::max (outputPeak, std::max (std::abs (l), std::abs (r)));
    }

    generator = g;
    call.inputPeak = inputPeak;
    call.outputPeak = outputPeak;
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
