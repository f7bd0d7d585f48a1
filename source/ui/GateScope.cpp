/*
 * Draws the gate's recent history straight from the gate's ring of frames and lets the user drag
 * the two thresholds. A tick compares the ring's write index and the three parameter values with
 * those noted by the last paint, and repaints on a difference. Drags go out through the parameters
 * and come back through their raw values, so a line moved by the host and one moved by the mouse
 * take the same path. The cursor, the press and the tooltip all ask lineAt(), so they agree on
 * what can be grabbed.
 */
#include "GateScope.h"

#include "FontCompat.h"

#include "core/InputGate.h"
#include "dsp/ExactCompare.h"

#include <algorithm>
#include <cmath>

// The three raw value pointers are used without a null check, so these IDs must exist in the
// parameter tree. The gate and the tree are held by pointer and must outlive the scope. The timer
// is left to visibilityChanged().
GateScope::GateScope (const InputGate& gateToShow, juce::AudioProcessorValueTreeState& parameters)
    : gate (&gateToShow),
      state (&parameters),
      threshold (parameters.getRawParameterValue ("gateThreshold")),
      close (parameters.getRawParameterValue ("gateClose")),
      on (parameters.getRawParameterValue ("gateOn"))
{
    setComponentID ("gateScope");
    setOpaque (true);
}

GateScope::~GateScope() { stopTimer(); }

float GateScope::yOf (float levelDb) const
{
    // At a height of 326 the plot spans 300 pixels, so -30 dB lies at 22 + 150 = 172. Levels
    // outside -60 to 0 dB land on the plot's edges.
    return plotTop - std::clamp (levelDb, floorDb, 0.0f) * (float (getHeight()) - plotTop - plotBottomGap) / -floorDb;
}

float GateScope::levelAt (float y) const
{
    const float span = float (getHeight()) - plotTop - plotBottomGap;
    // Unclamped so that a drag can leave the plot: with the same 300 pixel span, y = 422 gives -80
    // dB, below the lowest level drawn. A plot without height returns 0 instead of dividing by
    // zero.
    return span > 0.0f ? -(y - plotTop) * -floorDb / span : 0.0f;
}

float GateScope::openThresholdDb() const { return threshold->load(); }
// With close at -20 and open at -30 this gives -30, while the close parameter itself keeps its
// -20.
float GateScope::closeThresholdDb() const { return std::min (close->load(), threshold->load()); }

// With the lines at 100 and 108, a press at 105 is within reach of both and takes the nearer close
// line. Thresholds below -60 dB are all drawn at the plot's bottom, so there the tie rule decides.
GateScope::Line GateScope::lineAt (float y) const
{
    const float dT = std::abs (y - yOf (openThresholdDb()));
    const float dC = std::abs (y - yOf (closeThresholdDb()));
    if (dT <= grabDistance && dT <= dC)
        return openLine;
    if (dC <= grabDistance)
        return closeLine;
    return noLine;
}

juce::RangedAudioParameter* GateScope::draggedParameter() const
{
    if (dragTarget == openLine)
        return state->getParameter ("gateThreshold");
    if (dragTarget == closeLine)
        return state->getParameter ("gateClose");
    return nullptr;
}

void GateScope::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (lineAt (e.position.y) != noLine ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
}

void GateScope::mouseDown (const juce::MouseEvent& e)
{
    // The target is fixed for the whole drag, even when the mouse crosses the other line. That
    // keeps the begin and end of the gesture on the same parameter.
    dragTarget = lineAt (e.position.y);
    if (auto* p = draggedParameter())
        p->beginChangeGesture();
}

void GateScope::mouseDrag (const juce::MouseEvent& e)
{
    auto* p = draggedParameter();
    if (p == nullptr)
        return;
    // The close line stops at the open threshold; neither goes below the parameters' floor.
    const float level = levelAt (e.position.y);
    // With open at -30, dragging close up to -20 stops at -30. Dragging open below close leaves
    // the close parameter alone; closeThresholdDb() then reports the lower value.
    const float limit = dragTarget == openLine ? 0.0f : openThresholdDb();
    const float value = level < lowestThresholdDb ? lowestThresholdDb : std::min (level, limit);
    const auto& range = p->getNormalisableRange();
    // The host is given a 0 to 1 value, so the level is first snapped to the parameter's own steps
    // and then normalised.
    p->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (value)));
    repaint();
}

void GateScope::mouseUp (const juce::MouseEvent&)
{
    if (auto* p = draggedParameter())
        p->endChangeGesture();
    // Cleared last, because draggedParameter() depends on it to find the gesture to end.
    dragTarget = noLine;
}

void GateScope::visibilityChanged()
{
    // A hidden scope costs no ticks. The history is not lost, since it lives in the gate's ring
    // and not here.
    if (isVisible())
        startTimer (33);
    else
        stopTimer();
}

bool GateScope::showsLatest() const
{
    // Compares the raw close value, as paint() records it, and not the limited one from
    // closeThresholdDb().
    return gate->scopeWriteIndex.load (std::memory_order_acquire) == paintedWriteIndex && isExactly (threshold->load(), paintedOpen)
           && isExactly (close->load(), paintedClose) && isExactly (on->load(), paintedOn);
}

void GateScope::timerCallback()
{
    if (! showsLatest())
        repaint();
}

void GateScope::paint (juce::Graphics& g)
{
    const float w = float (getWidth()), h = float (getHeight());
    const int wi = getWidth();
    g.fillAll (Palette::background);
    g.setFont (cvn::fonts::withHeight (10.0f));

    for (const int v : { -6, -12, -24, -36, -48, -60 })
    {
        const int y = int (yOf (float (v)));
        if (wi > 0)
        {
            g.setColour (Palette::outline.withAlpha (0.25f));
            g.fillRect (0, y, wi, 1);
        }
        g.setColour (Palette::textMuted.withAlpha (0.55f));
        g.drawText (juce::String (v), wi - 34, y - 12, 30, 12, juce::Justification::centredRight, false);
    }

    // Newest frame first, at the right edge.
    const int writeIndex = gate->scopeWriteIndex.load (std::memory_order_acquire);
    // One column per pixel, but at most one less than the ring holds, so the slot writeIndex
    // itself points to is not read.
    const int n = std::max (0, std::min (wi, InputGate::scopeRingSize - 1));
    const auto& ring = gate->scopeRing;
    const auto frameAt = [&] (int i) -> const GateScopeFrame& {
        // The mask wraps the index and needs a ring size that is a power of two. It also covers
        // negative values: with writeIndex 0 the newest frame is at -1, which becomes the last
        // slot.
        return ring[size_t ((writeIndex - 1 - i) & (InputGate::scopeRingSize - 1))];
    };

    const float plotBottom = h - plotBottomGap;
    g.setColour (Palette::textMuted.withAlpha (0.5f));
    for (int i = 0; i < n; ++i)
    {
        const auto& f = frameAt (i);
        // The larger side of the waveform counts, so a peak of 0.5 gives about -6 dB. The tiny
        // minimum keeps silence from reaching log10 as zero.
        const float peak = std::max ({ std::abs (f.outMin), std::abs (f.outMax), 0.000001f });
        const float y = yOf (std::max (20.0f * std::log10 (peak), -100.0f));
        if (y < plotBottom)
            g.fillRect (juce::Rectangle<float> (float (int (w - 1.0f - float (i))), y, 1.0f, plotBottom - y));
    }

    if (n > 0)
    {
        juce::Path line, area;
        // The area hangs from the 0 dB line down to the gain curve, so its depth shows how far the
        // gate turns the level down. It starts and ends at plotTop, above the newest and oldest
        // columns.
        area.startNewSubPath (w - 1.0f, plotTop);
        for (int i = 0; i < n; ++i)
        {
            const juce::Point<float> p (w - 1.0f - float (i), yOf (frameAt (i).gainDb));
            if (i == 0)
                line.startNewSubPath (p);
            else
                line.lineTo (p);
            area.lineTo (p);
        }
        area.lineTo (w - float (n), plotTop);
        area.closeSubPath();
        g.setColour (colour.withAlpha (0.14f));
        g.fillPath (area);
        g.setColour (colour);
        g.strokePath (line, juce::PathStrokeType (1.8f));
    }

    const float t = openThresholdDb(), c = closeThresholdDb();
    const int yT = int (yOf (t)), yC = int (yOf (c));
    // The lines end 4 pixels before the scale's numbers, which start 34 pixels from the right
    // edge.
    if (wi - thresholdLabelGap > 0)
    {
        g.setColour (Palette::text.withAlpha (0.45f));
        g.fillRect (0, yT, wi - thresholdLabelGap, 1);
        g.setColour (Palette::text.withAlpha (0.22f));
        g.fillRect (0, yC, wi - thresholdLabelGap, 1);
    }

    g.setFont (cvn::fonts::boldWithHeight (15.0f));
    g.setColour (Palette::text.withAlpha (0.9f));
    // OPEN sits above its line and CLOSE below its own. As the close line is not drawn higher than
    // the open one, the labels stay apart even when the lines meet.
    g.drawText ("OPEN " + juce::String (t, 1) + " dB", 8, yT - 19, 200, 17, juce::Justification::centredLeft, true);
    g.setColour (Palette::text.withAlpha (0.65f));
    g.drawText ("CLOSE " + juce::String (c, 1) + " dB", 8, yC + 3, 200, 17, juce::Justification::centredLeft, true);

    if (on->load() < 0.5f)
    {
        g.setColour (Palette::textMuted.withAlpha (0.8f));
        g.setFont (cvn::fonts::boldWithHeight (14.0f));
        g.drawText ("GATE OFF", getLocalBounds(), juce::Justification::centred, true);
    }

    // Notes the index read at the start of the paint, not a fresh one: frames that arrived
    // meanwhile then count as new on the next tick.
    paintedWriteIndex = writeIndex;
    paintedOpen = threshold->load();
    paintedClose = close->load();
    paintedOn = on->load();
}

juce::String GateScope::tooltipAt (float y) const
{
    switch (lineAt (y))
    {
        case openLine: return "Gate threshold: the gate opens above this level. Drag it up or down";
        case closeLine: return "Gate close: the gate closes below this level. Drag it up or down";
        case noLine: break;
    }
    return "Input gate: the gated level and the gate's gain over time";
}
