// The update badge as a user meets it: nothing while no update is published, a pulsing pill in
// the display's corner once one is, and a click that opens the page once and dismisses the badge
// for that plug-in instance.

#include "ui/CornerLayer.h"
#include "update/UpdateFixture.h"

#include <thread>

namespace
{
const juce::Rectangle<int> displayBounds { 250, 52, 624, 300 };
const juce::Rectangle<int> expectedBadge { 762, 324, 104, 20 };

struct Opened
{
    std::vector<juce::String> urls;
};

// The state check runs at most every 480 ms; the tests step the timer past that.
void stepPastStateCheck (CornerLayer& layer)
{
    std::this_thread::sleep_for (std::chrono::milliseconds (CornerLayer::stateCheckSpacingMs + 20));
    layer.timerCallback();
}

juce::Image snapshotOf (CornerLayer& layer) { return layer.createComponentSnapshot (layer.getLocalBounds(), true, 1.0f); }
} // namespace

class CornerLayerTest : public UpdateFixture
{
protected:
    void SetUp() override
    {
        UpdateFixture::SetUp();
        savedOpener = CornerLayer::browserOpener();
        CornerLayer::browserOpener() = [this] (const juce::URL& url) { opened.urls.push_back (url.toString (false)); };
    }

    void TearDown() override
    {
        CornerLayer::browserOpener() = savedOpener;
        UpdateFixture::TearDown();
    }

    std::unique_ptr<CornerLayer> makeLayer (bool* dismissed)
    {
        auto layer = std::make_unique<CornerLayer>();
        layer->setBounds (0, 0, 920, 520);
        layer->setAnchorBounds (displayBounds);
        layer->setDismissedFlag (dismissed);
        stepPastStateCheck (*layer);
        snapshotOf (*layer); // places the badge, as a paint does
        return layer;
    }

    void publish (const juce::String& version, const juce::String& url) { cvn::applyVersionDocument (listPublishing (version, url)); }

    CornerLayer::BrowserOpener savedOpener;
    Opened opened;
};

TEST_F (CornerLayerTest, WithNoUpdateItDrawsNothingAndLetsEveryClickThrough)
{
    bool dismissed = false;
    auto layer = makeLayer (&dismissed);
    EXPECT_FALSE (layer->isBadgeShown());
    EXPECT_EQ (layer->getTimerInterval(), CornerLayer::idleIntervalMs);

    bool takesClicks = true, childrenTakeClicks = false;
    layer->getInterceptsMouseClicks (takesClicks, childrenTakeClicks);
    EXPECT_FALSE (takesClicks);
    EXPECT_FALSE (layer->hitTest (expectedBadge.getCentreX(), expectedBadge.getCentreY()));

    const auto image = snapshotOf (*layer);
    for (int y = 0; y < image.getHeight(); y += 3)
        for (int x = 0; x < image.getWidth(); x += 3)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;
}

// An update found while the editor is open shows within half a second, pulses at 40 ms, and sits
// 8 pixels in from the display's right and bottom edges; only the badge takes clicks.
TEST_F (CornerLayerTest, AFoundUpdateShowsAPulsingBadgeInTheDisplaysCorner)
{
    bool dismissed = false;
    auto layer = makeLayer (&dismissed);
    ASSERT_FALSE (layer->isBadgeShown());

    publish ("1.3.0", siteRoot + "download");
    stepPastStateCheck (*layer);
    EXPECT_TRUE (layer->isBadgeShown());
    EXPECT_EQ (layer->getTimerInterval(), CornerLayer::pulseIntervalMs);

    // The pulse follows the clock (a second per cycle): snapshots a quarter cycle apart, until
    // they span the pulse, which three do unless the machine is too busy to keep the spacing.
    std::vector<juce::Colour> body;
    const auto blueSpread = [&] {
        int spread = 0;
        for (const auto& a : body)
            for (const auto& b : body)
                spread = std::max (spread, std::abs (int (a.getBlue()) - int (b.getBlue())));
        return spread;
    };
    pollUntil ([&] {
        const auto image = snapshotOf (*layer);
        EXPECT_EQ (layer->getBadgeBounds(), expectedBadge);
        body.push_back (image.getPixelAt (expectedBadge.getX() + 5, expectedBadge.getCentreY()));
        EXPECT_EQ (image.getPixelAt (expectedBadge.getX() - 10, expectedBadge.getY() - 10).getAlpha(), 0);
        return body.size() >= 3 && blueSpread() > 20;
    }, [] { std::this_thread::sleep_for (std::chrono::milliseconds (250)); }, std::chrono::seconds (10));
    for (const auto& c : body)
    {
        EXPECT_EQ (c.getAlpha(), 255);
        EXPECT_GE (c.getRed(), 250);
        EXPECT_GE (c.getGreen(), 205); // yellow, towards white with the pulse
        EXPECT_LE (c.getBlue(), 120);
    }
    EXPECT_GT (blueSpread(), 20) << "the badge pulses";

    bool takesClicks = false, childrenTakeClicks = false;
    layer->getInterceptsMouseClicks (takesClicks, childrenTakeClicks);
    EXPECT_TRUE (takesClicks);
    EXPECT_TRUE (layer->hitTest (expectedBadge.getCentreX(), expectedBadge.getCentreY()));
    EXPECT_FALSE (layer->hitTest (expectedBadge.getX() - 2, expectedBadge.getCentreY()));
    EXPECT_FALSE (layer->hitTest (400, 200));
}

// One click opens the page once and hides the badge for this instance, also when its editor is
// opened again; another instance still shows it.
TEST_F (CornerLayerTest, AClickOpensThePageOnceAndDismissesTheBadgeForThisInstance)
{
    publish ("1.3.0", siteRoot + "download");
    bool dismissed = false, otherInstance = false;
    auto layer = makeLayer (&dismissed);
    ASSERT_TRUE (layer->isBadgeShown());

    layer->releaseAt ({ 100, 100 });
    EXPECT_TRUE (opened.urls.empty()) << "a release outside the badge does nothing";
    EXPECT_FALSE (dismissed);

    layer->releaseAt (expectedBadge.getCentre());
    layer->releaseAt (expectedBadge.getCentre());
    ASSERT_EQ (opened.urls.size(), 1u);
    EXPECT_EQ (opened.urls[0], siteRoot + "download");
    EXPECT_TRUE (dismissed);
    EXPECT_TRUE (layer->getBadgeBounds().isEmpty());

    stepPastStateCheck (*layer);
    EXPECT_FALSE (layer->isBadgeShown());
    EXPECT_EQ (layer->getTimerInterval(), CornerLayer::idleIntervalMs);

    layer.reset();
    EXPECT_FALSE (makeLayer (&dismissed)->isBadgeShown()) << "the same instance's editor opened again";
    EXPECT_TRUE (makeLayer (&otherInstance)->isBadgeShown()) << "another instance";
}

// A page published off the site was replaced by the site root before it got here; and nothing
// but a secure address on the site ever reaches the browser.
TEST_F (CornerLayerTest, OnlyASecureAddressOnTheSiteReachesTheBrowser)
{
    bool dismissed = false;
    publish ("1.3.0", "https://elsewhere.example/download");
    makeLayer (&dismissed)->releaseAt (expectedBadge.getCentre());
    ASSERT_EQ (opened.urls.size(), 1u);
    EXPECT_EQ (opened.urls[0], siteRoot);

    useRoot ("http://127.0.0.1:1/");
    publish ("1.3.0", siteRoot + "download");
    bool other = false;
    makeLayer (&other)->releaseAt (expectedBadge.getCentre());
    EXPECT_EQ (opened.urls.size(), 1u) << "a plain http root is never opened";
}

TEST_F (CornerLayerTest, WithoutAnAnchorTheBadgeSitsInTheLayersCorner)
{
    publish ("1.3.0", siteRoot);
    CornerLayer layer;
    layer.setBounds (0, 0, 400, 300);
    stepPastStateCheck (layer);
    snapshotOf (layer);
    EXPECT_EQ (layer.getBadgeBounds(), juce::Rectangle<int> (400 - 112, 300 - 28, 104, 20));
}
