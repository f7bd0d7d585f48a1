// Renders the editor for every engine page and for the gate view into PNG files beside the test
// binary (editor-snapshots/), so that a reviewer can look at all of them.

#include "EditorProbe.h"

#include "core/EngineTable.h"
#include "DisplayFixture.h"
#include "presets/FactoryPresets.h"
#include "ui/Palette.h"

namespace
{
juce::File snapshotFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("editor-snapshots");
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

// How many pixels of the knob page band two pictures disagree on.
int pageBandDifference (const juce::Image& a, const juce::Image& b)
{
    int differing = 0;
    for (int y = EmberforgeEditor::pageTop; y < EmberforgeEditor::height; ++y)
        for (int x = 0; x < EmberforgeEditor::width; ++x)
            differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return differing;
}
} // namespace

using EditorSnapshot = EditorFixture;

TEST_F (EditorSnapshot, WritesEveryEnginePageAndTheGateView)
{
    ASSERT_TRUE (snapshotFolder().createDirectory());
    std::vector<juce::Image> pages;
    for (int e = 0; e < numEngines; ++e)
    {
        selectEngine (e);
        auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        ASSERT_EQ (image.getWidth(), EmberforgeEditor::width);
        ASSERT_EQ (image.getHeight(), EmberforgeEditor::height);
        const auto name = juce::String (e + 1).paddedLeft ('0', 2) + "-"
                          + juce::String (engineTable[size_t (e)].name).toLowerCase().replaceCharacter (' ', '-') + ".png";
        EXPECT_TRUE (writePng (image, snapshotFolder().getChildFile (name))) << name;

        // The header and the side panel are drawn in the panel colour; the product name's second
        // half in the engine's accent.
        EXPECT_EQ (image.getPixelAt (600, 48).getARGB(), Palette::panel.getARGB());
        EXPECT_EQ (image.getPixelAt (245, 140).getARGB(), Palette::panel.getARGB());
        pages.push_back (image);
    }

    // Every page shows its own knobs.
    for (size_t a = 0; a < pages.size(); ++a)
        for (size_t b = a + 1; b < pages.size(); ++b)
            EXPECT_GT (pageBandDifference (pages[a], pages[b]), 200) << engineTable[a].name << " vs " << engineTable[b].name;

    selectEngine (0);
    auto* gateView = child<juce::Button> ("gateViewButton");
    ASSERT_NE (gateView, nullptr);
    click (*gateView);
    ASSERT_TRUE (child<juce::Component> ("gateScope")->isVisible());
    auto gate = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    EXPECT_TRUE (writePng (gate, snapshotFolder().getChildFile ("16-gate-view.png")));
    EXPECT_EQ (pageBandDifference (gate, pages[0]), 0) << "the gate view changes the side panel only";
    EXPECT_EQ (snapshotFolder().findChildFiles (juce::File::findFiles, false, "*.png").size(), 16);
}

// The README's pictures, from the editor as it is: the Harmonics page with one of its factory
// presets and pink noise in the spectrum, and the display alone (written by the display tests).
// `cmake --build build --target readme-pictures` copies them into docs/ after a test run.
TEST_F (EditorSnapshot, WritesTheReadmePicture)
{
    const auto harmonics = presetIndicesForEngine (5);
    ASSERT_FALSE (harmonics.empty());
    processor.setCurrentProgram (harmonics.front());
    editor->timerCallback();
    const auto pink = pinkNoise (24 * AnalysisFeed::fftSize);
    for (int part = 0; part < 24; ++part)
    {
        juce::AudioBuffer<float> chunk (2, AnalysisFeed::fftSize);
        for (int ch = 0; ch < 2; ++ch)
            chunk.copyFrom (ch, 0, pink, ch, part * AnalysisFeed::fftSize, AnalysisFeed::fftSize);
        processor.analysisFeed.push (chunk, AnalysisFeed::fftSize);
    }
    auto* display = child<WetEQDisplay> ("eqDisplay");
    ASSERT_NE (display, nullptr);
    ASSERT_TRUE (display->refresh());
    editor->setVisible (true);
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    const auto folder = snapshotFolder().getChildFile ("readme");
    ASSERT_TRUE (folder.createDirectory());
    EXPECT_TRUE (writePng (image, folder.getChildFile ("editor-harmonics.png")));
    // The spectrum shows: the display's middle is no longer the plain backdrop.
    int blue = 0;
    for (int y = 60; y < 340; ++y)
        for (int x = 260; x < 860; ++x)
            if (const auto c = image.getPixelAt (x, y); c.getBlue() > c.getRed() + 30)
                ++blue;
    EXPECT_GT (blue, 5000);
}
