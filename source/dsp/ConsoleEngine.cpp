/*
 * Runs stereo samples through a biased saturation curve, shelves, crosstalk, hiss, width and a
 * limiter, left and right travelling as the two lanes of one pair. setParameters only records
 * targets and the chosen desk; process moves the controls one sample at a time while anything
 * glides, then handles the remainder in one span with the curve fixed at compile time. prepare
 * derives the filters, smoothing and hiss level from the sample rate, so it must be called again
 * when the rate changes. Gains that need pow are cached beside the control value they came from.
 * Filter memories and noise generators carry over between calls, so one instance serves one stereo
 * stream.
 */
#include "ConsoleEngine.h"
#include "ExactCompare.h"

namespace
{
// A row's index is its desk number. It must match the cases in deskCurve and curveOf and the order
// of the desk names in ConsoleDescription.
struct DeskRow
{
    // Added after the input gain. A value other than 0 makes the two halves of a wave saturate
    // differently even on a symmetric curve.
    double bias;        // operating point x0 of the curve
    double inputScale;
    float lowShelfDb;   // below 110 Hz
    float highShelfDb;  // above 6 kHz
    float makeupDb;     // small-signal gain at full drive
    // A higher power holds the makeup back until late: at drive 0.5 the first row gives 1.3 *
    // 0.5^3 = 0.16 dB, the last 0.7 * 0.5^8 = 0.003 dB.
    double makeupPower; // the makeup grows as drive^power
};

constexpr DeskRow deskRows[ConsoleEngine::deskCount] = {
    { 0.0, 0.5, 0.9f, -0.7f, 1.3f, 3.0 },  // '60s valve
    { 0.06, 0.55, 0.8f, -0.2f, 2.1f, 3.5 }, // '70s
    { 0.03, 0.5, -0.3f, 0.9f, 1.3f, 5.0 },  // '80s
    { 0.0, 0.45, 0.0f, 0.3f, 0.7f, 8.0 },   // '90s
};

constexpr double dcCutoffHz = 5.0;
constexpr double lowShelfHz = 110.0;
constexpr double highShelfHz = 6000.0;
constexpr double crosstalkHz = 2500.0;
constexpr double hissBandHz = 20000.0;
constexpr double hissQ = 0.7071;
constexpr double cutoffClampFactor = 0.45;
constexpr double crosstalkAtFull = 0.0316227766; // -30 dB
constexpr float inputPeakFloor = 1e-6f;

// An unknown desk becomes the nearest valid one (-1 gives 0, 9 gives 3), which keeps the table
// lookups in range.
int clampedDesk (int desk) { return std::clamp (desk, 0, ConsoleEngine::deskCount - 1); }
} // namespace

// The constructor measures offset and slope with this scalar form while audio runs through
// curveOf, so a change to one must be made in the other or silence would no longer map to 0.
double ConsoleEngine::deskCurve (int desk, double x)
{
    switch (clampedDesk (desk))
    {
        case 0: // the negative half saturates more softly and later
            // Both halves have slope 1 at 0 and so join smoothly. The positive half levels off at
            // 1, the negative at -1 / sqrt (0.1225), about -2.86.
            return x >= 0.0 ? x / std::sqrt (1.0 + x * x) : x / std::sqrt (1.0 + 0.1225 * x * x);
        case 1:
            return padeTanh (x);
        case 2:
        {
            const double x2 = x * x;
            return x / std::sqrt (std::sqrt (1.0 + x2 * x2)); // (1 + x^4)^(1/4)
        }
        default:
        {
            // For huge x, x^8 would overflow to infinity and the quotient would fall to 0. Past 40
            // the curve is within 2e-14 of its limit, so the jump to exactly 1 or -1 is
            // negligible.
            if (std::abs (x) > 40.0)
                return x > 0.0 ? 1.0 : -1.0;
            const double x2 = x * x;
            const double x4 = x2 * x2;
            return x / std::sqrt (std::sqrt (std::sqrt (1.0 + x4 * x4))); // (1 + x^8)^(1/8)
        }
    }
}

namespace
{
// The curves on both channels at once, lane by lane exactly as ConsoleEngine::deskCurve.
template <int Desk>
DoublePair curveOf (DoublePair x)
{
    if constexpr (Desk == 0)
    {
        // 1 * x * x is x * x exactly, so one expression serves both halves.
        const DoublePair k = select (x >= DoublePair (0.0), DoublePair (1.0), DoublePair (0.1225));
        // Evaluated as (k * x) * x, the same grouping as the scalar form, so both round alike.
        return x / sqrt (1.0 + k * x * x);
    }
    else if constexpr (Desk == 1)
    {
        return padeTanh (x);
    }
    else if constexpr (Desk == 2)
    {
        const DoublePair x2 = x * x;
        return x / sqrt (sqrt (1.0 + x2 * x2));
    }
    else
    {
        const DoublePair x2 = x * x;
        const DoublePair x4 = x2 * x2;
        const DoublePair curve = x / sqrt (sqrt (sqrt (1.0 + x4 * x4)));
        // Zero and NaN get -1 here, but neither passes the test against 40, so that value is not
        // used.
        const DoublePair sign = select (x > DoublePair (0.0), DoublePair (1.0), DoublePair (-1.0));
        // The curve was computed for both lanes regardless; a lane whose x^8 overflowed is
        // replaced here.
        return select (abs (x) > DoublePair (40.0), sign, curve);
    }
}

template <int Desk>
DoublePair deskOutputOf (DoublePair x, double inputGain, double bias, double biasValue, double normaliser)
{
    return (curveOf<Desk> (x * inputGain + bias) - biasValue) * normaliser;
}
} // namespace

// Turns a desk number known only at run time into one of the compiled curves, as deskStage<-1>
// needs.
DoublePair ConsoleEngine::deskCurve (int desk, DoublePair x)
{
    switch (clampedDesk (desk))
    {
        case 0: return curveOf<0> (x);
        case 1: return curveOf<1> (x);
        case 2: return curveOf<2> (x);
        default: return curveOf<3> (x);
    }
}

ConsoleEngine::ConsoleEngine()
{
    // These tables must be filled before prepare runs below, because its reset reads inverseSlope
    // through updateDriveGroup.
    for (int k = 0; k < deskCount; ++k)
    {
        const double x0 = deskRows[k].bias;
        biasValue[k] = deskCurve (k, x0);
        // The central difference over x0 +/- 1e-5, turned upside down. At bias 0 the slope is 1
        // and so is the result.
        inverseSlope[k] = 2e-5 / (deskCurve (k, x0 + 1e-5) - deskCurve (k, x0 - 1e-5));
    }

    ConsoleParams initial;
    initial.drive = 0.0f;
    initial.desk = 1;
    initial.noise = 0.0f;
    initial.crosstalk = 0.0f;
    initial.width = 1.0f;
    // Comes before prepare, whose reset adopts selectedDesk as the active desk and starts the
    // controls afresh.
    setParameters (initial);
    prepare (48000.0);
}

void ConsoleEngine::prepare (double rate)
{
    // Zero, negative and NaN rates all fail the test and fall back to 48000, which avoids a
    // division by zero later.
    sampleRate = rate > 0.0 ? rate : 48000.0;

    const float smoothing = ParamSmoother::coefficientFor (0.02, sampleRate);
    for (auto* s : { &drive, &noise, &crosstalk, &width, &lowShelfDb, &highShelfDb })
        s->coeff = smoothing;

    // At 48000 Hz this is 480 samples, a step of 1/480 each.
    deskFade.setLength (0.01, sampleRate);
    // 10^-3.5 is -70 dB. sqrt (3) lifts noise uniform in -1..1 from an RMS of 1 / sqrt (3) to 1.
    // White noise spreads its power up to half the sample rate, so the last factor keeps the level
    // within the hiss band the same at any rate: at 96000 Hz it is sqrt (48000 / 20000), about
    // 1.55.
    hissLevel = std::pow (10.0, -3.5) * std::sqrt (3.0) * std::sqrt (sampleRate * 0.5 / hissBandHz);

    filters.dcBlock.setCutoff (dcCutoffHz, sampleRate, cutoffClampFactor);
    filters.lowShelf.setCutoff (lowShelfHz, sampleRate, cutoffClampFactor);
    filters.highShelf.setCutoff (highShelfHz, sampleRate, cutoffClampFactor);
    filters.crosstalk.setCutoff (crosstalkHz, sampleRate, cutoffClampFactor);
    filters.hissLowpass.setCoefficients (hissBandHz, hissQ, sampleRate, cutoffClampFactor);

    reset();
}

// The noise generators keep running through a reset: a reset is not a new take.
void ConsoleEngine::reset()
{
    filters.dcBlock.reset();
    filters.lowShelf.reset();
    filters.highShelf.reset();
    filters.crosstalk.reset();
    filters.hissLowpass.reset();

    for (auto* s : { &drive, &noise, &crosstalk, &width, &lowShelfDb, &highShelfDb })
        s->reset();

    // After a reset the selected desk applies at once, without a blend.
    activeDesk = previousDesk = selectedDesk;
    deskFade.complete();
    gainReadingDb = 0.0f;

    // Both updates read the smoothers' current values, so they follow the smoother resets.
    updateDriveGroup();
    updateShelfGains();
}

void ConsoleEngine::setParameters (const ConsoleParams& p)
{
    params = p;
    drive.target = clampedTarget (p.drive, 0.0f, 1.0f, 0.0f);
    noise.target = clampedTarget (p.noise, 0.0f, 1.0f, 0.0f);
    crosstalk.target = clampedTarget (p.crosstalk, 0.0f, 1.0f, 0.0f);
    width.target = clampedTarget (p.width, 0.0f, 2.0f, 1.0f);
    // Only the selection changes here; stepControls moves activeDesk when a blend can start.
    selectedDesk = clampedDesk (p.desk);
    // The shelves glide in dB to the new desk's values while the curves cross-fade separately.
    lowShelfDb.target = deskRows[selectedDesk].lowShelfDb;
    highShelfDb.target = deskRows[selectedDesk].highShelfDb;
}

void ConsoleEngine::updateDriveGroup()
{
    const double d = drive.current;
    // All desks are updated, since a blend reads two of them and a switch can come at any time.
    for (int k = 0; k < deskCount; ++k)
    {
        const double makeupDb = double (deskRows[k].makeupDb) * std::pow (d, deskRows[k].makeupPower);
        deskDrive[k].inputGain = std::pow (10.0, d) * deskRows[k].inputScale;
        // Dividing out the input gain and the curve's slope leaves the makeup as the only gain for
        // small signals. With drive at 0 or above, inputGain is at least 0.45, so the division is
        // sound.
        deskDrive[k].outputNormaliser = std::pow (10.0, makeupDb / 20.0) * inverseSlope[k] / deskDrive[k].inputGain;
    }
    // Fully wet from drive 0.125 upwards; below that the dry signal fades in, so drive 0 joins the
    // bypass without a step.
    wetMix = std::min (8.0 * d, 1.0);
    driveComputedFor = drive.current;
}

void ConsoleEngine::updateShelfGains()
{
    // Minus one because the stage adds the shelf band on top of a signal that already contains it:
    // 0.9 dB gives about 0.109, and 0 dB adds exactly nothing.
    lowShelfGainMinusOne = std::pow (10.0, double (lowShelfDb.current) / 20.0) - 1.0;
    highShelfGainMinusOne = std::pow (10.0, double (highShelfDb.current) / 20.0) - 1.0;
    lowShelfComputedFor = lowShelfDb.current;
    highShelfComputedFor = highShelfDb.current;
}

bool ConsoleEngine::isNeutral() const
{
    // Targets are checked as well as current values, so neither a change just requested nor a
    // glide still under way counts as neutral. The desk is left out because at drive 0 its curve
    // and shelves are skipped.
    return isExactly (drive.current, 0.0f) && isExactly (drive.target, 0.0f) && isExactly (noise.current, 0.0f) && isExactly (noise.target, 0.0f)
           && isExactly (crosstalk.current, 0.0f) && isExactly (crosstalk.target, 0.0f) && isExactly (width.current, 1.0f) && isExactly (width.target, 1.0f);
}

void ConsoleEngine::stepControls()
{
    // A desk chosen during a blend waits until that blend ends, since only two curves can be mixed
    // at a time.
    if (activeDesk != selectedDesk && ! deskFade.running())
    {
        previousDesk = activeDesk;
        activeDesk = selectedDesk;
        deskFade.start();
    }
    deskFade.advance();

    for (auto* s : { &drive, &noise, &crosstalk, &width, &lowShelfDb, &highShelfDb })
        s->step();

    // The pow calls are skipped when smoothing left the value unchanged.
    if (! isExactly (drive.current, driveComputedFor))
        updateDriveGroup();
    if (! isExactly (lowShelfDb.current, lowShelfComputedFor) || ! isExactly (highShelfDb.current, highShelfComputedFor))
        updateShelfGains();
}

bool ConsoleEngine::isGliding() const
{
    // The desk comparison comes first for a reason: with every control settled, it alone gets a
    // new blend started.
    return activeDesk != selectedDesk || deskFade.running() || ! drive.isSettled() || ! noise.isSettled()
           || ! crosstalk.isSettled() || ! width.isSettled() || ! lowShelfDb.isSettled() || ! highShelfDb.isSettled();
}

ConsoleEngine::Stage ConsoleEngine::stageFor (int desk) const
{
    return { deskDrive[desk].inputGain, deskRows[desk].bias, biasValue[desk], deskDrive[desk].outputNormaliser,
             wetMix, lowShelfGainMinusOne, highShelfGainMinusOne };
}

template <int Desk>
inline DoublePair ConsoleEngine::deskStage (DoublePair x, Filters& f, const Stage& k) const
{
    DoublePair s;
    if constexpr (Desk >= 0)
    {
        s = (curveOf<Desk> (x * k.inputGain + k.bias) - k.biasValue) * k.outputNormaliser;
    }
    else
    {
        // k describes a single desk, so each side of a blend looks up its own gains. The wet mix
        // and shelves are common to both and still come from k.
        auto output = [&] (int desk) {
            const Stage d = stageFor (desk);
            return (deskCurve (desk, x * d.inputGain + d.bias) - d.biasValue) * d.outputNormaliser;
        };
        s = output (activeDesk);
        if (deskFade.running())
        {
            const DoublePair previous = output (previousDesk);
            s = previous + (s - previous) * deskFade.progress;
        }
    }

    const DoublePair w = k.wetMix;
    DoublePair m = x + w * (s - x);
    // Removes the offset that an asymmetric curve creates as the level rises; subtracting
    // biasValue cancels only the offset at silence. Scaling by w leaves a dry signal untouched.
    m = m - w * f.dcBlock.lowpass (m);

    const DoublePair low = f.lowShelf.lowpass (m);
    const DoublePair high = m - f.highShelf.lowpass (m);
    return m + w * (low * k.lowShelfGainMinusOne + high * k.highShelfGainMinusOne);
}

template <int Desk>
void ConsoleEngine::processSpan (float* left, float* right, int begin, int end, Peaks& peaks)
{
    // Local copies the compiler can keep in registers (members could alias the sample arrays).
    Filters f = filters;
    // With -1 the active desk is passed, but deskStage then uses only the wet mix and shelf gains
    // from it.
    const Stage stage = stageFor (Desk >= 0 ? Desk : activeDesk);
    const bool driven = drive.current > 0.0f;
    const DoublePair crosstalkGain (double (crosstalk.current) * crosstalkAtFull);
    const bool crosstalkOn = crosstalk.current > 0.0f;
    const bool hissOn = noise.current > 0.0f;
    const float w = width.current;
    FloatPair inputPeak = peaks.input, outputPeak = peaks.output;

    // The limiter's rare shoulder calls tanh; it runs in a second loop so that the filter
    // memories of the first stay in registers.
    constexpr int stretch = 64;
    FloatPair beforeLimiter[stretch];
    NoiseSource hissLeft = hiss[0], hissRight = hiss[1];
    const DoublePair hissGain (double (noise.current)), hissScale (hissLevel);

    for (int from = begin; from < end; from += stretch)
    {
        // The last stretch may be short: 150 samples run as 64, 64 and 22.
        const int count = std::min (end - from, stretch);
        for (int j = 0; j < count; ++j)
        {
            const FloatPair in (left[from + j], right[from + j]);
            // The running peak goes first, so a NaN sample does not replace it.
            inputPeak = max (inputPeak, abs (in));
            DoublePair v = toDouble (in);

            if (driven)
                v = deskStage<Desk> (v, f, stage);

            // Runs even with crosstalk off, so the filter memory follows the signal and is current
            // when crosstalk is turned up. Both lanes are read before either is changed.
            const DoublePair fromOther = f.crosstalk.lowpass (swapped (v));
            if (crosstalkOn)
                v = v + fromOther * crosstalkGain;

            if (hissOn)
            {
                // Separate generators give each side its own hiss.
                const DoublePair u (hissLeft.nextBipolar(), hissRight.nextBipolar());
                v = v + f.hissLowpass.process (u * hissGain * hissScale).low;
            }

            FloatPair out = toFloat (v);
            if (! isExactly (w, 1.0f))
                out = applyWidth (out, w);
            beforeLimiter[j] = out;
        }

        for (int j = 0; j < count; ++j)
        {
            const FloatPair out = safetyLimitAt2_5 (beforeLimiter[j]);
            left[from + j] = out.left();
            right[from + j] = out.right();
            outputPeak = max (outputPeak, abs (out));
        }
    }

    // The locals hold the advanced state; without this write-back each span would restart from old
    // memories.
    filters = f;
    hiss[0] = hissLeft;
    hiss[1] = hissRight;
    peaks.input = inputPeak;
    peaks.output = outputPeak;
}

void ConsoleEngine::process (float* left, float* right, int numSamples)
{
    // When this reports a pass, the samples are left exactly as they came in.
    if (neutral.passes (isNeutral(), gainReadingDb, [this] { reset(); }))
        return;

    Peaks peaks;
    for (int i = 0; i < numSamples;)
    {
        // While a control glides or the desks blend, something moves every sample; once all is
        // settled, nothing moves for the rest of the call.
        if (isGliding())
        {
            // Controls move before the sample is computed, so each gliding sample hears its own
            // new values.
            stepControls();
            processSpan<-1> (left, right, i, i + 1, peaks);
            ++i;
            continue;
        }
        switch (activeDesk)
        {
            case 0: processSpan<0> (left, right, i, numSamples, peaks); break;
            case 1: processSpan<1> (left, right, i, numSamples, peaks); break;
            case 2: processSpan<2> (left, right, i, numSamples, peaks); break;
            default: processSpan<3> (left, right, i, numSamples, peaks); break;
        }
        i = numSamples;
    }

    // The louder channel decides, giving one reading for the pair over the whole call.
    gainReadingDb = gainReadingFromPeaks (std::max (peaks.input.left(), peaks.input.right()),
                                          std::max (peaks.output.left(), peaks.output.right()), inputPeakFloor);

    // Zeroes tiny leftovers once per call, before a long silence lets them decay into subnormal
    // numbers, which many processors handle slowly.
    filters.dcBlock.flush (1e-30);
    filters.lowShelf.flush (1e-30);
    filters.highShelf.flush (1e-30);
    filters.crosstalk.flush (1e-30);
    filters.hissLowpass.flush (1e-30);
}
