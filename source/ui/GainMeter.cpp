/*
 * Turns two atomic extremes, the lowest and highest gain change since the last tick, into a
 * decaying bar with held peaks. Each tick swaps the extremes out, updates the bar and hold values,
 * and repaints only if something visible changed. Painting takes its positions from geometry() and
 * its text and colour from the hold values, not from the faster bar.
 */
#include "GainMeter.h"

#include "FontCompat.h"
#include "Palette.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
// The decay is geometric and would go on changing the values long after the eye could tell. With
// this cut-off a bar at 24 dB vanishes after about 38 ticks, and the repaints it causes end there.
constexpr float visibleDb = 0.05f; // smaller values draw nothing and read 0.0

// What a tick can change on screen: values below the visible threshold all look the same.
std::array<float, 4> visible (float shownMin, float shownMax, float holdMin, float holdMax)
{
    const auto gain = [] (float v) { return v > visibleDb ? v : 0.0f; };
    const auto loss = [] (float v) { return v < -visibleDb ? v : 0.0f; };
    return { loss (shownMin), gain (shownMax), loss (holdMin), gain (holdMax) };
}
} // namespace

// Only the addresses of the two atomics are kept, so both must outlive the meter.
GainMeter::GainMeter (std::atomic<float>& smallestReadingDb, std::atomic<float>& largestReadingDb)
    : minSource (&smallestReadingDb), maxSource (&largestReadingDb)
{
    setComponentID ("gainMeter");
    // An opaque component must cover its whole area itself, which the fillAll at the start of
    // paint() does.
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
    // Shown by the editor below it, which the meter lets the mouse through to.
    setTooltip ("Gain: how much the engine raises (green) or lowers (red) the level, on a +-24 dB scale, with peak holds");
    startTimer (33);
}

float GainMeter::Geometry::yOf (float db) const
{
    // Clamping keeps bars and hold marks on the scale: -6 dB lies a quarter of half below mid,
    // while +30 dB lands on top just like +24 dB.
    return mid - std::clamp (db / scaleDb, -1.0f, 1.0f) * half;
}

// At a height of 200 the title takes 18 and the readout 20, so top is 24, bottom 174, mid 99 and
// half 75. The 12 taken off is a gap of 6 above and below the scale. In a very low component half
// becomes 0 rather than negative.
GainMeter::Geometry GainMeter::geometry() const
{
    const float h = float (getHeight());
    Geometry m {};
    m.titleHeight = std::min (h, 18.0f);
    const float rest = h - m.titleHeight;
    m.readoutHeight = std::min (rest, 20.0f);
    m.top = m.titleHeight + 6.0f;
    m.bottom = m.top + std::max (0.0f, rest - m.readoutHeight - 12.0f);
    m.mid = (m.top + m.bottom) / 2.0f;
    m.half = (m.bottom - m.top) / 2.0f;
    return m;
}

void GainMeter::timerCallback()
{
    // Taken before the values change, for the comparison at the end of the tick.
    const auto before = visible (shownMin, shownMax, holdMin, holdMax);

    // Reading and resetting must be one atomic step: with a separate load and store, a value
    // published in between would be wiped unseen.
    const float nMin = minSource->exchange (0.0f);
    const float nMax = maxSource->exchange (0.0f);

    // A larger swing shows at once; otherwise the bar shrinks by 15 % per tick, so -6.0 becomes
    // -5.1.
    shownMin = nMin < shownMin ? nMin : shownMin * decayPerTick;
    shownMax = nMax > shownMax ? nMax : shownMax * decayPerTick;

    // An equal reading also restarts the hold. Without one the peak stays for 30 ticks, about a
    // second, then drops to the bar's value and follows it down until a reading reaches it again.
    if (nMin <= holdMin)
    {
        holdMin = nMin;
        holdMinCount = holdTicks;
    }
    else if (--holdMinCount <= 0)
        holdMin = shownMin;

    if (nMax >= holdMax)
    {
        holdMax = nMax;
        holdMaxCount = holdTicks;
    }
    else if (--holdMaxCount <= 0)
        holdMax = shownMax;

    if (visible (shownMin, shownMax, holdMin, holdMax) != before)
        repaint();
}

float GainMeter::readoutDb() const
{
    return std::abs (holdMin) > holdMax ? holdMin : holdMax;
}

// Never a number beyond the scale: a reading past either end shows as that end, marked.
juce::String GainMeter::readoutText() const
{
    const float v = readoutDb();
    // Uses the same cut-off as readoutColour(), so "0.0" is drawn dim rather than red or green.
    if (std::abs (v) < visibleDb)
        return "0.0";
    // Exactly 24 still prints as "24.0"; 30 prints as ">24" and -30 as "<-24".
    if (v > scaleDb)
        return ">" + juce::String (int (scaleDb));
    if (v < -scaleDb)
        return "<-" + juce::String (int (scaleDb));
    return juce::String (v, 1);
}

juce::String GainMeter::scaleLabel (int db)
{
    if (db == 0)
        return "0";
    // The minus sign is three UTF-8 bytes, so the string must be told its encoding. std::abs then
    // keeps the number from adding a hyphen of its own.
    return (db > 0 ? juce::String ("+") : juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92"))) + juce::String (std::abs (db));
}

juce::Colour GainMeter::readoutColour() const
{
    const float v = readoutDb();
    if (std::abs (v) < visibleDb)
        return Palette::textDim;
    return v < 0.0f ? Palette::red : Palette::green;
}

void GainMeter::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (Palette::panel);
    if (h > 0)
    {
        g.setColour (Palette::outline);
        g.fillRect (0, 0, 1, h);
    }

    const auto m = geometry();
    g.setColour (Palette::textDim);
    g.setFont (cvn::fonts::boldWithHeight (10.0f));
    g.drawText ("GAIN", juce::Rectangle<float> (0.0f, 0.0f, float (w), m.titleHeight), juce::Justification::centred, true);

    g.setColour (Palette::track);
    g.fillRoundedRectangle (10.0f, m.top, 10.0f, m.bottom - m.top, 2.0f);

    g.setFont (cvn::fonts::withHeight (9.0f));
    for (const int v : { -24, -12, -6, 0, 6, 12, 24 })
    {
        const int y = int (m.yOf (float (v)));
        g.setColour (v == 0 ? Palette::grid : Palette::outline);
        g.fillRect (7, y, 16, 1);
        g.setColour (Palette::textDim);
        g.drawText (scaleLabel (v), 24, y - 6, 22, 12, juce::Justification::centredLeft, false);
    }

    // Both bars start at mid and may show together, since gain and loss are tracked separately.
    // The hold marks are drawn afterwards so that they stay visible on top of the bars.
    if (shownMax > visibleDb)
    {
        g.setColour (Palette::green);
        g.fillRect (juce::Rectangle<float> (10.0f, m.yOf (shownMax), 10.0f, m.mid - m.yOf (shownMax)));
    }
    if (shownMin < -visibleDb)
    {
        g.setColour (Palette::red);
        g.fillRect (juce::Rectangle<float> (10.0f, m.mid, 10.0f, m.yOf (shownMin) - m.mid));
    }
    if (holdMax > visibleDb)
    {
        g.setColour (Palette::green.brighter (0.4f));
        // Two pixels high and centred on the held level.
        g.fillRect (juce::Rectangle<float> (10.0f, m.yOf (holdMax) - 1.0f, 10.0f, 2.0f));
    }
    if (holdMin < -visibleDb)
    {
        g.setColour (Palette::red.brighter (0.4f));
        g.fillRect (juce::Rectangle<float> (10.0f, m.yOf (holdMin) - 1.0f, 10.0f, 2.0f));
    }

    g.setColour (readoutColour());
    g.setFont (cvn::fonts::boldWithHeight (11.0f));
    // The top works out to the height minus readoutHeight, which puts the readout at the bottom
    // edge.
    g.drawText (readoutText(), juce::Rectangle<float> (0.0f, m.titleHeight + (float (h) - m.titleHeight) - m.readoutHeight, float (w), m.readoutHeight),
                juce::Justification::centred, true);
}
