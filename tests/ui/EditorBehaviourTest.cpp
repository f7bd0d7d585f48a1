// What the editor does: following the processor on its timer, the engine and preset selectors,
// the band type buttons and the logo area.

#include "EditorProbe.h"

#include <algorithm>
#include <iterator>

#include "core/EngineTable.h"
#include "presets/FactoryPresets.h"

namespace
{
// The top level of a category: "A / B" gives "A", and a category without the separator comes back
// whole.
juce::String topOf (const juce::String& category) { return category.upToFirstOccurrenceOf (" / ", false, false); }

// Returns a zero-based index into the factory bank, or -1 for an engine without presets.
int firstPresetOf (int engine)
{
    const auto list = presetIndicesForEngine (engine);
    return list.empty() ? -1 : list.front();
}

// Picks the lowest-numbered other engine that has presets, or -1 when there is none.
int engineWithPresetsOtherThan (int engine)
{
    for (int e = 0; e < numEngines; ++e)
        if (e != engine && firstPresetOf (e) >= 0)
            return e;
    return -1;
}

// Every item ID of a menu and its submenus, in menu order.
void collectIds (const juce::PopupMenu& menu, std::vector<int>& ids)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        auto& item = it.getItem();
        // An entry with a submenu adds only what lies below it, not its own ID. ID 0 is skipped
        // because JUCE gives it to entries that cannot be chosen, such as separators.
        if (item.subMenu != nullptr)
            collectIds (*item.subMenu, ids);
        else if (item.itemID != 0)
            ids.push_back (item.itemID);
    }
}
} // namespace

using EditorBehaviour = EditorFixture;

// 66 ms is about 15 ticks a second. The other tests call timerCallback themselves, so they neither
// wait for the timer nor depend on its timing.
TEST_F (EditorBehaviour, FollowsTheProcessorOnA66MsTimer)
{
    EXPECT_TRUE (editor->isTimerRunning());
    EXPECT_EQ (editor->getTimerInterval(), 66);
}

// The host changes the engine: one tick of the editor's timer brings the new page, rebuilds the
// preset menu for the new engine and leaves the preset box reading "PRESETS".
TEST_F (EditorBehaviour, AHostEngineChangeSwapsThePageAtTheNextTick)
{
    auto* box = child<juce::ComboBox> ("presetBox");
    // Starts from a named program on engine 0, so the box has a text to lose when the engine
    // changes.
    processor.setCurrentProgram (firstPresetOf (0));
    editor->timerCallback();
    ASSERT_TRUE (cell ("taDrive")->isVisible());
    ASSERT_NE (box->getText(), "");

    // The host's change only sets the parameter. The page is compared before and after the tick to
    // show that the swap belongs to the timer, while width stays visible on the new page.
    setAsHost ("engine", 8.0f);
    EXPECT_TRUE (cell ("taDrive")->isVisible()) << "nothing moves before the tick";
    editor->timerCallback();
    EXPECT_FALSE (cell ("taDrive")->isVisible());
    EXPECT_TRUE (cell ("fzFuzz")->isVisible());
    EXPECT_TRUE (cell ("width")->isVisible());

    std::vector<int> all, ids;
    collectIds (*box->getRootMenu(), all);
    // The factory presets' part of the menu; the user section and its actions follow it.
    std::copy_if (all.begin(), all.end(), std::back_inserter (ids),
                  [] (int id) { return id >= 1 && id < EmberforgeEditor::userItemBase; });
    // Menu IDs are the preset index plus one, because a ComboBox keeps ID 0 for "nothing
    // selected": preset 0 has ID 1.
    std::vector<int> expected;
    for (int i : presetIndicesForEngine (8))
        expected.push_back (i + 1);
    // The menu runs by category, not by index, so the collected IDs are sorted first. The expected
    // list is not sorted, which relies on presetIndicesForEngine returning ascending indices.
    std::sort (ids.begin(), ids.end());
    EXPECT_EQ (ids, expected);
    EXPECT_EQ (box->getText(), "");
    // With ID 0 and an empty text, the ComboBox draws its "nothing selected" text, which is how
    // "PRESETS" comes to show.
    EXPECT_EQ (box->getSelectedId(), 0);
    EXPECT_EQ (box->getTextWhenNothingSelected(), "PRESETS");
}

TEST_F (EditorBehaviour, AProgramOfAnotherEngineLeavesThePresetBoxReadingPresets)
{
    auto* box = child<juce::ComboBox> ("presetBox");
    const int program = firstPresetOf (0);
    ASSERT_GE (program, 0);
    processor.setCurrentProgram (program);
    editor->timerCallback();
    const auto& preset = factoryPresets()[size_t (program)];
    // The box shows the top category, two spaces and the name: a preset "C" in "A / B" reads "A
    // C".
    EXPECT_EQ (box->getText(), topOf (preset.category) + "  " + preset.name);

    const int other = engineWithPresetsOtherThan (0);
    setAsHost ("engine", float (other));
    editor->timerCallback();
    // The processor keeps its program through the engine change. Only the box's text goes, which
    // is why the name can return further down without choosing the preset again.
    ASSERT_EQ (processor.currentProgramIndex(), program);
    EXPECT_EQ (box->getText(), "");
    EXPECT_EQ (box->getSelectedId(), 0);

    // Back on the program's engine, the box names the program again.
    setAsHost ("engine", 0.0f);
    editor->timerCallback();
    EXPECT_EQ (box->getText(), topOf (preset.category) + "  " + preset.name);
}

// Walks the menu's three levels, top category, subcategory and preset, and checks each preset
// against the bank entry its ID points to. A preset filed under the wrong engine or heading fails
// here.
TEST_F (EditorBehaviour, PresetMenuIsGroupedByCategory)
{
    const auto& bank = factoryPresets();
    for (int e = 0; e < numEngines; ++e)
    {
        selectEngine (e);
        SCOPED_TRACE (engineTable[size_t (e)].name);
        // Fetched again for each engine, after selectEngine, because the menu is rebuilt when the
        // engine changes.
        auto* root = child<juce::ComboBox> ("presetBox")->getRootMenu();
        for (juce::PopupMenu::MenuItemIterator top (*root); top.next();)
        {
            const auto& topItem = top.getItem();
            if (topItem.isSeparator)
                break; // the factory categories end where the user section begins
            ASSERT_NE (topItem.subMenu, nullptr);
            for (juce::PopupMenu::MenuItemIterator sub (*topItem.subMenu); sub.next();)
            {
                ASSERT_NE (sub.getItem().subMenu, nullptr);
                for (juce::PopupMenu::MenuItemIterator item (*sub.getItem().subMenu); item.next();)
                {
                    // Undoes the plus one of the menu IDs. The check that follows must come before
                    // the index is used, since an ID of 0 would give -1.
                    const int index = item.getItem().itemID - 1;
                    ASSERT_GE (index, 0);
                    const auto& preset = bank[size_t (index)];
                    EXPECT_EQ (preset.engine, e);
                    EXPECT_EQ (item.getItem().text, juce::String (preset.name));
                    EXPECT_EQ (topOf (preset.category), topItem.text);
                    const juce::String sub2 = juce::String (preset.category).fromFirstOccurrenceOf (" / ", false, false);
                    // A category without " / " has no second part, so its submenu repeats the top
                    // name: "A" appears as "A" within "A", while "A / B" appears as "B" within
                    // "A".
                    EXPECT_EQ (sub2.isEmpty() ? topItem.text : sub2, sub.getItem().text);
                }
            }
        }
    }
}

TEST_F (EditorBehaviour, ChoosingAPresetAppliesIt)
{
    const auto list = presetIndicesForEngine (3);
    ASSERT_GE (list.size(), 2u);
    selectEngine (3);
    // The synchronous notification runs the box's change handler before the call returns, so the
    // program can be checked on the next line without a message loop.
    child<juce::ComboBox> ("presetBox")->setSelectedId (list[1] + 1, juce::sendNotificationSync);
    EXPECT_EQ (processor.currentProgramIndex(), list[1]);

    click (*child<juce::Button> ("nextPresetButton"));
    // The next button stays within the engine's list and wraps. With indices {12, 13, 14} it goes
    // from 13 to 14; with only {12, 13} it goes from 13 back to 12. The previous button must then
    // undo either case.
    EXPECT_EQ (processor.currentProgramIndex(), list.size() > 2 ? list[2] : list[0]);
    click (*child<juce::Button> ("prevPresetButton"));
    EXPECT_EQ (processor.currentProgramIndex(), list[1]);
}

TEST_F (EditorBehaviour, EngineStepsWrapAtBothEnds)
{
    // The pointer leads to the live atomic value, so each load below sees the result of the click
    // before it.
    auto* engine = processor.apvts.getRawParameterValue ("engine");
    auto* next = child<juce::Button> ("nextEngineButton");
    auto* prev = child<juce::Button> ("prevEngineButton");

    selectEngine (numEngines - 1);
    click (*next);
    EXPECT_EQ (int (engine->load()), 0);
    click (*prev);
    EXPECT_EQ (int (engine->load()), numEngines - 1);
    click (*prev);
    EXPECT_EQ (int (engine->load()), numEngines - 2);
    // The clicks change the parameter at once, but the page follows on the tick. After the three
    // steps the engine is numEngines - 2, whose page holds bdDrive.
    editor->timerCallback();
    EXPECT_TRUE (cell ("bdDrive")->isVisible());
}

TEST_F (EditorBehaviour, BandTypeButtonsFlipTheirParameterAndFollowIt)
{
    auto* low = child<juce::TextButton> ("band1Type");
    auto* type = processor.apvts.getParameter ("eq1_type");
    ASSERT_NE (low, nullptr);
    EXPECT_EQ (low->getButtonText(), "SHELF");

    click (*low);
    // getValue is normalised to 0..1, so one half separates the two choices. The lower one is the
    // bell, which is also why the raw value 0 set on band 3 below must read "BELL".
    EXPECT_LT (type->getValue(), 0.5f);
    // The button's text is read from the parameter on the timer, so a tick is needed after a click
    // as well as after a host change.
    editor->timerCallback();
    EXPECT_EQ (low->getButtonText(), "BELL");

    setAsHost ("eq3_type", 0.0f);
    editor->timerCallback();
    EXPECT_EQ (child<juce::TextButton> ("band3Type")->getButtonText(), "BELL");
}

// Unlike the type buttons, these show the new state and text without a tick, so no timerCallback
// belongs in this test. Adding one would hide a broken binding.
TEST_F (EditorBehaviour, OnButtonsAreBoundAndSayWhatTheyAre)
{
    auto* on = child<juce::TextButton> ("band2On");
    EXPECT_TRUE (on->getToggleState());
    EXPECT_EQ (on->getButtonText(), "ON");
    click (*on);
    EXPECT_EQ (processor.apvts.getRawParameterValue ("eq2_on")->load(), 0.0f);
    EXPECT_EQ (on->getButtonText(), "OFF");

    auto* gate = child<juce::TextButton> ("gateOnButton");
    EXPECT_EQ (gate->getButtonText(), "OFF");
    setAsHost ("gateOn", 1.0f);
    EXPECT_TRUE (gate->getToggleState());
    EXPECT_EQ (gate->getButtonText(), "ON");
}

TEST_F (EditorBehaviour, TheLogoAreaTogglesTheSettingsOverlay)
{
    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    // Builds an event in the editor's own coordinates, pressed and released at the same point. The
    // handlers are called directly, so no window or real pointer is needed.
    const auto event = [&] (juce::Point<int> at, juce::ModifierKeys mods) {
        const auto t = juce::Time::getCurrentTime();
        return juce::MouseEvent (mouse, at.toFloat(), mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, editor, editor, t,
                                 at.toFloat(), t, 1, false);
    };
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    auto* overlay = child ("settingsOverlay");
    const auto logo = EditorProbe::logoArea (*editor);
    ASSERT_FALSE (overlay->isVisible());

    editor->mouseDown (event (logo.getCentre(), left));
    EXPECT_TRUE (overlay->isVisible());
    // The same click closes the overlay again, which leaves it hidden for the two clicks below
    // that must not open it.
    editor->mouseDown (event (logo.getCentre(), left));
    EXPECT_FALSE (overlay->isVisible());
    editor->mouseDown (event ({ 200, 30 }, left));
    EXPECT_FALSE (overlay->isVisible()) << "outside the logo area";
    editor->mouseDown (event (logo.getCentre(), juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    EXPECT_FALSE (overlay->isVisible()) << "right button";

    // The top left corner is the first point inside the area and the bottom right the first one
    // beyond it: an area at x 10 with width 100 covers 10 to 109, and its right edge is 110.
    editor->mouseMove (event (logo.getTopLeft(), {}));
    EXPECT_TRUE (EditorProbe::logoHover (*editor));
    EXPECT_EQ (editor->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    editor->mouseMove (event (logo.getBottomRight(), {}));
    EXPECT_FALSE (EditorProbe::logoHover (*editor)) << "the area's far edge is outside it";
    // Moves back inside first, so that the hover cleared by mouseExit was really on.
    editor->mouseMove (event (logo.getCentre(), {}));
    editor->mouseExit (event (logo.getCentre(), {}));
    EXPECT_FALSE (EditorProbe::logoHover (*editor));
    EXPECT_EQ (editor->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
}

TEST_F (EditorBehaviour, PageCellsTakeTheEngineAccent)
{
    selectEngine (2);
    const juce::Colour accent (engineTable[2].accentColour);
    EXPECT_EQ (cell ("pwDrive")->slider.findColour (juce::Slider::thumbColourId), accent);
    EXPECT_EQ (cell ("output")->slider.findColour (juce::Slider::thumbColourId), accent);
    // An EQ cell keeps its band's colour whatever the engine, while the page's cells and the
    // output take the accent.
    EXPECT_EQ (cell ("eq1_gain")->slider.findColour (juce::Slider::thumbColourId), Palette::band1);
}

// The header's Auto Gain badge: dim "AUTO" while off; lit with the gain applied while on, read from
// the processor on the timer; a click toggles the parameter as one gesture.
TEST_F (EditorBehaviour, AutoGainBadgeTogglesAsOneGestureAndShowsTheGainApplied)
{
    auto* badge = child<juce::TextButton> ("autoGainBadge");
    ASSERT_NE (badge, nullptr);
    EXPECT_FALSE (badge->getToggleState());
    EXPECT_EQ (badge->getButtonText(), "AUTO");

    // Listens to this one parameter and counts its gesture starts, gesture ends and value changes,
    // so a click that sent two changes or left a gesture open would show.
    struct Gestures : juce::AudioProcessorParameter::Listener
    {
        int begun = 0, ended = 0, changes = 0;
        void parameterValueChanged (int, float) override { ++changes; }
        // The conditional yields the counter itself, not a copy, so the increment lands in begun
        // or ended.
        void parameterGestureChanged (int, bool starting) override { ++(starting ? begun : ended); }
    } gestures;
    auto* parameter = processor.apvts.getParameter ("autoGain");
    parameter->addListener (&gestures);
    click (*badge);
    // Removed right after the click: the host's change further down must not be counted, and the
    // parameter must not keep a pointer to a local object.
    parameter->removeListener (&gestures);
    EXPECT_EQ (processor.apvts.getRawParameterValue ("autoGain")->load(), 1.0f);
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.ended, 1);
    EXPECT_EQ (gestures.changes, 1);

    // No audio runs here, so the test writes the gain itself. One decimal is shown, with a sign:
    // 1.234 reads +1.2 and -3.38 reads -3.4, but -0.01 rounds to zero and must read 0.0 without a
    // minus.
    processor.autoGainAppliedDb.store (1.234f);
    editor->timerCallback();
    EXPECT_TRUE (badge->getToggleState());
    EXPECT_EQ (badge->getButtonText(), "AUTO +1.2 dB");
    processor.autoGainAppliedDb.store (-3.38f);
    editor->timerCallback();
    EXPECT_EQ (badge->getButtonText(), "AUTO -3.4 dB");
    processor.autoGainAppliedDb.store (-0.01f);
    editor->timerCallback();
    EXPECT_EQ (badge->getButtonText(), "AUTO 0.0 dB");

    // The last gain is still stored in the processor, so the plain "AUTO" shows that the
    // parameter, not the gain, decides what the badge reads.
    setAsHost ("autoGain", 0.0f);
    editor->timerCallback();
    EXPECT_FALSE (badge->getToggleState());
    EXPECT_EQ (badge->getButtonText(), "AUTO");
}

// What the processor publishes is what it applies: with Auto Gain on, a driven fuzz on quiet noise
// is taken down, and the badge reads that gain.
TEST_F (EditorBehaviour, AutoGainBadgeReadsTheProcessorsGain)
{
    setAsHost ("engine", 8.0f);
    setAsHost ("fzFuzz", 80.0f);
    setAsHost ("autoGain", 1.0f);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (3);
    // 200 blocks of 512 samples let the applied gain move well away from 0 dB before it is read.
    for (int block = 0; block < 200; ++block)
    {
        // Refilled for each block because processBlock writes its output into the same buffer.
        // nextFloat gives 0 to 1, so the samples lie within ±0.01, a peak of about -40 dBFS.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, 0.02f * (random.nextFloat() - 0.5f));
        processor.processBlock (buffer, midi);
    }
    // Read once, so the limit and the expected text are checked against the same number.
    const float applied = processor.autoGainAppliedDb.load();
    ASSERT_LT (applied, -3.0f);
    editor->timerCallback();
    // The expected text comes from the editor's own formatter, so this checks which gain is shown.
    // The line after it checks the minus sign without the formatter.
    EXPECT_EQ (child<juce::TextButton> ("autoGainBadge")->getButtonText(), EmberforgeEditor::autoGainText (true, applied));
    EXPECT_TRUE (child<juce::TextButton> ("autoGainBadge")->getButtonText().startsWith ("AUTO -"));
}
