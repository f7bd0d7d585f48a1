/*
 * Splits off the band below a movable iron frequency, soft-clips it and puts the result in place
 * of the clean band, then fades in a resonant low-pass, applies width and limits. setParameters()
 * only moves smoother targets; process() steps the smoothers one sample at a time until every
 * derived coefficient has caught up, then renders the rest of the call in one run. Each run works
 * on a copy of the filters and writes it back at its end, so coefficients may change only between
 * runs.
 */
#include "TransformerEngine.h"
#include "ExactCompare.h"

namespace
{
constexpr double defaultRate = 48000.0;
constexpr double cutoffClampFactor = 0.45;
constexpr double stateFloor = 1e-30;
constexpr float inputPeakFloor = 1e-6f;
constexpr int refreshInterval = 16;

// The loss filter below 15 % HF loss keeps its 15 % design and is only faded in.
constexpr float lossDesignFloor = 0.15f;
// Reciprocal of lossDesignFloor, so the fade reaches 1 just where the design starts to move; the
// two have to change together. A loss of 0.06 gives a mix of 0.4.
constexpr double lossFadePerUnit = 6.666666666666667;

constexpr TransformerParams initialParams { 0.0f, 80.0f, 0.0f, 1.0f };
} // namespace

TransformerEngine::TransformerEngine()
{
    // Targets come first: prepare() ends in reset(), which derives the coefficients from the
    // smoothers.
    setParameters (initialParams);
    prepare (defaultRate);
}

void TransformerEngine::prepare (double rate)
{
    sampleRate = rate > 0.0 ? rate : defaultRate;

    const float smoothing = ParamSmoother::coefficientFor (0.02, sampleRate);
    for (auto* s : { &drive, &iron, &hfLoss, &width })
        s->coeff = smoothing;

    reset();
}

void TransformerEngine::setParameters (const TransformerParams& p)
{
    params = p;
    drive.target = clampedTarget (p.drive, 0.0f, 1.0f, 0.0f);
    iron.target = clampedTarget (p.iron, 20.0f, 300.0f, initialParams.iron);
    hfLoss.target = clampedTarget (p.hfLoss, 0.0f, 1.0f, 0.0f);
    width.target = clampedTarget (p.width, 0.0f, 2.0f, 1.0f);
}

void TransformerEngine::reset()
{
    channels.iron.reset();
    channels.hfLoss.reset();
    for (auto* s : { &drive, &iron, &hfLoss, &width })
        s->reset();
    sampleCounter = 0;
    gainReadingDb = 0.0f;
    // Both refreshes have to follow the smoother resets, because they read the current values and
    // record them for coefficientsAreCurrent().
    refreshFilters();
    refreshDrive();
}

void TransformerEngine::refreshFilters()
{
    const double b = double (std::max (hfLoss.current, lossDesignFloor));
    const double q = 0.65 + 0.4 * b;
    // The corner falls from about 21046 Hz at the 0.15 floor to 10000 Hz at full loss, while q
    // rises from 0.71 to 1.05. At a 44100 Hz rate the clamp holds it to 19845 Hz, short of
    // Nyquist, where the tan() below would run away.
    const double corner = std::min (24000.0 * std::pow (5.0 / 12.0, b), cutoffClampFactor * sampleRate);

    // A two-pole low-pass's -3 dB point lies r times above its natural frequency: scale g by 1/r
    // so that the -3 dB point, not the natural frequency, lands on the corner.
    const double d = 2.0 - 1.0 / (q * q);
    // With q = 1.05, d is about 1.093 and r about 1.30; with q = 0.7071, d is 0 and r is 1.
    const double r = std::sqrt ((d + std::sqrt (d * d + 4.0)) / 2.0);
    channels.hfLoss.setFromG (std::tan (kPi * corner / sampleRate) / r, 1.0 / q);

    channels.iron.setCutoff (double (iron.current), sampleRate, cutoffClampFactor);

    ironComputedFor = iron.current;
    hfLossComputedFor = hfLoss.current;
}

// Drive 0.5 gives 12 dB in, 0.5 dB out and a full wet mix, which is already reached at 0.125.
void TransformerEngine::refreshDrive()
{
    const double d = drive.current;
    driveGroup.inputGain = std::pow (10.0, 24.0 * d / 20.0);
    driveGroup.inverseInputGain = 1.0 / driveGroup.inputGain;
    driveGroup.wetMix = std::min (8.0 * d, 1.0);
    driveGroup.outputGain = std::pow (10.0, 2.0 * (d * d) / 20.0);
    driveGroup.computedFor = drive.current;
}

// Iron is left out because its band is heard only through the drive stage. Targets are tested
// beside current values so that a move about to start is not bypassed and a fade-out runs to its
// end.
bool TransformerEngine::isNeutral() const
{
    return isExactly (drive.current, 0.0f) && isExactly (drive.target, 0.0f) && isExactly (hfLoss.current, 0.0f) && isExactly (hfLoss.target, 0.0f)
           && isExactly (width.current, 1.0f) && isExactly (width.target, 1.0f);
}

// Nothing glides and every derived value matches its control: runs may hold all coefficients.
bool TransformerEngine::coefficientsAreCurrent() const
{
    return drive.isSettled() && iron.isSettled() && hfLoss.isSettled() && width.isSettled()
           && isExactly (driveGroup.computedFor, drive.current) && isExactly (ironComputedFor, iron.current)
           && isExactly (hfLossComputedFor, hfLoss.current);
}

void TransformerEngine::stepControls()
{
    drive.step();
    hfLoss.step();
    width.step();
    iron.step();

    // A filter design needs pow, tan and sqrt, so it runs at most once in 16 steps. The smoothers
    // may settle between two refreshes; coefficientsAreCurrent() then stays false until the next
    // one, so the final values are not missed.
    if (++sampleCounter >= refreshInterval)
    {
        sampleCounter = 0;
        if (! isExactly (iron.current, ironComputedFor) || ! isExactly (hfLoss.current, hfLossComputedFor))
            refreshFilters();
    }

    if (! isExactly (drive.current, driveGroup.computedFor))
        refreshDrive();
}

template <bool Driven, bool Loss, bool Wide>
void TransformerEngine::renderRun (float* left, float* right, int begin, int end, Peaks& peaks)
{
    // Locals the loop keeps in registers (the sample arrays could alias members).
    const DriveGroup dg = driveGroup;
    const double lossMix = std::min (double (hfLoss.current) * lossFadePerUnit, 1.0);
    const float w = width.current;
    Channels m = channels;
    FloatPair inPeak (peaks.input), outPeak (peaks.output);

    for (int i = begin; i < end; ++i)
    {
        const FloatPair in (left[i], right[i]);
        inPeak = max (inPeak, abs (in));

        const DoublePair x = toDouble (in);
        const DoublePair low = m.iron.lowpass (x);
        DoublePair y = x;
        // Adds only the difference between the clipped and the clean low band, so content above
        // the iron frequency goes around the clipper. At low levels the clipper is nearly linear,
        // the difference almost vanishes and little but the output gain remains.
        if (Driven)
            y = (x + dg.wetMix * (padeTanh (low * dg.inputGain) * dg.inverseInputGain - low)) * dg.outputGain;

        // The loss filter tracks the signal even while faded out, so a move of the control starts settled.
        const DoublePair lossLow = m.hfLoss.process (y).low;
        if (Loss)
            y = y + lossMix * (lossLow - y);

        FloatPair out = toFloat (y);
        if (Wide)
            out = applyWidth (out, w);
        out = safetyLimitAt2_5 (out);

        left[i] = out.left();
        right[i] = out.right();
        outPeak = max (outPeak, abs (out));
    }

    channels = m;
    peaks.input = std::max (inPeak.left(), inPeak.right());
    peaks.output = std::max (outPeak.left(), outPeak.right());
}

// Chooses the variant from current values, not targets, so a stage stays in until its fade has
// ended. Drive 0.3, no loss and width 1.2 make 4 + 0 + 1 = 5, the driven and wide variant.
void TransformerEngine::render (float* left, float* right, int begin, int end, Peaks& peaks)
{
    const bool driven = drive.current > 0.0f;
    const bool loss = hfLoss.current > 0.0f;
    const bool wide = ! isExactly (width.current, 1.0f);

    switch ((driven ? 4 : 0) | (loss ? 2 : 0) | (wide ? 1 : 0))
    {
        case 0:  renderRun<false, false, false> (left, right, begin, end, peaks); break;
        case 1:  renderRun<false, false, true> (left, right, begin, end, peaks); break;
        case 2:  renderRun<false, true, false> (left, right, begin, end, peaks); break;
        case 3:  renderRun<false, true, true> (left, right, begin, end, peaks); break;
        case 4:  renderRun<true, false, false> (left, right, begin, end, peaks); break;
        case 5:  renderRun<true, false, true> (left, right, begin, end, peaks); break;
        case 6:  renderRun<true, true, false> (left, right, begin, end, peaks); break;
        default: renderRun<true, true, true> (left, right, begin, end, peaks); break;
    }
}

void TransformerEngine::process (float* left, float* right, int numSamples)
{
    if (neutral.passes (isNeutral(), gainReadingDb, [this] { reset(); }))
        return;

    Peaks peaks;
    for (int i = 0; i < numSamples;)
    {
        // While anything moves, one sample at a time; once settled, the rest of the call in one
        // run, with the refresh counter advanced as the per-sample steps would have.
        int end = numSamples;
        if (coefficientsAreCurrent())
            sampleCounter = (sampleCounter + (end - i)) % refreshInterval;
        else
        {
            // Steps before rendering, so this sample already uses the new values.
            stepControls();
            end = i + 1;
        }
        render (left, right, i, end, peaks);
        i = end;
    }

    channels.iron.flush (stateFloor);
    channels.hfLoss.flush (stateFloor);

    gainReadingDb = gainReadingFromPeaks (peaks.input, peaks.output, inputPeakFloor);
}
