#pragma once

// Loads the built VST3 module through the framework's own VST3 hosting, as a DAW would.

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/ParamTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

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

    // Runs the message loop, with a silent block now and then as a playing host would, until the
    // condition holds or the time is up; says whether it held.
    enum class WhileWaiting { processSilence, onlyPumpMessages };

    template <typename Condition>
    static bool pumpUntil (juce::AudioPluginInstance& plugin, Condition condition,
                           WhileWaiting mode = WhileWaiting::processSilence, int timeoutMs = 3000)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + juce::uint32 (timeoutMs);
        juce::AudioBuffer<float> silence (2, 64);
        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;
            if (mode == WhileWaiting::processSilence)
            {
                silence.clear();
                process (plugin, silence);
            }
            pumpMessages (5);
        }
        return true;
    }

    // The framework's host echoes a value the plug-in set back to the plug-in's controller from a
    // cache it flushes at 60 Hz; a value the host sets before that flush would be overwritten by
    // the echo. A plug-in-side change is therefore left to settle before the next host change.
    static void letEchoesSettle() { pumpMessages (60); }

    // The latency reaches the host a little after the block that changed it: waits until it has
    // held still for a while, and returns it.
    static int steadyLatency (juce::AudioPluginInstance& plugin, WhileWaiting mode = WhileWaiting::processSilence)
    {
        int last = plugin.getLatencySamples(), unchanged = 0;
        pumpUntil (
            plugin,
            [&] {
                const int now = plugin.getLatencySamples();
                unchanged = now == last ? unchanged + 1 : 0;
                last = now;
                return unchanged >= 10;
            },
            mode);
        return last;
    }

    // VST3 hosts address parameters by number, so ours are found by their place in the table.
    static juce::AudioProcessorParameter* parameterWithId (juce::AudioPluginInstance& plugin, const char* id)
    {
        const int index = findParam (id);
        const auto& params = plugin.getParameters();
        return index >= 0 && index < params.size() ? params[index] : nullptr;
    }

    // The normalised value a host sends for a real value of a linear parameter or a choice index.
    static float normalised (const char* id, float realValue)
    {
        const auto& spec = paramTable()[size_t (findParam (id))];
        EXPECT_FALSE (spec.logarithmic) << id;
        EXPECT_EQ (spec.skew, 1.0f) << id;
        if (spec.kind == ParamKind::choice)
            return realValue / float (spec.choices.size() - 1);
        return (realValue - spec.start) / (spec.end - spec.start);
    }

    static void set (juce::AudioPluginInstance& plugin, const char* id, float realValue)
    {
        parameterWithId (plugin, id)->setValueNotifyingHost (normalised (id, realValue));
    }

    // The choice index a host would show for a discrete parameter's normalised value.
    static int choiceIndex (const ParamSpec& spec, float normalisedValue)
    {
        const int last = spec.kind == ParamKind::choice ? int (spec.choices.size()) - 1 : 1;
        return int (std::lround (normalisedValue * float (last)));
    }

    // The plug-in's own saved state, as its document: the framework's VST3 host keeps it, base64,
    // in the "IComponent" element of its document (the binary XML with the client's data after it).
    static std::unique_ptr<juce::XmlElement> pluginStateXml (const juce::MemoryBlock& hostState)
    {
        const auto host = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), int (hostState.getSize()));
        if (host == nullptr || host->getChildByName ("IComponent") == nullptr)
            return nullptr;
        juce::MemoryBlock component;
        if (! component.fromBase64Encoding (host->getChildByName ("IComponent")->getAllSubText()))
            return nullptr;
        return juce::AudioProcessor::getXmlFromBinary (component.getData(), int (component.getSize()));
    }

    static std::unique_ptr<juce::XmlElement> pluginStateXml (juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock state;
        plugin.getStateInformation (state);
        return pluginStateXml (state);
    }

    static void process (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        plugin.processBlock (buffer, midi);
    }
};

inline juce::AudioBuffer<float> noiseBuffer (int n, unsigned seed, float level = 0.5f)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> dist (-level, level);
    juce::AudioBuffer<float> buffer (2, n);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            buffer.setSample (ch, i, dist (random));
    return buffer;
}

inline bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;
    return true;
}
