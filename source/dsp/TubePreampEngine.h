#pragma once

// Engine 1: a single triode stage. A low shelf before the tube and its exact inverse after it let
// warmth saturate the lows harder without changing the tonal balance; grid current shifts the
// operating point (blocking); a three-halves power plate curve, a DC-free dry/wet blend, a tilt
// tone, width and a safety limiter follow. Left and right share coefficients, not memories.

#include "BuildingBlocks.h"
#include "EngineContract.h"

struct TubePreampParams
{
    float drive = 0.0f;   // 0..1
    float bias = 0.0f;    // -1..1, negative morphs toward a symmetric clip
    float warmth = 0.0f;  // 0..1, low shelf up to +9 dB into the tube
    float tone = 0.0f;    // -1..1, tilt around 800 Hz
    float width = 1.0f;   // global width / 100 (0..2)
};

struct TubePreampDescription
{
    using Params = TubePreampParams;
    static constexpr EngineInfo info { "Tube Preamp", "tp", engineAccent, "Triode preamp: warm, mostly even harmonics", 0 };
    static constexpr std::array controls { percentControl ("tpDrive", "Drive", 0), percentControl ("tpBias", "Bias", -100),
                                           percentControl ("tpWarmth", "Warmth", 0), percentControl ("tpTone", "Tone", -100) };
    static constexpr auto fields = std::make_tuple (&Params::drive, &Params::bias, &Params::warmth, &Params::tone);
};

class TubePreampEngine
{
public:
    using Description = TubePreampDescription;
    using Params = Description::Params;
    static constexpr bool preparesWithParams = true;

    TubePreampEngine();

    void prepare (double sampleRate, const TubePreampParams& p);
    void reset();
    void setParameters (const TubePreampParams& p);
    void process (float* left, float* right, int numSamples);

    float gainReadingDb = 0.0f;

private:
    // Everything the per-sample path reads, recomputed in groups when their smoothed inputs move.
    struct Stage
    {
        // drive group
        float inputGain = 0.0f, inverseInputGain = 0.0f, makeupGain = 0.0f, wetMix = 0.0f, sagFeedback = 0.0f;
        double warmthGain = 0.0, postShelfCoeff = 0.0, postShelfAmount = 0.0;
        // bias group
        float operatingPoint = 0.0f, morphAmount = 0.0f, curveOffset = 0.0f, curveNormaliser = 0.0f, restGridLimit = 0.0f;
        // tone group
        double bassGainMinusOne = 0.0, trebleGainMinusOne = 0.0;
    };

    // Both channels' memories, left and right side by side: the channels run the same steps with
    // the same coefficients, so each step serves both.
    struct Channels
    {
        OnePoleTptOf<DoublePair> preShelf, postShelf, tone, dc;
        FloatPair envelope;
    };

    struct Peaks
    {
        float input = 0.0f, output = 0.0f;
    };

    void takeTargets();
    void stepSmoothers();
    void computeDriveGroup();
    void computeMakeupGain();
    void computeBiasGroup();
    void computeToneGroup();
    bool allSettled() const;
    bool render (float* left, float* right, int begin, int end, bool active, Peaks& peaks);

    template <bool Wet, bool Tone, bool Width>
    bool renderRun (float* left, float* right, int begin, int end, bool active, Peaks& peaks);

    TubePreampParams params;
    double sampleRate = 0.0;
    ParamSmoother drive, bias, warmth, tone, width;
    float attackCoeff = 0.0f, releaseCoeff = 0.0f;
    double g250 = 0.0;
    Stage stage;
    Channels channels;
    bool primePending = false;
};
