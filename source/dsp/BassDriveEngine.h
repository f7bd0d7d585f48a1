#pragma once

// Engine 13: bass drive above a clean split. A fourth-order Linkwitz-Riley split keeps the lows
// clean; the band above it is driven into a curve that grit morphs from a biased tube through a
// cubic soft clip to an asymmetric hard clip (with a presence lift for positive grit), and only the
// DC-blocked distortion products are blended onto the recombined all-pass signal. The dry path can
// be given the same all-pass, so that a dry/wet mix does not comb.

#include "BuildingBlocks.h"
#include "ChunkGlide.h"
#include "EngineContract.h"

#include <array>

struct BassDriveParams
{
    float drive = 0.0f;        // 0..1
    float crossover = 120.0f;  // Hz
    float grit = 0.0f;         // -1..1
    float blend = 1.0f;        // 0..1
    float width = 1.0f;        // global width / 100 (0..2)
};

struct BassDriveDescription
{
    using Params = BassDriveParams;
    static constexpr EngineInfo info { "Bass Drive", "bd", engineAccent, "Drive above a split, the low end left clean", 2 };
    static constexpr std::array controls { percentControl ("bdDrive", "Drive", 0),
                                           frequencyControl ("bdXover", "Clean Below", 40, 400, 120),
                                           percentControl ("bdGrit", "Grit", -100),
                                           percentControl ("bdBlend", "Blend", 0, 100) };
    static constexpr auto fields = std::make_tuple (&Params::drive, &Params::crossover, &Params::grit,
                                                    &Params::blend);
};

//==============================================================================
// The gain that brings a Gaussian band of RMS 0.1 back to RMS 0.1 after the drive curve, per grit
// (row i: grit i / 16 - 1) and drive (column j: drive j / 128). One per process, built on first use.
struct BassDriveMakeupTable
{
    static constexpr int gritSteps = 32, driveSteps = 128;
    std::array<std::array<double, driveSteps + 1>, gritSteps + 1> gain {};

    BassDriveMakeupTable();
};

const BassDriveMakeupTable& bassDriveMakeupTable();

// The split into a clean low band and the band above it, both channels at once: two low-pass and
// two high-pass Butterworth sections at one frequency, whose outputs sum to an all-pass. The four
// sections share one set of coefficients. The first low-pass and the first high-pass section run
// the same steps on the same input from the same rest, so their memories are always equal: one
// memory serves both, and its low and high-pass outputs feed the second sections.
struct BassDriveSplit
{
    struct Memory
    {
        DoublePair ic1, ic2;
    };

    SvfTptOf<DoublePair> section; // the coefficients; its own memories are not used
    Memory first, lowSecond, highSecond;

    struct Bands
    {
        DoublePair low, high;
    };

    void design (double frequency, double sampleRate);
    void reset();
    void flush (double threshold);

    Bands process (DoublePair x)
    {
        const auto out = run (first, x);
        const DoublePair high = x - section.k * out.band - out.low;
        return { run (lowSecond, out.low).low, highPass (highSecond, high) };
    }

private:
    SvfTptOf<DoublePair>::Outputs run (Memory& memory, DoublePair x)
    {
        section.ic1 = memory.ic1;
        section.ic2 = memory.ic2;
        const auto out = section.process (x);
        memory = { section.ic1, section.ic2 };
        return out;
    }

    DoublePair highPass (Memory& memory, DoublePair x)
    {
        const auto out = run (memory, x);
        return x - section.k * out.band - out.low;
    }
};

//==============================================================================
class BassDriveEngine
{
public:
    using Description = BassDriveDescription;
    using Params = Description::Params;
    static constexpr bool preparesWithParams = true;
    static constexpr bool compensatesDry = true;

    void prepare (double sampleRate, const BassDriveParams& p);
    void reset();
    void setParameters (const BassDriveParams& p) { params = p; }
    void process (float* left, float* right, int numSamples);

    // Gives the dry copy, at the host rate, the all-pass the engine's split gives the wet signal,
    // faded in and out with the engine.
    void compensateDry (float* left, float* right, int numSamples, double hostRate);

    // The split frequency the filters follow now, and how far the engine is faded in (0..1).
    double splitFrequency() const { return std::exp (splitLog.current); }
    double activeAmount() const { return amount; }

    float gainReadingDb = 0.0f;

private:
    // What the sample loop reads, derived from the glided drive and grit.
    struct Shaping
    {
        double preGain = 0.0, makeup = 1.0;
        double tubeBias = 0.35, tubeOffset = 0.0, tubeScale = 1.0; // a, a / sqrt(a^2 + 1), (a^2 + 1)^1.5
        double presenceWeight = 0.0;
    };

    // The values ramped across a chunk, at its start and its end.
    struct Ramp
    {
        double preGain0, preGain1, makeup0, makeup1, grit0, grit1, blend0, blend1;
    };

    void takeTargets();
    void refreshShaping (bool withSplit);
    void clearWetMemories();
    void flushWetMemories();
    bool settled() const;
    template <int Side, bool Lifts>
    void renderSettled (float* left, float* right, int n, float& inputPeak, float& outputPeak);
    void renderChunk (float* left, float* right, int m, const Ramp& ramp);
    template <int Side>
    void renderDriven (float* left, float* right, int m, const Ramp& ramp);

    BassDriveParams params;
    const BassDriveMakeupTable* table = nullptr;
    double sampleRate = 44100.0;
    ChunkGlideFactor glideFactor;
    double fadeStep = 1.0, dcCoefficient = 0.0, presenceG = 0.0;

    ChunkGlide drive, grit, blend, splitLog, width { 1.0, 1.0 };
    double shapedDrive = -1.0, shapedGrit = -2.0; // the inputs Shaping was last derived from
    Shaping shaping;

    bool active = false;
    double amount = 0.0, dryAmount = 0.0;

    BassDriveSplit split, drySplit;
    SvfTptOf<DoublePair> presence;
    DoublePair previousDifference, dcState;
};
