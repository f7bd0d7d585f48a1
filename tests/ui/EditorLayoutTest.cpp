// The frame's layout, read from the live components of the editor the processor creates.

#include "EditorProbe.h"

#include "core/EngineTable.h"
#include "ui/FontCompat.h"

#include <set>

namespace
{
// One expected position: a component ID and its bounds in design units, relative to the editor's
// content component, whose direct children child() searches.
struct Place
{
    const char* id;
    juce::Rectangle<int> bounds;
};

// Cells sharing a column share its x and width.
std::vector<std::vector<const KnobCell*>> columnsOf (const std::vector<const KnobCell*>& cells)
{
    std::vector<std::vector<const KnobCell*>> columns;
    for (auto* c : cells)
    {
        // Each cell is compared only with the first cell of the latest column, so the cells of one
        // column must be adjacent in the input. Cells at x 14, 14 and 124 give two columns, of two
        // cells and one. The empty() test comes first because back() needs an element.
        if (columns.empty() || columns.back().front()->getX() != c->getX())
            columns.emplace_back();
        columns.back().push_back (c);
    }
    return columns;
}

std::vector<int> visibleSections (const EmberforgeEditor& e, int engine)
{
    // Returns a copy of the page's section indices. Callers bind it to a const reference, which
    // keeps the temporary alive to the end of their scope.
    return EditorProbe::pageSections (e, engine);
}
} // namespace

// The layout lives in the design's units, so every offered size must give the same one.
struct EditorLayout : EditorFixture, ::testing::WithParamInterface<int>
{
    float scale() const { return float (GetParam()) / 100.0f; }
    void SetUp() override
    {
        EditorFixture::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so execution still
        // arrives here and the pointer must be tested before use.
        if (editor != nullptr)
            editor->setEditorScale (scale());
    }
};

// Test names may hold only letters, digits and underscores, so the percentage is spelled out, as
// in "percent75".
INSTANTIATE_TEST_SUITE_P (Sizes, EditorLayout, ::testing::Values (75, 100, 125, 150, 200),
                          [] (const auto& size) { return "percent" + std::to_string (size.param); });

TEST_P (EditorLayout, HeaderDisplayAndSidePanelSitAtTheirPlaces)
{
    // The window is the only thing here that changes with the scale: 75 % gives 690 x 390 and 125
    // % gives 1150 x 650.
    EXPECT_EQ (editor->getWidth(), int (std::lround (920.0f * scale())));
    EXPECT_EQ (editor->getHeight(), int (std::lround (520.0f * scale())));
    EXPECT_TRUE (editor->isResizable());

    // These numbers hold at every scale because the scaling is applied outside the content. Hidden
    // components are checked too, so the two views may claim the same place: eqDisplay and
    // gateScope share one rectangle, as do eq3_freq and gateThreshold. Band rows are 100 units
    // apart, with band 1 at the bottom.
    const Place places[] = {
        { "prevEngineButton", { 262, 13, 26, 26 } }, { "engineBox", { 292, 13, 132, 26 } },
        { "nextEngineButton", { 428, 13, 26, 26 } }, { "prevPresetButton", { 474, 13, 26, 26 } },
        { "presetBox", { 504, 13, 200, 26 } },       { "nextPresetButton", { 708, 13, 26, 26 } },
        { "undoButton", { 742, 7, 20, 18 } },        { "redoButton", { 764, 7, 20, 18 } },
        { "abButton", { 790, 7, 48, 18 } },          { "abCopyButton", { 842, 7, 46, 18 } },
        { "bypassButton", { 894, 7, 20, 18 } },      { "oversamplingBadge", { 742, 27, 100, 18 } },
        { "autoGainBadge", { 846, 27, 68, 18 } },
        { "eqDisplay", { 250, 52, 624, 300 } },      { "gateScope", { 250, 52, 624, 300 } },
        { "gainMeter", { 874, 52, 46, 300 } },       { "eqViewButton", { 322, 56, 38, 18 } },
        { "gateViewButton", { 364, 56, 46, 18 } },   { "settingsOverlay", { 0, 0, 920, 520 } },
        { "cornerLayer", { 0, 0, 920, 520 } },       { "band1On", { 197, 257, 44, 20 } },
        { "band2On", { 197, 157, 44, 20 } },         { "band3On", { 197, 57, 44, 20 } },
        { "band1Type", { 137, 257, 56, 20 } },       { "band3Type", { 137, 57, 56, 20 } },
        { "eq1_freq", { 8, 276, 76, 74 } },          { "eq1_gain", { 86, 276, 76, 74 } },
        { "eq1_q", { 164, 276, 76, 74 } },           { "eq3_freq", { 8, 76, 76, 74 } },
        { "eq2_q", { 164, 176, 76, 74 } },           { "gateOnButton", { 197, 57, 44, 20 } },
        { "gateThreshold", { 8, 76, 76, 74 } },      { "gateRatio", { 164, 76, 76, 74 } },
        { "gateAttack", { 8, 176, 76, 74 } },        { "gateRelease", { 164, 176, 76, 74 } },
        { "gateClose", { 8, 276, 76, 74 } },         { "autoGainBadge", { 846, 27, 68, 18 } },
    };
    for (const auto& p : places)
    {
        auto* c = child (p.id);
        // Stops before the dereference below when an ID is not found.
        ASSERT_NE (c, nullptr) << p.id;
        EXPECT_EQ (c->getBounds(), p.bounds) << p.id;
    }
}

TEST_P (EditorLayout, EveryPageShowsExactlyItsEngineControlsAndTheOutput)
{
    for (int e = 0; e < numEngines; ++e)
    {
        // Sets the engine parameter as a host would, then runs the editor's timer callback
        // directly, so the test needs no running message loop.
        selectEngine (e);
        std::set<std::string> expected { "width", "mix", "output" };
        for (int i : engineParamIndices (e))
            expected.insert (paramTable()[size_t (i)].id);

        std::set<std::string> shown;
        // Walks the sections of all pages, not just the current one, so a cell left visible from
        // the previously selected engine turns up as an extra ID. isVisible() reads the
        // component's own flag, so the editor need not be on screen.
        for (int s = 0; s < EditorProbe::sectionCount (*editor); ++s)
            for (auto* c : EditorProbe::sectionCells (*editor, s))
                if (c->isVisible())
                    shown.insert (c->paramID.toStdString());
        EXPECT_EQ (shown, expected) << engineTable[size_t (e)].name;

        const auto& page = visibleSections (*editor, e);
        ASSERT_FALSE (page.empty());
        EXPECT_EQ (EditorProbe::sectionTitle (*editor, page.back()), "OUTPUT");
    }
}

TEST_P (EditorLayout, CellsNeverOverlapAndStayInsideTheirSectionsOnEveryPage)
{
    for (int e = 0; e < numEngines; ++e)
    {
        selectEngine (e);
        SCOPED_TRACE (engineTable[size_t (e)].name);
        const auto& page = visibleSections (*editor, e);
        // Cells are gathered across the whole page, so the overlap check below also covers
        // neighbours in different sections.
        std::vector<juce::Rectangle<int>> cells, cards;
        for (int s : page)
        {
            const auto b = EditorProbe::sectionBounds (*editor, s);
            EXPECT_EQ (b.getY(), EmberforgeEditor::pageTop);
            EXPECT_EQ (b.getHeight(), 160);
            EXPECT_GE (b.getX(), 0);
            EXPECT_LE (b.getRight(), 920);
            EXPECT_LE (b.getBottom(), 520);
            cards.push_back (b);
            for (auto* c : EditorProbe::sectionCells (*editor, s))
            {
                // A card keeps 8 units free at its left and right edges.
                EXPECT_TRUE (b.reduced (8, 0).contains (c->getBounds())) << c->paramID << " outside "
                                                                         << EditorProbe::sectionTitle (*editor, s);
                // The top 26 units of a card are kept clear of cells. A knob cell of 126 below
                // them ends at 152 of the card's 160.
                EXPECT_GE (c->getY(), b.getY() + 26) << c->paramID;
                cells.push_back (c->getBounds());
            }
        }
        // Visits each pair once. Rectangles that merely share an edge do not intersect, so stacked
        // cells may touch.
        for (size_t a = 0; a < cells.size(); ++a)
            for (size_t b = a + 1; b < cells.size(); ++b)
                EXPECT_FALSE (cells[a].intersects (cells[b])) << cells[a].toString() << " and " << cells[b].toString();
        // Written as a + 1 < size() because size() - 1 would wrap around for an empty list. The
        // page's sections must be listed from left to right for the gap to come out as 6.
        for (size_t a = 0; a + 1 < cards.size(); ++a)
            EXPECT_EQ (cards[a + 1].getX() - cards[a].getRight(), 6) << "gap after section " << a;

        // Centred: equal margins, to the pixel the integer halving leaves.
        const int left = cards.front().getX(), right = 920 - cards.back().getRight();
        // An odd remainder cannot be split evenly: a page 801 wide leaves 119, which becomes 59
        // and 60.
        EXPECT_LE (std::abs (left - right), 1);
    }
}

TEST_P (EditorLayout, KnobsAreSizedFromTheNarrowestKnobColumn)
{
    for (int e = 0; e < numEngines; ++e)
    {
        selectEngine (e);
        // Starts wider than the 920 window, so any knob cell lowers it. The minimum covers the
        // whole page, so it has to be complete before any cell is checked.
        int narrowestKnobColumn = 1000;
        std::vector<const KnobCell*> pageCells;
        for (int s : visibleSections (*editor, e))
            for (auto* c : EditorProbe::sectionCells (*editor, s))
            {
                pageCells.push_back (c);
                if (! c->isCombo)
                    narrowestKnobColumn = std::min (narrowestKnobColumn, c->getWidth());
            }
        // A narrowest column of 70 gives a knob of 60; 60 gives 50, raised to 52; 110 gives 100,
        // cut to 84.
        const int expected = std::clamp (narrowestKnobColumn - 10, 52, 84);
        for (auto* c : pageCells)
        {
            // Combo cells carry the page's knob size as well, although their widths do not count
            // towards the minimum.
            EXPECT_EQ (c->knobSize, expected) << c->paramID;
            if (! c->isCombo)
            {
                EXPECT_EQ (c->getHeight(), 126) << c->paramID;
                EXPECT_LE (c->slider.getHeight() - 18, c->knobSize) << c->paramID;
            }
        }
    }
}

TEST_P (EditorLayout, HarmonicsStacksItsComboCellsInPairs)
{
    selectEngine (5);
    const auto& page = visibleSections (*editor, 5);
    // Guards the fixed indices page[0] to page[2] used below.
    ASSERT_EQ (page.size(), 4u);
    const auto harmonics = columnsOf (EditorProbe::sectionCells (*editor, page[0]));
    ASSERT_EQ (harmonics.size(), 6u);
    ASSERT_EQ (harmonics.back().size(), 1u);
    EXPECT_EQ (harmonics.back().front()->paramID, "haHardness");
    EXPECT_TRUE (harmonics.back().front()->isCombo);
    EXPECT_EQ (harmonics.back().front()->getHeight(), 46);
    // A lone combo cell is centred in the height of a knob cell: 356 + 26 + 40 = 422.
    EXPECT_EQ (harmonics.back().front()->getY(), 356 + 26 + (126 - 46) / 2);

    for (auto [s, upper, lower] : { std::tuple { page[1], "haWFilter", "haWRoute" }, std::tuple { page[2], "haEFilter", "haERoute" } })
    {
        const auto columns = columnsOf (EditorProbe::sectionCells (*editor, s));
        ASSERT_EQ (columns.size(), 1u);
        ASSERT_EQ (columns[0].size(), 2u);
        const auto *top = columns[0][0], *bottom = columns[0][1];
        EXPECT_EQ (top->paramID, upper);
        EXPECT_EQ (bottom->paramID, lower);
        EXPECT_EQ (top->getX(), bottom->getX());
        EXPECT_EQ (top->getWidth(), bottom->getWidth());
        // Two combo cells of 46 make a stack of 92, centred in 126: 356 + 26 + 17 = 399.
        EXPECT_EQ (top->getY(), 356 + 26 + (126 - 92) / 2);
        EXPECT_EQ (bottom->getY(), top->getBottom());
        EXPECT_TRUE (top->comboBox().isVisible());
        EXPECT_FALSE (top->slider.isVisible());
    }
}

// Pages whose sections leave room: the spare pass widens columns to 110 and no further, so the
// page ends up narrower than the window and centred.
TEST_P (EditorLayout, SpareWidthStopsAt110OnNarrowPages)
{
    // Counts the pages actually checked, so the test cannot pass by skipping them all.
    int narrowPages = 0;
    for (int e = 0; e < numEngines; ++e)
    {
        selectEngine (e);
        const auto& page = visibleSections (*editor, e);
        const int used = EditorProbe::sectionBounds (*editor, page.back()).getRight()
                         - EditorProbe::sectionBounds (*editor, page.front()).getX();
        // Pages that fill the window to within 8 units are left out, as the 110 limit need not
        // decide their widths.
        if (used >= 912)
            continue;
        ++narrowPages;
        SCOPED_TRACE (engineTable[size_t (e)].name);
        for (int s : page)
            for (const auto& column : columnsOf (EditorProbe::sectionCells (*editor, s)))
            {
                int best = 0;
                for (auto* c : column)
                    best = std::max (best, c->getBestWidth());
                // A column whose widest cell asks for 96 ends at 110, while one that asks for 124
                // keeps 124.
                EXPECT_EQ (column.front()->getWidth(), std::max (110, best)) << column.front()->paramID;
            }
    }
    EXPECT_GE (narrowPages, 5); // Tube Preamp, Tube Power, Transformer, Exciter, Overdrive at least
}

TEST_P (EditorLayout, ANarrowTitleWidensItsSection)
{
    selectEngine (10); // "RECTIFIER" over a single knob
    const auto& page = visibleSections (*editor, 10);
    const int s = page[1];
    ASSERT_EQ (EditorProbe::sectionTitle (*editor, s), "RECTIFIER");
    const auto title = cvn::fonts::glyphBoxWidth (cvn::fonts::boldWithHeight (12.0f), "RECTIFIER");
    // The 16 is the two side margins of 8, so the comparison is between the title and the width
    // left for cells.
    EXPECT_GE (EditorProbe::sectionBounds (*editor, s).getWidth() - 16, title + 10);
}

TEST_P (EditorLayout, BandTwoNeverShowsATypeButton)
{
    EXPECT_EQ (child ("band2Type"), nullptr);
    for (bool gateView : { false, true })
    {
        click (*child<juce::Button> (gateView ? "gateViewButton" : "eqViewButton"));
        SCOPED_TRACE (gateView ? "gate view" : "EQ view");
        for (auto* c : editor->getContent().getChildren())
        {
            if (auto* b = dynamic_cast<juce::TextButton*> (c); b != nullptr && b->isVisible())
            {
                // The rectangle covers band 2's row up to x 190, where a type button would sit. It
                // stops short of band2On, which starts at 197.
                EXPECT_FALSE (b->getBounds().intersects (juce::Rectangle<int> (0, 152, 190, 100))) << b->getComponentID();
            }
        }
        EXPECT_EQ (child ("band1Type")->isVisible(), ! gateView);
        EXPECT_EQ (child ("band3Type")->isVisible(), ! gateView);
        EXPECT_EQ (child ("gateOnButton")->isVisible(), gateView);
        EXPECT_EQ (child ("gateScope")->isVisible(), gateView);
        EXPECT_EQ (child ("eqDisplay")->isVisible(), ! gateView);
        EXPECT_EQ (child ("gateThreshold")->isVisible(), gateView);
        EXPECT_EQ (child ("eq2_gain")->isVisible(), ! gateView);
    }
}

TEST_P (EditorLayout, ViewButtonsAndLayersStayInFront)
{
    click (*child<juce::Button> ("gateViewButton"));
    // JUCE draws children in list order, so the last one is in front.
    const auto& kids = editor->getContent().getChildren();
    const int n = kids.size();
    ASSERT_GE (n, 4);
    EXPECT_EQ (kids[n - 1]->getComponentID(), "cornerLayer");
    EXPECT_EQ (kids[n - 2]->getComponentID(), "settingsOverlay");
    EXPECT_EQ (kids[n - 3]->getComponentID(), "gateViewButton");
    EXPECT_EQ (kids[n - 4]->getComponentID(), "eqViewButton");
    // gateScope covers the area where the view buttons lie, so it must come earlier in the list or
    // it would hide them.
    EXPECT_LT (kids.indexOf (child ("gateScope")), kids.indexOf (child ("eqViewButton")));

    // The layers over the whole window let clicks reach the controls below them.
    editor->setVisible (true); // as the host's window shows it
    for (auto* target : { child ("engineBox"), child ("mix"), child ("gateRange") })
    {
        // getComponentAt() takes editor coordinates, so the target's centre is converted from
        // design units. For engineBox, (358, 26) becomes (537, 39) at 150 %.
        auto* hit = editor->getComponentAt (editor->getLocalPoint (&editor->getContent(), target->getBounds().getCentre()));
        // The hit may be a component nested inside the target, such as the slider of a cell.
        EXPECT_TRUE (hit == target || target->isParentOf (hit)) << target->getComponentID();
    }
}
