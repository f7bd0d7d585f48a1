#include "TapeEngine.h"
#include "ExactCompare.h"

#include <type_traits>

namespace
{
struct SpeedRow
{
    float headBumpHz, emphasisHz, rollOffHz;
};

// Indexed by TapeParams::speed.
constexpr SpeedRow speedTable[] = {
    { 50.0f, 1600.0f, 10000.0f },  // 7.5 ips
    { 70.0f, 2500.0f, 14000.0f },  // 15 ips
    { 100.0f, 4000.0f, 18000.0f }, // 30 ips
};

constexpr double cutoffClampFactor = 0.45;
constexpr double residueSplitHz = 1500.0;
constexpr double dcBlockHz = 5.0;
constexpr double toneSplitHz = 800.0;
constexpr double dipRatio = 2.2;
constexpr double dipDamping = 0.7142857142857143; // Q 1.4
constexpr double flushThreshold = 1e-30;
constexpr float inputPeakFloor = 1e-6f;
constexpr int refreshInterval = 16;

template <typename To, typename From>
void copyCoefficients (To& to, const From& from)
{
    to.k = from.k;
    to.a1 = from.a1;
    to.a2 = from.a2;
    to.a3 = from.a3;
}

// Compile-time chain switches for runs whose settings cannot change.
template <bool Driven, bool Boost, bool Dip, bool Tone>
struct FixedSwitches
{
    static constexpr bool driven = Driven, boost = Boost, dip = Dip, tone = Tone;
};

template <typename Body>
void withSwitch (bool on, Body&& body)
{
    if (on)
        body (std::true_type {});
    else
        body (std::false_type {});
}
} // namespace

//==============================================================================
void TapeEngine::Channels::clear()
{
    preEmphasisIn = preEmphasisOut = deEmphasisIn = deEmphasisOut = DoublePair (0.0);
    for (auto* f : { &residueSplit, &dcBlock, &rollOff, &toneSplit })
        f->reset();
    bumpBoost.reset();
    bumpDip.reset();
}

void TapeEngine::Channels::flush()
{
    for (auto* v : { &preEmphasisIn, &preEmphasisOut, &deEmphasisIn, &deEmphasisOut })
        *v = flushedBelow (*v, flushThreshold);
    for (auto* f : { &residueSplit, &dcBlock, &rollOff, &toneSplit })
        f->flush (flushThreshold);
    bumpBoost.flush (flushThreshold);
    bumpDip.flush (flushThreshold);
}

//==============================================================================
TapeEngine::TapeEngine()
{
    setParameters (TapeParams {});
    prepare (48000.0);
}

void TapeEngine::prepare (double rate)
{
    sampleRate = rate > 0.0 ? rate : 48000.0;

    const float controlCoeff = ParamSmoother::coefficientFor (0.02, sampleRate);
    const float speedCoeff = ParamSmoother::coefficientFor (0.03, sampleRate);
    for (int i = 0; i < numSmoothers; ++i)
        smoothers[size_t (i)].coeff = i < headBumpHzS ? controlCoeff : speedCoeff;

    channels.residueSplit.setCutoff (residueSplitHz, sampleRate, cutoffClampFactor);
    channels.dcBlock.setCutoff (dcBlockHz, sampleRate, cutoffClampFactor);
    channels.toneSplit.setCutoff (toneSplitHz, sampleRate, cutoffClampFactor);

    reset();
}

void TapeEngine::reset()
{
    channels.clear();
    for (auto& s : smoothers)
        s.reset();
    gainReadingDb = 0.0f;
    sampleCounter = 0;

    refreshFilters();
    refreshDrive();
    refreshBump();
    refreshTone();
}

void TapeEngine::setParameters (const TapeParams& p)
{
    params = p;
    smoothers[driveS].target = clampedTarget (p.drive, 0.0f, 1.0f, 0.0f);
    smoothers[biasS].target = clampedTarget (p.bias, -1.0f, 1.0f, 0.0f);
    smoothers[bumpS].target = clampedTarget (p.bump, 0.0f, 1.0f, 0.0f);
    smoothers[toneS].target = clampedTarget (p.tone, -1.0f, 1.0f, 0.0f);
    smoothers[widthS].target = clampedTarget (p.width, 0.0f, 2.0f, 1.0f);

    const auto& row = speedTable[std::clamp (p.speed, 0, 2)];
    smoothers[headBumpHzS].target = row.headBumpHz;
    smoothers[emphasisHzS].target = row.emphasisHz;
    smoothers[rollOffHzS].target = row.rollOffHz;
}

SvfTpt TapeEngine::headBumpBoostSection() const
{
    SvfTpt left;
    copyCoefficients (left, channels.bumpBoost);
    left.ic1 = channels.bumpBoost.ic1.left();
    left.ic2 = channels.bumpBoost.ic2.left();
    return left;
}

TapeEngine::SpeedFrequencies TapeEngine::smoothedSpeedFrequencies() const
{
    return { value (headBumpHzS), value (emphasisHzS), value (rollOffHzS) };
}

//==============================================================================
bool TapeEngine::isNeutralSetting() const
{
    const auto at = [this] (SmootherIndex i, float v) { return isExactly (smoothers[i].current, v) && isExactly (smoothers[i].target, v); };
    return at (driveS, 0.0f) && at (bumpS, 0.0f) && at (toneS, 0.0f) && at (widthS, 1.0f);
}

bool TapeEngine::allSmoothersSettled() const
{
    for (const auto& s : smoothers)
        if (! s.isSettled())
            return false;
    return true;
}

bool TapeEngine::isActive() const
{
    return value (driveS) > 0.0f || value (bumpS) > 0.0f || ! isExactly (value (toneS), 0.0f) || ! isExactly (value (widthS), 1.0f);
}

TapeEngine::ChainSwitches TapeEngine::currentSwitches() const
{
    return { value (driveS) > 0.0f, ! isExactly (boostGainMinusOne, 0.0), ! isExactly (dipGainMinusOne, 0.0), ! isExactly (value (toneS), 0.0f) };
}

double TapeEngine::prewarp (double frequency) const
{
    return std::tan (kPi * std::min (frequency, cutoffClampFactor * sampleRate) / sampleRate);
}

//==============================================================================
void TapeEngine::refreshFilters()
{
    const float bias = value (biasS);
    const float fb = value (headBumpHzS), fe = value (emphasisHzS), fr = value (rollOffHzS);
    lastFilterBias = bias;
    lastHeadBumpHz = fb;
    lastEmphasisHz = fe;
    lastRollOffHz = fr;

    const double neg = std::max (-double (bias), 0.0);
    const double pos = std::max (double (bias), 0.0);

    // First-order high shelf, zero at fe and pole at E * fe: 8 dB at zero bias, 13 dB to 5 dB with bias.
    const double ratio = std::pow (10.0, (8.0 + 5.0 * neg - 3.0 * pos) / 20.0);
    const double kz = 1.0 / prewarp (double (fe));
    const double kp = 1.0 / prewarp (ratio * double (fe));
    emphasisB0 = (1.0 + kz) / (1.0 + kp);
    emphasisB1 = (1.0 - kz) / (1.0 + kp);
    emphasisA1 = (1.0 - kp) / (1.0 + kp);
    emphasisInvB0 = 1.0 / emphasisB0;

    const double rollOffG = OnePoleTpt::coefficientFor ((1.0 - 0.4 * pos) * double (fr), sampleRate, cutoffClampFactor);
    SvfTpt boost, dip;
    boost.setFromG (prewarp (double (fb)), 1.0);
    dip.setFromG (prewarp (dipRatio * double (fb)), dipDamping);

    channels.rollOff.G = rollOffG;
    copyCoefficients (channels.bumpBoost, boost);
    copyCoefficients (channels.bumpDip, dip);
}

void TapeEngine::refreshDrive()
{
    const float d = value (driveS);
    const float bias = value (biasS);
    lastDrive = d;
    lastDriveBias = bias;

    const double neg = std::max (-double (bias), 0.0);
    const double pos = std::max (double (bias), 0.0);

    inputGain = double (std::pow (10.0f, 12.0f * d / 20.0f)) * (1.0 + 0.3 * neg - 0.25 * pos);
    biasOffset = 0.03 + 0.33 * neg - 0.03 * pos;
    shapedBias = padeTanh (biasOffset);
    slopeNormaliser = 1.0 / padeTanhSlope (biasOffset); // the offset stays within 0..0.36
    const double makeUpDb = std::sqrt (double (d)) * double (d) * (double (2.2f) + double (1.8f) * neg);
    outputGain = std::pow (10.0, makeUpDb / 20.0) / inputGain;
    saturationMix = std::min (5.0 * double (d), 1.0);
}

void TapeEngine::refreshBump()
{
    const float b = value (bumpS);
    lastBump = b;
    boostGainMinusOne = b > 0.0f ? std::pow (10.0, 3.0 * double (b) / 20.0) - 1.0 : 0.0;
    dipGainMinusOne = b > 0.0f ? std::pow (10.0, -1.0 * double (b) / 20.0) - 1.0 : 0.0;
}

void TapeEngine::refreshTone()
{
    const float t = value (toneS);
    lastTone = t;
    trebleGainMinusOne = ! isExactly (t, 0.0f) ? std::pow (10.0, 4.5 * double (t) / 20.0) - 1.0 : 0.0;
    bassGainMinusOne = ! isExactly (t, 0.0f) ? std::pow (10.0, -1.5 * double (t) / 20.0) - 1.0 : 0.0;
}

bool TapeEngine::filtersOweARefresh() const
{
    return ! isExactly (value (headBumpHzS), lastHeadBumpHz) || ! isExactly (value (emphasisHzS), lastEmphasisHz)
           || ! isExactly (value (rollOffHzS), lastRollOffHz) || ! isExactly (value (biasS), lastFilterBias);
}

void TapeEngine::refreshFiltersIfMoved()
{
    if (filtersOweARefresh())
        refreshFilters();
}

void TapeEngine::refreshMovedGroups()
{
    if (! isExactly (value (driveS), lastDrive) || ! isExactly (value (biasS), lastDriveBias))
        refreshDrive();
    if (! isExactly (value (bumpS), lastBump))
        refreshBump();
    if (! isExactly (value (toneS), lastTone))
        refreshTone();
}

//==============================================================================
// Both channels at once (see Channels).
template <typename Switches>
DoublePair TapeEngine::processChannelSample (Channels& c, DoublePair x, Switches sw) const
{
    const DoublePair p = emphasisB0 * x + emphasisB1 * c.preEmphasisIn - emphasisA1 * c.preEmphasisOut;
    c.preEmphasisIn = x;
    c.preEmphasisOut = p;

    DoublePair y;
    if (sw.driven)
    {
        const DoublePair u = p * inputGain;
        const DoublePair s = (padeTanh (u + biasOffset) - shapedBias) * slopeNormaliser;
        const DoublePair residueHigh = c.residueSplit.highpass (u - s);
        const DoublePair t = (s + 0.4 * residueHigh) * outputGain;
        const DoublePair e = (t - emphasisB1 * c.deEmphasisOut + emphasisA1 * c.deEmphasisIn) * emphasisInvB0;
        c.deEmphasisIn = t;
        c.deEmphasisOut = e;

        DoublePair m = x + saturationMix * (e - x);
        m = m - saturationMix * c.dcBlock.lowpass (m);
        y = m + saturationMix * (c.rollOff.lowpass (m) - m);
    }
    else
    {
        // Keep every memory tracking so that raising the drive does not click.
        const DoublePair e = (p - emphasisB1 * c.deEmphasisOut + emphasisA1 * c.deEmphasisIn) * emphasisInvB0;
        c.deEmphasisIn = p;
        c.deEmphasisOut = e;
        c.residueSplit.lowpass (DoublePair (0.0));
        c.dcBlock.lowpass (x);
        c.rollOff.lowpass (x);
        y = x;
    }

    if (sw.boost)
        y = c.bumpBoost.bell (y, boostGainMinusOne);
    else
        c.bumpBoost.process (y);

    if (sw.dip)
        y = c.bumpDip.bell (y, dipGainMinusOne);
    else
        c.bumpDip.process (y);

    const DoublePair lt = c.toneSplit.lowpass (y);
    if (sw.tone)
        y = y + (y - lt) * trebleGainMinusOne + lt * bassGainMinusOne;
    return y;
}

// Both channel chains, then where the channels meet: width (single precision) and the limiter.
template <typename Switches>
FloatPair TapeEngine::processStereoSample (Channels& c, FloatPair x, Switches sw, float width, bool active) const
{
    FloatPair y = toFloat (processChannelSample (c, toDouble (x), sw));
    if (! isExactly (width, 1.0f))
        y = applyWidth (y, width);
    if (active)
        y = safetyLimitAt2_5 (y);
    return y;
}

template <typename Switches>
void TapeEngine::processChannelRuns (float* left, float* right, int n, Switches sw, bool active, CallPeaks& peaks)
{
    Channels c = channels; // locals the sample stores cannot alias
    const float width = value (widthS);
    FloatPair inputPeak (peaks.input), outputPeak (peaks.output);
    for (int i = 0; i < n; ++i)
    {
        const FloatPair x (left[i], right[i]);
        inputPeak = max (inputPeak, abs (x));
        const FloatPair y = processStereoSample (c, x, sw, width, active);
        left[i] = y.left();
        right[i] = y.right();
        outputPeak = max (outputPeak, abs (y));
    }
    channels = c;
    peaks.input = std::max (inputPeak.left(), inputPeak.right());
    peaks.output = std::max (outputPeak.left(), outputPeak.right());
}

//==============================================================================
void TapeEngine::process (float* left, float* right, int numSamples)
{
    if (neutral.passes (isNeutralSetting(), gainReadingDb, [this] { reset(); }))
        return;

    CallPeaks peaks;
    int i = 0;
    for (; i < numSamples && ! allSmoothersSettled(); ++i)
        processGlidingSample (left[i], right[i], peaks);
    if (i < numSamples)
        processSettledRun (left + i, right + i, numSamples - i, peaks);

    gainReadingDb = peaks.anyActive ? gainReadingFromPeaks (peaks.input, peaks.output, inputPeakFloor) : 0.0f;

    channels.flush();
}

// One sample while any smoother moves: every refresh check runs on this sample.
void TapeEngine::processGlidingSample (float& left, float& right, CallPeaks& peaks)
{
    for (auto& s : smoothers)
        s.step();

    if (++sampleCounter >= refreshInterval)
    {
        sampleCounter = 0;
        refreshFiltersIfMoved();
    }
    refreshMovedGroups();

    const bool active = isActive();
    peaks.anyActive = peaks.anyActive || active;
    peaks.input = std::max (peaks.input, std::max (std::abs (left), std::abs (right)));

    const FloatPair y = processStereoSample (channels, FloatPair (left, right), currentSwitches(), value (widthS), active);
    left = y.left();
    right = y.right();
    peaks.output = std::max (peaks.output, std::max (std::abs (left), std::abs (right)));
}

// The rest of a call once every smoother has settled. The drive, bump and tone groups already
// match (smoothers move only in gliding samples, which refresh them); the filters may still owe
// one refresh at the next counter wrap, so the run splits there, if they do.
void TapeEngine::processSettledRun (float* left, float* right, int n, CallPeaks& peaks)
{
    const int beforeWrap = refreshInterval - 1 - sampleCounter;
    if (n <= beforeWrap || ! filtersOweARefresh())
    {
        processSettledSegment (left, right, n, peaks);
        sampleCounter = (sampleCounter + n) % refreshInterval;
        return;
    }

    processSettledSegment (left, right, beforeWrap, peaks);
    refreshFiltersIfMoved();
    processSettledSegment (left + beforeWrap, right + beforeWrap, n - beforeWrap, peaks);
    sampleCounter = (sampleCounter + n) % refreshInterval;
}

void TapeEngine::processSettledSegment (float* left, float* right, int n, CallPeaks& peaks)
{
    if (n <= 0)
        return;

    const bool active = isActive();
    peaks.anyActive = peaks.anyActive || active;

    const auto sw = currentSwitches();
    withSwitch (sw.driven, [&] (auto driven) {
        withSwitch (sw.boost, [&] (auto boost) {
            withSwitch (sw.dip, [&] (auto dip) {
                withSwitch (sw.tone, [&] (auto tone) {
                    using Fixed = FixedSwitches<decltype (driven)::value, decltype (boost)::value,
                                                decltype (dip)::value, decltype (tone)::value>;
                    processChannelRuns (left, right, n, Fixed {}, active, peaks);
                });
            });
        });
    });
}
