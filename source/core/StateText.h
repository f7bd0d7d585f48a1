#pragma once

// Reading numbers out of saved settings (the plug-in's state, user preset files), where the text
// may be damaged.

#include <juce_core/juce_core.h>

#include <optional>

// The whole text must be a number; the framework's own reading would take "abc" or "" as 0.
std::optional<double> strictNumber (const juce::var& value);
