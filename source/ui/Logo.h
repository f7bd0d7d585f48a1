#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The maker's mark, in the accent colour: an anvil with a three-tongued flame and sparks.
// Null when the embedded drawing does not parse. Every caller makes its own.
std::unique_ptr<juce::Drawable> createLogoDrawable();

// The drawing's SVG text (view box 583 x 318 units at 984, 90).
const char* logoSvgText();
