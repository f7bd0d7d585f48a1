#pragma once

// K-weighting and momentary loudness as ITU-R BS.1770-4 (10/2015), Annex 1 defines them: a
// two-stage pre-filter (a high shelf of about +4 dB for the head, then the RLB high-pass) on each
// channel, the mean square over a 400 ms window, summed over the channels with weight 1 for left
// and right, and L = -0.691 + 10 log10 (sum) LUFS.
//
// The Recommendation tables the filter coefficients at 48 kHz only (Tables 1 and 2). For any other
// rate they are designed here from the analog shelf and high-pass those tables sample, through the
// bilinear transform prewarped at each stage's frequency: at 48 kHz the design gives the tabled
// coefficients to within 1e-9 (the tests hold it there), elsewhere the same response.

struct KWeightingBiquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

struct KWeightingCoefficients
{
    KWeightingBiquad shelf, highPass;

    static KWeightingCoefficients forRate (double sampleRate);
};

// The two stages on four channels at once (two stereo signals measured side by side, so that one
// vector instruction serves all four), in direct form I: each output waits on the last one through
// one multiply and one subtraction only, which sets the pace of a recursive filter. Single
// precision is ample for a level: the rounding noise the high-pass's poles near 1 amplify stays
// below -80 dB of the signal even at 192 kHz, a thousandth of a decibel in the power.
struct KWeightingQuad
{
    static constexpr int lanes = 4;

    struct Coefficients
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    };
    // The high-pass's numerator is always 1, -2, 1 (a double zero at DC): only its poles vary.
    struct Poles
    {
        float a1 = 0.0f, a2 = 0.0f;
    };
    Coefficients shelf;
    Poles highPass;

    // The last two inputs, shelf outputs and high-pass outputs of each lane.
    float x1[lanes] {}, x2[lanes] {}, u1[lanes] {}, u2[lanes] {}, w1[lanes] {}, w2[lanes] {};
    float squares[lanes] {}; // gathered since the last takeSums, however the samples came in

    void setCoefficients (const KWeightingCoefficients& c);
    void reset();

    // Filters n samples of the four channels and gathers their squares.
    void accumulate (const float* a0, const float* a1, const float* b0, const float* b1, int n);

    // The gathered weighted power, then cleared: firstSum of the first pair of channels (a0, a1),
    // secondSum of the second (b0, b1). Keep a gathering short (a few thousand samples) for
    // single-precision sums.
    void takeSums (double& firstSum, double& secondSum);

    // Memories below 1e-30 become 0, so that silence never leaves denormals behind.
    void flush();
};

// LUFS of a mean square summed over the channels; -inf for 0.
double loudnessFromPower (double meanSquareSum);
