#pragma once

// One parameter's control: a caption over a knob with its value box, or over a combo box for a
// choice parameter when asked for. Reports the width its texts need, so that whole rows of
// cells can be laid out to fit.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

// The knob: Shift makes a drag or a wheel turn move a tenth as far; with the keyboard focus the
// arrows step (Shift: a tenth of a step), Page Up/Down move a tenth of the range, Home/End go to
// the ends and Delete/Backspace to the default. Each key is one gesture for the host.
class KnobSlider : public juce::Slider
{
public:
    static constexpr double fineFactor = 0.1;
    static constexpr double arrowStep = 0.01;  // of the range
    static constexpr double pageStep = 0.1;

    juce::RangedAudioParameter* parameter = nullptr;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }

    // Sets the parameter to a normalised value as one gesture, as the host records an edit.
    void setAsGesture (float normalised);

private:
    juce::Point<float> lastRaw, effective; // the mouse as the slider sees it: Shift scales its travel
};

class KnobCell : public juce::Component, private juce::Timer
{
public:
    KnobCell (juce::AudioProcessorValueTreeState& state, const juce::String& paramID, const juce::String& labelText,
              bool useComboForChoice);
    ~KnobCell() override;

    void resized() override;
    int getBestWidth() const;

    // The in-place text box over the value, opened by a click on the value text.
    void openEntry();
    bool entryIsOpen() const { return entry != nullptr && entry->isVisible(); }
    juce::TextEditor* getEntry() { return entry.get(); }
    // Applies the typed text when it reads as a value (one gesture) and closes the box; flashes
    // it and keeps it open when it does not. Says whether it applied.
    bool applyEntry();
    void closeEntry (bool backToKnob = true);
    bool isFlashing() const { return flashTicks > 0; }

    int knobSize = 74; // largest knob diameter, set by the page layout
    int minWidth = 52; // narrowest a knob cell asks to be
    juce::String paramID;
    KnobSlider slider;
    bool isCombo = false;

    const juce::Label& caption() const { return label; }
    const juce::ComboBox& comboBox() const { return box; }

private:
    juce::Label label;
    std::unique_ptr<juce::SliderParameterAttachment> sliderAttachment;
    juce::ComboBox box;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> comboAttachment;
    std::unique_ptr<juce::TextEditor> entry;
    int flashTicks = 0;
    int specIndex = -1; // the parameter's place in the parameter table

    void mouseUp (const juce::MouseEvent&) override;
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobCell)
};
