#pragma once

// Engine 9: distortion with three clipping circuits: an op-amp stage whose gain is band-limited by
// a gain-bandwidth product before a soft clip, a plain hard clipper, and a two-stage metal circuit
// with a mid scoop between its stages. A "tight" high-pass ahead of the circuits takes low end out
// before it is distorted; a matched two-pole low-pass whose corner follows the type and the tone
// control comes after. Both channels share every glide and coefficient, not their memories.

#include "BuildingBlocks.h"
#include "CrossFade.h"
#include "EngineContract.h"

#include <limits>

struct DistortionParams
{
    float drive = 0.0f;  // 0..1
    int type = 0;        // type choice
    float tight = 0.0f;  // Hz, 0 off
    float tone = 0.0f;   // -1..1
    float width = 1.0f;  // global width / 100 (0..2)
};

struct DistortionDescription
{
    using Params = DistortionParams;
    static constexpr EngineInfo info { "Distortion", "di", engineAccent, "Hard op-amp and metal distortion with a tight low end", 2 };
    static constexpr const char* types[] = { "Op-Amp", "Hard", "Metal" };
    static constexpr std::array controls { percentControl ("diDrive", "Drive", 0),
                                           choiceControl ("diType", "Type", types),
                                           plainControl ("diTight", "Tight", 0, 500, 0, "Hz", ValueText::integerOrOff, ControlScale::centredAt100Hz),
                                           percentControl ("diTone", "Tone", -100) };
    static constexpr auto fields = std::make_tuple (&Params::drive, &Params::type, &Params::tight,
                                                    &Params::tone);
};

class DistortionEngine
{
public:
    using Description = DistortionDescription;
    using Params = Description::Params;

    enum Circuit { opAmp = 0, hard = 1, metal = 2 };

    DistortionEngine();

    void prepare (double sampleRate);
    void reset();
    void setParameters (const DistortionParams& p);
    void process (float* left, float* right, int numSamples);

    // The tone low-pass corner for a tone setting (-1..1) and a type corner, before the clamp to
    // the engine rate: the type corner times 2^(1.6 tone), kept within 500 to 16000 Hz.
    static double toneCornerHz (double tone, double typeCorner);

    float gainReadingDb = 0.0f;

private:
    // Both channels' memories side by side: the same steps with the same coefficients serve both.
    struct ToneLowpass
    {
        double b0 = 1.0, b1 = 0.0, a1 = 0.0, a2 = 0.0;
        DoublePair lastInput, lastOutput, outputBefore;
    };

    struct Channels
    {
        SvfTptOf<DoublePair> tight;
        OnePoleTptOf<DoublePair> opAmpLowSplit, gainBandwidth;
        SvfTptOf<DoublePair> metalHighPass, metalScoop;
        ToneLowpass tone;

        void clear();
        void flush();
    };

    // What each 16-sample chunk derives from its glides, and the glide values it was derived from.
    struct ChunkDesign
    {
        bool tightOn = false;
        double metalFirstGain = 0.0, metalSecondGainOverClip = 0.0;
        // Not a number until the first design: nothing compares equal to it.
        double toneFor = std::numeric_limits<double>::quiet_NaN(), cornerFor = toneFor, tightFor = toneFor, driveFor = toneFor;
    };

    // The call's input and output peaks, taken as the samples pass.
    struct Peaks
    {
        float input = 0.0f, output = 0.0f;
    };

    void takeGlideTargets();
    void designChunk (Channels& c, ChunkDesign& d, double tone, double corner, double tight, double drive) const;
    void render (float* left, float* right, int n, Peaks& peaks);

    template <int Current, int Previous>
    void renderCall (float* left, float* right, int n, Peaks& peaks);

    DistortionParams params;
    double sampleRate = 48000.0;

    ParamGlide driveGain, outputGain, wetMix, tone, tight, typeCorner;
    WidthStage width;

    int currentType = opAmp, previousType = opAmp;
    CrossFade fade;

    bool neutralFlag = false;
    ChunkDesign design;
    Channels channels;
};
