#pragma once

// A left click delivered to whatever window lies under a point of the X display, as the X server
// would deliver a real one: for driving an embedded plug-in editor, whose components a host
// cannot reach.

#include <juce_core/juce_core.h>

// Presses and releases the left button at the point (root window coordinates) on the display
// DISPLAY names. False when the display or the window under the point cannot be found.
bool clickOnDisplay (int x, int y);
