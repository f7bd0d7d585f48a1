#pragma once

// Loads the built VST3 module through the framework's own VST3 hosting, as a DAW would.

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/ParamTable.h"
#include "support/UnderTest.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <random>

struct HostedPlugin
{
    static juce::File modulePath() { return builtOrInstalled ("EMBERFORGE_VST3_UNDER_TEST", EMBERFORGE_VST3_PATH); }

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

    // Runs the host's message loop for a while. What a test then asserts about something
    // asynchronous is waited for with pumpUntil or pumpMessagesUntil instead: a fixed time is too
    // short on a slow or busy machine.
    static void pumpMessages (int milliseconds = 100)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    static constexpr int generousMs = int (generousWait.count());

    // Runs the message loop until the condition holds or the time is up; says whether it held.
    template <typename Condition>
    static bool pumpMessagesUntil (Condition condition, int timeoutMs = generousMs)
    {
        return pollUntil (condition, [] { pumpMessages (5); }, std::chrono::milliseconds (timeoutMs));
    }

    // Runs the message loop, with a silent block now and then as a playing host would, until the
    // condition holds or the time is up; says whether it held.
    enum class WhileWaiting { processSilence, onlyPumpMessages };

    template <typename Condition>
    static bool pumpUntil (juce::AudioPluginInstance& plugin, Condition condition,
                           WhileWaiting mode = WhileWaiting::processSilence, int timeoutMs = generousMs)
    {
        juce::AudioBuffer<float> silence (2, 64);
        return pollUntil (
            condition,
            [&] {
                if (mode == WhileWaiting::processSilence)
                {
                    silence.clear();
                    process (plugin, silence);
                }
                pumpMessages (5);
            },
            std::chrono::milliseconds (timeoutMs));
    }

    // The framework's host echoes a value the plug-in set back to the plug-in's controller from a
    // cache its own timer flushes at 60 Hz; a value the host sets before that flush would be
    // overwritten by the echo. A plug-in-side change, once the host reads it, is therefore left
    // to settle before the next host change: until a timer of the host's started now has fired
    // twice, by when the flush timer, of the same period and due no later, has fired too.
    static void letEchoesSettle()
    {
        struct Ticks : juce::Timer
        {
            int count = 0;
            void timerCallback() override { ++count; }
        } ticks;
        ticks.startTimerHz (60);
        EXPECT_TRUE (pumpMessagesUntil ([&] { return ticks.count >= 2; })) << "the host's timers never ran";
        ticks.stopTimer();
    }

    // Every message posted to the host's loop before this call has been handled when it returns.
    static void handlePendingMessages()
    {
        auto handled = std::make_shared<std::atomic<bool>> (false);
        juce::MessageManager::callAsync ([handled] { handled->store (true); });
        EXPECT_TRUE (pumpMessagesUntil ([&] { return handled->load(); })) << "the host's loop never got to it";
    }

    // The latency reaches the host a little after the block that changed it: waits until it is
    // one the caller expects and has then held still for a while, and returns it.
    template <typename Expected>
    static int steadyLatency (juce::AudioPluginInstance& plugin, Expected expected, WhileWaiting mode = WhileWaiting::processSilence)
    {
        EXPECT_TRUE (pumpUntil (plugin, [&] { return expected (plugin.getLatencySamples()); }, mode))
            << "the latency stayed at " << plugin.getLatencySamples();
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

    // Whether the host reads the normalised value given, worked out here as the plug-in works it
    // out: equal up to the rounding of the host's round trip through a double.
    static bool reads (const juce::AudioProcessorParameter& p, float normalisedValue)
    {
        return std::abs (p.getValue() - normalisedValue) <= 1.0e-6f;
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
