// The editor's undo, redo and A/B controls, its keys, the preset menu's user section and actions,
// the modified mark, and the pictures of the header and the menu (editor-snapshots/).

#include "EditorProbe.h"

#include "core/EngineTable.h"
#include "dsp/ExactCompare.h"
#include "presets/FactoryPresets.h"
#include "ui/Palette.h"

namespace
{
// Beside the engine pages, in a folder of their own.
juce::File snapshotFolder()
{
    // These pictures need the child folder: the engine page test expects exactly 16 PNG files
    // directly in editor-snapshots, and its search does not go into subfolders.
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("editor-snapshots").getChildFile ("session");
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    // A FileOutputStream on an existing file starts writing at its end, so without the delete a
    // second run would append to the old picture.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

// Top-level item texts of a menu, and the submenu of the item with this text.
juce::StringArray itemTexts (const juce::PopupMenu& menu)
{
    // The iterator stays on the top level, so a submenu counts as one entry. Separators become
    // "---" to let a test check what stands next to them.
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        texts.add (it.getItem().isSeparator ? juce::String ("---") : it.getItem().text);
    return texts;
}

// The result points into the given menu and is valid only as long as that menu is. It is null both
// when no item has the text and when the item has no submenu.
const juce::PopupMenu* subMenu (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text)
            return it.getItem().subMenu.get();
    return nullptr;
}

// Paints a menu as its window would: background, then each item at its ideal size. Returns the
// menu's size; `markY` gets the top of the item with the text `mark`.
juce::Point<int> paintMenu (juce::Graphics& g, const juce::PopupMenu& menu, juce::LookAndFeel& lf, juce::Point<int> at,
                            int minimumWidth, const juce::String& mark, int& markY)
{
    // Two passes are needed: every row is drawn at the full width, which is known only once the
    // widest item has been measured.
    struct Row { juce::PopupMenu::Item item; int height; };
    std::vector<Row> rows;
    int width = minimumWidth, height = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        int w = 0, h = 0;
        const auto& item = it.getItem();
        lf.getIdealPopupMenuItemSize (item.text, item.isSeparator, 22, w, h);
        width = std::max (width, w + 28);
        rows.push_back ({ item, h });
        height += h;
    }
    const int border = 2;
    width += 2 * border;
    height += 2 * border;
    {
        // The shifted origin and the clip end with this block, so a second menu can again be
        // placed in the coordinates of the whole picture.
        juce::Graphics::ScopedSaveState saved (g);
        g.setOrigin (at);
        g.reduceClipRegion (0, 0, width, height);
        lf.drawPopupMenuBackground (g, width, height);
        int y = border;
        for (const auto& row : rows)
        {
            const auto& item = row.item;
            // Rows are laid out from the menu's own top, so `at.y` is added to give a position in
            // the picture. Without a matching item `markY` keeps the caller's value.
            if (item.text == mark)
                markY = at.y + y;
            // The marked item is drawn highlighted, as if the mouse were on it. An item with the
            // default colour passes null, which leaves the text colour to the look and feel.
            lf.drawPopupMenuItem (g, { border, y, width - 2 * border, row.height }, item.isSeparator, item.isEnabled,
                                  item.text == mark, item.isTicked, item.subMenu != nullptr, item.text, item.shortcutKeyDescription,
                                  item.image.get(), item.colour == juce::Colour() ? nullptr : &item.colour);
            y += row.height;
        }
    }
    return { width, height };
}

// Points the editor's user presets at a temporary folder, so the tests save, break and delete
// files without touching the presets of whoever runs them.
struct EditorWithUserPresets : EditorFixture
{
    // createTempFile only picks an unused name and creates nothing. GoogleTest builds a new
    // fixture for each test, so no test sees another's presets.
    juce::File folder = juce::File::createTempFile ("user-presets");

    void SetUp() override
    {
        // The base set-up comes first because the next line already uses the editor.
        EditorFixture::SetUp();
        editor->userPresets().useLibrary (UserPresetLibrary (folder));
    }
    void TearDown() override
    {
        // The folder goes last, after the base class has finished its own tear-down.
        EditorFixture::TearDown();
        folder.deleteRecursively();
    }

    juce::String presetText() { return child<juce::ComboBox> ("presetBox")->getText(); }

    // The menu as it is built when the box opens.
    const juce::PopupMenu& openedMenu()
    {
        auto* box = child<PresetComboBox> ("presetBox");
        // Running the hook by hand builds the menu without opening a window. The menu returned is
        // the box's own, so look up submenus again after each call instead of keeping old
        // pointers.
        box->onPopup();
        return *box->getRootMenu();
    }

    void saveAs (const juce::String& name, const juce::String& category)
    {
        const auto result = editor->userPresets().saveAs (name, category, false);
        // A failed ASSERT leaves only this helper: the test is marked as failed, but the caller
        // carries on with its next line.
        ASSERT_EQ (result.outcome, UserPresetLibrary::Outcome::done) << result.message;
    }
};
} // namespace

TEST_F (EditorWithUserPresets, UndoAndRedoFollowTheButtonsAndTheKeys)
{
    auto* undo = child<juce::Button> ("undoButton");
    auto* redo = child<juce::Button> ("redoButton");
    ASSERT_NE (undo, nullptr);
    ASSERT_NE (redo, nullptr);
    editor->timerCallback();
    EXPECT_FALSE (undo->isEnabled());
    EXPECT_FALSE (redo->isEnabled());

    auto* type = child<juce::Button> ("band1Type"); // one click, one gesture
    click (*type);
    editor->timerCallback();
    EXPECT_TRUE (undo->isEnabled());
    // The value after the click is the reference for both round trips below: undo has to move away
    // from it and redo has to bring it back.
    const float shelfOrBell = processor.apvts.getRawParameterValue ("eq1_type")->load();

    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_NE (processor.apvts.getRawParameterValue ("eq1_type")->load(), shelfOrBell);
    // No timer tick runs between the key press and this check, so the buttons have to be up to
    // date when keyPressed returns.
    EXPECT_TRUE (redo->isEnabled());
    EXPECT_TRUE (editor->keyPressed (
        juce::KeyPress ('Z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (processor.apvts.getRawParameterValue ("eq1_type")->load(), shelfOrBell);
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('z', 0, 0))) << "a plain z is the host's";

    click (*undo);
    EXPECT_NE (processor.apvts.getRawParameterValue ("eq1_type")->load(), shelfOrBell);
    click (*redo);
    EXPECT_EQ (processor.apvts.getRawParameterValue ("eq1_type")->load(), shelfOrBell);
}

TEST_F (EditorWithUserPresets, TheABControlsSwitchAndCopy)
{
    auto* ab = child<AbSwitchButton> ("abButton");
    auto* copy = child<AbCopyButton> ("abCopyButton");
    ASSERT_NE (ab, nullptr);
    ASSERT_NE (copy, nullptr);
    // The bytes are the UTF-8 arrow. The literal is split because B is a hex digit too and would
    // otherwise be read as part of the last escape.
    EXPECT_EQ (copy->getButtonText(), juce::String (juce::CharPointer_UTF8 ("A\xe2\x86\x92" "B")));

    // Menu ids are the program index plus one, as JUCE keeps id 0 for "nothing chosen". Id 14
    // loads program 13, which the first slot must still hold after program 60 went into the
    // second.
    editor->choosePresetMenuItem (13 + 1);
    click (*ab);
    EXPECT_EQ (ab->activeSlot(), 1);
    EXPECT_EQ (copy->getButtonText(), juce::String (juce::CharPointer_UTF8 ("B\xe2\x86\x92" "A")));
    editor->choosePresetMenuItem (60 + 1);
    click (*ab);
    EXPECT_EQ (processor.currentProgramIndex(), 13);
    EXPECT_EQ (ab->activeSlot(), 0);
}

TEST_F (EditorWithUserPresets, TheMenuHasAUserSectionAndTheActions)
{
    selectEngine (8);
    saveAs ("Zed Fuzz", "Guitar / Lead");
    saveAs ("Loose", "");
    // The engine current when the menu opens decides the order, so this switch puts "Mix / Bus" at
    // the top and moves the two presets saved before under "Other engines".
    selectEngine (0);
    saveAs ("My Tape", "Mix / Bus");

    const auto& root = openedMenu();
    const auto texts = itemTexts (root);
    const int user = texts.indexOf ("User");
    // indexOf gives -1 for a missing text, and index 0 would have no entry before it, so this
    // guards the lookup of `user - 1`.
    ASSERT_GT (user, 0);
    EXPECT_EQ (texts[user - 1], "---") << "after the factory categories";
    for (const char* action : { "Save", "Show Folder" })
        EXPECT_TRUE (texts.contains (action)) << action;
    EXPECT_TRUE (texts.contains (juce::CharPointer_UTF8 ("Save As\xe2\x80\xa6")));
    EXPECT_TRUE (texts.contains (juce::CharPointer_UTF8 ("Import\xe2\x80\xa6")));

    const auto* userMenu = subMenu (root, "User");
    ASSERT_NE (userMenu, nullptr);
    const auto userTexts = itemTexts (*userMenu);
    EXPECT_EQ (userTexts[0], "Mix / Bus") << "the current engine's presets first";
    EXPECT_TRUE (userTexts.contains ("Other engines"));
    const auto* others = subMenu (*userMenu, "Other engines");
    ASSERT_NE (others, nullptr);
    const auto* fuzz = subMenu (*others, "Fuzz");
    ASSERT_NE (fuzz, nullptr);
    // One preset was saved with a category and one without, which makes two entries at this level.
    EXPECT_EQ (itemTexts (*fuzz).size(), 2);

    // A file added by hand shows the next time the menu opens; a broken one as unreadable.
    ASSERT_TRUE (folder.getChildFile ("broken.efpreset").replaceWithText ("<EmberforgePreset formatVersion=\"1\""));
    const auto again = itemTexts (*subMenu (openedMenu(), "User"));
    EXPECT_TRUE (again.joinIntoString ("|").contains ("Unreadable: broken.efpreset (the file is cut short)"))
        << again.joinIntoString ("|");
}

TEST_F (EditorWithUserPresets, TheHeaderNamesTheLoadedPresetAndMarksItModified)
{
    selectEngine (3);
    editor->choosePresetMenuItem (20 + 1);
    editor->timerCallback();
    const auto& preset = factoryPresets()[20];
    // The header shows the category up to its " / ", two spaces, then the name: "Drums / Kick"
    // with "Iron Thing" reads "Drums  Iron Thing".
    const auto name = juce::String (preset.category).upToFirstOccurrenceOf (" / ", false, false) + "  " + preset.name;
    EXPECT_EQ (presetText(), name);

    setAsHost ("mix", 12.0f);
    editor->timerCallback();
    EXPECT_EQ (presetText(), name + " *");
    editor->choosePresetMenuItem (20 + 1); // choosing it again takes the change back
    editor->timerCallback();
    EXPECT_EQ (presetText(), name);

    // Saving under a name also makes that preset the loaded one, so the header changes without a
    // choice from the menu.
    saveAs ("Iron Thing", "Drums / Kick");
    editor->timerCallback();
    EXPECT_EQ (presetText(), "Drums  Iron Thing");
    setAsHost ("eq3_gain", 2.0f);
    editor->timerCallback();
    EXPECT_EQ (presetText(), "Drums  Iron Thing *");
    // save() takes no name and writes to the loaded preset. The changed gain is then the stored
    // one, so the mark has to go.
    ASSERT_EQ (editor->userPresets().save().outcome, UserPresetLibrary::Outcome::done);
    editor->timerCallback();
    EXPECT_EQ (presetText(), "Drums  Iron Thing");
}

TEST_F (EditorWithUserPresets, TheArrowsStepThroughTheUserPresetsAfterTheFactoryOnes)
{
    selectEngine (10);
    saveAs ("A Fold of Mine", "");
    saveAs ("B Fold of Mine", "");
    const auto factory = presetIndicesForEngine (10);
    // Starting on the engine's last factory preset makes the next step cross into the user
    // presets.
    editor->choosePresetMenuItem (factory.back() + 1);

    auto* next = child<juce::Button> ("nextPresetButton");
    auto* prev = child<juce::Button> ("prevPresetButton");
    click (*next);
    EXPECT_EQ (processor.loadedPreset().userName, "A Fold of Mine");
    click (*next);
    EXPECT_EQ (processor.loadedPreset().userName, "B Fold of Mine");
    // After the last user preset the arrows wrap to the engine's first factory preset, and one
    // step back wraps the other way. An empty user name tells that a factory preset is loaded.
    click (*next);
    EXPECT_EQ (processor.currentProgramIndex(), factory.front());
    EXPECT_TRUE (processor.loadedPreset().userName.empty());
    click (*prev);
    EXPECT_EQ (processor.loadedPreset().userName, "B Fold of Mine");
}

TEST_F (EditorWithUserPresets, ChoosingAUserPresetLoadsItAsOneStep)
{
    selectEngine (8);
    setAsHost ("fzFuzz", 66.0f);
    setAsHost ("mix", 44.0f);
    saveAs ("Sixty Six", "");
    const auto saved = processor.currentValues();

    // Another preset is loaded in between, so the values compared below have to come from the
    // saved file.
    editor->choosePresetMenuItem (50 + 1);
    openedMenu();
    int id = 0;
    // The `true` makes the iterator enter submenus, so the preset is found at any depth. If it is
    // missing, `id` stays 0 and fails the range check that follows.
    for (juce::PopupMenu::MenuItemIterator it (*subMenu (*child<juce::ComboBox> ("presetBox")->getRootMenu(), "User"), true); it.next();)
        if (it.getItem().text == "Sixty Six")
            id = it.getItem().itemID;
    ASSERT_GE (id, EmberforgeEditor::userItemBase);
    editor->choosePresetMenuItem (id);
    const auto loaded = processor.currentValues();
    for (size_t i = 0; i < saved.size(); ++i)
    {
        const auto& spec = paramTable()[i];
        // Floating values must survive the file without the slightest change, while choices are
        // compared after rounding: 2.0000001 and 2 both count as choice 2.
        if (spec.kind == ParamKind::floating)
            EXPECT_TRUE (isExactly (loaded[i], saved[i])) << spec.id << ": " << loaded[i] << " instead of " << saved[i];
        else // a framework may hold choice k a hair away from k
            EXPECT_EQ (std::lround (loaded[i]), std::lround (saved[i])) << spec.id;
    }
    EXPECT_FALSE (processor.presetModified());

    // A single undo has to bring back program 50. If the load were recorded parameter by
    // parameter, it would take back only the last of them.
    ASSERT_TRUE (processor.undo());
    EXPECT_EQ (processor.currentProgramIndex(), 50);
}

TEST_F (EditorWithUserPresets, PicturesOfTheHeaderAndThePresetMenu)
{
    ASSERT_TRUE (snapshotFolder().createDirectory().wasOk());
    selectEngine (8);
    saveAs ("Wall of Fuzz", "Guitar / Lead");
    saveAs ("Velvet Sputter", "Guitar / Lead");
    saveAs ("Fuzz Bass Stack", "Bass / DI");
    selectEngine (0);
    saveAs ("Glue for Stems", "Mix / Bus");
    saveAs ("Cassette Sketch", "");
    saveAs ("Warm Room Tone", "");
    editor->choosePresetMenuItem (factoryPresets().size() > 39 ? 3 + 1 : 1);
    setAsHost ("taDrive", 58.0f); // modified
    // This shows the second A/B slot in the header, and the type click after it gives undo
    // something to take back.
    click (*child<juce::Button> ("abButton"));
    click (*child<juce::Button> ("band1Type"));
    editor->timerCallback();

    // At scale 2 every position doubles in the image, so the editor's point (738, 16) is read
    // below at pixel (1476, 32).
    const auto header = editor->createComponentSnapshot ({ 0, 0, EmberforgeEditor::width, 52 }, true, 2.0f);
    EXPECT_TRUE (writePng (header, snapshotFolder().getChildFile ("17-header.png")));
    EXPECT_TRUE (presetText().endsWith (" *"));
    // Nothing of the new controls reaches over the preset selector's next button.
    EXPECT_EQ (header.getPixelAt (2 * 738, 2 * 16).getARGB(), Palette::panel.getARGB());

    // The menu as the box shows it, with its User section open beside it, drawn over the editor
    // by the look and feel the menu uses (a menu window needs a display, which these tests lack).
    auto* box = child<PresetComboBox> ("presetBox");
    box->onPopup();
    auto& lf = box->getLookAndFeel();
    // Scale 1 keeps picture pixels equal to editor coordinates, so the box's position can be used
    // directly to place the menus.
    auto picture = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    {
        juce::Graphics g (picture);
        const auto& root = *box->getRootMenu();
        const int rootX = box->getX(), rootY = box->getBottom() + 2;
        int userItemY = 0;
        // The root menu is painted first because its width and the top of its "User" row decide
        // where the submenu goes.
        const auto rootSize = paintMenu (g, root, lf, { rootX, rootY }, box->getWidth(), "User", userItemY);
        int unused = 0;
        paintMenu (g, *subMenu (root, "User"), lf, { rootX + rootSize.x - 3, userItemY - 4 }, 0, {}, unused);
    }
    EXPECT_TRUE (writePng (picture, snapshotFolder().getChildFile ("18-preset-menu.png")));
}
