// The editor at every offered size: the host's view of its size, the design layout kept under the
// scale, the size saved with the state and remembered for new instances, and pictures that are
// drawn at the screen's pixels rather than blown up.

#include "EditorProbe.h"

#include "ui/EditorScale.h"
#include "ui/Palette.h"

#include <cmath>

namespace
{
juce::File snapshotFolder()
{
    auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("editor-snapshots").getChildFile ("sizes");
    folder.createDirectory();
    return folder;
}

bool writePng (const juce::Image& image, const juce::String& name)
{
    const auto file = snapshotFolder().getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

float luma (juce::Colour c) { return 0.299f * c.getFloatRed() + 0.587f * c.getFloatGreen() + 0.114f * c.getFloatBlue(); }

// The picture at twice its size, each pixel repeated: what a blown-up bitmap would look like.
juce::Image doubled (const juce::Image& small)
{
    juce::Image big (juce::Image::ARGB, small.getWidth() * 2, small.getHeight() * 2, false);
    for (int y = 0; y < big.getHeight(); ++y)
        for (int x = 0; x < big.getWidth(); ++x)
            big.setPixelAt (x, y, small.getPixelAt (x / 2, y / 2));
    return big;
}

// How many pixels an edge takes to change over, in a picture at twice the design size: around
// each edge found at 100 %, the pixels of a row whose brightness lies between the two sides'
// (by more than a tenth of the step). A picture drawn at its size changes over one pixel or so,
// a blown-up one over two or more.
double edgeWidth (const juce::Image& big, const std::vector<juce::Point<int>>& edges)
{
    double sum = 0.0;
    for (auto p : edges)
    {
        const float a = luma (big.getPixelAt (p.x - 4, p.y)), b = luma (big.getPixelAt (p.x + 5, p.y));
        const float lo = std::min (a, b) + 0.1f * std::abs (b - a), hi = std::max (a, b) - 0.1f * std::abs (b - a);
        int between = 0;
        for (int dx = -3; dx <= 4; ++dx)
            if (const float v = luma (big.getPixelAt (p.x + dx, p.y)); v > lo && v < hi)
                ++between;
        sum += double (between);
    }
    return edges.empty() ? 0.0 : sum / double (edges.size());
}
} // namespace

struct EditorScale : EditorFixture
{
    void resizeAsHost (float scale)
    {
        // What a host's resize does: new bounds, constrained to the editor's limits and aspect.
        editor->setBoundsConstrained ({ 0, 0, int (std::lround (920.0f * scale)), int (std::lround (520.0f * scale)) });
    }
};

TEST_F (EditorScale, EveryOfferedSizeKeepsTheAspectAndTheDesignLayout)
{
    const auto* engineBox = child ("engineBox");
    ASSERT_NE (engineBox, nullptr);
    for (int percent : editorscale::offeredPercents)
    {
        const float s = float (percent) / 100.0f;
        editor->setEditorScale (s);
        SCOPED_TRACE (percent);
        EXPECT_EQ (editor->getWidth(), int (std::lround (920.0f * s)));
        EXPECT_EQ (editor->getHeight(), int (std::lround (520.0f * s)));
        EXPECT_FLOAT_EQ (editor->getEditorScale(), s);
        // Laid out in design units, shown scaled.
        EXPECT_EQ (engineBox->getBounds(), juce::Rectangle<int> (292, 13, 132, 26));
        const auto shown = editor->getLocalArea (engineBox, engineBox->getLocalBounds().toFloat());
        EXPECT_FLOAT_EQ (shown.getX(), 292.0f * s);
        EXPECT_FLOAT_EQ (shown.getY(), 13.0f * s);
        EXPECT_FLOAT_EQ (shown.getWidth(), 132.0f * s);
        EXPECT_FLOAT_EQ (shown.getHeight(), 26.0f * s);
    }
}

TEST_F (EditorScale, TheHostAndTheCornerResizeWithinLimitsAndAtTheAspect)
{
    editor->setBoundsConstrained ({ 0, 0, 1380, 900 }); // too tall for the aspect
    EXPECT_NEAR (double (editor->getWidth()) / double (editor->getHeight()), 920.0 / 520.0, 0.01);
    editor->setBoundsConstrained ({ 0, 0, 4000, 2000 });
    EXPECT_EQ (editor->getWidth(), 1840);
    EXPECT_EQ (editor->getHeight(), 1040);
    editor->setBoundsConstrained ({ 0, 0, 300, 170 });
    EXPECT_EQ (editor->getWidth(), 690);
    EXPECT_EQ (editor->getHeight(), 390);
    EXPECT_FLOAT_EQ (editor->getEditorScale(), 0.75f);
    resizeAsHost (1.5f);
    EXPECT_FLOAT_EQ (editor->getEditorScale(), 1.5f);
}

TEST_F (EditorScale, TheSizeIsSavedWithTheStateAndRememberedForNewInstances)
{
    resizeAsHost (1.5f);
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    created.reset(); // closing writes the default at once

    EXPECT_FLOAT_EQ (editorscale::rememberedDefault(), 1.5f);
    {
        // A new instance with no size of its own opens at the remembered one.
        EmberforgeProcessor fresh;
        std::unique_ptr<juce::AudioProcessorEditor> e (fresh.createEditor());
        EXPECT_EQ (e->getWidth(), 1380);
    }
    {
        // A state that has a size opens at it, whatever the default; one without (saved before
        // sizes existed) opens at the default.
        editorscale::rememberAsDefault (1.25f);
        EmberforgeProcessor restored;
        restored.setStateInformation (state.getData(), int (state.getSize()));
        std::unique_ptr<juce::AudioProcessorEditor> e (restored.createEditor());
        EXPECT_EQ (e->getWidth(), 1380);

        EmberforgeProcessor old;
        auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), int (state.getSize()));
        ASSERT_NE (xml, nullptr);
        xml->removeAttribute ("editorScale");
        juce::MemoryBlock oldState;
        juce::AudioProcessor::copyXmlToBinary (*xml, oldState);
        old.setStateInformation (oldState.getData(), int (oldState.getSize()));
        std::unique_ptr<juce::AudioProcessorEditor> oe (old.createEditor());
        EXPECT_EQ (oe->getWidth(), 1150);
        EXPECT_FLOAT_EQ (old.editorScale.load(), 0.0f);
    }
    editorscale::settingsFile().deleteFile();
    EXPECT_FLOAT_EQ (editorscale::rememberedDefault(), 1.0f);
}

TEST_F (EditorScale, SnapshotsAtEverySizeAndTwiceTheSizeIsSharperThanABlownUpPicture)
{
    selectEngine (5);
    editor->setVisible (true);
    std::map<int, juce::Image> pictures;
    for (int percent : { 75, 100, 125, 150, 200 })
    {
        editor->setEditorScale (float (percent) / 100.0f);
        auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        EXPECT_EQ (image.getWidth(), editor->getWidth());
        EXPECT_TRUE (writePng (image, "harmonics-" + juce::String (percent) + ".png"));
        pictures[percent] = image;
    }
    // A display scale of 2 (a HiDPI screen) on the 100 % editor: the same pixels as 200 %.
    editor->setEditorScale (1.0f);
    const auto hiDpi = editor->createComponentSnapshot (editor->getLocalBounds(), true, 2.0f);
    ASSERT_EQ (hiDpi.getWidth(), 1840);
    EXPECT_TRUE (writePng (hiDpi, "harmonics-100-display-scale-2.png"));

    const auto& small = pictures[100];
    const auto& big = pictures[200];
    const auto blownUp = doubled (small);
    // Where the 100 % picture is flat (a pixel equal to its eight neighbours), the 200 % one shows
    // the same colour; the header's product name, knobs, texts are its edges.
    double flatDifference = 0.0, hiDpiDifference = 0.0;
    int flat = 0;
    std::vector<juce::Point<int>> edges;
    for (int y = 1; y < 519; ++y)
        for (int x = 1; x < 919; ++x)
        {
            const auto c = small.getPixelAt (x, y);
            bool same = true;
            for (int dy = -1; dy <= 1 && same; ++dy)
                for (int dx = -1; dx <= 1 && same; ++dx)
                    same = small.getPixelAt (x + dx, y + dy) == c;
            if (same)
            {
                ++flat;
                for (int sy = 0; sy < 2; ++sy)
                    for (int sx = 0; sx < 2; ++sx)
                    {
                        flatDifference += std::abs (double (luma (big.getPixelAt (2 * x + sx, 2 * y + sy)) - luma (c)));
                        hiDpiDifference += std::abs (double (luma (big.getPixelAt (2 * x + sx, 2 * y + sy)))
                                                     - double (luma (hiDpi.getPixelAt (2 * x + sx, 2 * y + sy))));
                    }
            }
            else if (x > 4 && x < 915 && std::abs (luma (small.getPixelAt (x + 2, y)) - luma (small.getPixelAt (x - 2, y))) > 0.3f
                     && small.getPixelAt (x - 2, y) == small.getPixelAt (x - 3, y) && small.getPixelAt (x + 2, y) == small.getPixelAt (x + 3, y))
                edges.push_back ({ 2 * x, 2 * y }); // a strong step between two flat sides
        }
    flatDifference /= 4.0 * flat;
    hiDpiDifference /= 4.0 * flat;
    const double sharp = edgeWidth (big, edges), blurred = edgeWidth (blownUp, edges);
    std::cout << "[ figures  ] " << flat << " flat pixels, mean brightness difference 200 % vs 100 %: " << flatDifference
              << ", 200 % vs display scale 2: " << hiDpiDifference << "; " << edges.size()
              << " edges, pixels across an edge at 200 %: " << sharp << ", 100 % doubled: " << blurred << std::endl;
    EXPECT_GT (flat, 200000);
    EXPECT_LT (flatDifference, 0.01);
    EXPECT_LT (hiDpiDifference, 0.01);
    ASSERT_GT (edges.size(), 500u);
    EXPECT_LT (sharp, blurred * 0.75);

    // The wet EQ display's grid and labels come from an image it caches: built at the screen's
    // pixels, its edges are as sharp as the rest.
    std::vector<juce::Point<int>> displayEdges;
    for (auto p : edges)
        if (juce::Rectangle<int> (2 * 252, 2 * 54, 2 * 620, 2 * 296).contains (p))
            displayEdges.push_back (p);
    const double displaySharp = edgeWidth (big, displayEdges), displayBlurred = edgeWidth (blownUp, displayEdges);
    std::cout << "[ figures  ] " << displayEdges.size() << " edges in the EQ display, pixels across at 200 %: " << displaySharp
              << ", 100 % doubled: " << displayBlurred << std::endl;
    ASSERT_GT (displayEdges.size(), 50u);
    EXPECT_LT (displaySharp, displayBlurred * 0.75);
}

TEST_F (EditorScale, TheSettingsLayersSizeRowSetsAndShowsTheSize)
{
    auto* overlay = child<SettingsOverlay> ("settingsOverlay");
    ASSERT_NE (overlay, nullptr);
    ASSERT_EQ (overlay->getNumRows(), 3) << "OS, OFFLINE, SIZE";
    auto& size = overlay->rowBox (2);
    EXPECT_EQ (size.getText(), "100 %");
    EXPECT_EQ (size.getNumItems(), 5);
    size.setSelectedItemIndex (3, juce::sendNotificationSync); // "150 %"
    EXPECT_EQ (editor->getWidth(), 1380);
    EXPECT_EQ (editor->getHeight(), 780);
    resizeAsHost (1.1f); // between the offered sizes
    EXPECT_EQ (size.getText(), "");
    resizeAsHost (2.0f);
    EXPECT_EQ (size.getText(), "200 %");
}
