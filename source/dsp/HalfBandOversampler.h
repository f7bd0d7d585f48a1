#pragma once

// A stereo up/down-sampler by 2, 4 or 8 in cascaded half-band FIR stages: the structure of the
// framework's equiripple oversampler, computed the same way sample for sample, but on both
// channels and two frames at once, with the half-band's zero taps skipped and its symmetric taps
// folded, and without the framework's per-sample shifting of the filter memories.
//
// The filters come in as a HalfBandDesign (HalfBandDesign.h takes them from the framework), so this
// file knows nothing of the framework. Everything is sized in prepare; a block longer than
// prepared grows the buffers once (an allocation) and keeps the filter memories.

#include "HalfBandKernel.h"

#include <vector>

// A linear-phase half-band low-pass of odd length N = 2 * centreIndex + 1 (centreIndex odd): the
// taps at even distance from the centre are zero but the centre itself, and h[k] = h[N-1-k].
struct HalfBandFilter
{
    std::vector<float> outer; // h[0], h[2], ..., h[centreIndex - 1]: the non-zero taps left of the centre
    float centre = 0.0f;      // h[centreIndex]
    int centreIndex = 0;
};

struct HalfBandDesign
{
    struct Stage
    {
        HalfBandFilter up, down;
    };
    std::vector<Stage> stages;  // the first runs at the host rate
    float latencyInSamples = 0; // host samples, fractional
};

template <typename Lanes>
class HalfBandOversamplerOf
{
public:
    // Off the audio thread.
    void prepare (const HalfBandDesign& design, int maximumBlockSize);
    void reset();

    // Grows the buffers for blocks of up to n host samples, keeping the filter memories; does
    // nothing (and allocates nothing) when they are large enough.
    void reserve (int n);

    int stages() const { return int (stageState.size()); }
    int factor() const { return 1 << stages(); }
    float latencyInSamples() const { return latency; }
    int preparedBlockSize() const { return maxBlock; }

    // n host samples up to n * factor(); the result lies in upLeft() and upRight(), for the caller
    // to process in place before processDown.
    int processUp (const float* left, const float* right, int n);
    float* upLeft() { return topLeft.data(); }
    float* upRight() { return topRight.data(); }

    // The n * factor() samples in upLeft() and upRight() down to n host samples.
    void processDown (float* left, float* right, int n);

private:
    struct Filter
    {
        std::vector<float> outer4; // each outer tap four times, one per lane
        float centre4[4] {};
        int c = 0, m = 0;          // centre index, number of outer taps
    };

    struct Stage
    {
        Filter up, down;
        // Interleaved stereo frames, the memory first: up input (doubled, as the reference does),
        // down input split into its even and its odd frames.
        std::vector<float> upIn, downEven, downOdd;
        int upHistory = 0, evenHistory = 0, oddHistory = 0;
    };

    void upStage (int s, int n);
    void downStage (int s, int n, float* left, float* right);

    std::vector<Stage> stageState;
    std::vector<float> topLeft, topRight;
    float latency = 0;
    int maxBlock = 0;
};

using HalfBandOversampler = HalfBandOversamplerOf<lanes::Native>;

extern template class HalfBandOversamplerOf<lanes::Scalar>;
#if EMBERFORGE_LANES_SSE2 || EMBERFORGE_LANES_NEON
extern template class HalfBandOversamplerOf<lanes::Native>;
#endif
