#pragma once

// The font calls whose shape changed between framework versions 7 and 8, in one place, so the
// editor code reads the same on both. Every font is the framework's default typeface.

#include <juce_graphics/juce_graphics.h>

#include <cmath>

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

// Width of the glyph box of the text laid out on one line, whitespace included, rounded up: what
// the layout sizes cells and section titles by.
inline int glyphBoxWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return int (std::ceil (glyphs.getBoundingBox (0, -1, true).getWidth()));
}
} // namespace cvn::fonts
