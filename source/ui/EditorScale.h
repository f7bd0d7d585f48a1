#pragma once

// The editor's size as a scale of its 920 x 520 design: the sizes the settings layer offers, the
// range the corner and the host may drag it through, and the size a new instance opens at, kept
// in a small file in the maker's settings folder.

#include <juce_core/juce_core.h>

#include <array>

namespace editorscale
{
constexpr float smallest = 0.75f, largest = 2.0f;
constexpr std::array<int, 5> offeredPercents { 75, 100, 125, 150, 200 };

float clamped (float scale);

// The folder's file, beside the update check's files.
juce::File settingsFile();

// The size new instances open at: the last one chosen on this machine, else 100 %.
float rememberedDefault();
void rememberAsDefault (float scale);
} // namespace editorscale
