// The host's program list, applying factory presets and stepping through one engine's presets.

#include "ProcessorHarness.h"
#include "support/ProcessorProbe.h"

#include "core/ParamTable.h"
#include "presets/FactoryPresets.h"
#include "dsp/ExactCompare.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <set>

namespace
{
using Values = std::vector<float>;

Values valuesOf (const ProcessorHarness& h) { return h.allValues(); }

bool keptByPresets (const std::string& id)
{
    return id == "oversample" || id.rfind ("gate", 0) == 0;
}

// Every parameter at a legal value other than its default.
void moveEverything (ProcessorHarness& h)
{
    for (const auto& spec : paramTable())
    {
        float v = 0.0f;
        if (spec.kind == ParamKind::floating)
            v = isExactly (spec.defaultValue, spec.end) ? spec.start : spec.end;
        else if (spec.kind == ParamKind::boolean)
            v = 1.0f - spec.defaultValue;
        else
            v = float ((int (spec.defaultValue) + 1) % int (spec.choices.size()));
        h.set (spec.id.c_str(), v);
    }
}

const PresetSetting* findSetting (const FactoryPreset& preset, const std::string& id)
{
    const PresetSetting* found = nullptr;
    for (const auto& s : preset.settings)
        if (id == s.paramId)
            found = &s; // the last one wins, as they are applied in order
    return found;
}
} // namespace

TEST (Programs, ListTheBankWithEngineCategoryAndName)
{
    EmberforgeProcessor processor;
    EXPECT_EQ (processor.getNumPrograms(), 95);

    const std::pair<int, const char*> names[] = {
        { 0, "Tape / Mix / Bus / Tape Glue" },
        { 35, "Harmonics / Vocals / Lead / Vocal Presence" },
        { 39, "Exciter / Vocals / Lead / Vocal Presence" },
        { 67, "Fold / FX / Octave / Octave Up" },
        { 94, "Lo-Fi / Mix / Bus / Lo-Fi Bus" },
        { 95, "" },
        { -1, "" },
        { INT_MAX, "" },
        { INT_MIN, "" },
    };
    for (const auto& [index, name] : names)
        EXPECT_EQ (processor.getProgramName (index), juce::String (name)) << index;

    processor.changeProgramName (0, "Renamed");
    EXPECT_EQ (processor.getProgramName (0), "Tape / Mix / Bus / Tape Glue");
}

TEST (Programs, CurrentProgramStartsUnsetAndFollowsSelectionOnly)
{
    ProcessorHarness h;
    EXPECT_EQ (ProcessorProbe::currentProgram (*h.processor), -1);
    EXPECT_EQ (h.processor->getCurrentProgram(), 0);

    h.processor->setCurrentProgram (7);
    EXPECT_EQ (ProcessorProbe::currentProgram (*h.processor), 7);
    EXPECT_EQ (h.processor->getCurrentProgram(), 7);

    h.set ("tpDrive", 12.0f);
    EXPECT_EQ (h.processor->getCurrentProgram(), 7);
}

TEST (Programs, OutOfRangeSelectionIsIgnored)
{
    ProcessorHarness h;
    h.processor->setCurrentProgram (7);
    h.set ("tpDrive", 12.0f);
    const auto before = valuesOf (h);

    for (const int index : { 95, -1, INT_MIN, INT_MAX })
    {
        h.processor->setCurrentProgram (index);
        EXPECT_EQ (ProcessorProbe::currentProgram (*h.processor), 7) << index;
        EXPECT_EQ (valuesOf (h), before) << index;
    }
}

TEST (Presets, EveryPresetStartsFromDefaultsKeepingGateAndOversampling)
{
    const auto& table = paramTable();
    const auto& bank = factoryPresets();
    const Values defaults = valuesOf (ProcessorHarness {});

    for (int index = 0; index < int (bank.size()); ++index)
    {
        const auto& preset = bank[size_t (index)];
        ProcessorHarness h;
        moveEverything (h);
        const auto before = valuesOf (h);

        h.processor->setCurrentProgram (index);
        EXPECT_EQ (ProcessorProbe::currentProgram (*h.processor), index);

        const auto after = valuesOf (h);
        for (size_t i = 0; i < table.size(); ++i)
        {
            const auto& id = table[i].id;
            SCOPED_TRACE (testing::Message() << "preset " << index << " " << id);
            if (id == "engine")
                EXPECT_EQ (after[i], float (preset.engine));
            else if (keptByPresets (id))
                EXPECT_EQ (after[i], before[i]);
            else if (id == "presetTrim")
                EXPECT_EQ (after[i], preset.trimDb);
            else if (const auto* setting = findSetting (preset, id))
                EXPECT_NEAR (after[i], setting->value, 1.0e-6f * std::max (1.0f, std::abs (setting->value)));
            else
                EXPECT_EQ (after[i], defaults[i]);
        }
    }
}

TEST (Presets, OversamplingChangesOnlyWithTheEngine)
{
    struct Case
    {
        int engineBefore, oversamplingBefore, preset, oversamplingAfter;
    };
    const Case cases[] = {
        { 0, 3, 0, 3 },   // Tape preset on Tape: 8x stays
        { 8, 3, 52, 3 },  // Fuzz preset on Fuzz: 8x stays
        { 8, 3, 0, 0 },   // Tape preset on Fuzz: Tape's Off
        { 0, 3, 52, 2 },  // Fuzz preset on Tape: Fuzz's 4x
        { 0, 1, 12, 2 },  // Tube Power: 4x
        { 12, 3, 70, 0 }, // Bitcrush: Off
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "engine " << c.engineBefore << " preset " << c.preset);
        ProcessorHarness h;
        h.set ("engine", float (c.engineBefore));
        h.processor->applyPendingEngineChange();
        h.set ("oversample", float (c.oversamplingBefore));
        h.set ("gateOn", 1.0f);
        h.set ("gateThreshold", -30.0f);
        h.set ("gateRelease", 600.0f);

        h.processor->setCurrentProgram (c.preset);
        EXPECT_EQ (h.get ("oversample"), float (c.oversamplingBefore)) << "changed before the update ran";
        h.processor->applyPendingEngineChange();

        EXPECT_EQ (h.get ("oversample"), float (c.oversamplingAfter));
        EXPECT_EQ (h.get ("gateOn"), 1.0f);
        EXPECT_FLOAT_EQ (h.get ("gateThreshold"), -30.0f);
        EXPECT_FLOAT_EQ (h.get ("gateRelease"), 600.0f);
        EXPECT_EQ (ProcessorProbe::lastSeenEngine (*h.processor), factoryPresets()[size_t (c.preset)].engine);
    }
}

TEST (Presets, OctaveUpSetsOnlyFullRectify)
{
    ProcessorHarness h;
    h.set ("engine", 10.0f);
    h.set ("foFold", 70.0f);
    h.set ("foSymmetry", -40.0f);
    h.set ("foRectify", 1.0f);

    h.processor->setCurrentProgram (67);
    EXPECT_EQ (h.get ("foRectify"), 2.0f);
    EXPECT_EQ (h.get ("foFold"), 0.0f);
    EXPECT_EQ (h.get ("foSymmetry"), 0.0f);
    EXPECT_EQ (h.get ("engine"), 10.0f);
}

TEST (Presets, RecordIsAppliedInOrderSkippingUnknownIdsAndSetsItsTrim)
{
    const FactoryPreset record { 6, "FX / Edge", "Probe", -4.5f,
                                 { { "exAmount", 40 }, { "notAParameter", 9 }, { "exFreq", 99999 }, { "mix", 25 },
                                   { "exAmount", 60 } } };
    ProcessorHarness h;
    h.set ("presetTrim", 7.0f);
    h.set ("exHarmonics", 50.0f);

    applyPresetRecord (h.processor->apvts, record);
    EXPECT_EQ (h.get ("engine"), 6.0f);
    EXPECT_FLOAT_EQ (h.get ("exAmount"), 60.0f);
    EXPECT_EQ (h.get ("exFreq"), 16000.0f) << "snapped into its range";
    EXPECT_FLOAT_EQ (h.get ("mix"), 25.0f);
    EXPECT_EQ (h.get ("exHarmonics"), 0.0f);
    EXPECT_FLOAT_EQ (h.get ("presetTrim"), -4.5f);
}

TEST (PresetStepping, WalksTheEnginesPresetsAndWrapsAtBothEnds)
{
    struct Case
    {
        int program;      // applied first, -1 for none
        int engine;       // then selected, -1 to keep the preset's
        int direction;
        int expected;
    };
    const Case cases[] = {
        { -1, -1, +1, 0 },  // nothing applied yet: next is Tape's first...
        { -1, -1, -1, 5 },  // ...and previous its last
        { 2, -1, +1, 3 },
        { 2, -1, -1, 1 },
        { 5, -1, +1, 0 },   // wraps forward
        { 0, -1, -1, 5 },   // wraps backward
        { 9, 0, +1, 0 },    // a Tube Preamp preset is not one of Tape's
        { 9, 0, -1, 5 },
        { 30, -1, +1, 24 }, // Console, positions 24 to 30
        { 24, -1, -1, 30 },
        { 88, -1, -1, 94 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "program " << c.program << " engine " << c.engine << " step " << c.direction);
        ProcessorHarness h;
        if (c.program >= 0)
            h.processor->setCurrentProgram (c.program);
        if (c.engine >= 0)
            h.set ("engine", float (c.engine));

        h.processor->stepPreset (c.direction);
        EXPECT_EQ (ProcessorProbe::currentProgram (*h.processor), c.expected);
        const auto& preset = factoryPresets()[size_t (c.expected)];
        EXPECT_EQ (h.get ("engine"), float (preset.engine));
        const auto& first = preset.settings.front();
        EXPECT_FLOAT_EQ (h.get (first.paramId), first.value) << first.paramId;
    }
}

TEST (PresetStepping, ContinuesThroughTheListInBothDirections)
{
    ProcessorHarness h;
    h.processor->setCurrentProgram (4);
    for (const int expected : { 5, 0, 1 })
    {
        h.processor->stepPreset (+1);
        EXPECT_EQ (ProcessorProbe::currentProgram (*h.processor), expected);
    }
    for (const int expected : { 0, 5, 4 })
    {
        h.processor->stepPreset (-1);
        EXPECT_EQ (ProcessorProbe::currentProgram (*h.processor), expected);
    }
}

// The program call notifies what it changes, once each, and after it the plug-in re-announces
// that, for hosts that ignore notices made inside the call; nothing it left alone, since a host forwards each notice to the
// audio path as an edit, late enough to undo a state it restores meanwhile.
TEST (Programs, TheAnnouncementAfterAProgramNamesOnlyWhatItChanged)
{
    struct Heard : juce::AudioProcessorParameter::Listener
    {
        std::set<int> indices;
        std::map<int, int> times;
        void parameterValueChanged (int index, float) override
        {
            indices.insert (index);
            ++times[index];
        }
        void parameterGestureChanged (int, bool) override {}
    } heard;

    ProcessorHarness h;
    h.set ("oversample", 3.0f);
    h.set ("gateOn", 1.0f);
    h.set ("autoGain", 1.0f);
    h.set ("mix", 40.0f);
    const auto before = valuesOf (h);
    for (auto* p : h.processor->getParameters())
        p->addListener (&heard);

    h.processor->setCurrentProgram (12); // "Amp Bloom": Tube Power, drive 60, sag 50
    const auto heardInTheCall = heard.times;
    heard.indices.clear();
    ProcessorProbe::announceProgramNow (*h.processor);
    for (auto* p : h.processor->getParameters())
        p->removeListener (&heard);

    const auto after = valuesOf (h);
    std::set<int> changed;
    for (int i = 0; i < numParams; ++i)
        if (! isExactly (after[size_t (i)], before[size_t (i)]))
            changed.insert (i);
    EXPECT_EQ (heard.indices, changed);
    // Inside the call too, each parameter it changes is set once and no other at all: a host's
    // framework client echoes every notice later, and an echo of an untouched value could undo a
    // value the host set after the program.
    std::map<int, int> once;
    for (int i : changed)
        once[i] = 1;
    EXPECT_EQ (heardInTheCall, once);
    for (const char* id : { "engine", "pwDrive", "pwSag", "autoGain", "mix" })
        EXPECT_EQ (changed.count (findParam (id)), 1u) << id;
    for (const char* id : { "oversample", "gateOn" })
        EXPECT_EQ (heard.indices.count (findParam (id)), 0u) << id << " is kept by presets";

    // Announced once: a second delivery has nothing left to say.
    heard.indices.clear();
    for (auto* p : h.processor->getParameters())
        p->addListener (&heard);
    ProcessorProbe::announceProgramNow (*h.processor);
    for (auto* p : h.processor->getParameters())
        p->removeListener (&heard);
    EXPECT_TRUE (heard.indices.empty());
}
