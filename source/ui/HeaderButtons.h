#pragma once

// The small controls at the header's right: undo and redo arrows, the A/B switch with the active
// half lit, and the copy button ("A→B" while A is showing). Drawn in the editor's own style: the
// look and feel's button face, glyphs as paths so no font needs an arrow.

#include <juce_gui_basics/juce_gui_basics.h>

class HeaderGlyphButton : public juce::Button
{
public:
    enum class Glyph { undo, redo };
    HeaderGlyphButton (const juce::String& name, Glyph glyphToDraw);
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    Glyph glyph;
};

class AbSwitchButton : public juce::Button
{
public:
    AbSwitchButton();
    void setActiveSlot (int slot);
    int activeSlot() const { return active; }
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    int active = 0;
};

class AbCopyButton : public juce::Button
{
public:
    AbCopyButton();
    void setActiveSlot (int slot); // copies from the active slot to the other
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    int active = 0;
};

// The face every one of them shares: the look and feel's button background, glyph colour by state.
juce::Colour headerGlyphColour (const juce::Button&, bool highlighted);

// The preset selector: a combo box whose menu is built afresh each time it opens (the user folder
// may have changed) and whose every choice reaches `onChoose`, the one already showing included,
// so that choosing the loaded preset again takes back what was changed since.
class PresetComboBox : public juce::ComboBox
{
public:
    std::function<void()> onPopup;
    std::function<void (int)> onChoose;
    int tickedId = 0; // the item that shows as loaded
    void showPopup() override;
};
