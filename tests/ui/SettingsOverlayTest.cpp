// The settings overlay: its card layout for one and three rows and for a window smaller than the
// card, which clicks hide it, the oversampling box bound both ways, and a picture of it open over
// the editor.

#include "DisplayFixture.h"
#include "EditorProbe.h"

#include "core/ParamLayout.h"
#include "ui/Palette.h"
#include "ui/SettingsOverlay.h"

namespace
{
// One settings row: its label, the parameter it binds, the item texts in the order of the
// parameter's choices, and the tooltip of its box.
const SettingsOverlay::Row osRow { "OS", "oversample", { "Off", "2x", "4x", "8x" }, "Oversampling" };

// Places an overlay in a bare parent component, without an editor. The parent is declared first,
// so the overlay is destroyed before it.
struct Overlay : DisplayFixture
{
    juce::Component parent;
    SettingsOverlay overlay;

    // The overlay is added without being shown, so tests can see whether init changes that. The
    // bounds come last because the card's height depends on the rows that init creates.
    void build (const std::vector<SettingsOverlay::Row>& rows, juce::Rectangle<int> area = { 0, 0, 920, 520 })
    {
        parent.setBounds (area);
        parent.addChildComponent (overlay);
        overlay.init (processor.apvts, rows, "1.2.0");
        overlay.setBounds (parent.getLocalBounds());
    }
};
} // namespace

TEST_F (Overlay, TheCardIsCentredAndSizedByItsRows)
{
    build ({ osRow });
    EXPECT_FALSE (overlay.isVisible()) << "init leaves it hidden";
    // Centred in 920 x 520: (920 - 360) / 2 = 280 and (520 - 244) / 2 = 138. The height is 210
    // plus 34 for the single row.
    EXPECT_EQ (overlay.getCardBounds(), juce::Rectangle<int> (280, 138, 360, 244));
    // The button keeps 8 pixels from the card's top and right edges: 640 - 8 - 24 = 608.
    EXPECT_EQ (overlay.getCloseButton().getBounds(), juce::Rectangle<int> (608, 146, 24, 24));
    EXPECT_EQ (overlay.getLogoBounds(), juce::Rectangle<int> (320, 154, 280, 92));
    EXPECT_EQ (overlay.getSiteLink().getBounds(), juce::Rectangle<int> (280, 250, 360, 20));
    // The first box starts 154 below the card's top and ends 20 short of its right edge.
    EXPECT_EQ (overlay.rowBox (0).getBounds(), juce::Rectangle<int> (410, 292, 210, 26));
    EXPECT_EQ (overlay.rowBox (0).getY() - overlay.getSiteLink().getBottom(), 22);
    // Passing false leaves any query parameters out of the compared address.
    EXPECT_EQ (overlay.getSiteLink().getURL().toString (false), juce::String (JucePlugin_ManufacturerWebsite));
}

TEST_F (Overlay, ThreeRowsMakeATallerCard)
{
    // Repeating one row is enough here, as the test looks at geometry and not at the bindings.
    build ({ osRow, osRow, osRow });
    EXPECT_EQ (overlay.getCardBounds().getWidth(), 360);
    EXPECT_EQ (overlay.getCardBounds().getHeight(), 312);
    // 154 for the first row plus two pitches of 34.
    EXPECT_EQ (overlay.rowBox (2).getY(), overlay.getCardBounds().getY() + 222);
}

TEST_F (Overlay, AWindowSmallerThanTheCardCentresItAtANegativePosition)
{
    build ({ osRow }, { 0, 0, 301, 200 });
    // Integer division truncates towards zero, so -59 / 2 is -29. The odd width makes a layout
    // that rounds down to -30 fail.
    EXPECT_EQ (overlay.getCardBounds().getPosition(), juce::Point<int> ((301 - 360) / 2, (200 - 244) / 2));
    EXPECT_LT (overlay.getCardBounds().getX(), 0);
}

TEST_F (Overlay, ClicksOutsideTheCardOrOnItsCloseButtonHideIt)
{
    build ({ osRow });
    overlay.setVisible (true);
    // The handler is called directly with overlay coordinates; the card spans x from 280 to 640,
    // so 300 is inside and 279 below is not.
    overlay.mouseDown (mouseAt (overlay, { 300.0f, 200.0f }, leftButton()));
    EXPECT_TRUE (overlay.isVisible()) << "the card's background";
    overlay.mouseDown (mouseAt (overlay, { 279.0f, 200.0f }, leftButton()));
    EXPECT_FALSE (overlay.isVisible()) << "just left of the card";

    overlay.setVisible (true);
    // Runs the callback itself, so the result is there at once without a message loop.
    overlay.getCloseButton().onClick();
    EXPECT_FALSE (overlay.isVisible());
    bool clicks = false, childClicks = false;
    overlay.getInterceptsMouseClicks (clicks, childClicks);
    // The overlay needs both: its own clicks to close on the backdrop, and its children's for the
    // boxes and buttons.
    EXPECT_TRUE (clicks && childClicks);
}

TEST_F (Overlay, ShowingItBringsItToTheFront)
{
    build ({ osRow });
    juce::Component later;
    parent.addAndMakeVisible (later);
    // Establishes that the overlay starts behind the later sibling; without this the final check
    // could pass for nothing.
    ASSERT_EQ (parent.getIndexOfChildComponent (&overlay), 0);
    overlay.setVisible (true);
    // JUCE paints children in index order, so the last index is the front.
    EXPECT_EQ (parent.getIndexOfChildComponent (&overlay), parent.getNumChildComponents() - 1);
}

TEST_F (Overlay, TheBoxFollowsAndSetsTheOversampling)
{
    build ({ osRow });
    auto& box = overlay.rowBox (0);
    EXPECT_EQ (box.getNumItems(), 4);
    EXPECT_EQ (box.getItemText (3), "8x");
    EXPECT_EQ (box.getTooltip(), "Oversampling");
    box.setSelectedId (3, juce::sendNotificationSync);
    // Item id 3 is index 2 of the choices.
    EXPECT_EQ (get ("oversample"), 2.0f) << "4x";
    set ("oversample", 1.0f);
    EXPECT_EQ (box.getSelectedId(), 2) << "a change from elsewhere shows in the box";
}

// Open over the editor: the window behind is darkened to a fifth, the card drawn in the panel
// colour, and the editor's own logo click toggles it.
TEST_F (EditorFixture, SettingsOverlayOpenOverTheEditor)
{
    auto* overlay = dynamic_cast<SettingsOverlay*> (child ("settingsOverlay"));
    ASSERT_NE (overlay, nullptr);
    editor->setVisible (true);
    // Taken before the overlay is shown, as the reference for the darkening.
    const auto closed = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    overlay->setVisible (true);
    const auto open = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    EXPECT_TRUE (DisplayFixture::writePng (open, "editor-settings-open.png"));

    // A red of 100 must come out as 20; adding 0.5 rounds instead of truncating.
    const auto darkened = [] (juce::Colour c) { return juce::uint8 (c.getRed() * 0.2f + 0.5f); };
    for (const auto p : { juce::Point<int> (600, 30), juce::Point<int> (100, 450), juce::Point<int> (900, 500) })
        EXPECT_NEAR (open.getPixelAt (p.x, p.y).getRed(), darkened (closed.getPixelAt (p.x, p.y)), 2) << p.toString();
    const auto card = overlay->getCardBounds();
    // This spot is clear of the controls: with three rows the last box ends 154 + 68 + 26 = 248
    // below the card's top, and the sample lies at 304 of 312.
    EXPECT_EQ (open.getPixelAt (card.getX() + 20, card.getBottom() - 8), Palette::panel);
    EXPECT_EQ (overlay->rowBox (0).getSelectedId(), int (processor.apvts.getRawParameterValue ("oversample")->load()) + 1);
    EXPECT_EQ (overlay->getBounds(), editor->getLocalBounds());
}

// The editor's rows: "OS" for the live oversampling and, below it, "OFFLINE" for renders.
TEST_F (EditorFixture, SettingsOverlayHasTheOfflineRowBelowTheOversampling)
{
    auto* overlay = dynamic_cast<SettingsOverlay*> (child ("settingsOverlay"));
    ASSERT_NE (overlay, nullptr);
    // Asserted, because the rows are accessed by index below.
    ASSERT_EQ (overlay->getNumRows(), 3) << "OS, OFFLINE, SIZE";
    overlay->setVisible (true);
    auto& os = overlay->rowBox (0);
    auto& offline = overlay->rowBox (1);
    EXPECT_EQ (offline.getX(), os.getX());
    EXPECT_EQ (offline.getY(), os.getY() + SettingsOverlay::rowPitch);
    // 3 * 34 + 210 = 312, the same height as the three-row card built without an editor.
    EXPECT_EQ (overlay->getCardBounds().getHeight(), 3 * SettingsOverlay::rowPitch + 210);
    ASSERT_EQ (offline.getNumItems(), 4);
    EXPECT_EQ (offline.getItemText (0), "Same");
    EXPECT_EQ (offline.getItemText (3), "8x");
    EXPECT_EQ (offline.getSelectedId(), 1) << "Same by default";

    offline.setSelectedId (4, juce::sendNotificationSync);
    // Id 4 is index 3, "8x"; the live parameter must keep its 0, which shows the two rows are
    // bound separately.
    EXPECT_EQ (processor.apvts.getRawParameterValue ("renderOversample")->load(), 3.0f);
    EXPECT_EQ (processor.apvts.getRawParameterValue ("oversample")->load(), 0.0f) << "the live choice stays";
    ParamLayout::setRealValue (*processor.apvts.getParameter ("renderOversample"), 1.0f);
    EXPECT_EQ (offline.getSelectedId(), 2) << "a change from elsewhere shows";
}
