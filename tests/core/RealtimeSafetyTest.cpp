// The audio thread must not allocate once prepared: every heap allocation made while a block is
// processed is counted here.

#include "ProcessorHarness.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace
{
int allocationsDuring (ProcessorHarness& h, const std::vector<std::vector<float>>& signal, int blockSize)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int ch = 0; ch < 2; ++ch)
        buffer.copyFrom (ch, 0, signal[size_t (ch)].data(), blockSize);

    AllocationCounter counter;
    h.processor->processBlock (buffer, midi);
    return counter.count();
}
} // namespace

TEST (RealtimeSafety, ProcessingAllocatesNothingOncePrepared)
{
    ProcessorHarness h;
    h.set ("gateOn", 1.0f);
    h.set ("eq1_gain", 5.0f);
    h.set ("eq3_gain", -4.0f);
    h.prepare (48000.0, 256);
    const auto signal = noiseSignal (256, 0.4f);

    struct Step
    {
        const char* id;
        float value;
    };
    // Engine switches, oversampling changes (latency reports), parameter moves and an EQ glide.
    const Step steps[] = { { "taDrive", 60.0f }, { "oversample", 1.0f }, { "engine", 1.0f }, { "tpDrive", 40.0f },
                           { "oversample", 3.0f }, { "engine", 2.0f }, { "pwSag", 80.0f }, { "oversample", 2.0f },
                           { "eq2_gain", 9.0f }, { "width", 150.0f }, { "engine", 0.0f }, { "oversample", 0.0f },
                           { "mix", 40.0f }, { "gateOn", 0.0f } };
    for (const auto& step : steps)
    {
        h.set (step.id, step.value);
        for (int block = 0; block < 3; ++block)
            EXPECT_EQ (allocationsDuring (h, signal, 256), 0) << step.id << " = " << step.value;
    }
}

TEST (RealtimeSafety, OnlyABlockBeyondThePreparedSizeGrowsTheBuffers)
{
    ProcessorHarness h;
    h.set ("oversample", 1.0f);
    h.prepare (48000.0, 64);
    const auto signal = noiseSignal (512);
    EXPECT_GT (allocationsDuring (h, signal, 512), 0);
    EXPECT_EQ (allocationsDuring (h, signal, 512), 0); // grown once, then steady again
    EXPECT_EQ (allocationsDuring (h, signal, 100), 0);
}
