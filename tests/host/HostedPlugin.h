#pragma once

// Loads the built VST3 module through the framework's own VST3 hosting, as a DAW would.

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/ParamTable.h"

#include <gtest/gtest.h>

#include <memory>

struct HostedPlugin
{
    static juce::File modulePath() { return juce::File (EMBERFORGE_VST3_PATH); }

    static std::unique_ptr<juce::PluginDescription> describe()
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, modulePath().getFullPathName());
        if (found.size() != 1)
            return nullptr;
        return std::make_unique<juce::PluginDescription> (*found[0]);
    }

    static std::unique_ptr<juce::AudioPluginInstance> load (double rate = 48000.0, int block = 512)
    {
        auto description = describe();
        if (description == nullptr)
            return nullptr;
        juce::VST3PluginFormat format;
        juce::String error;
        auto instance = format.createInstanceFromDescription (*description, rate, block, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        return instance;
    }

    // Lets the plug-in's asynchronous notifications (latency, parameter changes) reach the host side.
    static void pumpMessages (int milliseconds = 100)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    // VST3 hosts address parameters by number, so ours are found by their place in the table.
    static juce::AudioProcessorParameter* parameterWithId (juce::AudioPluginInstance& plugin, const char* id)
    {
        const int index = findParam (id);
        const auto& params = plugin.getParameters();
        return index >= 0 && index < params.size() ? params[index] : nullptr;
    }
};
