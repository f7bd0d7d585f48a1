#pragma once

// Engine 14: lo-fi media wear. One of four media (a saturating radio, a companding telephone,
// vinyl and cassette playback), each with its own band limits, curve and noise, on top of wow and
// flutter from a modulated delay; the cassette also lets the right channel trail the left a little
// (azimuth). A mode change cross-fades the two modes over 10 ms, the new one from cleared filters.

#include "BuildingBlocks.h"
#include "CrossFade.h"
#include "EngineContract.h"
#include "NoiseSource.h"

#include <vector>

struct LoFiParams
{
    int mode = 0;         // mode choice
    float amount = 0.0f;  // 0..1
    float noise = 0.0f;   // 0..1
    float wow = 0.0f;     // 0..1
    float drive = 0.0f;   // 0..1
    float width = 1.0f;   // global width / 100 (0..2)
};

struct LoFiDescription
{
    using Params = LoFiParams;
    static constexpr EngineInfo info { "Lo-Fi", "lf", engineAccent, "Radio, telephone, vinyl and cassette wear", 2 };
    static constexpr const char* modes[] = { "Radio", "Telephone", "Vinyl", "Cassette" };
    static constexpr std::array controls { choiceControl ("lfMode", "Mode", modes),
                                           percentControl ("lfAmount", "Amount", 0),
                                           noiseControl ("lfNoise", "Noise"),
                                           percentControl ("lfWow", "Wow", 0),
                                           percentControl ("lfDrive", "Drive", 0) };
    static constexpr auto fields = std::make_tuple (&Params::mode, &Params::amount, &Params::noise,
                                                    &Params::wow, &Params::drive);
};

namespace lofi
{
enum Mode
{
    radio = 0,
    telephone = 1,
    vinyl = 2,
    cassette = 3
};
constexpr int modeCount = 4;

// A slowly wandering value in -1..1: seeded uniform values, one per period, joined by smoothstep.
struct SmoothRandom
{
    NoiseSource source;
    double previous = 0.0, next = 0.0, phase = 1.0;

    void reset (uint32_t seed)
    {
        source.state = seed;
        previous = next = 0.0;
        phase = 1.0;
    }

    // One sample; the increment is the rate over the sample rate.
    double advance (double increment)
    {
        phase = phase + increment;
        if (phase >= 1.0)
        {
            phase = phase - std::floor (phase);
            previous = next;
            next = double (source.next() >> 8) * (1.0 / 16777216.0) * 2.0 - 1.0;
        }
        return previous + (next - previous) * (3.0 - 2.0 * phase) * phase * phase;
    }
};

// A sine and cosine that rotate by a fixed angle per sample, without a sine call per sample.
struct Phasor
{
    double x = 1.0, y = 0.0, stepCos = 1.0, stepSin = 0.0;

    void reset (double angle)
    {
        x = 1.0;
        y = 0.0;
        stepCos = std::cos (angle);
        stepSin = std::sin (angle);
    }

    double advance() // the new sine
    {
        const double nx = x * stepCos - y * stepSin;
        const double ny = x * stepSin + y * stepCos;
        x = nx;
        y = ny;
        return y;
    }

    void renormalise()
    {
        const double r = std::sqrt (x * x + y * y);
        x = x / r;
        y = y / r;
    }
};

// A float ring of frames of one or two channels, read at a fractional delay with Catmull-Rom
// interpolation; delay 0 is the newest frame. A plain view of storage held elsewhere, so that a
// run of samples can work on a copy of it in registers.
template <int Channels>
struct Ring
{
    float* samples = nullptr; // frames, channels interleaved
    int mask = 0;
    int write = 0; // one past the newest frame

    void push (float left, float right)
    {
        static_assert (Channels == 2);
        samples[2 * write] = left;
        samples[2 * write + 1] = right;
        write = (write + 1) & mask;
    }

    void push (float x)
    {
        static_assert (Channels == 1);
        samples[write] = x;
        write = (write + 1) & mask;
    }

    // The frame at a whole delay: a pair for two channels, a double for one.
    auto at (int delay) const
    {
        const int frame = (write - 1 - delay) & mask;
        if constexpr (Channels == 2)
            return DoublePair (double (samples[2 * frame]), double (samples[2 * frame + 1]));
        else
            return double (samples[frame]);
    }

    // p1 + 0.5 t (p2 - p0) + t^2 (p0 - 2.5 p1 + 2 p2 - 0.5 p3) + t^3 (1.5 (p1 - p2) + 0.5 (p3 - p0)),
    // p1 at the whole part of the delay; p0 repeats p1 at a whole part of 0.
    auto read (double delay) const
    {
        const int i = int (delay);
        const double t = delay - double (i);
        const auto p0 = at (i > 0 ? i - 1 : i), p1 = at (i), p2 = at (i + 1), p3 = at (i + 2);
        return p1 + 0.5 * t * (p2 - p0) + t * t * (p0 - 2.5 * p1 + 2.0 * p2 - 0.5 * p3)
               + t * t * t * (1.5 * (p1 - p2) + 0.5 * (p3 - p0));
    }
};

// The smallest power of two from 16 that holds the given number of frames.
inline int ringLength (int minimumFrames)
{
    int length = 16;
    while (length < minimumFrames)
        length *= 2;
    return length;
}

// What the mode stage of one mode reads, refreshed from the smoothed amount and drive.
struct ModeCoefficients
{
    double preGain = 1.0, outputGain = 1.0, driveMix = 0.0;
    double bias = 0.0, biasValue = 0.0, slopeNormaliser = 1.0;
    double levels = 65536.0; // the telephone's quantiser
};

// The modes' filters for both channels (one lane each), in signal order.
struct RadioFilters
{
    SvfTptOf<DoublePair> highPass, lowPass;
};

struct TelephoneFilters
{
    SvfTptOf<DoublePair> highPass[2], lowPass[2]; // fourth-order Butterworth each, the low-pass split around the crusher
};

struct PlaybackFilters // vinyl and cassette
{
    OnePoleTptOf<DoublePair> dcBlock;
    SvfTptOf<DoublePair> highPass, lowPass;
};

struct ModeFilters
{
    RadioFilters radioFilters;
    TelephoneFilters telephoneFilters;
    PlaybackFilters vinylFilters, cassetteFilters;

    void reset (int mode);
    void flush();
};

// The noise of the modes: two seeded white generators, the radio's fading and the filters, shared
// by the modes (the cassette's filters run one lane per channel).
struct NoiseBed
{
    NoiseSource white[2];
    double scale = 1.0; // sqrt (fs / 48000): the same level per hertz at every rate
    SmoothRandom fading;
    double fadingIncrement = 0.0;
    SvfTpt radioBand, telephoneBand, rumble;
    OnePoleTpt vinylHiss, clickHighPass;
    double crackle = 0.0, crackleDecay = 0.0;
    double sampleRate = 48000.0;
    OnePoleTptOf<DoublePair> cassetteHighPass;
    SvfTptOf<DoublePair> cassetteLowpass;

    void prepare (double sampleRate);
    void reset();
    void resetMode (int mode);
    void flush();

    // This sample's noise of one mode at level N (0..1): both generators draw once, the vinyl
    // crackle draws more from the right one.
    template <int Mode>
    DoublePair next (double level);
};

// What one sample reads besides the memories: the smoothed controls and the modes in use.
struct Controls
{
    double amount, noise, wow;
    float width;
    int currentMode, previousMode;
    bool fading;
    double fadeProgress;
    const ModeCoefficients* coefficients;
    double sampleRate;
};

// Every memory one sample moves on: the mode filters, the noise, the delay lines and the
// modulators. A settled run works on a copy of it, which the compiler can keep in registers.
struct Voice
{
    ModeFilters filters;
    NoiseBed noise;
    Ring<2> wowRing;
    Ring<1> azimuthRing; // the right channel only
    Phasor wowPhasor, flutterPhasor;
    SmoothRandom wowDrift, azimuthDrift;
    double wowDriftIncrement = 0.0, azimuthDriftIncrement = 0.0;

    // One sample in two steps: the delays (wow and flutter on both channels, and the cassette's
    // trailing right channel), then the wear (mode, noise, width, limiter). With a mode as template
    // argument no fade runs and that mode is in use; with -1 the modes and the fade are read from
    // the controls.
    struct Delayed
    {
        DoublePair x;
        double trailingRight;
    };
    template <int Mode>
    Delayed delay (FloatPair in, const Controls& k);
    template <int Mode>
    FloatPair wear (Delayed d, const Controls& k);
};
} // namespace lofi

class LoFiEngine
{
public:
    using Description = LoFiDescription;
    using Params = Description::Params;
    static constexpr bool reservesForRate = true;

    LoFiEngine();

    // Off the audio thread: the delay lines for any engine rate up to the largest.
    void reserve (double largestRate);
    void prepare (double sampleRate);
    void reset();
    void setParameters (const LoFiParams& p);
    void process (float* left, float* right, int numSamples);

    // For tests: the mode in use, and where the mode cross-fade stands (1 when none runs).
    int modeInUse() const { return currentMode; }
    double modeFadeProgress() const { return fade.progress; }

    float gainReadingDb = 0.0f;

    // The telephone's quantiser on one sample: a soft knee, then mu-law companding with bit-level
    // approximations of log2 and exp2, quantised to the given number of levels.
    static double crush (double y, double levels);

    // The -3 dB corner correction of a second-order section of quality Q: its natural frequency
    // lies this factor above the corner for a low-pass and below it for a high-pass.
    static double cornerCorrection (double q);

private:
    struct Peaks
    {
        FloatPair input { 0.0f }, output { 0.0f };
    };

    bool isNeutral() const;
    bool isSettled() const;
    double prewarped (double hz) const;
    void refreshMode (int mode);
    void startModeChange();
    lofi::Controls controls (bool fading) const;

    // One sample that may start or run a mode fade, or move a control.
    void processMovingSample (float* left, float* right, int i, Peaks& peaks);

    // Samples [begin, end) with every control settled and no fade: the mode is fixed.
    template <int Mode>
    void processSettledSpan (float* left, float* right, int begin, int end, Peaks& peaks);

    LoFiParams params;
    double sampleRate = 48000.0;

    ParamSmoother amount, noise, wow, drive;
    ParamSmoother width { 1.0f, 1.0f, 0.0f };

    int requestedMode = 0, currentMode = 0, previousMode = 0;
    CrossFade fade;
    int sampleCounter = 0;
    float amountUsed = 0.0f, driveUsed = 0.0f; // what the coefficients were last refreshed for

    lofi::ModeCoefficients coefficients[lofi::modeCount];
    std::vector<float> wowStorage, azimuthStorage; // the rings' frames, sized by reserve or prepare
    lofi::Voice voice;

    NeutralLatch neutral;
};
