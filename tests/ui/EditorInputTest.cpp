// Typed values, fine drags and the keyboard, as the host sees them: parameter values and the
// gestures around each change.

#include "DisplayFixture.h"
#include "EditorProbe.h"
#include "support/FakeComponentHandler.h"

namespace
{
// Counts the gestures the host is told about, per parameter index.
struct Gestures : juce::AudioProcessorListener
{
    // Indexing a map adds a missing entry as 0, so a parameter that never had a gesture compares
    // equal to 0.
    std::map<int, int> begun, ended;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override { ++begun[i]; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override { ++ended[i]; }
};

// Finds the slider's value text as its first Label child. Null means the slider has none, which
// the caller has to check.
juce::Label* valueTextOf (juce::Slider& slider)
{
    for (auto* c : slider.getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (c))
            return l;
    return nullptr;
}
} // namespace

struct EditorInput : EditorFixture
{
    Gestures gestures;
    void SetUp() override
    {
        EditorFixture::SetUp();
        // Added only once the base fixture has built the editor, so gestures from its set-up are
        // not counted.
        processor.addListener (&gestures);
        editor->setVisible (true);
    }
    void TearDown() override
    {
        // Must come before the base TearDown and the end of this object, since the processor holds
        // a pointer to gestures.
        processor.removeListener (&gestures);
        EditorFixture::TearDown();
    }

    // The id must name an existing cell, as the pointer is dereferenced unchecked. The cast drops
    // const because the tests open entries and press keys on the cell.
    KnobCell& knob (const char* id) { return *const_cast<KnobCell*> (cell (id)); }
    float value (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); }
    int index (const char* id) { return findParam (id); }

    void clickValueText (KnobCell& c)
    {
        auto* text = valueTextOf (c.slider);
        ASSERT_NE (text, nullptr);
        const auto at = text->getLocalBounds().getCentre().toFloat();
        const auto t = juce::Time::getCurrentTime();
        // Press and release share one point and one time, so this is a click and not the end of a
        // drag.
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  text, text, t, at, t, 1, false);
        // Sent to the cell with the label as the event's component, the way a listener on the
        // label would receive it. The cell can then tell a click on its text from one on itself.
        static_cast<juce::MouseListener&> (c).mouseUp (e);
    }

    // Replaces the whole text of the open box but applies nothing: applyEntry or Escape has to
    // follow.
    void type (KnobCell& c, const juce::String& text)
    {
        ASSERT_TRUE (c.entryIsOpen());
        c.getEntry()->setText (text, true);
    }
};

TEST_F (EditorInput, AClickOnTheValueOpensABoxWithItsTextAndEnterAppliesItAsOneGesture)
{
    auto& mix = knob ("mix");
    clickValueText (mix);
    ASSERT_TRUE (mix.entryIsOpen());
    EXPECT_EQ (mix.getEntry()->getText(), "100 %");
    // The box opens with the unit in its text, but a bare number is accepted and read in the
    // parameter's unit.
    type (mix, "55");
    EXPECT_TRUE (mix.applyEntry());
    EXPECT_FLOAT_EQ (value ("mix"), 55.0f);
    EXPECT_FALSE (mix.entryIsOpen());
    // The counts run on for the whole test, so they are checked here, before mix is edited a
    // second time below.
    EXPECT_EQ (gestures.begun[index ("mix")], 1);
    EXPECT_EQ (gestures.ended[index ("mix")], 1);

    auto& freq = knob ("eq2_freq");
    clickValueText (freq);
    type (freq, "2.5k");
    EXPECT_TRUE (freq.applyEntry());
    // The k multiplies by a thousand, so 2.5k is 2500 Hz. The half hertz allows for rounding in
    // the parameter's normalised value.
    EXPECT_NEAR (value ("eq2_freq"), 2500.0f, 0.5f);
    // Beyond the range: the host clamps, and so does the box.
    clickValueText (mix);
    type (mix, "250 %");
    EXPECT_TRUE (mix.applyEntry());
    EXPECT_FLOAT_EQ (value ("mix"), 100.0f);
}

TEST_F (EditorInput, TextThatIsNoValueChangesNothingAndFlashesTheBoxAndEscapeCancels)
{
    auto& gain = knob ("eq1_gain");
    clickValueText (gain);
    type (gain, "loud");
    // A refused text leaves the box open for correction and begins no gesture, so the host never
    // hears of the attempt.
    EXPECT_FALSE (gain.applyEntry());
    EXPECT_TRUE (gain.entryIsOpen());
    EXPECT_TRUE (gain.isFlashing());
    EXPECT_FLOAT_EQ (value ("eq1_gain"), 0.0f);
    EXPECT_EQ (gestures.begun[index ("eq1_gain")], 0);

    // The box still open from the refused text now gets a valid one, so only Escape can be the
    // reason that the gain stays at 0.
    type (gain, "+6 dB");
    gain.getEntry()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (gain.entryIsOpen());
    EXPECT_FLOAT_EQ (value ("eq1_gain"), 0.0f) << "Escape cancels";
}

TEST_F (EditorInput, KeysOnAFocusedKnobStepAndEachKeyIsOneGesture)
{
    auto& mix = knob ("mix");
    struct Step
    {
        juce::KeyPress key;
        float expected;
    };
    // Each step starts from the value the one before left: 0, then +1, +0.1 with Shift, +10 for a
    // page, -1, the top at 100, -10, and Delete back to the default of 100. Changing one row
    // shifts the expected values after it, up to the next Home, End or Delete.
    const Step steps[] = {
        { juce::KeyPress (juce::KeyPress::homeKey), 0.0f },
        { juce::KeyPress (juce::KeyPress::upKey), 1.0f },
        { juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0), 1.1f },
        { juce::KeyPress (juce::KeyPress::pageUpKey), 11.1f },
        { juce::KeyPress (juce::KeyPress::leftKey), 10.1f },
        { juce::KeyPress (juce::KeyPress::endKey), 100.0f },
        { juce::KeyPress (juce::KeyPress::pageDownKey), 90.0f },
        { juce::KeyPress (juce::KeyPress::deleteKey), 100.0f },
    };
    int n = 0;
    for (const auto& s : steps)
    {
        EXPECT_TRUE (mix.slider.keyPressed (s.key)) << s.key.getTextDescription();
        ++n;
        // Tenths such as 11.1 have no exact float value and the errors add up from step to step,
        // hence the tolerance.
        EXPECT_NEAR (value ("mix"), s.expected, 1e-3) << s.key.getTextDescription();
        // Compared after each key and not only at the end, so a key with two gestures cannot make
        // up for one with none.
        EXPECT_EQ (gestures.begun[index ("mix")], n);
        EXPECT_EQ (gestures.ended[index ("mix")], n);
    }
    // A key the slider does not use must return false, so that it can travel on to the parent
    // components.
    EXPECT_FALSE (mix.slider.keyPressed (juce::KeyPress ('a')));

    // A choice moves one choice per arrow.
    selectEngine (9);
    auto& type = knob ("diType");
    EXPECT_TRUE (type.slider.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_FLOAT_EQ (value ("diType"), 1.0f);
    // A stepped parameter moves at least one step.
    setAsHost ("gateHold", 50.0f);
    auto& hold = knob ("gateHold");
    // Shift asks for a tenth of the normal step, which may be less than the parameter's own step
    // and would round back to 50. The key must move the value all the same.
    EXPECT_TRUE (hold.slider.keyPressed (juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_GT (value ("gateHold"), 50.0f);
}

TEST_F (EditorInput, ShiftMakesADragAndAWheelTurnMoveATenthAsFar)
{
    auto& width = knob ("width");
    const auto drag = [&] (bool shift) {
        // Both runs start from 100, so the two distances can be compared.
        setAsHost ("width", 100.0f);
        const float before = value ("width");
        auto& s = width.slider;
        const juce::Point<float> start (40.0f, 40.0f);
        const auto mods = DisplayFixture::leftButton (shift);
        s.mouseDown (DisplayFixture::mouseAt (s, start, mods));
        // Ten moves of 4 pixels end 40 pixels above the start. Each event carries the original
        // press point, so its offset grows from 4 to 40 instead of starting again.
        for (int i = 1; i <= 10; ++i)
            s.mouseDrag (DisplayFixture::mouseAt (s, start.translated (0.0f, -4.0f * float (i)), mods, start));
        s.mouseUp (DisplayFixture::mouseAt (s, start.translated (0.0f, -40.0f), mods, start));
        return value ("width") - before;
    };
    const float coarse = drag (false), fine = drag (true);
    std::cout << "[ figures  ] 40 px up: " << coarse << " % plain, " << fine << " % with Shift" << std::endl;
    EXPECT_GT (coarse, 5.0f);
    // The ratio is tested rather than the distances, so the test holds if the slider's sensitivity
    // changes. If plain moves 16, Shift may move between 1.28 and 1.92.
    EXPECT_NEAR (fine / coarse, 0.1f, 0.02f);

    const auto wheel = [&] (bool shift) {
        setAsHost ("width", 100.0f);
        juce::Thread::sleep (20); // the slider drops a wheel event with the same time as the last
        // The empty braces zero the other fields, so only deltaY turns the wheel.
        juce::MouseWheelDetails w {};
        w.deltaY = 0.5f;
        auto e = DisplayFixture::mouseAt (width.slider, { 40.0f, 40.0f }, shift ? juce::ModifierKeys (juce::ModifierKeys::shiftModifier) : juce::ModifierKeys());
        width.slider.mouseWheelMove (e, w);
        return value ("width") - 100.0f;
    };
    const float wheelCoarse = wheel (false), wheelFine = wheel (true);
    EXPECT_GT (wheelCoarse, 1.0f);
    EXPECT_NEAR (wheelFine / wheelCoarse, 0.1f, 0.02f);
}

TEST_F (EditorInput, TabWalksTheControlsInReadingOrder)
{
    // The framework's order among the content's children: explicit order first, then top to
    // bottom and left to right; only what wants the focus and shows counts.
    std::vector<juce::Component*> kids;
    for (auto* c : editor->getContent().getChildren())
    {
        // A KnobCell counts when the slider or combo box inside it wants the focus, because the
        // cell is the content's child while the control within it takes the keys.
        const bool takesFocus = c->getWantsKeyboardFocus()
                                || (dynamic_cast<KnobCell*> (c) != nullptr
                                    && (static_cast<KnobCell*> (c)->slider.getWantsKeyboardFocus()
                                        || static_cast<KnobCell*> (c)->comboBox().getWantsKeyboardFocus()));
        if (c->isVisible() && takesFocus && c->getComponentID() != "settingsOverlay")
            kids.push_back (c);
    }
    const auto key = [] (const juce::Component* c) {
        const int order = c->getExplicitFocusOrder();
        // JUCE uses 0 for "no explicit order", which would sort first, so it becomes the largest
        // int. A control with order 3 at the bottom then comes before one with order 0 at the top,
        // and controls without an order go by y, then x.
        return std::make_tuple (order > 0 ? order : std::numeric_limits<int>::max(), c->getY(), c->getX());
    };
    std::stable_sort (kids.begin(), kids.end(), [&key] (auto* a, auto* b) { return key (a) < key (b); });
    std::vector<juce::String> ids;
    for (auto* c : kids)
        ids.push_back (c->getComponentID());
    // This is the order on engine 0, whose page gives the ta cells. A control that is added, moved
    // or given another explicit order changes this list.
    const std::vector<juce::String> expected {
        "prevEngineButton", "engineBox", "nextEngineButton", "prevPresetButton", "presetBox", "nextPresetButton",
        // undo and redo would come first here: nothing to undo yet
        "abButton", "abCopyButton", "oversamplingBadge", "autoGainBadge", "band3Type", "band3On", "eq3_freq", "eq3_gain", "eq3_q", "band2On",
        "eq2_freq", "eq2_gain", "eq2_q", "band1Type", "band1On", "eq1_freq", "eq1_gain", "eq1_q", "eqViewButton",
        "gateViewButton", "taDrive", "taBias", "taSpeed", "taBump", "taTone", "width", "mix", "output",
    };
    EXPECT_EQ (ids, expected);
}

TEST_F (EditorInput, EscapeClosesTheSettingsLayer)
{
    auto* overlay = child ("settingsOverlay");
    overlay->setVisible (true);
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (overlay->isVisible());
    // With the layer already closed the key is not used, and false lets it pass on to the host.
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    overlay->setVisible (true);
    // The layer must handle the key itself too, for when the keyboard focus is inside it and the
    // editor is not asked first.
    EXPECT_TRUE (overlay->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (overlay->isVisible());
}

TEST_F (EditorInput, EveryControlHasATooltipWithItsHostNameAndDefault)
{
    for (int e = 0; e < numEngines; ++e)
    {
        // Cells of other engines' pages are hidden and skipped below, so each engine has to be
        // selected in turn for its own cells to be checked.
        selectEngine (e);
        for (auto* c : editor->getContent().getChildren())
        {
            auto* cellHere = dynamic_cast<KnobCell*> (c);
            if (cellHere == nullptr || ! c->isVisible())
                continue;
            // findParam's result is used as an index into paramTable, so the two must keep the
            // same order.
            const auto& spec = paramTable()[size_t (findParam (cellHere->paramID.toStdString()))];
            // A cell works through either its combo box or its slider, and the tooltip is read
            // from the one in use.
            const auto tip = cellHere->isCombo ? const_cast<juce::ComboBox&> (cellHere->comboBox()).getTooltip() : cellHere->slider.getTooltip();
            EXPECT_TRUE (tip.startsWith (juce::String (spec.name) + ": ")) << tip;
            EXPECT_TRUE (tip.contains (spec.description)) << tip;
            EXPECT_TRUE (tip.contains ("(default ")) << tip;
        }
    }
    EXPECT_EQ (knob ("mix").slider.getTooltip(), "Mix: How much processed sound against the dry input, for parallel saturation (default 100 %)");
    // The list mixes buttons and a combo box, so they are fetched by the tooltip interface they
    // share.
    for (const char* id : { "band1On", "band1Type", "bypassButton", "oversamplingBadge", "engineBox", "prevPresetButton" })
        EXPECT_TRUE (child<juce::SettableTooltipClient> (id)->getTooltip().isNotEmpty()) << id;
    auto* eq = child<WetEQDisplay> ("eqDisplay");
    // Node indices start at 0, so 1 is the middle of the three bands.
    EXPECT_TRUE (eq->tooltipAt (eq->nodePosition (1)).startsWith ("Mid band: drag"));
    auto* gate = child<GateScope> ("gateScope");
    gate->setSize (624, 300);
    EXPECT_TRUE (gate->tooltipAt (gate->yOf (gate->openThresholdDb())).startsWith ("Gate threshold"));
}

TEST_F (EditorInput, TheHeaderShowsTheOversamplingInUseAndTheHostsBypass)
{
    auto* badge = child<juce::TextButton> ("oversamplingBadge");
    auto* bypass = child<juce::Button> ("bypassButton");
    EXPECT_EQ (badge->getButtonText(), "OS Off");
    setAsHost ("oversample", 2.0f);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    block.clear();
    // The order matters: processing a block takes up the new oversampling, reportPendingLatency
    // passes its latency on, and the tick then writes both to the badge.
    processor.processBlock (block, midi);
    processor.reportPendingLatency();
    editor->timerCallback();
    ASSERT_GT (processor.getLatencySamples(), 0);
    // The two escaped bytes are the UTF-8 form of the middle dot. They go through CharPointer_UTF8
    // because a juce::String built from plain char text expects ASCII.
    EXPECT_EQ (badge->getButtonText(), "OS 4x " + juce::String (juce::CharPointer_UTF8 ("\xc2\xb7")) + " "
                                           + juce::String (processor.getLatencySamples()) + " smp");
    click (*badge);
    EXPECT_TRUE (child ("settingsOverlay")->isVisible()) << "the badge opens the settings layer";

    EXPECT_FALSE (bypass->getToggleState());
    // The light follows which of the two process calls the host made last, and the editor picks
    // that up on its tick, so each call here is followed by one.
    processor.processBlockBypassed (block, midi);
    editor->timerCallback();
    EXPECT_TRUE (bypass->getToggleState()) << "lit while the host bypasses";
    processor.processBlock (block, midi);
    editor->timerCallback();
    EXPECT_FALSE (bypass->getToggleState());
    EXPECT_TRUE (static_cast<PowerButton*> (bypass)->isLightOnly()) << "with no host to ask, a light only";
    EXPECT_FALSE (bypass->getWantsKeyboardFocus());
}

// Given a VST3 host's handler, the power button asks the host for its bypass, one gesture a click,
// and is a stop for Tab after the A/B controls; its light still follows only what the host does.
struct EditorInAVst3Host : EditorFixture
{
    FakeComponentHandler host;
    void SetUp() override
    {
        processor.setIComponentHandler (&host); // as the VST3 client does before any editor opens
        EditorFixture::SetUp();
    }
    void TearDown() override
    {
        EditorFixture::TearDown();
        // Cleared after the editor is gone and before the fixture's host is destroyed, so the
        // processor is not left with a pointer to it.
        processor.setIComponentHandler (nullptr);
    }
};

TEST_F (EditorInAVst3Host, ThePowerButtonSwitchesTheHostsBypassThroughItsHandler)
{
    auto* bypass = child<PowerButton> ("bypassButton");
    ASSERT_NE (bypass, nullptr);
    EXPECT_FALSE (bypass->isLightOnly());
    EXPECT_TRUE (bypass->getWantsKeyboardFocus());
    // The button must directly follow the copy button in Tab order, with no other number between
    // the two.
    EXPECT_EQ (bypass->getExplicitFocusOrder(), child ("abCopyButton")->getExplicitFocusOrder() + 1);

    constexpr Steinberg::Vst::ParamID byps = 0x62797073;
    using Edit = FakeComponentHandler::Edit;
    EditorFixture::click (*bypass);
    // Beginning and ending an edit carry no value in VST3, so the fake records 0.0 for them. Only
    // the middle entry holds the requested state, 1.0 for bypass on.
    EXPECT_EQ (host.edits, (std::vector<Edit> { { "begin", byps, 0.0 }, { "perform", byps, 1.0 }, { "end", byps, 0.0 } }));
    EXPECT_FALSE (bypass->getToggleState()) << "dark until the host bypasses";

    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    block.clear();
    // The fake handler only records the request, so the test plays the host's part and bypasses.
    // The light has to be on before the second click, which asks for the opposite of what it
    // shows.
    processor.processBlockBypassed (block, midi);
    editor->timerCallback();
    EXPECT_TRUE (bypass->getToggleState());
    // Emptied so that the second click is compared on its own.
    host.edits.clear();
    EditorFixture::click (*bypass);
    EXPECT_EQ (host.edits, (std::vector<Edit> { { "begin", byps, 0.0 }, { "perform", byps, 0.0 }, { "end", byps, 0.0 } }))
        << "a lit button asks for the bypass off";
}
