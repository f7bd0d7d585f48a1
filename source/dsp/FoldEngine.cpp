#include "FoldEngine.h"
#include "ExactCompare.h"

namespace
{
constexpr double fallbackRate = 44100.0;
constexpr double glideSeconds = 0.02;
constexpr double fadeSeconds = 0.005;
constexpr double cutoffClampFactor = 0.49;
constexpr double foldDcHz = 2.0;      // takes the DC out of the folding difference
constexpr double rectifiedDcHz = 5.0; // takes the DC out of the rectified signal

constexpr double depthPerFold = 6.0 * kPi;                 // radians of sine argument per unit input at full fold
constexpr double largestOffset = 1.413716694115407;        // 0.45 pi: the offset stays short of a crest
constexpr double singleSineFrom = 0.5;                     // depth (rad) from which the sine runs in single precision
constexpr double fullBoostPerRadian = 0.018934169637718552; // e^(this * 6 pi) = 10^(3.1 / 20)

// By rectify mode: Off, Half, Full.
constexpr double directWeights[] = { 1.0, 0.845, 0.0 };
constexpr double rectifiedWeights[] = { 0.0, 0.845, 1.68 };

// Output gain (dB) by fold in steps of 10 %: the sine's crests are normalised back up as it folds.
constexpr float outputGainTableDb[] = { 0.0f, 0.23f, 0.91f, 1.95f, 3.24f, 4.62f, 5.97f, 7.19f, 8.29f, 9.27f, 10.15f };

constexpr double restingState = 1e-12;
constexpr double stateFloor = 1e-25;
constexpr double peakFloor = 1e-9;

enum RectifierRun
{
    noRectifier,       // no rectified weight and empty memories: the 5 Hz filter is not run
    rectifierRuns,     // a rectified weight: runs on every sample
    rectifierDrainsOut // no weight, but a memory still holds something: runs while it does
};

int clampedMode (int rectify) { return std::clamp (rectify, int (FoldEngine::off), int (FoldEngine::full)); }

// Single precision from the table on; 1 exactly at no fold.
double outputGainFor (float fold)
{
    if (fold <= 0.0f)
        return 1.0;
    const float x = 10.0f * fold;
    const int i = std::min (int (x), 9);
    const float db = outputGainTableDb[i] + (outputGainTableDb[i + 1] - outputGainTableDb[i]) * (x - float (i));
    return double (gainFromDb (db));
}

bool bothBelow (DoublePair s, double threshold)
{
    return std::abs (s.left()) < threshold && std::abs (s.right()) < threshold;
}

bool eitherNonZero (DoublePair s) { return ! isExactly (s.left(), 0.0) || ! isExactly (s.right(), 0.0); }

template <bool DoublePrecision>
DoublePair sine (DoublePair angle)
{
    if constexpr (DoublePrecision)
        return { std::sin (angle.left()), std::sin (angle.right()) };
    const FloatPair narrow = toFloat (angle);
    return toDouble (FloatPair (std::sin (narrow.left()), std::sin (narrow.right())));
}
} // namespace

FoldEngine::FoldEngine() { prepare (fallbackRate, FoldParams {}); }

void FoldEngine::prepare (double rate, const FoldParams& p)
{
    setParameters (p);
    sampleRate = rate > 0.0 ? rate : fallbackRate;

    for (auto* glide : { &foldDepth, &outputGain, &symmetry })
        glide->setTime (glideSeconds, sampleRate);
    width.prepare (sampleRate);
    fade.setLength (fadeSeconds, sampleRate);
    channels.foldDc.setCutoff (foldDcHz, sampleRate, cutoffClampFactor);
    channels.rectifiedDc.setCutoff (rectifiedDcHz, sampleRate, cutoffClampFactor);

    takeTargets();
    for (auto* glide : { &foldDepth, &outputGain, &symmetry })
        glide->reset();
    width.reset();
    mode = previousMode = clampedMode (params.rectify);
    fade.complete();

    reset();
}

// Glides keep their course: only the memories start from rest.
void FoldEngine::reset()
{
    channels.foldDc.reset();
    channels.rectifiedDc.reset();
    cachedAngle = cachedSine = 0.0;
    gainReadingDb = 0.0f;
}

void FoldEngine::setParameters (const FoldParams& p)
{
    params = p;
    takeTargets();

    const int newMode = clampedMode (p.rectify);
    if (newMode != mode)
    {
        previousMode = mode;
        mode = newMode;
        fade.start();
    }
}

void FoldEngine::takeTargets()
{
    const float fold = clampedTarget (params.fold, 0.0f, 1.0f, 0.0f);
    foldDepth.target = depthPerFold * double (fold);
    outputGain.target = outputGainFor (fold);
    symmetry.target = double (clampedTarget (params.symmetry, -1.0f, 1.0f, 0.0f));
    width.setTarget (params.width);
}

bool FoldEngine::isNeutral() const
{
    return isExactly (foldDepth.current, 0.0) && isExactly (foldDepth.target, 0.0) && mode == off && ! fade.running()
           && bothBelow (channels.foldDc.s, restingState) && bothBelow (channels.rectifiedDc.s, restingState);
}

bool FoldEngine::moving() const
{
    return ! (foldDepth.isSettled() && outputGain.isSettled() && symmetry.isSettled()) || fade.running();
}

void FoldEngine::stepControls()
{
    foldDepth.step();
    outputGain.step();
    symmetry.step();
    fade.advance();
}

FoldEngine::Stage FoldEngine::currentStage()
{
    Stage stage;
    const double f = foldDepth.current;
    stage.depth = f;

    const double angle = std::min (largestOffset, f / 2.0) * symmetry.current;
    if (! isExactly (angle, cachedAngle))
    {
        cachedAngle = angle;
        cachedSine = std::sin (angle);
    }
    stage.offset = angle;
    stage.offsetSine = cachedSine;
    stage.normaliser = f > 0.0 ? outputGain.current / f : 0.0;

    const double u = fade.progress; // 1 when no fade runs
    const bool fading = u < 1.0;
    if (fading)
    {
        stage.direct = (1.0 - u) * directWeights[previousMode] + u * directWeights[mode];
        stage.rectified = (1.0 - u) * rectifiedWeights[previousMode] + u * rectifiedWeights[mode];
    }
    else
    {
        stage.direct = directWeights[mode];
        stage.rectified = rectifiedWeights[mode];
    }

    // Full-wave output rises with the fold, 3.1 dB at the deepest; faded with the mode.
    if ((f > 0.0 && mode == full) || (fading && previousMode == full))
    {
        const double share = ! fading ? 1.0 : previousMode == full ? 1.0 - u : u;
        stage.rectified = stage.rectified + (std::exp (fullBoostPerRadian * f) - 1.0) * rectifiedWeights[full] * share;
    }
    return stage;
}

template <bool Folds, bool DoubleSine, int Rectifier>
void FoldEngine::renderRun (float* left, float* right, int begin, int end, const Stage& stage)
{
    // Locals the compiler can keep in registers (the sample arrays could alias members).
    Channels c = channels;
    const DoublePair depth (stage.depth), offset (stage.offset), offsetSine (stage.offsetSine);
    const DoublePair normaliser (stage.normaliser), direct (stage.direct), rectified (stage.rectified);

    for (int i = begin; i < end; ++i)
    {
        const DoublePair x = toDouble (FloatPair (left[i], right[i]));
        DoublePair y = x;
        if constexpr (Folds)
            y = (sine<DoubleSine> (depth * x + offset) - offsetSine) * normaliser;

        // Only the folding difference loses its DC: the dry part keeps its low end.
        const DoublePair difference = y - x;
        DoublePair out = (x + (difference - c.foldDc.lowpass (difference))) * direct;

        if (Rectifier == rectifierRuns || (Rectifier == rectifierDrainsOut && eitherNonZero (c.rectifiedDc.s)))
        {
            const DoublePair magnitude = abs (y);
            out = out + (magnitude - c.rectifiedDc.lowpass (magnitude)) * rectified;
        }

        const FloatPair rounded = toFloat (out);
        left[i] = rounded.left();
        right[i] = rounded.right();
    }

    channels = c;
}

void FoldEngine::render (float* left, float* right, int begin, int end, const Stage& stage)
{
    const int rectify = stage.rectified > 0.0                  ? rectifierRuns
                        : eitherNonZero (channels.rectifiedDc.s) ? rectifierDrainsOut
                                                                 : noRectifier;
    const int folding = stage.depth <= 0.0 ? 0 : stage.depth < singleSineFrom ? 1 : 2;

    switch (folding * 3 + rectify)
    {
        case 0: return renderRun<false, false, noRectifier> (left, right, begin, end, stage);
        case 1: return renderRun<false, false, rectifierRuns> (left, right, begin, end, stage);
        case 2: return renderRun<false, false, rectifierDrainsOut> (left, right, begin, end, stage);
        case 3: return renderRun<true, true, noRectifier> (left, right, begin, end, stage);
        case 4: return renderRun<true, true, rectifierRuns> (left, right, begin, end, stage);
        case 5: return renderRun<true, true, rectifierDrainsOut> (left, right, begin, end, stage);
        case 6: return renderRun<true, false, noRectifier> (left, right, begin, end, stage);
        case 7: return renderRun<true, false, rectifierRuns> (left, right, begin, end, stage);
        default: return renderRun<true, false, rectifierDrainsOut> (left, right, begin, end, stage);
    }
}

void FoldEngine::process (float* left, float* right, int numSamples)
{
    const float inputPeak = peakOf (right, numSamples, peakOf (left, numSamples, 0.0f));

    const bool neutral = isNeutral();
    if (neutral)
    {
        channels.foldDc.reset();
        channels.rectifiedDc.reset();
        previousMode = mode;
        outputGain.advance (numSamples);
        symmetry.advance (numSamples);
    }
    else
    {
        // While anything glides or fades, one sample at a time; then the rest of the call at once.
        for (int i = 0; i < numSamples;)
        {
            if (moving())
            {
                stepControls();
                render (left, right, i, i + 1, currentStage());
                ++i;
            }
            else
            {
                render (left, right, i, numSamples, currentStage());
                break;
            }
        }

        channels.foldDc.flush (stateFloor);
        const bool rectifierResting = isExactly (rectifiedWeights[mode], 0.0) && ! fade.running();
        channels.rectifiedDc.flush (rectifierResting ? restingState : stateFloor);
    }

    width.process (left, right, numSamples);

    if (neutral || double (inputPeak) < peakFloor)
    {
        gainReadingDb = 0.0f;
        return;
    }
    const float outputPeak = peakOf (right, numSamples, peakOf (left, numSamples, 0.0f));
    gainReadingDb = float (20.0 * std::log10 (std::max (double (outputPeak), peakFloor) / double (inputPeak)));
}
