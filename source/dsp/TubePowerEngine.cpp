/*
 * Boosts each channel into a crossover and soft-clip stage whose ceiling shrinks as that channel's
 * own output envelope rises, then adds a presence shelf, width and a limiter. setParameters() only
 * stores values; process() and reset() turn them into smoother targets. While a smoother glides,
 * process() renders single samples; afterwards one span covers the rest of the call. The spans of
 * a call share a CallState, which carries the peaks and whether a stage has been at work.
 */
#include "TubePowerEngine.h"
#include "ExactCompare.h"

namespace
{
constexpr double presenceCutoffHz = 3500.0;
constexpr double cutoffClampFactor = 0.45;
constexpr float inputPeakFloor = 1e-6f;
constexpr float outputPeakFloor = 1e-9f;
} // namespace

TubePowerEngine::TubePowerEngine() = default;

void TubePowerEngine::prepare (double rate, const TubePowerParams& p)
{
    params = p;
    sampleRate = rate > 0.0 ? rate : 44100.0;

    const float smoothing = ParamSmoother::coefficientFor (0.02, sampleRate);
    for (auto* s : { &drive, &sag, &bias, &presence, &width })
        s->coeff = smoothing;

    attackCoeff = ParamSmoother::coefficientFor (0.01, sampleRate);
    releaseCoeff = ParamSmoother::coefficientFor (0.2, sampleRate);

    // The shelf frequency is fixed, so this coefficient depends on the sample rate alone and is
    // not touched while controls glide.
    const double presenceG = OnePoleTpt::coefficientFor (presenceCutoffHz, sampleRate, cutoffClampFactor);
    for (auto& ch : channels)
        ch.presenceLowpass.G = presenceG;

    reset();
}

void TubePowerEngine::reset()
{
    for (auto& ch : channels)
    {
        ch.presenceLowpass.reset();
        ch.envelope = 0.0f;
    }

    // Targets are taken before the smoothers reset, and the derived values are computed after it,
    // so they match the latest parameters.
    takeTargets();
    for (auto* s : { &drive, &sag, &bias, &presence, &width })
        s->reset();

    updateDriveGroup();
    updatePresenceGain();
    gainReadingDb = 0.0f;
}

void TubePowerEngine::setParameters (const TubePowerParams& p)
{
    params = p;
}

void TubePowerEngine::takeTargets()
{
    drive.target = clampedTarget (params.drive, 0.0f, 1.0f, 0.0f);
    sag.target = clampedTarget (params.sag, 0.0f, 1.0f, 0.0f);
    bias.target = clampedTarget (params.bias, -1.0f, 1.0f, 0.0f);
    presence.target = clampedTarget (params.presence, -1.0f, 1.0f, 0.0f);
    width.target = clampedTarget (params.width, 0.0f, 2.0f, 1.0f);
}

void TubePowerEngine::updateDriveGroup()
{
    const float d = drive.current;
    const float s = sag.current;
    const float b = bias.current;
    const float pos = std::max (b, 0.0f);
    const float neg = std::max (-b, 0.0f);

    // Input gain runs from 0.5 at zero drive to 6 at full drive, and the output gain divides it
    // out again. Full drive and full sag at zero bias give 2.6 + 4.8 + 1 = 8.4 dB, a factor of
    // 2.63, so outputGain is about 0.44.
    group.inputGain = 0.5f * std::pow (12.0f, d);
    const float driveSquared = d * d;
    const float outputDb = (2.6f + 4.8f * s + 1.9f * pos + pos * s) * driveSquared + 0.5f * neg + s;
    group.outputGain = std::pow (10.0f, outputDb / 20.0f) / group.inputGain;
    group.wetMix = std::min (d / 0.05f, 1.0f);
    // Both branches meet at 0.015 for zero bias. The width grows to 0.8 at bias -1 and shrinks to
    // 0 at bias 1.
    group.crossoverWidth = b < 0.0f ? 0.015f - 0.785f * b : (1.0f - b) * 0.015f;
    group.sagDepth = 2.5f * s;
    group.headroom = 1.0f - 0.35f * pos;
}

void TubePowerEngine::updatePresenceGain()
{
    // Holding the gain less one makes a flat shelf exactly 0, which processSpan() tests for.
    // Presence 1 gives about 0.995, presence -1 about -0.499.
    presenceGainMinusOne = std::pow (10.0, 6.0 * double (presence.current) / 20.0) - 1.0;
}

bool TubePowerEngine::isGliding() const
{
    return ! (drive.isSettled() && sag.isSettled() && bias.isSettled()
              && presence.isSettled() && width.isSettled());
}

void TubePowerEngine::stepSmoothers()
{
    // The three step together because the drive group is computed from all of them.
    if (! (drive.isSettled() && sag.isSettled() && bias.isSettled()))
    {
        drive.step();
        sag.step();
        bias.step();
        updateDriveGroup();
    }

    if (! presence.isSettled())
    {
        presence.step();
        updatePresenceGain();
    }

    width.step();
}

inline float TubePowerEngine::powerStage (float x, float& env, const DriveGroup& dg, float attack, float release)
{
    const float u = dg.inputGain * x;
    const float scaled = 100.0f * u;
    // Quiet samples lose the most: the factor is 1 - crossoverWidth at u = 0 and nears 1 as the
    // level grows. With a width of 0.8 it is 0.2 at zero and about 0.92 at u = 0.1.
    const float crossover = 1.0f - dg.crossoverWidth / std::sqrt (scaled * scaled + 1.0f);

    float g = 1.0f, a = 1.0f;
    if (dg.sagDepth > 0.0f)
    {
        // The envelope comes from earlier output, which closes the sag loop one sample late. Depth
        // 2.5 and envelope 0.4 give g = 0.5 and a = 0.71. For small signals the divisor cancels
        // and only a lowers the gain; the ceiling falls by g * a, about 0.35.
        g = 1.0f / (dg.sagDepth * env + 1.0f);
        a = std::sqrt (g);
    }

    // The divider is the bottleneck: skip divisions by exactly 1 (headroom is 1 for bias <= 0,
    // and so is the whole divisor without sag), which leaves every result unchanged.
    const float cu = crossover * u;
    const float divisor = dg.headroom * g;
    const float k = isExactly (divisor, 1.0f) ? cu : cu / divisor;
    const float y = padeTanh (k) * dg.headroom * g * a;

    // Measured relative to the headroom, so a positive bias does not weaken the sag by lowering
    // the ceiling. It is followed even at zero sag, ready for the control to move.
    const float e = isExactly (dg.headroom, 1.0f) ? std::abs (y) : std::abs (y) / dg.headroom;
    env = followEnvelope (env, e, attack, release);

    // Crossfades from dry over the first 5 % of drive: at 0.02 the wet share is 0.4.
    return x + dg.wetMix * (y * dg.outputGain - x);
}

void TubePowerEngine::processSpan (float* left, float* right, int begin, int end, CallState& call)
{
    // Local copies the compiler can keep in registers (members could alias the sample arrays).
    const DriveGroup dg = group;
    const float attack = attackCoeff, release = releaseCoeff;
    const double gainMinusOne = presenceGainMinusOne;
    const float w = width.current;
    float envelope[2] = { channels[0].envelope, channels[1].envelope };
    OnePoleTpt presenceLowpass[2] = { channels[0].presenceLowpass, channels[1].presenceLowpass };
    float inputPeak = call.inputPeak, outputPeak = call.outputPeak;
    bool active = call.active;

    for (int i = begin; i < end; ++i)
    {
        float v[2] = { left[i], right[i] };
        inputPeak = std::max (inputPeak, std::max (std::abs (v[0]), std::abs (v[1])));

        if (dg.wetMix > 0.0f)
        {
            v[0] = powerStage (v[0], envelope[0], dg, attack, release);
            v[1] = powerStage (v[1], envelope[1], dg, attack, release);
            active = true;
        }
        else
        {
            // Without drive no old envelope is kept, so sag builds up from zero when drive
            // returns.
            envelope[0] = envelope[1] = 0.0f;
        }

        // The low part is tracked even while the shelf is flat, so a presence move starts from a settled state.
        for (int ch = 0; ch < 2; ++ch)
        {
            const double x = v[ch];
            const double low = presenceLowpass[ch].lowpass (x);
            // Only the part above the low-pass is scaled, so low frequencies keep unit gain.
            if (! isExactly (gainMinusOne, 0.0))
                v[ch] = float (x + (x - low) * gainMinusOne);
        }
        if (! isExactly (gainMinusOne, 0.0))
            active = true;

        if (! isExactly (w, 1.0f))
        {
            applyWidth (v[0], v[1], w);
            active = true;
        }

        // The flag holds for the rest of the call once set, so the limiter does not drop out
        // midway. While it is unset, samples leave unchanged.
        if (active)
        {
            v[0] = safetyLimitAt3 (v[0]);
            v[1] = safetyLimitAt3 (v[1]);
        }

        left[i] = v[0];
        right[i] = v[1];
        outputPeak = std::max (outputPeak, std::max (std::abs (v[0]), std::abs (v[1])));
    }

    for (int ch = 0; ch < 2; ++ch)
    {
        channels[ch].envelope = envelope[ch];
        channels[ch].presenceLowpass = presenceLowpass[ch];
    }
    call.inputPeak = inputPeak;
    call.outputPeak = outputPeak;
    call.active = active;
}

void TubePowerEngine::process (float* left, float* right, int numSamples)
{
    takeTargets();

    CallState call;
    for (int i = 0; i < numSamples;)
    {
        // While a glide moves, the coefficients change every sample; once settled, nothing moves
        // for the rest of the call.
        int end = numSamples;
        if (isGliding())
        {
            stepSmoothers();
            end = i + 1;
        }
        processSpan (left, right, i, end, call);
        i = end;
    }

    for (auto& ch : channels)
        ch.presenceLowpass.flush (1e-30);

    // A call in which no stage was active reads exactly 0 dB instead of a value computed from
    // peaks.
    gainReadingDb = call.active
                        ? gainReadingFromPeaks (call.inputPeak, std::max (call.outputPeak, outputPeakFloor), inputPeakFloor)
                        : 0.0f;
}
