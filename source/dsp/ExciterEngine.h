#pragma once

// Engine 6: harmonic exciter above a frequency. Each channel's band above the frequency is
// normalised by its own peak envelope, shaped by second and third Chebyshev polynomials, stripped
// of whatever still follows the band itself, high-passed again and added to the dry signal.

#include "BuildingBlocks.h"
#include "EngineContract.h"
#include "LogGlide.h"

struct ExciterParams
{
    float amount = 0.0f;        // 0..1
    float frequency = 3000.0f;  // Hz
    float harmonics = 0.0f;     // -1..1
    float width = 1.0f;         // global width / 100 (0..2)
};

struct ExciterDescription
{
    using Params = ExciterParams;
    static constexpr EngineInfo info { "Exciter", "ex", engineAccent, "Adds harmonics above a frequency: air and presence", 0 };
    static constexpr std::array controls { percentControl ("exAmount", "Amount", 0),
                                           frequencyControl ("exFreq", "Freq", 1000, 16000, 3000),
                                           percentControl ("exHarmonics", "Even / Odd", -100) };
    static constexpr auto fields = std::make_tuple (&Params::amount, &Params::frequency, &Params::harmonics);
};

class ExciterEngine
{
public:
    using Description = ExciterDescription;
    using Params = Description::Params;
    static constexpr bool preparesWithParams = true;

    ExciterEngine();

    void prepare (double sampleRate, const ExciterParams& p);
    void reset();
    void setParameters (const ExciterParams& p);
    void process (float* left, float* right, int numSamples);

    // The frequency the high-pass sections are designed for now (after the Nyquist clamp).
    double highPassFrequency() const { return highPassHz; }

    float gainReadingDb = 0.0f;

private:
    // Both channels' generator memories, one lane each.
    struct Generator
    {
        SvfTptOf<DoublePair> bandSplit, output;
        DoublePair envelope, correlation, power;
    };

    struct CallState
    {
        float inputPeak = 0.0f;
        float outputPeak = 0.0f;
        bool active = false;
    };

    // Samples [begin, end) with every smoothed value and coefficient held.
    void processSpan (float* left, float* right, int begin, int end, CallState& call);

    void takeTargets();
    bool smoothersMoving() const;
    void stepSmoothers();
    void updateHighPass();
    void updateHarmonicWeights();

    ExciterParams params;
    double sampleRate = 0.0;

    ParamSmoother amount, harmonics;
    ParamSmoother width { 1.0f, 1.0f, 0.0f };
    LogGlide frequency;

    double weightEven = 0.0, weightOdd = 0.0; // cos phi and sin phi
    double envelopeDecay = 0.0;
    double correlationSmoothing = 0.0;
    double highPassHz = 0.0;
    bool prime = true;

    Generator generator;
};
