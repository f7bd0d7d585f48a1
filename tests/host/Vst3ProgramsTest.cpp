#include "HostedPlugin.h"

#include "core/EngineTable.h"
#include "presets/FactoryPresets.h"

TEST (HostedVst3Programs, ProgramListNamesEveryFactoryPreset)
{
    auto plugin = HostedPlugin::load();
    ASSERT_NE (plugin, nullptr);
    const auto& bank = factoryPresets();
    ASSERT_EQ (plugin->getNumPrograms(), int (bank.size()));
    for (int i = 0; i < plugin->getNumPrograms(); ++i)
    {
        const auto& preset = bank[size_t (i)];
        const juce::String expected = juce::String (engineTable[size_t (preset.engine)].name) + " / " + preset.category + " / " + preset.name;
        EXPECT_EQ (plugin->getProgramName (i), expected) << i;
    }
}

TEST (HostedVst3Programs, SelectingAProgramAppliesThePreset)
{
    auto plugin = HostedPlugin::load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 256);

    // "Cranked Power": Tube Power with drive 90, sag 70, presence 30.
    plugin->setCurrentProgram (13);

    auto text = [&] (const char* id) {
        auto* p = HostedPlugin::parameterWithId (*plugin, id);
        return p->getText (p->getValue(), 100);
    };
    // The values reach the host from the plug-in's re-announcement, and the engine's
    // recommendation from its timer: both in their own time.
    const std::vector<std::pair<const char*, juce::String>> expected {
        { "engine", "Tube Power" }, { "pwDrive", "90" }, { "pwSag", "70" }, { "pwPresence", "+30" },
        { "oversample", "4x" }, // the engine's recommendation follows the engine change
    };
    const auto allArrived = [&] {
        for (const auto& [id, value] : expected)
            if (text (id) != value)
                return false;
        return plugin->getCurrentProgram() == 13;
    };
    EXPECT_TRUE (HostedPlugin::pumpUntil (*plugin, allArrived, HostedPlugin::WhileWaiting::onlyPumpMessages));
    EXPECT_EQ (plugin->getCurrentProgram(), 13);
    for (const auto& [id, value] : expected)
        EXPECT_EQ (text (id), value) << id;
    plugin->releaseResources();
}

TEST (HostedVst3Programs, StateSavedByOneInstanceRestoresInAnother)
{
    auto first = HostedPlugin::load();
    ASSERT_NE (first, nullptr);
    first->prepareToPlay (48000.0, 256);
    first->setCurrentProgram (20);
    auto* engine = HostedPlugin::parameterWithId (*first, "engine");
    ASSERT_TRUE (HostedPlugin::pumpUntil (*first, [&] { return HostedPlugin::reads (*engine, 3.0f / 14.0f); })); // Transformer
    HostedPlugin::letEchoesSettle();
    // The plug-in re-announces what the program changed, in its own time after the call; the
    // values set here are ones the program left alone, so no late echo of it can undo them.
    HostedPlugin::parameterWithId (*first, "gateOn")->setValueNotifyingHost (1.0f);
    HostedPlugin::parameterWithId (*first, "tfHfLoss")->setValueNotifyingHost (0.33f);
    HostedPlugin::parameterWithId (*first, "eq2_gain")->setValueNotifyingHost (0.8f);
    HostedPlugin::parameterWithId (*first, "oversample")->setValueNotifyingHost (1.0f);
    juce::AudioBuffer<float> block (2, 256); // the values reach the plug-in on its audio path
    block.clear();
    HostedPlugin::process (*first, block);
    HostedPlugin::letEchoesSettle();

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto second = HostedPlugin::load();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), int (state.getSize()));

    const auto& a = first->getParameters();
    const auto& b = second->getParameters();
    const auto restored = [&] {
        for (int i = 0; i < numParams; ++i)
            if (std::abs (b[i]->getValue() - a[i]->getValue()) > 1e-6f)
                return false;
        return second->getCurrentProgram() == 20;
    };
    EXPECT_TRUE (HostedPlugin::pumpUntil (*second, restored, HostedPlugin::WhileWaiting::onlyPumpMessages));
    for (int i = 0; i < numParams; ++i)
        EXPECT_NEAR (b[i]->getValue(), a[i]->getValue(), 1e-6f) << a[i]->getName (100);
    EXPECT_EQ (second->getCurrentProgram(), 20);
    EXPECT_EQ (HostedPlugin::parameterWithId (*second, "oversample")->getText (b[findParam ("oversample")]->getValue(), 100), "8x");
}
