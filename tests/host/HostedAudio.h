#pragma once

// Audio for the tests that compare the hosted module with the renderer: a test signal, float WAV
// files both sides read and write, and the module's output with its latency taken off.

#include "HostedPlugin.h"
#include "WavFiles.h"

#include <random>

namespace hosted_audio
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

inline juce::AudioBuffer<float> testSignal (int n)
{
    juce::AudioBuffer<float> buffer (2, n);
    std::mt19937 random (5);
    std::uniform_real_distribution<float> dist (-0.3f, 0.3f);
    for (int i = 0; i < n; ++i)
    {
        const float tone = 0.5f * float (std::sin (2.0 * 3.14159265358979323846 * 110.0 * i / rate));
        buffer.setSample (0, i, tone + dist (random));
        buffer.setSample (1, i, 0.7f * tone + dist (random));
    }
    return buffer;
}

// The float WAV files both sides read and write.
using ::readWav;
using ::writeFloatWav;

// Runs the input through the prepared module and returns as many samples, the latency taken off.
inline juce::AudioBuffer<float> processWithoutLatency (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input, int latency)
{
    const int total = input.getNumSamples() + latency;
    juce::AudioBuffer<float> hosted (2, total);
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += blockSize)
    {
        const int n = std::min (blockSize, total - start);
        juce::AudioBuffer<float> block (2, n);
        block.clear();
        for (int ch = 0; ch < 2; ++ch)
            if (start < input.getNumSamples())
                block.copyFrom (ch, 0, input, ch, start, std::min (n, input.getNumSamples() - start));
        plugin.processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            hosted.copyFrom (ch, start, block, ch, 0, n);
    }
    juce::AudioBuffer<float> output (2, input.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        output.copyFrom (ch, 0, hosted, ch, latency, input.getNumSamples());
    return output;
}
// What emberforge-render makes of the input with the given options, read back (empty when it
// failed, with the failure reported).
inline juce::AudioBuffer<float> renderWithTool (const juce::AudioBuffer<float>& input, const juce::StringArray& options)
{
    const auto folder = juce::File::createTempFile ("hosted-render");
    folder.createDirectory();
    const auto in = folder.getChildFile ("in.wav"), out = folder.getChildFile ("out.wav");
    EXPECT_TRUE (writeFloatWav (in, input, rate));
    juce::StringArray command { EMBERFORGE_RENDER_PATH, in.getFullPathName(), out.getFullPathName(), "--quiet",
                                "--bits", "32f", "--block", juce::String (blockSize) };
    command.addArray (options);
    juce::ChildProcess render;
    EXPECT_TRUE (render.start (command));
    const auto messages = render.readAllProcessOutput();
    EXPECT_EQ (render.getExitCode(), 0u) << messages;
    auto rendered = readWav (out);
    folder.deleteRecursively();
    return rendered;
}
} // namespace hosted_audio
