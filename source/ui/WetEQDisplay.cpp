/*
 * Shows the wet EQ as a response curve with one draggable node per band, over the live spectrum.
 * The parameters hold the settings: the mouse handlers only write to them, and a timer calls
 * refresh, which compares them with the last values seen, recomputes the curve when they differ
 * and repaints. The spectrum comes in the same way, copied from the processor's analysis feed.
 * Painting and hit testing share one set of conversions between hertz, decibels and pixels, so
 * each forward function has to stay the exact inverse of its partner.
 */
#include "WetEQDisplay.h"

#include "FontCompat.h"
#include "Palette.h"

#include "core/EmberforgeProcessor.h"
#include "core/ParamLayout.h"
#include "dsp/ExactCompare.h"

#include <algorithm>
#include <cmath>

namespace
{
const float logLow = std::log10 (40.0f);    // 20 Hz plus the axis offset
const float logHigh = std::log10 (20020.0f); // 20 kHz plus the axis offset
// The two limits above already contain this offset, so a change here has to be made in them as
// well.
constexpr float axisOffsetHz = 20.0f;
// bandSettingsChanged keeps five values per band in this order; a sixth setting needs its array
// and its loop enlarged too.
const char* const suffixes[] = { "_on", "_type", "_freq", "_gain", "_q" };
constexpr float gridFrequencies[] = { 30, 50, 70, 100, 200, 300, 500, 700, 1000, 2000, 3000, 5000, 7000, 10000 };

bool isMajor (float hz) { return isExactly (hz, 100.0f) || isExactly (hz, 1000.0f) || isExactly (hz, 10000.0f); }

juce::String frequencyLabel (float hz)
{
    // Fractions are cut off: 2000 gives "2k", but 1500 would give "1k", so grid lines above 1 kHz
    // should stay at whole kilohertz.
    return hz < 1000.0f ? juce::String (int (hz)) : juce::String (int (hz / 1000.0f)) + "k";
}
} // namespace

WetEQDisplay::WetEQDisplay (EmberforgeProcessor& processorToShow)
    : processor (processorToShow), state (&processorToShow.apvts)
{
    setComponentID ("eqDisplay");
    setOpaque (true);
    // Paired with removeViewer in the destructor, so the feed's count of viewers comes out even.
    processor.analysisFeed.addViewer();
    startTimer (33);
}

WetEQDisplay::~WetEQDisplay()
{
    stopTimer();
    processor.analysisFeed.removeViewer();
}

//==============================================================================
float WetEQDisplay::xOf (float hz) const
{
    // The offset squeezes the low end compared with a plain logarithmic axis. In a 600 pixel wide
    // display 20 Hz is at 0, 100 Hz at about 106, 1 kHz at about 313 and 20 kHz at 600.
    return (std::log10 (hz + axisOffsetHz) - logLow) / (logHigh - logLow) * float (getWidth());
}

// Inverse of xOf. Left of the display the result falls below 20 Hz and tends towards -20, so
// callers bound it before using it as a frequency.
float WetEQDisplay::fOf (float x) const
{
    return std::pow (10.0f, x / float (getWidth()) * (logHigh - logLow) + logLow) - axisOffsetHz;
}

// The top of the plot is +gainRangeDb, its middle 0 dB and its bottom -gainRangeDb. Values beyond
// the range land outside the plot; callers that mind clamp them.
float WetEQDisplay::yOf (float db) const
{
    const float r = gainRangeDb;
    return (1.0f - (r + db) / (2.0f * r)) * plotHeight();
}

float WetEQDisplay::gOf (float y) const
{
    const float r = gainRangeDb;
    return (1.0f - y / plotHeight()) * 2.0f * r - r;
}

// The spectrum has a scale of its own: 0 dB is at the top and -spectrumRangeDb at the bottom, so
// its levels do not line up with the gain labels.
float WetEQDisplay::spectrumY (float db) const
{
    const float p = plotHeight();
    const float s = processor.analysisFeed.spectrumRangeDb;
    return std::clamp (p - (db + s) * p / s, 0.0f, p);
}

//==============================================================================
juce::String WetEQDisplay::bandId (int band, const char* suffix) const
{
    // Bands count from 0 here and from 1 in the parameter ids: band 0 with "_freq" is "eq1_freq".
    return "eq" + juce::String (band + 1) + suffix;
}

float WetEQDisplay::bandValue (int band, const char* suffix) const
{
    const auto* v = state->getRawParameterValue (bandId (band, suffix));
    return v != nullptr ? v->load() : 0.0f;
}

// Opens no gesture of its own, because mouseDrag calls it between the begin sent by mouseDown and
// the end sent by mouseUp.
void WetEQDisplay::setBandValue (const juce::String& id, float value)
{
    if (auto* p = state->getParameter (id))
        ParamLayout::setRealValue (*p, value);
}

// A change of its own, outside a drag: a gesture of its own, so the host and the undo history
// see it as one edit.
void WetEQDisplay::setBandValueAsGesture (const juce::String& id, float value)
{
    if (auto* p = state->getParameter (id))
    {
        p->beginChangeGesture();
        ParamLayout::setRealValue (*p, value);
        p->endChangeGesture();
    }
}

WetEQDisplay::BandKind WetEQDisplay::kindOf (int band) const
{
    // The middle band is always a bell; the outer ones shelve when set to "Shelf".
    if (band == 1 || bandValue (band, "_type") <= 0.5f)
        return BandKind::bell;
    return band == 0 ? BandKind::lowShelf : BandKind::highShelf;
}

// Uses the set gain, not the height of the curve, so a node can lie off the line. A +6 dB shelf
// reaches only +3 dB at its own frequency, while its node sits at +6.
juce::Point<float> WetEQDisplay::nodePosition (int band) const
{
    return { xOf (bandValue (band, "_freq")), yOf (bandValue (band, "_gain")) };
}

int WetEQDisplay::hitTestBand (juce::Point<float> p) const
{
    // Bands that are switched off can be grabbed too. Ties go to the higher band, which is also
    // the one paintNodes draws on top.
    float best = grabRadius;
    int result = -1;
    for (int band = 0; band < numBands; ++band)
    {
        const float d = p.getDistanceFrom (nodePosition (band));
        if (d <= best) // at equal distance the higher band wins
        {
            result = band;
            best = d;
        }
    }
    return result;
}

//==============================================================================
std::complex<double> WetEQDisplay::bandResponse (BandKind kind, double f0, double gainDb, double q, double fs, double fe)
{
    // At 0 dB the numerator and denominator below are equal and the response is 1 anyway;
    // returning here spares the trigonometry for every pixel.
    if (std::abs (gainDb) < 0.0001)
        return 1.0;

    const double pi = juce::MathConstants<double>::pi;
    // The square root of the linear gain, as the numerator and the denominator each supply half of
    // the decibels. For +12 dB it is about 2, and a bell peaks at its square, about 4.
    const double A = std::sqrt (std::pow (10.0, gainDb / 20.0));
    // Kept just under half the sample rate, where the sine would reach zero and take the bandwidth
    // with it. The limit on q below likewise prevents a division by zero.
    const double w0 = 2.0 * pi * std::clamp (f0, 20.0, 0.499 * fs) / fs;
    const double c = std::cos (w0);
    const double alpha = std::sin (w0) / (2.0 * std::clamp (q, 0.05, 20.0));
    const double beta = 2.0 * std::sqrt (A) * alpha;

    // These are the widely used Audio EQ Cookbook biquads. They are not divided by a0, since the
    // ratio at the end cancels any common factor.
    double b0, b1, b2, a0, a1, a2;
    switch (kind)
    {
        case BandKind::lowShelf:
            b0 = A * ((A + 1) - (A - 1) * c + beta);
            b1 = 2 * A * ((A - 1) - (A + 1) * c);
            b2 = A * ((A + 1) - (A - 1) * c - beta);
            a0 = (A + 1) + (A - 1) * c + beta;
            a1 = -2 * ((A - 1) + (A + 1) * c);
            a2 = (A + 1) + (A - 1) * c - beta;
            break;
        case BandKind::highShelf:
            b0 = A * ((A + 1) + (A - 1) * c + beta);
            b1 = -2 * A * ((A - 1) + (A + 1) * c);
            b2 = A * ((A + 1) + (A - 1) * c - beta);
            a0 = (A + 1) - (A - 1) * c + beta;
            a1 = 2 * ((A - 1) - (A + 1) * c);
            a2 = (A + 1) - (A - 1) * c - beta;
            break;
        case BandKind::bell:
        default:
            b0 = 1 + alpha * A;
            b1 = -2 * c;
            b2 = 1 - alpha * A;
            a0 = 1 + alpha / A;
            a1 = -2 * c;
            a2 = 1 - alpha / A;
            break;
    }

    const double omega = 2.0 * pi * fe / fs;
    // z1 is a delay of one sample at the frequency fe, so the last line evaluates the filter's
    // transfer function on the unit circle.
    const std::complex<double> z1 = std::polar (1.0, -omega);
    const std::complex<double> z2 = z1 * z1;
    return (b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2);
}

bool WetEQDisplay::bandSettingsChanged()
{
    std::array<float, numBands * 5> now {};
    for (int band = 0; band < numBands; ++band)
        for (int s = 0; s < 5; ++s)
            now[size_t (band * 5 + s)] = bandValue (band, suffixes[s]);
    // Asking also stores the new values, so a change is reported once. Call this from one place
    // only, or one caller takes the change away from the other. A cleared curveValid forces a yes.
    const bool changed = ! curveValid || now != curveSettings;
    curveSettings = now;
    curveValid = true;
    return changed;
}

void WetEQDisplay::updateCurve()
{
    struct Band
    {
        BandKind kind;
        double f0, gainDb, q;
    };
    // Only the first count entries are filled, with the bands that are on, so the loop over the
    // pixels does not read the parameters again.
    std::array<Band, numBands> active {};
    int count = 0;
    for (int band = 0; band < numBands; ++band)
        if (bandValue (band, "_on") >= 0.5f)
            active[size_t (count++)] = { kindOf (band), bandValue (band, "_freq"), bandValue (band, "_gain"), bandValue (band, "_q") };

    for (size_t i = 0; i < curve.size(); ++i)
    {
        const double fe = std::max (fOf (float (i)), 1.0f);
        std::complex<double> h = 1.0;
        for (int b = 0; b < count; ++b)
        {
            const auto& band = active[size_t (b)];
            // Filters in series multiply as complex numbers, which adds their decibels: two +6 dB
            // bells at the same frequency and q reach +12 dB there.
            h *= bandResponse (band.kind, band.f0, band.gainDb, band.q, designRate, fe);
        }
        // The tiny addend keeps the logarithm finite if the response is zero; the lowest result is
        // -240 dB.
        curve[i] = float (20.0 * std::log10 (std::abs (h) + 1.0e-12));
    }
}

void WetEQDisplay::resized()
{
    curve.assign (size_t (std::max (1, getWidth() < 2 ? 1 : getWidth())), 0.0f);
    // Computed at once because a paint may come before the next timer tick. The flag is then
    // cleared so that the next refresh counts as a change and repaints.
    updateCurve();
    curveValid = false;
}

void WetEQDisplay::timerCallback()
{
    // While the display is hidden nothing is copied or computed. refresh does not check this
    // itself and works whenever it is called.
    if (isShowing())
        refresh();
}

bool WetEQDisplay::refresh()
{
    processor.analysisFeed.copySpectrum (incoming);
    const bool spectrumChanged = incoming != spectrum;
    // Swapping keeps both buffers in use: the old spectrum becomes the space for the next copy.
    if (spectrumChanged)
        spectrum.swap (incoming);
    // The curve depends on the band settings only: the same settings give the same curve.
    const bool curveChanged = bandSettingsChanged();
    if (curveChanged)
        updateCurve();
    if (! spectrumChanged && ! curveChanged)
        return false;
    repaint();
    return true;
}

//==============================================================================
void WetEQDisplay::mouseDown (const juce::MouseEvent& e)
{
    // dragBand lasts until the button is released and decides whether the readout shows;
    // selectedBand stays afterwards. A press on empty ground leaves the selection alone.
    dragBand = hitTestBand (e.position);
    if (dragBand < 0)
        return;
    selectedBand = dragBand;
    if (onBandSelected)
        onBandSelected (dragBand);
    dragStart = e.position;
    // One drag moves both parameters, so both gestures open here and stay open until mouseUp,
    // which makes the whole drag one edit for the host.
    for (const char* suffix : { "_freq", "_gain" })
        if (auto* p = state->getParameter (bandId (dragBand, suffix)))
            p->beginChangeGesture();
    repaint();
}

void WetEQDisplay::mouseDrag (const juce::MouseEvent& e)
{
    if (dragBand < 0)
        return;
    // Shift moves the node a tenth of the mouse's travel, for fine settings.
    const float k = e.mods.isShiftDown() ? 0.1f : 1.0f;
    // The factor applies to the whole travel since the press: from 200 to 250 with Shift gives
    // 205. Pressing or releasing Shift in mid-drag therefore makes the node jump.
    const float x = dragStart.x + (e.position.x - dragStart.x) * k;
    const float y = dragStart.y + (e.position.y - dragStart.y) * k;
    // Nothing is repainted here: the next refresh finds the changed values and does it.
    setBandValue (bandId (dragBand, "_freq"), std::clamp (std::max (fOf (x), 1.0f), 20.0f, 20000.0f));
    setBandValue (bandId (dragBand, "_gain"), std::clamp (gOf (y), -gainRangeDb, gainRangeDb));
}

void WetEQDisplay::mouseUp (const juce::MouseEvent&)
{
    // The gestures have to end before dragBand is reset, as it names the parameters they were
    // opened on. The repaint removes the readout, which refresh would not notice.
    if (dragBand >= 0)
        for (const char* suffix : { "_freq", "_gain" })
            if (auto* p = state->getParameter (bandId (dragBand, suffix)))
                p->endChangeGesture();
    dragBand = -1;
    repaint();
}

void WetEQDisplay::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int band = hitTestBand (e.position);
    if (band >= 0)
        setBandValueAsGesture (bandId (band, "_gain"), 0.0f);
}

void WetEQDisplay::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const int band = hitTestBand (e.position);
    // Acts on the band under the pointer, whichever is selected. Each wheel event is a gesture of
    // its own.
    if (band >= 0)
        setBandValueAsGesture (bandId (band, "_q"), std::clamp (bandValue (band, "_q") + qWheelStep * wheel.deltaY, 0.1f, 10.0f));
}

juce::String WetEQDisplay::getTooltip() { return tooltipAt (getMouseXYRelative().toFloat()); }

juce::String WetEQDisplay::tooltipAt (juce::Point<float> p) const
{
    // Indexed by band, so it needs one name for each.
    static const char* const names[] = { "Low", "Mid", "High" };
    const int band = hitTestBand (p);
    if (band < 0)
        return "Wet EQ: shapes the processed sound only; the live spectrum is the output";
    return juce::String (names[band]) + " band: drag to set its frequency and gain (Shift: fine), wheel for Q, double-click for 0 dB";
}

//==============================================================================
juce::String WetEQDisplay::readoutText (int band) const
{
    const float f = bandValue (band, "_freq");
    const float gain = bandValue (band, "_gain");
    // From 1000 Hz up it shows kilohertz with two decimals, below that whole hertz with the
    // fraction cut off: 1250 gives "1.25 kHz" and 999.6 gives "999 Hz".
    const juce::String frequency = f >= 1000.0f ? juce::String (f / 1000.0f, 2) + " kHz" : juce::String (int (f)) + " Hz";
    return frequency + "  " + (gain >= 0.0f ? "+" : "") + juce::String (gain, 1) + " dB  Q " + juce::String (bandValue (band, "_q"), 2);
}

void WetEQDisplay::paint (juce::Graphics& g)
{
    const float w = float (getWidth()), h = float (getHeight()), p = plotHeight();
    // The background and the grids depend on the size only: drawn once into an image, which
    // costs a copy per paint instead of a full-size gradient and every grid line and label. The
    // image has the screen's pixels (the editor's scale times the display's), so it stays sharp.
    const float k = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int iw = int (std::lround (float (getWidth()) * k)), ih = int (std::lround (float (getHeight()) * k));
    // The image is rebuilt only when its pixel size changes. Anything else that alters what
    // paintBackdrop draws has to clear it as well.
    if (! cachesBackdrop)
        backdrop = {};
    else if (backdrop.getWidth() != iw || backdrop.getHeight() != ih)
    {
        backdrop = {};
        if (iw > 0 && ih > 0)
        {
            // Left uncleared, which works because paintBackdrop starts by filling the whole area.
            backdrop = juce::Image (juce::Image::ARGB, iw, ih, false);
            juce::Graphics cache (backdrop);
            // Scaled by the rounded size rather than by k, so the drawing meets the image's edges:
            // 333 wide at 1.25 gives 416 pixels and a scale of about 1.2492.
            cache.addTransform (juce::AffineTransform::scale (float (iw) / float (getWidth()), float (ih) / float (getHeight())));
            paintBackdrop (cache, w, h, p);
        }
    }
    if (backdrop.isValid() && iw == getWidth() && ih == getHeight())
        g.drawImageAt (backdrop, 0, 0);
    else if (backdrop.isValid())
        g.drawImageTransformed (backdrop, juce::AffineTransform::scale (float (getWidth()) / float (iw), float (getHeight()) / float (ih)));
    else
        paintBackdrop (g, w, h, p);

    // Later layers cover earlier ones: the nodes stay visible over the curve, and the readout over
    // the nodes.
    paintSpectrum (g, w, p);
    paintCurve (g, p);
    paintNodes (g);
    paintReadout (g);

    g.setColour (Palette::textDim);
    g.setFont (cvn::fonts::withHeight (11.0f));
    g.drawText ("WET EQ", 8, 6, 80, 14, juce::Justification::centredLeft, true);
}

void WetEQDisplay::paintBackdrop (juce::Graphics& g, float w, float h, float p) const
{
    // The gradient on top is partly transparent, and the component is declared opaque, so a solid
    // colour has to go down first.
    g.fillAll (Palette::background);
    g.setGradientFill (juce::ColourGradient (Palette::panel.withAlpha (0.4f), 0.0f, 0.0f, Palette::background, 0.0f, h, false));
    g.fillAll();
    paintGrid (g, w, p);
}

void WetEQDisplay::paintGrid (juce::Graphics& g, float w, float p) const
{
    const float h = float (getHeight());
    const float r = gainRangeDb;
    g.setFont (cvn::fonts::withHeight (11.0f));
    // The small margin keeps the top line if the additions round slightly upwards. A range of 18
    // would give seven lines, from -18 to +18.
    for (float t = -r; t <= r + 0.01f; t += 6.0f)
    {
        const float y = yOf (t);
        g.setColour (std::abs (t) < 0.01f ? Palette::grid.withAlpha (0.5f) : Palette::outline.withAlpha (0.35f));
        if (w > 0.0f)
            g.fillRect (juce::Rectangle<float> (0.0f, float (int (y)), w, 1.0f));
        g.setColour (Palette::textDim);
        const juce::String label = (t > 0.0f ? "+" : "") + juce::String (int (t));
        g.drawText (label, int (w - 32.0f), int (std::clamp (y - 7.0f, 0.0f, h - 28.0f)), 28, 14,
                    juce::Justification::centredRight, true);
    }

    for (const float f : gridFrequencies)
    {
        const float x = xOf (f);
        g.setColour (isMajor (f) ? Palette::grid.withAlpha (0.4f) : Palette::outline.withAlpha (0.25f));
        if (p > 0.0f)
            g.fillRect (juce::Rectangle<float> (float (int (x)), 0.0f, 1.0f, p));
        g.setColour (isMajor (f) ? Palette::textMuted : Palette::textDim);
        g.drawText (frequencyLabel (f), int (x - 16.0f), int (p), 32, 14, juce::Justification::centred, true);
    }
}

void WetEQDisplay::paintSpectrum (juce::Graphics& g, float w, float p) const
{
    const float nyquist = float (processor.analysisFeed.getSampleRate() * 0.5);
    if (spectrum.empty() || ! (nyquist > 0.0f))
        return; // a host that prepared at rate 0 gives no axis to place bins on
    const int n = int (spectrum.size());
    juce::Path path;
    for (int i = 0; i < int (w); ++i)
    {
        // The bins run evenly from 0 Hz to half the sample rate. With 513 bins at 48 kHz, 1000 Hz
        // falls at 1000 / 24000 * 512 = 21.33, so the value is two thirds of bin 21 and one third
        // of bin 22. Beyond the last bin both samples are that bin, and its level is held.
        const float b = std::max (fOf (float (i)), 1.0f) / nyquist * float (n - 1);
        const int k = std::clamp (int (b), 0, n - 1);
        const float u = b - float (k);
        const float v = (1.0f - u) * spectrum[size_t (k)] + u * spectrum[size_t (std::min (k + 1, n - 1))];
        const float y = spectrumY (v);
        if (i == 0)
            path.startNewSubPath (0.0f, y);
        else
            path.lineTo (float (i), y);
    }
    if (path.isEmpty())
        return;
    // The closed copy is for the fill only; stroking it would also draw a line along the bottom
    // and up the sides.
    juce::Path area (path);
    area.lineTo (w, p);
    area.lineTo (0.0f, p);
    area.closeSubPath();
    g.setColour (Palette::blueFill);
    g.fillPath (area);
    g.setColour (Palette::blue.withAlpha (0.85f));
    g.strokePath (path, juce::PathStrokeType (1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void WetEQDisplay::paintCurve (juce::Graphics& g, float p) const
{
    juce::Path path;
    for (size_t i = 0; i < curve.size(); ++i)
    {
        // Bands that overlap can add up to more than the gain range, so the line is held at the
        // edge of the plot.
        const float y = std::clamp (yOf (curve[i]), 0.0f, p);
        if (i == 0)
            path.startNewSubPath (0.0f, y);
        else
            path.lineTo (float (i), y);
    }
    juce::Path area (path);
    // Closed along the 0 dB line and not the bottom, so boosts are shaded above it and cuts below.
    area.lineTo (float (curve.size()) - 1.0f, yOf (0.0f));
    area.lineTo (0.0f, yOf (0.0f));
    area.closeSubPath();
    g.setColour (Palette::textSoftFaint);
    g.fillPath (area);
    g.setColour (Palette::textSoft.withAlpha (0.85f));
    g.strokePath (path, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void WetEQDisplay::paintNodes (juce::Graphics& g) const
{
    for (int band = 0; band < numBands; ++band)
    {
        const auto c = Palette::bands[size_t (band)];
        const auto p = nodePosition (band);
        const bool selected = band == selectedBand;
        const float r = selected ? 10.0f : 8.0f;
        // A band that is off keeps its node, with the ring at about a third of full strength.
        const juce::uint8 a = bandValue (band, "_on") > 0.5f ? 255 : 89;
        const auto circle = [&p] (float radius) { return juce::Rectangle<float> (p.x - radius, p.y - radius, 2.0f * radius, 2.0f * radius); };

        // The cast selects the colour call that takes 0 to 255; a float would be read as 0 to 1.
        g.setColour (c.withAlpha (juce::uint8 (20)));
        g.fillEllipse (circle (selected ? r + 10.0f : r + 4.0f));
        if (selected)
        {
            g.setColour (c.withAlpha (juce::uint8 (38)));
            g.fillEllipse (circle (r + 5.0f));
        }
        g.setColour (Palette::surface.withAlpha (juce::uint8 (235)));
        g.fillEllipse (circle (r));
        g.setColour (c.withAlpha (a));
        g.drawEllipse (circle (r), selected ? 2.0f : 1.2f);
        g.setColour (c.withAlpha (selected ? a : juce::uint8 (178)));
        g.setFont (cvn::fonts::withHeight (9.5f));
        g.drawText (juce::String (band + 1), int (p.x - r), int (p.y - r), int (2.0f * r), int (2.0f * r), juce::Justification::centred, true);
    }
}

void WetEQDisplay::paintReadout (juce::Graphics& g) const
{
    if (dragBand < 0)
        return;
    const float W = float (getWidth()), H = float (getHeight());
    const auto text = readoutText (dragBand);
    const auto font = cvn::fonts::withHeight (10.0f);
    const float w = float (cvn::fonts::glyphBoxWidth (font, text)) + 16.0f;
    const auto p = nodePosition (dragBand);
    // Centred on the node but kept 4 pixels inside the display. With a 120 pixel box in a width of
    // 600, a node at 30 gives -30, moved to 4, and a node at 590 gives 530, moved to 476.
    float x = p.x - w / 2.0f;
    x = x < 4.0f ? 4.0f : std::min (x, W - w - 4.0f);
    // The box is 20 high, so its lower edge just touches the selected node's circle of radius 10.
    // Near the top it is pushed down and may cover the node.
    float y = p.y - 30.0f;
    y = y < 4.0f ? 4.0f : std::min (y, H - 28.0f);

    g.setColour (Palette::surface.withAlpha (juce::uint8 (235)));
    g.fillRoundedRectangle (x, y, w, 20.0f, 4.0f);
    g.setColour (Palette::bands[size_t (dragBand)].withAlpha (juce::uint8 (204)));
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, w - 1.0f, 19.0f, 4.0f, 1.0f);
    g.setColour (Palette::text);
    g.setFont (font);
    g.drawText (text, int (x), int (y), int (w), 20, juce::Justification::centred, true);
}
