/*
 * Builds the plug-in's controls, binds them to the processor's parameter tree and polls the
 * processor to keep them current. The constructor fills the content component, sets the opening
 * size, then runs timerCallback once before starting the timer. Clicks write parameters or send
 * requests; the timer reads engine, preset, latency, bypass and size back into the widgets. An
 * engine change therefore travels from engineBox through its attachment to the parameter, and the
 * next tick swaps the page and preset menu. The last... fields hold what was shown last, so a tick
 * can tell what has changed.
 */
#include "EmberforgeEditor.h"

#include "EditorScale.h"
#include "Logo.h"
#include "WindowHints.h"
#include "Palette.h"
#include "StrandedWindowEvents.h"
#include "core/EmberforgeProcessor.h"
#include "core/ParamTable.h"
#include "dsp/ExactCompare.h"
#include "presets/FactoryPresets.h"

namespace
{
// Both view buttons carry this non-zero id and share one parent, which is what makes JUCE switch
// one off when the other goes on.
constexpr int viewRadioGroup = 4711;

void setToggleText (juce::Button& b) { b.setButtonText (b.getToggleState() ? "ON" : "OFF"); }

// A toggle bound to a bool parameter that reads "ON" or "OFF", in the given on colour.
void makeOnOffButton (juce::TextButton& b, juce::Colour on)
{
    b.setClickingTogglesState (true);
    b.setColour (juce::TextButton::buttonOnColourId, on);
    b.setColour (juce::TextButton::textColourOnId, on);
    // The lambda holds the button by reference, so the button must outlive its own callback. It
    // runs only when the state changes, which is why callers also set the text once themselves.
    b.onStateChange = [&b] { setToggleText (b); };
}

// "Mix / Bus" is top "Mix" and sub "Bus"; a category without " / " has an empty sub.
juce::String topCategory (const juce::String& c) { return c.upToFirstOccurrenceOf (" / ", false, false); }
// The split is at the first separator only: "Mix / Bus / Glue" gives top "Mix" and sub "Bus /
// Glue". Without a separator, upToFirstOccurrenceOf returns the whole string and
// fromFirstOccurrenceOf an empty one.
juce::String subCategory (const juce::String& c) { return c.fromFirstOccurrenceOf (" / ", false, false); }

// A choice parameter's items, as the parameter table names them.
juce::StringArray choicesOf (const char* id)
{
    // The index from findParam is used unchecked, so the id must be one that the parameter table
    // contains.
    juce::StringArray items;
    for (const auto& choice : paramTable()[size_t (findParam (id))].choices)
        items.add (juce::String (choice));
    return items;
}
} // namespace

juce::AudioProcessorValueTreeState& EmberforgeEditor::tree() { return audioProcessor.apvts; }

// The order of the steps matters here: boxes are filled before their attachments, the output
// section is added before the engine pages, and all controls exist before the first setSize and
// timerCallback.
EmberforgeEditor::EmberforgeEditor (EmberforgeProcessor& p)
    : juce::AudioProcessorEditor (p),
      audioProcessor (p),
      eqDisplay (p),
      gainMeter (p.meterMinDb, p.meterMaxDb),
      presetActions (p, UserPresetLibrary()),
      gateScope (p.inputGate(), p.apvts)
{
    setLookAndFeel (&mainLookAndFeel);
    // Clicks on the frame itself fall through to the editor, whose handlers work in design units.
    content.setInterceptsMouseClicks (false, true);
    content.setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    addAndMakeVisible (content);
    logo = createLogoDrawable();

    // Item ids are the engine index plus one, because a ComboBox uses id 0 for "nothing selected".
    // Engines with an empty name get no item.
    for (int i = 0; i < numEngines; ++i)
        if (juce::String name (engineTable[size_t (i)].name); name.isNotEmpty())
            engineBox.addItem (name, i + 1);
    engineBox.setComponentID ("engineBox");
    engineBox.setTooltip ("Saturation engine");
    content.addAndMakeVisible (engineBox);
    // Attached after the items are in, because the attachment selects the parameter's current
    // value at once and needs the list to select from.
    engineAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (tree(), "engine", engineBox);
    prevEngineButton.setComponentID ("prevEngineButton");
    nextEngineButton.setComponentID ("nextEngineButton");
    prevEngineButton.setTooltip ("Previous engine");
    nextEngineButton.setTooltip ("Next engine");
    prevEngineButton.onClick = [this] { stepEngine (-1); };
    nextEngineButton.onClick = [this] { stepEngine (+1); };
    content.addAndMakeVisible (prevEngineButton);
    content.addAndMakeVisible (nextEngineButton);

    engineBox.setLookAndFeel (&engineLookAndFeel);
    engineBox.setColour (juce::ComboBox::textColourId, juce::Colour (0xFFFFDF5E));
    engineLookAndFeel.setColour (juce::PopupMenu::textColourId, juce::Colour (0xFFFFDF5E));
    engineLookAndFeel.setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xFFFFE683));
    engineLookAndFeel.setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xFFFFDF5E).withAlpha (0.12f));

    presetBox.setComponentID ("presetBox");
    presetBox.setColour (juce::ComboBox::textColourId, Palette::text);
    presetLookAndFeel.setColour (juce::PopupMenu::textColourId, Palette::text);
    presetLookAndFeel.setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xFFFFFFFF));
    presetLookAndFeel.setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xFFFFFFFF).withAlpha (0.1f));
    presetBox.setTextWhenNothingSelected ("PRESETS");
    // An id of 0 means that nothing is selected, as after clearing the box, and must not load a
    // preset.
    presetBox.onChange = [this] {
        if (const int id = presetBox.getSelectedId(); id >= 1)
            choosePresetMenuItem (id);
    };
    presetBox.onChoose = [this] (int id) { choosePresetMenuItem (id); };
    // The menu is built anew each time it opens, in addition to the rebuild that the timer does on
    // an engine change.
    presetBox.onPopup = [this] { rebuildPresetMenu(); };
    presetBox.setLookAndFeel (&presetLookAndFeel);
    content.addAndMakeVisible (presetBox);

    settingsOverlay.init (tree(),
                          { { "OS", "oversample", { "Off", "2x", "4x", "8x" },
                              "Oversampling: runs the engine at 2, 4 or 8 times the sample rate, so the harmonics it adds "
                              "above the top of your session's range don't fold back down as harsh aliasing. Adds a little "
                              "latency (your DAW compensates)." },
                            { "OFFLINE", "renderOversample", choicesOf ("renderOversample"),
                              "Offline Oversampling: while your DAW bounces or exports, runs the engine at this higher "
                              "oversampling for the cleanest render (\"Same\" keeps the live choice). The latency your "
                              "DAW compensates is always the larger of the two, so live playback and the bounce line up." } },
                          "1.2.0");
    {
        juce::StringArray sizes;
        for (int percent : editorscale::offeredPercents)
            sizes.add (juce::String (percent) + " %");
        // The row index is the position in offeredPercents, so the labels above must be added in
        // that same order. A percentage of 150 becomes a scale of 1.5.
        settingsOverlay.addChoiceRow ("SIZE", sizes, "The editor's size; new instances open at the size chosen last",
                                      [this] (int index) { setEditorScale (float (editorscale::offeredPercents[size_t (index)]) / 100.0f); });
    }

    prevPresetButton.setComponentID ("prevPresetButton");
    nextPresetButton.setComponentID ("nextPresetButton");
    prevPresetButton.setTooltip ("Previous preset for this engine");
    nextPresetButton.setTooltip ("Next preset for this engine");
    prevPresetButton.onClick = [this] { presetActions.step (-1); };
    nextPresetButton.onClick = [this] { presetActions.step (+1); };
    content.addAndMakeVisible (prevPresetButton);
    content.addAndMakeVisible (nextPresetButton);
    rebuildPresetMenu();
    buildHeaderControls();

    oversamplingBadge.setComponentID ("oversamplingBadge");
    oversamplingBadge.setColour (juce::TextButton::textColourOffId, Palette::textMuted);
    oversamplingBadge.setTooltip ("Oversampling in use and the latency it adds. Click for the settings.");
    oversamplingBadge.onClick = [this] { toggleSettings(); };
    content.addAndMakeVisible (oversamplingBadge);

    bypassButton.setComponentID ("bypassButton");
    bypassButton.setClickingTogglesState (false); // the host owns the bypass: the light follows it
    if (audioProcessor.hostBypassSwitch.available())
    {
        bypassButton.setTooltip ("Bypass: the dry input, in time with the processed sound. Lit while bypassed. "
                                 "Switches your host's bypass, so the host records it as automation");
        // Asks for the opposite of what the light shows. The light itself does not change here;
        // followBypass switches it once the processor reports the host's new state.
        bypassButton.onClick = [this] { audioProcessor.hostBypassSwitch.request (! bypassButton.getToggleState()); };
    }
    else
    {
        bypassButton.setTooltip ("Bypass: lit while your host bypasses the plug-in (the dry input, in time with the processed sound). "
                                 "Switch it with the host's bypass control");
        bypassButton.setLightOnly (true);
    }
    content.addAndMakeVisible (bypassButton);

    content.addAndMakeVisible (eqDisplay);
    content.addAndMakeVisible (gainMeter);
    eqDisplay.setSelectedBand (selectedBand);
    eqDisplay.onBandSelected = [this] (int band) {
        selectedBand = band;
        content.repaint();
    };

    // The output section must be added first: it takes index 0, which the two uses below rely on.
    // Its page of -1 keeps it visible for every engine.
    addSection (outputSection().title, outputSection().controls, -1);
    // addSection adds its cells hidden. These are shown now, while the engine cells wait until
    // showPage picks a page.
    for (auto& cell : sections[0].cells)
        cell->setVisible (true);
    for (int i = 0; i < numEngines; ++i)
    {
        for (const auto& group : enginePages()[size_t (i)].groups)
            for (const auto& spec : group)
                pageSections[size_t (i)].push_back (addSection (spec.title, spec.controls, i));
        // Each engine's list ends with index 0, the shared output section, so a page's list names
        // all the sections it shows.
        pageSections[size_t (i)].push_back (0);
    }

    buildBandRows();
    buildGatePanel();
    buildAutoGainBadge();

    for (auto* b : { &eqViewButton, &gateViewButton })
    {
        b->setClickingTogglesState (true);
        b->setRadioGroupId (viewRadioGroup);
        b->setColour (juce::TextButton::buttonOnColourId, Palette::text);
        b->setColour (juce::TextButton::textColourOnId, Palette::text);
        content.addAndMakeVisible (*b);
    }
    eqViewButton.setComponentID ("eqViewButton");
    gateViewButton.setComponentID ("gateViewButton");
    // Set without a notification, so that the opening state does not run the click handler and
    // applyView while the editor is still being built.
    eqViewButton.setToggleState (true, juce::dontSendNotification);
    eqViewButton.setTooltip ("Show the wet EQ");
    gateViewButton.setTooltip ("Show the input gate");
    eqViewButton.onClick = [this] { showGate = false; applyView(); };
    gateViewButton.onClick = [this] { showGate = true; applyView(); };

    // Children added later lie on top. The overlay therefore covers the controls when shown, and
    // the corner layer stays above the overlay.
    content.addChildComponent (settingsOverlay);
    cornerLayer.setDismissedFlag (&audioProcessor.updateBadgeDismissed);
    content.addAndMakeVisible (cornerLayer);

    setWantsKeyboardFocus (true); // for Ctrl+Z and Ctrl+Shift+Z
    tooltipWindow = std::make_unique<juce::TooltipWindow> (this, 700);
    tooltipWindow->setLookAndFeel (&tooltipLookAndFeel);
    setFocusOrder();
    // The desktop keeps a plain pointer to the listener, so the destructor has to remove it again.
    juce::Desktop::getInstance().addFocusChangeListener (this);

    // Any size between 75 % and 200 % with the design's aspect, from the corner or the host.
    const float saved = audioProcessor.editorScale.load();
    setResizable (true, true);
    setResizeLimits (int (std::lround (width * editorscale::smallest)), int (std::lround (height * editorscale::smallest)),
                     int (std::lround (width * editorscale::largest)), int (std::lround (height * editorscale::largest)));
    // With the ratio fixed, width alone determines the scale; the limits above are the same design
    // size multiplied by the smallest and largest scale.
    getConstrainer()->setFixedAspectRatio (double (width) / double (height));
    rememberedScale = editorscale::rememberedDefault();
    const float opening = saved > 0.0f ? editorscale::clamped (saved) : rememberedScale;
    setSize (int (std::lround (float (width) * opening)), int (std::lround (float (height) * opening)));
    audioProcessor.editorScale = saved; // opening at a known size chooses nothing new
    // Zero means no size change is pending, so the opening size is not written as the new default.
    scaleChangedAtMs = 0;
    // One pass by hand fills in the page, preset name and badges, so the window does not show
    // empty controls until the first tick.
    timerCallback();
    startTimer (timerPeriodMs);
}

// Takes things down in dependency order: the timer first so that no tick meets a half-closed
// editor, then the dialog, then the focus listener, and the look-and-feels last.
EmberforgeEditor::~EmberforgeEditor()
{
    stopTimer();
    // The modal state is ended while the dialog still exists; only then is it deleted.
    if (dialog != nullptr)
        dialog->exitModalState (0);
    dialog.reset();
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    // A component must let go of a look-and-feel before that object is destroyed, and JUCE asserts
    // otherwise. The same holds for the two boxes and the editor below.
    tooltipWindow->setLookAndFeel (nullptr);
    // Passing true skips the settling time, so a resize made just before closing is still
    // remembered.
    rememberScaleWhenSettled (true);
    presetBox.setLookAndFeel (nullptr);
    engineBox.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

// Creates one bound KnobCell per control, hidden, and returns the section's index in sections.
// Callers keep the index because a reference would dangle when the vector grows; sections are only
// appended, so indices stay valid. The cells live on the heap, so the child pointers held by
// content survive such a move too.
int EmberforgeEditor::addSection (const juce::String& title, const std::vector<ControlSpec>& controls, int page)
{
    Section section;
    section.title = title;
    section.page = page;
    for (const auto& c : controls)
    {
        auto cell = std::make_unique<KnobCell> (tree(), c.paramID, c.label, c.useCombo);
        cell->setComponentID (c.paramID);
        content.addChildComponent (*cell);
        section.cells.push_back (std::move (cell));
    }
    sections.push_back (std::move (section));
    return int (sections.size()) - 1;
}

// Builds the three EQ rows. Parameter helpers take the band counted from 0, while component ids
// count from 1, so band 0 has "band1On" and "band1Type". These cells are not part of sections,
// which is why they keep their band colour when showPage recolours the knobs for an engine.
void EmberforgeEditor::buildBandRows()
{
    for (int b = 0; b < 3; ++b)
    {
        auto& row = bandRows[size_t (b)];
        const auto colour = Palette::bands[size_t (b)];
        const juce::String band = "band" + juce::String (b + 1);
        row.freqCell = std::make_unique<KnobCell> (tree(), eqFreqId (b), "FREQ", false);
        row.gainCell = std::make_unique<KnobCell> (tree(), eqGainId (b), "GAIN", false);
        row.qCell = std::make_unique<KnobCell> (tree(), eqQId (b), "Q", false);
        for (auto* cell : { row.freqCell.get(), row.gainCell.get(), row.qCell.get() })
        {
            cell->setComponentID (cell->paramID);
            cell->slider.setColour (juce::Slider::thumbColourId, colour);
            content.addAndMakeVisible (*cell);
        }

        row.onButton.setComponentID (band + "On");
        row.onButton.setTooltip (describeParam (eqOnId (b).c_str()));
        makeOnOffButton (row.onButton, colour);
        // The attachment gets the tree's undo manager, so a click on the button can be undone like
        // other parameter changes.
        if (auto* on = tree().getParameter (eqOnId (b)))
            row.onAttachment = std::make_unique<juce::ButtonParameterAttachment> (*on, row.onButton, tree().undoManager);
        // If the parameter is off, the attachment changes nothing and onStateChange never runs;
        // without this call the button would have no text.
        setToggleText (row.onButton);
        content.addAndMakeVisible (row.onButton);

        if (b == 1)
            continue; // the middle band is always a bell
        row.type = tree().getParameter (eqTypeId (b));
        row.typeButton.setComponentID (band + "Type");
        row.typeButton.setTooltip (describeParam (eqTypeId (b).c_str()));
        row.typeButton.setColour (juce::TextButton::textColourOffId, Palette::text);
        // Flips the normalised value around 0.5: 1.0 becomes 0.0, anything up to 0.5 becomes 1.0.
        // The gesture calls let the host record the click as one edit. The label is left to
        // followBandTypes, which also catches changes from automation or undo.
        row.typeButton.onClick = [type = row.type] {
            if (type != nullptr)
            {
                type->beginChangeGesture();
                type->setValueNotifyingHost (type->getValue() > 0.5f ? 0.0f : 1.0f);
                type->endChangeGesture();
            }
        };
        content.addAndMakeVisible (row.typeButton);
    }
}

// Builds the gate's knobs, switch and scope as hidden children, since the EQ is the view selected
// at opening. The view buttons set showGate and call applyView to swap them.
void EmberforgeEditor::buildGatePanel()
{
    static const std::array<std::pair<const char*, const char*>, 7> gateControls { {
        { "gateThreshold", "THRESH" }, { "gateRange", "RANGE" }, { "gateRatio", "RATIO" },
        { "gateAttack", "ATTACK" }, { "gateHold", "HOLD" }, { "gateRelease", "RELEASE" }, { "gateClose", "CLOSE" },
    } };
    // The loop writes one cell per table entry, so gateCells needs room for all seven. The array
    // order is also the order of the children.
    for (size_t i = 0; i < gateControls.size(); ++i)
    {
        gateCells[i] = std::make_unique<KnobCell> (tree(), gateControls[i].first, gateControls[i].second, false);
        gateCells[i]->setComponentID (gateControls[i].first);
        gateCells[i]->slider.setColour (juce::Slider::thumbColourId, Palette::accent);
        content.addChildComponent (*gateCells[i]);
    }

    gateOnButton.setComponentID ("gateOnButton");
    makeOnOffButton (gateOnButton, Palette::accent);
    if (auto* on = tree().getParameter ("gateOn"))
        gateOnAttachment = std::make_unique<juce::ButtonParameterAttachment> (*on, gateOnButton, tree().undoManager);
    setToggleText (gateOnButton);
    gateOnButton.setTooltip ("Input gate before the engine: quiets noise, bleed and hum between notes");
    content.addChildComponent (gateOnButton);
    gateScope.setCurveColour (Palette::accent);
    content.addChildComponent (gateScope);
}

void EmberforgeEditor::buildAutoGainBadge()
{
    autoGainBadge.setComponentID ("autoGainBadge");
    autoGainBadge.setClickingTogglesState (true);
    autoGainBadge.setColour (juce::TextButton::buttonOnColourId, Palette::accent);
    autoGainBadge.setColour (juce::TextButton::textColourOnId, Palette::accent);
    autoGainBadge.setColour (juce::TextButton::textColourOffId, Palette::textDim);
    // The attachment makes each click one begin/set/end gesture, as a host records it.
    if (auto* on = tree().getParameter ("autoGain"))
        autoGainAttachment = std::make_unique<juce::ButtonParameterAttachment> (*on, autoGainBadge, tree().undoManager);
    autoGainBadge.setTooltip ("Auto Gain: matches the output's loudness to the input's, so that you judge the "
                              "saturation rather than the level. The output knob still sets an offset after it.");
    content.addAndMakeVisible (autoGainBadge);
    followAutoGain();
}

// The gain is shown only while auto gain is on; switched off, the badge reads plain "AUTO"
// whatever gain was applied last.
juce::String EmberforgeEditor::autoGainText (bool on, float gainDb)
{
    return on ? "AUTO " + juce::String (autoGainReadout (gainDb)) : juce::String ("AUTO");
}

// Called once when the badge is built and then on each tick. The relaxed load is enough because
// the value is only displayed and no other data depends on its order. Comparing first avoids a
// repaint on ticks where the rounded text is the same.
void EmberforgeEditor::followAutoGain()
{
    const auto text = autoGainText (autoGainBadge.getToggleState(), audioProcessor.autoGainAppliedDb.load (std::memory_order_relaxed));
    if (autoGainBadge.getButtonText() != text)
        autoGainBadge.setButtonText (text);
}

//==============================================================================
void EmberforgeEditor::stepEngine (int delta)
{
    const int n = engineBox.getNumItems();
    if (n == 0)
        return;
    const int s = engineBox.getSelectedItemIndex();
    const int next = (((s < 0 ? n : n + s) + delta) % n + n) % n;
    // Selected by the item's own id, since skipped engines leave gaps in the ids. The notification
    // lets the attachment write the parameter; page and presets follow on the next tick.
    engineBox.setSelectedId (engineBox.getItemId (next), juce::sendNotificationSync);
}

// Groups the current engine's factory presets into a menu of top categories with a submenu for
// each sub category, both in order of first appearance in the bank, then adds the user section.
void EmberforgeEditor::rebuildPresetMenu()
{
    // Recorded so that timerCallback rebuilds the menu only when the engine differs from the one
    // it was built for.
    lastPresetEngine = audioProcessor.engineIndex();
    presetBox.clear (juce::dontSendNotification);

    const auto& bank = factoryPresets();
    const auto indices = presetIndicesForEngine (lastPresetEngine);
    juce::StringArray tops;
    for (int i : indices)
        tops.addIfNotAlreadyThere (topCategory (bank[size_t (i)].category));

    auto* root = presetBox.getRootMenu();
    for (const auto& top : tops)
    {
        juce::StringArray subs;
        for (int i : indices)
            if (const juce::String c (bank[size_t (i)].category); topCategory (c) == top)
                subs.addIfNotAlreadyThere (subCategory (c));

        juce::PopupMenu topMenu;
        for (const auto& sub : subs)
        {
            // Joins the two parts again to match the bank's full category: top "Mix" and sub "Bus"
            // look for "Mix / Bus". Presets filed under plain "Mix" get a submenu named "Mix"
            // inside "Mix".
            const auto category = sub.isEmpty() ? top : top + " / " + sub;
            juce::PopupMenu subMenu;
            // The item id is the bank index plus one, as PopupMenu reserves 0 for no choice.
            // showPresetOf uses the same rule for its tick, so the two must change together.
            for (int i : indices)
                if (juce::String (bank[size_t (i)].category) == category)
                    subMenu.addItem (i + 1, bank[size_t (i)].name);
            topMenu.addSubMenu (sub.isEmpty() ? top : sub, subMenu);
        }
        root->addSubMenu (top, topMenu);
    }
    addUserSection (*root);
    showPresetOf (lastPresetEngine); // clearing the box cleared its text
}

// Shows the cells of one engine's page plus the shared sections with page -1, lays them out and
// gives them the engine's accent. Gate and band knobs are not in sections and keep their colours.
void EmberforgeEditor::showPage (int engine)
{
    lastEngine = engine;
    for (auto& section : sections)
        for (auto& cell : section.cells)
            cell->setVisible (section.page == -1 || section.page == engine);
    layoutContent();
    // The clamp protects only the table lookup; an engine outside the range would match no page
    // but still get a valid colour.
    currentAccent = juce::Colour (engineTable[size_t (juce::jlimit (0, numEngines - 1, engine))].accentColour);
    for (auto& section : sections)
        for (auto& cell : section.cells)
            cell->slider.setColour (juce::Slider::thumbColourId, currentAccent);
    content.repaint();
}

// The loaded preset's name, with its top category in front and " *" once anything differs from it;
// empty (the box reads "PRESETS") when what is loaded belongs to another engine.
void EmberforgeEditor::showPresetOf (int engine)
{
    const auto loaded = audioProcessor.loadedPreset();
    lastPresetIndex = loaded.program;
    juce::String text;
    int ticked = 0;
    const auto& bank = factoryPresets();
    // A user preset takes precedence: the factory program is looked at only when the user name is
    // empty, even if the user preset belongs to another engine.
    if (! loaded.userName.empty())
    {
        const int engineParam = findParam ("engine");
        // The size check comes first because && stops there: a value list of another length is
        // never indexed and counts as not of this engine.
        const bool ofThisEngine = loaded.userValues.size() == size_t (numParams)
                                  && engineIndexFromRaw (loaded.userValues[size_t (engineParam)]) == engine;
        if (ofThisEngine)
        {
            const juce::String category (loaded.userCategory);
            text = (category.isEmpty() ? juce::String ("User") : topCategory (category)) + "  " + juce::String (loaded.userName);
            // User items are found by name and numbered from userItemBase by their position in
            // menuPresets. If a name occurs more than once, the last one gets the tick.
            for (size_t i = 0; i < menuPresets.size(); ++i)
                if (menuPresets[i].name == juce::String (loaded.userName))
                    ticked = userItemBase + int (i);
        }
    }
    else if (loaded.program >= 0 && loaded.program < int (bank.size()) && bank[size_t (loaded.program)].engine == engine)
    {
        const auto& preset = bank[size_t (loaded.program)];
        text = topCategory (preset.category) + "  " + preset.name;
        ticked = loaded.program + 1;
    }
    // The star is added only to a real name, so a box without a preset of this engine still shows
    // its "PRESETS" text.
    if (text.isNotEmpty() && audioProcessor.presetModified())
        text << " *";

    // Zero ticks nothing, since item ids start at 1. Program 11, for example, ticks id 12.
    presetBox.tickedId = ticked;
    // Changed only when different and without a notification; this runs on each tick and must not
    // fire onChange, which would load a preset.
    if (presetBox.getText() != text)
        presetBox.setText (text, juce::dontSendNotification);
}

// Only bands 0 and 2 have a type button, so band 1 is left out. A missing parameter reads as
// "BELL".
void EmberforgeEditor::followBandTypes()
{
    for (int b : { 0, 2 })
    {
        auto* type = bandRows[size_t (b)].type;
        const char* text = type != nullptr && type->getValue() > 0.5f ? "SHELF" : "BELL";
        auto& button = bandRows[size_t (b)].typeButton;
        if (button.getButtonText() != text)
        {
            button.setButtonText (text);
            button.repaint();
        }
    }
}

// Reads the processor's state and brings each display up to date. Page and preset menu are tracked
// by separate engine fields because rebuildPresetMenu also runs outside the timer and records its
// own engine.
void EmberforgeEditor::timerCallback()
{
    const int engine = audioProcessor.engineIndex();
    if (engine != lastEngine)
        showPage (engine);
    if (engine != lastPresetEngine)
    {
        rebuildPresetMenu();
        lastPresetIndex = -2;
    }
    showPresetOf (engine);
    followBandTypes();
    followAutoGain();
    followSession();
    followOversampling();
    followBypass();
    followScaleOfState();
    rememberScaleWhenSettled (false);
    tellWindowManager();
    // Last: what the events do (a click may close a window) comes after this editor's own work.
    cvn::ui::handleStrandedWindowEvents();
}

// As a standalone application the editor's window is the top-level one: the window manager is
// told, after each change of its bounds, the sizes and the shape it may be given.
void EmberforgeEditor::tellWindowManager()
{
    if (audioProcessor.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
        return;
    auto* top = getTopLevelComponent();
    // Requires a window other than the editor itself, so nothing is sent before the editor has
    // been placed in its application window.
    auto* peer = top != nullptr && top != this ? top->getPeer() : nullptr;
    if (peer == nullptr || top->getScreenBounds() == hintedWindowBounds)
        return;
    // Stored before the hints are sent, so later ticks return early until the window moves or
    // changes size.
    hintedWindowBounds = top->getScreenBounds();
    // The editor's area in the window's own coordinates, passed along with the window's bounds so
    // that whatever surrounds the editor can be accounted for. The scale limits are those given to
    // setResizeLimits.
    const auto editorArea = top->getLocalArea (this, getLocalBounds());
    windowhints::tellSizeRange (*peer, top->getLocalBounds(), editorArea,
                                { int (std::lround (width * editorscale::smallest)), int (std::lround (height * editorscale::smallest)) },
                                { int (std::lround (width * editorscale::largest)), int (std::lround (height * editorscale::largest)) });
}

// "OS 4x · 60 smp" while oversampling, "OS Off" without.
void EmberforgeEditor::followOversampling()
{
    // The setting, not the audio thread's own copy; the latency is the one the host was told.
    const int index = int (std::lround (tree().getRawParameterValue ("oversample")->load()));
    // In the same order as the items of the "OS" settings row; otherwise badge and settings would
    // name different rates.
    static const char* const names[] = { "Off", "2x", "4x", "8x" };
    // The middle dot is given as UTF-8 bytes and needs CharPointer_UTF8, because a juce::String
    // made from a plain char pointer expects ASCII.
    const juce::String text = index <= 0 ? juce::String ("OS Off")
                                         : "OS " + juce::String (names[juce::jlimit (0, 3, index)]) + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "))
                                               + juce::String (audioProcessor.getLatencySamples()) + " smp";
    if (text != oversamplingText)
    {
        oversamplingText = text;
        oversamplingBadge.setButtonText (text);
        // Setting the colour only on a text change is enough, since the text always differs
        // between off and on.
        oversamplingBadge.setColour (juce::TextButton::textColourOffId, index > 0 ? Palette::text : Palette::textMuted);
    }
}

void EmberforgeEditor::followBypass()
{
    const bool bypassed = audioProcessor.hostBypasses.load (std::memory_order_relaxed);
    if (bypassButton.getToggleState() != bypassed)
        bypassButton.setToggleState (bypassed, juce::dontSendNotification);
}

// Scales the tooltip with the editor and puts it on the side of the pointer facing the middle of
// the area. At scale 1.5, a 200 by 40 tip becomes 300 by 60; with the area's centre at x = 500 and
// the pointer at x = 800, its left edge is 800 - 312 = 488. Sizes round up so the text does not
// lose room, and the result is kept inside the area.
juce::Rectangle<int> EmberforgeEditor::TooltipLookAndFeel::getTooltipBounds (const juce::String& tip, juce::Point<int> screenPos,
                                                                          juce::Rectangle<int> parentArea)
{
    const auto unscaled = CorvenneLookAndFeel::getTooltipBounds (tip, screenPos, parentArea);
    const int w = int (std::ceil (float (unscaled.getWidth()) * scale)), h = int (std::ceil (float (unscaled.getHeight()) * scale));
    return juce::Rectangle<int> (screenPos.x > parentArea.getCentreX() ? screenPos.x - (w + 12) : screenPos.x + 24,
                                 screenPos.y > parentArea.getCentreY() ? screenPos.y - (h + 6) : screenPos.y + 6, w, h)
        .constrainedWithin (parentArea);
}

void EmberforgeEditor::TooltipLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int w, int h)
{
    g.addTransform (juce::AffineTransform::scale (scale));
    CorvenneLookAndFeel::drawTooltip (g, text, int (std::lround (float (w) / scale)), int (std::lround (float (h) / scale)));
}

//==============================================================================
void EmberforgeEditor::setEditorScale (float newScale)
{
    const float s = editorscale::clamped (newScale);
    setSize (int (std::lround (float (width) * s)), int (std::lround (float (height) * s)));
}

// A state restored while the editor is open brings its size with it.
void EmberforgeEditor::followScaleOfState()
{
    // Zero or less means the state carries no size. The tolerance keeps tiny float differences
    // from resizing the editor on each tick.
    const float saved = audioProcessor.editorScale.load();
    if (saved > 0.0f && std::abs (saved - scale) > 0.001f)
        setEditorScale (saved);
}

// Written once the size has stayed put for a moment, so a corner drag writes the file once.
void EmberforgeEditor::rememberScaleWhenSettled (bool now)
{
    if (scaleChangedAtMs == 0)
        return;
    // For a change stamped at 10000 ms, a tick at 10300 still waits and one at 10400 goes on.
    if (! now && juce::Time::getMillisecondCounter() - scaleChangedAtMs < 400)
        return;
    scaleChangedAtMs = 0;
    // A drag that ends at the remembered size clears the pending mark but writes nothing.
    if (std::abs (scale - rememberedScale) > 0.001f)
    {
        editorscale::rememberAsDefault (scale);
        rememberedScale = scale;
    }
}
