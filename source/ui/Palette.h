/*
 * Gives the interface's colours their names as constants shared by all files that include it.
 * Values are written alpha first, then red, green and blue, so a leading FF is opaque.
 */
#pragma once

// The editor's one colour set. Every component draws from these; the look and feel installs
// them as the framework's colour ids.

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace Palette
{
inline const juce::Colour background { 0xFF0B0D14 };
inline const juce::Colour panel { 0xFF13161F };
inline const juce::Colour surface { 0xFF1B1F2C };
inline const juce::Colour track { 0xFF242838 };
inline const juce::Colour outline { 0xFF323850 };
inline const juce::Colour grid { 0xFF4A5270 };
inline const juce::Colour textDim { 0xFF5A6480 };
inline const juce::Colour textMuted { 0xFF8A95B8 };
inline const juce::Colour textSoft { 0xFFCAD2E8 };
// The same red, green and blue as textSoft at 16/255, about 6% opacity; change the two together.
inline const juce::Colour textSoftFaint { 0x10CAD2E8 };
inline const juce::Colour text { 0xFFE8EDF8 };
inline const juce::Colour accent { 0xFFFFDF5E };
inline const juce::Colour accentDim { 0xFF8C7A33 };
inline const juce::Colour green { 0xFF4AE080 };
inline const juce::Colour red { 0xFFE05A4A };
inline const juce::Colour blue { 0xFF4499DD };
inline const juce::Colour blueFill { 0x221E6AAA };
inline const juce::Colour band1 { 0xFF6F9FCC };
inline const juce::Colour band2 { 0xFFD08A5E };
inline const juce::Colour band3 { 0xFF7FBFA6 };

// Holds copies, so it must stay below the three band colours; index 0 is band1.
inline const std::array<juce::Colour, 3> bands { band1, band2, band3 };
} // namespace Palette
