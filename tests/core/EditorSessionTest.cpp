// The processor's side of the editor's session: gestures as undo steps, preset loads taken back
// exactly, the A/B slots, their place in the saved state, and the preset's modified mark.

#include "ProcessorHarness.h"
#include "support/ProcessorProbe.h"

#include "core/EngineTable.h"
#include "dsp/ExactCompare.h"
#include "presets/FactoryPresets.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
// A gesture as the editor's controls make one: begin, the values, end.
void drag (ProcessorHarness& h, const char* id, std::initializer_list<float> values)
{
    // The id has to name an existing parameter, as the pointer is used without a check. The values
    // are in the parameter's own units: 30.0f for taDrive reads back as 30.
    auto* p = h.processor->apvts.getParameter (id);
    p->beginChangeGesture();
    for (const float v : values)
        ParamLayout::setRealValue (*p, v);
    p->endChangeGesture();
}

// Every parameter somewhere in its range, fractional values included.
void scramble (ProcessorHarness& h, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    // These writes are normalised, 0 to 1, and stand outside any gesture, so they add no step: the
    // first undo afterwards belongs to whatever the test does next.
    for (auto* p : h.processor->getParameters())
        p->setValueNotifyingHost (unit (random));
    // The random engine may leave its recommended oversampling pending. Settling it here keeps it
    // from changing a value after the caller has taken its snapshot.
    h.processor->applyPendingEngineChange();
}

// Continuous values exactly; a choice or switch by the index it selects, since a framework may
// hold choice k a hair away from k.
::testing::AssertionResult sameValuesExactly (const ParamSnapshot& expected, const ParamSnapshot& actual)
{
    // Row i of the table describes value i of both snapshots, so all three must have the same
    // order and length. For a choice, 1.9999999 and 2.0 both round to 2 and count as equal.
    const auto& table = paramTable();
    for (size_t i = 0; i < expected.size(); ++i)
        if (table[i].kind == ParamKind::floating ? ! isExactly (expected[i], actual[i])
                                                 : std::lround (expected[i]) != std::lround (actual[i]))
            return ::testing::AssertionFailure() << paramTable()[i].id << ": " << actual[i] << " instead of " << expected[i];
    return ::testing::AssertionSuccess();
}

// A clock the test moves, so that bursts are timed as written.
struct SteppedClock
{
    double now = 10000.0;
    // The processor's clock reads this object through its pointer, so a change of now is seen at
    // the next call, and the object must stay in place while the processor can still call it.
    void install (EmberforgeProcessor& p) { p.historyClock = [this] { return now; }; }
};
} // namespace

TEST (EditorSession, AGestureIsOneStepAndHostChangesAreNone)
{
    ProcessorHarness h;
    SteppedClock clock;
    clock.install (*h.processor);
    drag (h, "taDrive", { 10.0f, 20.0f, 30.0f });
    const float dragged = h.get ("taDrive");
    EXPECT_FLOAT_EQ (dragged, 30.0f);
    clock.now += 2000.0;
    h.set ("mix", 40.0f); // automation: no step, and the history stays
    drag (h, "width", { 150.0f });

    // The history holds two steps, taDrive then width, since mix was set without a gesture. They
    // come back in reverse order, width from 150 to 100 and taDrive from 30 to 0, and the third
    // undo finds nothing.
    ASSERT_TRUE (h.processor->undo());
    EXPECT_EQ (h.get ("width"), 100.0f);
    EXPECT_EQ (h.get ("mix"), 40.0f) << "undo takes back only what the step changed";
    ASSERT_TRUE (h.processor->undo());
    EXPECT_EQ (h.get ("taDrive"), 0.0f);
    EXPECT_FALSE (h.processor->undo());
    // Only one of the two undone steps is redone. That leaves one step on each side of the
    // history, so the canUndo and canRedo checks below can both notice a cleared history.
    ASSERT_TRUE (h.processor->redo());
    EXPECT_EQ (h.get ("taDrive"), dragged);

    // A program call or a state restore from the host is no step and clears nothing.
    h.processor->setCurrentProgram (4);
    restore (*h.processor, stateOf (*h.processor));
    EXPECT_TRUE (h.processor->canRedo());
    EXPECT_TRUE (h.processor->canUndo());
}

TEST (EditorSession, UndoAfterAPresetLoadBringsEveryParameterBackExactly)
{
    for (const unsigned seed : { 1u, 2u, 3u })
    {
        ProcessorHarness h;
        scramble (h, seed);
        const auto before = h.processor->currentValues();
        const int program = int (seed * 31 % factoryPresets().size());
        h.processor->loadFactoryPresetFromEditor (program);
        EXPECT_EQ (h.processor->currentProgramIndex(), program);
        ASSERT_TRUE (h.processor->canUndo());

        ASSERT_TRUE (h.processor->undo());
        h.processor->applyPendingEngineChange(); // the recommendation must not come back
        EXPECT_TRUE (sameValuesExactly (before, h.processor->currentValues())) << "seed " << seed;
        EXPECT_EQ (h.processor->currentProgramIndex(), -1);

        ASSERT_TRUE (h.processor->redo());
        EXPECT_EQ (h.processor->currentProgramIndex(), program);
        EXPECT_FALSE (h.processor->presetModified());
    }
}

TEST (EditorSession, AnEngineChoiceIsUndoneWithItsRecommendedOversampling)
{
    ProcessorHarness h;
    // Starts from a known 0, so the 2 read after the drag can come only from the engine's
    // recommendation. The value is an index: 2 stands for 4x, as 1 << 2 is 4.
    h.set ("oversample", 0.0f);
    drag (h, "engine", { 8.0f }); // Fuzz recommends 4x
    EXPECT_EQ (h.get ("oversample"), 2.0f);
    ASSERT_TRUE (h.processor->undo());
    // An undo that changes engine 8 back to 0 must not leave a recommendation waiting. Running the
    // pending work before the checks lets such a leftover overwrite the restored oversampling and
    // fail the test.
    h.processor->applyPendingEngineChange();
    EXPECT_EQ (h.get ("engine"), 0.0f);
    EXPECT_EQ (h.get ("oversample"), 0.0f);
    ASSERT_TRUE (h.processor->redo());
    h.processor->applyPendingEngineChange();
    EXPECT_EQ (h.get ("engine"), 8.0f);
    EXPECT_EQ (h.get ("oversample"), 2.0f);
}

TEST (EditorSession, ABSlotsSwitchCopyAndUndo)
{
    ProcessorHarness h;
    h.processor->loadFactoryPresetFromEditor (13);
    const auto a = h.processor->currentValues();

    h.processor->switchAbSlot(); // B starts as a copy of A
    EXPECT_EQ (h.processor->activeAbSlot(), 1);
    EXPECT_TRUE (sameValuesExactly (a, h.processor->currentValues()));
    EXPECT_EQ (h.processor->currentProgramIndex(), 13);

    // Both edits go into B, so B ends up with another program and a mix that departs from it. The
    // snapshots a and b then differ, and the slots can be told apart after each later switch.
    h.processor->loadFactoryPresetFromEditor (60);
    drag (h, "mix", { 55.0f });
    const auto b = h.processor->currentValues();

    h.processor->switchAbSlot();
    EXPECT_EQ (h.processor->activeAbSlot(), 0);
    EXPECT_TRUE (sameValuesExactly (a, h.processor->currentValues()));
    EXPECT_EQ (h.processor->currentProgramIndex(), 13);
    h.processor->switchAbSlot();
    EXPECT_TRUE (sameValuesExactly (b, h.processor->currentValues()));
    EXPECT_EQ (h.processor->currentProgramIndex(), 60);
    EXPECT_TRUE (h.processor->presetModified());

    // Copy B to A, then A holds B's settings.
    h.processor->copyAbSlot();
    h.processor->switchAbSlot();
    EXPECT_TRUE (sameValuesExactly (b, h.processor->currentValues()));

    // Each switch and the copy is one step: three undos go back to before the copy, in B.
    ASSERT_TRUE (h.processor->undo());
    // The first undo took back the switch, which made B active again. This one takes back the
    // copy, which does not change the active slot, so it is still 1.
    ASSERT_TRUE (h.processor->undo());
    EXPECT_EQ (h.processor->activeAbSlot(), 1);
    h.processor->switchAbSlot();
    EXPECT_TRUE (sameValuesExactly (a, h.processor->currentValues())) << "the copy was undone";
}

TEST (EditorSession, AStateWithBothSlotsRestoresBoth)
{
    ProcessorHarness source;
    source.processor->loadFactoryPresetFromEditor (13);
    source.processor->switchAbSlot();
    source.processor->loadFactoryPresetFromEditor (60);
    // Each slot gets an edit on top of its preset, here and for mix below, so that restoring only
    // the program numbers could not reproduce a and b.
    drag (source, "width", { 170.0f });
    const auto b = source.processor->currentValues();
    source.processor->switchAbSlot();
    drag (source, "mix", { 70.0f });
    const auto a = source.processor->currentValues();
    const auto saved = stateOf (*source.processor);

    ProcessorHarness target;
    restore (*target.processor, saved);
    target.processor->applyPendingEngineChange();
    EXPECT_EQ (target.processor->activeAbSlot(), 0);
    EXPECT_TRUE (sameValuesExactly (a, target.processor->currentValues()));
    EXPECT_EQ (target.processor->currentProgramIndex(), 13);
    EXPECT_FALSE (target.processor->canUndo()) << "the history is not part of the state";
    target.processor->switchAbSlot();
    EXPECT_TRUE (sameValuesExactly (b, target.processor->currentValues()));
    EXPECT_EQ (target.processor->currentProgramIndex(), 60);
}

TEST (EditorSession, AStateWithoutSlotsLoadsIntoAWithBEqualToA)
{
    ProcessorHarness source;
    source.processor->setCurrentProgram (20);
    source.set ("mix", 42.0f);
    const auto saved = stateOf (*source.processor);
    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), int (saved.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByName ("AbSlot"), nullptr) << "an unused B adds nothing to the state";

    ProcessorHarness target;
    // Two switches end in A again but leave B filled, so the restore has an old B to replace. With
    // B unused, the last switch would simply copy A and the test would show nothing.
    target.processor->switchAbSlot(); // whatever it held before goes
    target.processor->switchAbSlot();
    restore (*target.processor, saved);
    EXPECT_EQ (target.processor->activeAbSlot(), 0);
    const auto a = target.processor->currentValues();
    target.processor->switchAbSlot();
    EXPECT_TRUE (sameValuesExactly (a, target.processor->currentValues()));
}

TEST (EditorSession, DamagedSlotsNeverLeaveIllegalValues)
{
    ProcessorHarness source;
    // Using B once is what makes the state carry an AbSlot element. It holds B, with taDrive at
    // 60, since the state is taken with A active.
    source.processor->switchAbSlot();
    drag (source, "taDrive", { 60.0f });
    source.processor->switchAbSlot();
    const auto saved = stateOf (*source.processor);
    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), int (saved.getSize()));
    ASSERT_NE (xml, nullptr);
    auto* slot = xml->getChildByName ("AbSlot");
    ASSERT_NE (slot, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("abSlot"), "0");

    // Out of range, not a number, missing, unknown: clamped, kept from A, or ignored.
    slot->getChildByAttribute ("id", "taDrive")->setAttribute ("value", "1e9");
    slot->getChildByAttribute ("id", "mix")->setAttribute ("value", "abc");
    slot->removeChildElement (slot->getChildByAttribute ("id", "width"), true);
    auto* unknown = slot->createNewChildElement ("PARAM");
    unknown->setAttribute ("id", "noSuchThing");
    unknown->setAttribute ("value", 3.0);
    xml->setAttribute ("abSlot", "7");
    juce::MemoryBlock damaged;
    juce::AudioProcessor::copyXmlToBinary (*xml, damaged);

    ProcessorHarness target;
    restore (*target.processor, damaged);
    EXPECT_EQ (target.processor->activeAbSlot(), 0);
    target.processor->switchAbSlot();
    // 1e9 is brought down to the top of the range, 100. The other two come from A, which the
    // source never edited, so the unreadable mix and the missing width both read 100.
    EXPECT_EQ (target.get ("taDrive"), 100.0f);
    EXPECT_EQ (target.get ("mix"), 100.0f);
    EXPECT_EQ (target.get ("width"), 100.0f);
}

TEST (EditorSession, ThePresetIsModifiedOnceAnyParameterDiffers)
{
    ProcessorHarness h;
    EXPECT_FALSE (h.processor->presetModified()) << "no preset loaded";
    h.set ("oversample", 3.0f);
    h.processor->loadFactoryPresetFromEditor (5);
    h.processor->applyPendingEngineChange();
    EXPECT_FALSE (h.processor->presetModified()) << "oversampling and gate are kept by presets, not part of them";
    drag (h, "eq2_gain", { 3.0f });
    EXPECT_TRUE (h.processor->presetModified());
    // The mark follows from comparing values, not from a control having been touched: 0 is this
    // preset's own gain, so returning there clears it.
    drag (h, "eq2_gain", { 0.0f });
    EXPECT_FALSE (h.processor->presetModified()) << "back to the preset's value";
    h.set ("gateOn", 1.0f);
    EXPECT_FALSE (h.processor->presetModified());
}

TEST (EditorSession, ALoadedUserPresetIsNamedAgainWhenTheProjectReopens)
{
    ProcessorHarness source;
    source.set ("engine", 6.0f);
    source.set ("exAmount", 61.0f);
    const auto values = source.processor->currentValues();
    source.set ("exAmount", 0.0f);
    // The values appear twice: first as the settings to load, then inside the record of the loaded
    // preset, whose -1 says that it is no factory program.
    source.processor->loadSettingsFromEditor (values, { -1, "Shine", "Vocals / Lead", values });
    EXPECT_FALSE (source.processor->presetModified());
    drag (source, "mix", { 50.0f });
    EXPECT_TRUE (source.processor->presetModified());

    ProcessorHarness target;
    restore (*target.processor, stateOf (*source.processor));
    const auto loaded = target.processor->loadedPreset();
    EXPECT_EQ (loaded.userName, "Shine");
    EXPECT_EQ (loaded.userCategory, "Vocals / Lead");
    EXPECT_EQ (loaded.program, -1);
    EXPECT_TRUE (target.processor->presetModified()) << "still differs from the preset by its mix";
    // The snapshot was taken with mix at 100, its value before the drag to 50. Reaching it again
    // clears the mark only if the preset's own values came through the saved state too.
    drag (target, "mix", { 100.0f });
    EXPECT_FALSE (target.processor->presetModified());

    // A host program call loads a factory preset: the user preset is no longer the loaded one.
    target.processor->setCurrentProgram (2);
    EXPECT_TRUE (target.processor->loadedPreset().userName.empty());
}
