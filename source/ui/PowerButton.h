#pragma once

// A small toggle drawn as a power glyph: dim while off, lit in the warning colour while on.

#include <juce_gui_basics/juce_gui_basics.h>

class PowerButton : public juce::Button
{
public:
    PowerButton();
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    // A light only: shows its state, keeps its tooltip, takes no clicks and no hover look (the
    // editor's focus order leaves it out). A disabled button would do, but the framework's 8.0
    // one no longer takes a new state.
    void setLightOnly (bool lightOnly);
    bool isLightOnly() const { return lightOnly; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

private:
    bool lightOnly = false;
};
