// The look and feel's colours, its button and menu geometry, its knob's detent dots read back from
// pixels, and the logo.

#include "ui/CorvenneLookAndFeel.h"
#include "ui/Logo.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Pairs a framework colour id with the packed ARGB value expected for it, alpha in the top byte.
struct ColourCase
{
    int id;
    juce::uint32 argb;
};

// The detent dots' places on a 100 x 100 knob drawn four times enlarged, so that a dot's
// colour can be read clear of the 2-pixel arcs through it.
struct DotReader
{
    // Drawing happens in 100-unit coordinates while the image is 400 pixels across.
    static constexpr int size = 100, scale = 4;
    CorvenneLookAndFeel lookAndFeel;
    juce::Slider slider;
    // JUCE measures rotary angles clockwise from twelve o'clock, so the travel runs from 216
    // degrees at the lower left over the top to the lower right, 288 degrees in all.
    float start = 1.2f * juce::MathConstants<float>::pi, end = 2.8f * juce::MathConstants<float>::pi;

    juce::Image draw (float position)
    {
        // The final argument clears the image, so a pixel nothing was painted on reads back as
        // transparent black.
        juce::Image image (juce::Image::ARGB, size * scale, size * scale, true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (float (scale)));
        lookAndFeel.drawRotarySlider (g, 0, 0, size, size, position, start, end, slider);
        return image;
    }

    // The colour 1.6 units outside the track, in the direction of the given travel proportion:
    // inside any dot (4.5 or 6 across), outside the 2-wide arcs.
    static juce::Colour at (const juce::Image& image, float angle)
    {
        // The track's radius is 50 - 4 = 46 and the sample lies at 47.6. The arc ends at 47, while
        // the smaller dot reaches 48.25, so the sample keeps at least two enlarged pixels from
        // either edge.
        const float r = float (size) / 2.0f - 4.0f + 1.6f;
        const float x = float (size) / 2.0f + r * std::sin (angle), y = float (size) / 2.0f - r * std::cos (angle);
        // Scales back to image pixels: the start angle gives x = 22.02 and y = 88.51, so pixel
        // (88, 354).
        return image.getPixelAt (int (x * float (scale)), int (y * float (scale)));
    }
    // Turns a travel proportion into the angle that at() takes; 0 is the start and 1 the end.
    float angleOf (float proportion) const { return start + proportion * (end - start); }
};
} // namespace

TEST (CorvenneLookAndFeel, InstallsThePaletteAsFrameworkColours)
{
    using namespace juce;
    CorvenneLookAndFeel lf;
    const ColourCase cases[] = {
        { ResizableWindow::backgroundColourId, 0xFF0B0D14 }, { Slider::thumbColourId, 0xFFFFDF5E },
        { Slider::trackColourId, 0xFF8C7A33 },               { Slider::textBoxTextColourId, 0xFF8A95B8 },
        { Slider::textBoxOutlineColourId, 0x00000000 },      { Slider::textBoxBackgroundColourId, 0x00000000 },
        { Label::textColourId, 0xFFE8EDF8 },                 { Label::backgroundColourId, 0x00000000 },
        { TextButton::buttonColourId, 0xFF1B1F2C },          { TextButton::textColourOffId, 0xFF8A95B8 },
        { TextButton::buttonOnColourId, 0x26FFDF5E },        { TextButton::textColourOnId, 0xFFFFDF5E },
        { ComboBox::backgroundColourId, 0xFF1B1F2C },        { ComboBox::textColourId, 0xFFE8EDF8 },
        { ComboBox::arrowColourId, 0xFF8A95B8 },             { ComboBox::outlineColourId, 0xFF323850 },
        { PopupMenu::backgroundColourId, 0xFF1B1F2C },       { PopupMenu::textColourId, 0xFFE8EDF8 },
        { PopupMenu::highlightedBackgroundColourId, 0x1FFFDF5E }, { PopupMenu::highlightedTextColourId, 0xFFFFDF5E },
        { ToggleButton::textColourId, 0xFF8A95B8 },          { ToggleButton::tickColourId, 0xFFFFDF5E },
        { ToggleButton::tickDisabledColourId, 0xFF5A6480 },
    };
    // The id is printed in hex on failure, which is how JUCE's headers list colour ids.
    for (const auto& c : cases)
        EXPECT_EQ (lf.findColour (c.id).getARGB(), c.argb) << std::hex << c.id;
    // The temporary combo box lives until the end of the full expression, so the reference stays
    // valid during the call.
    EXPECT_EQ (lf.getComboBoxFont (*std::make_unique<ComboBox>()).getHeight(), 16.0f);
    EXPECT_EQ (lf.getPopupMenuFont().getHeight(), 16.0f);
}

TEST (CorvenneLookAndFeel, ButtonFillsAndOutlinesFollowStateAndEnablement)
{
    CorvenneLookAndFeel lf;
    juce::TextButton button;
    button.setLookAndFeel (&lf);
    button.setSize (40, 20);

    EXPECT_EQ (CorvenneLookAndFeel::buttonFill (button, false, false), Palette::surface);
    EXPECT_EQ (CorvenneLookAndFeel::buttonFill (button, true, false).getARGB(), 0xFF272B37u);
    // With both flags set, the second decides and the fill becomes the track colour.
    EXPECT_EQ (CorvenneLookAndFeel::buttonFill (button, true, true), Palette::track);
    auto off = CorvenneLookAndFeel::buttonOutline (button);
    EXPECT_EQ (off.colour, Palette::outline);
    EXPECT_FLOAT_EQ (off.thickness, 0.5f);

    button.setToggleState (true, juce::dontSendNotification);
    button.setEnabled (false);
    // Alpha is stored in 8 bits, in steps of about 0.0039; the tolerance of 0.003 absorbs that
    // rounding.
    EXPECT_NEAR (CorvenneLookAndFeel::buttonFill (button, false, false).getFloatAlpha(), 0.0875f, 0.003f);
    auto on = CorvenneLookAndFeel::buttonOutline (button);
    EXPECT_NEAR (on.colour.getFloatAlpha(), 0.1575f, 0.003f);
    EXPECT_FLOAT_EQ (on.thickness, 1.8f);
    // The area is inset by half the 1.8 thickness, so the stroke stays inside the button: 40 - 1.8
    // = 38.2 and 20 - 1.8 = 18.2.
    EXPECT_EQ (on.area, juce::Rectangle<float> (0.9f, 0.9f, 38.2f, 18.2f));

    button.setSize (1, 1); // narrower than the outline: an empty rectangle, never a negative one
    // 1 - 1.8 would be -0.8, so the width has to be clamped to zero.
    EXPECT_EQ (CorvenneLookAndFeel::buttonOutline (button).area.getWidth(), 0.0f);
    // JUCE asserts if a look and feel is destroyed while components still use it, so the button
    // lets go of it first.
    button.setLookAndFeel (nullptr);
}

TEST (CorvenneLookAndFeel, PopupItemsKeepTheirTextAndTickInsideTheArea)
{
    auto wide = CorvenneLookAndFeel::popupItemLayout ({ 10, 20, 200, 24 });
    // The text starts 25 pixels in from the left edge, ends 7 short of the right edge at 210, and
    // keeps one pixel clear above and below.
    EXPECT_EQ (wide.text, juce::Rectangle<int> (35, 21, 168, 22));
    EXPECT_EQ (wide.tickWidth, 10);
    EXPECT_EQ (wide.tickHeight, 14);

    auto narrow = CorvenneLookAndFeel::popupItemLayout ({ 0, 0, 2, 24 });
    // Two pixels are less than the margins take, so text and tick both shrink to zero width.
    EXPECT_EQ (narrow.text.getWidth(), 0);
    EXPECT_EQ (narrow.tickWidth, 0);
}

TEST (CorvenneLookAndFeel, KnobDetentDotsMarkEveryStepAndTheCurrentOne)
{
    DotReader reader;
    const auto background = juce::Colour (0x00000000);

    // No property, or fewer than two steps: nothing beyond the track's edge.
    for (int steps : { -1, 0, 1 })
    {
        // -1 stands for "property not set" and has to come first, since later rounds never remove
        // the property again.
        if (steps >= 0)
            reader.slider.getProperties().set ("steps", steps);
        const auto image = reader.draw (0.3f);
        EXPECT_EQ (DotReader::at (image, reader.angleOf (0.0f)), background) << steps;
        EXPECT_EQ (DotReader::at (image, reader.angleOf (1.0f)), background) << steps;
    }

    // Two steps at 0.3: the start dot is current (the thumb colour), the end dot muted.
    reader.slider.getProperties().set ("steps", 2);
    // A green that differs from the muted dot colour, and shows that the current dot takes the
    // slider's own thumb colour.
    reader.slider.setColour (juce::Slider::thumbColourId, juce::Colour (0xFF00FF00));
    auto image = reader.draw (0.3f);
    EXPECT_EQ (DotReader::at (image, reader.angleOf (0.0f)), juce::Colour (0xFF00FF00));
    EXPECT_EQ (DotReader::at (image, reader.angleOf (1.0f)), Palette::textMuted);
    // Two steps sit at 0 and 1, so 0.3 is nearest the first and 0.7 nearest the second.
    image = reader.draw (0.7f);
    EXPECT_EQ (DotReader::at (image, reader.angleOf (0.0f)), Palette::textMuted);
    EXPECT_EQ (DotReader::at (image, reader.angleOf (1.0f)), juce::Colour (0xFF00FF00));
}

TEST (CorvenneLookAndFeel, PlaceholderTextIsAsBrightAsSelectedText)
{
    CorvenneLookAndFeel lf;
    juce::ComboBox box;
    box.setLookAndFeel (&lf);
    box.setTextWhenNothingSelected ("PRESETS");
    // White text makes the brightest pixel a direct measure of the alpha it was drawn with.
    box.setColour (juce::ComboBox::textColourId, juce::Colour (0xFFFFFFFF));
    box.setBounds (0, 0, 200, 26);
    const auto image = box.createComponentSnapshot (box.getLocalBounds(), true, 1.0f);
    int brightest = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            brightest = std::max (brightest, int (image.getPixelAt (x, y).getBrightness() * 255.0f));
    // Half-alpha white over a fill of 0xFF1B1F2C would peak near 150, far below this limit.
    EXPECT_GE (brightest, 250) << "the framework would draw it at half alpha";
    box.setLookAndFeel (nullptr);
}

TEST (Logo, IsOneColourInTheAccentOnTheGivenViewBox)
{
    const juce::String text (logoSvgText());
    auto xml = juce::XmlDocument::parse (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("viewBox"), "984 90 583 318");
    int paths = 0;
    for (auto* group : xml->getChildWithTagNameIterator ("g"))
    {
        EXPECT_EQ (group->getStringAttribute ("fill").toUpperCase(), "#FFDF5E");
        // The iterator visits direct children, so the count covers paths placed immediately inside
        // a top-level group.
        for (auto* p : group->getChildWithTagNameIterator ("path"))
        {
            ++paths;
            // A fill on the path itself would override the one inherited from its group.
            EXPECT_FALSE (p->hasAttribute ("fill")) << "one colour for all";
        }
    }
    EXPECT_EQ (paths, 12);

    auto drawable = createLogoDrawable();
    ASSERT_NE (drawable, nullptr);
    // Both drawables are alive during the comparison, so different addresses do mean different
    // objects.
    EXPECT_NE (createLogoDrawable().get(), drawable.get()) << "every caller gets its own";

    // Drawn into a box of the header's proportions, every painted pixel is the accent.
    juce::Image image (juce::Image::ARGB, 583, 318, true);
    {
        // The graphics context is closed at the end of this block, before the pixels are read.
        juce::Graphics g (image);
        drawable->drawWithin (g, { 0.0f, 0.0f, 583.0f, 318.0f }, juce::RectanglePlacement::centred, 1.0f);
    }
    int opaque = 0, inked = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            inked += c.getAlpha() > 0 ? 1 : 0;
            // Edge pixels are partly transparent and their colour suffers from rounding, so the
            // colour check is limited to fully opaque ones.
            if (c.getAlpha() == 255)
            {
                ++opaque;
                EXPECT_EQ (c.getARGB(), Palette::accent.getARGB()) << x << ", " << y;
                // Stops at the first wrong pixel; a wrong colour could otherwise report well over
                // 100,000 failures.
                if (c.getARGB() != Palette::accent.getARGB())
                    return;
            }
        }
    EXPECT_GT (opaque, 583 * 318 / 10) << "a mark, not a speck";
    // Anything with some alpha counts here, so a filled background would break the limit of half
    // the 185,394 pixels.
    EXPECT_LT (inked, 583 * 318 / 2);
}
