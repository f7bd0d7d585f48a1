#pragma once

// The folder every test of the program works in, and the small helpers the test files share.

#include "RenderToolSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

inline juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

inline std::vector<std::string> concat (std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

class RenderTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process ID keeps test processes that run side by side out of each other's folders.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("emberforge-render-test-" + juce::String (::getpid()), "", false);
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override
    {
        folder.setReadOnly (false, true);
        folder.deleteRecursively();
    }

    juce::File file (const std::string& name) const { return folder.getChildFile (name); }

    // Writes an input file and returns the samples as the program will read them.
    juce::AudioBuffer<float> makeInput (const std::string& name, int channels = 2, int samples = 12000,
                                        double rate = 48000.0, Container container = Container::wav,
                                        bool withNoise = true)
    {
        EXPECT_TRUE (writeAudio (file (name), testSignal (channels, samples, rate, withNoise), rate, container));
        AudioFile read;
        EXPECT_TRUE (readAudio (file (name), read));
        return read.samples;
    }

    AudioFile output (const std::string& name = "out.wav") const
    {
        AudioFile read;
        EXPECT_TRUE (readAudio (file (name), read)) << name << " is missing or unreadable";
        return read;
    }

    RunResult render (const std::vector<std::string>& args) const { return runRender (folder, args); }

    juce::File folder;
};
