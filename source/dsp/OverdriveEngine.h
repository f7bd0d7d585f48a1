#pragma once

// Engine 7: pedal-style overdrive. Only a mid band of each channel (720 Hz to 6 kHz) is amplified
// and clipped; the clipped band, stripped of DC, is added back to the clean signal, and a
// resonance-free low-pass sets the tone. Three clipping characters cross-fade when switched.
// Both channels share every coefficient and keep their own memories.

#include "BuildingBlocks.h"
#include "CrossFade.h"
#include "EngineContract.h"

struct OverdriveParams
{
    float drive = 0.0f;  // 0..1
    float tone = 0.0f;   // -1..1
    int mode = 0;        // mode choice
    float width = 1.0f;  // global width / 100 (0..2)
};

struct OverdriveDescription
{
    using Params = OverdriveParams;
    static constexpr EngineInfo info { "Overdrive", "od", engineAccent, "Diode and transistor overdrive: smooth to crunchy", 2 };
    static constexpr const char* modes[] = { "Diode", "Transistor", "Asymmetric" };
    static constexpr std::array controls { percentControl ("odDrive", "Drive", 0),
                                           percentControl ("odTone", "Tone", -100),
                                           choiceControl ("odMode", "Mode", modes) };
    static constexpr auto fields = std::make_tuple (&Params::drive, &Params::tone, &Params::mode);
};

class OverdriveEngine
{
public:
    using Description = OverdriveDescription;
    using Params = Description::Params;

    enum Mode { diode = 0, transistor = 1, asymmetric = 2 };

    void prepare (double sampleRate);
    void reset();
    void setParameters (const OverdriveParams& p);
    void process (float* left, float* right, int numSamples);

    // The clipping curve of a mode at v.
    static double clip (int mode, double v);

    // Makeup gain in dB for a mode at a drive of 0..1 (clamped), interpolated in the tuning table.
    static double makeupDb (int mode, double drive);

    // The tone low-pass cut-off the filter is designed for now, in Hz.
    double toneCutoffHz() const { return designedToneHz; }

    float gainReadingDb = 0.0f;

private:
    // Both channels' memories, left and right side by side.
    struct Memories
    {
        OnePoleTptOf<DoublePair> bandHighPass; // 720 Hz: its high part feeds the band
        OnePoleTptOf<DoublePair> bandLowPass;  // 6000 Hz: its low part is the band
        OnePoleTptOf<DoublePair> dcBlock;      // 10 Hz: its low part is taken off the clipped band
        SvfTptOf<DoublePair> tone;

        void clear();
        void flush();
    };

    void takeTargets();
    void updateTone();
    bool isBypassed() const;
    bool perSampleValuesSettled() const;

    // Samples [begin, end) with drive gain, makeup, wet mix and mode held.
    template <int mode>
    void runSettled (float* left, float* right, int begin, int end);
    // Samples [begin, end), stepping the per-sample glides and the cross-fade on every sample.
    void runGliding (float* left, float* right, int begin, int end);

    OverdriveParams params;
    double sampleRate = 44100.0;

    ParamGlide driveGain { 1.0, 1.0, 0.0 };
    ParamGlide makeup { 1.0, 1.0, 0.0 };
    ParamGlide wetMix { 0.0, 0.0, 0.0 };
    ParamGlide tone { 0.0, 0.0, 0.0 };
    WidthStage width;

    int currentMode = diode;
    int previousMode = diode;
    CrossFade modeFade;

    double designedTone = 0.0;    // the tone value the coefficients were last computed for
    double designedToneHz = 0.0;  // and their cut-off
    NeutralLatch bypass;
    Memories memories;
};
