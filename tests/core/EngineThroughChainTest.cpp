// With mix 100 %, output 0 dB and a flat EQ, the processor's output is the engine's own output:
// the chain around it (chunking, oversampling, latency padding) adds nothing but the delay.

#include "ProcessorHarness.h"
#include "support/DrivenSettings.h"

#include "core/EngineRack.h"
#include "core/EngineTable.h"

#include <gtest/gtest.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

// The engine alone, fed as the chain feeds it: oversampled by the framework's own filters when the
// engine asks for it, in chunks of 32 host samples' worth.
std::vector<std::vector<float>> engineAlone (int engine, const std::vector<std::vector<float>>& input, ProcessorHarness& settingsSource)
{
    const int os = engineTable[size_t (engine)].recommendedOversampling;
    const int factor = 1 << os;
    EngineRack rack;
    ParamValues values;
    for (int i = 0; i < numParams; ++i)
        values.raw[size_t (i)] = settingsSource.processor->apvts.getRawParameterValue (paramTable()[size_t (i)].id);
    rack.prepareAll (rate * factor, values);

    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    int pad = 0;
    if (os > 0)
    {
        oversampler = std::make_unique<juce::dsp::Oversampling<float>> (2, size_t (os), juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, false);
        oversampler->initProcessing (blockSize);
        const double latency = oversampler->getLatencyInSamples();
        // The part missing to a whole host sample, counted at the oversampled rate: a latency of
        // 10.25 at factor 4 gives (11 - 10.25) * 4 = 3. The small subtraction keeps a latency that
        // lies a rounding error above 11 from being taken up to 12.
        pad = int (std::round ((std::ceil (latency - 0.000001) - latency) * factor));
    }
    DelayRing padDelay;
    padDelay.setDelay (pad);

    auto output = input;
    juce::ScopedNoDenormals noDenormals;
    // Each block is taken as full, so the input's length must be a multiple of blockSize; the test
    // passes 40 blocks.
    for (size_t start = 0; start < input[0].size(); start += blockSize)
    {
        float* channels[] = { output[0].data() + start, output[1].data() + start };
        juce::dsp::AudioBlock<float> block (channels, 2, size_t (blockSize));
        // Without an oversampler, work is the block itself and the engine writes straight into
        // output. With one it is the oversampler's buffer, which reaches output only through
        // processSamplesDown.
        auto work = oversampler != nullptr ? oversampler->processSamplesUp (block) : block;
        const int n = int (work.getNumSamples());
        for (int c = 0; c < n; c += 32 * factor)
            rack.processChunk (engine, rate * factor, values, work.getChannelPointer (0) + c, work.getChannelPointer (1) + c,
                               std::min (32 * factor, n - c));
        if (oversampler != nullptr)
        {
            // The padding sits between the engine and the way down, where a delay of less than one
            // host sample is still a whole number of samples.
            for (int j = 0; j < n; ++j)
                padDelay.process (work.getChannelPointer (0)[j], work.getChannelPointer (1)[j]);
            oversampler->processSamplesDown (block);
        }
    }
    return output;
}

class EngineThroughChain : public ::testing::TestWithParam<int>
{
};
} // namespace

TEST_P (EngineThroughChain, OutputIsTheEnginesOwnOutput)
{
    const int engine = GetParam();
    ProcessorHarness h;
    h.set ("engine", float (engine));
    // Has to come before the rest: it sets the engine's recommended oversampling, which
    // engineAlone takes from the table. prepare comes last, with all the settings in place.
    h.processor->applyPendingEngineChange();
    for (const auto& [id, value] : drivenSettings (engine))
        h.set (id.c_str(), value);
    h.set ("width", 150.0f);
    h.prepare (rate, blockSize);

    const auto input = sineSignal (blockSize * 40, 180.0, rate, 0.7f);
    const auto expected = engineAlone (engine, input, h);
    const auto output = h.run (input, blockSize);
    ASSERT_NE (output, input); // the engine really works on the signal
    // Compared for equality, with no tolerance, so engineAlone has to keep to the processor's
    // filters, chunk size and order of steps; a change to any of them in the chain needs the same
    // change there.
    for (int ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < input[0].size(); ++i)
            ASSERT_EQ (output[size_t (ch)][i], expected[size_t (ch)][i]) << engineTable[size_t (engine)].name << " ch " << ch << " sample " << i;
}

INSTANTIATE_TEST_SUITE_P (Engines, EngineThroughChain, ::testing::ValuesIn (everyEngine()),
                          [] (const auto& test) { return std::string (engineTable[size_t (test.param)].prefix); });
