#pragma once

// Engine 12: three-band drive. A phase-compensated Linkwitz-Riley split into low, mid and high;
// each band is driven into one of three curves with a makeup that keeps its loudness, and only the
// DC-blocked distortion is added back onto the recombined (all-pass) signal. Since the wet path is
// an all-pass of the input, the dry path runs through the same all-pass so that a dry/wet mix does
// not comb. Both channels share coefficients, glides and gains, not memories.

#include "BuildingBlocks.h"
#include "ChunkGlide.h"
#include "CrossFade.h"
#include "EngineContract.h"

#include <array>

struct MultibandParams
{
    float lowDrive = 0.0f;          // 0..1
    float midDrive = 0.0f;          // 0..1
    float highDrive = 0.0f;         // 0..1
    float lowCrossover = 200.0f;    // Hz
    float highCrossover = 3000.0f;  // Hz
    int character = 0;              // character choice
    int solo = 0;                   // solo choice
    float width = 1.0f;             // global width / 100 (0..2)
};

struct MultibandDescription
{
    using Params = MultibandParams;
    static constexpr EngineInfo info { "Multiband", "ml", engineAccent, "Drive per band: low, mid and high", 2 };
    static constexpr const char* characters[] = { "Tape", "Tube", "Clip" };
    static constexpr const char* solos[] = { "Off", "Low", "Mid", "High" };
    static constexpr std::array controls { percentControl ("mlLowDrive", "Low Drive", 0),
                                           percentControl ("mlMidDrive", "Mid Drive", 0),
                                           percentControl ("mlHighDrive", "High Drive", 0),
                                           frequencyControl ("mlLowX", "Low X-Over", 40, 1000, 200),
                                           frequencyControl ("mlHighX", "High X-Over", 1000, 12000, 3000),
                                           choiceControl ("mlCharacter", "Character", characters),
                                           choiceControl ("mlSolo", "Solo", solos) };
    static constexpr auto fields = std::make_tuple (&Params::lowDrive, &Params::midDrive, &Params::highDrive,
                                                    &Params::lowCrossover, &Params::highCrossover,
                                                    &Params::character, &Params::solo);
};

//==============================================================================
// Three-way fourth-order Linkwitz-Riley split whose bands sum to an all-pass of the input: the
// low band passes the high split's all-pass so that it lines up with the two bands above it.
struct ThreeBandSplit
{
    struct Bands
    {
        DoublePair low, mid, high;
    };

    struct Frequencies
    {
        double low, high;
    };

    // The splits for the glided crossovers (natural logarithms) at a rate: the high split stays at
    // least 1.5 times the low one, both below 0.45 times the rate.
    static Frequencies frequenciesFor (double logLow, double logHigh, double rate);

    void setFrequencies (Frequencies f, double rate);
    void reset();
    void flush (double threshold);

    Bands split (DoublePair x)
    {
        const auto a = lowSplit.process (x);
        const DoublePair aboveLow = x - k * a.band - a.low;
        const DoublePair lowBand = lowSecond.process (a.low).low;
        const auto c = lowHighSecond.process (aboveLow);
        const DoublePair rest = aboveLow - k * c.band - c.low;
        const auto d = highSplit.process (rest);
        const DoublePair aboveHigh = rest - k * d.band - d.low;
        const DoublePair mid = highLowSecond.process (d.low).low;
        const auto f = highSecond.process (aboveHigh);
        const DoublePair high = aboveHigh - k * f.band - f.low;
        const DoublePair alignedLow = lowBand - twoK * lowAlign.process (lowBand).band;
        return { alignedLow, mid, high };
    }

    static inline const double k = std::sqrt (2.0); // Butterworth sections, Q 1 / sqrt 2
    static inline const double twoK = 2.0 * k;

    // A, B, C at the low split; D, E, F, G at the high split.
    SvfTptOf<DoublePair> lowSplit, lowSecond, lowHighSecond, highSplit, highLowSecond, highSecond, lowAlign;
};

class MultibandEngine
{
public:
    using Description = MultibandDescription;
    using Params = Description::Params;
    static constexpr bool preparesWithParams = true;
    static constexpr bool compensatesDry = true;

    static constexpr int numCharacters = 3;
    static constexpr int makeupPoints = 257;
    using MakeupTable = std::array<std::array<double, makeupPoints>, numCharacters>;

    // Per character and drive point j (drive j / 256): the gain that brings a Gaussian band of RMS
    // 0.1, driven into the curve, back to RMS 0.1. Built once per process, on first use.
    static const MakeupTable& makeupTable();

    // The makeup for a character at a band drive of 0..1, interpolated in the table.
    static double makeupFor (int character, double drive);

    // The band curves, unit slope at 0; the tube's bias follows the band drive.
    static double curve (int character, double v, double drive);

    void prepare (double sampleRate, const MultibandParams& p);
    void reset();
    void setParameters (const MultibandParams& p) { params = p; }
    void process (float* left, float* right, int numSamples);

    // The dry copy, once per host block at the host rate, through the same all-pass as the wet
    // path, by as much as the engine is faded in.
    void compensateDry (float* left, float* right, int numSamples, double hostRate);

    float gainReadingDb = 0.0f;

    // The tube curve's constants for one bias a: a, a / sqrt (a^2 + 1), (a^2 + 1)^1.5.
    struct TubeShape
    {
        double bias = 0.35, offset = 0.0, scale = 1.0;
    };

private:
    static constexpr int numBands = 3;

    struct BandGains
    {
        double pre = 0.0, post = 0.0, makeupCurrent = 1.0, makeupPrevious = 1.0;
    };

    // A band's gains along one chunk: start + i * step at its i-th sample.
    struct BandRamp
    {
        BandGains start, step;
        double endPre = 0.0;
        bool driven = false;
    };

    struct ChunkRamps
    {
        std::array<BandRamp, numBands> bands;
        int length = 0;
    };

    // The record's values as glide targets: clamped, the splits as natural logarithms.
    struct Targets
    {
        std::array<double, numBands> drive {};
        double logLowSplit = 0.0, logHighSplit = 0.0, width = 1.0;
    };
    static Targets targetsOf (const MultibandParams& p);

    void refreshGains (bool crossover);
    void refreshBand (int band);
    void clearEngineMemories();
    void atRest();
    ChunkRamps glideChunk (int m, const Targets& t);
    bool steady (const ChunkRamps& ramps) const;
    void generalLoop (float* left, float* right, const ChunkRamps& ramps);
    template <int character, bool everyBand>
    void steadyLoop (float* left, float* right, const ChunkRamps& ramps);
    void applyChunkWidth (float* left, float* right, int m, double w0, double w1) const;

    int soloTarget() const;
    double soloGainTarget (int band) const;

    MultibandParams params;
    double sampleRate = 44100.0;
    ChunkGlideFactor glideFactor;
    double fadeStep = 1.0, dcCoefficient = 0.0;

    std::array<double, numBands> drive {};
    double logLowSplit = 0.0, logHighSplit = 0.0, width = 1.0;

    std::array<BandGains, numBands> gains {};
    std::array<TubeShape, numBands> tube {};
    // What each band's gains were last computed from, so that a settled band skips the work.
    std::array<double, numBands> gainsDrive {};
    std::array<int, numBands> gainsCurrent {}, gainsPrevious {};

    bool active = false;
    double amount = 0.0;
    std::array<double, numBands> soloGain {};
    CrossFade characterFade; // from the previous character's curve to the current one
    int currentCharacter = 0, previousCharacter = 0;

    ThreeBandSplit engineSplit, drySplit;
    // The bands of one chunk, between the split and the curves of the steady loop.
    struct ChunkBands
    {
        DoublePair low[16], mid[16], high[16];
    } chunkBands;
    DoublePair previousDistortion, dcState;
    double dryAmount = 0.0;
};
