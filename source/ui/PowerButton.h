#pragma once

// A small toggle drawn as a power glyph: dim while off, lit in the warning colour while on.

#include <juce_gui_basics/juce_gui_basics.h>

class PowerButton : public juce::Button
{
public:
    PowerButton();
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};
