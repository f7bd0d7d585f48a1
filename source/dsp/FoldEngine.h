#pragma once

// Engine 10: wavefolder. The signal is folded back on itself through a sine curve with an offset
// angle (symmetry), normalised back to a level set by the fold, and blended with its half- or
// full-wave rectified form; each path is freed of DC by its own slow high-pass, width follows.
// Left and right share glides, weights and the offset; each has its own DC memories.

#include "BuildingBlocks.h"
#include "CrossFade.h"
#include "EngineContract.h"

struct FoldParams
{
    float fold = 0.0f;      // 0..1
    float symmetry = 0.0f;  // -1..1
    int rectify = 0;        // rectify choice
    float width = 1.0f;     // global width / 100 (0..2)
};

struct FoldDescription
{
    using Params = FoldParams;
    static constexpr EngineInfo info { "Fold", "fo", engineAccent, "Wavefolding and rectifying: synth-style harmonics", 2 };
    static constexpr const char* rectifiers[] = { "Off", "Half", "Full" };
    static constexpr std::array controls { percentControl ("foFold", "Fold", 0),
                                           percentControl ("foSymmetry", "Symmetry", -100),
                                           choiceControl ("foRectify", "Rectify", rectifiers) };
    static constexpr auto fields = std::make_tuple (&Params::fold, &Params::symmetry, &Params::rectify);
};

class FoldEngine
{
public:
    using Description = FoldDescription;
    using Params = Description::Params;
    static constexpr bool preparesWithParams = true;

    enum Rectify { off = 0, half = 1, full = 2 };

    FoldEngine(); // prepared at 44.1 kHz with the default record until told otherwise

    void prepare (double sampleRate, const FoldParams& p);
    void reset();
    void setParameters (const FoldParams& p);
    void process (float* left, float* right, int numSamples);

    float gainReadingDb = 0.0f;

private:
    // Everything one sample reads, from the glides and the fade as they stand.
    struct Stage
    {
        double depth = 0.0, offset = 0.0, offsetSine = 0.0, normaliser = 0.0;
        double direct = 1.0, rectified = 0.0;
    };

    // Both channels' DC memories, left and right side by side.
    struct Channels
    {
        OnePoleTptOf<DoublePair> foldDc;      // 2 Hz, on the folding difference
        OnePoleTptOf<DoublePair> rectifiedDc; // 5 Hz, on the rectified signal
    };

    void takeTargets();
    bool isNeutral() const;
    bool moving() const;
    void stepControls();
    Stage currentStage();
    void render (float* left, float* right, int begin, int end, const Stage& stage);

    template <bool Folds, bool DoubleSine, int Rectifier>
    void renderRun (float* left, float* right, int begin, int end, const Stage& stage);

    FoldParams params;
    double sampleRate = 44100.0;
    ParamGlide foldDepth, outputGain, symmetry;
    WidthStage width;
    int mode = off, previousMode = off;
    CrossFade fade;
    double cachedAngle = 0.0, cachedSine = 0.0;
    Channels channels;
};
