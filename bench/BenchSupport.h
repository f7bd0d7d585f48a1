#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <benchmark/benchmark.h>

#include <random>

namespace bench
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

inline juce::AudioBuffer<float> noiseBlock (int n = blockSize, unsigned seed = 7)
{
    juce::AudioBuffer<float> buffer (2, n);
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            buffer.setSample (ch, i, dist (random));
    return buffer;
}

// Seconds of 48 kHz audio processed per second of CPU, from the blocks run.
inline benchmark::Counter realtimeFactor (const benchmark::State& state)
{
    return benchmark::Counter (double (state.iterations()) * blockSize / rate, benchmark::Counter::kIsRate);
}
} // namespace bench
