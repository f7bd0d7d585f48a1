/*
 * Drives the band above a split frequency through a blend of three curves and adds only the
 * DC-blocked difference it makes to the recombined signal, in place. `process` works in chunks of
 * up to 16 samples: the controls glide one step, the shaping values follow, and the sample loop
 * ramps from the old values to the new. Once nothing moves, the rest of the call runs in a loop
 * without ramps. `prepare` comes first, since it sets the coefficients that depend on the rate.
 * `compensateDry` reads the fade and split frequency that `process` left, so it follows it for the
 * same block.
 */
#include "BassDriveEngine.h"
#include "ExactCompare.h"

// The curves run once per sample inside the render loops; they must not become calls.
#if defined(__GNUC__) || defined(__clang__)
    #define BASS_DRIVE_INLINE inline __attribute__ ((always_inline))
#elif defined(_MSC_VER)
    #define BASS_DRIVE_INLINE __forceinline
#else
    #define BASS_DRIVE_INLINE inline
#endif

namespace
{
constexpr double glideSeconds = 0.02;
constexpr double glideSnap = 1e-6;
constexpr double fadeSeconds = 0.01;
constexpr double presenceHz = 1400.0;
constexpr double cutoffClampFactor = 0.45;
constexpr double lowestSplitHz = 40.0, highestSplitHz = 400.0;
constexpr double fullPreGain = 31.622776601683793; // +30 dB
constexpr double stateFloor = 1e-25;
constexpr double peakFloor = 1e-9;
constexpr int chunkLength = 16;
const double butterworthDamping = std::sqrt (2.0);

// The comparison is also false for NaN, so that falls back to 44100 as zero and negative rates do.
double rateOrDefault (double rate) { return rate > 0.0 ? rate : 44100.0; }

//==============================================================================
// The three curves and their blend, for one value or both channels at once; the same steps in
// the same order either way.
using std::abs;
using std::sqrt;

inline double lesser (double a, double b) { return std::min (a, b); }
inline double greater (double a, double b) { return std::max (a, b); }
inline double withSignOf (double magnitude, double v) { return v < 0.0 ? -magnitude : (v > 0.0 ? magnitude : 0.0); }

#if EMBERFORGE_PAIR_SSE2
// The instructions' own operand order gives std::min (a, b) and std::max (a, b) exactly.
inline DoublePair lesser (DoublePair a, DoublePair b) { return _mm_min_pd (b.v, a.v); }
inline DoublePair greater (DoublePair a, DoublePair b) { return _mm_max_pd (b.v, a.v); }
// magnitude >= 0 takes the sign bit of v (a zero may come out as -0, which adds as 0)
inline DoublePair withSignOf (DoublePair magnitude, DoublePair v)
{
    return _mm_or_pd (magnitude.v, _mm_and_pd (v.v, _mm_set1_pd (-0.0)));
}
#else
// The same operand order as std::min: on a tie or a NaN the comparison is false and `a` comes
// back.
inline DoublePair lesser (DoublePair a, DoublePair b) { return select (b < a, b, a); }
inline DoublePair greater (DoublePair a, DoublePair b) { return select (a < b, b, a); }
inline DoublePair withSignOf (DoublePair magnitude, DoublePair v)
{
    // A zero v gives +magnitude here where the scalar form gives 0. The curves pass a magnitude
    // that is itself 0 when v is 0, so the results agree.
    return select (v < DoublePair (0.0), DoublePair (0.0) - magnitude, magnitude);
}
#endif

// Offset makes the tube curve pass through 0 at input 0, and scale makes its slope there 1. At
// full drive the bias is 1.5, the offset 0.832 and the scale 5.859, so the curve flattens near
// +0.98 on one side and -10.73 on the other.
struct TubeConstants
{
    double bias, offset, scale;
};

// Unit slope at 0, flat at 1 from |v| = 1.5.
template <typename T>
BASS_DRIVE_INLINE T cubicCurve (T v)
{
    // Clamping first is what holds the curve flat: at 1.5 it gives 1.5 - 3.375 * 4/27 = 1 with
    // slope 0, and beyond that the bare cubic would fold back down.
    const T c = lesser (abs (v), T (1.5));
    return withSignOf (c - c * c * c * 0.14814814814814814, v);
}

template <typename T>
BASS_DRIVE_INLINE T tubeCurve (T v, const TubeConstants& t)
{
    const T u = v + t.bias;
    return (u / sqrt (u * u + 1.0) - t.offset) * t.scale;
}

// Linear within 0.9 of an offset of -0.1, a cubic knee, flat from |v + 0.1| = 1.05 (at 0.9 above and
// -1.1 below, the offset taken off again).
template <typename T>
BASS_DRIVE_INLINE T hardCurve (T v)
{
    const T u = v + 0.1;
    const T m = abs (u);
    // q is how far m has entered the knee, at most 0.15. There q - q^3 * 14.81 = 0.15 - 0.05 = 0.1
    // with slope 0, so the magnitude tops out at 0.9 + 0.1 = 1.
    const T q = lesser (greater (m - 0.9, T (0.0)), T (0.14999999999999997));
    return withSignOf (lesser (m, T (0.9)) + q - q * q * q * 14.81481481481482, u) - 0.1;
}

// Grit at or below 0 blends the tube towards the cubic, above 0 the cubic towards the hard clip.
template <typename T>
BASS_DRIVE_INLINE T tubeToCubic (T v, double grit, const TubeConstants& t)
{
    const T tube = tubeCurve (v, t);
    // Grit -1 gives weight 0, the pure tube; grit -0.25 gives three quarters cubic; grit 0 gives
    // the pure cubic, where `cubicToHard` takes over without a jump.
    return tube + (cubicCurve (v) - tube) * (grit + 1.0);
}

template <typename T>
BASS_DRIVE_INLINE T cubicToHard (T v, double grit)
{
    const T cubic = cubicCurve (v);
    return cubic + (hardCurve (v) - cubic) * grit;
}

template <typename T>
BASS_DRIVE_INLINE T driveCurve (T v, double grit, const TubeConstants& t)
{
    // The side is chosen per call, which the render loops need only for a chunk whose grit crosses
    // 0; the other chunks name their curve at compile time.
    return grit <= 0.0 ? tubeToCubic (v, grit, t) : cubicToHard (v, grit);
}

// Which side of grit 0 a chunk runs on: all at or below, all above, or across.
enum GritSide
{
    gritAcross,
    gritTubeSide,
    gritHardSide
};

TubeConstants tubeConstantsFor (double drive)
{
    // The slope of u / sqrt(u^2 + 1) at u = a is (a^2 + 1)^-1.5, and the third value is its
    // inverse. The bias runs from 0.35 at drive 0 to 1.5 at drive 1.
    const double a = 0.35 + 1.15 * drive;
    return { a, a / std::sqrt (a * a + 1.0), std::pow (a * a + 1.0, 1.5) };
}
} // namespace

//==============================================================================
BassDriveMakeupTable::BassDriveMakeupTable()
{
    // Gaussian weights of the band's amplitude, 6 standard deviations either side.
    constexpr int points = 300;
    std::array<double, 2 * points + 1> weight {};
    double weightSum = 0.0;
    for (int k = -points; k <= points; ++k)
    {
        const double e = double (k) / 50.0;
        weight[size_t (k + points)] = std::exp (-e * e / 2.0);
        weightSum += weight[size_t (k + points)];
    }

    for (int i = 0; i <= gritSteps; ++i)
    {
        const double grit = double (i) / 16.0 - 1.0;
        // Drive 0 means a pre-gain of 0, by which the loop below would divide, so that column is
        // set to unity directly.
        gain[size_t (i)][0] = 1.0;
        for (int j = 1; j <= driveSteps; ++j)
        {
            const double drive = double (j) / 128.0;
            const auto tube = tubeConstantsFor (drive);
            // This must stay the same formula as `shaping.preGain` in `refreshShaping`, or the
            // table would level a different drive from the one being played. Grit 0 at drive 0.5
            // gives 15.8; grit 1 at full drive gives 63.2.
            const double g = (1.0 + std::max (grit, 0.0)) * fullPreGain * drive;
            double m1 = 0.0, m2 = 0.0;
            for (int k = -points; k <= points; ++k)
            {
                const double e = double (k) / 50.0;
                const double w = weight[size_t (k + points)];
                // The input has RMS 0.1, with e counting standard deviations. Dividing by g undoes
                // the pre-gain, as the render loops do when they multiply the curve by makeup /
                // pre-gain.
                const double y = driveCurve (0.1 * g * e, grit, tube) / g;
                m1 += w * y;
                m2 += w * (y * y);
            }
            m1 /= weightSum;
            m2 /= weightSum;
            // Subtracting the squared mean leaves the RMS without the DC that the lopsided curves
            // add, which the engine's DC blocker removes as well. The floor keeps the root above
            // 0.
            gain[size_t (i)][size_t (j)] = 0.1 / std::sqrt (std::max (m2 - m1 * m1, 1e-30));
        }
    }
}

const BassDriveMakeupTable& bassDriveMakeupTable()
{
    static const BassDriveMakeupTable table; // built once, even when first asked for on several threads
    return table;
}

//==============================================================================
void BassDriveSplit::design (double frequency, double sampleRate)
{
    // The tangent grows without bound as the frequency nears half the sample rate, so the cutoff
    // is held at 0.45 of the rate.
    section.setFromG (std::tan (kPi * std::min (cutoffClampFactor * sampleRate, frequency) / sampleRate), butterworthDamping);
}

void BassDriveSplit::reset()
{
    for (auto* m : { &first, &lowSecond, &highSecond })
        *m = {};
}

void BassDriveSplit::flush (double threshold)
{
    // The coefficients in `section` stay as they are, and its own memories need no flush because
    // `run` overwrites them before each use.
    for (auto* m : { &first, &lowSecond, &highSecond })
        *m = { flushedBelow (m->ic1, threshold), flushedBelow (m->ic2, threshold) };
}

//==============================================================================
void BassDriveEngine::prepare (double rate, const BassDriveParams& p)
{
    params = p;
    sampleRate = rateOrDefault (rate);
    table = &bassDriveMakeupTable();

    glideFactor.prepare (chunkLength, glideSeconds, sampleRate);
    fadeStep = 1.0 / std::max (fadeSeconds * sampleRate, 1.0);
    // A pole for a DC blocker with its corner at 5 Hz, since 10 pi = 2 pi * 5. At 44100 Hz it is
    // about 0.99929.
    dcCoefficient = std::exp (-10.0 * kPi / sampleRate);
    presenceG = std::tan (kPi * std::min (cutoffClampFactor * sampleRate, presenceHz) / sampleRate);

    takeTargets();
    // The glides start on their targets, so the first block does not sweep in from older values.
    // This has to precede `reset`, which derives the shaping from the current values.
    for (auto* g : { &drive, &grit, &blend, &splitLog, &width })
        g->current = g->target;
    reset();
}

void BassDriveEngine::takeTargets()
{
    drive.target = clampedTarget (params.drive, 0.0f, 1.0f, 0.0f);
    grit.target = clampedTarget (params.grit, -1.0f, 1.0f, 0.0f);
    blend.target = clampedTarget (params.blend, 0.0f, 1.0f, 1.0f);
    // The split glides in the logarithm of its frequency, so equal distances are equal ratios:
    // halfway from 100 to 400 Hz is 200 Hz.
    splitLog.target = std::log (double (clampedTarget (params.crossover, float (lowestSplitHz), float (highestSplitHz), 120.0f)));
    width.target = clampedTarget (params.width, 0.0f, 2.0f, 1.0f);
}

void BassDriveEngine::clearWetMemories()
{
    // The dry split is left out because it belongs to `compensateDry`, which resets it by its own
    // rule.
    split.reset();
    presence.reset();
    previousDifference = dcState = DoublePair (0.0);
}

void BassDriveEngine::reset()
{
    // `refreshShaping` reads the table, so a reset before any `prepare` has to fetch it here.
    if (table == nullptr)
        table = &bassDriveMakeupTable();

    clearWetMemories();
    drySplit.reset();
    active = clampedTarget (params.drive, 0.0f, 1.0f, 0.0f) > 0.0f;
    // A reset starts fully faded in or fully out. With drive above 0 the first block therefore
    // does not fade, and the dry side below starts at the same amount.
    amount = active ? 1.0 : 0.0;
    // The glided drive is never negative, so -1 cannot match it and the early return in
    // `refreshShaping` is not taken.
    shapedDrive = -1.0; // derive afresh
    refreshShaping (true);
    dryAmount = amount;
    gainReadingDb = 0.0f;
}

void BassDriveEngine::refreshShaping (bool withSplit)
{
    // The design costs an exponential and a tangent, so callers ask for it only when the split
    // moved or after a reset.
    if (withSplit)
        split.design (std::exp (splitLog.current), sampleRate);

    const double d = drive.current, g = grit.current;
    if (isExactly (d, shapedDrive) && isExactly (g, shapedGrit))
        return; // the same inputs give the same values
    shapedDrive = d;
    shapedGrit = g;

    const double positiveGrit = std::max (g, 0.0);
    shaping.preGain = (1.0 + positiveGrit) * d * fullPreGain;

    // Bilinear in the table: along the drive in two grit rows, then between the rows.
    const double y = (std::clamp (g, -1.0, 1.0) + 1.0) * 16.0;
    // The cap keeps row i + 1 inside the table. Grit 1 gives y = 32, so i = 31 with a fraction of
    // 1, which lands exactly on the last row. The drive works alike: 0.3 gives x = 38.4, so column
    // 38 and a fraction of 0.4.
    const int i = std::min (int (y), BassDriveMakeupTable::gritSteps - 1);
    const double x = std::clamp (d, 0.0, 1.0) * 128.0;
    const int j = std::min (int (x), BassDriveMakeupTable::driveSteps - 1);
    const auto& row0 = table->gain[size_t (i)];
    const auto& row1 = table->gain[size_t (i + 1)];
    const double along0 = row0[size_t (j)] + (row0[size_t (j + 1)] - row0[size_t (j)]) * (x - j);
    const double along1 = row1[size_t (j)] + (row1[size_t (j + 1)] - row1[size_t (j)]) * (x - j);
    shaping.makeup = along0 + (along1 - along0) * (y - i);

    const auto tube = tubeConstantsFor (d);
    shaping.tubeBias = tube.bias;
    shaping.tubeOffset = tube.offset;
    shaping.tubeScale = tube.scale;

    // A bell at 1400 Hz, k = 1 / (0.9 A), up to +4 dB, full from a third of the drive.
    const double A = std::pow (10.0, positiveGrit * 4.0 * std::min (3.0 * d, 1.0) / 40.0);
    const double k = 1.0 / (0.9 * A);
    // The band output at the centre is 1 / k times the input, so adding it with this weight makes
    // the centre gain A^2. Full lift has A = 1.259, k = 0.883 and weight 0.516, a gain of 1.585 or
    // +4 dB. Grit at or below 0 gives A = 1 and a weight of exactly 0.
    shaping.presenceWeight = (A * A - 1.0) * k;
    presence.setFromG (presenceG, k);
}

//==============================================================================
template <int Side>
void BassDriveEngine::renderDriven (float* left, float* right, int m, const Ramp& r)
{
    // Locals the loop keeps in registers (the sample arrays could alias members).
    BassDriveSplit s = split;
    SvfTptOf<DoublePair> bell = presence;
    DoublePair previous = previousDifference, dc = dcState;
    const DoublePair dcCoeff (dcCoefficient);
    const TubeConstants tube { shaping.tubeBias, shaping.tubeOffset, shaping.tubeScale };
    const double weight = shaping.presenceWeight;
    const bool lifts = ! isExactly (weight, 0.0);
    const bool on = active;
    double fade = amount;
    const double step = fadeStep;

    // The loop counts from 1 to m, so the last sample lands on the end values, which are the next
    // chunk's start values. m must be at least 1.
    const double preStep = (r.preGain1 - r.preGain0) / m, makeupStep = (r.makeup1 - r.makeup0) / m;
    const double gritStep = (r.grit1 - r.grit0) / m, blendStep = (r.blend1 - r.blend0) / m;
    const bool steady = isExactly (preStep, 0.0) && isExactly (makeupStep, 0.0);
    // With a constant pre-gain and makeup, one division here replaces one per sample. The 0 is
    // never used, because a steady pre-gain of 0 skips the curve.
    const double steadyGain = r.preGain1 > 0.0 ? r.makeup1 / r.preGain1 : 0.0;

    // While the lift is off the bell rests at zero, so a later lift does not begin with what an
    // earlier one left.
    if (! lifts)
        bell.reset();

    for (int i = 1; i <= m; ++i)
    {
        const DoublePair x = toDouble (FloatPair (left[i - 1], right[i - 1]));
        const auto bands = s.process (x);

        const double p = r.preGain0 + i * preStep;
        DoublePair difference (0.0);
        // A pre-gain of 0 would divide by zero below. The difference then stays 0 and only the DC
        // blocker's tail is still added.
        if (p > 0.0)
        {
            const double gain = steady ? steadyGain : (r.makeup0 + i * makeupStep) / p;
            const double g = r.grit0 + i * gritStep;
            const DoublePair v = p * bands.high;
            DoublePair y = gain * (Side == gritTubeSide   ? tubeToCubic (v, g, tube)
                                   : Side == gritHardSide ? cubicToHard (v, g)
                                                          : driveCurve (v, g, tube));
            if (lifts)
                y = y + weight * bell.process (y).band;
            difference = y - bands.high;
        }

        // A one-pole DC blocker: only changes of the difference enter, and a constant one decays
        // away by `dcCoeff` per sample. `previous` must be updated after this line.
        dc = dcCoeff * dc + (difference - previous);
        previous = difference;

        // At blend 0 this leaves the recombined bands alone, the all-pass signal without
        // distortion.
        DoublePair out = bands.low + bands.high + (r.blend0 + i * blendStep) * dc;
        if (! (on && isExactly (fade, 1.0)))
        {
            // The fade goes from the untouched input to the processed signal and back, about 441
            // samples at 44100 Hz for the full way. It turns round from where it stands if the
            // drive changes midway.
            fade = on ? std::min (fade + step, 1.0) : std::max (fade - step, 0.0);
            out = x + fade * (out - x);
        }

        const FloatPair result = toFloat (out);
        left[i - 1] = result.left();
        right[i - 1] = result.right();
    }

    split = s;
    presence = bell;
    previousDifference = previous;
    dcState = dc;
    amount = fade;
}

// Runs only when `settled` holds: the division by the pre-gain relies on it, and fade and width,
// both 1, are left out. It measures both peaks itself because no chunk follows it in the call.
template <int Side, bool Lifts>
void BassDriveEngine::renderSettled (float* left, float* right, int n, float& inputPeak, float& outputPeak)
{
    BassDriveSplit s = split;
    SvfTptOf<DoublePair> bell = presence;
    DoublePair previous = previousDifference, dc = dcState;
    const DoublePair dcCoeff (dcCoefficient);
    const TubeConstants tube { shaping.tubeBias, shaping.tubeOffset, shaping.tubeScale };
    const double weight = shaping.presenceWeight;
    const double p = shaping.preGain, gain = shaping.makeup / p, g = grit.current, mix = blend.current;
    FloatPair inPeak (inputPeak), outPeak (outputPeak);

    // In two passes per stretch: the split's recursions first, then the curve and what follows it,
    // so that neither waits on the other's long chain of steps.
    constexpr int stretch = 32;
    DoublePair high[stretch], sum[stretch];
    for (int begin = 0; begin < n; begin += stretch)
    {
        // The last stretch may be short: 70 samples run as 32, 32 and 6.
        const int k = std::min (stretch, n - begin);
        float* l = left + begin;
        float* r = right + begin;
        for (int i = 0; i < k; ++i)
        {
            const FloatPair in (l[i], r[i]);
            // The input peak has to be taken in this pass, since the second one overwrites the
            // samples.
            inPeak = max (inPeak, abs (in));
            const auto bands = s.process (toDouble (in));
            high[i] = bands.high;
            sum[i] = bands.low + bands.high;
        }
        for (int i = 0; i < k; ++i)
        {
            const DoublePair v = p * high[i];
            DoublePair y = gain * (Side == gritTubeSide ? tubeToCubic (v, g, tube) : cubicToHard (v, g));
            if (Lifts)
                y = y + weight * bell.process (y).band;
            const DoublePair difference = y - high[i];

            dc = dcCoeff * dc + (difference - previous);
            previous = difference;

            const FloatPair out = toFloat (sum[i] + mix * dc);
            l[i] = out.left();
            r[i] = out.right();
            outPeak = max (outPeak, abs (out));
        }
    }

    split = s;
    presence = bell;
    previousDifference = previous;
    dcState = dc;
    inputPeak = std::max (inPeak.left(), inPeak.right());
    outputPeak = std::max (outPeak.left(), outPeak.right());
}

void BassDriveEngine::flushWetMemories()
{
    // During silence the recursions decay through ever smaller numbers. Dropping them below 1e-25
    // keeps them from reaching the subnormal range, where arithmetic can be very slow.
    split.flush (stateFloor);
    presence.flush (stateFloor);
    previousDifference = flushedBelow (previousDifference, stateFloor);
    dcState = flushedBelow (dcState, stateFloor);
}

bool BassDriveEngine::settled() const
{
    // The split counts too, although the settled loop never reads its frequency: while it moves,
    // the coefficients must be redesigned for every chunk.
    for (const auto* g : { &drive, &grit, &blend, &splitLog, &width })
        if (! isExactly (g->current, g->target))
            return false;
    return active && isExactly (amount, 1.0) && isExactly (width.current, 1.0) && shaping.preGain > 0.0;
}

// A ramp that starts at exactly 0 and rises counts as crossing, because its start is not above 0;
// the per-sample choice then handles it.
void BassDriveEngine::renderChunk (float* left, float* right, int m, const Ramp& r)
{
    // The ramp is linear, so its ends tell which side of 0 every sample of the chunk is on.
    if (r.grit0 <= 0.0 && r.grit1 <= 0.0)
        renderDriven<gritTubeSide> (left, right, m, r);
    else if (r.grit0 > 0.0 && r.grit1 > 0.0)
        renderDriven<gritHardSide> (left, right, m, r);
    else
        renderDriven<gritAcross> (left, right, m, r);

    // Once faded out, the wet path is emptied so that the next start is from rest. Until then the
    // memories still sound and are only flushed.
    if (! active && isExactly (amount, 0.0))
        clearWetMemories();
    else
        flushWetMemories();
}

void BassDriveEngine::process (float* left, float* right, int numSamples)
{
    takeTargets();

    float inputPeak = 0.0f, outputPeak = 0.0f;
    for (int start = 0; start < numSamples; start += chunkLength)
    {
        // Once nothing moves, every further chunk of the call would run the same steps with the
        // same values: the rest of the call runs as one stretch.
        if (settled())
        {
            const int rest = numSamples - start;
            const bool lifts = ! isExactly (shaping.presenceWeight, 0.0);
            if (grit.current <= 0.0)
                lifts ? renderSettled<gritTubeSide, true> (left + start, right + start, rest, inputPeak, outputPeak)
                      : renderSettled<gritTubeSide, false> (left + start, right + start, rest, inputPeak, outputPeak);
            else
                lifts ? renderSettled<gritHardSide, true> (left + start, right + start, rest, inputPeak, outputPeak)
                      : renderSettled<gritHardSide, false> (left + start, right + start, rest, inputPeak, outputPeak);
            flushWetMemories();
            break;
        }

        const int m = std::min (chunkLength, numSamples - start);
        float* l = left + start;
        float* r = right + start;
        // The chunk is rendered in place, so its input peak has to be read before anything below
        // writes to it.
        inputPeak = peakOf (r, m, peakOf (l, m, inputPeak));

        Ramp ramp {};
        // The start values must be copied before the glides advance and `refreshShaping`
        // overwrites the shaping; the end values are read after both.
        ramp.preGain0 = shaping.preGain;
        ramp.makeup0 = shaping.makeup;
        ramp.grit0 = grit.current;
        ramp.blend0 = blend.current;
        const double width0 = width.current;

        // The factor follows the chunk's length because the last one may be short: 40 samples make
        // chunks of 16, 16 and 8.
        const double factor = glideFactor.forLength (m);
        drive.advance (factor, glideSnap);
        grit.advance (factor, glideSnap);
        blend.advance (factor, glideSnap);
        const bool splitMoved = splitLog.advance (factor, glideSnap);
        width.advance (factor, glideSnap);

        const bool wasActive = active;
        // Turning the drive to 0 keeps the engine active until the glide has arrived. Only then
        // does the fade run out, and after it chunks skip the renderer and leave their input as it
        // is.
        active = drive.target > 0.0 || drive.current > 0.0;
        if (active && ! wasActive && isExactly (amount, 0.0))
            clearWetMemories();
        refreshShaping (splitMoved);

        ramp.preGain1 = shaping.preGain;
        ramp.makeup1 = shaping.makeup;
        ramp.grit1 = grit.current;
        ramp.blend1 = blend.current;

        if (active || amount > 0.0)
            renderChunk (l, r, m, ramp);

        const double width1 = width.current;
        // Both ends are tested, since a chunk gliding into or out of width 1 still needs the ramp.
        // Width applies even when the drive is off.
        if (! isExactly (width0, 1.0) || ! isExactly (width1, 1.0))
        {
            const double widthStep = (width1 - width0) / m;
            for (int i = 0; i < m; ++i)
                applyWidth (l[i], r[i], float (width0 + (i + 1) * widthStep));
        }

        outputPeak = peakOf (r, m, peakOf (l, m, outputPeak));
    }

    const bool neutral = ! active && isExactly (amount, 0.0) && isExactly (width.current, 1.0);
    // The reading compares whole-call peaks: 0.5 in and 0.25 out read -6.02 dB. Near-silent input,
    // or an empty call, reads 0 instead of dividing by almost nothing.
    gainReadingDb = neutral || double (inputPeak) < peakFloor
                        ? 0.0f
                        : float (20.0 * std::log10 (std::max (double (outputPeak), peakFloor) / double (inputPeak)));
}

void BassDriveEngine::compensateDry (float* left, float* right, int numSamples, double hostRate)
{
    const double newAmount = active || amount > 0.0 ? amount : 0.0;
    const double oldAmount = dryAmount;
    dryAmount = newAmount;

    if (oldAmount <= 0.0 && newAmount <= 0.0)
    {
        // With no fade at either end the dry signal passes unchanged, and the filter is put to
        // rest for the next fade-in.
        drySplit.reset();
        return;
    }

    // The coefficients are designed for the host rate, which can differ from the engine's own, so
    // that the split falls at the same frequency in Hz.
    drySplit.design (std::exp (splitLog.current), rateOrDefault (hostRate));
    BassDriveSplit s = drySplit;
    // The share moves from the last call's amount to the present one: from 0 to 1 over four
    // samples it takes 0.25, 0.5, 0.75 and 1. The lower bound of 1 avoids a division by zero for
    // an empty block.
    const double rampStep = (newAmount - oldAmount) / std::max (numSamples, 1);
    for (int j = 1; j <= numSamples; ++j)
    {
        const double share = oldAmount + j * rampStep;
        const DoublePair x = toDouble (FloatPair (left[j - 1], right[j - 1]));
        const auto bands = s.process (x);
        const FloatPair out = toFloat (x + share * (bands.low + bands.high - x));
        left[j - 1] = out.left();
        right[j - 1] = out.right();
    }
    s.flush (stateFloor);
    drySplit = s;
}
