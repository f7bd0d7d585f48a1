/*
 * Draws the plug-in's buttons, menus, combo boxes, labels and sliders in one flat palette. The
 * constructor registers default colours; some drawing code looks them up through the component, so
 * a single component can override them, while other parts take the palette directly and ignore
 * such overrides. Fill, outline and menu layout are worked out by separate methods that return
 * values, and the drawing methods then paint them. Strokes and rounded boxes are inset so they
 * stay within the component, and the rotary slider stacks track, step dots, value arc, knob, cap
 * and indicator in that order.
 */
#include "CorvenneLookAndFeel.h"

#include "FontCompat.h"
#include "Palette.h"

#include <cmath>

namespace
{
constexpr float buttonCorner = 4.0f;
constexpr float disabledFactor = 0.35f;

// Multiplied into the alpha of button colours, so a disabled button fades to 35 percent instead of
// changing hue.
float enablement (const juce::Component& c) { return c.isEnabled() ? 1.0f : disabledFactor; }

// The pointer-shaped knob in its own coordinates: centred on the origin, pointing up.
juce::Path pointerKnob (float r)
{
    const float inset = 0.11f * r, bodyRadius = 0.52f * r, bodyCentre = 0.38f * r, reach = r + 2.0f;
    juce::Path p;
    p.startNewSubPath (-inset, inset - reach);
    p.lineTo (-bodyRadius, bodyCentre);
    // The arc starts exactly where the previous line ended, and the final false continues that
    // sub-path, so the outline stays one closed shape.
    p.addCentredArc (0.0f, bodyCentre, bodyRadius, bodyRadius, 0.0f, -juce::MathConstants<float>::halfPi,
                     juce::MathConstants<float>::halfPi, false);
    p.lineTo (inset, inset - reach);
    p.quadraticTo (0.0f, -reach - 0.6f * inset, -inset, inset - reach);
    p.closeSubPath();
    return p;
}

// Angles are in radians, clockwise from twelve o'clock, the same convention as the slider's start
// and end angles.
juce::Path arc (float cx, float cy, float r, float from, float to)
{
    juce::Path p;
    p.addCentredArc (cx, cy, r, r, 0.0f, from, to, true);
    return p;
}

// Draws one open polyline through the points in order. The rounded form has curved joints and
// round ends; the other keeps sharp corners and flat ends.
void strokeLine (juce::Graphics& g, std::initializer_list<juce::Point<float>> points, float width, bool rounded)
{
    juce::Path p;
    bool first = true;
    for (auto pt : points)
    {
        if (first)
            p.startNewSubPath (pt);
        else
            p.lineTo (pt);
        first = false;
    }
    g.strokePath (p, rounded ? juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
                             : juce::PathStrokeType (width));
}
} // namespace

CorvenneLookAndFeel::CorvenneLookAndFeel()
{
    using namespace juce;
    // Fully transparent, so value boxes and labels show whatever lies behind them.
    const auto transparent = Colour (0x00000000);
    setColour (ResizableWindow::backgroundColourId, Palette::background);
    setColour (Slider::thumbColourId, Palette::accent);
    setColour (Slider::trackColourId, Palette::accentDim);
    setColour (Slider::textBoxTextColourId, Palette::textMuted);
    setColour (Slider::textBoxOutlineColourId, transparent);
    setColour (Slider::textBoxBackgroundColourId, transparent);
    setColour (Label::textColourId, Palette::text);
    setColour (Label::backgroundColourId, transparent);
    setColour (TextButton::buttonColourId, Palette::surface);
    setColour (TextButton::textColourOffId, Palette::textMuted);
    setColour (TextButton::buttonOnColourId, Palette::accent.withAlpha (0.15f));
    setColour (TextButton::textColourOnId, Palette::accent);
    setColour (ComboBox::backgroundColourId, Palette::surface);
    setColour (ComboBox::textColourId, Palette::text);
    setColour (ComboBox::arrowColourId, Palette::textMuted);
    setColour (ComboBox::outlineColourId, Palette::outline);
    setColour (PopupMenu::backgroundColourId, Palette::surface);
    setColour (PopupMenu::textColourId, Palette::text);
    setColour (PopupMenu::highlightedBackgroundColourId, Palette::accent.withAlpha (0.12f));
    setColour (PopupMenu::highlightedTextColourId, Palette::accent);
    setColour (ToggleButton::textColourId, Palette::textMuted);
    setColour (ToggleButton::tickColourId, Palette::accent);
    setColour (ToggleButton::tickDisabledColourId, Palette::textDim);
}

//==============================================================================
juce::Colour CorvenneLookAndFeel::buttonFill (const juce::Button& button, bool highlighted, bool down)
{
    const float e = enablement (button);
    // withAlpha replaces the 0.15 alpha the constructor gave this colour, it does not multiply it:
    // 0.25 when enabled, 0.25 * 0.35 = 0.0875 when disabled.
    if (button.getToggleState())
        return button.findColour (juce::TextButton::buttonOnColourId).withAlpha (0.25f * e);
    const auto base = down ? Palette::track : highlighted ? Palette::surface.brighter (0.06f) : Palette::surface;
    return base.withMultipliedAlpha (e);
}

CorvenneLookAndFeel::ButtonOutline CorvenneLookAndFeel::buttonOutline (const juce::Button& button)
{
    const bool on = button.getToggleState();
    const auto colour = on ? button.findColour (juce::TextButton::buttonOnColourId).withAlpha (0.45f) : Palette::outline;
    const float t = on ? 1.8f : 0.5f;
    const float w = float (button.getWidth()), h = float (button.getHeight());
    // The path is inset by half the line's thickness so the stroke ends at the button's edge. For
    // a toggled button 80 wide, the path runs from 0.9 to 79.1 and the 1.8 line covers 0 to 80.
    // The lower limit of 0 keeps tiny buttons from giving a negative size.
    return { colour.withMultipliedAlpha (enablement (button)), t,
             { t / 2.0f, t / 2.0f, std::max (0.0f, w - t), std::max (0.0f, h - t) } };
}

// The background colour passed in is ignored; buttonFill picks the colour from the button's state
// instead.
void CorvenneLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                bool highlighted, bool down)
{
    const float w = float (button.getWidth()), h = float (button.getHeight());
    g.setColour (buttonFill (button, highlighted, down));
    g.fillRoundedRectangle (0.5f, 0.5f, std::max (0.0f, w - 1.0f), std::max (0.0f, h - 1.0f), buttonCorner);

    const auto outline = buttonOutline (button);
    g.setColour (outline.colour);
    g.drawRoundedRectangle (outline.area, buttonCorner, outline.thickness);
}

void CorvenneLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (cvn::fonts::withHeight (13.0f));
    const auto id = button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId;
    g.setColour (button.findColour (id).withMultipliedAlpha (button.isEnabled() ? 1.0f : disabledFactor));
    g.drawFittedText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 1);
}

// Uses the panel colour for every editor, so a background colour set on one editor has no effect
// here.
void CorvenneLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    g.setColour (Palette::panel);
    g.fillRect (0, 0, width, height);
}

//==============================================================================
CorvenneLookAndFeel::PopupItemLayout CorvenneLookAndFeel::popupItemLayout (juce::Rectangle<int> area)
{
    const int h = area.getHeight();
    const int iw = std::max (0, std::max (0, area.getWidth() - 2) - 12);
    const int c = std::min (18, iw);
    return { { area.getX() + 7 + c, area.getY() + 1, iw - c, std::max (0, h - 2) },
             std::max (0, c - 8), std::max (0, h - 10) };
}

void CorvenneLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                             bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                             const juce::String& text, const juce::String&, const juce::Drawable*,
                                             const juce::Colour* textColour)
{
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    if (isSeparator)
    {
        g.setColour (Palette::outline);
        g.fillRect (x + 5, y + h / 2, std::max (0, w - 10), 1);
        return;
    }

    juce::Colour colour;
    // An inactive item gets no highlight even under the pointer; it takes the other branch and is
    // drawn at half alpha. A custom text colour gives way to the highlight colour while the item
    // is highlighted.
    if (isHighlighted && isActive)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect (x + 1, y + 1, std::max (0, w - 2), std::max (0, h - 2));
        colour = findColour (juce::PopupMenu::highlightedTextColourId);
    }
    else
    {
        colour = (textColour != nullptr ? *textColour : findColour (juce::PopupMenu::textColourId))
                     .withMultipliedAlpha (isActive ? 1.0f : 0.5f);
    }

    const auto layout = popupItemLayout (area);
    g.setColour (colour);
    g.setFont (getPopupMenuFont());
    g.drawFittedText (text, layout.text, juce::Justification::centredLeft, 1);

    if (isTicked)
    {
        // Starts 4 pixels into the tick column. In the 100 by 24 item at the origin the stroke
        // runs (11, 12), (15, 19), (21, 5).
        const float f = float (layout.tickWidth), c = float (layout.tickHeight);
        const float left = float (x + 11), top = float (y + 5);
        strokeLine (g, { { left, top + c / 2.0f }, { left + f / 2.0f - 1.0f, top + c }, { left + f, top } }, 2.0f, false);
    }

    if (hasSubMenu)
    {
        // The same usable width as in popupItemLayout, so change both together. For the 100 by 24
        // item the arrow is 7.2 high, starts at x = 85.8 and has its tip at about 90.1, inside the
        // right margin.
        const int iw = std::max (0, std::max (0, w - 2) - 12);
        const float d = 0.3f * float (h), ex = float (x + 7 + iw) - d, my = float (y) + float (h) / 2.0f;
        strokeLine (g, { { ex, my - d / 2.0f }, { ex + 0.6f * d, my }, { ex, my + d / 2.0f } }, 2.0f, false);
    }
}

juce::Font CorvenneLookAndFeel::getPopupMenuFont() { return cvn::fonts::withHeight (16.0f); }

//==============================================================================
void CorvenneLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                        juce::ComboBox&)
{
    const float w = float (width), h = float (height);
    g.setColour (Palette::surface);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, buttonCorner);
    g.setColour (Palette::outline);
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, buttonCorner, 0.5f);

    // The arrow sits a fixed 14 pixels from the right edge at any width: in a box of 120 by 24 its
    // lowest point is (106, 14).
    const float ax = w - 14.0f, cy = h / 2.0f;
    g.setColour (Palette::textMuted);
    strokeLine (g, { { ax - 3.0f, cy - 2.0f }, { ax, cy + 2.0f }, { ax + 3.0f, cy - 2.0f } }, 1.2f, true);
}

// Shares the menu font, so the chosen text matches the list it came from.
juce::Font CorvenneLookAndFeel::getComboBoxFont (juce::ComboBox&) { return getPopupMenuFont(); }

void CorvenneLookAndFeel::drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box,
                                                               juce::Label& label)
{
    // As bright as a selected item's text: the placeholder is the box's caption.
    g.setColour (box.findColour (juce::ComboBox::textColourId));
    const auto font = label.getLookAndFeel().getLabelFont (label);
    g.setFont (font);
    const auto area = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
    g.drawFittedText (box.getTextWhenNothingSelected(), area, label.getJustificationType(),
                      std::max (1, int (float (area.getHeight()) / font.getHeight())),
                      label.getMinimumHorizontalScale());
}

// Paints the text alone: background and outline colours set on a label do not show, and a disabled
// label keeps its full brightness.
void CorvenneLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.setColour (label.findColour (juce::Label::textColourId));
    const auto font = getLabelFont (label);
    g.setFont (font);
    const auto area = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
    g.drawFittedText (label.getText(), area, label.getJustificationType(),
                      std::max (1, int (float (area.getHeight()) / font.getHeight())),
                      label.getMinimumHorizontalScale());
}

//==============================================================================
void CorvenneLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                            float minSliderPos, float maxSliderPos,
                                            juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Only the plain horizontal style is drawn here; every other style goes to the base class.
    if (style != juce::Slider::LinearHorizontal)
    {
        LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }
    const float cy = float (y) + float (height) / 2.0f;
    g.setColour (Palette::track);
    g.fillRoundedRectangle (float (x), cy - 1.0f, float (width), 2.0f, 1.0f);
    g.setColour (Palette::accent);
    // sliderPos is a pixel position along x, not a proportion: with x = 10 and sliderPos = 60 the
    // filled part is 50 wide and the thumb spans 55 to 65.
    g.fillRoundedRectangle (float (x), cy - 1.0f, sliderPos - float (x), 2.0f, 1.0f);
    g.fillEllipse (sliderPos - 5.0f, cy - 5.0f, 10.0f, 10.0f);
}

void CorvenneLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                            float startAngle, float endAngle, juce::Slider& slider)
{
    const float cx = float (x) + float (width) / 2.0f, cy = float (y) + float (height) / 2.0f;
    // The 4 pixel margin leaves room for what reaches past the track circle: the knob's tip by up
    // to 2 and the largest dot by 3. A 48 by 48 slider gets r = 20.
    const float r = float (std::min (width, height)) / 2.0f - 4.0f;
    // Here sliderPos is a proportion from 0 to 1, mapped linearly onto the sweep.
    const float a = startAngle + sliderPos * (endAngle - startAngle);
    const auto thumb = slider.findColour (juce::Slider::thumbColourId);

    g.setColour (Palette::track);
    g.strokePath (arc (cx, cy, r, startAngle, endAngle), juce::PathStrokeType (2.0f));

    // A slider opts in to step dots through its "steps" property. Below two there are none, which
    // also keeps steps - 1 from being a zero divisor.
    const int steps = int (slider.getProperties().getWithDefault ("steps", 0));
    if (steps >= 2)
    {
        // The nearest step is the current one: with 5 steps and sliderPos 0.75, 4 * 0.75 gives
        // index 3, the fourth dot.
        const int current = juce::roundToInt (float (steps - 1) * sliderPos);
        for (int i = 0; i < steps; ++i)
        {
            const float angle = startAngle + float (i) / float (steps - 1) * (endAngle - startAngle);
            const float px = cx + r * std::sin (angle), py = cy - r * std::cos (angle);
            const float d = i == current ? 6.0f : 4.5f;
            g.setColour (i == current ? thumb : Palette::textMuted);
            g.fillEllipse (px - d / 2.0f, py - d / 2.0f, d, d);
        }
    }

    // Drawn after the dots, so the value arc runs over those it has passed.
    g.setColour (thumb);
    g.strokePath (arc (cx, cy, r, startAngle, a), juce::PathStrokeType (2.0f));

    const auto knob = pointerKnob (r);
    // Rotation must come first, while the knob is still centred on the origin; after the move it
    // would swing around the component's corner.
    const auto place = juce::AffineTransform::rotation (a).translated (cx, cy);
    g.setColour (juce::Colour (0x73000000));
    // The offset is added after the rotation, so the shadow falls down and to the right at every
    // knob angle.
    g.fillPath (knob, place.translated (1.5f, 2.5f));

    // The gradient is set in component coordinates, so the light stays at the upper left while the
    // knob turns beneath it.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF56565B), cx - r, cy - r, juce::Colour (0xFF1C1C1E),
                                             cx + r, cy + r, false));
    g.fillPath (knob, place);
    g.setColour (juce::Colour (0xFF9A9AA2));
    g.strokePath (knob, juce::PathStrokeType (1.1f), place);

    // The round cap hides the middle of the knob and leaves the pointer showing. Its radial
    // gradient is centred up and to the left, in line with the knob's light.
    const float c = 0.58f * r;
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF6A6A70), cx - 0.4f * c, cy - 0.5f * c,
                                             juce::Colour (0xFF16161A), cx + c, cy + c, true));
    g.fillEllipse (cx - c, cy - c, 2.0f * c, 2.0f * c);
    g.setColour (juce::Colour (0xCC9A9AA2));
    g.drawEllipse (cx - c, cy - c, 2.0f * c, 2.0f * c, 0.8f);

    juce::Path indicator;
    indicator.startNewSubPath (0.0f, -0.35f * c);
    // Repeats pointerKnob's inset (0.11 * r) and reach (r + 2), so change them together. With r =
    // 20 the line runs from y = -4.06 on the cap to -16.5, short of the tip at -22, and turns with
    // the knob through the same transform.
    indicator.lineTo (0.0f, 2.5f * 0.11f * r - (r + 2.0f));
    g.setColour (juce::Colour (0xFFEDE3C8));
    g.strokePath (indicator, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
                  place);
}
