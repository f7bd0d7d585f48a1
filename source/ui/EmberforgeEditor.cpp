#include "EmberforgeEditor.h"

#include "Logo.h"
#include "Palette.h"
#include "core/EmberforgeProcessor.h"
#include "core/ParamTable.h"
#include "presets/FactoryPresets.h"

namespace
{
constexpr int viewRadioGroup = 4711;

void setToggleText (juce::Button& b) { b.setButtonText (b.getToggleState() ? "ON" : "OFF"); }

// A toggle bound to a bool parameter that reads "ON" or "OFF", in the given on colour.
void makeOnOffButton (juce::TextButton& b, juce::Colour on)
{
    b.setClickingTogglesState (true);
    b.setColour (juce::TextButton::buttonOnColourId, on);
    b.setColour (juce::TextButton::textColourOnId, on);
    b.onStateChange = [&b] { setToggleText (b); };
}

// "Mix / Bus" is top "Mix" and sub "Bus"; a category without " / " has an empty sub.
juce::String topCategory (const juce::String& c) { return c.upToFirstOccurrenceOf (" / ", false, false); }
juce::String subCategory (const juce::String& c) { return c.fromFirstOccurrenceOf (" / ", false, false); }

// A choice parameter's items, as the parameter table names them.
juce::StringArray choicesOf (const char* id)
{
    juce::StringArray items;
    for (const auto& choice : paramTable()[size_t (findParam (id))].choices)
        items.add (juce::String (choice));
    return items;
}
} // namespace

juce::AudioProcessorValueTreeState& EmberforgeEditor::tree() { return processor.apvts; }

EmberforgeEditor::EmberforgeEditor (EmberforgeProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      eqDisplay (p),
      gainMeter (p.meterMinDb, p.meterMaxDb),
      gateScope (p.inputGate(), p.apvts)
{
    setLookAndFeel (&mainLookAndFeel);
    logo = createLogoDrawable();

    for (int i = 0; i < numEngines; ++i)
        if (juce::String name (engineTable[size_t (i)].name); name.isNotEmpty())
            engineBox.addItem (name, i + 1);
    engineBox.setComponentID ("engineBox");
    engineBox.setTooltip ("Saturation engine");
    addAndMakeVisible (engineBox);
    engineAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (tree(), "engine", engineBox);
    prevEngineButton.setComponentID ("prevEngineButton");
    nextEngineButton.setComponentID ("nextEngineButton");
    prevEngineButton.setTooltip ("Previous engine");
    nextEngineButton.setTooltip ("Next engine");
    prevEngineButton.onClick = [this] { stepEngine (-1); };
    nextEngineButton.onClick = [this] { stepEngine (+1); };
    addAndMakeVisible (prevEngineButton);
    addAndMakeVisible (nextEngineButton);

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
    presetBox.onChange = [this] {
        if (const int id = presetBox.getSelectedId(); id >= 1)
            processor.setCurrentProgram (id - 1);
    };
    presetBox.setLookAndFeel (&presetLookAndFeel);
    addAndMakeVisible (presetBox);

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

    prevPresetButton.setComponentID ("prevPresetButton");
    nextPresetButton.setComponentID ("nextPresetButton");
    prevPresetButton.setTooltip ("Previous preset for this engine");
    nextPresetButton.setTooltip ("Next preset for this engine");
    prevPresetButton.onClick = [this] { processor.stepPreset (-1); };
    nextPresetButton.onClick = [this] { processor.stepPreset (+1); };
    addAndMakeVisible (prevPresetButton);
    addAndMakeVisible (nextPresetButton);
    rebuildPresetMenu();

    addAndMakeVisible (eqDisplay);
    addAndMakeVisible (gainMeter);
    eqDisplay.setSelectedBand (selectedBand);
    eqDisplay.onBandSelected = [this] (int band) {
        selectedBand = band;
        repaint();
    };

    addSection (outputSection().title, outputSection().controls, -1);
    for (auto& cell : sections[0].cells)
        cell->setVisible (true);
    for (int i = 0; i < numEngines; ++i)
    {
        for (const auto& group : enginePages()[size_t (i)].groups)
            for (const auto& spec : group)
                pageSections[size_t (i)].push_back (addSection (spec.title, spec.controls, i));
        pageSections[size_t (i)].push_back (0);
    }

    buildBandRows();
    buildGatePanel();

    for (auto* b : { &eqViewButton, &gateViewButton })
    {
        b->setClickingTogglesState (true);
        b->setRadioGroupId (viewRadioGroup);
        b->setColour (juce::TextButton::buttonOnColourId, Palette::text);
        b->setColour (juce::TextButton::textColourOnId, Palette::text);
        addAndMakeVisible (*b);
    }
    eqViewButton.setComponentID ("eqViewButton");
    gateViewButton.setComponentID ("gateViewButton");
    eqViewButton.setToggleState (true, juce::dontSendNotification);
    eqViewButton.setTooltip ("Show the wet EQ");
    gateViewButton.setTooltip ("Show the input gate");
    eqViewButton.onClick = [this] { showGate = false; applyView(); };
    gateViewButton.onClick = [this] { showGate = true; applyView(); };

    addChildComponent (settingsOverlay);
    cornerLayer.setDismissedFlag (&processor.updateBadgeDismissed);
    addAndMakeVisible (cornerLayer);

    setSize (width, height);
    timerCallback();
    startTimer (timerPeriodMs);
}

EmberforgeEditor::~EmberforgeEditor()
{
    stopTimer();
    presetBox.setLookAndFeel (nullptr);
    engineBox.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

int EmberforgeEditor::addSection (const juce::String& title, const std::vector<ControlSpec>& controls, int page)
{
    Section section;
    section.title = title;
    section.page = page;
    for (const auto& c : controls)
    {
        auto cell = std::make_unique<KnobCell> (tree(), c.paramID, c.label, c.useCombo);
        cell->setComponentID (c.paramID);
        addChildComponent (*cell);
        section.cells.push_back (std::move (cell));
    }
    sections.push_back (std::move (section));
    return int (sections.size()) - 1;
}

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
            addAndMakeVisible (*cell);
        }

        row.onButton.setComponentID (band + "On");
        makeOnOffButton (row.onButton, colour);
        if (auto* on = tree().getParameter (eqOnId (b)))
            row.onAttachment = std::make_unique<juce::ButtonParameterAttachment> (*on, row.onButton, tree().undoManager);
        setToggleText (row.onButton);
        addAndMakeVisible (row.onButton);

        if (b == 1)
            continue; // the middle band is always a bell
        row.type = tree().getParameter (eqTypeId (b));
        row.typeButton.setComponentID (band + "Type");
        row.typeButton.setColour (juce::TextButton::textColourOffId, Palette::text);
        row.typeButton.onClick = [type = row.type] {
            if (type != nullptr)
            {
                type->beginChangeGesture();
                type->setValueNotifyingHost (type->getValue() > 0.5f ? 0.0f : 1.0f);
                type->endChangeGesture();
            }
        };
        addAndMakeVisible (row.typeButton);
    }
}

void EmberforgeEditor::buildGatePanel()
{
    static const std::array<std::pair<const char*, const char*>, 7> gateControls { {
        { "gateThreshold", "THRESH" }, { "gateRange", "RANGE" }, { "gateRatio", "RATIO" },
        { "gateAttack", "ATTACK" }, { "gateHold", "HOLD" }, { "gateRelease", "RELEASE" }, { "gateClose", "CLOSE" },
    } };
    for (size_t i = 0; i < gateControls.size(); ++i)
    {
        gateCells[i] = std::make_unique<KnobCell> (tree(), gateControls[i].first, gateControls[i].second, false);
        gateCells[i]->setComponentID (gateControls[i].first);
        gateCells[i]->slider.setColour (juce::Slider::thumbColourId, Palette::accent);
        addChildComponent (*gateCells[i]);
    }

    gateOnButton.setComponentID ("gateOnButton");
    makeOnOffButton (gateOnButton, Palette::accent);
    if (auto* on = tree().getParameter ("gateOn"))
        gateOnAttachment = std::make_unique<juce::ButtonParameterAttachment> (*on, gateOnButton, tree().undoManager);
    setToggleText (gateOnButton);
    gateOnButton.setTooltip ("Input gate before the engine: quiets noise, bleed and hum between notes");
    addChildComponent (gateOnButton);
    gateScope.setCurveColour (Palette::accent);
    addChildComponent (gateScope);
}

//==============================================================================
void EmberforgeEditor::stepEngine (int delta)
{
    const int n = engineBox.getNumItems();
    if (n == 0)
        return;
    const int s = engineBox.getSelectedItemIndex();
    const int next = (((s < 0 ? n : n + s) + delta) % n + n) % n;
    engineBox.setSelectedId (engineBox.getItemId (next), juce::sendNotificationSync);
}

void EmberforgeEditor::rebuildPresetMenu()
{
    lastPresetEngine = processor.engineIndex();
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
            const auto category = sub.isEmpty() ? top : top + " / " + sub;
            juce::PopupMenu subMenu;
            for (int i : indices)
                if (juce::String (bank[size_t (i)].category) == category)
                    subMenu.addItem (i + 1, bank[size_t (i)].name);
            topMenu.addSubMenu (sub.isEmpty() ? top : sub, subMenu);
        }
        root->addSubMenu (top, topMenu);
    }
}

void EmberforgeEditor::showPage (int engine)
{
    lastEngine = engine;
    for (auto& section : sections)
        for (auto& cell : section.cells)
            cell->setVisible (section.page == -1 || section.page == engine);
    resized();
    currentAccent = juce::Colour (engineTable[size_t (juce::jlimit (0, numEngines - 1, engine))].accentColour);
    for (auto& section : sections)
        for (auto& cell : section.cells)
            cell->slider.setColour (juce::Slider::thumbColourId, currentAccent);
    repaint();
}

void EmberforgeEditor::showPresetOf (int engine)
{
    const int program = processor.currentProgramIndex();
    if (program == lastPresetIndex)
        return;
    lastPresetIndex = program;

    const auto& bank = factoryPresets();
    if (program >= 0 && program < int (bank.size()) && bank[size_t (program)].engine == engine)
    {
        const auto& preset = bank[size_t (program)];
        presetBox.setSelectedId (program + 1, juce::dontSendNotification);
        presetBox.setText (topCategory (preset.category) + "  " + preset.name, juce::dontSendNotification);
    }
    else
    {
        presetBox.setText ({}, juce::dontSendNotification);
    }
}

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

void EmberforgeEditor::timerCallback()
{
    const int engine = processor.engineIndex();
    if (engine != lastEngine)
        showPage (engine);
    if (engine != lastPresetEngine)
    {
        rebuildPresetMenu();
        lastPresetIndex = -2;
    }
    showPresetOf (engine);
    followBandTypes();
}
