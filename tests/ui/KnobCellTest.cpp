// Knob cells on a real parameter tree: binding, value texts, detents, reset and sizing.

#include "core/EmberforgeProcessor.h"
#include "ui/CorvenneLookAndFeel.h"
#include "ui/FontCompat.h"
#include "ui/KnobCell.h"

#include <gtest/gtest.h>

namespace
{
// Checks knob cells bound to the parameter tree of a live processor. Each test gets a fresh
// fixture and builds its cells through make(), then drives one side of a binding and reads the
// other. Cells are locals of the test body, so they are gone before the processor and the look and
// feel they refer to.
struct KnobCellTest : ::testing::Test
{
    EmberforgeProcessor processor;
    CorvenneLookAndFeel lookAndFeel;

    // The cell has no parent to inherit a look and feel from, so it is given the fixture's one
    // directly; fonts and slider layout are then those of the plug-in.
    std::unique_ptr<KnobCell> make (const char* id, const char* label = "LABEL", bool combo = false)
    {
        auto cell = std::make_unique<KnobCell> (processor.apvts, id, label, combo);
        cell->setLookAndFeel (&lookAndFeel);
        return cell;
    }
    void TearDown() override {}

    // Reads the value in the parameter's own units, not 0 to 1: 40 for 40 %, or the index for a
    // choice.
    float raw (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); }
};

// The knob's drawn area, as the look and feel lays the slider out.
juce::Rectangle<int> knobArea (KnobCell& cell)
{
    return cell.slider.getLookAndFeel().getSliderLayout (cell.slider).sliderBounds;
}

struct SizingCase
{
    // The first three fields are the input. The slider rectangle includes the value box, so its
    // height is the knob diameter plus 18.
    int knobSize, width, height;
    juce::Rectangle<int> slider;
    int knobDiameter;
};
} // namespace

TEST_F (KnobCellTest, KnobSizingFollowsTheCellAndTheLargestKnob)
{
    // Tracing the second row: the slider is 74 + 18 = 92 high, centred in the 146 pixels under the
    // caption, so y = 14 + 27 = 41; its width of 80 leaves x = 10.
    const SizingCase cases[] = {
        { 84, 76, 74, { 0, 14, 76, 60 }, 42 },     // height-bound: 74 - 14 - 18
        { 74, 100, 160, { 10, 41, 80, 92 }, 74 },  // knob size bound, slider at least 80 wide
        { 84, 60, 126, { 0, 31, 60, 78 }, 60 },    // width-bound, slider capped at the cell
        { 84, 110, 126, { 13, 19, 84, 102 }, 84 }, // the largest knob, centred
    };
    for (const auto& c : cases)
    {
        auto cell = make ("taDrive");
        // Set before setBounds, which triggers the layout through resized().
        cell->knobSize = c.knobSize;
        cell->setBounds (0, 0, c.width, c.height);
        SCOPED_TRACE (juce::String (c.knobSize) + " in " + juce::String (c.width) + " x " + juce::String (c.height));
        EXPECT_EQ (cell->slider.getBounds(), c.slider);
        EXPECT_EQ (cell->caption().getBounds(), juce::Rectangle<int> (0, 0, c.width, 14));
        // The value box takes 16 of the 18 pixels under the knob; the knob keeps its diameter.
        const auto knob = knobArea (*cell);
        EXPECT_EQ (cell->slider.getHeight() - 18, c.knobDiameter);
        EXPECT_EQ (knob.getHeight(), c.knobDiameter + 2);
        // Just a lower bound, because the slider can be wider than its knob: 76 against 42 in the
        // first row.
        EXPECT_GE (knob.getWidth(), c.knobDiameter);
    }
}

TEST_F (KnobCellTest, ACellShorterThanItsCaptionHasNoRoomForAKnob)
{
    auto cell = make ("taDrive");
    // Of the caption's usual 14 pixels 10 remain, so the diameter, slider height less 18, must
    // come out at zero or below.
    cell->setBounds (0, 0, 76, 10);
    EXPECT_EQ (cell->caption().getHeight(), 10);
    EXPECT_LE (cell->slider.getHeight() - 18, 0);
}

TEST_F (KnobCellTest, ComboCellsPlaceTheirBoxUnderTheCaption)
{
    auto cell = make ("haWFilter", "W FILTER", true);
    ASSERT_TRUE (cell->isCombo);
    cell->setBounds (0, 0, 90, 46);
    // Inset by 2 on each side and below the caption: 90 - 4 = 86 wide, at y = 14 + 2. The height
    // stops at 24 although 32 - 4 = 28 would fit.
    EXPECT_EQ (cell->comboBox().getBounds(), juce::Rectangle<int> (2, 16, 86, 24));
    cell->setBounds (0, 0, 90, 30); // less than 28 under the caption: the box shrinks
    EXPECT_EQ (cell->comboBox().getBounds(), juce::Rectangle<int> (2, 16, 86, 12));
    EXPECT_FALSE (cell->slider.isVisible());
    EXPECT_EQ (cell->comboBox().getNumItems(), 5);
    // Item ids start at 1, since a JUCE combo box uses 0 for "nothing selected".
    EXPECT_EQ (cell->comboBox().getItemId (0), 1);
}

TEST_F (KnobCellTest, ControlsAreBoundBothWays)
{
    auto knob = make ("taDrive");
    // The synchronous notification writes the parameter before setValue returns, so the next line
    // can read it.
    knob->slider.setValue (40.0, juce::sendNotificationSync);
    EXPECT_NEAR (raw ("taDrive"), 40.0f, 1e-4f);
    auto* p = processor.apvts.getParameter ("taDrive");
    // The host-facing setter takes a normalised value, hence the conversion from 75.
    p->setValueNotifyingHost (p->convertTo0to1 (75.0f));
    EXPECT_NEAR (knob->slider.getValue(), 75.0, 1e-4);

    auto combo = make ("haWRoute", "W ROUTE", true);
    auto& box = const_cast<juce::ComboBox&> (combo->comboBox());
    box.setSelectedId (3, juce::sendNotificationSync);
    // Item id 3 is the third choice, which the parameter stores as index 2.
    EXPECT_EQ (raw ("haWRoute"), 2.0f);
}

TEST_F (KnobCellTest, ValueTextsCarryTheUnitWhenTheyHoldANumber)
{
    struct Case
    {
        const char* id;
        double value;
        const char* text;
    };
    // A text containing a digit gets a space and the unit, even an empty one, which is why "0.71 "
    // and "15 ips " end in a space. Pure words such as "Off" stay bare.
    const Case cases[] = {
        { "taDrive", 50.0, "50 %" },     { "taBias", 0.6, "+1 %" },     { "exFreq", 3000.0, "3.00k Hz" },
        { "eq2_q", 0.707, "0.71 " },     { "diTight", 0.0, "Off" },     { "odMode", 1.0, "Transistor" },
        { "output", -3.25, "-3.2 dB" },  { "taSpeed", 1.0, "15 ips " },
    };
    for (const auto& c : cases)
    {
        auto cell = make (c.id);
        EXPECT_EQ (cell->slider.getTextFromValue (c.value), juce::String (c.text)) << c.id;
    }
}

TEST_F (KnobCellTest, ChoiceKnobsShowOneDetentPerChoice)
{
    // The "steps" property is what the look and feel reads to draw detent dots; a continuous
    // parameter must not have it.
    EXPECT_EQ (int (make ("taSpeed")->slider.getProperties()["steps"]), 3);
    EXPECT_EQ (int (make ("coDesk")->slider.getProperties()["steps"]), 4);
    EXPECT_FALSE (make ("taDrive")->slider.getProperties().contains ("steps"));
}

TEST_F (KnobCellTest, DoubleClickReturnsToTheDefault)
{
    // std::pair deduces const char* for each id, so the three entries share one type despite their
    // different lengths. The values are in real units.
    for (auto [id, value] : { std::pair { "bdBlend", 100.0 }, std::pair { "tfIron", 80.0 }, std::pair { "gateThreshold", -43.0 } })
    {
        auto cell = make (id);
        EXPECT_TRUE (cell->slider.isDoubleClickReturnEnabled()) << id;
        EXPECT_NEAR (cell->slider.getDoubleClickReturnValue(), value, 1e-3) << id;
    }
}

TEST_F (KnobCellTest, AnUnknownParameterLeavesAnUnboundKnob)
{
    auto cell = make ("noSuchParameter", "GHOST");
    EXPECT_EQ (cell->caption().getText(), "GHOST");
    EXPECT_FALSE (cell->isCombo);
    EXPECT_FALSE (cell->slider.isDoubleClickReturnEnabled());
    EXPECT_FALSE (cell->slider.getProperties().contains ("steps"));
    // The slider's text function must stay empty, as there is no parameter to format values with.
    EXPECT_FALSE (bool (cell->slider.textFromValueFunction));
    EXPECT_EQ (cell->getBestWidth(), 52 + 8);
}

TEST_F (KnobCellTest, BestWidthFitsCaptionAndEveryValueText)
{
    auto narrow = make ("taDrive", "DRIVE");
    EXPECT_EQ (narrow->getBestWidth(), 52 + 8) << "short texts ask for the minimum";

    const auto captionFont = cvn::fonts::withHeight (11.0f);
    auto wide = make ("bdXover", "A VERY LONG CAPTION INDEED");
    EXPECT_EQ (wide->getBestWidth(), cvn::fonts::glyphBoxWidth (captionFont, "A VERY LONG CAPTION INDEED") + 8);

    // Value texts are measured in the value box's font: the widest frequency text sets the width.
    auto freq = make ("bdXover", "X");
    // Lowers the 52-pixel floor, which could otherwise hide the width of the value texts.
    freq->minWidth = 1;
    const auto valueFont = cvn::fonts::withHeight (15.0f);
    // "400 Hz" is one text the box may have to show, so it sets a lower bound rather than the
    // exact width.
    EXPECT_GE (freq->getBestWidth(), cvn::fonts::glyphBoxWidth (valueFont, "400 Hz") + 8);

    auto combo = make ("haWFilter", "W", true);
    const auto comboFont = lookAndFeel.getComboBoxFont (const_cast<juce::ComboBox&> (combo->comboBox()));
    // "HiMid" is the widest of the choices; a combo adds 30 pixels to its text before the usual 8.
    EXPECT_EQ (combo->getBestWidth(), cvn::fonts::glyphBoxWidth (comboFont, "HiMid") + 30 + 8);
}
