// Saved state, the host's program list and preset navigation.

#include "EmberforgeProcessor.h"

#include "ParamLayout.h"
#include "ParamTable.h"
#include "presets/FactoryPresets.h"

namespace
{
bool keepsValueOnPreset (const juce::String& id)
{
    return id == "oversample" || id.startsWith ("gate");
}
} // namespace

void EmberforgeProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    state.setProperty ("program", currentProgram, nullptr);
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void EmberforgeProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType()))
        return;

    const auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return;

    currentProgram = tree.hasProperty ("program") ? int (tree.getProperty ("program")) : -1;

    const auto engineChild = tree.getChildWithProperty ("id", "engine");
    const float savedEngine = engineChild.isValid() ? float (double (engineChild.getProperty ("value"))) : 0.0f;
    lastSeenEngine = engineIndexFromRaw (savedEngine);

    apvts.replaceState (tree);

    lastSeenEngine = engineIndex();
    engines.markAllDirty();
}

int EmberforgeProcessor::getNumPrograms()
{
    return std::max (1, int (factoryPresets().size()));
}

int EmberforgeProcessor::getCurrentProgram()
{
    return std::max (0, currentProgram);
}

const juce::String EmberforgeProcessor::getProgramName (int index)
{
    const auto& bank = factoryPresets();
    if (index < 0 || size_t (index) >= bank.size())
        return {};
    const auto& preset = bank[size_t (index)];
    return juce::String (engineTable[size_t (preset.engine)].name) + " / " + preset.category + " / " + preset.name;
}

void EmberforgeProcessor::setCurrentProgram (int index)
{
    if (unsigned (index) >= factoryPresets().size())
        return;
    applyFactoryPreset (index);
    currentProgram = index;
}

void EmberforgeProcessor::applyFactoryPreset (int index)
{
    const auto& bank = factoryPresets();
    if (index < 0 || size_t (index) >= bank.size())
        return;
    const auto& preset = bank[size_t (index)];

    ParamLayout::setRealValue (parameter (idx.engine), float (preset.engine));

    for (auto* p : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr || ranged->getParameterID() == "engine" || keepsValueOnPreset (ranged->getParameterID()))
            continue;
        ranged->setValueNotifyingHost (ranged->getDefaultValue());
    }

    for (const auto& setting : preset.settings)
        if (auto* p = apvts.getParameter (setting.paramId))
            ParamLayout::setRealValue (*p, setting.value);

    ParamLayout::setRealValue (parameter (idx.presetTrim), preset.trimDb);
}

void EmberforgeProcessor::stepPreset (int direction)
{
    const auto list = presetIndicesForEngine (engineIndex());
    if (list.empty())
        return;

    const int count = int (list.size());
    const auto found = std::find (list.begin(), list.end(), currentProgram);
    const int position = found != list.end() ? int (found - list.begin()) : (direction > 0 ? -1 : 0);
    const int target = list[size_t (((position + direction) % count + count) % count)];
    setCurrentProgram (target);
}
