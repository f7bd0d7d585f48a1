#pragma once

// A transparent layer over the whole editor whose one visible element is the update badge: a
// small pulsing pill in the bottom-right corner of the wet EQ display while a newer version is
// published. A click on it opens the download page and dismisses it for this plug-in instance;
// everywhere else clicks pass through to the editor below.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class CornerLayer : public juce::Component, public juce::Timer
{
public:
    static constexpr int idleIntervalMs = 500, pulseIntervalMs = 40, stateCheckSpacingMs = 480;

    // How an address reaches the browser; the tests replace it so that no browser starts.
    using BrowserOpener = std::function<void (const juce::URL&)>;
    static BrowserOpener& browserOpener();

    CornerLayer();
    ~CornerLayer() override;

    // The wet EQ display's bounds, which the badge sits in.
    void setAnchorBounds (juce::Rectangle<int> bounds);
    // The processor's flag that keeps the badge dismissed for the life of the instance.
    void setDismissedFlag (bool* flag) { updateDismissed = flag; }

    juce::Rectangle<int> getBadgeBounds() const { return badgeBounds; }
    bool isBadgeShown() const { return badgeShown; }

    // What a release at this position does (the mouse handler's whole work).
    void releaseAt (juce::Point<int> position);

    void paint (juce::Graphics& g) override;
    bool hitTest (int x, int y) override;
    juce::MouseCursor getMouseCursor() override;
    void mouseUp (const juce::MouseEvent& e) override { releaseAt (e.getPosition()); }
    void timerCallback() override;

private:
    bool badgeWanted() const;
    void updateClickThrough();

    juce::Rectangle<int> anchorBounds, badgeBounds;
    bool badgeShown = false;
    juce::uint32 lastStateCheckMs = 0;
    bool* updateDismissed = nullptr;
};
