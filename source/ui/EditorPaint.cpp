// The frame's own drawing and the logo area's mouse handling.

#include "EmberforgeEditor.h"

#include "FontCompat.h"
#include "Palette.h"

namespace
{
constexpr float stripeAlpha = 0.6f;

// The final false turns the ellipsis off, so a title too long for its area is cut instead of
// dotted.
void drawTitle (juce::Graphics& g, const juce::String& text, juce::Colour colour, juce::Rectangle<int> area)
{
    g.setColour (colour);
    g.setFont (cvn::fonts::boldWithHeight (12.0f));
    g.drawText (text, area, juce::Justification::centredLeft, false);
}
} // namespace

// Works from back to front: the background fill has to come first, as header, side panel and
// sections are painted over it.
void EmberforgeEditor::paint (juce::Graphics& g)
{
    g.addTransform (content.getTransform()); // the frame is drawn in design units, as the content is
    g.fillAll (Palette::background);
    paintHeader (g);
    paintSidePanel (g);
    g.setColour (Palette::outline);
    g.fillRect (0, 352, width, 1);
    paintSections (g);
}

void EmberforgeEditor::paintHeader (juce::Graphics& g)
{
    g.setColour (Palette::panel);
    g.fillRect (0, 0, width, 52);
    g.setColour (currentAccent.withAlpha (stripeAlpha));
    g.fillRoundedRectangle (4.0f, 6.0f, 3.0f, 40.0f, 1.5f);
    g.setColour (Palette::outline);
    g.fillRect (0, 51, width, 1);

    // The logo is slightly faded until the pointer is over it; setLogoHover repaints the area when
    // that changes.
    if (logo != nullptr)
        logo->drawWithin (g, { 14.0f, 6.0f, 92.0f, 40.0f }, juce::RectanglePlacement::centred, logoHover ? 1.0f : 0.85f);

    const juce::String name = "Emberforge";
    const auto first = name.substring (0, 5), second = name.substring (5);
    const auto font = cvn::fonts::boldWithHeight (20.0f);
    // The name is drawn in two pieces to get two colours. The first piece's width is rounded up so
    // that the second starts on a whole unit, and the 2 extra units keep rounding from putting an
    // ellipsis into the first.
    const int w = int (std::ceil (cvn::fonts::textWidth (font, first)));
    g.setFont (font);
    g.setColour (Palette::text);
    g.drawText (first, 116, 0, w + 2, 52, juce::Justification::centredLeft, true);
    g.setColour (currentAccent);
    g.drawText (second, 116 + w, 0, 80, 52, juce::Justification::centredLeft, true);
}

void EmberforgeEditor::paintSidePanel (juce::Graphics& g)
{
    g.setColour (Palette::panel);
    g.fillRect (0, 52, 250, 300);
    g.setColour (Palette::outline);
    g.fillRect (249, 52, 1, 300);

    const auto rule = [&g] (juce::Rectangle<int> r) {
        g.setColour (Palette::outline);
        g.fillRect (r.getX(), r.getBottom(), r.getWidth(), 1);
    };

    // The side panel shows either the gate groups or the band rows, in step with what applyView
    // makes visible.
    if (showGate)
    {
        static const char* const titles[] = { "GATE", "TIME", "" };
        for (size_t i = 0; i < gateGroupBounds.size(); ++i)
        {
            const auto r = gateGroupBounds[i];
            g.setColour (Palette::accent.withAlpha (stripeAlpha));
            g.fillRect (r.getX(), r.getY() + 6, 3, r.getHeight() - 12);
            drawTitle (g, titles[i], Palette::accent, { r.getX() + 12, r.getY() + 6, 60, 18 });
            // The last group ends at y 352, where paint draws the line under the whole panel, so
            // it needs no rule of its own.
            if (i < 2)
                rule (r);
        }
        return;
    }

    static const char* const titles[] = { "LOW", "MID", "HIGH" };
    // Titles, band colours and rows share one index, and row 0 is the bottom one. That is why the
    // rule is left out for index 0 here, but for the last index among the gate groups.
    for (size_t i = 0; i < bandRows.size(); ++i)
    {
        const auto r = bandRows[i].bounds;
        const auto c = Palette::bands[i];
        const bool selected = int (i) == selectedBand;
        if (selected)
        {
            g.setColour (c.withAlpha (0.07f));
            g.fillRect (r);
        }
        g.setColour (c.withAlpha (selected ? 0.9f : 0.5f));
        g.fillRect (r.getX(), r.getY() + 6, 3, r.getHeight() - 12);
        drawTitle (g, titles[i], c, { r.getX() + 12, r.getY() + 6, 60, 18 });
        if (i > 0)
            rule (r);
    }
}

void EmberforgeEditor::paintSections (juce::Graphics& g)
{
    for (const auto& section : sections)
    {
        // Page -1 stands for every engine. layoutPage goes by the processor's engine index and
        // this test by lastEngine, so the two must agree for the drawn sections to match the
        // placed cells.
        if (section.page != -1 && section.page != lastEngine)
            continue;
        const auto b = section.bounds.toFloat();
        // The inset of 4 on each side makes the visible space between neighbours 4 + 6 + 4 = 14.
        // Bounds that are still empty would give a width of -8, which the max turns into 0.
        const juce::Rectangle<float> r (b.getX() + 4.0f, b.getY() + 4.0f, std::max (0.0f, b.getWidth() - 8.0f),
                                        std::max (0.0f, b.getHeight() - 8.0f));
        g.setColour (Palette::panel);
        g.fillRoundedRectangle (r, 6.0f);
        g.setColour (Palette::outline);
        g.drawRoundedRectangle (r, 6.0f, 0.6f);
        g.setColour (currentAccent.withAlpha (0.7f));
        g.fillRoundedRectangle (r.getX() + 10.0f, r.getY() + 9.0f, 3.0f, 12.0f, 1.0f);
        g.setColour (currentAccent);
        g.setFont (cvn::fonts::boldWithHeight (12.0f));
        // One line only; a title that does not fit may be squeezed to 80 % of its width.
        g.drawFittedText (section.title, juce::Rectangle<float> (r.getX() + 18.0f, r.getY() + 6.0f, r.getWidth() - 22.0f, 18.0f).toNearestInt(),
                          juce::Justification::centredLeft, 1, 0.8f);
    }
}

//==============================================================================
void EmberforgeEditor::setLogoHover (bool hover)
{
    // Mouse moves arrive constantly, so the cursor and the repaint are touched only when the state
    // flips.
    if (hover == logoHover)
        return;
    logoHover = hover;
    setMouseCursor (hover ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    content.repaint (logoArea);
}

juce::String EmberforgeEditor::getTooltip()
{
    // The pointer is given in editor coordinates and the meter's bounds in design units, so the
    // position is converted before the test.
    if (gainMeter.isVisible() && gainMeter.getBounds().contains (toDesign (getMouseXYRelative().toFloat())))
        return gainMeter.getTooltip();
    return {};
}

// Undoes the content's scale: at 1.5 the editor position (300, 75) becomes (200, 50). Anything
// compared with logoArea or a control's bounds has to pass through here.
juce::Point<int> EmberforgeEditor::toDesign (juce::Point<float> editorPosition) const
{
    return content.getLocalPoint (this, editorPosition).roundToInt();
}

void EmberforgeEditor::toggleSettings()
{
    settingsOverlay.setVisible (! settingsOverlay.isVisible());
    // The focus is taken only if the overlay has really come on screen, not when this call has
    // just hidden it.
    if (settingsOverlay.isShowing())
        settingsOverlay.grabKeyboardFocus(); // so that Escape closes it
}

//==============================================================================
// The focus ring: drawn by the content over every control, around whichever holds the keyboard
// focus, so buttons, boxes and knobs all show it the same way.
void EmberforgeEditor::Content::paintOverChildren (juce::Graphics& g)
{
    if (focusRing.isEmpty())
        return;
    g.setColour (Palette::text.withAlpha (0.85f));
    g.drawRoundedRectangle (focusRing.toFloat().reduced (0.5f), 4.0f, 1.5f);
}

// Asks for the focused component afresh instead of using the argument, so layout changes and focus
// changes share one path.
void EmberforgeEditor::globalFocusChanged (juce::Component*) { followFocus(); }

// Works out the ring in the content's coordinates. It stays empty when nothing is focused, when
// the focus is outside the content or on the content itself, or when the control is not showing,
// and paintOverChildren then draws nothing.
void EmberforgeEditor::followFocus()
{
    juce::Rectangle<int> ring;
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused != nullptr && focused != &content && content.isParentOf (focused) && focused->isShowing())
    {
        auto area = focused->getLocalBounds();
        if (auto* slider = dynamic_cast<juce::Slider*> (focused))
        {
            // Around the knob, not its value box.
            const int d = std::max (0, std::min (slider->getWidth(), slider->getHeight() - 18));
            // The lower 18 belong to the value box. A slider of 76 x 74 gets a square of 56
            // centred at (38, 28), which keeps it against the top edge.
            area = juce::Rectangle<int> (d, d).withCentre ({ slider->getWidth() / 2, d / 2 });
        }
        ring = content.getLocalArea (focused, area).expanded (2);
    }
    if (ring == content.focusRing)
        return;
    // The old ring's area is marked before focusRing is overwritten, otherwise the old outline
    // would stay on screen.
    content.repaint (content.focusRing.expanded (2));
    content.focusRing = ring;
    content.repaint (ring.expanded (2));
}

void EmberforgeEditor::mouseMove (const juce::MouseEvent& e)
{
    // Positions are relative to the component that got the event, so only the editor's own events
    // can be tested against the logo.
    if (e.eventComponent == this)
        setLogoHover (logoArea.contains (toDesign (e.position)));
}

void EmberforgeEditor::mouseExit (const juce::MouseEvent& e)
{
    if (e.eventComponent == this)
        setLogoHover (false);
}

void EmberforgeEditor::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == this && e.mods.isLeftButtonDown() && logoArea.contains (toDesign (e.position)))
        toggleSettings();
}
