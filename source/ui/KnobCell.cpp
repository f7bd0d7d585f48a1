/*
 * Ties one parameter to a knob or combo box and turns mouse, wheel, keys and typed text into
 * parameter changes. Drags and wheel turns go through the framework's slider and its attachment,
 * while keys and typed values go through setAsGesture, after which the attachment moves the knob.
 * A click on the value text opens one reusable text box, which applyEntry reads and closeEntry
 * hides. Layout and width depend on isCombo, which the constructor settles, and on knobSize and
 * minWidth, which are plain fields: after changing them the caller must lay the cell out again.
 */
#include "KnobCell.h"

#include "FontCompat.h"
#include "Palette.h"
#include "core/ParamTable.h"

namespace
{
constexpr int labelHeight = 14;
constexpr int valueBoxWidth = 70, valueBoxHeight = 16;
constexpr int valueBoxRoom = 18; // the value box under the knob, with a pixel either side
constexpr int maxValueTextLength = 8;

// Tells a number from a word, so that a value shown as a word gets no unit after it.
bool hasDigit (const juce::String& s) { return s.containsAnyOf ("0123456789"); }

// Reaches the slider's value box, which the framework creates and owns.
const juce::Label* valueBoxOf (const juce::Slider& slider)
{
    // Searched for on each use and not stored, because the slider can rebuild its box when the
    // look and feel changes. Null when there is no box, which callers must check.
    for (auto* child : slider.getChildren())
        if (auto* l = dynamic_cast<const juce::Label*> (child))
            return l;
    return nullptr;
}
// The framework's box tells of Enter and Escape by message; this one at once, while the key is
// being handled, so nothing else can happen to the box in between.
struct ValueEntry : juce::TextEditor
{
    std::function<void()> onEnter, onEscape;
    ValueEntry() : juce::TextEditor ("entry") {}
    void returnPressed() override
    {
        if (onEnter)
            onEnter();
    }
    void escapePressed() override
    {
        if (onEscape)
            onEscape();
    }
};
} // namespace

KnobCell::KnobCell (juce::AudioProcessorValueTreeState& state, const juce::String& id, const juce::String& labelText,
                    bool useComboForChoice)
    : paramID (id)
{
    auto* param = state.getParameter (paramID);
    slider.parameter = param;
    specIndex = findParam (paramID.toStdString());
    if (param != nullptr)
        sliderAttachment = std::make_unique<juce::SliderParameterAttachment> (*param, slider, state.undoManager);

    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // The slider's own box is read-only; typing happens in the separate entry that openEntry lays
    // over it.
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, true, valueBoxWidth, valueBoxHeight);
    slider.setColour (juce::Slider::textBoxTextColourId, Palette::text);

    if (param != nullptr)
    {
        // Must follow the attachment, which installs a text function of its own. The value is
        // snapped before it is turned into text, so the knob shows only legal values. With an
        // empty label a number ends in a space, which is why the tooltip and the entry trim the
        // result.
        slider.textFromValueFunction = [param] (double v) {
            const auto& range = param->getNormalisableRange();
            const auto t = param->getText (range.convertTo0to1 (range.snapToLegalValue (float (v))), maxValueTextLength);
            return hasDigit (t) ? t + " " + param->getLabel() : t;
        };
        slider.setDoubleClickReturnValue (true, double (param->convertFrom0to1 (param->getDefaultValue())));

        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param); choice != nullptr && choice->choices.size() > 1)
            slider.getProperties().set ("steps", choice->choices.size());

        // The text on show was made by the attachment's function, so it is made again with the new
        // one.
        slider.updateText();
    }
    addAndMakeVisible (slider);
    if (param != nullptr && specIndex >= 0)
    {
        // Its host name, what it does and where it starts.
        const auto& spec = paramTable()[size_t (specIndex)];
        const auto defaultText = slider.textFromValueFunction (double (param->convertFrom0to1 (param->getDefaultValue()))).trim();
        const juce::String tip = juce::String (spec.name) + ": " + juce::String (spec.description) + " (default " + defaultText + ")";
        slider.setTooltip (tip);
        box.setTooltip (tip);
        if (auto* valueText = const_cast<juce::Label*> (valueBoxOf (slider)))
            valueText->setTooltip (tip + ". Click to type a value.");
    }
    slider.addMouseListener (this, true); // a click on the value text opens the text box

    label.setText (labelText, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setFont (cvn::fonts::withHeight (11.0f));
    label.setColour (juce::Label::textColourId, Palette::textMuted);
    label.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (label);

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param); useComboForChoice && choice != nullptr)
    {
        isCombo = true;
        // Ids start at 1 because a combo box keeps 0 for no selection.
        for (int i = 0; i < choice->choices.size(); ++i)
            if (choice->choices[i].isNotEmpty())
                box.addItem (choice->choices[i], i + 1);
        box.setJustificationType (juce::Justification::centred);
        // Made after the items are added, since the attachment selects the current choice as it is
        // created.
        comboAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (state, paramID, box);
        slider.setVisible (false);
        addAndMakeVisible (box);
    }
}

KnobCell::~KnobCell()
{
    // The slider is a member and outlives this body, so the cell stops listening before its own
    // parts are destroyed.
    slider.removeMouseListener (this);
}

//==============================================================================
void KnobSlider::mouseDown (const juce::MouseEvent& e)
{
    // Both points start at the press, so an offset left by an earlier Shift drag is not carried
    // into this one.
    lastRaw = effective = e.position;
    juce::Slider::mouseDown (e);
}

void KnobSlider::mouseDrag (const juce::MouseEvent& e)
{
    // The slider measures the drag from where it started: it is shown a mouse that travels a
    // tenth as far for as long as Shift is held.
    effective += (e.position - lastRaw) * float (e.mods.isShiftDown() ? fineFactor : 1.0);
    // Adding up each small move lets Shift go down or up in mid-drag without a jump: 50 pixels
    // plain and then 50 with Shift count as 55.
    lastRaw = e.position;
    juce::Slider::mouseDrag (e.withNewPosition (effective));
}

void KnobSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    auto scaled = wheel;
    if (e.mods.isShiftDown())
    {
        scaled.deltaX *= float (fineFactor);
        scaled.deltaY *= float (fineFactor);
    }
    juce::Slider::mouseWheelMove (e, scaled);
}

// Takes a position from 0 to 1 and holds it within those ends. Begin and end must stay paired
// around the change so that the host sees one complete edit. Does nothing without a parameter.
void KnobSlider::setAsGesture (float normalised)
{
    if (parameter == nullptr)
        return;
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalised));
    parameter->endChangeGesture();
}

bool KnobSlider::keyPressed (const juce::KeyPress& key)
{
    // Returning false lets the key travel on to the parent components.
    if (parameter == nullptr || ! isEnabled())
        return false;
    const int code = key.getKeyCode();
    const bool fine = key.getModifiers().isShiftDown();
    const auto& range = parameter->getNormalisableRange();
    const float now = parameter->getValue();
    const int steps = parameter->getNumSteps();
    const bool discrete = parameter->isDiscrete() && steps > 1 && steps < 1000;
    // Positions are evenly spaced from 0 to 1, so five of them lie 0.25 apart.
    const double choiceStep = discrete ? 1.0 / double (steps - 1) : 0.0;

    const auto move = [&] (double proportion, int direction) {
        // A step smaller than one choice would snap back. With five choices, an arrow's 0.01 is
        // raised to 0.25 and moves from 0.5 to 0.75; Shift makes no difference here.
        if (discrete)
            proportion = std::max (proportion, choiceStep);
        const float target = juce::jlimit (0.0f, 1.0f, now + float (proportion) * float (direction));
        float real = range.snapToLegalValue (range.convertFrom0to1 (target));
        const float current = range.snapToLegalValue (range.convertFrom0to1 (now));
        // On a linear range of 0 to 100 with interval 1, Shift and an arrow at 50 aim for 50.1,
        // which snaps to 50, so the value goes to 51 instead. At either end the snap holds it
        // inside the range.
        if (std::abs (real - current) <= 0.0f && range.interval > 0.0f) // snapped back: one interval on
            real = range.snapToLegalValue (current + range.interval * float (direction));
        return range.convertTo0to1 (real);
    };

    float next = now;
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        next = move (fine ? arrowStep * fineFactor : arrowStep, +1);
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        next = move (fine ? arrowStep * fineFactor : arrowStep, -1);
    else if (code == juce::KeyPress::pageUpKey)
        next = move (pageStep, +1);
    else if (code == juce::KeyPress::pageDownKey)
        next = move (pageStep, -1);
    else if (code == juce::KeyPress::homeKey)
        next = 0.0f;
    else if (code == juce::KeyPress::endKey)
        next = 1.0f;
    else if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
        next = parameter->getDefaultValue();
    else
        return false;
    setAsGesture (next);
    return true;
}

//==============================================================================
void KnobCell::mouseUp (const juce::MouseEvent& e)
{
    // The cell hears its own clicks as well as those of the slider's children, so the source has
    // to be a label inside the slider. The caption is a label too, but not the slider's.
    const bool onValueText = e.eventComponent != &slider && dynamic_cast<juce::Label*> (e.eventComponent) != nullptr
                             && slider.isParentOf (e.eventComponent);
    if (onValueText && e.mouseWasClicked() && ! e.mods.isPopupMenu() && ! isCombo)
        openEntry();
}

void KnobCell::openEntry()
{
    const auto* valueBox = valueBoxOf (slider);
    // The table row is needed too, because applyEntry reads the typed text by it.
    if (valueBox == nullptr || slider.parameter == nullptr || specIndex < 0)
        return;
    if (entry == nullptr)
    {
        auto made = std::make_unique<ValueEntry>();
        made->onEnter = [this] { applyEntry(); };
        made->onEscape = [this] { closeEntry(); };
        entry = std::move (made);
        entry->setComponentID ("valueEntry");
        entry->setJustification (juce::Justification::centred);
        entry->setColour (juce::TextEditor::backgroundColourId, Palette::surface);
        entry->setColour (juce::TextEditor::textColourId, Palette::text);
        entry->setColour (juce::TextEditor::outlineColourId, Palette::outline);
        entry->setColour (juce::TextEditor::focusedOutlineColourId, Palette::accent);
        entry->setSelectAllWhenFocused (true);
        // Leaving the box drops the typed text. Focus is not pulled back to the knob, or it would
        // be taken from whatever the user went to.
        entry->onFocusLost = [this] { closeEntry (false); };
        addChildComponent (*entry);
    }
    entry->setFont (valueBox->getFont());
    entry->setIndents (2, 0);
    // The value box lies inside the slider, so its bounds are converted to the cell's coordinates.
    entry->setBounds (getLocalArea (valueBox, valueBox->getLocalBounds()));
    entry->setText (slider.getTextFromValue (slider.getValue()).trim(), false);
    // Shown before it asks for focus, as a hidden component cannot take the keyboard.
    entry->setVisible (true);
    entry->grabKeyboardFocus();
    entry->selectAll();
}

bool KnobCell::applyEntry()
{
    if (! entryIsOpen() || slider.parameter == nullptr || specIndex < 0)
        return false;
    const auto value = parseValueText (paramTable()[size_t (specIndex)], entry->getText().toStdString());
    if (! value)
    {
        // Nothing changes; the box flashes and stays open for another try.
        flashTicks = 6;
        entry->setColour (juce::TextEditor::backgroundColourId, Palette::red.withAlpha (0.45f));
        entry->repaint();
        // Six ticks of 60 ms make the flash last about 0.36 s; another failed try starts the count
        // again.
        startTimer (60);
        entry->selectAll();
        return false;
    }
    const auto& range = slider.parameter->getNormalisableRange();
    // A number beyond the range is held at the nearer end and not refused: 150 on a range of 0 to
    // 100 gives 100.
    const float real = range.snapToLegalValue (juce::jlimit (range.start, range.end, *value));
    slider.setAsGesture (range.convertTo0to1 (real));
    closeEntry();
    return true;
}

void KnobCell::closeEntry (bool backToKnob)
{
    // Hiding the box also takes its focus, which calls this again through onFocusLost; the box is
    // hidden by then, so that second call ends here. The box is hidden and not deleted because
    // this can run inside its own key handler.
    if (! entryIsOpen())
        return;
    entry->setVisible (false);
    if (backToKnob && slider.getWantsKeyboardFocus() && slider.isShowing())
        slider.grabKeyboardFocus(); // back to the knob it was typed for
}

void KnobCell::timerCallback()
{
    if (--flashTicks > 0 || entry == nullptr)
        return;
    stopTimer();
    // Done even if the box has been closed meanwhile, so that it does not open red next time.
    entry->setColour (juce::TextEditor::backgroundColourId, Palette::surface);
    entry->repaint();
}

void KnobCell::resized()
{
    const int w = getWidth(), h = getHeight();
    const int lh = std::min (h, labelHeight);
    label.setBounds (0, 0, w, lh);
    const int rest = h - lh;

    if (isCombo)
    {
        const int bh = rest < 28 ? rest - 4 : 24;
        box.setBounds (2, lh + 2, std::max (0, w - 4), std::max (0, bh));
        return;
    }

    // In a cell 100 by 120, 106 is left under the caption and the knob gets min(74, 88, 100) = 74.
    // The slider is widened to 80 so that the 70-wide value box fits, and lands at x 10, y 21 with
    // height 92.
    const int d = std::min ({ knobSize, rest - valueBoxRoom, w });
    const int sw = std::min (std::max (d, 80), w);
    slider.setBounds ((w - sw) / 2, lh + (rest - d - valueBoxRoom) / 2, sw, d + valueBoxRoom);
}

int KnobCell::getBestWidth() const
{
    const int lw = cvn::fonts::glyphBoxWidth (label.getFont(), label.getText());

    if (isCombo)
    {
        auto& lf = box.getLookAndFeel();
        const auto font = lf.getComboBoxFont (const_cast<juce::ComboBox&> (box));
        int widest = lw;
        // Only the items get the extra 30; an item 60 wide asks for 98 in all, unless the caption
        // or another item is wider.
        for (int i = 0; i < box.getNumItems(); ++i)
            widest = std::max (widest, cvn::fonts::glyphBoxWidth (font, box.getItemText (i)) + 30);
        return widest + 8;
    }

    int u = std::max (minWidth, lw);
    const auto* valueBox = valueBoxOf (slider);
    if (valueBox != nullptr && slider.textFromValueFunction)
    {
        auto& valueLabel = const_cast<juce::Label&> (*valueBox);
        const auto font = valueLabel.getLookAndFeel().getLabelFont (valueLabel);
        // Measures the text at 41 evenly spaced knob positions, ends included, instead of trying
        // each possible value. The casts are needed because the framework's calls are not const.
        for (int i = 0; i <= 40; ++i)
        {
            const double v = const_cast<KnobSlider&> (slider).proportionOfLengthToValue (double (i) / 40.0);
            u = std::max (u, cvn::fonts::glyphBoxWidth (font, slider.textFromValueFunction (v)));
        }
    }
    return u + 8;
}
