#pragma once

// One parameter's control: a caption over a knob with its value box, or over a combo box for a
// choice parameter when asked for. Reports the width its texts need, so that whole rows of
// cells can be laid out to fit.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class KnobCell : public juce::Component
{
public:
    KnobCell (juce::AudioProcessorValueTreeState& state, const juce::String& paramID, const juce::String& labelText,
              bool useComboForChoice);
    ~KnobCell() override;

    void resized() override;
    int getBestWidth() const;

    int knobSize = 74; // largest knob diameter, set by the page layout
    int minWidth = 52; // narrowest a knob cell asks to be
    juce::String paramID;
    juce::Slider slider;
    bool isCombo = false;

    const juce::Label& caption() const { return label; }
    const juce::ComboBox& comboBox() const { return box; }

private:
    juce::Label label;
    std::unique_ptr<juce::SliderParameterAttachment> sliderAttachment;
    juce::ComboBox box;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> comboAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobCell)
};
