// The wet EQ display: its axes both ways, the response curve against the audio path's own band
// design, node hit-testing, drag limits, double-click and wheel, the timer's hand-over of the
// spectrum, and pictures of a sine and of pink noise.

#include "DisplayFixture.h"

#include "dsp/BuildingBlocks.h"
#include "ui/Palette.h"
#include "ui/WetEQDisplay.h"

namespace
{
using Kind = WetEQDisplay::BandKind;

struct EqDisplay : DisplayFixture
{
    WetEQDisplay display { processor };
    EqDisplay()
    {
        display.setSize (624, 300);
        display.setVisible (true);
    }

    void placeBand (int band, float hz, float gainDb, float q = 0.707f)
    {
        const auto n = juce::String (band + 1);
        set ("eq" + n + "_freq", hz);
        set ("eq" + n + "_gain", gainDb);
        set ("eq" + n + "_q", q);
    }

    void drag (juce::Point<float> from, juce::Point<float> to, bool shift = false)
    {
        display.mouseDown (mouseAt (display, from, leftButton (shift)));
        display.mouseDrag (mouseAt (display, to, leftButton (shift), from));
        display.mouseUp (mouseAt (display, to, {}, from));
    }

    float curveAt (float hz) const { return display.responseCurve()[size_t (int (display.xOf (hz) + 0.5f))]; }
};

// The audio path's band, designed at 48 kHz from the same settings, for comparison.
double audioBandMagnitudeDb (Kind kind, float hz, float gainDb, float q, double at)
{
    SmoothedBiquad band;
    band.prepare (48000.0, 512, 2);
    band.type = kind == Kind::bell ? SmoothedBiquad::bell : kind == Kind::lowShelf ? SmoothedBiquad::lowShelf : SmoothedBiquad::highShelf;
    band.targetFrequency = hz;
    band.targetGain = gainDb;
    band.targetQ = q;
    band.snap();
    return 20.0 * std::log10 (band.magnitudeAt (at));
}
} // namespace

TEST_F (EqDisplay, FrequencyAxisBothWays)
{
    EXPECT_NEAR (display.xOf (20.0f), 0.0f, 1e-3);
    EXPECT_NEAR (display.xOf (20000.0f), 624.0f, 1e-2);
    EXPECT_LT (display.xOf (1000.0f), 0.75f * 624.0f);
    EXPECT_GT (display.xOf (1000.0f), 0.5f * 624.0f);
    for (const float hz : { 20.0f, 55.0f, 150.0f, 1000.0f, 7000.0f, 20000.0f })
        EXPECT_NEAR (display.fOf (display.xOf (hz)), hz, hz * 1e-4f) << hz;
    for (const float x : { 0.0f, 1.0f, 100.0f, 311.5f, 623.0f })
        EXPECT_NEAR (display.xOf (display.fOf (x)), x, 1e-2f) << x;
    // The 20 Hz offset squeezes the lowest octaves.
    EXPECT_LT (display.xOf (40.0f) - display.xOf (20.0f), display.xOf (4000.0f) - display.xOf (2000.0f));
}

TEST_F (EqDisplay, GainAxisBothWays)
{
    const float p = display.plotHeight();
    EXPECT_FLOAT_EQ (p, 286.0f);
    struct Case
    {
        float db, y;
    };
    for (const Case c : { Case { 18.0f, 0.0f }, Case { 0.0f, 143.0f }, Case { -18.0f, 286.0f }, Case { 9.0f, 71.5f } })
    {
        EXPECT_FLOAT_EQ (display.yOf (c.db), c.y) << c.db;
        EXPECT_NEAR (display.gOf (c.y), c.db, 1e-5f) << c.y;
    }
    // The spectrum: 0 dB at the top, -90 dB at the bottom of the plot, lower levels clamped.
    EXPECT_FLOAT_EQ (display.spectrumY (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (display.spectrumY (-45.0f), 143.0f);
    EXPECT_FLOAT_EQ (display.spectrumY (-120.0f), p);
    EXPECT_FLOAT_EQ (display.spectrumY (6.0f), 0.0f);
}

// The display's curve is the audio path's response: every kind, measured at several frequencies.
TEST (EqDisplayResponse, MatchesTheAudioBandDesign)
{
    struct Case
    {
        Kind kind;
        float hz, gainDb, q;
    };
    const Case cases[] = { { Kind::bell, 1000.0f, 6.0f, 0.707f }, { Kind::bell, 150.0f, -12.0f, 4.0f },
                           { Kind::lowShelf, 150.0f, 6.0f, 0.707f }, { Kind::highShelf, 7000.0f, -9.0f, 1.5f },
                           { Kind::bell, 20000.0f, 18.0f, 10.0f } };
    for (const auto& c : cases)
        for (const double at : { 30.0, 150.0, 1000.0, 5000.0, 15000.0 })
        {
            const double display = 20.0 * std::log10 (std::abs (WetEQDisplay::bandResponse (c.kind, c.hz, c.gainDb, c.q, 48000.0, at)));
            EXPECT_NEAR (display, audioBandMagnitudeDb (c.kind, c.hz, c.gainDb, c.q, at), 0.01) << int (c.kind) << " " << c.hz << " at " << at;
        }
    EXPECT_EQ (WetEQDisplay::bandResponse (Kind::bell, 1000.0, 0.00009, 1.0, 48000.0, 1000.0), std::complex<double> (1.0));
    EXPECT_NEAR (20.0 * std::log10 (std::abs (WetEQDisplay::bandResponse (Kind::bell, 1000.0, 6.0, 1.0, 48000.0, 1000.0))), 6.0, 1e-9);
    EXPECT_NEAR (20.0 * std::log10 (std::abs (WetEQDisplay::bandResponse (Kind::lowShelf, 150.0, 6.0, 0.707, 48000.0, 10.0))), 6.0, 0.05);
}

TEST_F (EqDisplay, CurveFollowsTheBandsAndTheirKinds)
{
    for (int b = 0; b < 3; ++b)
        placeBand (b, 1000.0f, 6.0f);
    for (int b = 1; b <= 3; ++b)
        set ("eq" + juce::String (b) + "_on", 0.0f);
    display.refresh();
    for (float v : display.responseCurve())
        ASSERT_NEAR (v, 0.0f, 1e-6) << "all bands off";

    set ("eq2_on", 1.0f);
    display.refresh();
    EXPECT_NEAR (curveAt (1000.0f), 6.0f, 0.05f);
    EXPECT_NEAR (curveAt (100.0f), 0.0f, 0.2f);
    set ("eq2_type", 1.0f);
    display.refresh();
    EXPECT_NEAR (curveAt (100.0f), 0.0f, 0.2f) << "the middle band stays a bell";

    set ("eq2_on", 0.0f);
    set ("eq1_on", 1.0f);
    placeBand (0, 150.0f, 6.0f);
    set ("eq1_type", 1.0f);
    display.refresh();
    EXPECT_NEAR (curveAt (25.0f), 6.0f, 0.1f) << "a low shelf";
    EXPECT_NEAR (curveAt (5000.0f), 0.0f, 0.05f);
    set ("eq1_type", 0.0f);
    display.refresh();
    EXPECT_NEAR (curveAt (25.0f), 0.0f, 0.5f) << "a bell";

    set ("eq1_on", 0.0f);
    set ("eq3_on", 1.0f);
    placeBand (2, 7000.0f, -6.0f);
    set ("eq3_type", 1.0f);
    display.refresh();
    EXPECT_NEAR (curveAt (19000.0f), -6.0f, 0.3f) << "a high shelf";

    // Two bands at the same place add in dB.
    set ("eq3_type", 0.0f);
    set ("eq2_on", 1.0f);
    placeBand (1, 7000.0f, -6.0f);
    display.refresh();
    EXPECT_NEAR (curveAt (7000.0f), -12.0f, 0.1f);
}

TEST_F (EqDisplay, ANarrowDisplayKeepsOneCurveColumn)
{
    for (const int w : { 0, 1 })
    {
        display.setSize (w, 300);
        EXPECT_EQ (display.responseCurve().size(), 1u) << w;
    }
    display.setSize (2, 300);
    EXPECT_EQ (display.responseCurve().size(), 2u);
}

TEST_F (EqDisplay, NodesAreHitWithinFourteenPixelsAndTheHigherBandWinsATie)
{
    placeBand (0, 150.0f, 0.0f);
    placeBand (1, 1200.0f, 0.0f);
    placeBand (2, 7000.0f, 0.0f);
    const auto p1 = display.nodePosition (1);
    EXPECT_NEAR (p1.x, display.xOf (1200.0f), 1e-4f);
    EXPECT_FLOAT_EQ (p1.y, 143.0f);
    EXPECT_EQ (display.hitTestBand (p1), 1);
    EXPECT_EQ (display.hitTestBand (p1 + juce::Point<float> (0.0f, 14.0f)), 1);
    EXPECT_EQ (display.hitTestBand (p1 + juce::Point<float> (0.0f, 14.5f)), -1);
    EXPECT_EQ (display.hitTestBand ({ 5.0f, 5.0f }), -1);

    // Bands 1 and 2 twenty pixels apart: the midpoint is 10 pixels from both.
    placeBand (0, display.fOf (p1.x - 20.0f), 0.0f);
    const auto mid = (display.nodePosition (0) + display.nodePosition (1)) / 2.0f;
    EXPECT_EQ (display.hitTestBand (mid), 1);
    EXPECT_EQ (display.hitTestBand (mid - juce::Point<float> (1.0f, 0.0f)), 0) << "nearer band 1's node";
}

TEST_F (EqDisplay, DraggingANodeStopsAtTheEdges)
{
    placeBand (1, 1200.0f, 0.0f);
    int selected = -1;
    display.onBandSelected = [&selected] (int band) { selected = band; };
    display.setSelectedBand (0);

    auto at = display.nodePosition (1);
    drag (at, { at.x, -40.0f });
    EXPECT_EQ (selected, 1);
    EXPECT_EQ (display.getSelectedBand(), 1);
    EXPECT_FLOAT_EQ (get ("eq2_gain"), 18.0f) << "above the top";
    EXPECT_EQ (display.draggedBand(), -1);

    at = display.nodePosition (1);
    drag (at, { at.x, 400.0f });
    EXPECT_FLOAT_EQ (get ("eq2_gain"), -18.0f) << "below the plot";

    at = display.nodePosition (1);
    drag (at, { -50.0f, at.y });
    EXPECT_FLOAT_EQ (get ("eq2_freq"), 20.0f) << "left of the axis";
    at = display.nodePosition (1);
    drag (at, { 900.0f, at.y });
    EXPECT_NEAR (get ("eq2_freq"), 20000.0f, 0.5f) << "right of the axis";

    // Without Shift the node jumps to the mouse; with Shift it moves a tenth of the travel.
    placeBand (1, 1000.0f, 0.0f);
    at = display.nodePosition (1);
    drag (at, at + juce::Point<float> (50.0f, -40.0f));
    EXPECT_NEAR (get ("eq2_freq"), display.fOf (at.x + 50.0f), 1.0f);
    EXPECT_NEAR (get ("eq2_gain"), display.gOf (at.y - 40.0f), 0.01f);
    placeBand (1, 1000.0f, 0.0f);
    at = display.nodePosition (1);
    drag (at, at + juce::Point<float> (50.0f, -40.0f), true);
    EXPECT_NEAR (get ("eq2_freq"), display.fOf (at.x + 5.0f), 1.0f);
    EXPECT_NEAR (get ("eq2_gain"), display.gOf (at.y - 4.0f), 0.01f);

    // A press on no node drags nothing.
    const float before = get ("eq2_freq");
    drag ({ 3.0f, 3.0f }, { 300.0f, 100.0f });
    EXPECT_EQ (get ("eq2_freq"), before);
}

TEST_F (EqDisplay, DoubleClickResetsTheGainAndTheWheelStepsQ)
{
    placeBand (2, 7000.0f, 9.0f, 9.9f);
    auto at = display.nodePosition (2);
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 1.0f;
    display.mouseWheelMove (mouseAt (display, at), wheel);
    EXPECT_FLOAT_EQ (get ("eq3_q"), 10.0f) << "9.9 + 0.3 stops at 10";

    struct Case
    {
        float q, deltaY, expected;
    };
    for (const Case c : { Case { 1.0f, 1.0f, 1.3f }, Case { 1.0f, -0.5f, 0.85f }, Case { 0.2f, -1.0f, 0.1f } })
    {
        set ("eq3_q", c.q);
        wheel.deltaY = c.deltaY;
        display.mouseWheelMove (mouseAt (display, at), wheel);
        EXPECT_NEAR (get ("eq3_q"), c.expected, 1e-4f) << c.q << " " << c.deltaY;
    }
    display.mouseWheelMove (mouseAt (display, { 3.0f, 3.0f }), wheel);
    EXPECT_NEAR (get ("eq3_q"), 0.1f, 1e-4f) << "off the nodes the wheel does nothing";

    display.mouseDoubleClick (mouseAt (display, at));
    EXPECT_EQ (get ("eq3_gain"), 0.0f);
}

TEST_F (EqDisplay, ReadoutText)
{
    placeBand (0, 1234.5f, 3.0f, 0.707f);
    EXPECT_EQ (display.readoutText (0), "1.23 kHz  +3.0 dB  Q 0.71");
    placeBand (0, 150.0f, -4.3f, 2.0f);
    EXPECT_EQ (display.readoutText (0), "150 Hz  -4.3 dB  Q 2.00");
}

// The timer hands the spectrum over only while the display is on screen; before the first frame
// it is silence, which sits on the plot's bottom line.
TEST_F (EqDisplay, TheSpectrumIsTakenWhileShowing)
{
    display.timerCallback();
    EXPECT_TRUE (display.shownSpectrum().empty()) << "not showing";
    display.refresh();
    ASSERT_EQ (int (display.shownSpectrum().size()), AnalysisFeed::numBins);
    EXPECT_EQ (display.spectrumY (display.shownSpectrum()[300]), display.plotHeight());

    const auto image = render (display);
    EXPECT_NE (image.getPixelAt (300, 285), Palette::blue.withAlpha (0.85f)) << "no spectrum above the bottom";
}

// A 1 kHz sine at -6 dBFS and pink noise through the feed, with the bands placed: pictures of both,
// with the spectrum's top read from the data and the pixels.
TEST_F (EqDisplay, PicturesOfASineAndPinkNoise)
{
    placeBand (0, 120.0f, 4.0f);
    placeBand (1, 1000.0f, -3.0f, 2.0f);
    placeBand (2, 8000.0f, 5.0f);
    display.setSelectedBand (1);

    auto& feed = processor.analysisFeed;
    const auto sine = sineBuffer (4 * AnalysisFeed::fftSize, 1000.0, 0.5f);
    feed.push (sine, sine.getNumSamples());
    display.refresh();
    const auto& s = display.shownSpectrum();
    const int peakBin = int (std::max_element (s.begin(), s.end()) - s.begin());
    EXPECT_NEAR (peakBin, int (1000.0 * AnalysisFeed::fftSize / 48000.0 + 0.5), 1);
    EXPECT_NEAR (s[size_t (peakBin)], -6.0f, 1.5f);
    auto image = render (display);
    EXPECT_TRUE (writePng (image, "eq-display-sine-1khz.png"));

    // The spectrum's highest point lies in the sine's column.
    const int sineColumn = int (display.xOf (1000.0f));
    const float peakY = display.spectrumY (s[size_t (peakBin)]);
    EXPECT_NEAR (peakY, 286.0f * 6.0f / 90.0f, 5.0f);
    const auto blueish = [] (juce::Colour c) { return c.getBlue() > c.getRed() + 60 && c.getBlue() > 120; };
    int topBlue = 999;
    for (int x = sineColumn - 3; x <= sineColumn + 3; ++x)
        for (int y = 0; y < 286; ++y)
            if (blueish (image.getPixelAt (x, y)))
            {
                topBlue = std::min (topBlue, y);
                break;
            }
    EXPECT_NEAR (topBlue, peakY, 4.0f);

    // Pink noise falls 3 dB per octave per bin: about 20 dB from 100 Hz to 10 kHz.
    const auto pink = pinkNoise (24 * AnalysisFeed::fftSize);
    for (int part = 0; part < 24; ++part)
    {
        juce::AudioBuffer<float> chunk (2, AnalysisFeed::fftSize);
        for (int ch = 0; ch < 2; ++ch)
            chunk.copyFrom (ch, 0, pink, ch, part * AnalysisFeed::fftSize, AnalysisFeed::fftSize);
        feed.push (chunk, AnalysisFeed::fftSize);
    }
    display.refresh();
    const auto band = [&] (double lo, double hi) {
        const auto& v = display.shownSpectrum();
        double sum = 0;
        int n = 0;
        for (int k = int (lo * 4096 / 48000); k <= int (hi * 4096 / 48000); ++k, ++n)
            sum += v[size_t (k)];
        return sum / n;
    };
    EXPECT_NEAR (band (80, 125) - band (8000, 12500), 20.0, 4.0);
    EXPECT_TRUE (writePng (render (display), "eq-display-pink-noise.png"));

    // A node being dragged shows its readout.
    const auto at = display.nodePosition (1);
    display.mouseDown (mouseAt (display, at, leftButton()));
    EXPECT_TRUE (writePng (render (display), "eq-display-dragging-band-2.png"));
    display.mouseUp (mouseAt (display, at));
}

// A tick with no new frame and no band change repaints nothing; a new frame or a band move does.
TEST_F (EqDisplay, RepaintsOnlyWhenTheSpectrumOrTheBandsChange)
{
    EXPECT_TRUE (display.refresh()) << "the first spectrum and curve";
    EXPECT_FALSE (display.refresh());
    const auto sine = sineBuffer (AnalysisFeed::fftSize - 1, 500.0, 0.5f);
    processor.analysisFeed.push (sine, sine.getNumSamples());
    EXPECT_FALSE (display.refresh()) << "no frame yet";
    processor.analysisFeed.push (sine, 1);
    EXPECT_TRUE (display.refresh()) << "a new frame";
    EXPECT_FALSE (display.refresh());
    set ("eq3_gain", 2.0f);
    EXPECT_TRUE (display.refresh()) << "a band moved";
    EXPECT_FALSE (display.refresh());
}

// The background and grids come from an image made once per size: pictures from it match ones
// drawn directly, pixel for pixel, also after a resize.
TEST_F (EqDisplay, TheCachedBackdropDrawsTheSamePixels)
{
    const auto sine = sineBuffer (AnalysisFeed::fftSize, 2000.0, 0.25f);
    processor.analysisFeed.push (sine, sine.getNumSamples());
    for (const int width : { 624, 400 })
    {
        display.setSize (width, 300);
        display.refresh();
        display.setCachesBackdrop (true);
        render (display);
        const auto cached = render (display);
        display.setCachesBackdrop (false);
        const auto direct = render (display);
        int differing = 0;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < width; ++x)
                differing += cached.getPixelAt (x, y) != direct.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0) << width;
        EXPECT_NE (direct.getPixelAt (width / 2, 150), juce::Colour()) << "something was drawn";
    }
}

// A host preparing at rate 0 leaves the feed without a frequency axis: the frame is analysed but
// no spectrum is drawn, the rest is.
TEST_F (EqDisplay, ARateOfZeroDrawsNoSpectrum)
{
    processor.analysisFeed.prepare (0.0);
    const auto sine = sineBuffer (AnalysisFeed::fftSize, 1000.0, 1.0f);
    processor.analysisFeed.push (sine, sine.getNumSamples());
    display.refresh();
    const auto& s = display.shownSpectrum();
    ASSERT_GT (*std::max_element (s.begin(), s.end()), -3.0f) << "the frame is there";
    const auto image = render (display);
    // Right of band 1's node, whose colour is a blue too.
    int blue = 0;
    for (int y = 0; y < 280; ++y)
        for (int x = int (display.xOf (400.0f)); x < 624; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            blue += c.getBlue() > c.getRed() + 60 && c.getBlue() > 120 ? 1 : 0;
        }
    EXPECT_EQ (blue, 0);
}
