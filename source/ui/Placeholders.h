#pragma once

// Plain stand-ins for the displays that join the frame later: each holds its place, bounds and
// child order in the editor and draws only its background.

#include "Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

class FilledPlaceholder : public juce::Component
{
public:
    FilledPlaceholder (const juce::String& id, juce::Colour fill) : colour (fill)
    {
        setComponentID (id);
        setOpaque (fill.isOpaque());
    }
    void paint (juce::Graphics& g) override { g.fillAll (colour); }

private:
    juce::Colour colour;
};

// The transparent layer over the whole editor that will carry the update badge; lets every
// click through.
struct CornerLayer : juce::Component
{
    CornerLayer()
    {
        setComponentID ("cornerLayer");
        setInterceptsMouseClicks (false, false);
    }
};
