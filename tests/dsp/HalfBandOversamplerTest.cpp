// Our half-band oversampler against the framework's equiripple oversampler, which it replaces:
// the same output to the sample (the 1e-6 rule) for every factor, both channels, any block
// pattern, after a reset and beyond the prepared block size; and its frequency response measured.

#include "dsp/HalfBandDesign.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace
{
using Stereo = std::vector<std::vector<float>>;

Stereo makeSignal (const char* kind, int length)
{
    Stereo s (2, std::vector<float> (size_t (length), 0.0f));
    std::mt19937 random (11);
    std::uniform_real_distribution<float> dist (-0.9f, 0.9f);
    for (int i = 0; i < length; ++i)
    {
        const std::string k (kind);
        if (k == "noise")
        {
            s[0][size_t (i)] = dist (random);
            s[1][size_t (i)] = dist (random);
        }
        else if (k == "sines")
        {
            s[0][size_t (i)] = 0.7f * float (std::sin (2.0 * M_PI * 997.0 * i / 48000.0));
            s[1][size_t (i)] = 0.5f * float (std::sin (2.0 * M_PI * 19111.0 * i / 48000.0 + 1.0));
        }
        else // impulses, a different spacing per channel
        {
            s[0][size_t (i)] = i % 701 == 3 ? 1.0f : 0.0f;
            s[1][size_t (i)] = i % 389 == 0 ? -0.8f : 0.0f;
        }
    }
    return s;
}

// What the chain does to the oversampled signal in between, so that down-sampling sees content
// the up-sampler did not band-limit.
void shape (float* x, int n)
{
    for (int j = 0; j < n; ++j)
        x[j] = std::tanh (3.0f * x[j]) + 0.01f * float (j % 7);
}

struct Outputs
{
    Stereo up, down;
};

// Runs a signal through in blocks of the given sizes, cycling; a reset where the pattern has 0.
// upAndDown (left, right, n, out) oversamples n samples in place, appends the oversampled
// channels to out.up (after which they are shaped, as an engine would) and brings them down.
template <typename Reset, typename UpAndDown>
Outputs runInBlocks (const Stereo& input, const std::vector<int>& blocks, Reset reset, UpAndDown upAndDown)
{
    Outputs out { Stereo (2), Stereo (2) };
    auto work = input;
    size_t start = 0, b = 0;
    while (start < input[0].size())
    {
        const int want = blocks[b++ % blocks.size()];
        if (want == 0)
        {
            reset();
            continue;
        }
        const int n = int (std::min (size_t (want), input[0].size() - start));
        upAndDown (work[0].data() + start, work[1].data() + start, n, out);
        start += size_t (n);
    }
    out.down = work;
    return out;
}

void keepAndShape (Outputs& out, int ch, float* up, int upN)
{
    out.up[size_t (ch)].insert (out.up[size_t (ch)].end(), up, up + upN);
    shape (up, upN);
}

template <typename Oversampler>
Outputs runOurs (Oversampler& os, const Stereo& input, const std::vector<int>& blocks)
{
    return runInBlocks (input, blocks, [&] { os.reset(); }, [&] (float* left, float* right, int n, Outputs& out) {
        const int upN = os.processUp (left, right, n);
        keepAndShape (out, 0, os.upLeft(), upN);
        keepAndShape (out, 1, os.upRight(), upN);
        os.processDown (left, right, n);
    });
}

Outputs runFramework (int stages, int prepared, const Stereo& input, const std::vector<int>& blocks)
{
    juce::dsp::Oversampling<float> os (2, size_t (stages), juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, false);
    os.initProcessing (size_t (prepared));
    return runInBlocks (input, blocks, [&] { os.reset(); }, [&] (float* left, float* right, int n, Outputs& out) {
        float* channels[] = { left, right };
        juce::dsp::AudioBlock<float> block (channels, 2, size_t (n));
        auto up = os.processSamplesUp (block);
        for (int ch = 0; ch < 2; ++ch)
            keepAndShape (out, ch, up.getChannelPointer (size_t (ch)), int (up.getNumSamples()));
        os.processSamplesDown (block);
    });
}

float largestDifference (const Stereo& a, const Stereo& b)
{
    float worst = 0.0f;
    for (size_t ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (a[ch].size(), b[ch].size());
        for (size_t i = 0; i < std::min (a[ch].size(), b[ch].size()); ++i)
            worst = std::max (worst, std::abs (a[ch][i] - b[ch][i]));
    }
    return worst;
}

struct Case
{
    int stages;
    const char* signal;
};

class AgainstTheFramework : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override { noDenormals = std::make_unique<juce::ScopedNoDenormals>(); }
    std::unique_ptr<juce::ScopedNoDenormals> noDenormals; // as the chain runs
};

constexpr float rule = 1.0e-6f;
const std::vector<int> mixedBlocks { 1, 7, 64, 3, 512, 2, 33, 256, 511 };
} // namespace

TEST_P (AgainstTheFramework, SameOutputAcrossBlockBoundaries)
{
    const auto [stages, signal] = GetParam();
    const auto input = makeSignal (signal, 6000);
    const auto reference = runFramework (stages, 512, input, mixedBlocks);

    HalfBandOversampler ours;
    ours.prepare (frameworkHalfBandDesign (stages), 512);
    const auto native = runOurs (ours, input, mixedBlocks);
    EXPECT_LE (largestDifference (native.up, reference.up), rule);
    EXPECT_LE (largestDifference (native.down, reference.down), rule);
    ASSERT_GT (largestDifference (native.down, input), 0.01f); // the signal really went through

    HalfBandOversamplerOf<lanes::Scalar> scalar;
    scalar.prepare (frameworkHalfBandDesign (stages), 512);
    const auto plain = runOurs (scalar, input, mixedBlocks);
    EXPECT_LE (largestDifference (plain.up, native.up), rule);
    EXPECT_LE (largestDifference (plain.down, native.down), rule);
}

TEST_P (AgainstTheFramework, SameOutputAfterAReset)
{
    const auto [stages, signal] = GetParam();
    const auto input = makeSignal (signal, 4000);
    const std::vector<int> blocks { 300, 177, 0, 64, 1, 0, 0, 512 };
    const auto reference = runFramework (stages, 512, input, blocks);
    HalfBandOversampler ours;
    ours.prepare (frameworkHalfBandDesign (stages), 512);
    const auto result = runOurs (ours, input, blocks);
    EXPECT_LE (largestDifference (result.up, reference.up), rule);
    EXPECT_LE (largestDifference (result.down, reference.down), rule);
}

// A host may hand over more than it announced: ours grows once and keeps its memories, so the
// output is what an oversampler prepared for the larger size gives.
TEST_P (AgainstTheFramework, ABlockLongerThanPreparedGivesTheSameOutput)
{
    const auto [stages, signal] = GetParam();
    const auto input = makeSignal (signal, 5000);
    const std::vector<int> blocks { 40, 1000, 3, 2048 };
    const auto reference = runFramework (stages, 2048, input, blocks);
    HalfBandOversampler ours;
    ours.prepare (frameworkHalfBandDesign (stages), 64);
    const auto result = runOurs (ours, input, blocks);
    EXPECT_EQ (ours.preparedBlockSize(), 2048);
    EXPECT_LE (largestDifference (result.up, reference.up), rule);
    EXPECT_LE (largestDifference (result.down, reference.down), rule);
}

INSTANTIATE_TEST_SUITE_P (EveryFactor, AgainstTheFramework,
                          ::testing::Values (Case { 1, "noise" }, Case { 1, "sines" }, Case { 1, "impulses" },
                                             Case { 2, "noise" }, Case { 2, "sines" }, Case { 2, "impulses" },
                                             Case { 3, "noise" }, Case { 3, "sines" }, Case { 3, "impulses" }),
                          [] (const auto& test) { return std::to_string (1 << test.param.stages) + "x_" + test.param.signal; });

TEST (HalfBandOversampler, ReportsTheFrameworksLatency)
{
    const int wholeSamples[] = { 0, 49, 60, 65 };
    for (int stages = 1; stages <= 3; ++stages)
    {
        juce::dsp::Oversampling<float> reference (2, size_t (stages), juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, false);
        HalfBandOversampler ours;
        ours.prepare (frameworkHalfBandDesign (stages), 256);
        EXPECT_EQ (ours.latencyInSamples(), reference.getLatencyInSamples()) << stages;
        EXPECT_EQ (int (std::ceil (double (ours.latencyInSamples()) - 0.000001)), wholeSamples[stages]) << stages;
        EXPECT_EQ (ours.factor(), 1 << stages);
    }
}

//==============================================================================
// The frequency response, from the impulse response at the oversampled rate: the up path's from a
// host-rate impulse, the down path's from one impulse per phase of the oversampled rate.
namespace
{
std::vector<double> upImpulseResponse (int stages)
{
    HalfBandOversampler os;
    os.prepare (frameworkHalfBandDesign (stages), 512);
    std::vector<float> x (512, 0.0f);
    x[0] = 1.0f;
    const int n = os.processUp (x.data(), x.data(), 512);
    return std::vector<double> (os.upLeft(), os.upLeft() + n);
}

std::vector<double> downImpulseResponse (int stages)
{
    const int factor = 1 << stages;
    const int block = 256;
    std::vector<double> h (size_t (block * factor), 0.0);
    for (int phase = 0; phase < factor; ++phase)
    {
        HalfBandOversampler os;
        os.prepare (frameworkHalfBandDesign (stages), block);
        std::vector<float> l (static_cast<size_t> (block)), r (static_cast<size_t> (block));
        const int n = os.processUp (l.data(), r.data(), block);
        std::fill (os.upLeft(), os.upLeft() + n, 0.0f);
        std::fill (os.upRight(), os.upRight() + n, 0.0f);
        os.upLeft()[phase] = 1.0f;
        os.processDown (l.data(), r.data(), block);
        // output k holds h[factor * k - phase + (factor - 1)], the filter re-timed to start at 0
        for (int k = 0; k < block; ++k)
        {
            const int tap = factor * k - phase + factor - 1;
            if (tap >= 0 && tap < int (h.size()))
                h[size_t (tap)] = l[size_t (k)];
        }
    }
    return h;
}

// |H| at a frequency given as a fraction of the host rate; h runs at factor times that rate.
double magnitude (const std::vector<double>& h, int factor, double hostFraction)
{
    const double w = 2.0 * M_PI * hostFraction / factor;
    std::complex<double> sum = 0.0;
    for (size_t n = 0; n < h.size(); ++n)
        sum += h[n] * std::polar (1.0, -w * double (n));
    return std::abs (sum);
}

struct Response
{
    double passbandDeviationDb = 0.0, stopbandDb = -400.0;
};

Response measure (const std::vector<double>& h, int factor, double gain, double passEdge, double stopEdge)
{
    Response r;
    for (int i = 0; i <= 400; ++i)
    {
        const double f = passEdge * i / 400.0;
        r.passbandDeviationDb = std::max (r.passbandDeviationDb, std::abs (20.0 * std::log10 (magnitude (h, factor, f) / gain)));
    }
    const double top = factor / 2.0;
    for (int i = 0; i <= 3000; ++i)
    {
        const double f = stopEdge + (top - stopEdge) * i / 3000.0;
        r.stopbandDb = std::max (r.stopbandDb, 20.0 * std::log10 (magnitude (h, factor, f) / gain + 1e-30));
    }
    return r;
}
} // namespace

// The first stage's edges (the narrowest): up passes to 0.45 and stops from 0.55 of the host rate,
// down passes to 0.44 and stops from 0.56. Each further stage is designed 10 dB less deep.
TEST (HalfBandOversampler, MeasuredFrequencyResponseMeetsTheDesign)
{
    for (int stages = 1; stages <= 3; ++stages)
    {
        const int factor = 1 << stages;
        const auto up = measure (upImpulseResponse (stages), factor, double (factor), 0.45, 0.55);
        const auto down = measure (downImpulseResponse (stages), factor, 1.0, 0.44, 0.56);
        const double upTarget = -90.0 + 10.0 * (stages - 1), downTarget = -75.0 + 10.0 * (stages - 1);
        std::printf ("%dx  up: passband within %.5f dB, stopband %.1f dB   down: passband within %.5f dB, stopband %.1f dB\n",
                     factor, up.passbandDeviationDb, up.stopbandDb, down.passbandDeviationDb, down.stopbandDb);
        EXPECT_LT (up.passbandDeviationDb, 0.01) << factor;
        EXPECT_LT (down.passbandDeviationDb, 0.01) << factor;
        EXPECT_LT (up.stopbandDb, upTarget + 1.0) << factor;
        EXPECT_LT (down.stopbandDb, downTarget + 1.0) << factor;
    }
}
