#pragma once

// Engine 11: bitcrusher. Sample-and-hold at a reduced rate (one hold clock for both channels,
// optionally jittered, optionally fed through a fourth-order Butterworth anti-alias low-pass), then
// rounding to a coarser word length, then the global width.

#include "BuildingBlocks.h"
#include "ChunkGlide.h"
#include "EngineContract.h"
#include "NoiseSource.h"

struct BitcrushParams
{
    float bits = 24.0f;     // 1..24
    float rate = 48000.0f;  // Hz
    float jitter = 0.0f;    // 0..1
    int smooth = 0;         // anti-alias choice
    float width = 1.0f;     // global width / 100 (0..2)
};

struct BitcrushDescription
{
    using Params = BitcrushParams;
    static constexpr EngineInfo info { "Bitcrush", "bc", engineAccent, "Bit depth and sample rate reduction", 0 };
    static constexpr const char* offOn[] = { "Off", "On" };
    static constexpr std::array controls { plainControl ("bcBits", "Bits", 1, 24, 24, "bit", ValueText::integer),
                                           frequencyControl ("bcRate", "Sample Rate", 500, 48000, 48000),
                                           percentControl ("bcJitter", "Jitter", 0),
                                           choiceControl ("bcSmooth", "Anti-Alias", offOn) };
    static constexpr auto fields = std::make_tuple (&Params::bits, &Params::rate, &Params::jitter,
                                                    &Params::smooth);
};

class BitcrushEngine
{
public:
    using Description = BitcrushDescription;
    using Params = Description::Params;
    static constexpr bool preparesWithParams = true;

    // Glides, coefficients and the hold clock's increment move once per chunk of this many samples.
    static constexpr int chunkLength = 16;
    static constexpr uint32_t jitterSeed = 0x9E3779B9u;

    void prepare (double sampleRate, const BitcrushParams& p);
    void reset();
    void setParameters (const BitcrushParams& p) { params = p; }
    void process (float* left, float* right, int numSamples);

    bool reducesRate() const { return rateReductionOn; }
    bool quantises() const { return quantiserOn; }

    float gainReadingDb = 0.0f;

private:
    struct Glided
    {
        double bitDepth = 24.0, logRate = 0.0, jitter = 0.0, width = 1.0;
    };

    Glided targets() const;
    void refreshDerived();
    double nextJitterFactor();
    void reduceRate (float* left, float* right, int n);
    void holdUnfiltered (float* left, float* right, int n);
    void holdFiltered (float* left, float* right, int n);
    void quantise (float* data, int n) const;
    bool smoothOn() const { return params.smooth != 0; }

    BitcrushParams params;
    double sampleRate = 44100.0;
    ChunkGlideFactor glideFactor;
    Glided glided;
    Glided derivedFor; // the bit depth and log-rate the derived values were last computed for

    bool quantiserOn = false;
    float step = 0.25f, stepReciprocal = 4.0f;
    bool rateReductionOn = false;
    double reducedRate = 48000.0, phaseIncrement = 0.0, phase = 1.0, jitterFactor = 1.0;
    float heldLeft = 0.0f, heldRight = 0.0f;

    // Both channels' anti-alias low-pass, one lane each: two sections make the fourth order.
    SvfTptOf<DoublePair> antiAliasFirst, antiAliasSecond;
    bool filterPrimed = false;
    float filterBlend = 0.0f, blendStep = 1.0f;

    NoiseSource jitterSource { jitterSeed };
};
