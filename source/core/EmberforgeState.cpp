// Saved state, the host's program list and preset navigation.

#include "EmberforgeProcessor.h"

#include "ParamLayout.h"
#include "ParamTable.h"
#include "presets/FactoryPresets.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr juce::uint32 binaryXmlMagic = 0x21324356; // "VC2!"
constexpr int binaryXmlHeaderSize = 8;

bool keepsValueOnPreset (const juce::String& id)
{
    return id == "oversample" || id.startsWith ("gate");
}

// The framework's XML reader accepts a document that was cut short ("<Emberforge" alone parses),
// so data whose XML text is not all there, or is not UTF-8, is refused before parsing.
bool holdsWholeBinaryXml (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= binaryXmlHeaderSize)
        return false;
    if (juce::ByteOrder::littleEndianInt (data) != binaryXmlMagic)
        return false;

    const auto textLength = juce::int64 (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
    if (textLength <= 0 || textLength > juce::int64 (sizeInBytes - binaryXmlHeaderSize))
        return false;

    const auto* text = static_cast<const char*> (data) + binaryXmlHeaderSize;
    return juce::CharPointer_UTF8::isValidString (text, int (textLength));
}

// A value that is not a number cannot be clamped into a range: such a parameter is dropped from
// the state and keeps its present value, like one the state does not contain.
void dropParametersWithoutNumericValue (juce::ValueTree& tree)
{
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        const auto value = tree.getChild (i).getProperty ("value");
        if (! value.isVoid() && std::isnan (double (value)))
            tree.removeChild (i, nullptr);
    }
}

int savedEngineIndex (const juce::ValueTree& tree)
{
    const auto child = tree.getChildWithProperty ("id", "engine");
    const double value = child.isValid() ? double (child.getProperty ("value")) : 0.0;
    if (std::isnan (value))
        return 0;
    // Clamped before the conversion to int, so a huge saved value still names the last engine.
    return int (juce::jlimit (0.0, double (numEngines - 1), value));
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
    if (! holdsWholeBinaryXml (data, sizeInBytes))
        return;

    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType()))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return;
    dropParametersWithoutNumericValue (tree);

    currentProgram = tree.hasProperty ("program") ? int (tree.getProperty ("program")) : -1;

    // Recorded before the tree is replaced, so that the engine change it causes never
    // overrides the saved oversampling.
    lastSeenEngine = savedEngineIndex (tree);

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
    announceProgramToHost.triggerAsyncUpdate();
}

// Applies one preset record: engine, then defaults (oversampling and gate kept), then the record's
// settings, then its trim. The tests reach it directly to apply records the bank does not hold.
void applyPresetRecord (juce::AudioProcessorValueTreeState& tree, const FactoryPreset& preset);

void applyPresetRecord (juce::AudioProcessorValueTreeState& tree, const FactoryPreset& preset)
{
    if (auto* engine = tree.getParameter ("engine"))
        ParamLayout::setRealValue (*engine, float (preset.engine));

    for (auto* p : tree.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr || ranged->getParameterID() == "engine" || keepsValueOnPreset (ranged->getParameterID()))
            continue;
        ranged->setValueNotifyingHost (ranged->getDefaultValue());
    }

    for (const auto& setting : preset.settings)
        if (auto* p = tree.getParameter (setting.paramId))
            ParamLayout::setRealValue (*p, setting.value);

    if (auto* trim = tree.getParameter ("presetTrim"))
        ParamLayout::setRealValue (*trim, preset.trimDb);
}

void EmberforgeProcessor::applyFactoryPreset (int index)
{
    const auto& bank = factoryPresets();
    if (index < 0 || size_t (index) >= bank.size())
        return;
    applyPresetRecord (apvts, bank[size_t (index)]);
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
