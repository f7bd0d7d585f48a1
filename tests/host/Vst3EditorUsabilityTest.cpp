// The built VST3's editor as a user meets it on a private X server: resized by the host to 150 %,
// a value typed into a knob's text box, Tab to the next knob and keys on it, a tooltip under the
// resting mouse. Each result is read from what the host sees (parameter values and the gestures
// around them) and from the screen.

#include "FakeInput.h"
#include "HostedEditorFixture.h"

#include <map>

namespace
{
// How many pixels of an area of a screen picture match.
template <typename Matches>
int pixelsIn (const juce::Image& screen, const juce::Rectangle<int>& area, Matches matches)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += matches (screen.getPixelAt (x, y)) ? 1 : 0;
    return n;
}

// The power glyph's lit colour, against the header's greys and blues.
bool isReddish (juce::Colour c) { return c.getRed() > c.getGreen() + 60 && c.getRed() > c.getBlue() + 60; }

struct GestureCount : juce::AudioProcessorParameter::Listener
{
    std::atomic<int> begun { 0 }, ended { 0 };
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begun : ended); }
};
} // namespace

struct Vst3EditorUsability : HostedEditorTest
{
    static constexpr juce::Point<int> editorPosition { 20, 10 };

    void TearDown() override
    {
        HostedEditorTest::TearDown();
        // The size chosen here would be every later editor's in this process: the plug-in keeps it
        // in the (private) home's settings folder for new instances.
        HostedPlugin::pumpMessages (100);
        rememberedSize().deleteFile();
    }

    static juce::File rememberedSize()
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Corvenne Studio/emberforge-editor.xml");
    }
};

TEST_F (Vst3EditorUsability, ResizedByTheHostTypedIntoTabbedToAndHovered)
{
    FakeInput input;
    ASSERT_TRUE (input.ready()) << "no XTEST (scripts/setup.sh installs libxtst6)";
    input.keysFollowPointer();

    auto editor = showEditor (*plugin, editorPosition);
    ASSERT_NE (editor, nullptr);
    HostedPlugin::pumpMessages (300);
    ASSERT_EQ (editor->getWidth(), 920);

    // The host resizes its window to 150 %; the plug-in's view follows and draws itself at it.
    editor->setSize (1380, 780);
    juce::Rectangle<int> placed;
    EXPECT_TRUE (HostedPlugin::pumpUntil (*plugin, [&] {
        placed = findScaledEditorOnScreen (display->screen(), 1.5f);
        return ! placed.isEmpty();
    })) << "no 1380 x 780 editor reached the screen";
    outputFolder().createDirectory();
    if (placed.isEmpty())
        writePng (display->screen(), outputFolder().getChildFile ("vst3-editor-150-not-found.png"));
    ASSERT_FALSE (placed.isEmpty());
    EXPECT_EQ (editor->getWidth(), 1380);
    EXPECT_EQ (editor->getHeight(), 780);
    outputFolder().createDirectory();
    writePng (display->screen().getClippedImage (placed), outputFolder().getChildFile ("vst3-editor-150.png"));
    const auto at = [&placed] (float x, float y) { return placed.getPosition() + juce::Point<float> (x * 1.5f, y * 1.5f).roundToInt(); };

    // A click on the low band's gain value opens its text box; "6" and Enter set 6 dB.
    auto* gain = HostedPlugin::parameterWithId (*plugin, "eq1_gain");
    auto* q = HostedPlugin::parameterWithId (*plugin, "eq1_q");
    GestureCount gainGestures, qGestures;
    gain->addListener (&gainGestures);
    q->addListener (&qGestures);
    input.click (at (124.0f, 342.0f));
    input.moveTo (at (180.0f, 26.0f)); // off the controls, so no tooltip comes up meanwhile
    EXPECT_TRUE (HostedPlugin::pumpUntil (*plugin, [&] { return input.focusedWindow() != FakeInput::pointerRoot; }))
        << "the text box took no keyboard focus";
    input.type ("6");
    input.press (FakeInput::enter);
    EXPECT_TRUE (HostedPlugin::pumpUntil (*plugin, [&] { return std::abs (gain->getValue() - 24.0f / 36.0f) < 1e-4f; }))
        << "the host saw " << gain->getText (gain->getValue(), 16);
    EXPECT_EQ (gainGestures.begun.load(), 1);
    EXPECT_EQ (gainGestures.ended.load(), 1);

    // The box hands the focus back to its knob; Tab moves on to Q, where Up steps and End ends.
    const float qBefore = q->getValue();
    std::vector<float> valuesBefore;
    for (auto* p : plugin->getParameters())
        valuesBefore.push_back (p->getValue());
    const auto changedNames = [&] {
        juce::StringArray names;
        for (int i = 0; i < plugin->getParameters().size(); ++i)
            if (std::abs (plugin->getParameters()[i]->getValue() - valuesBefore[size_t (i)]) > 1e-6f)
                names.add (plugin->getParameters()[i]->getName (64));
        return names.joinIntoString (", ");
    };
    // The plug-in handles its window's events in the order they came, so the keys need no pause.
    input.press (FakeInput::tab);
    input.press (FakeInput::up);
    EXPECT_TRUE (HostedPlugin::pumpUntil (*plugin, [&] { return q->getValue() > qBefore + 0.005f; }))
        << "Q after Tab and Up: " << q->getValue() << " (was " << qBefore << "); changed instead: " << changedNames();
    input.press (FakeInput::end);
    EXPECT_TRUE (HostedPlugin::pumpUntil (*plugin, [&] { return q->getValue() > 0.9999f; }));
    EXPECT_EQ (qGestures.begun.load(), 2);
    EXPECT_EQ (qGestures.ended.load(), 2);
    EXPECT_EQ (gainGestures.begun.load(), 1) << "the keys went to Q alone";
    gain->removeListener (&gainGestures);
    q->removeListener (&qGestures);

    // Resting on the low band's frequency knob brings up its tooltip.
    input.moveTo (at (600.0f, 30.0f));
    HostedPlugin::pumpMessages (1200);
    const auto before = display->screen().getClippedImage (placed);
    input.moveTo (at (46.0f, 311.0f));
    int changed = 0;
    const juce::Rectangle<int> nearKnob (0, int (280 * 1.5f), int (500 * 1.5f), int (240 * 1.5f)); // left part of the page and panel
    EXPECT_TRUE (HostedPlugin::pumpUntil (*plugin, [&] {
        const auto now = display->screen().getClippedImage (placed);
        changed = 0;
        for (int y = nearKnob.getY(); y < nearKnob.getBottom(); ++y)
            for (int x = nearKnob.getX(); x < nearKnob.getRight(); ++x)
                changed += now.getPixelAt (x, y) != before.getPixelAt (x, y) ? 1 : 0;
        return changed > 1500;
    })) << changed << " pixels changed near the knob";
    writePng (display->screen().getClippedImage (placed), outputFolder().getChildFile ("vst3-editor-tooltip.png"));
    editor.reset();
    EXPECT_TRUE (HostedPlugin::pumpMessagesUntil ([] { return rememberedSize().existsAsFile(); }))
        << "the size is remembered for new instances";
    auto second = HostedPlugin::load (48000.0, 512);
    ASSERT_NE (second, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> secondEditor (second->createEditorIfNeeded());
    ASSERT_NE (secondEditor, nullptr);
    EXPECT_EQ (secondEditor->getWidth(), 1380) << "a new instance opens at the size chosen last";
    secondEditor.reset();
    std::cout << "[ figures  ] tooltip: " << changed << " pixels changed near the hovered knob" << std::endl;
}

// The header's power glyph lights while the host bypasses the plug-in, and its oversampling badge
// reads what the host chose, both on the screen.
TEST_F (Vst3EditorUsability, TheHeaderShowsTheHostsBypassAndOversampling)
{
    auto editor = showEditor (*plugin, editorPosition);
    ASSERT_NE (editor, nullptr);
    HostedPlugin::pumpMessages (200);
    // The pointer rests over the EQ display and stirs by a pixel between looks, as on a desktop:
    // on a bare server nothing else wakes the plug-in's X connection, and the framework's 8.0
    // window handles the events a reply brought in (its paints among them) only when it wakes.
    int stirs = 0;
    const auto look = [&] {
        display->movePointerTo (editorPosition + juce::Point<int> (600 + stirs++ % 2, 200));
        return display->screen();
    };
    juce::Rectangle<int> placed;
    ASSERT_TRUE (HostedPlugin::pumpUntil (*plugin, [&] {
        placed = findScaledEditorOnScreen (look(), 1.0f);
        return ! placed.isEmpty();
    }));
    const auto reddish = [&] (const juce::Rectangle<int>& area) { return pixelsIn (look(), area, isReddish); };
    const auto power = juce::Rectangle<int> (894, 7, 20, 18) + placed.getPosition();
    EXPECT_LT (reddish (power), 5) << "dark while playing";

    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    bypass->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (HostedPlugin::pumpUntil (*plugin, [&] { return reddish (power) > 40; })) << reddish (power);
    bypass->setValueNotifyingHost (0.0f);
    EXPECT_TRUE (HostedPlugin::pumpUntil (*plugin, [&] { return reddish (power) < 5; })) << reddish (power);

    // 4x: the badge grows its latency text, wider than "OS Off".
    const auto badge = juce::Rectangle<int> (742, 27, 100, 18) + placed.getPosition();
    const auto brightInBadge = [&] {
        return pixelsIn (look(), badge, [] (juce::Colour c) { return c.getBrightness() > 0.6f; });
    };
    const int offText = brightInBadge();
    HostedPlugin::set (*plugin, "oversample", 2.0f);
    EXPECT_TRUE (HostedPlugin::pumpUntil (*plugin, [&] { return brightInBadge() > offText + 40; }))
        << offText << " -> " << brightInBadge();
    writePng (display->screen().getClippedImage (placed.withHeight (60)), outputFolder().getChildFile ("vst3-header-4x.png"));
}

// A click on the header's power glyph asks the host for its bypass: the host's bypass parameter
// changes as one gesture, the audio becomes the dry input in time, and the glyph lights. A second
// click undoes it.
TEST_F (Vst3EditorUsability, ThePowerButtonSwitchesTheHostsBypassAsOneGesture)
{
    FakeInput input;
    ASSERT_TRUE (input.ready()) << "no XTEST (scripts/setup.sh installs libxtst6)";
    auto editor = showEditor (*plugin, editorPosition);
    ASSERT_NE (editor, nullptr);
    // Between looks the pointer rests over the EQ display and stirs by a pixel, as in the header
    // test: the framework's 8.0 window handles what a reply brought in only when it next wakes.
    int stirs = 0;
    const auto look = [&] {
        input.moveTo (editorPosition + juce::Point<int> (600 + stirs++ % 2, 200));
        return display->screen();
    };
    juce::Rectangle<int> placed;
    ASSERT_TRUE (HostedPlugin::pumpUntil (*plugin, [&] {
        placed = findScaledEditorOnScreen (look(), 1.0f);
        return ! placed.isEmpty();
    }));
    const auto power = juce::Rectangle<int> (894, 7, 20, 18) + placed.getPosition();
    const auto lit = [&] { return pixelsIn (look(), power, isReddish) > 40; };

    // Tube Power driven, at no oversampling, so that "in time" is sample for sample.
    HostedPlugin::set (*plugin, "engine", 2.0f);
    HostedPlugin::set (*plugin, "pwDrive", 85.0f);
    auto* choice = HostedPlugin::parameterWithId (*plugin, "oversample");
    ASSERT_TRUE (HostedPlugin::pumpUntil (*plugin, [&] { return HostedPlugin::reads (*choice, 2.0f / 3.0f); })) << "the recommendation";
    HostedPlugin::letEchoesSettle();
    HostedPlugin::set (*plugin, "oversample", 0.0f);
    HostedPlugin::steadyLatency (*plugin, [] (int samples) { return samples == 0; });

    // A signal the engine audibly changes, continued block after block.
    int sample = 0;
    const auto sineBlock = [&sample] {
        juce::AudioBuffer<float> b (2, 256);
        for (int i = 0; i < b.getNumSamples(); ++i, ++sample)
            for (int ch = 0; ch < 2; ++ch)
                b.setSample (ch, i, 0.5f * float (std::sin (0.05 * sample + ch)));
        return b;
    };
    // Largest difference between a block's output and its input, late by the reported latency.
    const auto distanceFromDry = [&] {
        for (int warm = 0; warm < 20; ++warm) // past the bypass fade and any latency
        {
            auto b = sineBlock();
            HostedPlugin::process (*plugin, b);
        }
        const int first = sample;
        auto b = sineBlock();
        HostedPlugin::process (*plugin, b);
        const int latency = plugin->getLatencySamples();
        float largest = 0.0f;
        for (int i = 0; i < b.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                largest = std::max (largest, std::abs (b.getSample (ch, i) - 0.5f * float (std::sin (0.05 * (first + i - latency) + ch))));
        return largest;
    };
    EXPECT_GT (distanceFromDry(), 1e-3f) << "the engine changes the signal";

    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    GestureCount gestures;
    bypass->addListener (&gestures);
    input.click (power.getCentre());
    EXPECT_TRUE (HostedPlugin::pumpUntil (*plugin, [&] { return bypass->getValue() > 0.5f; })) << "the host's bypass stayed off";
    EXPECT_TRUE (HostedPlugin::pumpUntil (*plugin, lit)) << "the glyph did not light";
    EXPECT_EQ (gestures.begun.load(), 1);
    EXPECT_EQ (gestures.ended.load(), 1);
    EXPECT_LT (distanceFromDry(), 1e-6f) << "bypassed: the input, in time";

    input.click (power.getCentre());
    EXPECT_TRUE (HostedPlugin::pumpUntil (*plugin, [&] { return bypass->getValue() < 0.5f; })) << "the host's bypass stayed on";
    EXPECT_TRUE (HostedPlugin::pumpUntil (*plugin, [&] { return ! lit(); }));
    EXPECT_EQ (gestures.begun.load(), 2);
    EXPECT_EQ (gestures.ended.load(), 2);
    EXPECT_GT (distanceFromDry(), 1e-3f);
    bypass->removeListener (&gestures);
    input.moveTo ({ 0, 0 });
}
