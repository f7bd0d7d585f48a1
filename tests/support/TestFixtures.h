#pragma once

// The tests' own files (a saved state, preset files), found from the tests' folder as the build
// names it: a test then finds them from any working directory, where __FILE__ is relative once a
// compiler cache compiles through relative paths.

#include <juce_core/juce_core.h>

#ifndef EMBERFORGE_TESTS_DIR
    #error "the build names the tests' source folder in EMBERFORGE_TESTS_DIR"
#endif

inline juce::File testFixture (const char* pathInTests)
{
    return juce::File (EMBERFORGE_TESTS_DIR).getChildFile (pathInTests);
}
