#include "KnobCell.h"

#include "FontCompat.h"
#include "Palette.h"

namespace
{
constexpr int labelHeight = 14;
constexpr int valueBoxWidth = 70, valueBoxHeight = 16;
constexpr int valueBoxRoom = 18; // the value box under the knob, with a pixel either side
constexpr int maxValueTextLength = 8;

bool hasDigit (const juce::String& s) { return s.containsAnyOf ("0123456789"); }

// Reaches the slider's value box, which the framework creates and owns.
const juce::Label* valueBoxOf (const juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* l = dynamic_cast<const juce::Label*> (child))
            return l;
    return nullptr;
}
} // namespace

KnobCell::KnobCell (juce::AudioProcessorValueTreeState& state, const juce::String& id, const juce::String& labelText,
                    bool useComboForChoice)
    : paramID (id)
{
    auto* param = state.getParameter (paramID);
    if (param != nullptr)
        sliderAttachment = std::make_unique<juce::SliderParameterAttachment> (*param, slider, state.undoManager);

    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, true, valueBoxWidth, valueBoxHeight);
    slider.setColour (juce::Slider::textBoxTextColourId, Palette::text);

    if (param != nullptr)
    {
        slider.textFromValueFunction = [param] (double v) {
            const auto& range = param->getNormalisableRange();
            const auto t = param->getText (range.convertTo0to1 (range.snapToLegalValue (float (v))), maxValueTextLength);
            return hasDigit (t) ? t + " " + param->getLabel() : t;
        };
        slider.setDoubleClickReturnValue (true, double (param->convertFrom0to1 (param->getDefaultValue())));

        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param); choice != nullptr && choice->choices.size() > 1)
            slider.getProperties().set ("steps", choice->choices.size());

        slider.updateText();
    }
    addAndMakeVisible (slider);

    label.setText (labelText, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setFont (cvn::fonts::withHeight (11.0f));
    label.setColour (juce::Label::textColourId, Palette::textMuted);
    label.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (label);

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param); useComboForChoice && choice != nullptr)
    {
        isCombo = true;
        for (int i = 0; i < choice->choices.size(); ++i)
            if (choice->choices[i].isNotEmpty())
                box.addItem (choice->choices[i], i + 1);
        box.setJustificationType (juce::Justification::centred);
        comboAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (state, paramID, box);
        slider.setVisible (false);
        addAndMakeVisible (box);
    }
}

KnobCell::~KnobCell() = default;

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
        for (int i = 0; i <= 40; ++i)
        {
            const double v = const_cast<juce::Slider&> (slider).proportionOfLengthToValue (double (i) / 40.0);
            u = std::max (u, cvn::fonts::glyphBoxWidth (font, slider.textFromValueFunction (v)));
        }
    }
    return u + 8;
}
