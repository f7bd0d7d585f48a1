#pragma once

// The input gate's display: the gated level and the gate's gain scrolling from right to left,
// one column per scope frame, under the open and close thresholds as lines the user drags.

#include "Palette.h"

#include <juce_audio_processors/juce_audio_processors.h>

class InputGate;

class GateScope : public juce::Component, public juce::TooltipClient, private juce::Timer
{
public:
    enum Line { noLine = 0, openLine = 1, closeLine = 2 };

    static constexpr float plotTop = 22.0f;     // 0 dB
    static constexpr float plotBottomGap = 4.0f; // -60 dB sits this far above the bottom
    static constexpr float floorDb = -60.0f;
    static constexpr float lowestThresholdDb = -80.0f;
    static constexpr float grabDistance = 6.0f;
    static constexpr int thresholdLabelGap = 38; // the lines leave this much room on the right

    GateScope (const InputGate& gateToShow, juce::AudioProcessorValueTreeState& parameters);
    ~GateScope() override;

    void setCurveColour (juce::Colour c) { colour = c; }

    void paint (juce::Graphics& g) override;
    // Over a threshold line: which one and how to move it.
    juce::String getTooltip() override { return tooltipAt (float (getMouseXYRelative().y)); }
    juce::String tooltipAt (float y) const;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void visibilityChanged() override;

    // A level in dB to the plot's y and back; the way back is not clamped.
    float yOf (float levelDb) const;
    float levelAt (float y) const;
    // Which line a press at y grabs: the open line wins a tie.
    Line lineAt (float y) const;

    float openThresholdDb() const;
    float closeThresholdDb() const; // never above the open threshold, as the gate uses it
    int dragging() const { return dragTarget; }
    bool isRunning() const { return isTimerRunning(); }

    // One tick of the 33 ms timer: repaints when new frames arrived or a line moved.
    void timerCallback() override;
    bool showsLatest() const; // nothing has changed since the last paint

private:
    juce::RangedAudioParameter* draggedParameter() const;

    int dragTarget = noLine;
    const InputGate* gate;
    juce::AudioProcessorValueTreeState* state;
    juce::Colour colour = Palette::accent;
    std::atomic<float>* threshold;
    std::atomic<float>* close;
    std::atomic<float>* on;

    // What the last paint showed; an identical tick is not repainted.
    int paintedWriteIndex = -1;
    float paintedOpen = 0.0f, paintedClose = 0.0f, paintedOn = -1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GateScope)
};
