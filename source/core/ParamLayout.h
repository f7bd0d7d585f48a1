#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

struct ParamSpec;

// Builds the framework's parameter objects from the parameter table.
struct ParamLayout
{
    static juce::AudioProcessorValueTreeState::ParameterLayout create (const juce::StringArray& engineNames);
    static juce::NormalisableRange<float> logRange (float lo, float hi);
    static juce::NormalisableRange<float> rangeOf (const ParamSpec& spec);
    static juce::StringArray engineNames();

    // Sets a parameter to a real value through its range, as the host would see it from the plug-in.
    static void setRealValue (juce::RangedAudioParameter& parameter, float realValue);

    // The normalised value after which the parameter reads back exactly this real value, where one
    // exists within a few steps of the float grid: the range's conversions need not invert exactly.
    static float normalisedFor (const juce::RangedAudioParameter& parameter, float realValue);
    // The real value the parameter reads back after being set to this normalised value.
    static float readBack (const juce::RangedAudioParameter& parameter, float normalised);
};
