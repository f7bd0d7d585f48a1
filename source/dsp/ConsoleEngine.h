#pragma once

// Engine 4: a mixing-desk channel of one of four decades. Each desk has its own saturation curve,
// evaluated around a bias point and re-centred, an input scale, a makeup law and two gentle
// shelves; a desk change blends the two curves over 10 ms. Then crosstalk between the channels,
// seeded hiss, width and a safety limiter.

#include "BuildingBlocks.h"
#include "CrossFade.h"
#include "EngineContract.h"
#include "NoiseSource.h"

struct ConsoleParams
{
    float drive = 0.0f;      // 0..1
    int desk = 1;            // desk choice
    float noise = 0.0f;      // 0..1
    float crosstalk = 0.0f;  // 0..1
    float width = 1.0f;      // global width / 100 (0..2)
};

struct ConsoleDescription
{
    using Params = ConsoleParams;
    static constexpr EngineInfo info { "Console", "co", engineAccent, "Desk channel drive, by decade: subtle glue and colour", 2 };
    static constexpr const char* desks[] = { "'60s Valve Desk", "'70s Desk", "'80s Desk", "'90s Desk" };
    static constexpr std::array controls { percentControl ("coDrive", "Drive", 0),
                                           choiceControl ("coDesk", "Desk", desks, 1),
                                           noiseControl ("coNoise", "Noise"),
                                           percentControl ("coCrosstalk", "Crosstalk", 0) };
    static constexpr auto fields = std::make_tuple (&Params::drive, &Params::desk, &Params::noise,
                                                    &Params::crosstalk);
};

class ConsoleEngine
{
public:
    using Description = ConsoleDescription;
    using Params = Description::Params;
    static constexpr int deskCount = 4;

    ConsoleEngine();

    void prepare (double sampleRate);
    void reset();
    void setParameters (const ConsoleParams& p);
    void process (float* left, float* right, int numSamples);

    // The saturation curve of a desk (0..3), without bias or scaling; the pair form runs both
    // channels at once, lane by lane exactly as the scalar form.
    static double deskCurve (int desk, double x);
    static DoublePair deskCurve (int desk, DoublePair x);

    // Where the desk blend stands: 1 when no blend runs.
    double deskBlendProgress() const { return deskFade.progress; }
    int deskInUse() const { return activeDesk; }

    float gainReadingDb = 0.0f;

private:
    struct DeskDrive
    {
        double inputGain = 0.0;
        double outputNormaliser = 0.0;
    };

    // Both channels' memories, one lane each.
    struct Filters
    {
        OnePoleTptOf<DoublePair> dcBlock, lowShelf, highShelf;
        OnePoleTptOf<DoublePair> crosstalk; // each lane is fed the other channel
        SvfTptOf<DoublePair> hissLowpass;
    };

    // What the desk stage of one desk reads, gathered once per stretch, each value already in
    // both lanes.
    struct Stage
    {
        DoublePair inputGain, bias, biasValue, outputNormaliser;
        DoublePair wetMix, lowShelfGainMinusOne, highShelfGainMinusOne;
    };
    Stage stageFor (int desk) const;

    struct Peaks
    {
        FloatPair input { 0.0f }, output { 0.0f };
    };

    // The desk stage: curve, mix, DC removal, shelves. With a desk index as template argument the
    // curve is that desk's and no blend runs; with -1 the desk in use is looked up and blended
    // with the previous one while the desk fade runs.
    template <int Desk>
    DoublePair deskStage (DoublePair x, Filters& f, const Stage& k) const;

    // Samples [begin, end) with every control and the desk fade held where they are.
    template <int Desk>
    void processSpan (float* left, float* right, int begin, int end, Peaks& peaks);

    bool isGliding() const;
    void stepControls();
    void updateDriveGroup();
    void updateShelfGains();
    bool isNeutral() const;

    ConsoleParams params;
    double sampleRate = 48000.0;

    ParamSmoother drive, noise, crosstalk;
    ParamSmoother width { 1.0f, 1.0f, 0.0f };
    ParamSmoother lowShelfDb, highShelfDb;

    int selectedDesk = 1, activeDesk = 1, previousDesk = 1;
    CrossFade deskFade;

    double biasValue[deskCount] {};   // f(x0) of each desk
    double inverseSlope[deskCount] {}; // 1 / f'(x0), from a central difference

    DeskDrive deskDrive[deskCount];
    double wetMix = 0.0;
    float driveComputedFor = -1.0f;

    double lowShelfGainMinusOne = 0.0, highShelfGainMinusOne = 0.0;
    float lowShelfComputedFor = 0.0f, highShelfComputedFor = 0.0f;

    double hissLevel = 0.0;
    NoiseSource hiss[2] { NoiseSource (0x9e3779b9u), NoiseSource (0x7f4a7c15u) };

    NeutralLatch neutral;
    Filters filters;
};
