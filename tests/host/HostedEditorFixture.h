#pragma once

// The built VST3 loaded through the framework's host, its editor shown on the private X server
// as a DAW opens it: the set-up the editor host tests share.

#include "HostedPlugin.h"
#include "OwnDisplay.h"

#include <gtest/gtest.h>

struct HostedEditorTest : ::testing::Test
{
    // Started once and stopped only at exit, after the framework has closed its connections.
    static inline OwnDisplay* display = nullptr;
    std::unique_ptr<juce::AudioPluginInstance> plugin;

    static void SetUpTestSuite()
    {
        if (display == nullptr)
            display = &processDisplay();
    }

    void SetUp() override
    {
        ASSERT_TRUE (display->running()) << "Xvfb did not start (scripts/setup.sh installs it)";
        plugin = HostedPlugin::load (48000.0, 512);
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (48000.0, 512);
        ASSERT_TRUE (plugin->hasEditor());
    }

    void TearDown() override
    {
        if (plugin != nullptr)
            plugin->releaseResources();
        plugin.reset();
    }

    // The host's editor window with its top left at a point of the screen, on the desktop and
    // showing; null when the plug-in gives no editor.
    static std::unique_ptr<juce::AudioProcessorEditor> showEditor (juce::AudioPluginInstance& instance, juce::Point<int> topLeft)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());
        if (editor != nullptr)
        {
            editor->setTopLeftPosition (topLeft);
            editor->addToDesktop (0);
            editor->setVisible (true);
        }
        return editor;
    }

    // Where the tests leave their screen pictures: beside the test program, in the build folder.
    static juce::File outputFolder()
    {
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("editor-screens");
    }
};
