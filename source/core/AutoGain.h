#pragma once

// Auto Gain: matches the processed signal's loudness to the input's, so that a drive setting is
// judged by its tone, not by being louder. Both signals are K-weighted and integrated over the
// same 400 ms sliding window (BS.1770 momentary loudness, see dsp/KWeighting.h); the difference,
// limited to +-24 dB, is the gain's target. The gain glides towards it through two one-pole stages
// of 1 s each (in dB; a step is 63 % there after 2.1 s, 95 % after 4.7 s): a window that catches a
// kick and the next that catches a snare differ by several dB, and the second stage takes the
// rhythm's ripple down to a tenth of what one stage of the same speed leaves, so the gain does
// not pump. Only the first approach after a start (prepare, switching on) runs both stages at
// 0.15 s until within 0.5 dB (2 s at most), so the match is there within a second or two.
//
// The window is kept as 40 bins of 10 ms of summed squares; a target is taken as each bin ends,
// and the gain in between is a linear ramp from one bin's gain to the next, so nothing zips.
// While the input window is below -60 LUFS (silence, as BS.1770's absolute gate) or holds audio
// that the input gate attenuated, the gain holds: neither the noise floor nor a closed gate can
// pull it up. Until the window has filled once after a start the gain rests at 0 dB.
//
// After a start the measurement waits for the first input sample that is not exactly 0: digital
// silence before the music (a host's pre-roll, a session's empty bars) shifts nothing, so a host
// and the offline renderer that start the same audio at different times give the same samples.
//
// Both signals are measured at the host rate. The processed one lags the input by the
// oversampling latency (a few dozen samples against a 19200-sample window at 48 kHz), which moves
// a window's power by a fraction of a percent on steady material and is averaged away by the glide.
//
// Plain state, no allocation after prepare (unless a host exceeds the announced block size, as
// the rest of the chain), no locks: audio thread only, apart from prepare.

#include "dsp/KWeighting.h"

#include <array>
#include <string>
#include <vector>

class AutoGain
{
public:
    static constexpr int binsPerWindow = 40;
    static constexpr double binSeconds = 0.01;
    static constexpr double glideSeconds = 1.0;   // each of the two stages
    static constexpr double acquireSeconds = 0.15; // each, during the first approach
    static constexpr double acquireWithinDb = 0.5;
    static constexpr double acquireLongestSeconds = 2.0;
    static constexpr double limitDb = 24.0;
    static constexpr double silenceLufs = -60.0;

    void prepare (double sampleRate, int maximumBlockSize);

    // A fresh start: empty window, gain 0 dB, first approach ahead.
    void reset();

    // The input at the dry tap, before the gate: kept for this block's measurement.
    void takeInput (const float* left, const float* right, int n);

    // The gate attenuated some of this block: hold until the window no longer holds any of it.
    void inputWasGated();

    // Measures the processed block (after the mix) and applies the gain to it, in place. Call once
    // per block after takeInput with the same n.
    void process (float* left, float* right, int n);

    double gainDb() const { return currentDb; }
    double targetDb() const { return aimDb; }
    bool isHolding() const { return holding; }
    bool isAcquiring() const { return acquiring; }
    int binLength() const { return binSamples; }

private:
    void endBin();

    KWeightingQuad weighting;
    std::vector<float> inputLeft, inputRight;
    int takenSamples = 0;

    struct Bin
    {
        double input = 0.0, output = 0.0;
    };
    std::array<Bin, binsPerWindow> bins {};
    int nextBin = 0, filledBins = 0;
    int binSamples = 480, binFill = 0;
    int gatedSamplesLeft = 0;
    int acquireBinsLeft = 0;

    double glideFactor = 0.0, acquireFactor = 0.0;
    double currentDb = 0.0, aimDb = 0.0, firstStageDb = 0.0;
    bool holding = true, acquiring = true, heardSound = false;
    float rampFrom = 1.0f, rampTo = 1.0f, inverseBinLength = 1.0f / 480.0f;
};

// The gain as the header and the renderer show it: "+1.2 dB", "-3.4 dB", "0.0 dB" within 0.05 dB of 0.
std::string autoGainReadout (float gainDb);
