#pragma once

// Noise gate at the head of the chain, in place on the host buffer so that both the wet and the
// dry signal are gated. Framework-free; process() neither allocates nor locks.

#include <array>
#include <atomic>

// One column of the gate scope: 128 input samples reduced to their mid extremes and mean gain.
struct GateScopeFrame
{
    float inMin, inMax;     // smallest and largest mid input sample
    float outMin, outMax;   // smallest and largest gated mid sample
    float gainDb;           // mean gate gain in dB over the frame, 0 while the gate is off
};

class InputGate
{
public:
    enum GateState { closed = 0, opening = 1, open = 2, holding = 3, closing = 4 };

    static constexpr int scopeRingSize = 2048;
    static constexpr int samplesPerScopeFrame = 128;

    // A rate of 0 or below means 44100. Re-opens the gate with gain 1 and clears the scope.
    void prepare (double sampleRate);

    // Raw parameter values (dB, ms, ratio; gateOn as 0/1), once per block before process().
    void configure (float gateOn, float thresholdDb, float closeDb, float rangeDb,
                    float attackMs, float holdMs, float releaseMs, float ratio);

    // In place. A one-channel buffer serves as both left and right; every channel gets the gain.
    void process (float* const* channels, int numChannels, int numSamples);

    float currentGain() const noexcept { return gain; }
    int currentState() const noexcept { return state; }
    int holdLengthSamples() const noexcept { return holdSamples; }
    double preparedSampleRate() const noexcept { return sampleRate; }

    // Published for the editor. The ring is plain memory: a frame is complete once
    // scopeWriteIndex (stored with release order, the only writer being the audio thread) has
    // moved past it; a frame being rewritten during a read may show mixed values.
    std::atomic<float> gateReductionDb { 0.0f };
    std::atomic<float> gateMinGain { 1.0f };
    std::array<GateScopeFrame, scopeRingSize> scopeRing {};
    std::atomic<int> scopeWriteIndex { 0 };

private:
    void updateCoefficients();
    void stepStateMachine (float level);
    void accumulateScope (float in, float out, float gainDb);
    void clearScopeAccumulators();

    // Settings; until the first configure the gate is off and could not attenuate anyway.
    double sampleRate = 44100.0;
    bool on = false;
    float thresholdDb = 0.0f;
    float openThreshold = 1.0f;
    float closeThreshold = 1.0f;
    float rangeGain = 1.0f;
    float ratioFactor = 0.0f;
    float attackMs = 1.0f;
    float holdMs = 0.0f;
    float releaseMs = 10.0f;
    float detectorCoeff = 0.0f, attackCoeff = 0.0f, releaseCoeff = 0.0f;
    float closingCoeff = 0.0f;   // releaseCoeff sped up by the ratio, capped
    int holdSamples = 1;

    // Running state; frozen while the gate is off.
    float envL = 0.0f, envR = 0.0f;   // smoothed squared level per channel
    float gain = 1.0f;
    int holdCounter = 0;
    int state = open;

    // Scope frame being gathered; carries across blocks.
    float frameInMin = 0.0f, frameInMax = 0.0f, frameOutMin = 0.0f, frameOutMax = 0.0f;
    float frameGainDbSum = 0.0f;
    int frameCount = 0;
};
