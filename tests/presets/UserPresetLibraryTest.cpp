// The user preset library: the file format, every kind of bad file (fixtures/), names that cannot
// be file names, overwriting, and folders that are missing or cannot be written.

#include "core/EngineTable.h"
#include "core/ParamTable.h"
#include "dsp/ExactCompare.h"
#include "presets/UserPresetLibrary.h"
#include "support/TestFixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
juce::File fixture (const char* name) { return testFixture ("presets/fixtures").getChildFile (name); }

// createTempFile only picks an unused name, so the constructor has to make the directory. Cleanup
// sits in the destructor because a failed ASSERT returns from the test early.
struct ScratchFolder
{
    juce::File root = juce::File::createTempFile ("presets");
    ScratchFolder() { root.createDirectory(); }
    ~ScratchFolder()
    {
        // Write permission comes back first, through all subfolders: a folder left read-only by a
        // test would not let its entries be deleted.
        root.setReadOnly (false, true);
        root.deleteRecursively();
    }
};

// values runs in the order of paramTable(), so the index from findParam picks the matching value.
float valueOf (const UserPreset& p, const char* id) { return p.values[size_t (findParam (id))]; }

// A complete preset whose values are known in advance. The engine is held twice, in the field and
// as the "engine" parameter, and both must match, since a file where they disagree is refused on
// reading.
UserPreset somePreset (const juce::String& name, int engine = 0)
{
    UserPreset p;
    p.name = name;
    p.category = "Mix / Bus";
    p.engine = engine;
    // One value per parameter in table order. This must come before the writes below, which index
    // into the filled vector.
    for (const auto& spec : paramTable())
        p.values.push_back (spec.defaultValue);
    p.values[size_t (findParam ("engine"))] = float (engine);
    p.values[size_t (findParam ("mix"))] = 37.125f;
    // Neighbouring floats here are 1/65536 (about 0.000015) apart, so a writer that rounded to
    // 211.77 would read back as a different float.
    p.values[size_t (findParam ("eq1_freq"))] = 211.77313232421875f; // needs every digit
    return p;
}

// True for an empty folder too; subfolders are not looked at. The test for a leading dot catches a
// hidden name such as ".B.efpreset", which the extension alone would let through.
bool onlyPresetFilesIn (const juce::File& folder)
{
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
        if (! f.getFileName().endsWith (UserPresetLibrary::fileExtension) || f.getFileName().startsWithChar ('.'))
            return false;
    return true;
}
} // namespace

TEST (UserPresetLibrary, AGoodFileReadsWithDefaultsForWhatItLacks)
{
    const auto read = UserPresetLibrary::readFile (fixture ("good.efpreset"));
    ASSERT_TRUE (read.preset) << read.problem;
    // Filling in parameters the file lacks is silent; a notice is for values that had to be
    // changed.
    EXPECT_TRUE (read.notice.isEmpty());
    const auto& p = *read.preset;
    EXPECT_EQ (p.name, "Fuzz Wall");
    EXPECT_EQ (p.category, "Guitar / Lead");
    EXPECT_EQ (p.engine, 8);
    ASSERT_EQ (p.values.size(), size_t (numParams));
    EXPECT_EQ (valueOf (p, "fzFuzz"), 72.5f);
    EXPECT_EQ (valueOf (p, "oversample"), 3.0f);
    // Compared with the table, not a literal, so the test still holds when the default is changed.
    EXPECT_EQ (valueOf (p, "width"), paramTable()[size_t (findParam ("width"))].defaultValue);
}

TEST (UserPresetLibrary, EveryKindOfBadFileIsUnreadableWithItsReason)
{
    // Each file is paired with a fragment of the problem text, so the wording around it can change
    // freely. The last name has no file behind it.
    const std::pair<const char*, const char*> cases[] = {
        { "not-a-preset.efpreset", "not an Emberforge preset" },
        { "foreign-root.efpreset", "not an Emberforge preset" },
        { "cut-short.efpreset", "cut short" },
        { "newer-version.efpreset", "newer version" },
        { "unknown-engine.efpreset", "unknown engine \"Theremin\"" },
        { "not-a-number.efpreset", "mix is not a number" },
        { "engine-disagrees.efpreset", "disagree" },
        { "no-such-file.efpreset", "missing" },
    };
    for (const auto& [name, reason] : cases)
    {
        const auto read = UserPresetLibrary::readFile (fixture (name));
        EXPECT_FALSE (read.preset) << name;
        EXPECT_TRUE (read.problem.contains (reason)) << name << ": " << read.problem;
    }

    // Every cut of a good file is refused, never read halfway.
    const auto text = fixture ("good.efpreset").loadFileAsString().trimEnd();
    // The cuts run from the empty text to the one lacking just its last character. Without trimEnd
    // above, a cut that dropped only the final newline would still be a whole document and would
    // parse.
    for (int n = 0; n < text.length(); ++n)
        ASSERT_FALSE (UserPresetLibrary::parse (text.substring (0, n)).preset) << "cut at " << n;
}

TEST (UserPresetLibrary, OutOfRangeValuesLoadClampedAndSaySo)
{
    const auto read = UserPresetLibrary::readFile (fixture ("out-of-range.efpreset"));
    ASSERT_TRUE (read.preset) << read.problem;
    // The two values cover both ends: one is brought down to 100, the other up to 0. The notice
    // has to give the count and name both parameters.
    EXPECT_EQ (valueOf (*read.preset, "fzFuzz"), 100.0f);
    EXPECT_EQ (valueOf (*read.preset, "mix"), 0.0f);
    EXPECT_TRUE (read.notice.contains ("2 values")) << read.notice;
    EXPECT_TRUE (read.notice.contains ("fzFuzz") && read.notice.contains ("mix")) << read.notice;
}

TEST (UserPresetLibrary, WrittenFilesReadBackExactlyAndAreHumanReadable)
{
    ScratchFolder scratch;
    const UserPresetLibrary library (scratch.root);
    const auto preset = somePreset ("Round Trip", 5);
    const auto result = library.save (preset, false);
    ASSERT_EQ (result.outcome, UserPresetLibrary::Outcome::done) << result.message;
    EXPECT_EQ (result.file, scratch.root.getChildFile ("Round Trip.efpreset"));

    const auto text = result.file.loadFileAsString();
    // The raw text is checked because reading the file back would not show a change in layout,
    // line endings or header.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"));
    EXPECT_TRUE (text.contains ("\n<EmberforgePreset formatVersion=\"1\" name=\"Round Trip\""));
    EXPECT_FALSE (text.containsChar ('\r'));
    // The engine is written by name, not by number: index 5 appears as "Harmonics".
    EXPECT_TRUE (text.contains ("engine=\"Harmonics\""));
    // indexOf gives -1 when the text is absent. The newline and two spaces in the pattern make it
    // match only an indented element that starts its own line.
    EXPECT_GT (text.indexOf ("\n  <Emberforge program=\"-1\">"), 0) << "one element a line";

    const auto read = UserPresetLibrary::readFile (result.file);
    ASSERT_TRUE (read.preset);
    // Exact comparison, with no tolerance: a value that drifted in its last bit on each save would
    // slowly change the preset. The id names the parameter that failed.
    for (size_t i = 0; i < preset.values.size(); ++i)
        EXPECT_TRUE (isExactly (read.preset->values[i], preset.values[i])) << paramTable()[i].id;
    EXPECT_TRUE (onlyPresetFilesIn (scratch.root)) << "no temporary file is left";
}

TEST (UserPresetLibrary, NamesThatCannotBeFileNamesAreRefused)
{
    // The refused names cover blanks, path separators, leading and trailing dots, edge spaces,
    // control characters and Windows device names. Those count in any letter case and also before
    // a dot, so "LPT9.txt" fails, while "con artist" passes because the device name is only part
    // of a word group.
    const std::pair<const char*, bool> names[] = {
        { "Warm Bus", true }, { "Lead (2024) - v2", true }, { "Été chaud", true }, { "con artist", true },
        { "", false }, { "   ", false }, { "a/b", false }, { "a\\b", false }, { "x:y", false }, { "what?", false },
        { ".", false }, { "..", false }, { ".hidden", false }, { "trailing.", false }, { " padded", false },
        { "CON", false }, { "nul", false }, { "Com1", false }, { "LPT9.txt", false }, { "tab\there", false },
        { "line\nbreak", false },
    };
    // The wrapper makes JUCE read the bytes as UTF-8; a plain char pointer is taken as ASCII,
    // which would garble the accented name.
    for (const auto& [name, ok] : names)
        EXPECT_EQ (UserPresetLibrary::nameProblem (juce::CharPointer_UTF8 (name)).isEmpty(), ok) << "\"" << name << "\"";
    // Length is a rule of its own: every character here is allowed, yet 65 of them are refused.
    EXPECT_FALSE (UserPresetLibrary::nameProblem (juce::String::repeatedString ("x", 65)).isEmpty());

    ScratchFolder scratch;
    const UserPresetLibrary library (scratch.root);
    // Replacing is allowed here, so the refusal can only come from the name. Joined to the folder,
    // it would point to the scratch folder's parent, which is checked below.
    const auto refused = library.save (somePreset ("../escape"), true);
    EXPECT_EQ (refused.outcome, UserPresetLibrary::Outcome::refused);
    EXPECT_TRUE (refused.message.isNotEmpty());
    EXPECT_FALSE (scratch.root.getParentDirectory().getChildFile ("escape.efpreset").exists());
}

TEST (UserPresetLibrary, AnExistingNameAsksBeforeItIsReplaced)
{
    ScratchFolder scratch;
    const UserPresetLibrary library (scratch.root);
    ASSERT_EQ (library.save (somePreset ("Lead"), false).outcome, UserPresetLibrary::Outcome::done);

    auto changed = somePreset ("lead"); // the same preset where names ignore case
    changed.values[size_t (findParam ("mix"))] = 99.0f;
    const auto asked = library.save (changed, false);
    EXPECT_EQ (asked.outcome, UserPresetLibrary::Outcome::exists);
    EXPECT_TRUE (asked.message.contains ("Replace"));
    EXPECT_EQ (valueOf (*library.find ("Lead"), "mix"), 37.125f) << "nothing replaced yet";

    // The same save with the replace flag set is the answer "yes" to the question above.
    ASSERT_EQ (library.save (changed, true).outcome, UserPresetLibrary::Outcome::done);
    const auto listing = library.scan();
    // One preset, not two, even where the file system tells "Lead" from "lead"; the new spelling
    // is the one kept.
    ASSERT_EQ (listing.presets.size(), 1u);
    EXPECT_EQ (listing.presets[0].name, "lead");
    EXPECT_EQ (valueOf (listing.presets[0], "mix"), 99.0f);
}

TEST (UserPresetLibrary, TheFolderIsReadAfreshAndBadFilesAreListedAsUnreadable)
{
    ScratchFolder scratch;
    // Constructing a library does not create its folder, and a missing folder is no problem to
    // report, unlike a file standing in its place.
    const UserPresetLibrary library (scratch.root.getChildFile ("Presets"));
    EXPECT_TRUE (library.scan().presets.empty()) << "a folder not made yet holds nothing";
    EXPECT_TRUE (library.scan().folderProblem.isEmpty());

    ASSERT_EQ (library.save (somePreset ("B"), false).outcome, UserPresetLibrary::Outcome::done);
    EXPECT_TRUE (library.folder().isDirectory()) << "the first save makes the folder";
    // The file name differs from the name inside, and the listing below shows the inner one, "Fuzz
    // Wall".
    ASSERT_TRUE (fixture ("good.efpreset").copyFileTo (library.folder().getChildFile ("by hand.efpreset")));
    ASSERT_TRUE (fixture ("cut-short.efpreset").copyFileTo (library.folder().getChildFile ("broken.efpreset")));
    // An interrupted save's leftover must appear neither as a preset nor as unreadable.
    ASSERT_TRUE (library.folder().getChildFile (".B.efpreset.tmp").replaceWithText ("half written"));

    auto listing = library.scan();
    ASSERT_EQ (listing.presets.size(), 2u);
    EXPECT_EQ (listing.presets[0].name, "B");
    EXPECT_EQ (listing.presets[1].name, "Fuzz Wall");
    ASSERT_EQ (listing.unreadable.size(), 1u);
    EXPECT_EQ (listing.unreadable[0].file.getFileName(), "broken.efpreset");

    // Removed without going through the library, so the count drops from 2 to 1 only if the same
    // object looks at the disk again.
    library.folder().getChildFile ("by hand.efpreset").deleteFile();
    EXPECT_EQ (library.scan().presets.size(), 1u);
}

TEST (UserPresetLibrary, AFolderThatCannotBeMadeIsReported)
{
    ScratchFolder scratch;
    // A file where the folder should be.
    const auto blocked = scratch.root.getChildFile ("blocked");
    ASSERT_TRUE (blocked.replaceWithText ("x"));
    const UserPresetLibrary onAFile (blocked);
    const auto refused = onAFile.save (somePreset ("A"), false);
    EXPECT_EQ (refused.outcome, UserPresetLibrary::Outcome::refused);
    EXPECT_TRUE (refused.message.contains ("not a folder")) << refused.message;
    EXPECT_TRUE (onAFile.scan().folderProblem.isNotEmpty());

    // A folder that cannot be made, under that file.
    const UserPresetLibrary underAFile (blocked.getChildFile ("Presets"));
    // No directory can exist beneath a plain file, so creation fails whatever the user's
    // permissions.
    EXPECT_TRUE (underAFile.save (somePreset ("A"), false).message.contains ("Cannot create"));
}

TEST (UserPresetLibrary, AReadOnlyFolderIsReportedAndKeepsWhatItHeld)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "as root, a read-only folder can still be written";
    ScratchFolder scratch;
    const UserPresetLibrary library (scratch.root.getChildFile ("ro"));
    ASSERT_EQ (library.save (somePreset ("Kept"), false).outcome, UserPresetLibrary::Outcome::done);
    const auto before = library.fileFor ("Kept").loadFileAsString();
    // Only the folder loses write permission; the file in it stays writable. The refusals below
    // therefore depend on saving and removing needing to change the folder's entries, not just the
    // file's contents.
    ASSERT_TRUE (library.folder().setReadOnly (true, false));
    auto changed = somePreset ("Kept");
    changed.values[size_t (findParam ("mix"))] = 5.0f;
    // With replacing allowed, the outcome cannot be the question about an existing name.
    const auto failed = library.save (changed, true);
    EXPECT_EQ (failed.outcome, UserPresetLibrary::Outcome::refused);
    EXPECT_TRUE (failed.message.contains ("Cannot write")) << failed.message;
    EXPECT_EQ (library.fileFor ("Kept").loadFileAsString(), before);
    EXPECT_EQ (library.remove (*library.find ("Kept")).outcome, UserPresetLibrary::Outcome::refused);
}

TEST (UserPresetLibrary, RenameRemoveImportAndExport)
{
    ScratchFolder scratch;
    // The library gets a subfolder so that the exported file, placed beside it, is not scanned as
    // a preset.
    const UserPresetLibrary library (scratch.root.getChildFile ("lib"));
    ASSERT_EQ (library.save (somePreset ("One"), false).outcome, UserPresetLibrary::Outcome::done);
    ASSERT_EQ (library.save (somePreset ("Two"), false).outcome, UserPresetLibrary::Outcome::done);

    // Neither of the first two attempts may disturb "One", because the third looks it up again and
    // dereferences the result.
    EXPECT_EQ (library.rename (*library.find ("One"), "Two", false).outcome, UserPresetLibrary::Outcome::exists);
    EXPECT_EQ (library.rename (*library.find ("One"), "a/b", false).outcome, UserPresetLibrary::Outcome::refused);
    ASSERT_EQ (library.rename (*library.find ("One"), "Uno", false).outcome, UserPresetLibrary::Outcome::done);
    EXPECT_FALSE (library.find ("One"));
    ASSERT_TRUE (library.find ("Uno"));
    EXPECT_EQ (library.find ("Uno")->name, "Uno") << "the name inside the file follows";

    const auto exported = scratch.root.getChildFile ("elsewhere.efpreset");
    ASSERT_EQ (UserPresetLibrary::exportTo (*library.find ("Uno"), exported).outcome, UserPresetLibrary::Outcome::done);
    // Removed first, so that the import below meets no existing "Uno" and succeeds without
    // replacing.
    ASSERT_EQ (library.remove (*library.find ("Uno")).outcome, UserPresetLibrary::Outcome::done);
    EXPECT_FALSE (library.find ("Uno"));

    // The preset arrives under the name inside the file, "Uno", not as "elsewhere"; a second
    // import therefore collides with it.
    ASSERT_EQ (library.importFile (exported, false).outcome, UserPresetLibrary::Outcome::done);
    EXPECT_TRUE (library.find ("Uno"));
    EXPECT_EQ (library.importFile (exported, false).outcome, UserPresetLibrary::Outcome::exists);
    const auto bad = library.importFile (fixture ("newer-version.efpreset"), false);
    EXPECT_EQ (bad.outcome, UserPresetLibrary::Outcome::refused);
    EXPECT_TRUE (bad.message.contains ("newer version")) << bad.message;
    // "Two" and "Uno" remain: the refused imports added nothing.
    EXPECT_EQ (library.scan().presets.size(), 2u);
}

TEST (UserPresetLibrary, LivesInTheMakersFolder)
{
    // Only the last two parts of the path are compared, and the test neither saves nor scans
    // there.
    EXPECT_EQ (UserPresetLibrary::defaultFolder().getFileName(), "Presets");
    EXPECT_EQ (UserPresetLibrary::defaultFolder().getParentDirectory().getFileName(), "Corvenne Studio");
}
