#pragma once

// Push-pull power stage: bias-dependent crossover, a soft clip against a headroom that sags with
// the signal envelope, a presence shelf, width and a safety limiter. Channels share coefficients
// but keep their own envelope and presence state.

#include "BuildingBlocks.h"
#include "EngineContract.h"

struct TubePowerParams
{
    float drive = 0.0f;    // 0..1
    float sag = 0.0f;      // 0..1
    float bias = 0.0f;     // -1..1
    float presence = 0.0f; // -1..1, up to +-6 dB
    float width = 1.0f;    // global width / 100 (0..2)
};

struct TubePowerDescription
{
    using Params = TubePowerParams;
    static constexpr EngineInfo info { "Tube Power", "pw", engineAccent, "Push-pull power stage: odd harmonics, sag and presence", 2 };
    static constexpr std::array controls { percentControl ("pwDrive", "Drive", 0), percentControl ("pwSag", "Sag", 0),
                                           percentControl ("pwBias", "Bias", -100), percentControl ("pwPresence", "Presence", -100) };
    static constexpr auto fields = std::make_tuple (&Params::drive, &Params::sag, &Params::bias, &Params::presence);
};

class TubePowerEngine
{
public:
    using Description = TubePowerDescription;
    using Params = Description::Params;
    static constexpr bool preparesWithParams = true;

    TubePowerEngine();

    void prepare (double sampleRate, const TubePowerParams& p);
    void reset();
    void setParameters (const TubePowerParams& p);
    void process (float* left, float* right, int numSamples);

    // Sag envelope of one channel (0 or 1), as left by the last processed sample.
    float envelope (int channel) const { return channels[channel != 0 ? 1 : 0].envelope; }

    float gainReadingDb = 0.0f;

private:
    // Values derived from the smoothed drive, sag and bias (single precision).
    struct DriveGroup
    {
        float inputGain = 0.0f;
        float outputGain = 0.0f;
        float wetMix = 0.0f;
        float crossoverWidth = 0.0f;
        float sagDepth = 0.0f;
        float headroom = 0.0f;
    };

    struct ChannelState
    {
        OnePoleTpt presenceLowpass;
        float envelope = 0.0f;
    };

    struct CallState
    {
        float inputPeak = 0.0f;
        float outputPeak = 0.0f;
        bool active = false;
    };

    // One channel of the push-pull stage; env is that channel's sag envelope.
    static float powerStage (float x, float& env, const DriveGroup& dg, float attack, float release);

    // Samples [begin, end) with every smoothed value held.
    void processSpan (float* left, float* right, int begin, int end, CallState& call);

    void takeTargets();
    bool isGliding() const;
    void stepSmoothers();
    void updateDriveGroup();
    void updatePresenceGain();

    TubePowerParams params;
    double sampleRate = 0.0;

    ParamSmoother drive, sag, bias, presence;
    ParamSmoother width { 1.0f, 1.0f, 0.0f };

    float attackCoeff = 0.0f;
    float releaseCoeff = 0.0f;

    DriveGroup group;
    double presenceGainMinusOne = 0.0;
    ChannelState channels[2];
};
