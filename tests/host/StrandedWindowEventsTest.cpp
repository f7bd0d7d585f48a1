// A click the framework's X connection read early, into Xlib's queue, while it waited for a reply:
// nothing arrives after it on the still private server, so only the editor's helper hands it on.

#include "FakeInput.h"
#include "HostedPlugin.h"
#include "OwnDisplay.h"
#include "XlibQueue.h"
#include "ui/StrandedWindowEvents.h"

namespace
{
struct ClickTarget : juce::Component
{
    int clicks = 0;
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xFF20C040)); }
    void mouseDown (const juce::MouseEvent&) override { ++clicks; }
};
} // namespace

TEST (StrandedWindowEvents, AClickReadDuringAReplyIsHandedOnByTheHelper)
{
    auto& display = processDisplay();
    ASSERT_TRUE (display.running()) << "Xvfb did not start (scripts/setup.sh installs it)";
    FakeInput input;
    ASSERT_TRUE (input.ready()) << "no XTEST (scripts/setup.sh installs libxtst6)";

    ClickTarget target;
    target.setBounds (1600, 900, 120, 80);
    target.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    target.setVisible (true);
    ASSERT_TRUE (HostedPlugin::pumpMessagesUntil ([&] {
        return display.screen().getPixelAt (1660, 940) == juce::Colour (0xFF20C040);
    })) << "the window never reached the screen";

    // The framework asks where the pointer is, as its timers do, and reading each reply takes
    // whatever arrived ahead of it off the connection too. The server delivers a fake click a
    // moment after handling the request, so the question is asked until the click has been taken
    // in that way; nothing dispatches meanwhile.
    // The pointer is there first, and its arrival handled, so that what waits is the click's
    // press and release.
    input.moveTo ({ 1660, 940 });
    ASSERT_TRUE (HostedPlugin::pumpMessagesUntil ([&] { return target.isMouseOver(); }));
    HostedPlugin::pumpMessages (100);
    input.click ({ 1660, 940 });
    input.sync();
    ASSERT_TRUE (pollUntil ([] { return eventsWaitingInXlibQueue() >= 2; }, [] { juce::Desktop::getMousePosition(); }))
        << "the click never reached the framework's connection";
    HostedPlugin::pumpMessages (500);
    if (target.clicks != 0)
        GTEST_SKIP() << "the click came through without the helper: this framework version left nothing in Xlib's queue here";

    cvn::ui::handleStrandedWindowEvents();
    EXPECT_EQ (target.clicks, 1);
    cvn::ui::handleStrandedWindowEvents();
    EXPECT_EQ (target.clicks, 1) << "an empty queue hands on nothing";
    target.removeFromDesktop();
    HostedPlugin::pumpMessages (50);
}
