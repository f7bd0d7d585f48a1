// What the session features look like to a host: a user preset (the plug-in's saved state in the
// preset format) taken from one instance sounds in another exactly as `emberforge-render
// --preset-file` renders it, and a project holding both A/B slots gets both back.

#include "HostedAudio.h"
#include "HostedPlugin.h"

namespace
{
juce::MemoryBlock stateOf (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock bytes;
    plugin.getStateInformation (bytes);
    return bytes;
}

std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& hostState) { return HostedPlugin::pluginStateXml (hostState); }

// A host state holding this plug-in state, the rest as the host had it.
juce::MemoryBlock withPluginState (const juce::MemoryBlock& hostState, const juce::XmlElement& pluginState)
{
    auto host = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), int (hostState.getSize()));
    juce::MemoryBlock component, bytes;
    juce::AudioProcessor::copyXmlToBinary (pluginState, component);
    auto* element = host->getChildByName ("IComponent");
    element->deleteAllChildElements();
    element->addTextElement (component.toBase64Encoding());
    juce::AudioProcessor::copyXmlToBinary (*host, bytes);
    return bytes;
}

void setText (juce::AudioPluginInstance& plugin, const char* id, const juce::String& text)
{
    auto* p = HostedPlugin::parameterWithId (plugin, id);
    ASSERT_NE (p, nullptr) << id;
    p->setValueNotifyingHost (p->getValueForText (text));
}

// A host's user settling on a sound: Fuzz, then its controls, then 2x over the recommended 4x.
void dialInASound (juce::AudioPluginInstance& plugin)
{
    setText (plugin, "engine", "Fuzz");
    auto* oversample = HostedPlugin::parameterWithId (plugin, "oversample");
    ASSERT_TRUE (HostedPlugin::pumpUntil (
        plugin, [&] { return oversample->getValue() > 0.5f; }, HostedPlugin::WhileWaiting::onlyPumpMessages));
    HostedPlugin::letEchoesSettle();
    for (const auto& [id, text] : { std::pair<const char*, const char*> { "fzFuzz", "66.6" }, { "fzTone", "-12.5" },
                                    { "mix", "71" }, { "width", "130" }, { "eq2_gain", "3.3" }, { "eq3_freq", "7300" },
                                    { "oversample", "2x" } })
        setText (plugin, id, text);
    HostedPlugin::letEchoesSettle();
}

// The preset file the plug-in writes, around a state as the plug-in saves it.
juce::String presetFileText (const juce::XmlElement& state, const juce::String& name, const juce::String& engine)
{
    juce::XmlElement root ("EmberforgePreset");
    root.setAttribute ("formatVersion", 1);
    root.setAttribute ("name", name);
    root.setAttribute ("engine", engine);
    root.setAttribute ("category", "Tests");
    root.addChildElement (new juce::XmlElement (state));
    return root.toString();
}
} // namespace

TEST (Vst3Session, APresetFromOneInstanceSoundsInAnotherAsTheRendererRendersIt)
{
    const auto folder = juce::File::createTempFile ("session-host");
    ASSERT_TRUE (folder.createDirectory());
    const auto input = hosted_audio::testSignal (9000);

    auto first = HostedPlugin::load (hosted_audio::rate, hosted_audio::blockSize);
    ASSERT_NE (first, nullptr);
    dialInASound (*first);
    const auto saved = stateOf (*first);
    const auto state = xmlOf (saved);
    ASSERT_NE (state, nullptr);
    const auto presetFile = folder.getChildFile ("From First.efpreset");
    ASSERT_TRUE (presetFile.replaceWithText (presetFileText (*state, "From First", "Fuzz")));

    // The other instance takes the preset's settings, as a project restore gives them.
    auto second = HostedPlugin::load (hosted_audio::rate, hosted_audio::blockSize);
    ASSERT_NE (second, nullptr);
    second->setStateInformation (saved.getData(), int (saved.getSize()));
    HostedPlugin::letEchoesSettle();
    second->prepareToPlay (hosted_audio::rate, hosted_audio::blockSize);
    const int latency = HostedPlugin::steadyLatency (*second, [] (int samples) { return samples > 0; }, HostedPlugin::WhileWaiting::onlyPumpMessages);
    EXPECT_GT (latency, 0) << "2x as saved, not the engine's recommendation";
    const auto hosted = hosted_audio::processWithoutLatency (*second, input, latency);
    second->releaseResources();

    const auto rendered = hosted_audio::renderWithTool (input, { "--preset-file", presetFile.getFullPathName() });
    ASSERT_EQ (rendered.getNumSamples(), input.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < rendered.getNumSamples(); ++i)
            ASSERT_EQ (rendered.getSample (ch, i), hosted.getSample (ch, i)) << "channel " << ch << " sample " << i;

    // And the sound is not the default one.
    float largestChange = 0.0f;
    for (int i = 0; i < input.getNumSamples(); ++i)
        largestChange = std::max (largestChange, std::abs (hosted.getSample (0, i) - input.getSample (0, i)));
    EXPECT_GT (largestChange, 0.05f);
    folder.deleteRecursively();
}

TEST (Vst3Session, AProjectWithBothSlotsGetsBothBack)
{
    auto a = HostedPlugin::load();
    ASSERT_NE (a, nullptr);
    dialInASound (*a);
    auto b = HostedPlugin::load();
    ASSERT_NE (b, nullptr);
    setText (*b, "engine", "Tape");
    setText (*b, "taDrive", "42.5");
    setText (*b, "mix", "33");
    HostedPlugin::letEchoesSettle();

    // A project saved with B showing and A waiting in the other slot, as the plug-in writes it.
    auto project = xmlOf (stateOf (*b));
    ASSERT_NE (project, nullptr);
    const auto slotA = xmlOf (stateOf (*a));
    auto* slot = project->createNewChildElement ("AbSlot");
    slot->setAttribute ("program", -1);
    for (auto* param : slotA->getChildWithTagNameIterator ("PARAM"))
        slot->addChildElement (new juce::XmlElement (*param));
    project->setAttribute ("abSlot", 1);
    const auto projectBytes = withPluginState (stateOf (*b), *project);

    auto reopened = HostedPlugin::load();
    ASSERT_NE (reopened, nullptr);
    reopened->setStateInformation (projectBytes.getData(), int (projectBytes.getSize()));
    HostedPlugin::letEchoesSettle();

    // The live settings are B's, as the host sees them...
    auto* mix = HostedPlugin::parameterWithId (*reopened, "mix");
    EXPECT_NEAR (mix->getValue(), HostedPlugin::normalised ("mix", 33.0f), 1.0e-6f);
    EXPECT_EQ (HostedPlugin::parameterWithId (*reopened, "engine")->getValue(), 0.0f);

    // ...and saving again gives back both slots, A's values exactly.
    const auto again = xmlOf (stateOf (*reopened));
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (again->getIntAttribute ("abSlot", -1), 1);
    const auto* savedSlot = again->getChildByName ("AbSlot");
    ASSERT_NE (savedSlot, nullptr);
    for (const auto* param : slotA->getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = param->getStringAttribute ("id");
        const auto* back = savedSlot->getChildByAttribute ("id", id);
        ASSERT_NE (back, nullptr) << id;
        EXPECT_EQ (back->getDoubleAttribute ("value"), param->getDoubleAttribute ("value")) << id;
    }
    EXPECT_EQ (again->getChildByAttribute ("id", "taDrive")->getDoubleAttribute ("value"),
               project->getChildByAttribute ("id", "taDrive")->getDoubleAttribute ("value"));
}
