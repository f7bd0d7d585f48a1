#pragma once

// Engine 5: not a waveshaper. Two synthetic harmonic series are added on top of the signal: warmth
// (a low shelf and a pure second harmonic, the square of a band-limited copy minus its own running
// mean square) and edge (a high shelf and a pure third harmonic, a Chebyshev term of a band-limited
// copy). Each path has its band, its route (stereo, mid or side) and its amount; a balance weighs
// the two. A change of band, route or clip cross-fades from a snapshot of the old core to the new.

#include "BuildingBlocks.h"
#include "EngineContract.h"

struct HarmonicsParams
{
    float warmth = 0.0f;     // 0..1
    float warmthThd = 1.0f;  // 0..1
    float balance = 0.0f;    // -1..1
    float edgeThd = 1.0f;    // 0..1
    float edge = 0.0f;       // 0..1
    int hardness = 0;        // clip choice
    int warmthFilter = 0;    // filter choice
    int warmthRoute = 0;     // route choice
    int edgeFilter = 0;      // filter choice
    int edgeRoute = 0;       // route choice
    float width = 1.0f;      // global width / 100 (0..2)
};

struct HarmonicsDescription
{
    using Params = HarmonicsParams;
    static constexpr EngineInfo info { "Harmonics", "ha", engineAccent, "Corvenne Lumen's warmth and edge harmonics", 0 };
    static constexpr const char* clips[] = { "Soft", "Hard" };
    static constexpr const char* filters[] = { "Full", "Low", "Mid", "HiMid", "High" };
    static constexpr const char* routes[] = { "Stereo", "Mid", "Side" };
    static constexpr std::array controls { percentControl ("haWarmth", "Warmth", 0),
                                           percentControl ("haWThd", "W THD", 0, 100),
                                           percentControl ("haBalance", "Balance", -100),
                                           percentControl ("haEThd", "E THD", 0, 100),
                                           percentControl ("haEdge", "Edge", 0),
                                           choiceControl ("haHardness", "Clip", clips),
                                           choiceControl ("haWFilter", "W Filter", filters),
                                           choiceControl ("haWRoute", "W Route", routes),
                                           choiceControl ("haEFilter", "E Filter", filters),
                                           choiceControl ("haERoute", "E Route", routes) };
    static constexpr auto fields = std::make_tuple (&Params::warmth, &Params::warmthThd, &Params::balance,
                                                    &Params::edgeThd, &Params::edge, &Params::hardness,
                                                    &Params::warmthFilter, &Params::warmthRoute,
                                                    &Params::edgeFilter, &Params::edgeRoute);
};

//==============================================================================
// What a record asks for: seven continuous values the engine glides, and the switches a core is
// built around (a change of any switch cross-fades).
struct HarmonicsTargets
{
    float warmth = 0.0f, edge = 0.0f, balance = 0.5f; // balance 0..1, 0.5 in the middle
    float warmthShelfDb = 0.0f, edgeShelfDb = 0.0f;
    float warmthAmount = 0.0f, edgeAmount = 0.0f;
    int warmthFilter = 0, edgeFilter = 0, warmthRoute = 0, edgeRoute = 0;
    bool clip = false;

    static HarmonicsTargets from (const HarmonicsParams& p);
    bool sameSwitches (const HarmonicsTargets& o) const;
};

// The glided values a core is configured from, in the order of HarmonicsTargets.
struct HarmonicsSmoothed
{
    ParamSmoother warmth, edge, balance, warmthShelfDb, edgeShelfDb, warmthAmount, edgeAmount;

    void snapTo (const HarmonicsTargets& t);
    bool settledOn (const HarmonicsTargets& t) const;
    void advance (const HarmonicsTargets& t, float coefficient);
};

// Cookbook shelf (slope 0.9) in direct form I, designed and run in one precision.
template <typename T>
struct HarmonicsShelfOf
{
    T b0 = T (1), b1 = T (0), b2 = T (0), a1 = T (0), a2 = T (0);
    T x1 = T (0), x2 = T (0), y1 = T (0), y2 = T (0);

    void design (bool high, double frequency, float gainDb, double rate);
    void clear() { x1 = x2 = y1 = y2 = T (0); }
    void flush();

    T process (T x)
    {
        const T y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// The single-precision shelf, or the double one at engine rates above 100 kHz, where a float
// pole at 120 Hz sits too close to 1.
struct HarmonicsShelf
{
    bool wide = false;
    HarmonicsShelfOf<float> narrow;
    HarmonicsShelfOf<double> wideShelf;

    void design (bool high, double frequency, float gainDb, double rate);
    void clear();
    void flush();
    double process (double x) { return wide ? wideShelf.process (x) : double (narrow.process (float (x))); }
};

// Two cascaded one-poles at the low-pass corner, less the same pair at the high-pass corner.
struct HarmonicsBand
{
    double lowCoeff = 0.0, highCoeff = 0.0;
    bool hasHighPass = false;
    double low1 = 0.0, low2 = 0.0, high1 = 0.0, high2 = 0.0;

    void setFilter (int setting, double rate);
    void clear() { low1 = low2 = high1 = high2 = 0.0; }
    void flush();

    double process (double x)
    {
        low1 = (1.0 - lowCoeff) * x + lowCoeff * low1;
        low2 = (1.0 - lowCoeff) * low1 + lowCoeff * low2;
        if (! hasHighPass)
            return low2;
        high1 = (1.0 - highCoeff) * low2 + highCoeff * high1;
        high2 = (1.0 - highCoeff) * high1 + highCoeff * high2;
        return low2 - high2;
    }
};

// One complete processing core: settings, and two signal sets (left or mid in set 0, right or
// side in set 1, with identical coefficients).
struct HarmonicsCore
{
    struct Set
    {
        HarmonicsBand warmthBand, edgeBand;
        HarmonicsShelf warmthShelf, edgeShelf;
        double meanSquare = 0.0;
    };

    double rate = 44100.0;
    double meanSquareCoeff = 0.0;
    bool enabled = false;
    float w = 0.0f, e = 0.0f, warmthAmount = 0.0f, edgeAmount = 0.0f;
    float warmthGain = 1.0f, edgeGain = 1.0f;
    bool clip = false;
    int warmthFilter = 0, edgeFilter = 0, warmthRoute = 0, edgeRoute = 0;
    Set sets[2];

    void prepare (double newRate);
    void clear();
    void flush();
    void configure (const HarmonicsSmoothed& values, const HarmonicsTargets& switches);
    bool idle() const;
    void process (float* left, float* right, int n);

private:
    double warmthOf (double x, Set& set);
    double edgeOf (double x, Set& set);
    void processAnyRoute (float* left, float* right, int n);
    template <typename Shelf>
    void processStereoRoutes (float* left, float* right, int n);
};

//==============================================================================
class HarmonicsEngine
{
public:
    using Description = HarmonicsDescription;
    using Params = Description::Params;
    static constexpr bool preparesWithParams = true;

    void prepare (double sampleRate, const HarmonicsParams& p);
    void reset();
    void setParameters (const HarmonicsParams& p);
    void process (float* left, float* right, int numSamples);

    // Samples of the core cross-fade still to run (0 when none runs).
    int crossFadeRemaining() const { return fade.length - fade.counter; }
    bool shelvesRunInDoublePrecision() const { return coreA.sets[0].warmthShelf.wide; }

    float gainReadingDb = 0.0f;

private:
    // Linear blend from the old core's output to the new one's: weight (counter + 1) / length on
    // the sample it steps, the new output alone once the counter has reached the length.
    struct CoreFade
    {
        int length = 1, counter = 1;

        bool running() const { return counter < length; }
        void restart() { counter = 0; }
        void finish() { counter = length; }
        void blend (float* left, float* right, const float* oldLeft, const float* oldRight, int n);
    };

    bool crossFading() const { return fade.running(); }
    void processChunk (float* left, float* right, int k);

    HarmonicsParams params;
    double sampleRate = 44100.0;
    HarmonicsTargets targets, previousTargets;
    HarmonicsSmoothed smoothed;
    ParamSmoother width { 1.0f, 1.0f, 0.0f };
    float groupCoeff = 0.0f;
    CoreFade fade;
    HarmonicsCore coreA, coreB;
};
