// The gate scope: its level scale both ways, which line a press grabs, the lines' drag limits, its
// timer following visibility, and pictures of a gate opening and closing.

#include "DisplayFixture.h"

#include "ui/GateScope.h"
#include "ui/Palette.h"

namespace
{
struct Scope : DisplayFixture
{
    GateScope scope { processor.inputGate(), processor.apvts };
    Scope()
    {
        scope.setSize (624, 300);
        scope.setVisible (true);
    }

    void drag (float fromY, float toY)
    {
        scope.mouseDown (mouseAt (scope, { 300.0f, fromY }, leftButton()));
        scope.mouseDrag (mouseAt (scope, { 300.0f, toY }, leftButton(), { 300.0f, fromY }));
        scope.mouseUp (mouseAt (scope, { 300.0f, toY }, {}, { 300.0f, fromY }));
    }

    // Plays blocks through the processor; level 0 is silence.
    void play (int blocks, float level)
    {
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            auto buffer = sineBuffer (512, 220.0, level);
            processor.processBlock (buffer, midi);
        }
    }
};
} // namespace

// 0 dB at y = 22, -60 dB at h - 4, levels beyond clamped; the way back is the inverse.
TEST_F (Scope, LevelScaleBothWays)
{
    struct Case
    {
        int height;
        float db, y;
    };
    for (const Case c : { Case { 300, 0.0f, 22.0f }, Case { 300, -60.0f, 296.0f }, Case { 300, -30.0f, 159.0f },
                          Case { 300, -100.0f, 296.0f }, Case { 300, 6.0f, 22.0f }, Case { 86, -30.0f, 52.0f } })
    {
        scope.setSize (624, c.height);
        EXPECT_FLOAT_EQ (scope.yOf (c.db), c.y) << c.height << " " << c.db;
        if (c.db >= -60.0f && c.db <= 0.0f)
        {
            EXPECT_NEAR (scope.levelAt (c.y), c.db, 1e-4);
        }
    }
}

TEST_F (Scope, APressGrabsTheNearerLineAndTheOpenLineWinsATie)
{
    set ("gateThreshold", -30.0f);
    set ("gateClose", -33.0f);
    const float yT = scope.yOf (-30.0f), yC = scope.yOf (-33.0f); // 13.7 pixels apart
    struct Case
    {
        float y;
        GateScope::Line expected;
    };
    for (const Case c : { Case { yT, GateScope::openLine }, Case { yT - 6.0f, GateScope::openLine },
                          Case { yT - 6.5f, GateScope::noLine }, Case { yC + 6.0f, GateScope::closeLine },
                          Case { yC, GateScope::closeLine }, Case { yC + 7.0f, GateScope::noLine } })
        EXPECT_EQ (scope.lineAt (c.y), c.expected) << c.y;

    // Lines 6 pixels apart: the midpoint is equally near both.
    set ("gateClose", -30.0f - 6.0f * 60.0f / 274.0f);
    const float mid = (scope.yOf (-30.0f) + scope.yOf (scope.closeThresholdDb())) / 2.0f;
    EXPECT_EQ (scope.lineAt (mid), GateScope::openLine);

    // A close setting above the threshold sits on the threshold.
    set ("gateClose", -10.0f);
    EXPECT_FLOAT_EQ (scope.closeThresholdDb(), -30.0f);
    EXPECT_EQ (scope.lineAt (yT), GateScope::openLine);
}

TEST_F (Scope, DraggingTheLinesStopsAtTheirLimits)
{
    set ("gateThreshold", -30.0f);
    set ("gateClose", -40.0f);

    drag (scope.yOf (-30.0f), scope.yOf (-20.0f));
    EXPECT_NEAR (get ("gateThreshold"), -20.0f, 0.051f) << "the open line follows the mouse";
    drag (scope.yOf (-20.0f), -50.0f);
    EXPECT_EQ (get ("gateThreshold"), 0.0f) << "above the plot the threshold stops at 0 dB";
    drag (scope.yOf (0.0f), scope.yOf (-30.0f));

    drag (scope.yOf (-40.0f), scope.yOf (-10.0f));
    EXPECT_NEAR (get ("gateClose"), -30.0f, 0.051f) << "the close line stops at the threshold";
    set ("gateClose", -40.0f);
    drag (scope.yOf (-40.0f), 437.0f); // -91 dB by the scale
    EXPECT_EQ (get ("gateClose"), -80.0f) << "below the plot, never below -80 dB";
    EXPECT_EQ (scope.dragging(), GateScope::noLine);

    // Below the plot but above -80 the mouse's level is taken as it is.
    drag (scope.yOf (-60.0f) - 2.0f, 296.0f + 45.0f);
    EXPECT_NEAR (get ("gateClose"), -(296.0f + 45.0f - 22.0f) * 60.0f / 274.0f, 0.051f);

    // A press away from both lines drags nothing.
    const float before = get ("gateThreshold");
    drag (5.0f, 150.0f);
    EXPECT_EQ (get ("gateThreshold"), before);
}

TEST_F (Scope, TheTimerRunsOnlyWhileVisible)
{
    juce::Component parent;
    parent.addAndMakeVisible (scope);
    EXPECT_TRUE (scope.isRunning());
    scope.setVisible (false);
    EXPECT_FALSE (scope.isRunning());
    scope.setVisible (true);
    EXPECT_TRUE (scope.isRunning());
    scope.setVisible (false);
    EXPECT_FALSE (scope.isRunning());
}

// Silence draws no level bars; a burst opens the gate (the curve rises to 0 dB), the silence
// after it closes the gate to its range (the curve sits at the range). Pictures of each.
TEST_F (Scope, PicturesOfAGateOpeningAndClosing)
{
    set ("gateOn", 1.0f);
    set ("gateThreshold", -40.0f);
    set ("gateClose", -46.0f);
    set ("gateRange", -50.0f);
    set ("gateHold", 20.0f);
    set ("gateRelease", 30.0f);
    const int rangeY = int (scope.yOf (-50.0f));
    // The row of the gain curve's stroke (the accent colour) in a column, -1 when none.
    const auto curveRow = [] (const juce::Image& image, int column) {
        for (int y = 18; y < image.getHeight(); ++y)
        {
            const auto c = image.getPixelAt (column, y);
            if (c.getRed() > 200 && c.getGreen() > 180 && c.getBlue() < 140)
                return y;
        }
        return -1;
    };
    // Pixels below the curve that differ between two columns: level bars one has and one lacks.
    const auto differingBelow = [] (const juce::Image& image, int a, int b, int fromY) {
        int n = 0;
        for (int y = fromY; y < 296; ++y)
            n += image.getPixelAt (a, y) != image.getPixelAt (b, y) ? 1 : 0;
        return n;
    };

    play (60, 0.0f); // 240 frames of silence: the gate closes
    auto silent = render (scope);
    EXPECT_TRUE (writePng (silent, "gate-scope-closed.png"));
    EXPECT_NEAR (curveRow (silent, 580), rangeY, 2) << "the gain curve lies along the range";
    EXPECT_NEAR (curveRow (silent, 320), 22, 2) << "columns with no frame yet read 0 dB";
    EXPECT_EQ (differingBelow (silent, 580, 320, rangeY + 4), 0) << "silence draws no level bar";

    play (40, 0.5f); // opens
    play (60, 0.0f); // holds, then closes
    play (30, 0.3f); // opens again: the newest 120 columns
    auto image = render (scope);
    EXPECT_TRUE (writePng (image, "gate-scope-opening-and-closing.png"));

    EXPECT_NEAR (curveRow (image, 560), 22, 2) << "open";
    EXPECT_NEAR (curveRow (image, 400), rangeY, 2) << "closed during the silence";
    EXPECT_NEAR (curveRow (image, 200), 22, 2) << "open during the first burst";
    const int barTop = int (scope.yOf (20.0f * std::log10 (0.3f)));
    EXPECT_GT (differingBelow (image, 560, 400, rangeY + 4), 35) << "the burst's level bar";
    EXPECT_GT (differingBelow (image, 560, 330, barTop + 4), 150);
    EXPECT_EQ (differingBelow (image, 400, 330, rangeY + 4), 0) << "no bar in the silence";

    set ("gateOn", 0.0f);
    EXPECT_TRUE (writePng (render (scope), "gate-scope-off.png"));
}

// Until new frames arrive or a line moves, the picture on screen is the latest one.
TEST_F (Scope, NeedsARepaintOnlyForNewFramesOrMovedLines)
{
    render (scope);
    EXPECT_TRUE (scope.showsLatest());
    play (1, 0.0f); // four frames
    EXPECT_FALSE (scope.showsLatest());
    render (scope);
    EXPECT_TRUE (scope.showsLatest());
    set ("gateClose", -50.0f);
    EXPECT_FALSE (scope.showsLatest());
    render (scope);
    set ("gateOn", 1.0f);
    EXPECT_FALSE (scope.showsLatest());
}
