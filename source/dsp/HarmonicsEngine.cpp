/*
 * Turns a parameter record into clamped targets, glides seven of them in steps of at most 16
 * samples, and adds two harmonic paths to a stereo buffer in place. After a glide step the core is
 * configured anew, so gains and shelves stay constant within a chunk. A change of switches copies
 * the running core, and both copies then process the same input while a linear fade moves to the
 * new one. Filter memories live in the cores' sets and carry over from block to block. prepare has
 * to come first, because the coefficients depend on the sample rate.
 */
#include "HarmonicsEngine.h"
#include "ExactCompare.h"

#include <tuple>
#include <utility>

namespace
{
// Corner of the low shelf in the warmth path; the next constant is the corner of the high shelf in
// the edge path.
constexpr double warmthShelfHz = 120.0;
constexpr double edgeShelfHz = 1300.0;
constexpr double meanSquareHz = 25.0;
constexpr double wideShelfAboveHz = 100000.0;
// A path whose drive is at or below this is skipped, and its filters do not advance meanwhile.
constexpr float activeFloor = 1e-4f;
// Bounds the harmonic term alone, before amount and balance scale it; the shelved signal is not
// limited by it.
constexpr double termLimit = 0.1;
// Far above the smallest normal float (about 1.2e-38), so a decaying filter memory becomes zero
// before it reaches the slow subnormal range.
constexpr double stateFloor = 1e-30;
// Also the size of the stack buffers in processChunk, so a chunk must not be longer than this.
constexpr int controlInterval = 16; // samples per group-glide step

struct BandCorners
{
    double lowPass, highPass; // 0: none
};

// Indexed by the filter setting, in the order of the names in HarmonicsDescription::filters. The
// limit 4 is repeated in the clamps of from and setFilter, so a new row needs those changed too.
constexpr BandCorners bandCorners[] = { { 22000.0, 0.0 }, { 675.0, 0.0 }, { 4400.0, 150.0 }, { 4500.0, 440.0 }, { 5600.0, 610.0 } };

// Weight of the old state in a one-pole step, the input getting one minus it. For 25 Hz at 48 kHz
// this is exp(-0.00327), about 0.9967.
double onePoleCoefficient (double hz, double rate) { return std::exp (-2.0 * kPi * hz / rate); }

// The ParamSmoother coefficient for one step over k samples of a 20 ms glide.
float groupCoefficient (int k, double rate) { return std::exp (-float (k) / (float (rate) * 0.02f)); }

template <typename T>
T flushed (T x)
{
    return std::abs (x) < T (stateFloor) ? T (0) : x;
}
} // namespace

//==============================================================================
HarmonicsTargets HarmonicsTargets::from (const HarmonicsParams& p)
{
    HarmonicsTargets t;
    t.warmth = clampedTarget (p.warmth, 0.0f, 1.0f, 0.0f);
    t.edge = clampedTarget (p.edge, 0.0f, 1.0f, 0.0f);
    // Maps -1..1 to 0..1, so -0.5 becomes 0.25; configure then gives warmth full gain and edge
    // half.
    t.balance = (clampedTarget (p.balance, -1.0f, 1.0f, 0.0f) + 1.0f) * 0.5f;
    // An exponent below 1 makes the shelf rise early: warmth 0.5 already gives about 7.8 of the 10
    // dB. The square root for edge does the same, 0.25 giving 4 of 8 dB.
    t.warmthShelfDb = 10.0f * std::pow (t.warmth, 0.35f);
    t.edgeShelfDb = 8.0f * std::sqrt (t.edge);
    t.warmthAmount = clampedTarget (p.warmthThd, 0.0f, 1.0f, 0.0f);
    t.edgeAmount = clampedTarget (p.edgeThd, 0.0f, 1.0f, 0.0f);
    t.warmthFilter = std::clamp (p.warmthFilter, 0, 4);
    t.edgeFilter = std::clamp (p.edgeFilter, 0, 4);
    t.warmthRoute = std::clamp (p.warmthRoute, 0, 2);
    t.edgeRoute = std::clamp (p.edgeRoute, 0, 2);
    t.clip = p.hardness != 0;
    return t;
}

// Leaves out the continuous values on purpose: those glide, while a difference here makes
// setParameters start a cross-fade.
bool HarmonicsTargets::sameSwitches (const HarmonicsTargets& o) const
{
    return warmthFilter == o.warmthFilter && edgeFilter == o.edgeFilter && warmthRoute == o.warmthRoute
           && edgeRoute == o.edgeRoute && clip == o.clip;
}

//==============================================================================
void HarmonicsSmoothed::snapTo (const HarmonicsTargets& t)
{
    // Current and target move together, so settledOn holds right afterwards and no glide follows.
    warmth.current = warmth.target = t.warmth;
    edge.current = edge.target = t.edge;
    balance.current = balance.target = t.balance;
    warmthShelfDb.current = warmthShelfDb.target = t.warmthShelfDb;
    edgeShelfDb.current = edgeShelfDb.target = t.edgeShelfDb;
    warmthAmount.current = warmthAmount.target = t.warmthAmount;
    edgeAmount.current = edgeAmount.target = t.edgeAmount;
}

// Compares exactly, because a true result stops the chunk-by-chunk reconfiguring. A value that is
// merely close must keep gliding, or the core would stay slightly off its target.
bool HarmonicsSmoothed::settledOn (const HarmonicsTargets& t) const
{
    return isExactly (warmth.current, t.warmth) && isExactly (edge.current, t.edge) && isExactly (balance.current, t.balance)
           && isExactly (warmthShelfDb.current, t.warmthShelfDb) && isExactly (edgeShelfDb.current, t.edgeShelfDb)
           && isExactly (warmthAmount.current, t.warmthAmount) && isExactly (edgeAmount.current, t.edgeAmount);
}

void HarmonicsSmoothed::advance (const HarmonicsTargets& t, float coefficient)
{
    // One step here stands for a whole chunk, so the coefficient must match the chunk's length and
    // this must run once per chunk, not per sample.
    const std::pair<ParamSmoother*, float> moves[] = { { &warmth, t.warmth },
                                                       { &edge, t.edge },
                                                       { &balance, t.balance },
                                                       { &warmthShelfDb, t.warmthShelfDb },
                                                       { &edgeShelfDb, t.edgeShelfDb },
                                                       { &warmthAmount, t.warmthAmount },
                                                       { &edgeAmount, t.edgeAmount } };
    for (const auto& [smoother, target] : moves)
    {
        smoother->target = target;
        smoother->coeff = coefficient;
        smoother->step();
    }
}

//==============================================================================
template <typename T>
void HarmonicsShelfOf<T>::design (bool high, double frequency, float gainDb, double rate)
{
    // At 0 dB the formulas below give equal numerator and denominator, so the filter passes its
    // input through; setting that directly avoids rounding. The memories are left alone and
    // process keeps filling them, so a later gain starts from real history.
    if (std::abs (gainDb) < 1e-4f)
    {
        b0 = T (1);
        b1 = b2 = a1 = a2 = T (0);
        return;
    }

    // Cookbook shelf with slope 0.9, every step in T: the order of the float steps is part of
    // the sound at low corners.
    const T A = std::pow (T (10), T (gainDb) / T (40));
    const T w = T (2) * T (kPi) * T (frequency) / T (rate);
    const T cs = std::cos (w);
    const T sn = std::sin (w);
    const T sqrtA = std::sqrt (A);
    // A is the square root of the linear gain, so 10 dB gives A = 1.778. The factor A * A between
    // numerator and denominator at the shelf's end then yields 3.162, which is 10 dB again.
    const T beta = std::sqrt ((A + T (1) / A) * (T (1) / T (0.9) - T (1)) + T (2)) * sn * sqrtA;

    T nb0, nb1, nb2, na0, na1, na2;
    if (high)
    {
        nb0 = A * ((A + T (1)) + (A - T (1)) * cs + beta);
        nb1 = T (-2) * A * ((A - T (1)) + (A + T (1)) * cs);
        nb2 = A * ((A + T (1)) + (A - T (1)) * cs - beta);
        na0 = (A + T (1)) - (A - T (1)) * cs + beta;
        na1 = T (2) * ((A - T (1)) - (A + T (1)) * cs);
        na2 = (A + T (1)) - (A - T (1)) * cs - beta;
    }
    else
    {
        // The low shelf mirrors the high one by the sign of the cosine terms: its full gain A * A
        // is reached at 0 Hz, and the gain is 1 at half the sample rate.
        nb0 = A * ((A + T (1)) - (A - T (1)) * cs + beta);
        nb1 = T (2) * A * ((A - T (1)) - (A + T (1)) * cs);
        nb2 = A * ((A + T (1)) - (A - T (1)) * cs - beta);
        na0 = (A + T (1)) + (A - T (1)) * cs + beta;
        na1 = T (-2) * ((A - T (1)) + (A + T (1)) * cs);
        na2 = (A + T (1)) + (A - T (1)) * cs - beta;
    }
    // Dividing by na0 lets process omit that coefficient. Only coefficients are written here, so a
    // redesign in mid-stream keeps the signal history.
    b0 = nb0 / na0;
    b1 = nb1 / na0;
    b2 = nb2 / na0;
    a1 = na1 / na0;
    a2 = na2 / na0;
}

template <typename T>
void HarmonicsShelfOf<T>::flush()
{
    x1 = flushed (x1);
    x2 = flushed (x2);
    y1 = flushed (y1);
    y2 = flushed (y2);
}

// The header only declares design and flush, so these instantiations provide their bodies to other
// source files.
template struct HarmonicsShelfOf<float>;
template struct HarmonicsShelfOf<double>;

// Designs just the precision that process will use, so wide must be set before this call; the
// other shelf keeps its earlier coefficients.
void HarmonicsShelf::design (bool high, double frequency, float gainDb, double rate)
{
    if (wide)
        wideShelf.design (high, frequency, gainDb, rate);
    else
        narrow.design (high, frequency, gainDb, rate);
}

// Clears both precisions, so no old memory comes back when prepare changes wide.
void HarmonicsShelf::clear()
{
    narrow.clear();
    wideShelf.clear();
}

void HarmonicsShelf::flush()
{
    narrow.flush();
    wideShelf.flush();
}

//==============================================================================
void HarmonicsBand::setFilter (int setting, double rate)
{
    const auto& corners = bandCorners[std::clamp (setting, 0, 4)];
    lowCoeff = onePoleCoefficient (corners.lowPass, rate);
    // A table entry of 0 means no high-pass; the band then returns its low-pass output and leaves
    // the high-pass memories untouched.
    hasHighPass = corners.highPass > 1.0;
    highCoeff = hasHighPass ? onePoleCoefficient (corners.highPass, rate) : 0.0;
}

void HarmonicsBand::flush()
{
    low1 = flushed (low1);
    low2 = flushed (low2);
    high1 = flushed (high1);
    high2 = flushed (high2);
}

//==============================================================================
void HarmonicsCore::prepare (double newRate)
{
    rate = newRate;
    meanSquareCoeff = onePoleCoefficient (meanSquareHz, rate);
    // The bands are set here even if their settings are unchanged, because configure recomputes
    // them only when a filter switch differs and would miss a new rate. The shelves are not
    // designed here, so configure has to follow before processing.
    for (auto& set : sets)
    {
        // Strictly above the limit: 96 kHz still runs in float, 176.4 kHz in double.
        set.warmthShelf.wide = set.edgeShelf.wide = rate > wideShelfAboveHz;
        set.warmthBand.setFilter (warmthFilter, rate);
        set.edgeBand.setFilter (edgeFilter, rate);
    }
    clear();
}

// Resets signal memories only; coefficients, gains and switches stay as configured.
void HarmonicsCore::clear()
{
    for (auto& set : sets)
    {
        set.warmthBand.clear();
        set.edgeBand.clear();
        set.warmthShelf.clear();
        set.edgeShelf.clear();
        set.meanSquare = 0.0;
    }
}

void HarmonicsCore::flush()
{
    for (auto& set : sets)
    {
        set.warmthBand.flush();
        set.edgeBand.flush();
        set.warmthShelf.flush();
        set.edgeShelf.flush();
        set.meanSquare = flushed (set.meanSquare);
    }
}

void HarmonicsCore::configure (const HarmonicsSmoothed& values, const HarmonicsTargets& switches)
{
    enabled = true;
    w = values.warmth.current;
    e = values.edge.current;
    warmthAmount = values.warmthAmount.current;
    edgeAmount = values.edgeAmount.current;
    clip = switches.clip;

    const float b = values.balance.current;
    // The favoured path stays at full gain and the other fades out. At b = 0.5 both gains are 1,
    // at 0.75 warmth has 0.5 and edge 1, and at b = 0 edge is silent.
    warmthGain = b <= 0.5f ? 1.0f : 1.0f - (b - 0.5f) * 2.0f;
    edgeGain = b >= 0.5f ? 1.0f : 2.0f * b;

    warmthRoute = switches.warmthRoute;
    edgeRoute = switches.edgeRoute;
    // Must be evaluated before the two settings are overwritten below, or a change would go
    // unnoticed and the bands would keep their old corners.
    const bool filtersChanged = warmthFilter != switches.warmthFilter || edgeFilter != switches.edgeFilter;
    warmthFilter = switches.warmthFilter;
    edgeFilter = switches.edgeFilter;
    for (auto& set : sets)
    {
        if (filtersChanged)
        {
            set.warmthBand.setFilter (warmthFilter, rate);
            set.edgeBand.setFilter (edgeFilter, rate);
        }
        // Redesigned on every call because the shelf gain glides. Both sets get identical
        // coefficients, which the paired processing relies on when it reads those of set 0 alone.
        set.warmthShelf.design (false, warmthShelfHz, values.warmthShelfDb.current, rate);
        set.edgeShelf.design (true, edgeShelfHz, values.edgeShelfDb.current, rate);
    }
}

// True when both drives or both amounts are at the floor. The balance gains are not considered, so
// a path balanced down to zero still counts as active.
bool HarmonicsCore::idle() const
{
    return ! enabled || (w <= activeFloor && e <= activeFloor) || (warmthAmount <= activeFloor && edgeAmount <= activeFloor);
}

double HarmonicsCore::warmthOf (double x, Set& set)
{
    // Shelf and band both read the dry input in parallel, so the harmonic is made from the
    // unshelved signal.
    const double y = set.warmthShelf.process (x);
    const double c = set.warmthBand.process (x);
    const double square = c * c;
    set.meanSquare = meanSquareCoeff * set.meanSquare + (1.0 - meanSquareCoeff) * square;
    // Squaring a sine of amplitude a gives a constant a * a / 2 plus a cosine of that size at
    // twice the frequency; subtracting the running mean removes the constant. With a = 1 and w = 1
    // the term settles at a peak of 0.15, which clip cuts to 0.1.
    double h = (square - set.meanSquare) * 0.3 * double (w);
    if (clip)
        h = std::clamp (h, -termLimit, termLimit);
    return y + h;
}

double HarmonicsCore::edgeOf (double x, Set& set)
{
    const double y = set.edgeShelf.process (x);
    const double c = set.edgeBand.process (x);
    // For a cosine of amplitude 1, c * c * c - 0.75 * c equals a quarter of the cosine at three
    // times the frequency, so with e = 1 the term peaks at 0.075. A band sample of 1.2 gives about
    // 0.25, which clip cuts to 0.1.
    double h = (c * c * c - 0.75 * c) * 0.3 * double (e);
    if (clip)
        h = std::clamp (h, -termLimit, termLimit);
    return y + h;
}

namespace
{
// Set 0 and set 1 side by side, for the stereo route: left runs through set 0 and right through
// set 1 with the same coefficients, lane by lane exactly as the scalar steps.
template <typename T, typename Pair>
struct ShelfPair
{
    T b0, b1, b2, a1, a2;
    Pair x1, x2, y1, y2;

    // Takes the coefficients from s0 alone, which is valid because configure designs both sets
    // alike; the memories come from both.
    ShelfPair (const HarmonicsShelfOf<T>& s0, const HarmonicsShelfOf<T>& s1)
        : b0 (s0.b0), b1 (s0.b1), b2 (s0.b2), a1 (s0.a1), a2 (s0.a2),
          x1 (s0.x1, s1.x1), x2 (s0.x2, s1.x2), y1 (s0.y1, s1.y1), y2 (s0.y2, s1.y2)
    {
    }

    // Writes back only the memories, since processing does not alter the coefficients.
    void storeInto (HarmonicsShelfOf<T>& s0, HarmonicsShelfOf<T>& s1) const
    {
        s0.x1 = x1.left(); s0.x2 = x2.left(); s0.y1 = y1.left(); s0.y2 = y2.left();
        s1.x1 = x1.right(); s1.x2 = x2.right(); s1.y1 = y1.right(); s1.y2 = y2.right();
    }

    Pair process (Pair x)
    {
        // Keep the order of terms equal to HarmonicsShelfOf::process: a different order rounds
        // differently, and the stereo route would no longer match the scalar one.
        const Pair y = Pair (b0) * x + Pair (b1) * x1 + Pair (b2) * x2 - Pair (a1) * y1 - Pair (a2) * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Policy for processStereoRoutes: the shelf runs in float and its output is widened. DoubleShelves
// widens the input first, so its shelf runs wholly in double.
struct FloatShelves
{
    using Pair = ShelfPair<float, FloatPair>;
    static HarmonicsShelfOf<float>& of (HarmonicsShelf& s) { return s.narrow; }
    static DoublePair run (Pair& shelf, FloatPair x) { return toDouble (shelf.process (x)); }
};

struct DoubleShelves
{
    using Pair = ShelfPair<double, DoublePair>;
    static HarmonicsShelfOf<double>& of (HarmonicsShelf& s) { return s.wideShelf; }
    static DoublePair run (Pair& shelf, FloatPair x) { return shelf.process (toDouble (x)); }
};

struct BandPair
{
    double lowCoeff, highCoeff;
    bool hasHighPass;
    DoublePair low1, low2, high1, high2;

    BandPair (const HarmonicsBand& s0, const HarmonicsBand& s1)
        : lowCoeff (s0.lowCoeff), highCoeff (s0.highCoeff), hasHighPass (s0.hasHighPass),
          low1 (s0.low1, s1.low1), low2 (s0.low2, s1.low2), high1 (s0.high1, s1.high1), high2 (s0.high2, s1.high2)
    {
    }

    void storeInto (HarmonicsBand& s0, HarmonicsBand& s1) const
    {
        s0.low1 = low1.left(); s0.low2 = low2.left(); s0.high1 = high1.left(); s0.high2 = high2.left();
        s1.low1 = low1.right(); s1.low2 = low2.right(); s1.high1 = high1.right(); s1.high2 = high2.right();
    }

    // Must stay in step with HarmonicsBand::process, because the same memories pass between the
    // two when the routes change.
    DoublePair process (DoublePair x)
    {
        low1 = DoublePair (1.0 - lowCoeff) * x + DoublePair (lowCoeff) * low1;
        low2 = DoublePair (1.0 - lowCoeff) * low1 + DoublePair (lowCoeff) * low2;
        if (! hasHighPass)
            return low2;
        high1 = DoublePair (1.0 - highCoeff) * low2 + DoublePair (highCoeff) * high1;
        high2 = DoublePair (1.0 - highCoeff) * high1 + DoublePair (highCoeff) * high2;
        return low2 - high2;
    }
};

// std::clamp (h, -limit, limit) lane by lane.
DoublePair clampedTerm (DoublePair h, double limit)
{
    return select (h > DoublePair (limit), DoublePair (limit), select (h < DoublePair (-limit), DoublePair (-limit), h));
}
} // namespace

void HarmonicsCore::process (float* left, float* right, int n)
{
    // An idle core leaves the buffer untouched and its filter memories stand still.
    if (idle())
        return;

    const bool warmthOn = w > activeFloor;
    const bool edgeOn = e > activeFloor;
    // The route of a switched-off path is ignored, so edge set to side with e at 0 can still use
    // the paired loop.
    if ((warmthOn && warmthRoute != 0) || (edgeOn && edgeRoute != 0))
        processAnyRoute (left, right, n);
    else if (sets[0].warmthShelf.wide)
        processStereoRoutes<DoubleShelves> (left, right, n);
    else
        processStereoRoutes<FloatShelves> (left, right, n);
}

template <typename Shelves>
void HarmonicsCore::processStereoRoutes (float* left, float* right, int n)
{
    const bool warmthOn = w > activeFloor;
    const bool edgeOn = e > activeFloor;
    // Multiplied in float and then widened, the same way as in processAnyRoute, so both loops use
    // identical gains.
    const double gw = double (warmthGain * warmthAmount);
    const double ge = double (edgeGain * edgeAmount);
    const DoublePair warmthScale { double (w) }, edgeScale { double (e) };
    const double msCoeff = meanSquareCoeff;

    // The loop works on local copies of the filter state, so it must be stored back after the last
    // sample or the next chunk would restart from old memories.
    typename Shelves::Pair warmthShelf (Shelves::of (sets[0].warmthShelf), Shelves::of (sets[1].warmthShelf));
    typename Shelves::Pair edgeShelf (Shelves::of (sets[0].edgeShelf), Shelves::of (sets[1].edgeShelf));
    BandPair warmthBand (sets[0].warmthBand, sets[1].warmthBand);
    BandPair edgeBand (sets[0].edgeBand, sets[1].edgeBand);
    DoublePair meanSquare (sets[0].meanSquare, sets[1].meanSquare);
    const bool clipOn = clip;

    for (int i = 0; i < n; ++i)
    {
        const FloatPair in (left[i], right[i]);
        const DoublePair x = toDouble (in);
        // A path that is off leaves its delta at zero, so the mixing below needs no branches.
        DoublePair warmthDelta (0.0), edgeDelta (0.0);

        if (warmthOn)
        {
            const DoublePair y = Shelves::run (warmthShelf, in);
            const DoublePair c = warmthBand.process (x);
            const DoublePair square = c * c;
            meanSquare = DoublePair (msCoeff) * meanSquare + DoublePair (1.0 - msCoeff) * square;
            DoublePair h = (square - meanSquare) * DoublePair (0.3) * warmthScale;
            if (clipOn)
                h = clampedTerm (h, termLimit);
            // Only the difference from the dry signal is kept, so gain and amount scale the effect
            // and not the signal. With x = 0.5, y = 0.6 and h = 0.02 the delta is 0.12, and gw =
            // 0.5 adds 0.06.
            warmthDelta = y + h - x;
        }
        if (edgeOn)
        {
            const DoublePair y = Shelves::run (edgeShelf, in);
            const DoublePair c = edgeBand.process (x);
            DoublePair h = (c * c * c - DoublePair (0.75) * c) * DoublePair (0.3) * edgeScale;
            if (clipOn)
                h = clampedTerm (h, termLimit);
            edgeDelta = y + h - x;
        }

        // Mixes in mid and side as processAnyRoute does. Left 0.6 and right 0.2 give mid 0.4 and
        // side 0.2, whose sum and difference restore the inputs.
        const double l = x.left(), r = x.right();
        const double side = (l - r) * 0.5;
        const double mid = (l + r) * 0.5;
        const double dl = warmthDelta.left(), dr = warmthDelta.right();
        const double el = edgeDelta.left(), er = edgeDelta.right();
        const double sideOut = side + gw * ((dl - dr) * 0.5) + ge * ((el - er) * 0.5);
        const double midOut = mid + gw * ((dl + dr) * 0.5) + ge * ((el + er) * 0.5);
        left[i] = float (midOut + sideOut);
        right[i] = float (midOut - sideOut);
    }

    // For a path that was off this writes back the values that were loaded.
    warmthShelf.storeInto (Shelves::of (sets[0].warmthShelf), Shelves::of (sets[1].warmthShelf));
    edgeShelf.storeInto (Shelves::of (sets[0].edgeShelf), Shelves::of (sets[1].edgeShelf));
    warmthBand.storeInto (sets[0].warmthBand, sets[1].warmthBand);
    edgeBand.storeInto (sets[0].edgeBand, sets[1].edgeBand);
    sets[0].meanSquare = meanSquare.left();
    sets[1].meanSquare = meanSquare.right();
}

void HarmonicsCore::processAnyRoute (float* left, float* right, int n)
{
    const bool warmthOn = w > activeFloor;
    const bool edgeOn = e > activeFloor;
    const double gw = double (warmthGain * warmthAmount);
    const double ge = double (edgeGain * edgeAmount);

    for (int i = 0; i < n; ++i)
    {
        const double l = left[i], r = right[i];
        const double side = (l - r) * 0.5;
        const double mid = (l + r) * 0.5;

        // Deltas of one path by its route: {mid, side}.
        auto deltas = [&] (int route, auto path) -> std::pair<double, double> {
            // A mid route advances set 0 only and a side route set 1 only, and the other component
            // gets no delta. Warmth and edge own separate filters within a set, so they can take
            // different routes at once.
            if (route == 1)
                return { path (mid, sets[0]) - mid, 0.0 };
            if (route == 2)
                return { 0.0, path (side, sets[1]) - side };
            const double dl = path (l, sets[0]) - l;
            const double dr = path (r, sets[1]) - r;
            return { (dl + dr) * 0.5, (dl - dr) * 0.5 };
        };

        // Both paths start from the dry sample, so neither hears the other's harmonics and their
        // order does not matter.
        double warmthMid = 0.0, warmthSide = 0.0, edgeMid = 0.0, edgeSide = 0.0;
        if (warmthOn)
            std::tie (warmthMid, warmthSide) = deltas (warmthRoute, [this] (double x, Set& s) { return warmthOf (x, s); });
        if (edgeOn)
            std::tie (edgeMid, edgeSide) = deltas (edgeRoute, [this] (double x, Set& s) { return edgeOf (x, s); });

        const double sideOut = side + gw * warmthSide + ge * edgeSide;
        const double midOut = mid + gw * warmthMid + ge * edgeMid;
        left[i] = float (midOut + sideOut);
        right[i] = float (midOut - sideOut);
    }
}

//==============================================================================
void HarmonicsEngine::prepare (double rate, const HarmonicsParams& p)
{
    // Stores the parameters that reset reads below. If this starts a cross-fade, reset ends it.
    setParameters (p);
    // A zero, negative or NaN rate fails the comparison and falls back to 44.1 kHz.
    sampleRate = rate > 0.0 ? rate : 44100.0;
    width.coeff = ParamSmoother::coefficientFor (0.02, sampleRate);
    // The coefficient for a full chunk is computed once; at 48 kHz it is exp(-16 / 960), about
    // 0.983.
    groupCoeff = groupCoefficient (controlInterval, sampleRate);
    // 10 ms, or 480 samples at 48 kHz. The minimum of 1 keeps blend from dividing by zero.
    fade.length = std::max (int (std::floor (sampleRate * 0.01)), 1);
    coreA.prepare (sampleRate);
    coreB.prepare (sampleRate);
    reset();
}

void HarmonicsEngine::reset()
{
    coreA.clear();
    coreB.clear();
    targets = HarmonicsTargets::from (params);
    // Snapping must precede configure, which reads the current smoothed values. Only coreA is
    // configured, as coreB is overwritten by a copy when a fade starts.
    smoothed.snapTo (targets);
    width.target = clampedTarget (params.width, 0.0f, 2.0f, 1.0f);
    width.reset();
    coreA.configure (smoothed, targets);
    fade.finish();
    gainReadingDb = 0.0f;
}

void HarmonicsEngine::setParameters (const HarmonicsParams& p)
{
    params = p;
    const auto next = HarmonicsTargets::from (p);
    // Without a switch change only the targets move, and processChunk glides towards them.
    if (next.sameSwitches (targets))
    {
        targets = next;
        return;
    }

    // Fade out of a snapshot of the running core; an older fade still running is dropped.
    coreB = coreA;
    previousTargets = targets;
    fade.restart();
    targets = next;
    // Uses the values reached so far, not the new targets, so the continuous settings still glide
    // while the switches fade.
    coreA.configure (smoothed, targets);
}

void HarmonicsEngine::processChunk (float* left, float* right, int k)
{
    if (! smoothed.settledOn (targets))
    {
        // The last chunk of a block may be shorter and needs its own coefficient: 100 samples run
        // as six chunks of 16 and one of 4.
        smoothed.advance (targets, k == controlInterval ? groupCoeff : groupCoefficient (k, sampleRate));
        coreA.configure (smoothed, targets);
        // The old core follows the same glide with its old switches, so level changes reach both
        // sides of the fade.
        if (crossFading())
            coreB.configure (smoothed, previousTargets);
    }

    if (! crossFading())
    {
        coreA.process (left, right, k);
        return;
    }

    // Both cores must hear the same input, and coreA overwrites the buffer, so the input is copied
    // first.
    float oldLeft[controlInterval], oldRight[controlInterval];
    std::copy (left, left + k, oldLeft);
    std::copy (right, right + k, oldRight);
    coreB.process (oldLeft, oldRight, k);
    coreA.process (left, right, k);

    fade.blend (left, right, oldLeft, oldRight, k);
}

void HarmonicsEngine::CoreFade::blend (float* left, float* right, const float* oldLeft, const float* oldRight, int n)
{
    // The fade may end inside a chunk; the samples after that keep the new core's output as it
    // stands.
    for (int i = 0; i < n && running(); ++i)
    {
        // With a length of 480 the weight runs from 1/480 to exactly 1, so the last blended sample
        // is already the new output.
        const double weight = double (counter + 1) / double (length);
        left[i] = float (double (oldLeft[i]) + (double (left[i]) - double (oldLeft[i])) * weight);
        right[i] = float (double (oldRight[i]) + (double (right[i]) - double (oldRight[i])) * weight);
        ++counter;
    }
}

void HarmonicsEngine::process (float* left, float* right, int numSamples)
{
    // Measured before the loop below, which overwrites the input.
    const float inputPeak = peakOf (right, numSamples, peakOf (left, numSamples, 0.0f));

    for (int start = 0; start < numSamples; start += controlInterval)
        processChunk (left + start, right + start, std::min (controlInterval, numSamples - start));

    // With an idle core and no fade the limiter is skipped, so at width 1 the samples pass through
    // unchanged.
    const bool quiet = coreA.idle() && ! crossFading();
    width.target = clampedTarget (params.width, 0.0f, 2.0f, 1.0f);

    float outputPeak = 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        const float wd = width.step();
        float l = left[i], r = right[i];
        if (! isExactly (wd, 1.0f))
            applyWidth (l, r, wd);
        if (! quiet)
        {
            l = safetyLimitAt3 (l);
            r = safetyLimitAt3 (r);
        }
        left[i] = l;
        right[i] = r;
        outputPeak = std::max ({ outputPeak, std::abs (l), std::abs (r) });
    }

    // Done once per block rather than per sample, after the last chunk has updated the memories.
    coreA.flush();
    if (crossFading())
        coreB.flush();

    // The negated comparison also catches a NaN input peak. Otherwise the reading is output peak
    // over input peak: 0.5 in and 1.0 out gives about 6 dB, and the 1e-9 floor keeps the logarithm
    // finite for silent output.
    if ((quiet && isExactly (width.current, 1.0f)) || ! (inputPeak > 1e-6f))
        gainReadingDb = 0.0f;
    else
        gainReadingDb = float (20.0 * std::log10 (double (std::max (outputPeak, 1e-9f)) / double (inputPeak)));
}
