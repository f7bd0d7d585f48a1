// What a strict plug-in validator checks, through the framework's VST3 hosting: values and texts,
// state restore as the host sees it, automation on the audio thread, odd block sizes and rates,
// a block longer than announced, and allocation while processing.

#include "HostedPlugin.h"
#include "support/AllocationCounter.h"

#include "core/EngineTable.h"
#include "core/ParamLayout.h"
#include "dsp/ExactCompare.h"

#include <iostream>
#include <thread>

namespace
{
bool isDiscrete (const ParamSpec& spec) { return spec.kind != ParamKind::floating; }

// The normalised value a host must read back for a parameter it set to v: the plug-in snaps it to
// a legal value, a step of a stepped range or a choice.
float snapped (const ParamSpec& spec, float v)
{
    const auto range = ParamLayout::rangeOf (spec);
    return range.convertTo0to1 (range.snapToLegalValue (range.convertFrom0to1 (v)));
}

std::vector<float> hostValues (juce::AudioPluginInstance& plugin)
{
    std::vector<float> values;
    for (int i = 0; i < numParams; ++i)
        values.push_back (plugin.getParameters()[i]->getValue());
    return values;
}

// The engine first, and the oversampling it recommends let through to the host before the rest:
// the plug-in's recommendation, from its own thread, would otherwise land among the host's values,
// and the framework's host hands it back to the plug-in later, after the host's own choice.
void setAllAtRandom (juce::AudioPluginInstance& plugin, std::mt19937& random)
{
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const auto& table = paramTable();
    const int engineIndex = findParam ("engine"), oversampleIndex = findParam ("oversample");
    auto* engine = plugin.getParameters()[engineIndex];
    const int engineBefore = HostedPlugin::choiceIndex (table[size_t (engineIndex)], engine->getValue());
    engine->setValueNotifyingHost (unit (random));
    const int engineNow = HostedPlugin::choiceIndex (table[size_t (engineIndex)], engine->getValue());
    if (engineNow != engineBefore)
    {
        auto* oversample = plugin.getParameters()[oversampleIndex];
        const int recommended = engineTable[size_t (engineNow)].recommendedOversampling;
        EXPECT_TRUE (HostedPlugin::pumpUntil (plugin, [&] {
            return HostedPlugin::choiceIndex (table[size_t (oversampleIndex)], oversample->getValue()) == recommended;
        })) << "the recommendation for " << engineTable[size_t (engineNow)].name;
        HostedPlugin::letEchoesSettle();
    }
    for (int i = 0; i < numParams; ++i)
        if (i != engineIndex)
            plugin.getParameters()[i]->setValueNotifyingHost (unit (random));
}

void processNoise (juce::AudioPluginInstance& plugin, int n, unsigned seed)
{
    auto block = noiseBuffer (n, seed);
    HostedPlugin::process (plugin, block);
}
} // namespace

class HostStrictSeeded : public ::testing::TestWithParam<unsigned> {};

TEST_P (HostStrictSeeded, EveryValueReadsBackAsTextAndEveryTextAsTheValue)
{
    auto plugin = HostedPlugin::load();
    ASSERT_NE (plugin, nullptr);
    std::mt19937 random (GetParam());
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const auto& table = paramTable();
    for (int i = 0; i < numParams; ++i)
    {
        const auto& spec = table[size_t (i)];
        auto* p = plugin->getParameters()[i];
        const float value = unit (random);
        const auto text = p->getText (value, 100);
        EXPECT_FALSE (text.isEmpty()) << spec.id;
        if (spec.kind == ParamKind::choice)
        {
            EXPECT_EQ (text.toStdString(), spec.choices[size_t (HostedPlugin::choiceIndex (spec, value))]) << spec.id;
        }

        // The value a text names gives that text again.
        const float parsed = p->getValueForText (text);
        EXPECT_EQ (p->getText (parsed, 100), text) << spec.id << " at " << value;
        if (isDiscrete (spec))
        {
            EXPECT_EQ (parsed, snapped (spec, value)) << spec.id;
        }
    }
}

// Read, save, scramble, restore, read again: every parameter reads exactly what was saved.
TEST_P (HostStrictSeeded, StateRestoreGivesTheHostEveryRestoredValue)
{
    auto plugin = HostedPlugin::load (48000.0, 256);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 256);
    std::mt19937 random (GetParam());
    const auto& table = paramTable();

    setAllAtRandom (*plugin, random);
    processNoise (*plugin, 256, 1);
    HostedPlugin::letEchoesSettle();
    const auto before = hostValues (*plugin);

    juce::MemoryBlock state;
    plugin->getStateInformation (state);

    setAllAtRandom (*plugin, random);
    processNoise (*plugin, 256, 2);
    HostedPlugin::letEchoesSettle();

    // The restored values reach the host when the plug-in re-announces them, in its own time.
    plugin->setStateInformation (state.getData(), int (state.getSize()));
    processNoise (*plugin, 256, 3);
    const auto readsWhatWasSaved = [&] {
        const auto now = hostValues (*plugin);
        for (int i = 0; i < numParams; ++i)
            if (! isExactly (now[size_t (i)], snapped (table[size_t (i)], before[size_t (i)])))
                return false;
        return true;
    };
    EXPECT_TRUE (HostedPlugin::pumpUntil (*plugin, readsWhatWasSaved));
    const auto after = hostValues (*plugin);

    for (int i = 0; i < numParams; ++i)
    {
        const auto& spec = table[size_t (i)];
        EXPECT_EQ (after[size_t (i)], snapped (spec, before[size_t (i)])) << spec.id << " set to " << before[size_t (i)];
    }
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (HostedVst3, HostStrictSeeded, ::testing::Values (1u, 2024u, 77777u));

// A host automating everything from its audio thread while the message thread runs, at block sizes
// from 64 to 1024 and the common rates: every output sample stays finite.
class HostAutomation : public ::testing::TestWithParam<std::tuple<double, int>> {};

TEST_P (HostAutomation, EverythingAutomatedKeepsTheOutputFinite)
{
    const auto [rate, blockSize] = GetParam();
    auto plugin = HostedPlugin::load (rate, blockSize);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (rate, blockSize);

    std::atomic<bool> done { false };
    int nonFiniteBlocks = 0;
    std::thread audio ([&, rate = rate, blockSize = blockSize] {
        std::mt19937 random (unsigned (rate) + unsigned (blockSize));
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        const int blocks = std::max (24, int (rate * 1.5) / blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            for (int k = 0; k < 6; ++k)
                plugin->getParameters()[int (random() % numParams)]->setValueNotifyingHost (unit (random));
            auto buffer = noiseBuffer (blockSize, unsigned (b), 0.9f);
            HostedPlugin::process (*plugin, buffer);
            nonFiniteBlocks += allFinite (buffer) ? 0 : 1;
        }
        done = true;
    });
    while (! done)
        HostedPlugin::pumpMessages (5);
    audio.join();
    EXPECT_EQ (nonFiniteBlocks, 0);
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (HostedVst3, HostAutomation,
                          ::testing::Combine (::testing::Values (44100.0, 48000.0, 96000.0), ::testing::Values (64, 100, 512, 1024)),
                          [] (const auto& test) {
                              return std::to_string (int (std::get<0> (test.param))) + "Hz_block"
                                     + std::to_string (std::get<1> (test.param));
                          });

// A host that changes its buffer size prepares again and then sends the longer blocks. (A block
// longer than announced without that breaks the VST3 contract: the framework's wrapper copies it
// into scratch buffers sized at set-up, so that case is held by the processor's own tests.)
TEST (HostedVst3Strict, ABufferSizeChangeGivesLongBlocksInFull)
{
    auto plugin = HostedPlugin::load (48000.0, 256);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 256);
    HostedPlugin::set (*plugin, "mix", 0.0f);
    HostedPlugin::set (*plugin, "oversample", 2.0f);
    for (int b = 0; b < 20; ++b)
        processNoise (*plugin, 256, unsigned (b));
    HostedPlugin::pumpMessages (40);

    plugin->releaseResources();
    plugin->prepareToPlay (48000.0, 1024);
    const int latency = plugin->getLatencySamples();
    ASSERT_GT (latency, 0);

    const auto input = noiseBuffer (1024, 11);
    auto buffer = input;
    HostedPlugin::process (*plugin, buffer);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = latency; i < 1024; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i - latency)) << ch << " " << i;
    plugin->releaseResources();
}

// Per block the hosted module allocates only what the framework's VST3 wrapper allocates on its
// own (a copy of each bus's channel mapping): the same small count whatever the plug-in does.
TEST (HostedVst3Strict, ProcessingAllocatesNoMoreThanTheWrapperDoes)
{
    auto plugin = HostedPlugin::load (48000.0, 256);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 256);
    for (int b = 0; b < 4; ++b)
        processNoise (*plugin, 256, unsigned (b));

    auto allocationsPerBlock = [&] (unsigned seed) {
        auto buffer = noiseBuffer (256, seed);
        AllocationCounter counter;
        HostedPlugin::process (*plugin, buffer);
        return counter.count();
    };
    // The counter sees into the module: saving state builds its XML there.
    {
        juce::MemoryBlock state;
        AllocationCounter counter;
        plugin->getStateInformation (state);
        ASSERT_GT (counter.count(), 10);
    }

    const int baseline = allocationsPerBlock (100);
    EXPECT_LE (baseline, 2) << "one mapping copy per bus";
    std::cout << "allocations per block in the framework's wrapper: " << baseline << "\n";

    std::mt19937 random (5);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    for (int e = 0; e < numEngines; ++e)
        for (int oversample = 0; oversample < 4; ++oversample)
        {
            HostedPlugin::set (*plugin, "engine", float (e));
            HostedPlugin::set (*plugin, "oversample", float (oversample));
            for (int k = 0; k < 8; ++k)
                plugin->getParameters()[int (random() % numParams)]->setValueNotifyingHost (unit (random));
            for (int b = 0; b < 3; ++b)
                EXPECT_EQ (allocationsPerBlock (unsigned (e * 10 + b)), baseline) << engineTable[size_t (e)].name << " at oversampling " << oversample;
        }
    plugin->releaseResources();
}
