#pragma once

// The one drawing style of the editor: dark flat panels, thin outlines, one warm accent.

#include <juce_gui_basics/juce_gui_basics.h>

class CorvenneLookAndFeel : public juce::LookAndFeel_V4
{
public:
    CorvenneLookAndFeel();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void drawComboBoxTextWhenNothingSelected (juce::Graphics&, juce::ComboBox&, juce::Label&) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float startAngle, float endAngle, juce::Slider&) override;

    // The colours and rectangles drawButtonBackground uses, apart so that they can be checked
    // without reading pixels back.
    struct ButtonOutline
    {
        juce::Colour colour;
        float thickness;
        juce::Rectangle<float> area;
    };
    static juce::Colour buttonFill (const juce::Button&, bool highlighted, bool down);
    static ButtonOutline buttonOutline (const juce::Button&);

    // Where drawPopupMenuItem puts an item's text and tick in a given item area.
    struct PopupItemLayout
    {
        juce::Rectangle<int> text;
        int tickWidth, tickHeight;
    };
    static PopupItemLayout popupItemLayout (juce::Rectangle<int> area);
};
