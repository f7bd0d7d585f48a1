/*
 * Processes stereo blocks in place through a modulated delay, a band-limiting and driving mode
 * stage, added noise, width and a limiter. setParameters only sets targets and the requested mode;
 * process then moves towards them one sample at a time, and switches to a run over the rest of the
 * block once nothing moves. Both paths go through Voice::delay and then Voice::wear and carry on
 * the same memories. refreshMode turns the smoothed amount and drive into the gains and filter
 * settings the mode stages read. A new sample rate has to go through prepare, which sizes the
 * rings and ends in reset.
 */
#include "LoFiEngine.h"
#include "ExactCompare.h"

#include <cstring>

using namespace lofi;

// The per-sample steps are inlined into the run that calls them, so that its memories can stay in
// registers.
#if defined(__GNUC__) || defined(__clang__)
    #define LOFI_ALWAYS_INLINE inline __attribute__ ((always_inline))
#elif defined(_MSC_VER)
    #define LOFI_ALWAYS_INLINE __forceinline
#else
    #define LOFI_ALWAYS_INLINE inline
#endif

namespace
{
// Per mode: the amount gain 10^(A^e * a / 20), the drive's pre-gain of d dB at full drive, the
// curve's bias, and the corners' bases (high-pass 20 * base^A Hz, low-pass 20000 * base^A Hz).
struct ModeRow
{
    double amountExponent, amountDb, driveDb, bias, highPassBase, lowPassBase;
};

// Indexed by the Mode values, so the rows must keep that order. At amount 0 each band runs from 20
// Hz to 20 kHz, since base^0 is 1; at amount 1 the telephone narrows to 20 * 20 = 400 Hz and 20000
// * 0.11 = 2200 Hz.
constexpr ModeRow modeRows[modeCount] = {
    { 1.5, 2.7, 14.0, 0.0, 7.5, 0.225 },  // radio
    { 2.5, 6.3, 24.0, 0.0, 20.0, 0.11 },  // telephone
    { 1.5, 2.2, 8.0, 0.12, 5.0, 0.45 },   // vinyl
    { 1.5, 2.4, 12.0, 0.05, 5.0, 0.4 },   // cassette
};

// Corners are capped at this fraction of the sample rate, short of the 0.5 where the prewarping
// tangent runs to infinity. At 44100 Hz the cap is 19845 Hz, so it already lowers the 20 kHz
// low-pass of amount 0.
constexpr double clampFactor = 0.45;
constexpr double butterworthQ = 0.7071;
constexpr double playbackLowPassQ = 0.6;
// The damping 1/Q of the two cascaded sections, 2 cos (pi/8) and 2 cos (3 pi/8). Together they are
// 3 dB down at the shared corner, so the telephone needs no cornerCorrection.
constexpr double butterworthDamping[2] = { 1.8477590655217213, 0.7653668441552379 }; // fourth order
constexpr double dcBlockHz = 5.0;
constexpr float inputPeakFloor = 1e-6f;

// Room for the deepest reads in Voice::delay: 0.25 + 0.8 + 1.6 + 0.02 = 2.67 ms at full wow, and
// 50 us for the azimuth. Raising a depth there means checking these lengths.
constexpr double wowRingSeconds = 0.0035, azimuthRingSeconds = 0.0002;
constexpr double wowHz = 4.39822971502571, flutterHz = 34.55751918948772; // 2 pi x 0.7 Hz and 5.5 Hz, in radians
constexpr double wowDriftHz = 0.5, azimuthDriftHz = 0.3;
constexpr uint32_t wowDriftSeed = 0x2545F491u, azimuthDriftSeed = 0x6C8E9CF5u;

// The 16 extra frames cover the interpolation, which reads two frames past the whole delay, and
// the power of two lets the rings wrap with a mask. At 48 kHz the azimuth ring needs 10 + 16 = 26
// frames and gets 32.
int ringLengthFor (double seconds, double sampleRate)
{
    return ringLength (int (std::ceil (seconds * sampleRate)) + 16);
}

// The result indexes modeRows and the coefficients, so an out-of-range mode becomes the nearest
// valid one: 7 gives 3.
int clampedMode (int mode) { return std::clamp (mode, 0, modeCount - 1); }

// The high-pass output of one section: x - k band - low.
LOFI_ALWAYS_INLINE DoublePair highPassOf (SvfTptOf<DoublePair>& svf, DoublePair x)
{
    const auto out = svf.process (x);
    return x - svf.k * out.band - out.low;
}

// The mode stages on both channels (x carries the cassette's azimuth-delayed right).
LOFI_ALWAYS_INLINE DoublePair modeStage (RadioFilters& f, const ModeCoefficients& c, DoublePair x)
{
    // The low-pass comes after the curve, so it also takes down the harmonics the saturation adds
    // above the corner.
    DoublePair y = highPassOf (f.highPass, x) * c.preGain;
    if (c.driveMix > 0.0)
        y = y + (padeTanh (y) - y) * c.driveMix;
    y = y * c.outputGain;
    return f.lowPass.process (y).low;
}

// The first low-pass section limits what reaches the crusher and the second one smooths what the
// crusher adds; only the two together make the fourth-order slope. The pre-gain acts after the
// first section.
LOFI_ALWAYS_INLINE DoublePair modeStage (TelephoneFilters& f, const ModeCoefficients& c, DoublePair x)
{
    DoublePair y = f.lowPass[0].process (highPassOf (f.highPass[1], highPassOf (f.highPass[0], x))).low * c.preGain;
    if (c.driveMix > 0.0)
    {
        const DoublePair crushed (LoFiEngine::crush (y.left(), c.levels), LoFiEngine::crush (y.right(), c.levels));
        y = y + (crushed - y) * c.driveMix;
    }
    y = y * c.outputGain;
    return f.lowPass[1].process (y).low;
}

LOFI_ALWAYS_INLINE DoublePair modeStage (PlaybackFilters& f, const ModeCoefficients& c, DoublePair x)
{
    DoublePair y = x * c.preGain;
    // Subtracting the curve's value at the bias maps 0 to 0, and dividing by its slope there gives
    // quiet signals unit gain, so the bias shows only as asymmetry on louder ones.
    if (c.driveMix > 0.0)
        y = y + ((padeTanh (y + c.bias) - c.biasValue) * c.slopeNormaliser - y) * c.driveMix;
    y = y * c.outputGain;
    // The asymmetric curve shifts the mean of a loud signal; subtracting the 5 Hz low-pass takes
    // that offset out. It runs at drive 0 too, so its memory stays current when drive comes up.
    y = y - f.dcBlock.lowpass (y);
    return f.lowPass.process (highPassOf (f.highPass, y)).low;
}

// The compile-time choice for settled runs, where Mode is 0 to 3; modeStageOf is its run-time
// counterpart for samples that may be fading.
template <int Mode>
auto& filtersOf (ModeFilters& f)
{
    if constexpr (Mode == radio)
        return f.radioFilters;
    else if constexpr (Mode == telephone)
        return f.telephoneFilters;
    else if constexpr (Mode == vinyl)
        return f.vinylFilters;
    else
        return f.cassetteFilters;
}

inline DoublePair modeStageOf (int mode, ModeFilters& f, const ModeCoefficients& c, DoublePair x)
{
    switch (mode)
    {
        case radio: return modeStage (f.radioFilters, c, x);
        case telephone: return modeStage (f.telephoneFilters, c, x);
        case vinyl: return modeStage (f.vinylFilters, c, x);
        default: return modeStage (f.cassetteFilters, c, x);
    }
}

// Keeps the top 24 bits and scales by 2^-24, so the result lies in 0 to 1 - 2^-24 and never
// reaches 1.
inline double unitFrom (uint32_t raw) { return double (raw >> 8) * (1.0 / 16777216.0); }

// Each call draws from the generators the modes share, so during a fade the two modes take
// successive values of the same streams rather than the same values.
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
    // Clears one mode only: at a mode change the outgoing mode's filters must keep their memories
    // while it fades out.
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

// Covers the modes not in use as well, since a mode that was left keeps whatever its filters last
// held.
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
    // At 96 kHz this is 1.414: the same white power would otherwise spread over twice the
    // bandwidth and sound quieter in the audible band.
    scale = std::sqrt (rate / 48000.0);
    // Two new fading targets a second, one every 24000 samples at 48 kHz.
    fadingIncrement = 2.0 / rate;
    auto tuned = [&] (SvfTpt& svf, double hz, double damping) {
        svf.setFromG (std::tan (kPi * std::min (hz, clampFactor * rate) / rate), damping);
    };
    // The last argument is the damping 1/Q: 1.667 is Q 0.6, 2.5 is Q 0.4 and 1.25 is Q 0.8.
    tuned (radioBand, 2500.0, 1.6666666666666667);
    tuned (telephoneBand, 1500.0, 2.5);
    tuned (rumble, 22.0, 1.25);
    vinylHiss.setCutoff (3000.0, rate, clampFactor);
    clickHighPass.setCutoff (700.0, rate, clampFactor);
    // The factor per sample for a time constant of 0.25 ms: 12 samples at 48 kHz, so exp (-1/12),
    // about 0.92.
    crackleDecay = std::exp (-1.0 / (0.00025 * rate));
    cassetteHighPass.setCutoff (1500.0, rate, clampFactor);
    const double g = std::tan (kPi * std::min (14000.0, clampFactor * rate) / rate);
    cassetteLowpass.setFromG (g, 1.4142271248762552);
    sampleRate = rate;
}

void NoiseBed::reset()
{
    // Fixed seeds make the noise after each reset the same sequence again.
    white[0].state = 0x9E3779B9u;
    white[1].state = 0x7F4A7C15u;
    fading.reset (0x1B873593u);
    for (int mode = 0; mode < modeCount; ++mode)
        resetMode (mode);
}

// Leaves the generators and the radio's fading alone: they are shared state, and the outgoing mode
// may still be drawing from them during a fade.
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
LOFI_ALWAYS_INLINE DoublePair NoiseBed::next (double level)
{
    const double wL = white[0].nextBipolar() * scale;
    const double wR = white[1].nextBipolar() * scale;
    if constexpr (Mode == radio)
    {
        // A state-variable band output peaks at 1/k, so the factor k below brings the centre of
        // the band to unit gain whatever the damping.
        const double band = radioBand.process (wL).band;
        const double r = fading.advance (fadingIncrement);
        // The fading value r in -1..1 becomes a gain between 0.35 and 1. Both channels get the
        // same noise.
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
            // At full level and 48 kHz the test above passes for one sample in 2400 on average.
            // Cubing v favours small clicks: v = 0.5 gives 0.125, so half of them stay below an
            // eighth of the largest step, which is 0.3 at full level.
            const double v = unitFrom (white[1].next());
            const double sign = white[1].next() >= 0x80000000u ? -1.0 : 1.0;
            crackle = crackle + sign * 0.3 * level * (v * v * v);
        }
        crackle = crackle * crackleDecay;
        const double click = crackle - clickHighPass.lowpass (crackle);
        // The click already carries the level from its step, so only rumble and hiss are scaled
        // here.
        return DoublePair ((0.11 * rumble.process (wR).low + 0.0049 * vinylHiss.lowpass (wL)) * level + click);
    }
    else
    {
        // The only mode with separate noise left and right: a band from 1.5 kHz to 14 kHz, made by
        // subtracting a low-pass and then applying another.
        const DoublePair w (wL, wR);
        const DoublePair hiss = cassetteLowpass.process (w - cassetteHighPass.lowpass (w)).low;
        return hiss * level * 0.0045;
    }
}

// For callers outside this file (the tests of the crackle).
template DoublePair NoiseBed::next<radio> (double);
template DoublePair NoiseBed::next<telephone> (double);
template DoublePair NoiseBed::next<vinyl> (double);
template DoublePair NoiseBed::next<cassette> (double);

//==============================================================================
double LoFiEngine::crush (double y, double levels)
{
    const double magnitude = std::abs (y);
    double s = y;
    if (magnitude > 0.75)
    {
        // The slope 1 - 2e falls from 1 at the knee to 0 at e = 0.5, and the cap holds the output
        // at 1 for inputs from 1.25 up. An input of 1 has e = 0.25 and gives 0.75 + 0.25 - 0.0625
        // = 0.9375.
        const double e = std::min (magnitude - 0.75, 0.5);
        s = std::copysign (0.75 + e - e * e, y);
    }

    // mu = M 2^E with 1 <= M < 2 (mu is at least 1): log2 (mu) ~ E + M - 1.
    const double mu = std::min (std::abs (s), 1.0) * 255.0 + 1.0;
    uint64_t bits;
    std::memcpy (&bits, &mu, sizeof bits);
    // mu is positive, so the sign bit is 0 and the shift leaves the exponent field alone. For s =
    // 0.5, mu = 128.5 = 1.0039 * 2^7, which gives a log of 7.0039.
    const int exponent = int (bits >> 52) - 1023;
    bits = (bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull;
    double mantissa;
    std::memcpy (&mantissa, &bits, sizeof mantissa);
    const double log = double (exponent) + (mantissa - 1.0);

    // The log runs from 0 to 8; it is scaled to 0..levels, rounded, and scaled back. With 128
    // levels 7.0039 becomes step 112 and v = 7.
    const double q = std::floor (log * 0.125 * levels + 0.5);
    const double v = q / levels * 8.0;

    // exp2 (v) ~ (1 + fraction) 2^whole.
    const int whole = std::min (int (v), 7);
    // Undoes the companding: v = 7 gives (1 * 128 - 1) / 255 = 0.498 for the input of 0.5. With
    // whole capped at 7, v = 8 has a fraction of 1 and gives exactly 1; silence has v = 0 and
    // stays 0.
    const double r = ((v - double (whole) + 1.0) * double (1 << whole) - 1.0) / 255.0;
    return std::copysign (r, s);
}

double LoFiEngine::cornerCorrection (double q)
{
    // Setting the power response of a second-order low-pass to one half gives a quadratic in the
    // squared ratio of corner to natural frequency, and the positive root is returned as that
    // ratio. A low-pass is therefore divided by it and a high-pass multiplied. Q = 0.7071 gives
    // about 1, Q = 0.6 about 0.827.
    const double beta = 2.0 - 1.0 / (q * q);
    return std::sqrt ((beta + std::sqrt (beta * beta + 4.0)) / 2.0);
}

//==============================================================================
LoFiEngine::LoFiEngine()
{
    // The parameters go in before prepare, because the reset at its end takes the mode over from
    // requestedMode.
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
    // Storage only ever grows, so after a call with the largest rate a later prepare at a lower
    // one allocates nothing.
    const double rate = std::max (largestRate, 48000.0);
    const size_t wowFrames = size_t (ringLengthFor (wowRingSeconds, rate)), azimuthFrames = size_t (ringLengthFor (azimuthRingSeconds, rate));
    if (wowStorage.size() < 2 * wowFrames)
        wowStorage.resize (2 * wowFrames, 0.0f);
    if (azimuthStorage.size() < azimuthFrames)
        azimuthStorage.resize (azimuthFrames, 0.0f);
}

void LoFiEngine::prepare (double rate)
{
    // A zero, negative or NaN rate fails the comparison and falls back to 48 kHz.
    sampleRate = rate > 0.0 ? rate : 48000.0;

    const float smoothing = ParamSmoother::coefficientFor (0.02, sampleRate);
    for (auto* s : { &amount, &noise, &wow, &width, &drive })
        s->coeff = smoothing;
    fade.setLength (0.01, sampleRate);
    voice.wowDriftIncrement = wowDriftHz / sampleRate;
    voice.azimuthDriftIncrement = azimuthDriftHz / sampleRate;

    reserve (sampleRate); // nothing to do when reserved for the largest rate beforehand
    // The masks follow the current rate, not the storage, which may be longer. They must be set
    // before reset, which clears just the frames they span.
    voice.wowRing.mask = ringLengthFor (wowRingSeconds, sampleRate) - 1;
    voice.azimuthRing.mask = ringLengthFor (azimuthRingSeconds, sampleRate) - 1;

    // These corners depend on the rate alone, so they are set once here; the other mode filters
    // move with amount and are set in refreshMode.
    voice.filters.vinylFilters.dcBlock.setCutoff (dcBlockHz, sampleRate, clampFactor);
    voice.filters.cassetteFilters.dcBlock.setCutoff (dcBlockHz, sampleRate, clampFactor);
    voice.noise.prepare (sampleRate);

    reset();
}

void LoFiEngine::reset()
{
    // Only the part the rings use at this rate.
    std::fill (wowStorage.begin(), wowStorage.begin() + 2 * (voice.wowRing.mask + 1), 0.0f);
    std::fill (azimuthStorage.begin(), azimuthStorage.begin() + (voice.azimuthRing.mask + 1), 0.0f);
    voice.wowRing.write = voice.azimuthRing.write = 0;
    for (int mode = 0; mode < modeCount; ++mode)
        voice.filters.reset (mode);
    voice.noise.reset();

    for (auto* s : { &amount, &noise, &wow, &width, &drive })
        s->reset();

    // A pending mode change is adopted at once, without a fade.
    currentMode = previousMode = requestedMode;
    fade.complete();

    voice.wowPhasor.reset (wowHz / sampleRate);
    voice.flutterPhasor.reset (flutterHz / sampleRate);
    voice.wowDrift.reset (wowDriftSeed);
    voice.azimuthDrift.reset (azimuthDriftSeed);

    sampleCounter = 0;
    gainReadingDb = 0.0f;

    // Refreshes the four modes after the smoothers are reset, since refreshMode reads their
    // current values. Recording those values afterwards lets isSettled hold from the first sample.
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
    // The bilinear transform's prewarped gain tan (pi f / fs); the cap limits it to tan (0.45 pi),
    // about 6.3.
    return std::tan (kPi * std::min (hz, clampFactor * sampleRate) / sampleRate);
}

void LoFiEngine::refreshMode (int mode)
{
    const ModeRow& row = modeRows[mode];
    const double a = amount.current, d = drive.current;
    ModeCoefficients& c = coefficients[mode];

    const double amountGain = std::pow (10.0, std::pow (a, row.amountExponent) * row.amountDb / 20.0);
    c.preGain = std::pow (10.0, row.driveDb * d / 20.0);
    // Dividing by the pre-gain means drive pushes the signal further into the curve without
    // raising quiet passages, which see only the amount gain. At full drive the radio goes in 14
    // dB, or 5 times, hotter and comes back down by as much.
    c.outputGain = amountGain / c.preGain;
    // The curve is fully mixed in from drive 0.25 on; below that it blends in from nothing, so
    // leaving drive 0 makes no jump.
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
            // The radio's low-pass grows resonant with amount, from Q 0.7071 to 1.2071. At the top
            // cornerCorrection is about 1.36, and dividing by it keeps the -3 dB point on the
            // corner in the table.
            const double lowPassQ = butterworthQ + 0.5 * a;
            voice.filters.radioFilters.highPass.setFromG (highPassG * cornerCorrection (butterworthQ), 1.0 / butterworthQ);
            voice.filters.radioFilters.lowPass.setFromG (lowPassG / cornerCorrection (lowPassQ), 1.0 / lowPassQ);
            break;
        }
        case telephone:
            for (int k = 0; k < 2; ++k)
            {
                voice.filters.telephoneFilters.highPass[k].setFromG (highPassG, butterworthDamping[k]);
                voice.filters.telephoneFilters.lowPass[k].setFromG (lowPassG, butterworthDamping[k]);
            }
            // From 65536 levels at drive 0 down to 2^7 = 128 at full drive.
            c.levels = std::pow (2.0, 16.0 - 9.0 * d);
            break;
        default:
        {
            PlaybackFilters& p = mode == vinyl ? voice.filters.vinylFilters : voice.filters.cassetteFilters;
            p.highPass.setFromG (highPassG * cornerCorrection (butterworthQ), 1.0 / butterworthQ);
            p.lowPass.setFromG (lowPassG / cornerCorrection (playbackLowPassQ), 1.0 / playbackLowPassQ);
            break;
        }
    }
}

bool LoFiEngine::isNeutral() const
{
    // Current and target are both tested, so a control still gliding to or from its neutral value
    // counts as active. Drive and mode are left out because they act only through the mode stage,
    // which wear skips at amount 0.
    return isExactly (amount.current, 0.0f) && isExactly (amount.target, 0.0f) && isExactly (noise.current, 0.0f) && isExactly (noise.target, 0.0f)
           && isExactly (wow.current, 0.0f) && isExactly (wow.target, 0.0f) && isExactly (width.current, 1.0f) && isExactly (width.target, 1.0f);
}

bool LoFiEngine::isSettled() const
{
    // Besides resting smoothers this asks for up-to-date coefficients: they refresh only every
    // 16th sample, so the last step of a glide may still be waiting.
    return amount.isSettled() && noise.isSettled() && wow.isSettled() && width.isSettled() && drive.isSettled()
           && isExactly (amount.current, amountUsed) && isExactly (drive.current, driveUsed);
}

// The new mode starts from cleared filters, its noise too.
void LoFiEngine::startModeChange()
{
    // The old mode must be saved before it is overwritten, and the calls below then work on the
    // new one. Its coefficients may be stale, because only modes in use follow the controls.
    previousMode = currentMode;
    currentMode = requestedMode;
    fade.start();
    voice.filters.reset (currentMode);
    voice.noise.resetMode (currentMode);
    refreshMode (currentMode);
}

Controls LoFiEngine::controls (bool fading) const
{
    return { double (amount.current), double (noise.current), double (wow.current), width.current, currentMode,
             previousMode, fading, fade.progress, coefficients, sampleRate };
}

template <int Mode>
LOFI_ALWAYS_INLINE Voice::Delayed Voice::delay (FloatPair in, const Controls& k)
{
    Delayed d { toDouble (in), 0.0 };

    // Wow and flutter: a delay of 1.6 ms on average at full wow, wobbling at 0.7 Hz with a little
    // 5.5 Hz flutter and a slow drift.
    wowRing.push (in.left(), in.right());
    // The modulators and the ring advance even at wow 0, so turning wow up finds real history and
    // a running phase. At full wow the delay stays between 0.53 and 2.67 ms, never negative; 1.6
    // ms is 76.8 frames at 48 kHz.
    const double slow = wowPhasor.advance();
    const double fast = flutterPhasor.advance();
    const double drift = wowDrift.advance (wowDriftIncrement);
    if (k.wow > 0.0)
        d.x = wowRing.read ((0.25 * drift + 0.8 * slow + 1.6 + 0.02 * fast) * k.wow * 0.001 * k.sampleRate);

    // The cassette's right channel trails by 40 +- 10 us at full amount.
    const double azimuth = azimuthDrift.advance (azimuthDriftIncrement);
    // Fed with the right channel after the wow delay, so the azimuth lag adds to it.
    azimuthRing.push (float (d.x.right()));
    const int inUse = Mode >= 0 ? Mode : k.currentMode;
    // Also read while the cassette is fading out, since wear still needs its trailing channel
    // then. At full amount and 48 kHz, 40 us is 1.92 frames, hence the interpolated read.
    if (k.amount > 0.0 && (inUse == cassette || (k.fading && k.previousMode == cassette)))
        d.trailingRight = azimuthRing.read ((azimuth * 1e-5 + 4e-5) * k.amount * k.sampleRate);
    return d;
}

template <int Mode>
LOFI_ALWAYS_INLINE FloatPair Voice::wear (Delayed d, const Controls& k)
{
    DoublePair x = d.x;
    if (k.amount > 0.0)
    {
        // Amount 0.1 blends in 40 % of the worn signal, and from 0.25 on nothing of the unworn one
        // is left.
        const double mix = std::min (4.0 * k.amount, 1.0);
        const DoublePair trailing (x.left(), d.trailingRight);
        DoublePair o;
        if constexpr (Mode >= 0)
            o = modeStage (filtersOf<Mode> (filters), k.coefficients[Mode], Mode == cassette ? trailing : x);
        else
        {
            const int inUse = k.currentMode;
            o = modeStageOf (inUse, filters, k.coefficients[inUse], inUse == cassette ? trailing : x);
            if (k.fading)
            {
                const int before = k.previousMode;
                const DoublePair p = modeStageOf (before, filters, k.coefficients[before], before == cassette ? trailing : x);
                // At progress 0 this is the old mode, at 1 the new one; the noise below is faded
                // the same way.
                o = (o - p) * k.fadeProgress + p;
            }
        }
        x = x + (o - x) * mix;
    }

    // Added after the mode stage, so the noise passes neither the mode's filters nor its curve and
    // does not depend on amount.
    if (k.noise > 0.0)
    {
        DoublePair n;
        if constexpr (Mode >= 0)
            n = noise.next<Mode> (k.noise);
        else
        {
            n = noiseOf (k.currentMode, noise, k.noise);
            if (k.fading)
            {
                const DoublePair p = noiseOf (k.previousMode, noise, k.noise);
                n = (n - p) * k.fadeProgress + p;
            }
        }
        x = x + n;
    }

    FloatPair out = toFloat (x);
    if (! isExactly (k.width, 1.0f))
        out = applyWidth (out, k.width);
    return safetyLimitAt2_5 (out);
}

void LoFiEngine::processMovingSample (float* left, float* right, int i, Peaks& peaks)
{
    // A change requested during a fade waits until it has finished, because a fade has room for
    // two modes only.
    if (requestedMode != currentMode && ! fade.running())
        startModeChange();
    // Taken before the advance, so that the sample on which the fade completes is still computed
    // from both modes.
    const bool fading = fade.running();
    fade.advance();

    amount.step();
    noise.step();
    wow.step();
    width.step();
    drive.step();

    // Every 16th sample the coefficients of the modes in use follow amount and drive.
    if (++sampleCounter > 15)
    {
        sampleCounter = 0;
        // Skips the powers and tangents of a refresh when neither value has moved since the last
        // one.
        if (! isExactly (amount.current, amountUsed) || ! isExactly (drive.current, driveUsed))
        {
            amountUsed = amount.current;
            driveUsed = drive.current;
            refreshMode (currentMode);
            if (fading)
                refreshMode (previousMode);
        }
    }

    const FloatPair in (left[i], right[i]);
    peaks.input = max (peaks.input, abs (in));
    const Controls k = controls (fading);
    const FloatPair out = voice.wear<-1> (voice.delay<-1> (in, k), k);
    left[i] = out.left();
    right[i] = out.right();
    peaks.output = max (peaks.output, abs (out));
}

template <int Mode>
void LoFiEngine::processSettledSpan (float* left, float* right, int begin, int end, Peaks& peaks)
{
    // Locals the compiler can keep in registers: a store to the sample arrays could alias members.
    // The delays run a stretch ahead of the rest, so that each loop holds fewer values at once.
    Voice v = voice;
    const Controls k = controls (false);
    FloatPair inputPeak = peaks.input, outputPeak = peaks.output;
    constexpr int stretch = 32;
    Voice::Delayed delayed[stretch];
    for (int from = begin; from < end; from += stretch)
    {
        const int count = std::min (stretch, end - from);
        for (int j = 0; j < count; ++j)
        {
            const FloatPair in (left[from + j], right[from + j]);
            inputPeak = max (inputPeak, abs (in));
            delayed[j] = v.delay<Mode> (in, k);
        }
        // Splitting the loops changes no result: delay touches only the rings and modulators, wear
        // only the filters and noise. The first loop has also read its inputs before this one
        // overwrites them in place.
        for (int j = 0; j < count; ++j)
        {
            const FloatPair out = v.wear<Mode> (delayed[j], k);
            left[from + j] = out.left();
            right[from + j] = out.right();
            outputPeak = max (outputPeak, abs (out));
        }
    }
    // Without this copy back the next sample would resume from the memories as they were before
    // the run.
    voice = v;
    peaks.input = inputPeak;
    peaks.output = outputPeak;

    // The refresh counter runs on; with every control settled it has nothing to refresh.
    sampleCounter = (sampleCounter + (end - begin)) % 16;
}

void LoFiEngine::process (float* left, float* right, int numSamples)
{
    // When the latch passes the block, the samples are left untouched and no smoother or fade
    // moves.
    if (neutral.passes (isNeutral(), gainReadingDb, [this] { reset(); }))
        return;

    // Fetched again on each call, since growing the vectors in reserve can move their frames.
    voice.wowRing.samples = wowStorage.data();
    voice.azimuthRing.samples = azimuthStorage.data();

    Peaks peaks;
    for (int i = 0; i < numSamples;)
    {
        // Once the controls have settled and no fade is due, nothing moves for the rest of the
        // call: the mode request only changes between calls.
        if (fade.running() || requestedMode != currentMode || ! isSettled())
        {
            // The test is repeated for each sample, so a block in which the controls come to rest
            // finishes on the faster path.
            processMovingSample (left, right, i, peaks);
            ++i;
            continue;
        }
        switch (currentMode)
        {
            case radio: processSettledSpan<radio> (left, right, i, numSamples, peaks); break;
            case telephone: processSettledSpan<telephone> (left, right, i, numSamples, peaks); break;
            case vinyl: processSettledSpan<vinyl> (left, right, i, numSamples, peaks); break;
            default: processSettledSpan<cassette> (left, right, i, numSamples, peaks); break;
        }
        i = numSamples;
    }

    // The reading compares the louder input channel with the louder output channel over the whole
    // block.
    gainReadingDb = gainReadingFromPeaks (std::max (peaks.input.left(), peaks.input.right()),
                                          std::max (peaks.output.left(), peaks.output.right()), inputPeakFloor);

    voice.filters.flush();
    voice.noise.flush();
    // Rounding makes the rotating pair's length creep away from 1 and the wobble depth with it;
    // correcting it once per call is enough.
    voice.wowPhasor.renormalise();
    voice.flutterPhasor.renormalise();
}
