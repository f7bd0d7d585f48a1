// Saved state, the host's program list and preset navigation.

#include "EmberforgeProcessor.h"

#include "ParamLayout.h"
#include "ParamTable.h"
#include "presets/FactoryPresets.h"

#include <algorithm>
#include <cmath>
#include <optional>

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

// The whole text must be a number; the framework's own reading would take "abc" or "" as 0.
std::optional<double> strictNumber (const juce::var& value)
{
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        return double (value);
    if (! value.isString())
        return std::nullopt;

    const auto text = value.toString().trim();
    auto position = text.getCharPointer();
    if (position.isEmpty())
        return std::nullopt;
    const double number = juce::CharacterFunctions::readDoubleValue (position);
    if (! position.isEmpty() || (! text.containsAnyOf ("0123456789") && ! std::isinf (number)))
        return std::nullopt;
    return number;
}

// A parameter entry without a value, or whose value is not a number and so cannot be clamped into
// a range, is dropped: the parameter keeps its present value, as if the state did not hold it.
void dropParametersWithoutNumericValue (juce::ValueTree& tree)
{
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        auto child = tree.getChild (i);
        if (! child.hasProperty ("id"))
            continue;
        const auto number = strictNumber (child.getProperty ("value"));
        if (! number || std::isnan (*number))
            tree.removeChild (i, nullptr);
        else
            child.setProperty ("value", *number, nullptr);
    }
}

// A parameter the state does not hold keeps its present value. The framework's replaceState
// would reset it to its default, so it is added to the state as it stands now.
void addMissingParameters (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameters)
{
    for (auto* p : parameters.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr || tree.getChildWithProperty ("id", ranged->getParameterID()).isValid())
            continue;
        juce::ValueTree child ("PARAM");
        child.setProperty ("id", ranged->getParameterID(), nullptr);
        const int index = findParam (ranged->getParameterID().toStdString());
        const bool toDefault = index >= 0 && paramTable()[size_t (index)].absentMeansDefault;
        const float value = toDefault ? ranged->convertFrom0to1 (ranged->getDefaultValue())
                                      : parameters.getRawParameterValue (ranged->getParameterID())->load();
        child.setProperty ("value", value, nullptr);
        tree.appendChild (child, nullptr);
    }
}

// The saved program, -1 when there is none. An index the bank does not hold (a later version's
// preset, or damage) names no preset: reported to the host it would stand outside the program list.
int savedProgram (const juce::ValueTree& tree)
{
    if (! tree.hasProperty ("program"))
        return -1;
    const int program = int (tree.getProperty ("program"));
    return program >= 0 && program < int (factoryPresets().size()) ? program : -1;
}

int savedEngineIndex (const juce::ValueTree& tree)
{
    const auto child = tree.getChildWithProperty ("id", "engine");
    const double value = child.isValid() ? double (child.getProperty ("value")) : 0.0;
    return choiceIndexFromRaw (float (juce::jlimit (-1.0, double (numEngines), value)), numEngines);
}
} // namespace

void EmberforgeProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    state.setProperty ("program", currentProgram.load(), nullptr);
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

    const juce::ScopedLock lock (engineChoiceLock);
    currentProgram = savedProgram (tree);

    // Recorded before the tree is replaced, so that the engine change it causes never
    // overrides the saved oversampling.
    lastSeenEngine = savedEngineIndex (tree);

    addMissingParameters (tree, apvts);
    apvts.replaceState (tree);
    chosenOversample.store (apvts.getRawParameterValue ("oversample")->load());
    oversampleChosenAt.store (++changeClock);
    handParametersTheirRestoredValues();

    lastSeenEngine = engineIndex();
    engines.markAllDirty();
    if (wrapperType == wrapperType_LV2)
        announceToLv2Host = true;
}

// The framework skips a parameter whose restored value equals its present one, yet the host may
// hold a value the parameter only reads as that: a bool it left at 0.58 reads as on. Each
// parameter therefore takes exactly its restored value, so that the host reads that back.
void EmberforgeProcessor::handParametersTheirRestoredValues()
{
    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
        {
            const float restored = ranged->convertTo0to1 (apvts.getRawParameterValue (ranged->getParameterID())->load());
            if (ranged->getValue() != restored)
                ranged->setValueNotifyingHost (restored);
        }
}

int EmberforgeProcessor::getNumPrograms()
{
    return std::max (1, int (factoryPresets().size()));
}

int EmberforgeProcessor::getCurrentProgram()
{
    return std::max (0, currentProgram.load());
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
    const juce::ScopedLock lock (engineChoiceLock);
    applyFactoryPreset (index);
    currentProgram = index;
    announceProgramToHost.triggerAsyncUpdate();
}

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
    const auto found = std::find (list.begin(), list.end(), currentProgram.load());
    const int position = found != list.end() ? int (found - list.begin()) : (direction > 0 ? -1 : 0);
    const int target = list[size_t (((position + direction) % count + count) % count)];
    setCurrentProgram (target);
}
