// The audio thread must not allocate once prepared: every heap allocation made while a block is
// processed is counted here.

#include "ProcessorHarness.h"
#include "support/AllocationCounter.h"
#include "support/DrivenSettings.h"

#include "core/EngineTable.h"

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
                           { "mix", 40.0f }, { "autoGain", 1.0f }, { "engine", 8.0f }, { "oversample", 2.0f },
                           { "gateOn", 0.0f }, { "autoGain", 0.0f } };
    for (const auto& step : steps)
    {
        h.set (step.id, step.value);
        for (int block = 0; block < 3; ++block)
            EXPECT_EQ (allocationsDuring (h, signal, 256), 0) << step.id << " = " << step.value;
    }
}

// Every engine at every oversampling choice, switched while audio runs at each common host rate:
// re-preparing an engine for a new rate happens on the audio thread and must not allocate.
class RealtimeSafetyAtRate : public ::testing::TestWithParam<double> {};

TEST_P (RealtimeSafetyAtRate, EveryEngineAtEveryOversamplingAllocatesNothing)
{
    ProcessorHarness h;
    h.set ("gateOn", 1.0f);
    h.set ("eq2_gain", 6.0f);
    h.set ("autoGain", 1.0f);
    h.prepare (GetParam(), 256);
    const auto signal = noiseSignal (256, 0.4f);
    for (int e = 0; e < numEngines; ++e)
        for (int oversample : { 0, 3, 1, 2, 0 })
        {
            h.set ("engine", float (e));
            h.set ("oversample", float (oversample));
            for (const auto& [id, value] : drivenSettings (e))
                h.set (id.c_str(), value);
            for (int block = 0; block < 2; ++block)
                ASSERT_EQ (allocationsDuring (h, signal, 256), 0)
                    << engineTable[size_t (e)].name << " at oversampling " << oversample << ", " << GetParam() << " Hz";
        }
}

INSTANTIATE_TEST_SUITE_P (HostRates, RealtimeSafetyAtRate, ::testing::Values (44100.0, 48000.0, 96000.0, 192000.0),
                          [] (const auto& test) { return std::to_string (int (test.param)) + "Hz"; });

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
