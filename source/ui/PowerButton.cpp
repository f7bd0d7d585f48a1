/*
 * Draws a toggle button with a power symbol, red while on, and can turn it into a mere indicator.
 * In light-only mode the three mouse handlers swallow their events and hovering no longer
 * brightens the symbol, while the toggle state still decides the colours.
 */
#include "PowerButton.h"

#include "Palette.h"

PowerButton::PowerButton() : juce::Button ("power")
{
    setClickingTogglesState (true);
}

void PowerButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // Half a pixel in, so the one-pixel outline covers whole pixels and is not cut off at the
    // edge.
    const auto area = getLocalBounds().toFloat().reduced (0.5f);
    const bool on = getToggleState();
    g.setColour (on ? Palette::red.withAlpha (0.25f) : Palette::surface);
    g.fillRoundedRectangle (area, 3.0f);
    g.setColour (on ? Palette::red : Palette::outline);
    g.drawRoundedRectangle (area, 3.0f, 1.0f);

    const auto glyph = juce::Rectangle<float> (11.0f, 11.0f).withCentre (area.getCentre());
    auto colour = on ? Palette::red.brighter (0.3f) : Palette::textMuted;
    if ((highlighted || down) && ! lightOnly)
        colour = colour.brighter (0.3f);
    g.setColour (colour);
    juce::Path arc;
    const float gap = 0.7f; // radians either side of the top left open for the stroke
    // Runs clockwise from 0.7 to about 5.58 radians, counted from twelve o'clock, so the opening
    // is at the top.
    arc.addCentredArc (glyph.getCentreX(), glyph.getCentreY(), glyph.getWidth() / 2.0f, glyph.getHeight() / 2.0f, 0.0f, gap,
                       juce::MathConstants<float>::twoPi - gap, true);
    g.strokePath (arc, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.drawLine (glyph.getCentreX(), glyph.getY() - 1.0f, glyph.getCentreX(), glyph.getCentreY(), 1.5f);
}

void PowerButton::setLightOnly (bool shouldBeLightOnly)
{
    lightOnly = shouldBeLightOnly;
    repaint();
}

void PowerButton::mouseDown (const juce::MouseEvent& e)
{
    // Press, drag and release are held back alike, as the base class follows a click through all
    // three.
    if (! lightOnly)
        juce::Button::mouseDown (e);
}

void PowerButton::mouseUp (const juce::MouseEvent& e)
{
    if (! lightOnly)
        juce::Button::mouseUp (e);
}

void PowerButton::mouseDrag (const juce::MouseEvent& e)
{
    if (! lightOnly)
        juce::Button::mouseDrag (e);
}
