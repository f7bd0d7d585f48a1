#pragma once

// The settings layer over the whole editor: darkens it and shows a card with the logo, a link to
// the maker's site, one combo box per settings row and the version. A click outside the card or
// on its X hides it.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class SettingsOverlay : public juce::Component
{
public:
    struct Row
    {
        juce::String label;
        juce::String paramID; // the choice parameter the box is bound to
        juce::StringArray choices;
        juce::String tooltip;
    };

    static constexpr int cardWidth = 360;
    static constexpr int rowPitch = 34;

    SettingsOverlay();
    static juce::String makerSite();
    ~SettingsOverlay() override;

    // Once, by the editor; ends hidden.
    void init (juce::AudioProcessorValueTreeState& state, const std::vector<Row>& rows, const juce::String& versionText);

    // A row of its own after the parameter rows, for a choice that is no parameter (the editor's
    // size): its box shows the chosen item and calls back with the chosen index.
    void addChoiceRow (const juce::String& label, const juce::StringArray& choices, const juce::String& tooltip,
                       std::function<void (int)> onChoose);
    void showChoice (int row, int index);

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void visibilityChanged() override;

    juce::Rectangle<int> getCardBounds() const { return cardBounds; }
    juce::Rectangle<int> getLogoBounds() const { return logoBounds; }
    int getNumRows() const { return int (rowControls.size()); }
    juce::ComboBox& rowBox (int row) { return rowControls[size_t (row)]->box; }
    juce::TextButton& getCloseButton() { return closeButton; }
    juce::HyperlinkButton& getSiteLink() { return siteLink; }

private:
    struct RowControl
    {
        juce::String label;
        juce::ComboBox box;
        // Declared after the box, so it is destroyed first.
        std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> attachment;
    };

    std::vector<std::unique_ptr<RowControl>> rowControls;
    std::unique_ptr<juce::Drawable> logo;
    juce::String version;
    juce::TextButton closeButton { "X" };
    // Given its URL at construction: the framework's URL assignment (setURL) copies an empty
    // memory block with a null memcpy, which the undefined-behaviour sanitizer reports.
    juce::HyperlinkButton siteLink;
    juce::Rectangle<int> cardBounds, logoBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsOverlay)
};
