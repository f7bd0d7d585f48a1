#pragma once

// What a host test runs: the build's own binary, or the same one installed elsewhere when the
// named environment variable holds its path (the package tests point it at the copy they
// installed from the Debian package).

#include <juce_core/juce_core.h>

#include <cstdlib>

inline juce::File builtOrInstalled (const char* variable, const char* builtPath)
{
    const char* installed = std::getenv (variable);
    return juce::File (installed != nullptr && *installed != 0 ? installed : builtPath);
}
