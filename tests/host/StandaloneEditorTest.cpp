// The built standalone application, started as a user would on a private X server, shows the editor.

#include "OwnDisplay.h"
#include "support/UnderTest.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

namespace
{
juce::String output (const juce::StringArray& command)
{
    juce::ChildProcess p;
    return p.start (command) ? p.readAllProcessOutput() : juce::String();
}

// The WM_NORMAL_HINTS of the top-level window whose name holds `name`, as xprop prints them.
juce::String windowManagerHints (const juce::String& name)
{
    for (const auto& line : juce::StringArray::fromLines (output ({ "xwininfo", "-root", "-tree" })))
        if (line.contains ("\"") && line.fromFirstOccurrenceOf ("\"", false, false).upToLastOccurrenceOf ("\"", false, false).contains (name))
            if (const auto id = line.trim().upToFirstOccurrenceOf (" ", false, false); id.startsWith ("0x"))
                if (const auto hints = output ({ "xprop", "-id", id, "WM_NORMAL_HINTS" }); hints.contains ("aspect"))
                    return hints;
    return {};
}
} // namespace

TEST (Standalone, OpensShowingTheEditor)
{
    OwnDisplay display;
    ASSERT_TRUE (display.running()) << "Xvfb did not start (scripts/setup.sh installs it)";

    // It inherits the test program's private home, so its settings never land in the user's.
    juce::ChildProcess app;
    const auto program = builtOrInstalled ("EMBERFORGE_STANDALONE_UNDER_TEST", EMBERFORGE_STANDALONE_PATH);
    ASSERT_TRUE (app.start (juce::StringArray { program.getFullPathName() }, 0)) << program.getFullPathName();

    juce::Rectangle<int> placed;
    juce::Image screen;
    pollUntil (
        [&] {
            screen = display.screen();
            placed = findEditorOnScreen (screen);
            return ! placed.isEmpty() || ! app.isRunning();
        },
        [] { juce::Thread::sleep (100); });
    // What the window manager is told: the window keeps the editor's shape between 75 % and 200 %.
    juce::String hints;
    pollUntil (
        [&] {
            hints = windowManagerHints ("Emberforge");
            return hints.contains ("aspect") || ! app.isRunning();
        },
        [] { juce::Thread::sleep (100); });
    const bool stillRunning = app.isRunning();
    app.kill();

    ASSERT_TRUE (stillRunning) << "the application quit";
    ASSERT_FALSE (placed.isEmpty()) << "no 920 x 520 editor on the screen";
    EXPECT_EQ (screen.getPixelAt (placed.getX() + 600, placed.getY() + 48), juce::Colour (0xFF13161F)) << "header";
    EXPECT_EQ (screen.getPixelAt (placed.getX() + 245, placed.getY() + 140), juce::Colour (0xFF13161F)) << "side panel";
    std::cout << "[ figures  ] the window's size hints:\n" << hints << std::endl;
    EXPECT_TRUE (hints.contains ("program specified minimum aspect ratio: 690/390")) << hints;
    EXPECT_TRUE (hints.contains ("program specified maximum aspect ratio: 690/390")) << hints;
    EXPECT_TRUE (hints.contains ("program specified minimum size: ")) << hints;
    EXPECT_TRUE (hints.contains ("program specified maximum size: ")) << hints;
    const auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("editor-screens");
    folder.createDirectory();
    EXPECT_TRUE (writePng (screen, folder.getChildFile ("standalone.png")));
}
