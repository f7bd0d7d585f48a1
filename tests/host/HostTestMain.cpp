/*
 * Runs the registered tests while the private home outlives JUCE, and JUCE outlives the tests.
 */
#include "support/PrivateHome.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    const PrivateHome home;
    juce::ScopedJuceInitialiser_GUI framework;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
