/*
 * Gates audio with separate open and close thresholds, a hold time and a range that limits the
 * attenuation. For each sample, process updates a smoothed energy per channel, feeds the louder
 * channel's level to the state machine, moves one shared gain towards 1 or the range gain, and
 * applies it to every channel. configure and prepare both recompute the coefficients, which depend
 * on the sample rate and the times. Meter values and scope frames leave through atomics and a ring
 * buffer.
 */
#include "InputGate.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double fallbackSampleRate = 44100.0;
constexpr double detectorMs = 10.0;
constexpr float openSnapGain = 0.9999f;   // opening ends here with an exact 1
constexpr float closedTolerance = 0.001f;
constexpr float maxClosingCoeff = 0.999f;
constexpr float minGainForDb = 0.0001f;
constexpr float floorDb = -100.0f;

float dbToGain (float db)
{
    return float (std::pow (10.0, double (db) / 20.0));
}

// Per-sample coefficient of a one-pole with the given time constant in samples.
float onePoleCoeff (double timeConstantSamples)
{
    // 10 ms at 44100 Hz is 441 samples, giving about 0.00227: each sample covers that fraction of
    // the remaining distance.
    return float (1.0 - std::exp (-1.0 / timeConstantSamples));
}
} // namespace

void InputGate::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : fallbackSampleRate;
    updateCoefficients();

    envL = envR = 0.0f;
    gain = 1.0f;
    holdCounter = 0;
    state = open;

    gateReductionDb.store (0.0f);
    gateMinGain.store (1.0f);
    scopeRing.fill ({ 0.0f, 0.0f, 0.0f, 0.0f, 0.0f });
    scopeWriteIndex.store (0, std::memory_order_release);
    clearScopeAccumulators();
}

void InputGate::configure (float gateOn, float newThresholdDb, float closeDb, float rangeDb,
                           float newAttackMs, float newHoldMs, float newReleaseMs, float ratio)
{
    on = gateOn > 0.5f;
    thresholdDb = std::clamp (newThresholdDb, -80.0f, 0.0f);
    openThreshold = dbToGain (thresholdDb);

    // A close level above the threshold means no hysteresis: the gate closes at the threshold.
    const float hysteresisDb = std::min (std::max (0.0f, newThresholdDb - closeDb), 80.0f);
    // Threshold -40 with close -46 gives 6 dB of hysteresis and closes at -46; close -30 gives
    // none and closes at -40.
    closeThreshold = dbToGain (std::clamp (newThresholdDb - hysteresisDb, -80.0f, 0.0f));

    rangeGain = dbToGain (std::clamp (rangeDb, -80.0f, 0.0f));
    // Runs from 0 at 1:1 towards 1: a ratio of 4 gives 0.75. Ratios below 1 count as 1, which also
    // avoids dividing by zero.
    ratioFactor = 1.0f - 1.0f / std::max (ratio, 1.0f);
    attackMs = std::clamp (newAttackMs, 0.1f, 50.0f);
    holdMs = std::clamp (newHoldMs, 0.0f, 500.0f);
    releaseMs = std::clamp (newReleaseMs, 10.0f, 2000.0f);
    updateCoefficients();
}

void InputGate::updateCoefficients()
{
    const double samplesPerMs = sampleRate * 0.001;
    detectorCoeff = onePoleCoeff (samplesPerMs * detectorMs);
    attackCoeff = onePoleCoeff (double (attackMs) * samplesPerMs);
    releaseCoeff = onePoleCoeff (double (releaseMs) * samplesPerMs);
    holdSamples = std::max (1, int (std::round (double (holdMs) * 0.001 * sampleRate)));

    // A higher ratio closes faster: 6.7 times the release speed at 20:1.
    closingCoeff = std::min (maxClosingCoeff, (1.0f + 6.0f * ratioFactor) * releaseCoeff);
}

void InputGate::stepStateMachine (float level)
{
    switch (state)
    {
        case closed:
        case closing:
            if (level >= openThreshold)
            {
                state = opening;
                holdCounter = 0;
            }
            break;

        case opening:
            // This gain is the previous sample's, since process steps the state before moving the
            // gain.
            if (gain >= openSnapGain)
            {
                gain = 1.0f;
                state = open;
            }
            // Tested after the snap as well, so a gate that has just opened can enter holding on
            // the same sample.
            if (level < closeThreshold)
            {
                state = holding;
                holdCounter = holdSamples;
            }
            break;

        case open:
            if (level < closeThreshold)
            {
                state = holding;
                holdCounter = holdSamples;
            }
            break;

        case holding:
            // A level between the two thresholds does not cancel the hold; the countdown goes on
            // until the level reaches the open threshold again.
            if (level >= openThreshold)
            {
                state = open;
                holdCounter = 0;
            }
            else if (holdCounter <= 0)
            {
                // With holdSamples at 3, three samples count down to 0 and the fourth starts
                // closing.
                state = closing;
            }
            else
            {
                --holdCounter;
            }
            break;

        default:
            break;
    }
}

void InputGate::process (float* const* channels, int numChannels, int numSamples)
{
    // Without channels the loops are skipped, but the meters are still published, as 0 dB and a
    // gain of 1.
    if (channels == nullptr || numChannels <= 0)
        numSamples = 0;

    float* const left = numSamples > 0 ? channels[0] : nullptr;
    const float* const right = numSamples > 0 ? channels[numChannels > 1 ? 1 : 0] : nullptr;

    if (! on)
    {
        // Frozen: envelopes, gain, hold and state wait here until the gate is switched on again.
        gateReductionDb.store (0.0f, std::memory_order_relaxed);
        gateMinGain.store (1.0f, std::memory_order_relaxed);

        for (int j = 0; j < numSamples; ++j)
        {
            const float mid = (left[j] + right[j]) * 0.5f;
            accumulateScope (mid, mid, 0.0f);
        }
        return;
    }

    float smallestGain = 1.0f;

    for (int j = 0; j < numSamples; ++j)
    {
        const float l = left[j];
        const float r = right[j];

        envL = envL + (l * l - envL) * detectorCoeff;
        envR = envR + (r * r - envR) * detectorCoeff;
        // The envelopes hold squared samples, so the root gives an RMS-like level to compare with
        // the linear thresholds.
        const float level = std::sqrt (std::max (envL, envR) + 1e-18f);

        stepStateMachine (level);

        // Holding still aims at 1, so a gate that was interrupted while opening keeps rising
        // during the hold.
        const bool towardsOpen = state == opening || state == open || state == holding;
        const float target = towardsOpen ? 1.0f : rangeGain;
        const float coeff = towardsOpen ? attackCoeff : closingCoeff;

        gain = gain + (target - gain) * coeff;
        gain = rangeGain > gain ? rangeGain : std::min (gain, 1.0f);

        // The target here is rangeGain. Once closed, the gain keeps gliding over the last 0.001,
        // because closed uses the same target and coefficient.
        if (state == closing && std::abs (gain - target) < closedTolerance)
            state = closed;

        const float mid = (l + r) * 0.5f;
        accumulateScope (mid, gain * mid, std::max (20.0f * std::log10 (std::max (gain, minGainForDb)), floorDb));

        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][j] *= gain;

        smallestGain = std::min (smallestGain, gain);
    }

    // Reports the deepest reduction in the block: a smallest gain of 0.5 reads about -6 dB.
    gateReductionDb.store (smallestGain > 0.0f ? std::max (20.0f * std::log10 (smallestGain), floorDb) : floorDb,
                           std::memory_order_relaxed);
    gateMinGain.store (smallestGain, std::memory_order_relaxed);
}

void InputGate::accumulateScope (float in, float out, float gainDb)
{
    frameInMin = std::min (frameInMin, in);
    frameInMax = std::max (frameInMax, in);
    frameOutMin = std::min (frameOutMin, out);
    frameOutMax = std::max (frameOutMax, out);
    frameGainDbSum += gainDb;

    // The counters persist between calls, so a scope frame can span several blocks.
    if (++frameCount < samplesPerScopeFrame)
        return;

    const int index = scopeWriteIndex.load (std::memory_order_relaxed);
    scopeRing[size_t (index)] = { frameInMin, frameInMax, frameOutMin, frameOutMax,
                                  frameGainDbSum / float (frameCount) };
    // The index advances after the frame is written, with release order, so a reader that acquires
    // the new index sees the complete frame before it.
    scopeWriteIndex.store ((index + 1) % scopeRingSize, std::memory_order_release);
    clearScopeAccumulators();
}

void InputGate::clearScopeAccumulators()
{
    // Starting at 0 makes each frame's range include zero: input between 0.2 and 0.5 is recorded
    // as 0 to 0.5.
    frameInMin = frameInMax = frameOutMin = frameOutMax = 0.0f;
    frameGainDbSum = 0.0f;
    frameCount = 0;
}
