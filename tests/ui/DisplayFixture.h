/*
 * Gives each test a fresh processor, already prepared for 512-sample blocks, plus static helpers
 * that build mouse events, render a component and save the result. The static helpers need no
 * fixture instance, so tests built on another fixture call them by class name. A picture goes from
 * render to writePng, which takes its path from snapshotFile. The two free functions build stereo
 * test signals that repeat exactly for the same arguments.
 */
#pragma once

// What the display tests share: a processor playing at 48 kHz, parameters set as a host would,
// mouse events aimed at one component, known signals and the folder their pictures go to.

#include "core/EmberforgeProcessor.h"
#include "core/ParamLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

struct DisplayFixture : ::testing::Test
{
    EmberforgeProcessor processor;

    DisplayFixture() { processor.prepareToPlay (48000.0, 512); }

    // ASSERT_NE leaves only this function, so after an unknown id the test is marked failed but
    // its next lines still run.
    void set (const juce::String& id, float value)
    {
        auto* p = processor.apvts.getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        ParamLayout::setRealValue (*p, value);
    }

    float get (const juce::String& id) const { return processor.apvts.getRawParameterValue (id)->load(); }

    static juce::MouseEvent mouseAt (juce::Component& target, juce::Point<float> at, juce::ModifierKeys mods = {},
                                     juce::Point<float> downAt = { -1.0f, -1.0f })
    {
        const auto t = juce::Time::getCurrentTime();
        // A negative downAt.x means no separate press point, so the event counts as pressed where
        // it is. A drag passes its start: at (40, 36) with downAt (40, 40) is a drag 4 pixels up.
        const auto down = downAt.x < 0.0f ? at : downAt;
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &target, &target, t, down, t, 1, false);
    }

    static juce::ModifierKeys leftButton (bool shift = false)
    {
        return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | (shift ? juce::ModifierKeys::shiftModifier : 0));
    }

    // The displays' pictures, in a folder of their own inside the editor's snapshot folder.
    static juce::File snapshotFile (const juce::String& name)
    {
        auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                          .getSiblingFile ("editor-snapshots")
                          .getChildFile ("displays");
        folder.createDirectory();
        return folder.getChildFile (name);
    }

    static bool writePng (const juce::Image& image, const juce::String& name)
    {
        const auto file = snapshotFile (name);
        // FileOutputStream appends to a file that exists, so an old picture left in place would
        // stay in front of the new one.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        return out.openedOk() && png.writeImageToStream (image, out);
    }

    static juce::Image render (juce::Component& c)
    {
        return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    }
};

// Stereo pink noise (a seeded white source through a three-pole pinking filter), about -15 dBFS.
inline juce::AudioBuffer<float> pinkNoise (int n, unsigned seed = 3)
{
    juce::AudioBuffer<float> b (2, n);
    // One generator feeds both channels in turn, so left and right differ, and a change of n also
    // changes where the right channel starts in the sequence.
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> white (-1.0f, 1.0f);
    for (int ch = 0; ch < 2; ++ch)
    {
        float b0 = 0, b1 = 0, b2 = 0;
        for (int i = 0; i < n; ++i)
        {
            const float w = white (random);
            b0 = 0.99765f * b0 + w * 0.0990460f;
            b1 = 0.96300f * b1 + w * 0.2965164f;
            b2 = 0.57000f * b2 + w * 1.0526913f;
            b.setSample (ch, i, 0.05f * (b0 + b1 + b2 + w * 0.1848f));
        }
    }
    return b;
}

// Both channels carry the same sine, starting at phase zero. At 1000 Hz and 48000 Hz a cycle is 48
// samples, so sample 12 is the positive peak.
inline juce::AudioBuffer<float> sineBuffer (int n, double hz, float amplitude, double rate = 48000.0)
{
    juce::AudioBuffer<float> b (2, n);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            b.setSample (ch, i, amplitude * float (std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate)));
    return b;
}
