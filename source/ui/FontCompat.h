#pragma once

// The font calls whose shape changed between framework versions 7 and 8, in one place, so the
// editor code reads the same on both.

#include <juce_graphics/juce_graphics.h>

namespace cvn::fonts
{
inline juce::Font withHeight (float height)
{
   #if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (height));
   #else
    return juce::Font (height);
   #endif
}

inline juce::Font boldWithHeight (float height)
{
   #if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (height, juce::Font::bold));
   #else
    return juce::Font (height, juce::Font::bold);
   #endif
}

inline float textWidth (const juce::Font& font, const juce::String& text)
{
   #if JUCE_MAJOR_VERSION >= 8
    return juce::TextLayout::getStringWidth (font, text);
   #else
    return font.getStringWidthFloat (text);
   #endif
}
} // namespace cvn::fonts
