// The frame's fixed places and the knob page layout.

#include "EmberforgeEditor.h"

#include "EditorScale.h"
#include "FontCompat.h"
#include "core/EmberforgeProcessor.h"

namespace
{
// The design is 920 wide, so 912 is what remains after 4 pixels at each edge; layoutPage hands out
// the width its sections leave unused.
constexpr int pageWidth = 912;      // room for the sections, 4 pixels in from either edge
constexpr int sectionPadding = 16;  // 8 either side of a section's columns
constexpr int sectionGap = 6;
constexpr int widestSpareColumn = 110;
// A knob cell starts 26 below the section's top, under the title, and ends at 26 + 126 = 152,
// which leaves 8 of the 160 free. Two stacked cells take 92 of the same 126.
constexpr int sectionHeight = 160, cellTop = 26, knobCellHeight = 126, stackedCellHeight = 46;
constexpr int smallestKnob = 52, largestKnob = 84;

// One vertical slot of a section: a single knob, a single combo box or two stacked ones. The
// pointers are borrowed from the section's unique_ptrs, so a Column must not outlive the cells;
// layoutPage builds the columns anew on each call.
struct Column
{
    std::vector<KnobCell*> cells;
    int width = 0;
};

// Knobs take a column each; combo boxes stack in pairs.
std::vector<Column> columnsOf (const std::vector<std::unique_ptr<KnobCell>>& cells)
{
    std::vector<Column> columns;
    for (const auto& cell : cells)
    {
        // A combo box joins only a last column that holds exactly one combo box. Three in a row
        // therefore give a pair and a single, and a knob between two boxes keeps them apart.
        const bool joins = cell->isCombo && ! columns.empty() && columns.back().cells.size() == 1
                           && columns.back().cells.front()->isCombo;
        if (! joins)
            columns.emplace_back();
        columns.back().cells.push_back (cell.get());
    }
    // The widest cell sets the column's width, so two stacked boxes come out equally wide.
    for (auto& column : columns)
        for (auto* cell : column.cells)
            column.width = std::max (column.width, cell->getBestWidth());
    return columns;
}

int contentWidth (const std::vector<Column>& columns)
{
    int sum = 0;
    for (const auto& c : columns)
        sum += c.width;
    return sum;
}

// Two sections with contents of 300 and 200 need 316 + 216 + 6 = 538.
int totalWidth (const std::vector<std::vector<Column>>& page)
{
    int total = 0;
    for (const auto& columns : page)
        total += contentWidth (columns) + sectionPadding;
    // The size is made signed before 1 is taken off, and the max keeps an empty page at zero width
    // instead of one negative gap.
    return total + sectionGap * std::max (0, int (page.size()) - 1);
}
} // namespace

void EmberforgeEditor::resized()
{
    const float s = editorscale::clamped (std::min (float (getWidth()) / float (width), float (getHeight()) / float (height)));
    // Only a real change of scale reaches the processor and the time stamp; a call that merely
    // repeats the size leaves both alone. The stamp is kept at 1 or more, since the millisecond
    // counter can itself read 0.
    if (std::abs (s - scale) > 0.0001f)
    {
        scale = s;
        audioProcessor.editorScale = s;
        scaleChangedAtMs = std::max (1u, juce::Time::getMillisecondCounter());
    }
    // The content keeps its design size and only its transform changes. All the fixed numbers in
    // layoutContent are therefore design units and hold at every scale.
    content.setBounds (0, 0, width, height);
    content.setTransform (juce::AffineTransform::scale (scale));
    tooltipLookAndFeel.scale = scale;
    int shown = -1; // a size dragged between the offered ones shows none of them
    // Half a percent of slack absorbs rounding to whole window pixels: a scale of 1.004 still
    // counts as 100, while 1.01 matches nothing and leaves shown at -1.
    for (size_t i = 0; i < editorscale::offeredPercents.size(); ++i)
        if (std::abs (float (editorscale::offeredPercents[i]) - 100.0f * scale) < 0.5f)
            shown = int (i);
    // The size choice is addressed as the overlay's last row, so a row added after it would
    // receive this index instead.
    settingsOverlay.showChoice (settingsOverlay.getNumRows() - 1, shown);
    layoutContent();
}

// Places everything in design units. Only the page of the current engine is laid out, so this has
// to run again after the engine changes. It ends with followFocus because a control that moved
// must take its focus ring along.
void EmberforgeEditor::layoutContent()
{
    prevEngineButton.setBounds (262, 13, 26, 26);
    engineBox.setBounds (292, 13, 132, 26);
    nextEngineButton.setBounds (428, 13, 26, 26);
    prevPresetButton.setBounds (474, 13, 26, 26);
    presetBox.setBounds (504, 13, 200, 26);
    nextPresetButton.setBounds (708, 13, 26, 26);
    // Two rows of small controls at the right of the header.
    undoButton.setBounds (742, 7, 20, 18);
    redoButton.setBounds (764, 7, 20, 18);
    abButton.setBounds (790, 7, 48, 18);
    abCopyButton.setBounds (842, 7, 46, 18);
    bypassButton.setBounds (894, 7, 20, 18);
    oversamplingBadge.setBounds (742, 27, 100, 18);
    autoGainBadge.setBounds (846, 27, 68, 18);
    settingsOverlay.setBounds (content.getLocalBounds());
    cornerLayer.setBounds (content.getLocalBounds());

    // The display fills the space between the side panel and the gain meter: 250 + 624 = 874,
    // where the meter starts, and 874 + 46 = 920, the right edge.
    const juce::Rectangle<int> display (250, 52, 624, 300);
    // The two displays share one rectangle; applyView shows one of them at a time.
    eqDisplay.setBounds (display);
    gateScope.setBounds (display);
    cornerLayer.setAnchorBounds (display); // the update badge sits in the display's corner
    gainMeter.setBounds (874, 52, 46, 300);
    eqViewButton.setBounds (display.getX() + 72, 56, 38, 18);
    gateViewButton.setBounds (display.getX() + 114, 56, 46, 18);

    // Puts cells side by side in the order given, 78 apart and 76 wide. Three of them start at 8,
    // 86 and 164 and end at 240, inside the group's 249.
    const auto placeCells = [] (juce::Rectangle<int> group, std::initializer_list<KnobCell*> cells) {
        int k = 0;
        for (auto* cell : cells)
            cell->setBounds (group.getX() + 8 + 78 * k++, group.getY() + 24, 76, 74);
    };

    // Band rows are stacked from the bottom up: index 0 sits at y 252, 1 at 152 and 2 at 52, so
    // the highest band is on top.
    for (int i = 0; i < 3; ++i)
    {
        auto& row = bandRows[size_t (i)];
        row.bounds = { 0, 252 - 100 * i, 249, 100 };
        row.onButton.setBounds (197, 257 - 100 * i, 44, 20);
        // This runs from x 137 to 193 and stops 4 short of the on button at 197. The middle row's
        // type button is placed too, though applyView keeps it hidden.
        row.typeButton.setBounds (row.bounds.getRight() - 112, row.bounds.getY() + 5, 56, 20);
        placeCells (row.bounds, { row.freqCell.get(), row.gainCell.get(), row.qCell.get() });
    }

    // Gate groups run from the top down, the reverse of the band rows, and the seventh cell stands
    // alone in the last one.
    for (int i = 0; i < 3; ++i)
        gateGroupBounds[size_t (i)] = { 0, 52 + 100 * i, 249, 100 };
    gateOnButton.setBounds (197, 57, 44, 20);
    placeCells (gateGroupBounds[0], { gateCells[0].get(), gateCells[1].get(), gateCells[2].get() });
    placeCells (gateGroupBounds[1], { gateCells[3].get(), gateCells[4].get(), gateCells[5].get() });
    placeCells (gateGroupBounds[2], { gateCells[6].get() });

    // The index is clamped before the lookup, so an engine number out of range shows the nearest
    // page.
    layoutPage (pageSections[size_t (juce::jlimit (0, numEngines - 1, audioProcessor.engineIndex()))], pageTop);
    followFocus();
}

// Lays out one page, given as indexes into sections from left to right. Widths come first: the
// cells' own needs, then room for the titles, then the spare width. Only when they are final can
// the common knob size be worked out and the cells placed.
void EmberforgeEditor::layoutPage (const std::vector<int>& page, int top)
{
    const auto titleFont = cvn::fonts::boldWithHeight (12.0f);
    std::vector<std::vector<Column>> columns;
    for (int s : page)
    {
        auto sectionColumns = columnsOf (sections[size_t (s)].cells);
        const int titleWidth = cvn::fonts::glyphBoxWidth (titleFont, sections[size_t (s)].title) + 10;
        // Widens the columns in turn, a pixel each, until the title's width is reached: two
        // columns of 50 that need 105 end at 53 and 52. The test for an empty section comes first,
        // since without columns the modulo would divide by zero.
        for (size_t next = 0; ! sectionColumns.empty() && contentWidth (sectionColumns) < titleWidth; ++next)
            ++sectionColumns[next % sectionColumns.size()].width;
        columns.push_back (std::move (sectionColumns));
    }

    // Spare width goes to the narrowest columns, none past 110.
    for (int spare = pageWidth - totalWidth (columns); spare > 0; --spare)
    {
        Column* narrowest = nullptr;
        for (auto& section : columns)
            for (auto& column : section)
                if (column.width < widestSpareColumn && (narrowest == nullptr || column.width < narrowest->width))
                    narrowest = &column;
        if (narrowest == nullptr)
            break;
        ++narrowest->width;
    }

    // One knob size serves the whole page, set by its narrowest knob column less 10. A column of
    // 80 gives 70, while one of 58 would give 48 and is raised to 52.
    int knob = largestKnob + 10;
    bool anyKnob = false;
    for (const auto& section : columns)
        for (const auto& column : section)
            if (! column.cells.front()->isCombo)
            {
                knob = std::min (knob, column.width - 10);
                anyKnob = true;
            }
    const int knobSize = anyKnob ? std::max (smallestKnob, std::min (largestKnob, knob)) : largestKnob;

    // Centres the sections: a total of 812 starts at x 54.
    int x = (width - totalWidth (columns)) / 2;
    for (size_t s = 0; s < page.size(); ++s)
    {
        auto& section = sections[size_t (page[s])];
        const int sectionWidth = contentWidth (columns[s]) + sectionPadding;
        // paintSections draws the frame and the title from these bounds.
        section.bounds = { x, top, sectionWidth, sectionHeight };
        int columnX = x + 8;
        for (const auto& column : columns[s])
        {
            const int c = int (column.cells.size());
            for (int m = 0; m < c; ++m)
            {
                auto* cell = column.cells[size_t (m)];
                cell->knobSize = knobSize;
                // A lone knob fills the cell height. Boxes are centred in the same 126 as a stack:
                // one starts 40 down, two start 17 down and follow each other at 46.
                if (c == 1 && ! cell->isCombo)
                    cell->setBounds (columnX, top + cellTop, column.width, knobCellHeight);
                else
                    cell->setBounds (columnX, top + cellTop + stackedCellHeight * m + (knobCellHeight - stackedCellHeight * c) / 2,
                                     column.width, stackedCellHeight);
                cell->resized(); // the knob size may have changed while the bounds did not
            }
            columnX += column.width;
        }
        x += sectionWidth + sectionGap;
    }
}

// Switches between equaliser and gate by visibility alone, according to showGate, which has to be
// set before the call. No bounds change, because layoutContent has placed both sets.
void EmberforgeEditor::applyView()
{
    for (size_t b = 0; b < bandRows.size(); ++b)
    {
        auto& row = bandRows[b];
        for (juce::Component* c : { (juce::Component*) row.freqCell.get(), (juce::Component*) row.gainCell.get(),
                                    (juce::Component*) row.qCell.get(), (juce::Component*) &row.onButton })
            c->setVisible (! showGate);
        // The middle band never shows a type button, and setFocusOrder skips it for the same
        // index.
        row.typeButton.setVisible (! showGate && b != 1);
    }
    eqDisplay.setVisible (! showGate);
    for (auto& cell : gateCells)
        cell->setVisible (showGate);
    gateOnButton.setVisible (showGate);
    gateScope.setVisible (showGate);

    // Each call lifts its component over the ones before, so the settings overlay ends above the
    // view buttons and the corner layer on top of all. Passing false keeps the focus where it is.
    for (juce::Component* c : { (juce::Component*) &eqViewButton, (juce::Component*) &gateViewButton,
                                (juce::Component*) &settingsOverlay, (juce::Component*) &cornerLayer })
        c->toFront (false);
    content.repaint();
}

// Tab and Shift+Tab walk the controls in reading order: the header left to right, the side panel
// top to bottom, the display's view buttons, then the knob page left to right.
void EmberforgeEditor::setFocusOrder()
{
    // Numbering starts at 1 because JUCE reads a focus order of 0 as none given.
    int order = 1;
    const auto next = [&order] (juce::Component& c, bool clickTakesFocus = false) {
        c.setWantsKeyboardFocus (true);
        c.setMouseClickGrabsKeyboardFocus (clickTakesFocus);
        c.setExplicitFocusOrder (order++);
    };
    // The order counts among siblings: a cell takes its place among the other controls, and its
    // knob or box is the one thing in it that takes the focus.
    const auto knob = [&order] (KnobCell& cell) {
        // comboBox() hands out a const reference, hence the cast.
        juce::Component& control = cell.isCombo ? static_cast<juce::Component&> (const_cast<juce::ComboBox&> (cell.comboBox()))
                                                : static_cast<juce::Component&> (cell.slider);
        control.setWantsKeyboardFocus (true);
        control.setMouseClickGrabsKeyboardFocus (! cell.isCombo); // a clicked knob takes the keys
        cell.setExplicitFocusOrder (order++);
    };

    for (juce::Component* c : { (juce::Component*) &prevEngineButton, (juce::Component*) &engineBox, (juce::Component*) &nextEngineButton,
                                (juce::Component*) &prevPresetButton, (juce::Component*) &presetBox, (juce::Component*) &nextPresetButton,
                                (juce::Component*) &undoButton, (juce::Component*) &redoButton, (juce::Component*) &abButton,
                                (juce::Component*) &abCopyButton, (juce::Component*) &bypassButton, (juce::Component*) &oversamplingBadge,
                                (juce::Component*) &autoGainBadge })
        next (*c);
    // Where no host takes the button's request, it is a light: no focus, no clicks.
    bypassButton.setWantsKeyboardFocus (! bypassButton.isLightOnly());
    for (int b = 2; b >= 0; --b) // the top row is the high band
    {
        auto& row = bandRows[size_t (b)];
        // The middle row's type button is never visible, so it gets no place in the order.
        if (b != 1)
            next (row.typeButton);
        next (row.onButton);
        for (auto* cell : { row.freqCell.get(), row.gainCell.get(), row.qCell.get() })
            knob (*cell);
    }
    next (gateOnButton);
    for (size_t i : { 0u, 1u, 2u, 3u, 4u, 5u, 6u })
        knob (*gateCells[i]);
    next (eqViewButton);
    next (gateViewButton);
    // Each page's sections are laid out in creation order, left to right.
    for (auto& section : sections)
        if (section.page != -1)
            for (auto& cell : section.cells)
                knob (*cell);
    // The loop above leaves out sections with page -1, which paintSections draws for every engine.
    // Section 0 takes its numbers here, after the pages' cells, so Tab reaches it last.
    for (auto& cell : sections[0].cells)
        knob (*cell);
}
