#pragma once

// Tape machine: record pre-emphasis, a biased soft saturator with part of its high-frequency
// residue restored, the matching de-emphasis, a speed-dependent roll-off, a head bump with a dip
// above it, a tilt tone, width and a safety limiter. Both channels share every coefficient.

#include "BuildingBlocks.h"
#include "EngineContract.h"

#include <array>

struct TapeParams
{
    float drive = 0.0f; // 0..1
    float bias = 0.0f;  // -1..1
    int speed = 1;      // 0 "7.5 ips", 1 "15 ips", 2 "30 ips"
    float bump = 0.0f;  // 0..1
    float tone = 0.0f;  // -1..1
    float width = 1.0f; // global width / 100 (0..2)
};

struct TapeDescription
{
    using Params = TapeParams;
    static constexpr EngineInfo info { "Tape", "ta", engineAccent, "Tape saturation: soft compression, head bump, bias and speed", 0 };
    static constexpr const char* speeds[] = { "7.5 ips", "15 ips", "30 ips" };
    static constexpr std::array controls { percentControl ("taDrive", "Drive", 0), percentControl ("taBias", "Bias", -100),
                                           choiceControl ("taSpeed", "Tape Speed", speeds, 1),
                                           percentControl ("taBump", "Head Bump", 0), percentControl ("taTone", "Tone", -100) };
    static constexpr auto fields = std::make_tuple (&Params::drive, &Params::bias, &Params::speed, &Params::bump, &Params::tone);
};

class TapeEngine
{
public:
    using Description = TapeDescription;
    using Params = Description::Params;

    TapeEngine();

    void prepare (double sampleRate);
    void reset();
    void setParameters (const TapeParams& p);
    void process (float* left, float* right, int numSamples);

    float gainReadingDb = 0.0f;

    // Read-only views for tests: the gliding speed frequencies, the ones the filters were last
    // designed at, and the left channel's head-bump boost section.
    struct SpeedFrequencies
    {
        float headBump, emphasis, rollOff;
    };
    SpeedFrequencies smoothedSpeedFrequencies() const;
    SpeedFrequencies designedSpeedFrequencies() const { return { lastHeadBumpHz, lastEmphasisHz, lastRollOffHz }; }
    SvfTpt headBumpBoostSection() const;

private:
    enum SmootherIndex { driveS, biasS, bumpS, toneS, widthS, headBumpHzS, emphasisHzS, rollOffHzS, numSmoothers };

    // The memories of both channels, left and right side by side: the channels run the same
    // steps with the same coefficients, so each step serves both.
    struct Channels
    {
        DoublePair preEmphasisIn, preEmphasisOut;
        DoublePair deEmphasisIn, deEmphasisOut;
        OnePoleTptOf<DoublePair> residueSplit, dcBlock, rollOff, toneSplit;
        SvfTptOf<DoublePair> bumpBoost, bumpDip;

        void clear();
        void flush();
    };

    // Which optional stages of the channel chain run; fixed per segment or per gliding sample.
    struct ChainSwitches
    {
        bool driven, boost, dip, tone;
    };

    struct CallPeaks
    {
        float input = 0.0f;
        float output = 0.0f;
        bool anyActive = false;
    };

    float value (SmootherIndex i) const { return smoothers[size_t (i)].current; }
    bool isNeutralSetting() const;
    bool allSmoothersSettled() const;
    bool isActive() const;
    ChainSwitches currentSwitches() const;
    double prewarp (double frequency) const;

    void refreshFilters();
    void refreshDrive();
    void refreshBump();
    void refreshTone();
    bool filtersOweARefresh() const;
    void refreshFiltersIfMoved();
    void refreshMovedGroups();

    void processGlidingSample (float& left, float& right, CallPeaks& peaks);
    void processSettledRun (float* left, float* right, int n, CallPeaks& peaks);
    void processSettledSegment (float* left, float* right, int n, CallPeaks& peaks);

    template <typename Switches>
    DoublePair processChannelSample (Channels& c, DoublePair x, Switches sw) const;
    template <typename Switches>
    FloatPair processStereoSample (Channels& c, FloatPair x, Switches sw, float width, bool active) const;
    template <typename Switches>
    void processChannelRuns (float* left, float* right, int n, Switches sw, bool active, CallPeaks& peaks);

    TapeParams params;
    double sampleRate = 48000.0;
    std::array<ParamSmoother, numSmoothers> smoothers {};

    // Pre-emphasis shelf; the de-emphasis is its inverse.
    double emphasisB0 = 1.0, emphasisB1 = 0.0, emphasisA1 = 0.0, emphasisInvB0 = 1.0;

    double inputGain = 1.0, biasOffset = 0.0, shapedBias = 0.0, slopeNormaliser = 1.0, outputGain = 1.0,
           saturationMix = 0.0;
    double boostGainMinusOne = 0.0, dipGainMinusOne = 0.0;
    double trebleGainMinusOne = 0.0, bassGainMinusOne = 0.0;

    // Smoothed inputs each derived group was last computed from; the start values never match.
    float lastDrive = -1.0f, lastDriveBias = -9.0f;
    float lastBump = -1.0f;
    float lastTone = -9.0f;
    float lastHeadBumpHz = -1.0f, lastEmphasisHz = -1.0f, lastRollOffHz = -1.0f, lastFilterBias = -9.0f;

    int sampleCounter = 0;
    NeutralLatch neutral;

    Channels channels;
};
