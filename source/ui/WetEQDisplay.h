#pragma once

// The wet EQ graph: the live spectrum of the wet output over a logarithmic frequency axis, the
// three bands' combined response, and one node per band that sets its frequency and gain by drag,
// its gain to 0 dB by double-click and its Q by the wheel.

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <complex>
#include <functional>
#include <vector>

class EmberforgeProcessor;

class WetEQDisplay : public juce::Component, public juce::TooltipClient, private juce::Timer
{
public:
    enum class BandKind { bell, lowShelf, highShelf };
    static constexpr int numBands = 3;
    static constexpr double designRate = 48000.0; // the curve's rate, whatever the host's
    static constexpr float labelHeight = 14.0f;   // frequency labels under the plot
    static constexpr float grabRadius = 14.0f;
    static constexpr float qWheelStep = 0.3f;

    explicit WetEQDisplay (EmberforgeProcessor& processorToShow);
    ~WetEQDisplay() override;

    std::function<void (int)> onBandSelected;
    void setSelectedBand (int band) { selectedBand = band; }
    int getSelectedBand() const { return selectedBand; }

    void paint (juce::Graphics& g) override;
    // Over a node: what it is and how to move it.
    juce::String getTooltip() override;
    juce::String tooltipAt (juce::Point<float> p) const;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    // Axes, in this component's pixels: frequency over the width, gain over the plot height.
    float xOf (float hz) const;
    float fOf (float x) const;
    float yOf (float db) const;
    float gOf (float y) const;
    float plotHeight() const { return float (getHeight()) - labelHeight; }
    // The spectrum's y for a level in dB at the feed's range.
    float spectrumY (float db) const;

    juce::Point<float> nodePosition (int band) const;
    int hitTestBand (juce::Point<float> p) const; // -1 when no node is within reach
    int draggedBand() const { return dragBand; }
    // Off draws the background and grids directly on every paint (for comparison).
    void setCachesBackdrop (bool shouldCache) { cachesBackdrop = shouldCache; }

    // One band's response at fe Hz, designed at fs (the cookbook's peaking and shelving filters).
    static std::complex<double> bandResponse (BandKind kind, double f0, double gainDb, double q, double fs, double fe);
    const std::vector<float>& responseCurve() const { return curve; }
    const std::vector<float>& shownSpectrum() const { return spectrum; }
    juce::String readoutText (int band) const;

    // One tick of the 33 ms timer: refreshes while the display is showing.
    void timerCallback() override;
    // Takes the published spectrum and follows the band settings; repaints, and says so, only
    // when either changed.
    bool refresh();

    const float gainRangeDb = 18.0f;

private:
    float bandValue (int band, const char* suffix) const;
    void setBandValue (const juce::String& id, float value);
    void setBandValueAsGesture (const juce::String& id, float value);
    juce::String bandId (int band, const char* suffix) const;
    BandKind kindOf (int band) const;
    void updateCurve();
    bool bandSettingsChanged();
    void paintBackdrop (juce::Graphics& g, float w, float h, float p) const;
    void paintGrid (juce::Graphics& g, float w, float p) const;
    void paintSpectrum (juce::Graphics& g, float w, float p) const;
    void paintCurve (juce::Graphics& g, float p) const;
    void paintNodes (juce::Graphics& g) const;
    void paintReadout (juce::Graphics& g) const;

    EmberforgeProcessor& processor;
    juce::AudioProcessorValueTreeState* state;
    std::vector<float> spectrum;
    std::vector<float> curve;
    int selectedBand = 1;
    int dragBand = -1;
    juce::Point<float> dragStart;

    juce::Image backdrop;                             // background and grids, drawn once per size
    bool cachesBackdrop = true;
    std::vector<float> incoming;                      // the copy a tick compares with what shows
    std::array<float, numBands * 5> curveSettings {}; // the band values the curve was made from
    bool curveValid = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WetEQDisplay)
};
