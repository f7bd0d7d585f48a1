#pragma once

#include <juce_core/juce_core.h>

#include <string>

// A path as the program's messages show it: in full, in double quotes.
inline std::string quoted (const juce::File& file) { return "\"" + file.getFullPathName().toStdString() + "\""; }
