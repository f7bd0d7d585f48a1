#pragma once

// The tests' view of the editor: its sections and the operations behind its buttons, plus a
// processor with the editor the host would get.

#include "core/EmberforgeProcessor.h"
#include "core/ParamTable.h"
#include "ui/EditorScale.h"
#include "ui/EmberforgeEditor.h"

#include <gtest/gtest.h>

struct EditorProbe
{
    static int sectionCount (const EmberforgeEditor& e) { return int (e.sections.size()); }
    static juce::Rectangle<int> sectionBounds (const EmberforgeEditor& e, int s) { return e.sections[size_t (s)].bounds; }
    static juce::String sectionTitle (const EmberforgeEditor& e, int s) { return e.sections[size_t (s)].title; }
    static int sectionPage (const EmberforgeEditor& e, int s) { return e.sections[size_t (s)].page; }
    static std::vector<const KnobCell*> sectionCells (const EmberforgeEditor& e, int s)
    {
        std::vector<const KnobCell*> cells;
        for (const auto& c : e.sections[size_t (s)].cells)
            cells.push_back (c.get());
        return cells;
    }
    static const std::vector<int>& pageSections (const EmberforgeEditor& e, int engine)
    {
        return e.pageSections[size_t (engine)];
    }
    static juce::Rectangle<int> logoArea (const EmberforgeEditor& e) { return e.logoArea; }
    static bool logoHover (const EmberforgeEditor& e) { return e.logoHover; }
};

// A processor playing at 48 kHz with the editor a host would open on it.
struct EditorFixture : ::testing::Test
{
    EmberforgeProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> created;
    EmberforgeEditor* editor = nullptr;

    void SetUp() override
    {
        processor.prepareToPlay (48000.0, 512);
        editorscale::settingsFile().deleteFile(); // every test's editor opens at 100 %
        created.reset (processor.createEditor());
        editor = dynamic_cast<EmberforgeEditor*> (created.get());
        ASSERT_NE (editor, nullptr);
    }

    void TearDown() override { created.reset(); }

    template <typename T = juce::Component>
    T* child (const juce::String& id) const
    {
        for (auto* c : editor->getContent().getChildren())
            if (c->getComponentID() == id)
                return dynamic_cast<T*> (c);
        return nullptr;
    }

    const KnobCell* cell (const juce::String& paramID) const { return child<KnobCell> (paramID); }

    // Sets a parameter in its own units as a host would, through its normalised value.
    void setAsHost (const juce::String& id, float value)
    {
        auto* p = processor.apvts.getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    void selectEngine (int engine)
    {
        setAsHost ("engine", float (engine));
        editor->timerCallback();
    }

    // A user's click, delivered at once: toggles go through their state change, which sends the
    // click; other buttons run their click action.
    static void click (juce::Button& b)
    {
        if (b.getClickingTogglesState())
            b.setToggleState (! b.getToggleState() || b.getRadioGroupId() != 0, juce::sendNotificationSync);
        else if (b.onClick)
            b.onClick();
    }
};
