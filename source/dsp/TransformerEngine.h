#pragma once

// Engine 3: transformer iron. Only the band below the iron frequency is driven into the soft clipper
// and put back in place of itself; an optional high-frequency loss (a slightly resonant low-pass),
// width and a safety limiter follow. Left and right share coefficients, not memories.

#include "BuildingBlocks.h"
#include "EngineContract.h"

struct TransformerParams
{
    float drive = 0.0f;   // 0..1
    float iron = 80.0f;   // Hz
    float hfLoss = 0.0f;  // 0..1
    float width = 1.0f;   // global width / 100 (0..2)
};

struct TransformerDescription
{
    using Params = TransformerParams;
    static constexpr EngineInfo info { "Transformer", "tf", engineAccent, "Iron saturation that grows in the low end", 0 };
    static constexpr std::array controls { percentControl ("tfDrive", "Drive", 0),
                                           frequencyControl ("tfIron", "Iron", 20, 300, 80),
                                           percentControl ("tfHfLoss", "HF Loss", 0) };
    static constexpr auto fields = std::make_tuple (&Params::drive, &Params::iron, &Params::hfLoss);
};

class TransformerEngine
{
public:
    using Description = TransformerDescription;
    using Params = Description::Params;

    TransformerEngine();

    void prepare (double sampleRate);
    void reset();
    void setParameters (const TransformerParams& p);
    void process (float* left, float* right, int numSamples);

    float gainReadingDb = 0.0f;

private:
    // Derived from the smoothed drive (double), and the drive value it was derived for.
    struct DriveGroup
    {
        double inputGain = 1.0, inverseInputGain = 1.0, wetMix = 0.0, outputGain = 1.0;
        float computedFor = 0.0f;
    };

    // Both channels' memories side by side: the same steps with the same coefficients serve both.
    struct Channels
    {
        OnePoleTptOf<DoublePair> iron;
        SvfTptOf<DoublePair> hfLoss;
    };

    struct Peaks
    {
        float input = 0.0f, output = 0.0f;
    };

    void refreshFilters();
    void refreshDrive();
    bool isNeutral() const;
    bool coefficientsAreCurrent() const;
    void stepControls();
    void render (float* left, float* right, int begin, int end, Peaks& peaks);

    template <bool Driven, bool Loss, bool Wide>
    void renderRun (float* left, float* right, int begin, int end, Peaks& peaks);

    TransformerParams params;
    double sampleRate = 48000.0;
    ParamSmoother drive, iron, hfLoss, width;
    DriveGroup driveGroup;
    float ironComputedFor = 0.0f, hfLossComputedFor = 0.0f;
    int sampleCounter = 0;
    NeutralLatch neutral;
    Channels channels;
};
