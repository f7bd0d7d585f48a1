#pragma once

// The engine's gain change as a bipolar bar around 0 dB on a +-24 dB scale, green for gain and red
// for loss, with peak holds and a readout. It takes the processor's published extremes on its
// timer, resetting them, so no reading is lost or counted twice between two ticks.

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

class GainMeter : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
{
public:
    static constexpr float scaleDb = 24.0f;
    static constexpr int holdTicks = 30;
    static constexpr float decayPerTick = 0.85f;

    GainMeter (std::atomic<float>& smallestReadingDb, std::atomic<float>& largestReadingDb);

    void paint (juce::Graphics& g) override;

    // One tick of the 33 ms timer: take the readings, decay, hold, repaint when anything shows different.
    void timerCallback() override;

    // The meter's scale in this component's pixels.
    struct Geometry
    {
        float titleHeight, readoutHeight, top, bottom, mid, half;
        float yOf (float db) const;
    };
    Geometry geometry() const;

    float shownMinDb() const { return shownMin; }
    float shownMaxDb() const { return shownMax; }
    float heldMinDb() const { return holdMin; }
    float heldMaxDb() const { return holdMax; }
    // The readout: the larger magnitude of the holds (gain wins a tie), and its text.
    float readoutDb() const;
    juce::String readoutText() const;
    // "+24", "0", "−6" (with a true minus sign).
    static juce::String scaleLabel (int db);
    juce::Colour readoutColour() const;

private:
    std::atomic<float>* minSource;
    std::atomic<float>* maxSource;
    float shownMin = 0.0f, shownMax = 0.0f;
    float holdMin = 0.0f, holdMax = 0.0f;
    int holdMinCount = 0, holdMaxCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainMeter)
};
