/*
 * Paints the header's controls and opens the preset menu. The buttons here start from one shared
 * look-and-feel face and add their own arcs, lines or letters on top. The A/B switch and the copy
 * button each keep their own slot number, so a change of slot has to be passed to setActiveSlot on
 * both. The preset box hands a choice to onChoose and does not select the item itself.
 */
#include "HeaderButtons.h"

#include "FontCompat.h"
#include "Palette.h"

namespace
{
constexpr float glyphStroke = 1.4f;

// A half-turn arrow: an arc over the middle with its head at the end the action goes towards.
juce::Path turnArrow (juce::Rectangle<float> box, bool towardsLeft)
{
    // Angles count clockwise from twelve o'clock. The left arrow runs backwards from 90 to -135
    // degrees and the right one forwards from -90 to 135, so both sweep 225 degrees over the top.
    const auto c = box.getCentre();
    const float r = std::min (box.getWidth(), box.getHeight()) * 0.30f;
    juce::Path arc;
    const float from = towardsLeft ? juce::MathConstants<float>::pi * 0.5f : -juce::MathConstants<float>::pi * 0.5f;
    const float to = towardsLeft ? -juce::MathConstants<float>::pi * 0.75f : juce::MathConstants<float>::pi * 0.75f;
    arc.addCentredArc (c.x, c.y + 1.0f, r, r, 0.0f, from, to, true);
    return arc;
}

juce::Path arrowHead (juce::Point<float> tip, float angle, float size)
{
    juce::Path head;
    // Unrotated, the triangle points up, so angle 0 means up. The given point is where the local
    // origin lands; the apex reaches size pixels past it.
    head.addTriangle (0.0f, -size, size * 0.9f, size * 0.2f, -size * 0.9f, size * 0.2f);
    head.applyTransform (juce::AffineTransform::rotation (angle).translated (tip));
    return head;
}

void drawFace (juce::Graphics& g, juce::Button& b, bool highlighted, bool down)
{
    b.getLookAndFeel().drawButtonBackground (g, b, Palette::surface, highlighted, down);
}

// A straight arrow pointing right between two letters' places.
void drawRightArrow (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    const float y = area.getCentreY();
    const float x0 = area.getX() + 1.0f, x1 = area.getRight() - 1.0f;
    g.setColour (colour);
    // The shaft stops 2.5 short of the tip and the head is 4 long, so the line's blunt end stays
    // hidden inside the head.
    g.drawLine (x0, y, x1 - 2.5f, y, 1.2f);
    juce::Path head;
    head.addTriangle (x1, y, x1 - 4.0f, y - 2.8f, x1 - 4.0f, y + 2.8f);
    g.fillPath (head);
}
} // namespace

juce::Colour headerGlyphColour (const juce::Button& b, bool highlighted)
{
    // Tested first, so a disabled button does not brighten under the mouse.
    if (! b.isEnabled())
        return Palette::textDim.withAlpha (0.55f);
    return highlighted ? Palette::text : Palette::textSoft;
}

HeaderGlyphButton::HeaderGlyphButton (const juce::String& name, Glyph glyphToDraw) : juce::Button (name), glyph (glyphToDraw) {}

void HeaderGlyphButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    drawFace (g, *this, highlighted, down);
    const auto box = getLocalBounds().toFloat().reduced (2.0f, 1.0f);
    const bool left = glyph == Glyph::undo;
    auto arc = turnArrow (box, left);
    const auto colour = headerGlyphColour (*this, highlighted);
    g.setColour (colour);
    g.strokePath (arc, juce::PathStrokeType (glyphStroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // The head sits at the arc's end, pointing along it.
    const auto c = box.getCentre();
    // Radius, one-pixel drop and end angle repeat the figures in turnArrow; change them in both
    // places or the head leaves the arc.
    const float r = std::min (box.getWidth(), box.getHeight()) * 0.30f;
    const float end = left ? -juce::MathConstants<float>::pi * 0.75f : juce::MathConstants<float>::pi * 0.75f;
    const juce::Point<float> tip (c.x + r * std::sin (end), c.y + 1.0f - r * std::cos (end));
    // The direction of travel is a quarter turn on from the point's angle: clockwise, 135 becomes
    // 225 degrees, which points down and left. Undo mirrors it.
    const float along = left ? end - juce::MathConstants<float>::halfPi : end + juce::MathConstants<float>::halfPi;
    g.fillPath (arrowHead (tip, along + (left ? 0.0f : 0.0f), 2.8f));
}

//==============================================================================
AbSwitchButton::AbSwitchButton() : juce::Button ("A | B") {}

void AbSwitchButton::setActiveSlot (int slot)
{
    if (slot == active)
        return;
    active = slot;
    repaint();
}

void AbSwitchButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    drawFace (g, *this, highlighted, down);
    auto area = getLocalBounds().toFloat().reduced (2.0f);
    const auto half = area.getWidth() / 2.0f;
    const auto lit = active == 0 ? area.withWidth (half) : area.withTrimmedLeft (half);
    g.setColour (Palette::accent.withAlpha (isEnabled() ? 0.22f : 0.08f));
    g.fillRoundedRectangle (lit.reduced (0.5f), 2.0f);

    g.setFont (cvn::fonts::boldWithHeight (11.0f));
    const auto dim = highlighted ? Palette::textSoft : Palette::textMuted;
    g.setColour (active == 0 ? Palette::accent : dim);
    g.drawText ("A", area.withWidth (half).toNearestInt(), juce::Justification::centred, false);
    g.setColour (active == 1 ? Palette::accent : dim);
    g.drawText ("B", area.withTrimmedLeft (half).toNearestInt(), juce::Justification::centred, false);
    g.setColour (Palette::outline);
    g.fillRect (juce::Rectangle<float> (area.getX() + half - 0.5f, area.getY() + 3.0f, 1.0f, area.getHeight() - 6.0f));
}

//==============================================================================
AbCopyButton::AbCopyButton() : juce::Button ("A→B")
{
    // The arrow is spelt as UTF-8 bytes. The literal is split because B is also a hex digit and
    // would be read into the escape before it.
    setButtonText (juce::CharPointer_UTF8 ("A\xe2\x86\x92" "B"));
}

void AbCopyButton::setActiveSlot (int slot)
{
    if (slot == active)
        return;
    active = slot;
    setButtonText (active == 0 ? juce::CharPointer_UTF8 ("A\xe2\x86\x92" "B") : juce::CharPointer_UTF8 ("B\xe2\x86\x92" "A"));
    repaint();
}

void AbCopyButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    drawFace (g, *this, highlighted, down);
    const auto area = getLocalBounds().toFloat().reduced (4.0f, 2.0f);
    const float letter = 10.0f;
    const auto colour = headerGlyphColour (*this, highlighted);
    g.setFont (cvn::fonts::boldWithHeight (11.0f));
    g.setColour (colour);
    g.drawText (active == 0 ? "A" : "B", area.withWidth (letter).toNearestInt(), juce::Justification::centred, false);
    g.drawText (active == 0 ? "B" : "A", area.withLeft (area.getRight() - letter).toNearestInt(), juce::Justification::centred, false);
    // At a width of 48 the letters take 4 to 14 and 34 to 44, leaving the arrow 15 to 33. The
    // active letter is drawn on the left, so the arrow points right in both states.
    drawRightArrow (g, area.withTrimmedLeft (letter + 1.0f).withTrimmedRight (letter + 1.0f), colour);
}

//==============================================================================
void PresetComboBox::showPopup()
{
    // Runs first so the owner can refill the root menu and set tickedId before either is read
    // below.
    if (onPopup)
        onPopup();
    // Ticks go on a copy, so the box's own menu keeps its state. The walk enters submenus and
    // passes over id 0, or a tickedId of 0 would tick entries that have no id.
    auto menu = *getRootMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (auto& item = it.getItem(); item.itemID != 0)
            item.isTicked = item.itemID == tickedId;
    menu.setLookAndFeel (&getLookAndFeel());
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (this)
                             .withItemThatMustBeVisible (tickedId)
                             .withMinimumWidth (getWidth())
                             .withMaximumNumColumns (1)
                             .withStandardItemHeight (22);
    // The menu answers later, perhaps after the box is gone, hence the safe pointer; result 0
    // means nothing was chosen.
    menu.showMenuAsync (options, [safe = juce::Component::SafePointer<PresetComboBox> (this)] (int result) {
        if (safe != nullptr && result != 0 && safe->onChoose)
            safe->onChoose (result);
    });
}
