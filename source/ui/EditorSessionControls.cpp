// The header's session controls (undo, redo, A/B) and the preset menu's user section with the
// actions behind it. Every dialog is asynchronous and opens inside the editor's window.

#include "EmberforgeEditor.h"

#include "Palette.h"
#include "core/EmberforgeProcessor.h"
#include "core/EngineTable.h"
#include "presets/FactoryPresets.h"

#include <map>

namespace
{
#if JUCE_MAC
constexpr const char* commandKey = "Cmd";
#else
constexpr const char* commandKey = "Ctrl";
#endif

// Every category a preset was filed under, factory and user, for the save dialog to offer.
juce::StringArray knownCategories (const std::vector<UserPreset>& user)
{
    juce::StringArray categories;
    // The comparison is case-sensitive, so "Lead" and "lead" would both be listed. User presets
    // without a category add nothing.
    for (const auto& p : factoryPresets())
        categories.addIfNotAlreadyThere (p.category);
    for (const auto& p : user)
        if (p.category.isNotEmpty())
            categories.addIfNotAlreadyThere (p.category);
    categories.sortNatural();
    return categories;
}
} // namespace

// Each of the four buttons acts on the processor and then calls followSession, so that the enabled
// states and the slot letters show the result at once.
void EmberforgeEditor::buildHeaderControls()
{
    undoButton.setComponentID ("undoButton");
    redoButton.setComponentID ("redoButton");
    abButton.setComponentID ("abButton");
    abCopyButton.setComponentID ("abCopyButton");
    undoButton.setTooltip (juce::String ("Undo (") + commandKey + "+Z)");
    redoButton.setTooltip (juce::String ("Redo (") + commandKey + "+Shift+Z)");
    abButton.setTooltip ("Compare two settings: switch between A and B");
    undoButton.onClick = [this] { audioProcessor.undo(); followSession(); };
    redoButton.onClick = [this] { audioProcessor.redo(); followSession(); };
    abButton.onClick = [this] { audioProcessor.switchAbSlot(); followSession(); };
    abCopyButton.onClick = [this] { audioProcessor.copyAbSlot(); followSession(); };
    for (juce::Component* c : { (juce::Component*) &undoButton, (juce::Component*) &redoButton,
                                (juce::Component*) &abButton, (juce::Component*) &abCopyButton })
    {
        // setFocusOrder turns the keyboard focus on for these same four buttons, so whichever of
        // the two functions runs last decides whether Tab stops at them.
        c->setWantsKeyboardFocus (false);
        content.addAndMakeVisible (*c);
    }
}

// The header follows what undo, redo and the slots can do now.
void EmberforgeEditor::followSession()
{
    undoButton.setEnabled (audioProcessor.canUndo());
    redoButton.setEnabled (audioProcessor.canRedo());
    // Slot 0 is A; any other value is worded as B.
    const int slot = audioProcessor.activeAbSlot();
    abButton.setActiveSlot (slot);
    abCopyButton.setActiveSlot (slot);
    abCopyButton.setTooltip (slot == 0 ? "Copy the settings of A to B" : "Copy the settings of B to A");
}

// Returns true only for keys it has used, so that the rest can travel on. Escape counts as used
// only while the settings are open.
bool EmberforgeEditor::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey && settingsOverlay.isVisible())
    {
        settingsOverlay.setVisible (false);
        return true;
    }
    // JUCE maps this modifier to Cmd on macOS and to Ctrl elsewhere, in line with commandKey in
    // the tooltips.
    const auto command = juce::ModifierKeys::commandModifier;
    // The modifiers have to match exactly, so the combination with Shift does not pass this test
    // and reaches the redo branch.
    if (key == juce::KeyPress ('z', command, 0))
        audioProcessor.undo();
    else if (key == juce::KeyPress ('z', command | juce::ModifierKeys::shiftModifier, 0))
        audioProcessor.redo();
    else
        return false;
    followSession();
    return true;
}

//==============================================================================
void EmberforgeEditor::addUserSection (juce::PopupMenu& root)
{
    // The library is scanned each time the menu is built. menuPresets keeps that listing because
    // item ids are positions in it, and choosePresetMenuItem must look them up in the same list
    // the menu was made from.
    const auto listing = presetActions.library().scan();
    menuPresets = listing.presets;
    const int engine = lastPresetEngine;
    const auto loaded = audioProcessor.loadedPreset();

    juce::PopupMenu user, others;
    std::array<juce::PopupMenu, numEngines> perEngine;
    std::map<juce::String, juce::PopupMenu> byCategory;
    juce::StringArray categoryOrder;
    for (size_t i = 0; i < menuPresets.size(); ++i)
    {
        const auto& p = menuPresets[i];
        // The id depends only on the position in the listing, not on the submenu the preset lands
        // in: the third preset is userItemBase + 2 wherever it is shown.
        const int id = userItemBase + int (i);
        // Presets of other engines are gathered per engine, with the category in brackets after
        // the name. The lookup relies on engine numbers from 0 to numEngines - 1.
        if (p.engine != engine)
        {
            perEngine[size_t (p.engine)].addItem (id, p.category.isEmpty() ? p.name : p.name + "  (" + p.category + ")");
            continue;
        }
        if (p.category.isEmpty())
            user.addItem (id, p.name);
        else
        {
            // The names are kept in a list beside the map because the map has its own order;
            // natural sorting puts "Set 2" before "Set 10".
            categoryOrder.addIfNotAlreadyThere (p.category);
            byCategory[p.category].addItem (id, p.name);
        }
    }
    categoryOrder.sortNatural();
    for (const auto& c : categoryOrder)
        user.addSubMenu (c, byCategory[c]);
    // This test has to come before the other engines are added, since it asks whether the current
    // engine has presets of its own. The line is disabled, so its id -1 cannot be chosen.
    if (user.getNumItems() == 0)
        user.addItem (-1, "No presets of yours for " + juce::String (engineTable[size_t (engine)].name) + " yet", false);

    // Follows the order of the engine table and leaves out engines without user presets.
    for (int e = 0; e < numEngines; ++e)
        if (perEngine[size_t (e)].getNumItems() > 0)
            others.addSubMenu (engineTable[size_t (e)].name, perEngine[size_t (e)]);
    if (others.getNumItems() > 0)
    {
        user.addSeparator();
        user.addSubMenu ("Other engines", others);
    }
    // Problems appear as disabled lines. The folder's message takes unreadableItemBase itself and
    // the files count on from 1 above it, so their ids do not collide.
    if (! listing.unreadable.empty() || listing.folderProblem.isNotEmpty())
    {
        user.addSeparator();
        if (listing.folderProblem.isNotEmpty())
            user.addItem (unreadableItemBase, listing.folderProblem, false);
        for (size_t i = 0; i < listing.unreadable.size(); ++i)
            user.addItem (unreadableItemBase + 1 + int (i),
                          "Unreadable: " + listing.unreadable[i].file.getFileName() + " (" + listing.unreadable[i].reason + ")", false);
    }

    // A non-empty userName marks the loaded preset as the user's own. Save, Rename and Delete work
    // on that one and are greyed out otherwise, while Save As and Export are always offered.
    const bool userLoaded = ! loaded.userName.empty();
    root.addSeparator();
    root.addSubMenu ("User", user);
    root.addSeparator();
    // The three bytes are the UTF-8 form of the ellipsis character; CharPointer_UTF8 is needed
    // because juce::String expects plain ASCII from a bare char literal.
    root.addItem (saveAsItem, juce::CharPointer_UTF8 ("Save As\xe2\x80\xa6"));
    root.addItem (saveItem, "Save", userLoaded);
    root.addItem (renameItem, juce::CharPointer_UTF8 ("Rename\xe2\x80\xa6"), userLoaded);
    root.addItem (deleteItem, juce::CharPointer_UTF8 ("Delete\xe2\x80\xa6"), userLoaded);
    root.addSeparator();
    root.addItem (importItem, juce::CharPointer_UTF8 ("Import\xe2\x80\xa6"));
    root.addItem (exportItem, juce::CharPointer_UTF8 ("Export\xe2\x80\xa6"));
    root.addItem (showFolderItem, "Show Folder");
}

// Ids from 1 up to the number of factory presets are factory entries, so id 1 loads index 0. User
// ids start at userItemBase, which must lie above that range, as the factory test comes first.
void EmberforgeEditor::choosePresetMenuItem (int itemId)
{
    if (itemId >= 1 && itemId <= int (factoryPresets().size()))
        audioProcessor.loadFactoryPresetFromEditor (itemId - 1);
    else if (itemId >= userItemBase && itemId - userItemBase < int (menuPresets.size()))
    {
        const auto& preset = menuPresets[size_t (itemId - userItemBase)];
        // An empty notice means there is nothing to tell the user; any text is shown under the
        // preset's name.
        if (const auto notice = presetActions.load (preset); notice.isNotEmpty())
            tell (preset.name, notice);
    }
    else if (itemId == saveAsItem)
        saveAsDialog();
    else if (itemId == saveItem)
    {
        if (const auto result = presetActions.save(); result.outcome != UserPresetLibrary::Outcome::done)
            tell ("Save", result.message);
    }
    else if (itemId == renameItem)
        renameDialog();
    else if (itemId == deleteItem)
        deleteDialog();
    else if (itemId == importItem)
        importDialog();
    else if (itemId == exportItem)
        exportDialog();
    else if (itemId == showFolderItem)
    {
        const auto folder = presetActions.library().folder();
        if (folder.createDirectory().failed() || ! folder.startAsProcess())
            tell ("Show Folder", "Cannot open the preset folder " + folder.getFullPathName() + ".");
    }
    // Runs after every choice, also one that matched no branch. The dialogs are asynchronous and
    // still waiting for an answer here, so this refresh covers only what was done at once.
    followSession();
    showPresetOf (audioProcessor.engineIndex());
}

//==============================================================================
void EmberforgeEditor::showDialog (std::unique_ptr<juce::AlertWindow> window, std::function<void (int, juce::AlertWindow&)> onClose)
{
    // One dialog at a time: an open one is dismissed with 0 before its window is replaced. Its
    // modal callback arrives later, finds that dialog is no longer its own window and returns
    // without calling onClose.
    if (dialog != nullptr)
        dialog->exitModalState (0);
    dialog = std::move (window);
    auto* shown = dialog.get();
    // The window only refers to the look and feel, so mainLookAndFeel has to outlive it.
    shown->setLookAndFeel (&mainLookAndFeel);
    content.addAndMakeVisible (*shown); // on the scaled layer, at the editor's size
    shown->setCentrePosition (content.getLocalBounds().getCentre());
    // The window takes the keyboard focus. The closing false tells JUCE not to delete it when
    // dismissed, because the dialog member owns it.
    shown->enterModalState (true, juce::ModalCallbackFunction::create (
        [safe = juce::Component::SafePointer<EmberforgeEditor> (this), shown, onClose] (int result) {
            // The callback may come after the editor has gone or after another dialog has taken
            // over. Until this test has passed, shown is only compared and never followed, as its
            // window may be deleted.
            if (safe == nullptr || safe->dialog.get() != shown)
                return;
            if (onClose)
                onClose (result, *shown);
            // Gone after its callback has returned, unless the callback opened the next one.
            juce::MessageManager::callAsync ([safe, shown] {
                // The test is repeated because onClose may have opened a further dialog, for
                // instance through tell. That one has already replaced this window and must not be
                // closed here.
                if (safe != nullptr && safe->dialog.get() == shown)
                    safe->dialog.reset();
            });
        }),
        false);
}

// There is nothing to do on closing, so it passes a null callback, which showDialog checks for.
void EmberforgeEditor::tell (const juce::String& title, const juce::String& message)
{
    auto window = std::make_unique<juce::AlertWindow> (title, message, juce::MessageBoxIconType::NoIcon);
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    showDialog (std::move (window), nullptr);
}

// Only the yes button gives 1 and runs onYes; Cancel gives 0. Return and Escape are bound to the
// two buttons.
void EmberforgeEditor::confirm (const juce::String& title, const juce::String& message, const juce::String& yes,
                                std::function<void()> onYes)
{
    auto window = std::make_unique<juce::AlertWindow> (title, message, juce::MessageBoxIconType::NoIcon);
    window->addButton (yes, 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    showDialog (std::move (window), [onYes] (int result, juce::AlertWindow&) {
        if (result == 1 && onYes)
            onYes();
    });
}

// A null initialCategory leaves the category field out, and onOk then gets an empty string for it.
// The pointer is read only during this call, so the caller may pass the address of a local. Both
// texts are trimmed, and an empty name is passed on for the action to judge.
void EmberforgeEditor::promptForName (const juce::String& title, const juce::String& initialName, const juce::String* initialCategory,
                                      std::function<void (const juce::String&, const juce::String&)> onOk)
{
    auto window = std::make_unique<juce::AlertWindow> (title, juce::String(), juce::MessageBoxIconType::NoIcon);
    window->addTextEditor ("name", initialName, "Name:");
    const bool withCategory = initialCategory != nullptr;
    if (withCategory)
    {
        window->addTextEditor ("category", *initialCategory, "Category (type one, or pick):");
        // The box is only a shortcut for filling the field: the category is read from the text
        // editor when the dialog closes, so a new one can simply be typed.
        window->addComboBox ("pick", knownCategories (presetActions.library().scan().presets));
        auto* pick = window->getComboBoxComponent ("pick");
        pick->setTextWhenNothingSelected ("Categories");
        // Id 0 clears the selection so that the placeholder shows. No notification is sent, and
        // the handler is set afterwards, so the initial category stays in its field.
        pick->setSelectedId (0, juce::dontSendNotification);
        // Both raw pointers stay valid for the handler: the box belongs to the window, and handing
        // the unique_ptr to showDialog does not move the window itself.
        pick->onChange = [w = window.get(), pick] {
            if (auto* editor = w->getTextEditor ("category"))
                editor->setText (pick->getText());
        };
    }
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    if (auto* editor = window->getTextEditor ("name"))
        editor->setSelectAllWhenFocused (true);
    showDialog (std::move (window), [onOk, withCategory] (int result, juce::AlertWindow& w) {
        if (result == 1 && onOk)
            onOk (w.getTextEditorContents ("name").trim(), withCategory ? w.getTextEditorContents ("category").trim() : juce::String());
    });
}

// Tries the action without overwriting first. Only if it answers that the target exists is the
// user asked, and Replace then runs the same action with true. The action may thus be called
// twice, the second time long after this function has returned, so it must hold its values by
// copy.
void EmberforgeEditor::runReplacing (const juce::String& title, std::function<UserPresetLibrary::Result (bool)> action)
{
    const auto result = action (false);
    if (result.outcome == UserPresetLibrary::Outcome::exists)
        confirm (title, result.message, "Replace", [this, title, action] {
            // A failure is always reported, even with no text; a success only when it brings a
            // message.
            if (const auto again = action (true); again.outcome != UserPresetLibrary::Outcome::done)
                tell (title, again.message);
            else if (again.message.isNotEmpty())
                tell (title, again.message);
        });
    else if (result.outcome == UserPresetLibrary::Outcome::refused || result.message.isNotEmpty())
        tell (title, result.message);
}

// Starts from the loaded user preset's name and category. A factory preset lends only its
// category, and the name field stays empty for a new one.
void EmberforgeEditor::saveAsDialog()
{
    const auto loaded = audioProcessor.loadedPreset();
    juce::String name (loaded.userName), category (loaded.userCategory);
    // The cast covers both ends with one comparison: a program of -1 becomes a huge unsigned
    // number and fails the test.
    if (loaded.userName.empty() && unsigned (loaded.program) < factoryPresets().size())
        category = factoryPresets()[size_t (loaded.program)].category;
    promptForName (juce::CharPointer_UTF8 ("Save Preset As\xe2\x80\xa6"), name, &category,
                   [this] (const juce::String& newName, const juce::String& newCategory) {
                       // Name and category are copied into the lambda because it may run again
                       // after the Replace question, when the name dialog's own strings are gone.
                       runReplacing ("Save Preset", [this, newName, newCategory] (bool overwrite) {
                           return presetActions.saveAs (newName, newCategory, overwrite);
                       });
                   });
}

// Passes no category, so the dialog shows the name field alone, and the empty category it hands
// back is ignored. A name already taken leads to the Replace question in runReplacing.
void EmberforgeEditor::renameDialog()
{
    const auto loaded = audioProcessor.loadedPreset();
    promptForName ("Rename Preset", juce::String (loaded.userName), nullptr, [this] (const juce::String& newName, const juce::String&) {
        runReplacing ("Rename Preset", [this, newName] (bool overwrite) { return presetActions.renameLoaded (newName, overwrite); });
    });
}

// The name is copied for the question before anything is removed. A successful deletion closes
// without a message; any other outcome is told.
void EmberforgeEditor::deleteDialog()
{
    const auto name = juce::String (audioProcessor.loadedPreset().userName);
    confirm ("Delete Preset", "Delete the preset \"" + name + "\"? Its file is removed; the settings stay as they are.", "Delete",
             [this] {
                 if (const auto result = presetActions.deleteLoaded(); result.outcome != UserPresetLibrary::Outcome::done)
                     tell ("Delete Preset", result.message);
             });
}

void EmberforgeEditor::importDialog()
{
    // The chooser is a member because launchAsync returns at once and the object has to live until
    // its callback has run.
    fileChooser = std::make_unique<juce::FileChooser> ("Import a preset", juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                                                       juce::String ("*") + UserPresetLibrary::fileExtension);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safe = juce::Component::SafePointer<EmberforgeEditor> (this)] (const juce::FileChooser& chooser) {
                                  const auto file = chooser.getResult();
                                  // A cancelled chooser gives an empty File. The editor may have
                                  // been closed while the chooser was open, which leaves the
                                  // pointer null.
                                  if (safe == nullptr || file == juce::File())
                                      return;
                                  // The pointer is not tested again inside: the first run happens
                                  // at once, and a repeat comes through confirm, whose callback
                                  // showDialog drops when the editor is gone.
                                  safe->runReplacing ("Import Preset", [safe, file] (bool overwrite) {
                                      return safe->presetActions.importAndLoad (file, overwrite);
                                  });
                              });
}

// The suggested file name is the loaded user preset's, else the factory preset's, else a fixed
// one, so the chooser never opens with a bare extension.
void EmberforgeEditor::exportDialog()
{
    const auto loaded = audioProcessor.loadedPreset();
    juce::String name (loaded.userName);
    if (name.isEmpty() && unsigned (loaded.program) < factoryPresets().size())
        name = factoryPresets()[size_t (loaded.program)].name;
    if (name.isEmpty())
        name = "Emberforge preset";
    const auto start = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (name + UserPresetLibrary::fileExtension);
    fileChooser = std::make_unique<juce::FileChooser> ("Export the settings as a preset", start,
                                                       juce::String ("*") + UserPresetLibrary::fileExtension);
    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting,
                              [safe = juce::Component::SafePointer<EmberforgeEditor> (this)] (const juce::FileChooser& chooser) {
                                  auto file = chooser.getResult();
                                  if (safe == nullptr || file == juce::File())
                                      return;
                                  // Forces the preset extension by replacing what follows the last
                                  // dot: "lead" just gains it, while "lead.xml" loses its "xml".
                                  if (! file.hasFileExtension (UserPresetLibrary::fileExtension))
                                      file = file.withFileExtension (UserPresetLibrary::fileExtension);
                                  // Only a failure opens a dialog; a finished export stays silent.
                                  if (const auto result = safe->presetActions.exportCurrent (file);
                                      result.outcome != UserPresetLibrary::Outcome::done)
                                      safe->tell ("Export Preset", result.message);
                              });
}
