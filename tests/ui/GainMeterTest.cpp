// The gain meter's scale, its take-and-reset of the published readings, decay, peak holds and
// readout, and what it draws at several readings.

#include "DisplayFixture.h"

#include "ui/GainMeter.h"
#include "ui/Palette.h"
#include "dsp/ExactCompare.h"

namespace
{
struct Meter : ::testing::Test
{
    // Declared before the meter because it is built on them: members are initialised in order of
    // declaration and destroyed in reverse.
    std::atomic<float> minDb { 0.0f }, maxDb { 0.0f };
    GainMeter meter { minDb, maxDb };
    Meter()
    {
        meter.setSize (46, 300);
        meter.setVisible (true);
    }

    // Publishes one pair of readings and runs one timer tick by hand. Calling timerCallback alone
    // instead gives a tick with nothing new.
    void tick (float smallest, float largest)
    {
        minDb = smallest;
        maxDb = largest;
        meter.timerCallback();
    }
};

// Colour in the middle of the bar column at y.
juce::Colour barAt (const juce::Image& image, float y) { return image.getPixelAt (15, int (y)); }
} // namespace

// The scale's geometry at several heights: a meter under 38 pixels has no track at all.
TEST_F (Meter, ScaleSpansTheTrackAndPinsAtTwentyFourDb)
{
    struct Case
    {
        int height;
        float top, bottom;
    };
    for (const Case c : { Case { 300, 24.0f, 292.0f - 24.0f }, Case { 100, 24.0f, 74.0f }, Case { 38, 24.0f, 24.0f },
                          Case { 30, 24.0f, 24.0f } })
    {
        meter.setSize (46, c.height);
        const auto g = meter.geometry();
        EXPECT_FLOAT_EQ (g.top, c.top) << c.height;
        // At height 100 this is 24 + 82 - 20 - 12 = 74. At 38 the sum is only 12, so the maximum
        // lifts it to the top and the track has no length, as at every height up to 50.
        EXPECT_FLOAT_EQ (g.bottom, std::max (c.top, c.top + float (c.height) - 18.0f - std::min (float (c.height) - 18.0f, 20.0f) - 12.0f)) << c.height;
        EXPECT_FLOAT_EQ (g.yOf (24.0f), g.top);
        EXPECT_FLOAT_EQ (g.yOf (-24.0f), g.bottom);
        EXPECT_FLOAT_EQ (g.yOf (0.0f), (g.top + g.bottom) / 2.0f);
        EXPECT_FLOAT_EQ (g.yOf (60.0f), g.top) << "beyond the scale pins at the end";
        EXPECT_FLOAT_EQ (g.yOf (-60.0f), g.bottom);
    }
    meter.setSize (46, 300);
    const auto g = meter.geometry();
    EXPECT_FLOAT_EQ (g.bottom, 274.0f);
    // The middle of the track is (24 + 274) / 2 = 149, and halfway from there to the top at 24 is
    // 86.5.
    EXPECT_FLOAT_EQ (g.yOf (12.0f), 86.5f) << "12 dB is halfway up";
}

// Every tick takes what was published and leaves 0 behind, so no reading counts twice.
TEST_F (Meter, TicksTakeAndResetThePublishedReadings)
{
    tick (-7.0f, 3.0f);
    EXPECT_EQ (minDb.load(), 0.0f);
    EXPECT_EQ (maxDb.load(), 0.0f);
    EXPECT_FLOAT_EQ (meter.shownMinDb(), -7.0f);
    EXPECT_FLOAT_EQ (meter.shownMaxDb(), 3.0f);
    meter.timerCallback();
    EXPECT_FLOAT_EQ (meter.shownMinDb(), -7.0f * 0.85f) << "nothing new: the bars fall by 15 %";
    EXPECT_FLOAT_EQ (meter.shownMaxDb(), 3.0f * 0.85f);
}

// A peak holds for 30 ticks, then falls back to the bar; with no audio everything returns to 0.
TEST_F (Meter, PeaksHoldThirtyTicksThenFollowTheBars)
{
    tick (-10.0f, 6.0f);
    // The tick that set the peak is not counted: 29 more ticks keep it, and the 30th, after this
    // loop, lets it go.
    for (int t = 1; t < 30; ++t)
    {
        meter.timerCallback();
        ASSERT_FLOAT_EQ (meter.heldMaxDb(), 6.0f) << "tick " << t;
        ASSERT_FLOAT_EQ (meter.heldMinDb(), -10.0f) << "tick " << t;
    }
    meter.timerCallback();
    // The hold does not glide down. It drops at once from 6 to where the bar is by then, about
    // 0.046 dB.
    EXPECT_FLOAT_EQ (meter.heldMaxDb(), meter.shownMaxDb());
    EXPECT_FLOAT_EQ (meter.heldMinDb(), meter.shownMinDb());
    EXPECT_NEAR (meter.shownMaxDb(), 6.0f * std::pow (0.85f, 30.0f), 1e-4);
    // After 90 falls even the 10 dB loss is below 0.00001 dB, so the readout rounds to zero and
    // turns dim.
    for (int t = 0; t < 60; ++t)
        meter.timerCallback();
    EXPECT_EQ (meter.readoutText(), "0.0");
    EXPECT_EQ (meter.readoutColour(), Palette::textDim);
}

TEST_F (Meter, ReadoutShowsTheLargerMagnitudeAndGainWinsATie)
{
    struct Case
    {
        float smallest, largest;
        const char* text;
        juce::Colour colour;
    };
    // Exactly -24 is still on the scale and keeps its number; only readings beyond it become
    // "<-24" or ">24". The last pair is a tie too, but it rounds to 0.0 and so is dim instead of
    // green.
    const Case cases[] = { { -3.0f, 2.0f, "-3.0", Palette::red }, { -2.0f, 3.0f, "3.0", Palette::green },
                           { -4.0f, 4.0f, "4.0", Palette::green }, { -30.0f, 0.0f, "<-24", Palette::red },
                           { 0.0f, 34.5f, ">24", Palette::green }, { -24.0f, 0.0f, "-24.0", Palette::red },
                           { -0.04f, 0.04f, "0.0", Palette::textDim } };
    for (const auto& c : cases)
    {
        std::atomic<float> lo { c.smallest }, hi { c.largest };
        // A new meter for each case keeps bars and holds of the previous one out of the readout.
        GainMeter m (lo, hi);
        m.timerCallback();
        EXPECT_EQ (m.readoutText(), juce::String (c.text)) << c.smallest << " " << c.largest;
        EXPECT_EQ (m.readoutColour(), c.colour) << c.text;
    }
}

TEST_F (Meter, ScaleLabelsCarryTheirSigns)
{
    // The scale uses the true minus sign, U+2212, whereas the readout in the test above uses a
    // plain hyphen.
    const juce::String minus (juce::CharPointer_UTF8 ("\xe2\x88\x92"));
    EXPECT_EQ (GainMeter::scaleLabel (24), "+24");
    EXPECT_EQ (GainMeter::scaleLabel (6), "+6");
    EXPECT_EQ (GainMeter::scaleLabel (0), "0");
    EXPECT_EQ (GainMeter::scaleLabel (-12), minus + "12");
}

// What the bar column shows, read from pixels, at several readings; one picture each.
TEST_F (Meter, DrawsGreenUpRedDownWithBrightenedHolds)
{
    // The pixel checks below use these two literals, so a change to the palette's green or red has
    // to be carried over to them.
    EXPECT_EQ (Palette::green.brighter (0.4f).getARGB(), 0xFF7DE8A4u);
    EXPECT_EQ (Palette::red.brighter (0.4f).getARGB(), 0xFFE8897Du);
    // Both start as true, so the check passes only if the call really sets the first to false.
    bool clicks = true, childClicks = true;
    meter.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks) << "the meter lets clicks through";

    struct Case
    {
        const char* name;
        float smallest, largest;
    };
    for (const Case c : { Case { "meter-idle", 0.0f, 0.0f }, Case { "meter-gain-6db", 0.0f, 6.0f },
                          Case { "meter-loss-12db", -12.0f, 0.0f }, Case { "meter-both-beyond-scale", -30.0f, 30.0f } })
    {
        std::atomic<float> lo { c.smallest }, hi { c.largest };
        GainMeter m (lo, hi);
        m.setSize (46, 300);
        m.setVisible (true);
        m.timerCallback();
        // Let the bars fall a little below the holds so both show.
        for (int t = 0; t < 5; ++t)
            m.timerCallback();
        // The first tick took the reading and five more let it fall: a gain of 6 dB now has its
        // bar at about 2.7 dB and its hold still at 6.
        const auto image = DisplayFixture::render (m);
        EXPECT_TRUE (DisplayFixture::writePng (image, juce::String (c.name) + ".png"));
        const auto g = m.geometry();

        if (c.largest > 0.0f)
        {
            EXPECT_EQ (barAt (image, g.yOf (m.heldMaxDb())).getARGB(), 0xFF7DE8A4u) << c.name;
            // Halfway between the bar's end and the middle line lies inside the bar, clear of the
            // brighter hold.
            EXPECT_EQ (barAt (image, (g.yOf (m.shownMaxDb()) + g.mid) / 2.0f), Palette::green) << c.name;
        }
        if (c.smallest < 0.0f)
        {
            EXPECT_EQ (barAt (image, g.yOf (m.heldMinDb())).getARGB(), 0xFFE8897Du) << c.name;
            EXPECT_EQ (barAt (image, (g.yOf (m.shownMinDb()) + g.mid) / 2.0f), Palette::red) << c.name;
        }
        if (isExactly (c.largest, 0.0f))
        {
            // 20 pixels below the top is still far above the middle line, so any gain colour here
            // would be wrong.
            EXPECT_EQ (barAt (image, g.top + 20.0f), Palette::track) << c.name << ": nothing above 0 dB";
        }
        if (isExactly (c.smallest, 0.0f))
        {
            EXPECT_EQ (barAt (image, g.bottom - 20.0f), Palette::track) << c.name << ": nothing below 0 dB";
        }
    }
}
