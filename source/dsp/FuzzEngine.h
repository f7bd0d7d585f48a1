#pragma once

// Engine 8: a two-transistor fuzz. A high-passed input is driven into an asymmetric curve whose
// knee depends on the transistor type; negative bias starves it through a dead zone, germanium
// loses drive on quiet passages (sag); a low-pass and DC blocker after the curve, a tilt tone and
// an optional downward expander follow, then width. Channels share every glide and coefficient
// and keep their own filter, level and gate memories.

#include "BuildingBlocks.h"
#include "CrossFade.h"
#include "EngineContract.h"
#include "ExactCompare.h"

struct FuzzParams
{
    float fuzz = 0.0f;   // 0..1
    float bias = 0.0f;   // -1..1
    int type = 0;        // type choice
    float tone = 0.0f;   // -1..1
    float gate = 0.0f;   // 0..1
    float width = 1.0f;  // global width / 100 (0..2)
};

struct FuzzDescription
{
    using Params = FuzzParams;
    static constexpr EngineInfo info { "Fuzz", "fz", engineAccent, "Fuzz: gated, splatty, woolly or bright", 2 };
    static constexpr const char* types[] = { "Germanium", "Silicon" };
    static constexpr std::array controls { percentControl ("fzFuzz", "Fuzz", 0),
                                           percentControl ("fzBias", "Bias", -100),
                                           choiceControl ("fzType", "Type", types),
                                           percentControl ("fzTone", "Tone", -100),
                                           percentControl ("fzGate", "Gate", 0) };
    static constexpr auto fields = std::make_tuple (&Params::fuzz, &Params::bias, &Params::type,
                                                    &Params::tone, &Params::gate);
};

class FuzzEngine
{
public:
    using Description = FuzzDescription;
    using Params = Description::Params;

    void prepare (double sampleRate);
    void reset();
    void setParameters (const FuzzParams& p);
    void process (float* left, float* right, int numSamples);

    // Where a type change stands: the curve cross-fade (0..1) and the type blend the corners follow.
    double curveFadePosition() const { return fade.progress; }
    double typeBlend() const { return glides.typeBlend.current; }

    float gainReadingDb = 0.0f;

    // The clip curve (single precision): positive half towards +1, negative half towards
    // -negativeScale; type 0 germanium (soft knee), 1 silicon (harder knee).
    static float curve (int type, float v, float negativeScale);

private:
    static constexpr int chunkLength = 16; // control-rate work runs once per chunk

    struct Glides
    {
        ParamGlide drive, output, wetMix, tone, bias, typeBlend, gate;
    };

    // The values of the curve stage that move linearly across a chunk.
    struct Shape
    {
        double biasOffset = 0.0, negativeScale = 0.0, deadZone = 0.0, dcCurrent = 0.0, dcPrevious = 0.0;
    };

    // Both channels' memories, left and right side by side.
    struct Channels
    {
        OnePoleTptOf<DoublePair> inputHighPass, dcBlocker, tilt;
        SvfTptOf<DoublePair> lowPass;
        DoublePair meanSquare, sag, envelope, gateGain;
    };

    // What each chunk derives from the glides; recomputed only when its inputs move.
    struct ChunkCoefficients
    {
        double blend = -1.0, tone = -2.0, gate = -1.0; // the glide values they were computed for
        double highPassG = 0.0, tiltGain = 1.0, threshold = 0.0;
    };

    struct Peaks
    {
        float input = 0.0f, output = 0.0f;
    };

    // What the chunk's curve targets were computed from; the same inputs give the same targets.
    struct TargetKey
    {
        double blend = -1.0, bias = 0.0;
        int currentType = -1, previousType = -1;
        bool fading = false;
        bool operator== (const TargetKey& o) const
        {
            return isExactly (blend, o.blend) && isExactly (bias, o.bias) && currentType == o.currentType && previousType == o.previousType && fading == o.fading;
        }
    };

    // One chunk's samples between its passes, kept here so that no call has to clear them.
    struct Scratch
    {
        DoublePair dry[chunkLength], wet[chunkLength];
    };

    void takeTargets();
    Shape shapeTargets (double blend, double bias) const;
    void updateChunkCoefficients (double blend, double tone, double gate);
    void processChunk (float* left, float* right, int m, double blend, double gate, Peaks& peaks);

    FuzzParams params;
    double sampleRate = 44100.0;
    Glides glides;
    WidthStage width;
    CrossFade fade;
    int currentType = 0, previousType = 0;
    Shape shape;
    double meanSquareCoeff = 0.0, attackCoeff = 0.0, releaseCoeff = 0.0, openCoeff = 0.0, closeCoeff = 0.0;
    ChunkCoefficients chunk;
    Channels channels;
    NeutralLatch neutral;
    TargetKey targetKey;
    Shape chunkTargets;
    Scratch scratch;
};
