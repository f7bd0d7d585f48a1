// Saved state, the host's program list and preset navigation.

#include "EmberforgeProcessor.h"

#include "ParamLayout.h"
#include "ParamTable.h"
#include "StateText.h"
#include "presets/FactoryPresets.h"
#include "dsp/ExactCompare.h"

#include <algorithm>
#include <cmath>
#include <limits>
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

constexpr const char* slotElement = "AbSlot";
constexpr const char* userPresetElement = "UserPreset";

// The session's elements are ours, not the parameter tree's: kept out of it on restore.
void removeSessionElements (juce::ValueTree& tree)
{
    for (int i = tree.getNumChildren(); --i >= 0;)
        if (const auto type = tree.getChild (i).getType(); type == juce::Identifier (slotElement) || type == juce::Identifier (userPresetElement))
            tree.removeChild (i, nullptr);
}

void appendValues (juce::ValueTree& parent, const ParamSnapshot& values)
{
    const auto& table = paramTable();
    for (size_t i = 0; i < values.size() && i < table.size(); ++i)
    {
        juce::ValueTree child ("PARAM");
        child.setProperty ("id", juce::String (table[i].id), nullptr);
        child.setProperty ("value", values[i], nullptr);
        parent.appendChild (child, nullptr);
    }
}

// The loaded user preset: its name and category as attributes, the values it set as an element.
void appendLoadedPreset (juce::ValueTree& element, const LoadedPreset& loaded)
{
    element.setProperty ("program", loaded.program, nullptr);
    if (loaded.userName.empty())
        return;
    element.setProperty ("userPreset", juce::String (loaded.userName), nullptr);
    element.setProperty ("userCategory", juce::String (loaded.userCategory), nullptr);
    juce::ValueTree reference (userPresetElement);
    appendValues (reference, loaded.userValues);
    element.appendChild (reference, nullptr);
}

// The editor's saved size, 0 (none of its own) when the state has none or one out of range.
float savedEditorScale (const juce::ValueTree& tree)
{
    const auto number = strictNumber (tree.getProperty ("editorScale"));
    if (! number || ! std::isfinite (*number) || *number < 0.75 || *number > 2.0)
        return 0.0f;
    return float (*number);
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
    saveSession (state);
    state.removeProperty ("editorScale", nullptr);
    if (const float scale = editorScale.load(); scale > 0.0f)
        state.setProperty ("editorScale", double (scale), nullptr);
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
    const auto session = tree.createCopy();
    removeSessionElements (tree);

    const juce::ScopedLock lock (engineChoiceLock);
    currentProgram = savedProgram (tree);
    editorScale = savedEditorScale (tree);

    // Recorded before the tree is replaced, so that the engine change it causes never
    // overrides the saved oversampling.
    lastSeenEngine = savedEngineIndex (tree);

    addMissingParameters (tree, apvts);
    apvts.replaceState (tree);
    chosenOversample.store (apvts.getRawParameterValue ("oversample")->load());
    oversampleChosenAt.store (++changeClock);
    handParametersTheirRestoredValues();

    lastSeenEngine = engineIndex();
    restoreSession (session);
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
            if (! isExactly (ranged->getValue(), restored))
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
    for (const int i : applyFactoryPreset (index))
        changedByProgram[size_t (i)] = true;
    currentProgram = index;
    userPresetName = {};
    userPresetCategory = {};
    userPresetValues.clear();
    announceProgramToHost.triggerAsyncUpdate();
}

// Each parameter is set once, to the record's final value, and only where that changes it. The
// framework's VST3 client hands every notice on to the host later, from its own thread: the echo
// of a value the preset left as it was could arrive after, and undo, what the host set meanwhile.
std::vector<int> applyPresetRecord (juce::AudioProcessorValueTreeState& tree, const FactoryPreset& preset)
{
    const auto values = factoryPresetValues (preset);
    const auto& table = paramTable();
    std::vector<int> changed;
    const auto setIfChanged = [&] (size_t i) {
        auto* p = tree.getParameter (table[i].id);
        if (p == nullptr || std::isnan (values[i]))
            return; // kept as it is (oversampling and the gate)
        const auto& range = p->getNormalisableRange();
        const float target = range.convertTo0to1 (range.snapToLegalValue (values[i]));
        if (isExactly (p->getValue(), target))
            return;
        p->setValueNotifyingHost (target);
        changed.push_back (int (i));
    };
    // The engine first, so that its change comes before its settings, as when a person picks it.
    const auto engine = size_t (findParam ("engine"));
    setIfChanged (engine);
    for (size_t i = 0; i < table.size(); ++i)
        if (i != engine)
            setIfChanged (i);
    return changed;
}

std::vector<float> factoryPresetValues (const FactoryPreset& preset)
{
    const auto& table = paramTable();
    std::vector<float> values (table.size());
    for (size_t i = 0; i < table.size(); ++i)
        values[i] = keepsValueOnPreset (table[i].id) ? std::numeric_limits<float>::quiet_NaN() : table[i].defaultValue;
    auto setTo = [&] (const char* id, float value) {
        if (const int i = findParam (id); i >= 0)
            values[size_t (i)] = juce::jlimit (table[size_t (i)].start, table[size_t (i)].end, value);
    };
    setTo ("engine", float (preset.engine));
    for (const auto& setting : preset.settings)
        setTo (setting.paramId, setting.value);
    setTo ("presetTrim", preset.trimDb);
    return values;
}

std::vector<int> EmberforgeProcessor::applyFactoryPreset (int index)
{
    const auto& bank = factoryPresets();
    if (index < 0 || size_t (index) >= bank.size())
        return {};
    return applyPresetRecord (apvts, bank[size_t (index)]);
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

// The session saved beside the parameters: the user preset loaded, if any, and the A/B slot not
// showing, once it has been used. A state without them is the live settings alone.
void EmberforgeProcessor::saveSession (juce::ValueTree& state) const
{
    const auto session = captureSession();
    if (! session.loaded.userName.empty())
        appendLoadedPreset (state, session.loaded);
    if (! session.otherSlot)
        return;
    state.setProperty ("abSlot", session.activeSlot, nullptr);
    juce::ValueTree slot (slotElement);
    appendLoadedPreset (slot, session.otherSlot->loaded);
    appendValues (slot, session.otherSlot->values);
    state.appendChild (slot, nullptr);
}

// Each saved value is read as the restore reads the parameters: a number or nothing, clamped into
// the parameter's range. A value missing falls back to the live settings', so a damaged slot can
// only ever hold legal settings.
std::optional<ParamSnapshot> EmberforgeProcessor::readSavedValues (const juce::ValueTree& element, const ParamSnapshot& fallback) const
{
    if (! element.isValid())
        return std::nullopt;
    auto values = fallback;
    auto copy = element.createCopy();
    dropParametersWithoutNumericValue (copy);
    for (const auto& child : copy)
    {
        const int i = findParam (child.getProperty ("id").toString().toStdString());
        if (i < 0 || ! child.hasType ("PARAM"))
            continue;
        // Clamped only: switching to the slot later sets each parameter to exactly this value
        // where the parameter can hold it, and to the nearest it can hold otherwise.
        const auto& spec = paramTable()[size_t (i)];
        values[size_t (i)] = float (juce::jlimit (double (spec.start), double (spec.end), double (child.getProperty ("value"))));
    }
    return values;
}

void EmberforgeProcessor::restoreSession (const juce::ValueTree& saved)
{
    const auto live = currentValues();
    auto loadedFrom = [this, &live] (const juce::ValueTree& element, int program) {
        LoadedPreset loaded;
        loaded.program = program;
        const auto name = element.getProperty ("userPreset").toString();
        if (name.isEmpty())
            return loaded;
        if (auto reference = readSavedValues (element.getChildWithName (userPresetElement), live))
        {
            loaded.program = -1;
            loaded.userName = name.toStdString();
            loaded.userCategory = element.getProperty ("userCategory").toString().toStdString();
            loaded.userValues = std::move (*reference);
        }
        return loaded;
    };

    setLoaded (loadedFrom (saved, currentProgram.load()));
    abSlot = 0;
    otherAbSlot.reset();

    const auto slot = saved.getChildWithName (slotElement);
    const auto active = saved.getProperty ("abSlot");
    if (! slot.isValid() || ! (active.isInt() || active.isString()))
        return;
    const int activeIndex = active.toString().trim() == "1" ? 1 : 0;
    if (auto values = readSavedValues (slot, live))
    {
        int program = -1;
        if (const auto p = slot.getProperty ("program").toString().trim(); p.containsOnly ("-0123456789") && p.isNotEmpty())
            program = p.getIntValue() >= 0 && p.getIntValue() < int (factoryPresets().size()) ? p.getIntValue() : -1;
        otherAbSlot = SettingsSlot { std::move (*values), loadedFrom (slot, program) };
        abSlot = activeIndex;
    }
}
