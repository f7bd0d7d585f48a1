#pragma once

// Tells the X window manager the sizes and the shape a top-level window may take. The framework
// sets a window's size hints and then replaces them by a plain size on every move, so a desktop
// could stretch the standalone window to any size; this says min, max and aspect again.

#include <juce_gui_basics/juce_gui_basics.h>

namespace windowhints
{
// The window of `peer`, whose content is `content` (the rest of it, a title bar say, stays fixed):
// content sizes from minimum to maximum at the aspect of minimum. False where there is no X.
bool tellSizeRange (juce::ComponentPeer& peer, juce::Rectangle<int> windowBounds, juce::Rectangle<int> contentBounds,
                    juce::Point<int> minimum, juce::Point<int> maximum);
} // namespace windowhints
