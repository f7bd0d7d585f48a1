// A dry/wet mix with the Multiband engine: its wet path is an all-pass of the input, and the
// chain runs the dry signal through the same all-pass at the host rate, so that a half-and-half
// mix stays flat instead of combing. Measured through the processor on a sum of steady tones.

#include "ProcessorHarness.h"

#include "core/EngineRegistry.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <vector>

namespace
{
constexpr int multiband = 12;
constexpr int blockSize = 512;

// Tones at whole hertz, about six per octave from 20 Hz to 20 kHz, at random phases.
std::vector<double> toneFrequencies()
{
    std::vector<double> tones;
    for (double hz = 20.0; hz < 20000.0; hz *= 1.122)
        tones.push_back (std::round (hz));
    tones.push_back (20000.0);
    return tones;
}

std::vector<std::vector<float>> toneSum (const std::vector<double>& tones, int length, double rate)
{
    std::vector<std::vector<float>> signal (2, std::vector<float> (size_t (length), 0.0f));
    uint32_t seed = 77u;
    for (double hz : tones)
    {
        seed = seed * 1664525u + 1013904223u;
        const double phase = 2.0 * kPi * double (seed >> 8) / 16777216.0;
        for (int i = 0; i < length; ++i)
            signal[0][size_t (i)] += float (0.01 * std::sin (2.0 * kPi * hz * i / rate + phase));
    }
    signal[1] = signal[0];
    return signal;
}

// The amplitude of each tone over the last second (whole cycles of every tone).
std::vector<double> toneAmplitudes (const std::vector<float>& x, const std::vector<double>& tones, double rate)
{
    const size_t count = size_t (rate), from = x.size() - count;
    std::vector<double> amplitudes;
    for (double hz : tones)
    {
        const std::complex<double> turn = std::polar (1.0, -2.0 * kPi * hz / rate);
        std::complex<double> phasor = std::polar (1.0, -2.0 * kPi * hz * double (from) / rate), sum = 0.0;
        for (size_t i = from; i < x.size(); ++i, phasor *= turn)
            sum += double (x[i]) * phasor;
        amplitudes.push_back (2.0 * std::abs (sum) / double (count));
    }
    return amplitudes;
}

struct MixCase
{
    double rate;
    int oversampling;
    double flatUpToHz; // the tones up to here stay within 0.01 dB
};

struct Responses
{
    std::vector<double> tones, compensatedDb, uncompensatedDb;
};

// The engine faded in with every band driven by 1 %, the default splits.
ProcessorHarness mixedProcessor (const MixCase& c, float mixPercent)
{
    ProcessorHarness h;
    h.set ("engine", float (multiband));
    h.processor->applyPendingEngineChange();
    h.set ("oversample", float (c.oversampling));
    for (const char* id : { "mlLowDrive", "mlMidDrive", "mlHighDrive" })
        h.set (id, 1.0f);
    h.set ("mix", mixPercent);
    h.prepare (c.rate, blockSize);
    return h;
}

// The mix at 50 % as the processor makes it, and the mix the engine's own output would make with
// a dry path that is only delayed: half the processor's output at mix 100 % plus half the input
// delayed by the reported latency.
Responses measure (const MixCase& c)
{
    Responses r;
    r.tones = toneFrequencies();
    const int length = int (c.rate * 1.5);
    const auto input = toneSum (r.tones, length, c.rate);

    auto half = mixedProcessor (c, 50.0f);
    EXPECT_EQ (half.processor->oversamplingIndex(), c.oversampling);
    const auto mixed = half.run (input, blockSize);

    auto full = mixedProcessor (c, 100.0f);
    const auto wet = full.run (input, blockSize);
    const int latency = full.processor->getLatencySamples();
    std::vector<float> plainMix (static_cast<size_t> (length));
    for (int i = 0; i < length; ++i)
        plainMix[size_t (i)] = 0.5f * wet[0][size_t (i)] + 0.5f * (i >= latency ? input[0][size_t (i - latency)] : 0.0f);

    const auto in = toneAmplitudes (input[0], r.tones, c.rate);
    const auto compensated = toneAmplitudes (mixed[0], r.tones, c.rate);
    const auto uncompensated = toneAmplitudes (plainMix, r.tones, c.rate);
    for (size_t t = 0; t < r.tones.size(); ++t)
    {
        r.compensatedDb.push_back (20.0 * std::log10 (compensated[t] / in[t]));
        r.uncompensatedDb.push_back (20.0 * std::log10 (uncompensated[t] / in[t]));
    }
    return r;
}

// The largest deviation from 0 dB among the tones up to a frequency.
double largestDeviationDb (const Responses& r, const std::vector<double>& db, double upToHz)
{
    double largest = 0.0;
    for (size_t t = 0; t < r.tones.size(); ++t)
        if (r.tones[t] <= upToHz)
            largest = std::max (largest, std::abs (db[t]));
    return largest;
}

class MultibandMix : public ::testing::TestWithParam<MixCase>
{
};
} // namespace

TEST_P (MultibandMix, HalfAndHalfIsFlatWhileTheDryPathAloneWouldComb)
{
    const auto c = GetParam();
    const auto r = measure (c);
    EXPECT_LE (largestDeviationDb (r, r.compensatedDb, c.flatUpToHz), 0.01);
    // The same measure on the mix with a merely delayed dry path finds the comb's notches.
    EXPECT_GT (largestDeviationDb (r, r.uncompensatedDb, c.flatUpToHz), 6.0);
}

// Off: the dry path's all-pass is the engine's own, flat across the band. Oversampled, the
// engine's all-pass runs at the higher rate, whose frequency axis bends less towards the host's
// Nyquist than the dry path's: at 48 kHz the two part by up to a tenth of a dB near 20 kHz, and
// the mix holds 0.01 dB up to 7 kHz; at 96 kHz it holds up to 20 kHz.
INSTANTIATE_TEST_SUITE_P (RatesAndOversampling, MultibandMix,
                          ::testing::Values (MixCase { 48000.0, 0, 20000.0 }, MixCase { 44100.0, 0, 20000.0 },
                                             MixCase { 48000.0, 1, 7000.0 }, MixCase { 48000.0, 2, 7000.0 },
                                             MixCase { 48000.0, 3, 7000.0 }, MixCase { 96000.0, 0, 20000.0 },
                                             MixCase { 96000.0, 1, 20000.0 }, MixCase { 96000.0, 2, 20000.0 },
                                             MixCase { 96000.0, 3, 20000.0 }),
                          [] (const ::testing::TestParamInfo<MixCase>& test) {
                              return std::to_string (int (test.param.rate)) + "Hz_os" + std::to_string (test.param.oversampling);
                          });
