/*
 * Loads the built plug-in as a host would and checks what it reports and what it does to audio.
 * The first tests compare its description, buses, parameters and accepted channel layouts with
 * fixed expectations and with the shared parameter table. The later ones prepare it for playback,
 * set normalised parameter values, run noise blocks through it and pump messages until the
 * reported latency or a parameter has followed. Each test loads its own instance, so no parameter
 * change carries over to the next.
 */
#include "HostedPlugin.h"

#include "core/EngineTable.h"
#include "core/ParamTable.h"

#include <random>

TEST (HostedVst3, DescribesItselfAsAStereoDistortionEffect)
{
    auto description = HostedPlugin::describe();
    ASSERT_NE (description, nullptr) << HostedPlugin::modulePath().getFullPathName();
    EXPECT_EQ (HostedPlugin::modulePath().getFileName(), "Corvenne Emberforge.vst3");
    EXPECT_EQ (description->name, "Corvenne Emberforge");
    EXPECT_EQ (description->manufacturerName, "Corvenne Studio");
    EXPECT_EQ (description->version, EMBERFORGE_VERSION); // the project version, its one definition
    EXPECT_EQ (description->category, "Fx|Distortion");
    EXPECT_EQ (description->pluginFormatName, "VST3");
    EXPECT_FALSE (description->isInstrument);

    // The buses as the loaded instance offers them: a scan description may leave the counts out.
    auto plugin = HostedPlugin::load();
    ASSERT_NE (plugin, nullptr);
    ASSERT_EQ (plugin->getBusCount (true), 1);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (plugin->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (plugin->getMainBusNumOutputChannels(), 2);
}

TEST (HostedVst3, ListsTheParametersInOrderWithNamesAndDefaultTexts)
{
    auto plugin = HostedPlugin::load();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "Corvenne Emberforge");
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());

    const auto& params = plugin->getParameters();
    // Only a lower bound, since the hosting side may append parameters of its own. It has to be an
    // assertion, because the loop below indexes the list up to numParams.
    ASSERT_GE (params.size(), numParams);
    const auto& table = paramTable();
    for (int i = 0; i < numParams; ++i)
    {
        const auto& spec = table[size_t (i)];
        auto* p = params[i];
        EXPECT_EQ (p->getName (100).toStdString(), spec.name) << i;
        EXPECT_EQ (p->getLabel().toStdString(), spec.label) << spec.id;
        // The two sides start from different scales: the host's default is normalised to 0..1,
        // while the table's is in the parameter's own units. Comparing the texts checks range,
        // default and formatting together.
        EXPECT_EQ (p->getText (p->getDefaultValue(), 100).toStdString(), valueToText (spec, spec.defaultValue)) << spec.id;
        EXPECT_TRUE (p->isAutomatable()) << spec.id;
    }

    // Anything past our own parameters is the host-side bypass or program switch the client adds.
    for (int i = numParams; i < params.size(); ++i)
        EXPECT_TRUE (params[i]->getName (100) == "Bypass" || params[i]->getName (100) == "Program") << params[i]->getName (100);
}

TEST (HostedVst3, AcceptsStereoAndMonoInOnlyWithStereoOut)
{
    auto plugin = HostedPlugin::load();
    ASSERT_NE (plugin, nullptr);
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    for (const auto& c : { Case { Set::stereo(), Set::stereo(), true }, Case { Set::mono(), Set::stereo(), true },
                           Case { Set::stereo(), Set::mono(), false }, Case { Set::create5point1(), Set::stereo(), false },
                           Case { Set::stereo(), Set::create5point1(), false } })
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        // This only asks whether the layout would be supported; it does not apply it, so the cases
        // do not affect one another.
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

namespace
{
void process (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& buffer) { HostedPlugin::process (plugin, buffer); }
juce::AudioBuffer<float> noise (int n, unsigned seed) { return noiseBuffer (n, seed); }
} // namespace

TEST (HostedVst3, ReportsTheLatencyOfEachOversamplingChoice)
{
    auto plugin = HostedPlugin::load (48000.0, 256);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 256);
    EXPECT_EQ (plugin->getLatencySamples(), 0);

    auto* oversample = HostedPlugin::parameterWithId (*plugin, "oversample");
    ASSERT_NE (oversample, nullptr);
    ASSERT_EQ (oversample->getName (100), "Oversampling");

    int previous = 0;
    for (int choice = 1; choice <= 3; ++choice)
    {
        // Four choices, 0 to 3, are spread evenly over 0..1, so choice 2 is sent as 2/3.
        oversample->setValueNotifyingHost (float (choice) / 3.0f);
        // The block carries the new value to the plug-in on its audio path before the latency is
        // awaited.
        auto block = noise (256, unsigned (choice));
        process (*plugin, block);
        const int latency = HostedPlugin::steadyLatency (*plugin, [&] (int samples) { return samples > previous; });
        EXPECT_GT (latency, previous) << choice; // each doubling adds filter delay
        previous = latency;
    }

    oversample->setValueNotifyingHost (0.0f);
    auto block = noise (256, 9);
    process (*plugin, block);
    EXPECT_EQ (HostedPlugin::steadyLatency (*plugin, [] (int samples) { return samples == 0; }), 0);
    plugin->releaseResources();
}

TEST (HostedVst3, PassesAudioUnchangedAtDefaultsAndDelaysTheDryPathAtMixZero)
{
    auto plugin = HostedPlugin::load (44100.0, 128);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (44100.0, 128);

    const auto input = noise (128, 3);
    // Processing overwrites the buffer, so the input is kept apart for the comparison.
    auto buffer = input;
    process (*plugin, buffer);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i)) << ch << " " << i;

    // Fuzz at its recommended 4x, mix 0: the host gets the dry signal back, late by the reported latency.
    HostedPlugin::parameterWithId (*plugin, "engine")->setValueNotifyingHost (8.0f / 14.0f);
    // Engine index 8 in a list running from 0 to 14, normalised to about 0.571.
    HostedPlugin::parameterWithId (*plugin, "mix")->setValueNotifyingHost (0.0f);
    auto* oversample = HostedPlugin::parameterWithId (*plugin, "oversample");
    // The test does not set oversampling itself: the engine change brings it, and 2/3 is choice 2
    // of 0..3. Going on earlier could measure the latency of the previous choice.
    ASSERT_TRUE (HostedPlugin::pumpUntil (*plugin, [&] { return HostedPlugin::reads (*oversample, 2.0f / 3.0f); }));
    // 40 blocks of 128 samples are 5120 samples, about 116 ms at 44.1 kHz.
    for (int i = 0; i < 40; ++i) // past the 50 ms mix glide
    {
        auto warmUp = noise (128, 4);
        process (*plugin, warmUp);
        HostedPlugin::pumpMessages (5);
    }
    const int latency = HostedPlugin::steadyLatency (*plugin, [] (int samples) { return samples > 0; });
    EXPECT_GT (latency, 0);

    const auto longInput = noise (1024, 5);
    juce::AudioBuffer<float> output (2, 1024);
    // The plug-in was prepared for blocks of 128, so the 1024 samples go through as eight
    // consecutive blocks and are joined again in output.
    for (int start = 0; start < 1024; start += 128)
    {
        juce::AudioBuffer<float> block (2, 128);
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, longInput, ch, start, 128);
        process (*plugin, block);
        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, start, block, ch, 0, 128);
    }
    for (int ch = 0; ch < 2; ++ch)
        for (int i = latency; i < 1024; ++i)
            ASSERT_EQ (output.getSample (ch, i), longInput.getSample (ch, i - latency)) << ch << " " << i;
    plugin->releaseResources();
}
