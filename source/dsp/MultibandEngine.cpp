/*
 * Splits stereo audio into three bands, drives each through one of three saturating curves and
 * adds the DC-blocked difference to the clean band sum. process works in place on chunks of up to
 * 16 samples: glideChunk moves drives, crossovers and width towards their targets and returns
 * per-sample gain ramps, then generalLoop or the faster steadyLoop shapes the chunk, and the width
 * is applied last. Both loops share the split, DC blocker and band gains, so they can alternate
 * between chunks. prepare has to come before process; compensateDry follows it, since it reads the
 * amount and crossovers that process left.
 */
#include "MultibandEngine.h"
#include "ExactCompare.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
using std::sqrt;

constexpr double maxPreGain = 15.848931924611133; // +24 dB
constexpr double glideSeconds = 0.02;
constexpr double fadeSeconds = 0.01;
constexpr double dcBlockerHz = 5.0;
constexpr double glideSnap = 1e-6;
constexpr double stateFloor = 1e-25;
constexpr double steadyPreGainMove = 0.02; // a pre-gain moving less than this within a chunk counts as settled
constexpr float peakFloor = 1e-9f;
// Also sizes the stack arrays of steadyLoop, so a chunk handed to it must not be longer.
constexpr int chunkLength = 16;

constexpr double clipKnee = 0.7;
// 0.45 here, so the knee runs from 0.7 to 1.15. At its end h - h^3 * clipCubic is 0.45 - 0.15 =
// 0.3, which lands on 0.7 + 0.3 = 1 with zero slope.
const double clipKneeWidth = 1.5 * (1.0 - clipKnee);
constexpr double clipCubic = 1.6460905349794235; // 1 / (3 * width^2): flat at 1 from the knee's end

// The bias grows with the drive, from 0.35 to 1, and with it the asymmetry of the tube curve.
double tubeBiasFor (double drive) { return 0.35 + 0.65 * drive; }

// Both channels at once, as std::min and std::max choose.
inline DoublePair minOf (DoublePair a, DoublePair b) { return select (b < a, b, a); }
inline DoublePair maxOf (DoublePair a, DoublePair b) { return select (a < b, b, a); }
inline double minOf (double a, double b) { return std::min (a, b); }
inline double maxOf (double a, double b) { return std::max (a, b); }
inline double absOf (double a) { return std::abs (a); }
inline DoublePair absOf (DoublePair a) { return abs (a); }
// Expects r >= 0; a v of zero keeps r as it is.
inline double withSignOf (double v, double r) { return v < 0.0 ? -r : r; }
inline DoublePair withSignOf (DoublePair v, DoublePair r) { return select (v < DoublePair (0.0), DoublePair (0.0) - r, r); }

// Slope 1 at zero and limits of -1 and 1; an input of 1 gives 0.707.
template <typename T>
T tapeCurve (T v) { return v / sqrt (1.0 + v * v); }

// Expects the offset and scale that tubeShapeFor derives from the same bias: the offset puts the
// output at 0 for v = 0, the scale makes the slope there 1.
template <typename T>
T tubeCurve (T v, double bias, double offset, double scale)
{
    const T u = v + bias;
    return (u / sqrt (u * u + 1.0) - offset) * scale;
}

// Linear up to the knee, then a cubic bend, then constant. The excess h is limited to the knee's
// width, because past it the cubic would turn down again.
template <typename T>
T clipCurve (T v)
{
    const T m = absOf (v);
    const T h = minOf (maxOf (m - clipKnee, T (0.0)), T (clipKneeWidth));
    return withSignOf (v, minOf (m, T (clipKnee)) + h - h * h * h * clipCubic);
}

using Shape = MultibandEngine::TubeShape;

Shape tubeShapeFor (double drive)
{
    // The slope of u / sqrt (u^2 + 1) at u = a is (a^2 + 1)^-1.5, so the scale is its reciprocal.
    // At full drive a = 1, the offset is 0.707 and the scale 2.83: the curve then saturates at
    // about +0.83 upwards and -4.83 downwards.
    const double a = tubeBiasFor (drive);
    return { a, a / std::sqrt (a * a + 1.0), std::pow (a * a + 1.0, 1.5) };
}

// The character is a template argument so that the choice costs nothing inside a loop; the tube
// shape is read for character 1 only.
template <int character, typename T>
T curveOf (T v, const Shape& tube)
{
    if constexpr (character == 0)
        return tapeCurve (v);
    else if constexpr (character == 1)
        return tubeCurve (v, tube.bias, tube.offset, tube.scale);
    else
        return clipCurve (v);
}

template <typename T>
T curveOf (int character, T v, const Shape& tube)
{
    switch (character)
    {
        case 0: return curveOf<0> (v, tube);
        case 1: return curveOf<1> (v, tube);
        // Any index other than 0 and 1 ends up at the clip curve, so callers clamp the character
        // first.
        default: return curveOf<2> (v, tube);
    }
}

// For each character and drive step, finds the gain that gives a Gaussian signal of standard
// deviation 0.1 the same deviation after the curve as before it. The pre-gain is divided out of y,
// so the entry holds only what the saturation took away.
MultibandEngine::MakeupTable buildMakeupTable()
{
    MultibandEngine::MakeupTable table {};
    for (int c = 0; c < MultibandEngine::numCharacters; ++c)
    {
        // The limit for a vanishing drive: each curve has slope 1 at zero, so nothing is lost. The
        // loop starts at 1 because g = 0 would divide by zero.
        table[size_t (c)][0] = 1.0;
        for (int j = 1; j < MultibandEngine::makeupPoints; ++j)
        {
            const double drive = double (j) / 256.0;
            const Shape tube = tubeShapeFor (drive);
            const double g = maxPreGain * drive;
            double weights = 0.0, first = 0.0, second = 0.0;
            // Integrates over -6 to +6 standard deviations in steps of 0.01. Dividing by the sum
            // of the weights later makes the step size and the Gaussian's constant cancel.
            for (int k = -600; k <= 600; ++k)
            {
                const double e = double (k) / 100.0;
                const double w = std::exp (-e * e / 2.0);
                const double y = curveOf (c, 0.1 * g * e, tube) / g;
                weights += w;
                first += w * y;
                second += w * y * y;
            }
            // The mean is taken out because the tube curve is asymmetric and its constant part is
            // removed by the DC blocker, so it must not count as level.
            const double mean = first / weights;
            const double meanSquare = second / weights;
            // The floor keeps the root away from zero and from a slightly negative rounding
            // result.
            table[size_t (c)][size_t (j)] = 0.1 / std::sqrt (std::max (meanSquare - mean * mean, 1e-30));
        }
    }
    return table;
}

int clampedChoice (int value, int count) { return std::clamp (value, 0, count - 1); }
} // namespace

//==============================================================================
ThreeBandSplit::Frequencies ThreeBandSplit::frequenciesFor (double logLow, double logHigh, double rate)
{
    // The low split stops at 0.3 of the rate, so that 1.5 times it still fits under the high
    // split's limit of 0.45, short of where the tangent blows up at half the rate. Both settings
    // at 1000 Hz give 1000 and 1500 Hz at 48 kHz.
    const double low = std::min (0.45 * rate / 1.5, std::exp (logLow));
    const double high = std::min (0.45 * rate, std::max (1.5 * low, std::exp (logHigh)));
    return { low, high };
}

void ThreeBandSplit::setFrequencies (Frequencies f, double rate)
{
    // The tangents are computed once each and shared, so the filters of one crossover cannot drift
    // apart.
    const double gLow = std::tan (kPi * f.low / rate);
    const double gHigh = std::tan (kPi * f.high / rate);
    for (auto* s : { &lowSplit, &lowSecond, &lowHighSecond })
        s->setFromG (gLow, k);
    // lowAlign belongs to this group although it is named after the low band: it must follow the
    // high crossover.
    for (auto* s : { &highSplit, &highLowSecond, &highSecond, &lowAlign })
        s->setFromG (gHigh, k);
}

void ThreeBandSplit::reset()
{
    for (auto* s : { &lowSplit, &lowSecond, &lowHighSecond, &highSplit, &highLowSecond, &highSecond, &lowAlign })
        s->reset();
}

void ThreeBandSplit::flush (double threshold)
{
    for (auto* s : { &lowSplit, &lowSecond, &lowHighSecond, &highSplit, &highLowSecond, &highSecond, &lowAlign })
        s->flush (threshold);
}

//==============================================================================
const MultibandEngine::MakeupTable& MultibandEngine::makeupTable()
{
    static const MakeupTable table = buildMakeupTable(); // once per process, however many threads ask first
    return table;
}

// Linear interpolation between the table's steps of 1/256. Expects a drive from 0 to 1: a negative
// one would index before the row.
double MultibandEngine::makeupFor (int character, double driveValue)
{
    const auto& row = makeupTable()[size_t (clampedChoice (character, numCharacters))];
    const double x = 256.0 * driveValue;
    // Holding the index at 255 keeps i + 1 inside the row. For a drive of 1, x is 256 and the
    // fraction becomes 1, which gives exactly the last entry.
    const int i = std::min (int (x), 255);
    return row[size_t (i)] + (row[size_t (i + 1)] - row[size_t (i)]) * (x - double (i));
}

double MultibandEngine::curve (int character, double v, double driveValue)
{
    return curveOf (clampedChoice (character, numCharacters), v, tubeShapeFor (driveValue));
}

//==============================================================================
MultibandEngine::Targets MultibandEngine::targetsOf (const MultibandParams& p)
{
    Targets t;
    t.drive = { double (clampedTarget (p.lowDrive, 0.0f, 1.0f, 0.0f)), double (clampedTarget (p.midDrive, 0.0f, 1.0f, 0.0f)),
                double (clampedTarget (p.highDrive, 0.0f, 1.0f, 0.0f)) };
    // The crossovers glide as logarithms, so equal ratios take equal steps; the lower limits keep
    // the logarithms finite.
    t.logLowSplit = std::log (double (clampedTarget (p.lowCrossover, 40.0f, 1000.0f, 200.0f)));
    t.logHighSplit = std::log (double (clampedTarget (p.highCrossover, 1000.0f, 12000.0f, 3000.0f)));
    t.width = double (clampedTarget (p.width, 0.0f, 2.0f, 1.0f));
    return t;
}

// 0 means no solo, 1 to 3 the soloed band counted from one, hence the band + 1 in soloGainTarget.
int MultibandEngine::soloTarget() const { return clampedChoice (params.solo, 4); }

double MultibandEngine::soloGainTarget (int band) const
{
    const int solo = soloTarget();
    return solo == 0 || solo == band + 1 ? 1.0 : 0.0;
}

// Takes the glided values straight to their targets, so playing starts without a glide. The
// parameters, rate and glided values must be set before reset, which derives the gains and filters
// from them.
void MultibandEngine::prepare (double rate, const MultibandParams& p)
{
    params = p;
    sampleRate = rate > 0.0 ? rate : 44100.0;
    glideFactor.prepare (chunkLength, glideSeconds, sampleRate);
    // At 48 kHz a full fade takes 480 samples, a step of 1/480. The lower bound of one sample
    // keeps the step from exceeding 1.
    fadeStep = 1.0 / std::max (fadeSeconds * sampleRate, 1.0);
    characterFade.step = fadeStep;
    dcCoefficient = std::exp (-2.0 * dcBlockerHz * kPi / sampleRate);
    // Builds the table here if nothing has yet: 256 * 1201 curve evaluations per character are too
    // many for process.
    makeupTable();

    const Targets t = targetsOf (params);
    drive = t.drive;
    logLowSplit = t.logLowSplit;
    logHighSplit = t.logHighSplit;
    width = t.width;
    reset();
}

void MultibandEngine::clearEngineMemories()
{
    engineSplit.reset();
    previousDistortion = dcState = DoublePair (0.0);
}

// Clears the memories and completes all fades, but leaves drive, crossovers and width where their
// glides stand; only prepare moves those.
void MultibandEngine::reset()
{
    clearEngineMemories();
    drySplit.reset();

    const auto targets = targetsOf (params).drive;
    active = std::any_of (targets.begin(), targets.end(), [] (double d) { return d > 0.0; }) || soloTarget() != 0;
    amount = active ? 1.0 : 0.0;
    currentCharacter = previousCharacter = clampedChoice (params.character, numCharacters);
    characterFade.complete();
    for (int b = 0; b < numBands; ++b)
        soloGain[size_t (b)] = soloGainTarget (b);
    // A clamped drive never matches NaN, so the refresh below recomputes every band whatever was
    // cached.
    gainsDrive.fill (std::numeric_limits<double>::quiet_NaN());
    refreshGains (true);
    // Equal amounts at both ends keep compensateDry from ramping out of a state from before the
    // reset.
    dryAmount = amount;
    gainReadingDb = 0.0f;
}

// Recomputes a band's gains only when its drive or one of the two characters has changed, which
// spares the power and the table lookups in settled chunks.
void MultibandEngine::refreshBand (int b)
{
    const double d = std::clamp (drive[size_t (b)], 0.0, 1.0);
    if (isExactly (d, gainsDrive[size_t (b)]) && currentCharacter == gainsCurrent[size_t (b)] && previousCharacter == gainsPrevious[size_t (b)])
        return;
    gainsDrive[size_t (b)] = d;
    gainsCurrent[size_t (b)] = currentCharacter;
    gainsPrevious[size_t (b)] = previousCharacter;

    auto& g = gains[size_t (b)];
    g.pre = maxPreGain * d;
    g.makeupCurrent = makeupFor (currentCharacter, d);
    g.makeupPrevious = makeupFor (previousCharacter, d);
    // Folds makeup and the division by the pre-gain into one factor for steadyLoop; 0 stands in
    // where the band is not driven.
    g.post = g.pre > 0.0 ? g.makeupCurrent / g.pre : 0.0;
    tube[size_t (b)] = tubeShapeFor (d);
}

void MultibandEngine::refreshGains (bool crossover)
{
    for (int b = 0; b < numBands; ++b)
        refreshBand (b);
    if (crossover)
        engineSplit.setFrequencies (ThreeBandSplit::frequenciesFor (logLowSplit, logHighSplit, sampleRate), sampleRate);
}

// Nothing of the engine is heard here, so the solo gains and the character may jump to their
// targets. Cleared memories make the next fade-in start from silence instead of old filter states.
void MultibandEngine::atRest()
{
    clearEngineMemories();
    for (int b = 0; b < numBands; ++b)
        soloGain[size_t (b)] = soloGainTarget (b);
    characterFade.complete();
    previousCharacter = currentCharacter;
}

//==============================================================================
namespace
{
double glided (double value, double target, double h) { return glidedTowards (value, target, h, glideSnap); }
} // namespace

// Moves all glided values by one chunk and describes the way there as linear ramps. It also runs
// at rest, so the values keep following the parameters.
MultibandEngine::ChunkRamps MultibandEngine::glideChunk (int m, const Targets& t)
{
    ChunkRamps ramps;
    ramps.length = m;
    // A copy, taken before refreshGains overwrites the gains: it is the ramps' starting point.
    const auto start = gains;

    const double h = glideFactor.forLength (m);
    for (int b = 0; b < numBands; ++b)
        drive[size_t (b)] = glided (drive[size_t (b)], t.drive[size_t (b)], h);

    const double lowBefore = logLowSplit, highBefore = logHighSplit;
    logLowSplit = glided (logLowSplit, t.logLowSplit, h);
    logHighSplit = glided (logHighSplit, t.logHighSplit, h);
    width = glided (width, t.width, h);

    // A drive still gliding down keeps the engine active after its target has reached 0, so the
    // fade-out begins only once all drives have arrived.
    active = std::any_of (t.drive.begin(), t.drive.end(), [] (double d) { return d > 0.0; }) || soloTarget() != 0
             || std::any_of (drive.begin(), drive.end(), [] (double d) { return d > 0.0; });
    if (active && isExactly (amount, 0.0))
        clearEngineMemories();
    // The filter tangents are costly, so they are renewed only when a crossover has moved.
    refreshGains (! isExactly (logLowSplit, lowBefore) || ! isExactly (logHighSplit, highBefore));

    for (int b = 0; b < numBands; ++b)
    {
        const auto& s = start[size_t (b)];
        const auto& e = gains[size_t (b)];
        auto& r = ramps.bands[size_t (b)];
        r.start = s;
        // The loops use start + (i + 1) * step: the first sample has already moved and the last
        // one reaches the end gains, from which the next chunk starts.
        r.step = { (e.pre - s.pre) / m, (e.post - s.post) / m, (e.makeupCurrent - s.makeupCurrent) / m,
                   (e.makeupPrevious - s.makeupPrevious) / m };
        r.endPre = e.pre;
        r.driven = s.pre > 0.0 || e.pre > 0.0;
    }
    return ramps;
}

// Exact comparisons work because the fades clamp to their ends and so arrive at precisely 1 or the
// target.
bool MultibandEngine::steady (const ChunkRamps& ramps) const
{
    if (! active || ! isExactly (amount, 1.0) || characterFade.running())
        return false;
    for (int b = 0; b < numBands; ++b)
    {
        if (! isExactly (soloGain[size_t (b)], soloGainTarget (b)))
            return false;
        const auto& r = ramps.bands[size_t (b)];
        // A move from 5.0 to 5.08 passes, one to 5.2 does not. A pre-gain that starts or ends at 0
        // fails too, so steadyLoop never meets a driven band whose post-gain is the 0 placeholder.
        if (r.driven && ! (std::abs (r.endPre - r.start.pre) <= steadyPreGainMove * r.start.pre))
            return false;
    }
    return true;
}

// Handles every state, with fades advanced per sample. Each driven band adds only its difference
// from the clean band, so the clean path stays whole and the DC blocker touches nothing but the
// distortion.
void MultibandEngine::generalLoop (float* left, float* right, const ChunkRamps& ramps)
{
    std::array<double, numBands> soloTargets {};
    for (int b = 0; b < numBands; ++b)
        soloTargets[size_t (b)] = soloGainTarget (b);

    for (int i = 0; i < ramps.length; ++i)
    {
        amount = active ? std::min (amount + fadeStep, 1.0) : std::max (amount - fadeStep, 0.0);
        for (int b = 0; b < numBands; ++b)
        {
            double& s = soloGain[size_t (b)];
            const double t = soloTargets[size_t (b)];
            // A gain already at its target takes the second branch, where the maximum holds it
            // there.
            s = s < t ? std::min (s + fadeStep, t) : std::max (s - fadeStep, t);
        }
        characterFade.advance();

        const DoublePair x { double (left[i]), double (right[i]) };
        const auto split = engineSplit.split (x);
        const DoublePair bands[] = { split.low, split.mid, split.high };

        DoublePair clean (0.0), distortion (0.0);
        const double step = double (i + 1);
        for (int b = 0; b < numBands; ++b)
        {
            const double s = soloGain[size_t (b)];
            const DoublePair band = bands[b];
            clean += s * band;
            const auto& r = ramps.bands[size_t (b)];
            const double p = r.start.pre + step * r.step.pre;
            // Skips the sample where a ramp reaches 0, as the division by p below would fail; the
            // band then simply passes clean.
            if (! r.driven || ! (p > 0.0))
                continue;
            const Shape& shape = tube[size_t (b)];
            const double makeup = r.start.makeupCurrent + step * r.step.makeupCurrent;
            DoublePair y = (makeup / p) * curveOf (currentCharacter, p * band, shape);
            if (characterFade.running())
            {
                // The outgoing curve keeps its own makeup, so both sides of the crossfade are
                // level-matched.
                const double makeupBefore = r.start.makeupPrevious + step * r.step.makeupPrevious;
                const DoublePair before = (makeupBefore / p) * curveOf (previousCharacter, p * band, shape);
                y = characterFade.progress * (y - before) + before;
            }
            distortion += s * (y - band);
        }

        // One-pole high-pass: a constant distortion gives a difference of 0 and dcState decays
        // away, by about 0.99935 per sample at 48 kHz.
        dcState = dcCoefficient * dcState + (distortion - previousDistortion);
        previousDistortion = distortion;
        // An amount of 0 gives the input back, 1 the processed signal without the raw input.
        const DoublePair out = x + amount * (clean + dcState - x);
        left[i] = float (out.left());
        right[i] = float (out.right());
    }
}

namespace
{
// 1 / sqrt (q) on both channels for q >= 1, from IEEE multiplies and subtractions alone: an estimate
// from the exponent bits, refined by three Newton steps to a relative error below 1e-10. Every
// machine gives the same bits, and the divider, which the two curves with a square root would
// otherwise keep busy, stays free.
inline DoublePair inverseSqrt (DoublePair q)
{
    constexpr std::uint64_t magic = 0x5FE6EB50C7B537A9ull;
#if EMBERFORGE_PAIR_SSE2
    DoublePair y = _mm_castsi128_pd (_mm_sub_epi64 (_mm_set1_epi64x (std::int64_t (magic)), _mm_srli_epi64 (_mm_castpd_si128 (q.v), 1)));
#else
    // Works on the bits through memcpy, which is the defined way to read a double as an integer.
    // Shifting right by one halves the exponent, and the subtraction negates it.
    auto estimate = [] (double x) {
        std::uint64_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        bits = magic - (bits >> 1);
        std::memcpy (&x, &bits, sizeof bits);
        return x;
    };
    DoublePair y (estimate (q.left()), estimate (q.right()));
#endif
    const DoublePair half = 0.5 * q;
    // Each step turns a relative error e into about 1.5 * e^2: from 0.03 to 0.00135, then 2.7e-6,
    // then 1.1e-11.
    for (int i = 0; i < 3; ++i)
        y = y * (1.5 - half * y * y);
    return y;
}

// The steady loop's forms of the curves: the square roots' quotients through inverseSqrt.
template <int character>
DoublePair steadyCurve (DoublePair v, const Shape& tube)
{
    // The arguments 1 + v^2 and u^2 + 1 are at least 1, as inverseSqrt requires.
    if constexpr (character == 0)
        return v * inverseSqrt (1.0 + v * v);
    else if constexpr (character == 1)
    {
        const DoublePair u = v + tube.bias;
        return (u * inverseSqrt (u * u + 1.0) - tube.offset) * tube.scale;
    }
    else
        return clipCurve (v);
}
} // namespace

// Faded in, no fade running, solo gains and pre-gains settled: the band gain is the post-gain
// ramp itself and the output is the clean sum plus the blocked distortion. Without a solo every
// band counts fully, and the multiplications by 1 are left out.
template <int character, bool everyBand>
void MultibandEngine::steadyLoop (float* left, float* right, const ChunkRamps& ramps)
{
    const int m = ramps.length;
    double pre[numBands][chunkLength], post[numBands][chunkLength];
    bool driven[numBands];
    for (int b = 0; b < numBands; ++b)
    {
        const auto& r = ramps.bands[size_t (b)];
        driven[b] = r.driven;
        for (int i = 0; i < m; ++i)
        {
            pre[b][i] = r.start.pre + double (i + 1) * r.step.pre;
            post[b][i] = r.start.post + double (i + 1) * r.step.post;
        }
    }
    const DoublePair s0 (soloGain[0]), s1 (soloGain[1]), s2 (soloGain[2]);
    const Shape t0 = tube[0], t1 = tube[1], t2 = tube[2];
    const DoublePair coefficient (dcCoefficient);
    // Local copies of the blocker's state for the loop; they have to be written back at the end,
    // or the next chunk would jump.
    DoublePair dc = dcState, previous = previousDistortion;
    ThreeBandSplit& split = engineSplit;

    // The split first, all of the chunk, and then the curves: the curves carry no memory from one
    // sample to the next, so the processor overlaps them freely once the split's recursion is out
    // of their way.
    auto& [lows, mids, highs] = chunkBands;
    // Reads the whole chunk before the second loop overwrites left and right.
    for (int i = 0; i < m; ++i)
    {
        const auto bands = split.split (DoublePair (double (left[i]), double (right[i])));
        lows[i] = bands.low;
        mids[i] = bands.mid;
        highs[i] = bands.high;
    }

    // Returns the distortion alone, shaped minus clean, as generalLoop does; the post-gain
    // replaces its makeup / p.
    auto shaped = [] (DoublePair band, double preGain, double postGain, const Shape& t) {
        return DoublePair (postGain) * steadyCurve<character> (DoublePair (preGain) * band, t) - band;
    };

    for (int i = 0; i < m; ++i)
    {
        DoublePair clean, distortion (0.0);
        if constexpr (everyBand)
        {
            clean = lows[i] + mids[i] + highs[i];
            if (driven[0])
                distortion += shaped (lows[i], pre[0][i], post[0][i], t0);
            if (driven[1])
                distortion += shaped (mids[i], pre[1][i], post[1][i], t1);
            if (driven[2])
                distortion += shaped (highs[i], pre[2][i], post[2][i], t2);
        }
        else
        {
            clean = s0 * lows[i] + s1 * mids[i] + s2 * highs[i];
            if (driven[0])
                distortion += s0 * shaped (lows[i], pre[0][i], post[0][i], t0);
            if (driven[1])
                distortion += s1 * shaped (mids[i], pre[1][i], post[1][i], t1);
            if (driven[2])
                distortion += s2 * shaped (highs[i], pre[2][i], post[2][i], t2);
        }

        dc = coefficient * dc + (distortion - previous);
        previous = distortion;
        const FloatPair out = toFloat (clean + dc);
        left[i] = out.left();
        right[i] = out.right();
    }

    dcState = dc;
    previousDistortion = previous;
}

// Ramps from w0 to w1, reaching w1 on the last sample. A width resting at 1 leaves the samples
// untouched.
void MultibandEngine::applyChunkWidth (float* left, float* right, int m, double w0, double w1) const
{
    if (isExactly (w0, 1.0) && isExactly (w1, 1.0))
        return;
    const double step = (w1 - w0) / m;
    for (int i = 0; i < m; ++i)
        applyWidth (left[i], right[i], float (w0 + double (i + 1) * step));
}

void MultibandEngine::process (float* left, float* right, int numSamples)
{
    const Targets targets = targetsOf (params);
    float inputPeak = 0.0f, outputPeak = 0.0f;
    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const int m = std::min (chunkLength, numSamples - start);
        float* l = left + start;
        float* r = right + start;
        // Has to be measured before the chunk is processed, since the output replaces the input.
        inputPeak = peakOf (r, m, peakOf (l, m, inputPeak));

        const int character = clampedChoice (params.character, numCharacters);
        if (character != currentCharacter)
        {
            // With the engine audible the old curve stays on as the crossfade's other side; at
            // rest there is nothing to fade from, so both characters switch at once.
            if (active || amount > 0.0)
            {
                characterFade.start();
                previousCharacter = currentCharacter;
            }
            else
                previousCharacter = character;
            currentCharacter = character;
            // Must precede glideChunk, which takes its starting gains from here: otherwise the
            // ramps would begin with the makeup of the old curve.
            refreshGains (false);
        }

        const double widthBefore = width;
        const ChunkRamps ramps = glideChunk (m, targets);

        if (active || amount > 0.0)
        {
            if (steady (ramps))
            {
                const bool everyBand = soloTarget() == 0;
                // Packs both choices into one index: the tube character with a solo is 1 * 2 + 0 =
                // 2. steady has confirmed that the solo gains sit at their targets, so no solo
                // means all three are 1.
                switch (currentCharacter * 2 + (everyBand ? 1 : 0))
                {
                    case 0: steadyLoop<0, false> (l, r, ramps); break;
                    case 1: steadyLoop<0, true> (l, r, ramps); break;
                    case 2: steadyLoop<1, false> (l, r, ramps); break;
                    case 3: steadyLoop<1, true> (l, r, ramps); break;
                    case 4: steadyLoop<2, false> (l, r, ramps); break;
                    default: steadyLoop<2, true> (l, r, ramps); break;
                }
            }
            else
                generalLoop (l, r, ramps);
        }

        // Tested after the loops, because generalLoop may just have brought the amount down to 0.
        if (! active && isExactly (amount, 0.0))
            atRest();
        else
        {
            // Sets decayed states to zero before they become denormals, which can slow the
            // arithmetic badly.
            engineSplit.flush (stateFloor);
            previousDistortion = flushedBelow (previousDistortion, stateFloor);
            dcState = flushedBelow (dcState, stateFloor);
        }

        applyChunkWidth (l, r, m, widthBefore, width);
        outputPeak = peakOf (r, m, peakOf (l, m, outputPeak));
    }

    // An untouched signal, a silent one and an empty block read 0 dB. Otherwise a peak going from
    // 0.5 to 1.0 reads about 6.02 dB, and the floor on the output keeps the logarithm finite.
    const bool resting = ! active && isExactly (amount, 0.0) && isExactly (width, 1.0);
    gainReadingDb = resting || inputPeak < peakFloor
                        ? 0.0f
                        : float (20.0 * std::log10 (double (std::max (outputPeak, peakFloor)) / double (inputPeak)));
}

// Passes the dry signal through the same band sum as the engine's clean path, blended in by the
// same amount, so that the two match when mixed. Expects one call per block after process, since
// it ramps from the amount of the previous call to the present one.
void MultibandEngine::compensateDry (float* left, float* right, int numSamples, double hostRate)
{
    const double newAmount = active || amount > 0.0 ? amount : 0.0;
    const double oldAmount = dryAmount;
    dryAmount = newAmount;
    if (newAmount <= 0.0 && oldAmount <= 0.0)
    {
        // While the engine rests the dry signal stays as it is, and the cleared filters are ready
        // for the next fade-in.
        drySplit.reset();
        return;
    }

    const double rate = hostRate > 0.0 ? hostRate : 44100.0;
    // Uses the engine's glided crossovers but the host's own rate, as the tangents depend on the
    // rate this signal runs at.
    drySplit.setFrequencies (ThreeBandSplit::frequenciesFor (logLowSplit, logHighSplit, rate), rate);
    const double span = double (std::max (numSamples, 1));
    ThreeBandSplit split = drySplit;
    for (int j = 0; j < numSamples; ++j)
    {
        // From 0 to 1 over 480 samples, the 240th gets 0.5 and the last exactly the new amount.
        const double r = oldAmount + (newAmount - oldAmount) * double (j + 1) / span;
        const DoublePair x { double (left[j]), double (right[j]) };
        const auto bands = split.split (x);
        const DoublePair out = x + r * (bands.low + bands.mid + bands.high - x);
        left[j] = float (out.left());
        right[j] = float (out.right());
    }
    drySplit = split;
    drySplit.flush (stateFloor);
}
