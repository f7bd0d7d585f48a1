#include "HalfBandOversampler.h"

#include <algorithm>
#include <cstring>

// Reference order, per channel and output: acc = 0; acc += (x[older] + x[newer]) * h[k] for the
// outer taps from the outermost in; the centre's product last (down) or alone (up). Each lane of
// the loops below keeps that order, which keeps results identical to the reference's.

namespace
{
constexpr int spareFrames = 2; // a pair at the end of an odd block reads one frame past it

template <typename Lanes>
struct Kernel
{
    using V = typename Lanes::V;

    // Frames p and p + 1 of the symmetric sum over the outer taps; newest points at frame p.
    static V outerSum (const float* newest, int c, const float* outer4, int m)
    {
        const float* oldest = newest - 2 * c;
        V acc = Lanes::zero();
        for (int j = 0; j < m; ++j)
            acc = Lanes::add (acc, Lanes::mul (Lanes::add (Lanes::load (oldest + 2 * j), Lanes::load (newest - 2 * j)),
                                               Lanes::load (outer4 + 4 * j)));
        return acc;
    }

    // Four pairs at once (frames p to p + 7): four independent sums keep the adder busy.
    static void outerSum4 (const float* newest, int c, const float* outer4, int m, V* out)
    {
        const float* oldest = newest - 2 * c;
        V a0 = Lanes::zero(), a1 = Lanes::zero(), a2 = Lanes::zero(), a3 = Lanes::zero();
        for (int j = 0; j < m; ++j)
        {
            const V h = Lanes::load (outer4 + 4 * j);
            const float* o = oldest + 2 * j;
            const float* n = newest - 2 * j;
            a0 = Lanes::add (a0, Lanes::mul (Lanes::add (Lanes::load (o), Lanes::load (n)), h));
            a1 = Lanes::add (a1, Lanes::mul (Lanes::add (Lanes::load (o + 4), Lanes::load (n + 4)), h));
            a2 = Lanes::add (a2, Lanes::mul (Lanes::add (Lanes::load (o + 8), Lanes::load (n + 8)), h));
            a3 = Lanes::add (a3, Lanes::mul (Lanes::add (Lanes::load (o + 12), Lanes::load (n + 12)), h));
        }
        out[0] = a0;
        out[1] = a1;
        out[2] = a2;
        out[3] = a3;
    }
};

void keepHistory (std::vector<float>& frames, int history, int n)
{
    std::memmove (frames.data(), frames.data() + 2 * n, sizeof (float) * size_t (2 * history));
}
} // namespace

template <typename Lanes>
void HalfBandOversamplerOf<Lanes>::prepare (const HalfBandDesign& design, int maximumBlockSize)
{
    auto setUp = [] (Filter& f, const HalfBandFilter& source) {
        f.c = source.centreIndex;
        f.m = int (source.outer.size());
        f.outer4.assign (size_t (4 * f.m), 0.0f);
        for (int j = 0; j < f.m; ++j)
            std::fill_n (f.outer4.begin() + 4 * j, 4, source.outer[size_t (j)]);
        std::fill_n (f.centre4, 4, source.centre);
    };

    stageState.assign (design.stages.size(), Stage {});
    for (size_t s = 0; s < design.stages.size(); ++s)
    {
        auto& stage = stageState[s];
        setUp (stage.up, design.stages[s].up);
        setUp (stage.down, design.stages[s].down);
        stage.upHistory = stage.up.c;
        stage.evenHistory = stage.down.c;
        stage.oddHistory = (stage.down.c + 1) / 2;
    }
    latency = design.latencyInSamples;
    maxBlock = 0;
    topLeft.clear();
    topRight.clear();
    reserve (std::max (1, maximumBlockSize));
    reset();
}

template <typename Lanes>
void HalfBandOversamplerOf<Lanes>::reserve (int n)
{
    if (n <= maxBlock)
        return;
    maxBlock = n;
    for (size_t s = 0; s < stageState.size(); ++s)
    {
        auto& stage = stageState[s];
        const int frames = n << s; // input frames of its up half, output frames of its down half
        // resize keeps the memories at the front
        stage.upIn.resize (size_t (2 * (stage.upHistory + frames + spareFrames)), 0.0f);
        stage.downEven.resize (size_t (2 * (stage.evenHistory + frames + spareFrames)), 0.0f);
        stage.downOdd.resize (size_t (2 * (stage.oddHistory + frames + spareFrames)), 0.0f);
    }
    topLeft.resize (size_t ((n << stages()) + 4), 0.0f);
    topRight.resize (size_t ((n << stages()) + 4), 0.0f);
}

template <typename Lanes>
void HalfBandOversamplerOf<Lanes>::reset()
{
    for (auto& stage : stageState)
    {
        std::fill (stage.upIn.begin(), stage.upIn.end(), 0.0f);
        std::fill (stage.downEven.begin(), stage.downEven.end(), 0.0f);
        std::fill (stage.downOdd.begin(), stage.downOdd.end(), 0.0f);
    }
    std::fill (topLeft.begin(), topLeft.end(), 0.0f);
    std::fill (topRight.begin(), topRight.end(), 0.0f);
}

template <typename Lanes>
int HalfBandOversamplerOf<Lanes>::processUp (const float* left, const float* right, int n)
{
    if (stages() == 0 || n <= 0)
        return 0;
    reserve (n);
    float* in = stageState[0].upIn.data() + 2 * stageState[0].upHistory;
    for (int i = 0; i < n; ++i)
    {
        in[2 * i] = 2.0f * left[i];
        in[2 * i + 1] = 2.0f * right[i];
    }
    for (int s = 0; s < stages(); ++s)
        upStage (s, n << s);
    return n << stages();
}

// n input frames of stage s to 2n output frames: into the next stage's input, doubled, or into
// the planar top buffers.
template <typename Lanes>
void HalfBandOversamplerOf<Lanes>::upStage (int s, int n)
{
    using K = Kernel<Lanes>;
    using V = typename Lanes::V;
    auto& stage = stageState[size_t (s)];
    const auto& f = stage.up;
    const float* frames = stage.upIn.data() + 2 * stage.upHistory; // frame 0 of the block
    const float* centreSource = frames - 2 * ((f.c - 1) / 2);      // the odd outputs' delayed input
    const V centre = Lanes::load (f.centre4);
    const bool last = s + 1 == stages();
    float* next = last ? nullptr : stageState[size_t (s + 1)].upIn.data() + 2 * stageState[size_t (s + 1)].upHistory;
    const float twos[4] = { 2.0f, 2.0f, 2.0f, 2.0f };
    const V doubled = Lanes::load (twos); // the next stage's input, doubled as the reference does

    // Frames i and i + 1: even outputs e, odd outputs o.
    auto emit = [&] (int i, V e, V o, bool both) {
        if (! last)
        {
            float* d = next + 4 * i; // output frame 2i
            Lanes::store (d, Lanes::mul (Lanes::lowHalves (e, o), doubled));
            if (both)
                Lanes::store (d + 4, Lanes::mul (Lanes::highHalves (e, o), doubled));
            return;
        }
        alignas (16) float ev[4], od[4];
        Lanes::store (ev, e);
        Lanes::store (od, o);
        float* l = topLeft.data() + 2 * i;
        float* r = topRight.data() + 2 * i;
        l[0] = ev[0];
        r[0] = ev[1];
        l[1] = od[0];
        r[1] = od[1];
        if (both)
        {
            l[2] = ev[2];
            r[2] = ev[3];
            l[3] = od[2];
            r[3] = od[3];
        }
    };

    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        V e[4];
        K::outerSum4 (frames + 2 * i, f.c, f.outer4.data(), f.m, e);
        for (int k = 0; k < 4; ++k)
            emit (i + 2 * k, e[k], Lanes::mul (Lanes::load (centreSource + 2 * (i + 2 * k)), centre), true);
    }
    for (; i < n; i += 2)
    {
        const V e = K::outerSum (frames + 2 * i, f.c, f.outer4.data(), f.m);
        emit (i, e, Lanes::mul (Lanes::load (centreSource + 2 * i), centre), i + 1 < n);
    }
    keepHistory (stage.upIn, stage.upHistory, n);
}

template <typename Lanes>
void HalfBandOversamplerOf<Lanes>::processDown (float* left, float* right, int n)
{
    if (stages() == 0 || n <= 0)
        return;
    reserve (n);
    // The top stage's input, split into its even and odd frames.
    auto& top = stageState[size_t (stages() - 1)];
    const int pairs = n << (stages() - 1);
    float* even = top.downEven.data() + 2 * top.evenHistory;
    float* odd = top.downOdd.data() + 2 * top.oddHistory;
    const float* l = topLeft.data();
    const float* r = topRight.data();
    for (int m = 0; m < pairs; ++m)
    {
        even[2 * m] = l[2 * m];
        even[2 * m + 1] = r[2 * m];
        odd[2 * m] = l[2 * m + 1];
        odd[2 * m + 1] = r[2 * m + 1];
    }
    for (int s = stages() - 1; s >= 0; --s)
        downStage (s, n << s, left, right);
}

// 2n input frames of stage s to n output frames: split into the previous stage's even and odd
// input, or, for the first stage, into the planar host arrays.
template <typename Lanes>
void HalfBandOversamplerOf<Lanes>::downStage (int s, int n, float* left, float* right)
{
    using K = Kernel<Lanes>;
    using V = typename Lanes::V;
    auto& stage = stageState[size_t (s)];
    const auto& f = stage.down;
    const float* even = stage.downEven.data() + 2 * stage.evenHistory;
    const float* odd = stage.downOdd.data(); // block frame i's centre input is i frames in
    const V centre = Lanes::load (f.centre4);
    Stage* previous = s > 0 ? &stageState[size_t (s - 1)] : nullptr;

    auto emit = [&] (int i, V e, V o, bool both) {
        const V y = Lanes::add (e, Lanes::mul (o, centre));
        if (previous != nullptr) // n is even here: frame i to the even input, i + 1 to the odd
        {
            Lanes::storeLow (previous->downEven.data() + 2 * (previous->evenHistory + i / 2), y);
            Lanes::storeHigh (previous->downOdd.data() + 2 * (previous->oddHistory + i / 2), y);
            return;
        }
        alignas (16) float v[4];
        Lanes::store (v, y);
        left[i] = v[0];
        right[i] = v[1];
        if (both)
        {
            left[i + 1] = v[2];
            right[i + 1] = v[3];
        }
    };

    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        V e[4];
        K::outerSum4 (even + 2 * i, f.c, f.outer4.data(), f.m, e);
        for (int k = 0; k < 4; ++k)
            emit (i + 2 * k, e[k], Lanes::load (odd + 2 * (i + 2 * k)), true);
    }
    for (; i < n; i += 2)
        emit (i, K::outerSum (even + 2 * i, f.c, f.outer4.data(), f.m), Lanes::load (odd + 2 * i), i + 1 < n);

    keepHistory (stage.downEven, stage.evenHistory, n);
    keepHistory (stage.downOdd, stage.oddHistory, n);
}

template class HalfBandOversamplerOf<lanes::Scalar>;
#if EMBERFORGE_LANES_SSE2 || EMBERFORGE_LANES_NEON
template class HalfBandOversamplerOf<lanes::Native>;
#endif
