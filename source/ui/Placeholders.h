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

// The wet EQ display's place.
struct WetEQDisplay : FilledPlaceholder
{
    WetEQDisplay() : FilledPlaceholder ("eqDisplay", Palette::background) {}
};

// The gate scope's place, shown instead of the wet EQ display in the gate view.
struct GateScope : FilledPlaceholder
{
    GateScope() : FilledPlaceholder ("gateScope", Palette::background) {}
};

// The gain meter's place; it lets clicks through, as the meter will.
struct GainMeter : FilledPlaceholder
{
    GainMeter() : FilledPlaceholder ("gainMeter", Palette::panel) { setInterceptsMouseClicks (false, false); }
};

// The settings layer over the whole editor: darkens it while shown, and any click on it hides it.
struct SettingsOverlay : juce::Component
{
    SettingsOverlay() { setComponentID ("settingsOverlay"); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xCC000000)); }
    void mouseDown (const juce::MouseEvent&) override { setVisible (false); }
};
