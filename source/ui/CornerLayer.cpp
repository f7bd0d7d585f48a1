/*
 * Paints a pulsing update badge over the editor and answers a release on it by opening the
 * download page. Painting stores the badge's bounds, which the hit test, the cursor and the
 * release handler read, so nothing can be hit until a paint has shown the badge. A timer ticks
 * slowly while idle, notices when the badge should appear or go, and ticks faster while it pulses.
 */
#include "CornerLayer.h"

#include "FontCompat.h"
#include "update/UpdateCheck.h"

#include <cmath>

namespace
{
const juce::Colour glowColour (0xFFFFD000), bodyColour (0xFFFFD000), textColour (0xFF0A0C10);
// The insets run to the badge's left and top edges, so the gaps left over are 112 - 104 = 8 pixels
// at the right and 28 - 20 = 8 at the bottom.
constexpr int badgeWidth = 104, badgeHeight = 20, badgeInsetRight = 112, badgeInsetBottom = 28;
constexpr float corner = 10.0f;

juce::uint8 alphaByte (double a) { return a <= 0.0 ? 0 : juce::uint8 (std::lround (a * 255.0)); }
} // namespace

CornerLayer::BrowserOpener& CornerLayer::browserOpener()
{
    static BrowserOpener opener = [] (const juce::URL& url) { url.launchInDefaultBrowser(); };
    return opener;
}

CornerLayer::CornerLayer()
{
    setComponentID ("cornerLayer");
    cvn::pollUpdates(); // a cached result shows at once
    updateClickThrough();
    startTimer (idleIntervalMs);
}

CornerLayer::~CornerLayer() { stopTimer(); }

void CornerLayer::setAnchorBounds (juce::Rectangle<int> bounds)
{
    if (bounds == anchorBounds)
        return;
    anchorBounds = bounds;
    repaint();
}

bool CornerLayer::badgeWanted() const
{
    return cvn::updateAvailable() && (updateDismissed == nullptr || ! *updateDismissed);
}

void CornerLayer::updateClickThrough()
{
    // Only a shown badge takes clicks; otherwise the layer is not there for the mouse.
    setInterceptsMouseClicks (badgeWanted(), true);
}

void CornerLayer::paint (juce::Graphics& g)
{
    if (! badgeWanted())
    {
        badgeBounds = {};
        return;
    }

    const auto anchor = anchorBounds.getWidth() < 1 || anchorBounds.getHeight() < 1 ? getLocalBounds() : anchorBounds;
    badgeBounds = { anchor.getRight() - badgeInsetRight, anchor.getBottom() - badgeInsetBottom, badgeWidth, badgeHeight };

    // One cycle a second: at 250 ms the pulse is 1, at 750 ms it is 0.
    const double t = double (juce::Time::getMillisecondCounter() % 1000u);
    const double pulse = 0.5 + 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * t / 1000.0);

    // Widest and faintest first; the smaller layers land on top, so the glow builds up towards the
    // badge.
    for (int n = 3; n >= 1; --n)
    {
        g.setColour (glowColour.withAlpha (alphaByte (0.18 * pulse / double (n))));
        g.fillRoundedRectangle (badgeBounds.expanded (n).toFloat(), corner + float (n));
    }
    g.setColour (bodyColour.interpolatedWith (juce::Colours::white, float (0.45 * pulse)));
    g.fillRoundedRectangle (badgeBounds.toFloat(), corner);

    g.setColour (textColour);
    g.setFont (cvn::fonts::boldWithHeight (11.0f));
    g.drawText ("Update available", badgeBounds, juce::Justification::centred, true);
}

bool CornerLayer::hitTest (int x, int y) { return badgeBounds.contains (x, y); }

juce::MouseCursor CornerLayer::getMouseCursor()
{
    return badgeBounds.contains (getMouseXYRelative()) ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor;
}

void CornerLayer::releaseAt (juce::Point<int> position)
{
    if (! badgeBounds.contains (position) || ! badgeWanted())
        return;

    auto url = cvn::updateUrl();
    const auto root = cvn::siteRootInUse();
    if (url.isEmpty())
        url = root;
    // Only a secure address on the maker's site ever reaches the browser.
    if (url.startsWith (root) && url.startsWith ("https://"))
        browserOpener() (juce::URL (url));

    if (updateDismissed != nullptr)
        *updateDismissed = true;
    // Empty bounds stop further hits at once, before the repaint arrives.
    badgeBounds = {};
    updateClickThrough();
    repaint();
}

void CornerLayer::timerCallback()
{
    if (badgeShown && ! badgeBounds.isEmpty())
        repaint (badgeBounds.expanded (4)); // the pulse

    // Unsigned subtraction stays right when the counter wraps. The spacing is just under the idle
    // interval, so an idle tick that comes slightly early still checks, while at 40 ms about one
    // tick in twelve does.
    const auto now = juce::Time::getMillisecondCounter();
    if (now - lastStateCheckMs < juce::uint32 (stateCheckSpacingMs))
        return;
    lastStateCheckMs = now;

    updateClickThrough();
    const bool shown = badgeWanted();
    if (shown != badgeShown)
    {
        badgeShown = shown;
        repaint();
    }

    const int interval = badgeShown ? pulseIntervalMs : idleIntervalMs;
    if (getTimerInterval() != interval)
        startTimer (interval);
}
