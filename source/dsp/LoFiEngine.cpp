#include "LoFiEngine.h"

#include <cstring>

using namespace lofi;

namespace
{
// Per mode: the amount gain 10^(A^e * a / 20), the drive's pre-gain of d dB at full drive, the
// curve's bias, and the corners' bases (high-pass 20 * base^A Hz, low-pass 20000 * base^A Hz).
struct ModeRow
{
    double amountExponent, amountDb, driveDb, bias, highPassBase, lowPassBase;
};

constexpr ModeRow modeRows[modeCount] = {
    { 1.5, 2.7, 14.0, 0.0, 7.5, 0.225 },  // radio
    { 2.5, 6.3, 24.0, 0.0, 20.0, 0.11 },  // telephone
    { 1.5, 2.2, 8.0, 0.12, 5.0, 0.45 },   // vinyl
    { 1.5, 2.4, 12.0, 0.05, 5.0, 0.4 },   // cassette
};

constexpr double clampFactor = 0.45;
constexpr double butterworthQ = 0.7071;
constexpr double playbackLowPassQ = 0.6;
constexpr double butterworthDamping[2] = { 1.8477590655217213, 0.7653668441552379 }; // fourth order
constexpr double dcBlockHz = 5.0;
constexpr float inputPeakFloor = 1e-6f;

constexpr double wowRingSeconds = 0.0035, azimuthRingSeconds = 0.0002;
constexpr double wowHz = 4.39822971502571, flutterHz = 34.55751918948772; // 2 pi x 0.7 Hz and 5.5 Hz, in radians
constexpr double wowDriftHz = 0.5, azimuthDriftHz = 0.3;
constexpr uint32_t wowDriftSeed = 0x2545F491u, azimuthDriftSeed = 0x6C8E9CF5u;

int ringLengthFor (double seconds, double sampleRate)
{
    return DelayLine<1>::lengthFor (int (std::ceil (seconds * sampleRate)) + 16);
}

int clampedMode (int mode) { return std::clamp (mode, 0, modeCount - 1); }

// The high-pass output of one section: x - k band - low.
inline DoublePair highPassOf (SvfTptOf<DoublePair>& svf, DoublePair x)
{
    const auto out = svf.process (x);
    return x - svf.k * out.band - out.low;
}

// The mode stage of one mode on both channels (x carries the cassette's azimuth-delayed right).
template <int Mode>
inline DoublePair modeStage (ModeFilters& f, const ModeCoefficients& c, DoublePair x)
{
    const DoublePair m (c.driveMix);
    if constexpr (Mode == radio)
    {
        DoublePair y = highPassOf (f.radioFilters.highPass, x) * c.preGain;
        if (c.driveMix > 0.0)
            y = y + (padeTanh (y) - y) * m;
        y = y * c.outputGain;
        return f.radioFilters.lowPass.process (y).low;
    }
    else if constexpr (Mode == telephone)
    {
        const DoublePair band = highPassOf (f.telephoneFilters.highPass[1], highPassOf (f.telephoneFilters.highPass[0], x));
        DoublePair y = f.telephoneFilters.lowPass[0].process (band).low * c.preGain;
        if (c.driveMix > 0.0)
        {
            const DoublePair crushed (LoFiEngine::crush (y.left(), c.levels), LoFiEngine::crush (y.right(), c.levels));
            y = y + (crushed - y) * m;
        }
        y = y * c.outputGain;
        return f.telephoneFilters.lowPass[1].process (y).low;
    }
    else
    {
        PlaybackFilters& p = Mode == vinyl ? f.vinylFilters : f.cassetteFilters;
        DoublePair y = x * c.preGain;
        if (c.driveMix > 0.0)
            y = y + ((padeTanh (y + c.bias) - c.biasValue) * c.slopeNormaliser - y) * m;
        y = y * c.outputGain;
        y = y - p.dcBlock.lowpass (y);
        return p.lowPass.process (highPassOf (p.highPass, y)).low;
    }
}

inline DoublePair modeStageOf (int mode, ModeFilters& f, const ModeCoefficients& c, DoublePair x)
{
    switch (mode)
    {
        case radio: return modeStage<radio> (f, c, x);
        case telephone: return modeStage<telephone> (f, c, x);
        case vinyl: return modeStage<vinyl> (f, c, x);
        default: return modeStage<cassette> (f, c, x);
    }
}

inline double unitFrom (uint32_t raw) { return double (raw >> 8) * (1.0 / 16777216.0); }

inline DoublePair noiseOf (int mode, NoiseBed& bed, double level)
{
    switch (mode)
    {
        case radio: return bed.next<radio> (level);
        case telephone: return bed.next<telephone> (level);
        case vinyl: return bed.next<vinyl> (level);
        default: return bed.next<cassette> (level);
    }
}
} // namespace

//==============================================================================
void ModeFilters::reset (int mode)
{
    switch (mode)
    {
        case radio:
            radioFilters.highPass.reset();
            radioFilters.lowPass.reset();
            break;
        case telephone:
            for (auto* s : { &telephoneFilters.highPass[0], &telephoneFilters.highPass[1], &telephoneFilters.lowPass[0], &telephoneFilters.lowPass[1] })
                s->reset();
            break;
        default:
        {
            PlaybackFilters& p = mode == vinyl ? vinylFilters : cassetteFilters;
            p.dcBlock.reset();
            p.highPass.reset();
            p.lowPass.reset();
            break;
        }
    }
}

void ModeFilters::flush()
{
    for (auto* s : { &radioFilters.highPass, &radioFilters.lowPass, &telephoneFilters.highPass[0], &telephoneFilters.highPass[1], &telephoneFilters.lowPass[0],
                     &telephoneFilters.lowPass[1], &vinylFilters.highPass, &vinylFilters.lowPass, &cassetteFilters.highPass, &cassetteFilters.lowPass })
        s->flush (1e-30);
    vinylFilters.dcBlock.flush (1e-30);
    cassetteFilters.dcBlock.flush (1e-30);
}

//==============================================================================
void NoiseBed::prepare (double rate)
{
    scale = std::sqrt (rate / 48000.0);
    fadingIncrement = 2.0 / rate;
    auto tuned = [&] (SvfTpt& svf, double hz, double damping) {
        svf.setFromG (std::tan (kPi * std::min (hz, clampFactor * rate) / rate), damping);
    };
    tuned (radioBand, 2500.0, 1.6666666666666667);
    tuned (telephoneBand, 1500.0, 2.5);
    tuned (rumble, 22.0, 1.25);
    vinylHiss.setCutoff (3000.0, rate, clampFactor);
    clickHighPass.setCutoff (700.0, rate, clampFactor);
    crackleDecay = std::exp (-1.0 / (0.00025 * rate));
    cassetteHighPass.setCutoff (1500.0, rate, clampFactor);
    const double g = std::tan (kPi * std::min (14000.0, clampFactor * rate) / rate);
    cassetteLowpass.setFromG (g, 1.4142271248762552);
    sampleRate = rate;
}

void NoiseBed::reset()
{
    white[0].state = 0x9E3779B9u;
    white[1].state = 0x7F4A7C15u;
    fading.reset (0x1B873593u);
    for (int mode = 0; mode < modeCount; ++mode)
        resetMode (mode);
}

void NoiseBed::resetMode (int mode)
{
    switch (mode)
    {
        case radio: radioBand.reset(); break;
        case telephone: telephoneBand.reset(); break;
        case vinyl:
            rumble.reset();
            vinylHiss.reset();
            clickHighPass.reset();
            crackle = 0.0;
            break;
        default:
            cassetteHighPass.reset();
            cassetteLowpass.reset();
            break;
    }
}

void NoiseBed::flush()
{
    for (auto* s : { &radioBand, &telephoneBand, &rumble })
        s->flush (1e-30);
    vinylHiss.flush (1e-30);
    clickHighPass.flush (1e-30);
    crackle = flushedBelow (crackle, 1e-30);
    cassetteHighPass.flush (1e-30);
    cassetteLowpass.flush (1e-30);
}

template <int Mode>
DoublePair NoiseBed::next (double level)
{
    const double wL = white[0].nextBipolar() * scale;
    const double wR = white[1].nextBipolar() * scale;
    if constexpr (Mode == radio)
    {
        const double band = radioBand.process (wL).band;
        const double r = fading.advance (fadingIncrement);
        return DoublePair (radioBand.k * band * level * 0.07 * (0.35 + 0.65 * (0.5 + 0.5 * r)));
    }
    else if constexpr (Mode == telephone)
    {
        return DoublePair (telephoneBand.k * telephoneBand.process (wL).band * level * 0.0178);
    }
    else if constexpr (Mode == vinyl)
    {
        // 2 to 20 clicks a second, each a random-sized step of the crackle level, which decays
        // over 0.25 ms; the 700 Hz high-pass leaves a spike.
        if (unitFrom (white[1].next()) < (2.0 + 18.0 * level) / sampleRate)
        {
            const double v = unitFrom (white[1].next());
            const double sign = white[1].next() >= 0x80000000u ? -1.0 : 1.0;
            crackle = crackle + sign * 0.3 * level * (v * v * v);
        }
        crackle = crackle * crackleDecay;
        const double click = crackle - clickHighPass.lowpass (crackle);
        return DoublePair ((0.11 * rumble.process (wR).low + 0.0049 * vinylHiss.lowpass (wL)) * level + click);
    }
    else
    {
        const DoublePair w (wL, wR);
        const DoublePair hiss = cassetteLowpass.process (w - cassetteHighPass.lowpass (w)).low;
        return hiss * level * 0.0045;
    }
}

//==============================================================================
double LoFiEngine::crush (double y, double levels)
{
    const double magnitude = std::abs (y);
    double s = y;
    if (magnitude > 0.75)
    {
        const double e = std::min (magnitude - 0.75, 0.5);
        s = std::copysign (0.75 + e - e * e, y);
    }

    // mu = M 2^E with 1 <= M < 2 (mu is at least 1): log2 (mu) ~ E + M - 1.
    const double mu = std::min (std::abs (s), 1.0) * 255.0 + 1.0;
    uint64_t bits;
    std::memcpy (&bits, &mu, sizeof bits);
    const int exponent = int (bits >> 52) - 1023;
    bits = (bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull;
    double mantissa;
    std::memcpy (&mantissa, &bits, sizeof mantissa);
    const double log = double (exponent) + (mantissa - 1.0);

    const double q = std::floor (log * 0.125 * levels + 0.5);
    const double v = q / levels * 8.0;

    // exp2 (v) ~ (1 + fraction) 2^whole.
    const int whole = std::min (int (v), 7);
    const double r = ((v - double (whole) + 1.0) * double (1 << whole) - 1.0) / 255.0;
    return std::copysign (r, s);
}

double LoFiEngine::cornerCorrection (double q)
{
    const double beta = 2.0 - 1.0 / (q * q);
    return std::sqrt ((beta + std::sqrt (beta * beta + 4.0)) / 2.0);
}

//==============================================================================
LoFiEngine::LoFiEngine()
{
    LoFiParams initial;
    initial.mode = 0;
    initial.amount = 0.0f;
    initial.noise = 0.0f;
    initial.wow = 0.0f;
    initial.drive = 0.0f;
    initial.width = 1.0f;
    setParameters (initial);
    prepare (48000.0);
}

void LoFiEngine::reserve (double largestRate)
{
    const double rate = std::max (largestRate, 48000.0);
    wowLine.reserve (ringLengthFor (wowRingSeconds, rate));
    azimuthLine.reserve (ringLengthFor (azimuthRingSeconds, rate));
}

void LoFiEngine::prepare (double rate)
{
    sampleRate = rate > 0.0 ? rate : 48000.0;

    const float smoothing = ParamSmoother::coefficientFor (0.02, sampleRate);
    for (auto* s : { &amount, &noise, &wow, &width, &drive })
        s->coeff = smoothing;
    fade.setLength (0.01, sampleRate);
    wowDriftIncrement = wowDriftHz / sampleRate;
    azimuthDriftIncrement = azimuthDriftHz / sampleRate;

    wowLine.setLength (ringLengthFor (wowRingSeconds, sampleRate));
    azimuthLine.setLength (ringLengthFor (azimuthRingSeconds, sampleRate));

    filters.vinylFilters.dcBlock.setCutoff (dcBlockHz, sampleRate, clampFactor);
    filters.cassetteFilters.dcBlock.setCutoff (dcBlockHz, sampleRate, clampFactor);
    noiseBed.prepare (sampleRate);

    reset();
}

void LoFiEngine::reset()
{
    wowLine.clear();
    azimuthLine.clear();
    for (int mode = 0; mode < modeCount; ++mode)
        filters.reset (mode);
    noiseBed.reset();

    for (auto* s : { &amount, &noise, &wow, &width, &drive })
        s->reset();

    currentMode = previousMode = requestedMode;
    fade.complete();

    wowPhasor.reset (wowHz / sampleRate);
    flutterPhasor.reset (flutterHz / sampleRate);
    wowDrift.reset (wowDriftSeed);
    azimuthDrift.reset (azimuthDriftSeed);

    sampleCounter = 0;
    gainReadingDb = 0.0f;

    for (int mode = 0; mode < modeCount; ++mode)
        refreshMode (mode);
    amountUsed = amount.current;
    driveUsed = drive.current;
}

void LoFiEngine::setParameters (const LoFiParams& p)
{
    params = p;
    requestedMode = clampedMode (p.mode);
    amount.target = clampedTarget (p.amount, 0.0f, 1.0f, 0.0f);
    noise.target = clampedTarget (p.noise, 0.0f, 1.0f, 0.0f);
    wow.target = clampedTarget (p.wow, 0.0f, 1.0f, 0.0f);
    drive.target = clampedTarget (p.drive, 0.0f, 1.0f, 0.0f);
    width.target = clampedTarget (p.width, 0.0f, 2.0f, 1.0f);
}

double LoFiEngine::prewarped (double hz) const
{
    return std::tan (kPi * std::min (hz, clampFactor * sampleRate) / sampleRate);
}

void LoFiEngine::refreshMode (int mode)
{
    const ModeRow& row = modeRows[mode];
    const double a = amount.current, d = drive.current;
    ModeCoefficients& c = coefficients[mode];

    const double amountGain = std::pow (10.0, std::pow (a, row.amountExponent) * row.amountDb / 20.0);
    c.preGain = std::pow (10.0, row.driveDb * d / 20.0);
    c.outputGain = amountGain / c.preGain;
    c.driveMix = std::min (4.0 * d, 1.0);
    c.bias = row.bias;
    c.biasValue = padeTanh (row.bias);
    c.slopeNormaliser = 1.0 / padeTanhSlope (row.bias);

    const double highPassG = prewarped (20.0 * std::pow (row.highPassBase, a));
    const double lowPassG = prewarped (20000.0 * std::pow (row.lowPassBase, a));
    switch (mode)
    {
        case radio:
        {
            const double lowPassQ = butterworthQ + 0.5 * a;
            filters.radioFilters.highPass.setFromG (highPassG * cornerCorrection (butterworthQ), 1.0 / butterworthQ);
            filters.radioFilters.lowPass.setFromG (lowPassG / cornerCorrection (lowPassQ), 1.0 / lowPassQ);
            break;
        }
        case telephone:
            for (int k = 0; k < 2; ++k)
            {
                filters.telephoneFilters.highPass[k].setFromG (highPassG, butterworthDamping[k]);
                filters.telephoneFilters.lowPass[k].setFromG (lowPassG, butterworthDamping[k]);
            }
            c.levels = std::pow (2.0, 16.0 - 9.0 * d);
            break;
        default:
        {
            PlaybackFilters& p = mode == vinyl ? filters.vinylFilters : filters.cassetteFilters;
            p.highPass.setFromG (highPassG * cornerCorrection (butterworthQ), 1.0 / butterworthQ);
            p.lowPass.setFromG (lowPassG / cornerCorrection (playbackLowPassQ), 1.0 / playbackLowPassQ);
            break;
        }
    }
}

bool LoFiEngine::isNeutral() const
{
    return amount.current == 0.0f && amount.target == 0.0f && noise.current == 0.0f && noise.target == 0.0f
           && wow.current == 0.0f && wow.target == 0.0f && width.current == 1.0f && width.target == 1.0f;
}

// The new mode starts from cleared filters, its noise too.
void LoFiEngine::startModeChange()
{
    previousMode = currentMode;
    currentMode = requestedMode;
    fade.start();
    filters.reset (currentMode);
    noiseBed.resetMode (currentMode);
    refreshMode (currentMode);
}

// The smoothers, then every 16th sample the coefficients of the modes in use if amount or drive moved.
void LoFiEngine::stepControls (bool fading)
{
    amount.step();
    noise.step();
    wow.step();
    width.step();
    drive.step();

    if (++sampleCounter > 15)
    {
        sampleCounter = 0;
        if (amount.current != amountUsed || drive.current != driveUsed)
        {
            amountUsed = amount.current;
            driveUsed = drive.current;
            refreshMode (currentMode);
            if (fading)
                refreshMode (previousMode);
        }
    }
}

template <int Mode>
void LoFiEngine::processSpan (float* left, float* right, int begin, int end, Peaks& peaks)
{
    FloatPair inputPeak = peaks.input, outputPeak = peaks.output;
    for (int i = begin; i < end; ++i)
    {
        bool fading = false;
        if constexpr (Mode < 0)
        {
            if (requestedMode != currentMode && ! fade.running())
                startModeChange();
            fading = fade.running();
            fade.advance();
        }
        stepControls (fading);

        const FloatPair in (left[i], right[i]);
        inputPeak = max (inputPeak, abs (in));
        DoublePair x = toDouble (in);

        // Wow and flutter: a delay of 1.6 ms on average at full wow, wobbling at 0.7 Hz with a
        // little 5.5 Hz flutter and a slow drift.
        wowLine.push (left[i], right[i]);
        const double slow = wowPhasor.advance();
        const double fast = flutterPhasor.advance();
        const double drift = wowDrift.advance (wowDriftIncrement);
        const double w = wow.current;
        if (w > 0.0)
            x = wowLine.read ((0.25 * drift + 0.8 * slow + 1.6 + 0.02 * fast) * w * 0.001 * sampleRate);

        const double azimuth = azimuthDrift.advance (azimuthDriftIncrement);
        azimuthLine.push (float (x.right()));

        const double a = amount.current;
        if (a > 0.0)
        {
            const double mix = std::min (4.0 * a, 1.0);
            const int inUse = Mode >= 0 ? Mode : currentMode;
            const bool trails = inUse == cassette || (fading && previousMode == cassette);
            DoublePair trailing = x;
            if (trails)
                trailing = DoublePair (x.left(), azimuthLine.read ((azimuth * 1e-5 + 4e-5) * a * sampleRate));

            DoublePair o;
            if constexpr (Mode >= 0)
                o = modeStage<Mode> (filters, coefficients[Mode], Mode == cassette ? trailing : x);
            else
            {
                o = modeStageOf (currentMode, filters, coefficients[currentMode], currentMode == cassette ? trailing : x);
                if (fading)
                {
                    const DoublePair before = modeStageOf (previousMode, filters, coefficients[previousMode],
                                                           previousMode == cassette ? trailing : x);
                    o = (o - before) * fade.progress + before;
                }
            }
            x = x + (o - x) * mix;
        }

        const double level = noise.current;
        if (level > 0.0)
        {
            DoublePair n;
            if constexpr (Mode >= 0)
                n = noiseBed.next<Mode> (level);
            else
            {
                n = noiseOf (currentMode, noiseBed, level);
                if (fading)
                {
                    const DoublePair before = noiseOf (previousMode, noiseBed, level);
                    n = (n - before) * fade.progress + before;
                }
            }
            x = x + n;
        }

        FloatPair out = toFloat (x);
        if (width.current != 1.0f)
            out = applyWidth (out, width.current);
        out = safetyLimitAt2_5 (out);
        left[i] = out.left();
        right[i] = out.right();
        outputPeak = max (outputPeak, abs (out));
    }
    peaks.input = inputPeak;
    peaks.output = outputPeak;
}

void LoFiEngine::process (float* left, float* right, int numSamples)
{
    if (neutral.passes (isNeutral(), gainReadingDb, [this] { reset(); }))
        return;

    Peaks peaks;
    for (int i = 0; i < numSamples;)
    {
        // A mode change waits for a running fade; with none due, the mode holds for the rest of
        // the call, since the request only changes between calls.
        if (fade.running() || requestedMode != currentMode)
        {
            processSpan<-1> (left, right, i, i + 1, peaks);
            ++i;
            continue;
        }
        switch (currentMode)
        {
            case radio: processSpan<radio> (left, right, i, numSamples, peaks); break;
            case telephone: processSpan<telephone> (left, right, i, numSamples, peaks); break;
            case vinyl: processSpan<vinyl> (left, right, i, numSamples, peaks); break;
            default: processSpan<cassette> (left, right, i, numSamples, peaks); break;
        }
        i = numSamples;
    }

    gainReadingDb = gainReadingFromPeaks (std::max (peaks.input.left(), peaks.input.right()),
                                          std::max (peaks.output.left(), peaks.output.right()), inputPeakFloor);

    filters.flush();
    noiseBed.flush();
    wowPhasor.renormalise();
    flutterPhasor.renormalise();
}
