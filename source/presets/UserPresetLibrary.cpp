/*
 * Turns user presets into XML text and back, and keeps them as one file each in a folder. Reading
 * goes through readFile, which checks size and encoding, and then parse, which checks the content;
 * writing goes through toText and writeFile, which swaps a finished temporary file into place.
 * save, rename, remove and importFile build on these and find files by name through fileFor. No
 * listing is kept between calls, so each one looks at the folder as it is now. Problems come back
 * as text for the user, and an empty text means success.
 */
#include "UserPresetLibrary.h"

#include "core/EngineTable.h"
#include "core/ParamTable.h"
#include "core/StateText.h"
#include "dsp/ExactCompare.h"
#include "update/UpdateCheck.h"

#include <algorithm>
#include <cmath>

namespace
{
// Both tags are part of the file format: parse looks for these exact names, so changing one makes
// existing preset files unreadable.
constexpr const char* rootTag = "EmberforgePreset";
constexpr const char* stateTag = "Emberforge";
// Written into each file for information; parse does not read it back and goes by formatVersion
// alone.
constexpr const char* versionText = "1.2.0";

// Ignores case and outer spaces, so " tube preamp " still finds Tube Preamp.
std::optional<int> engineNamed (const juce::String& name)
{
    for (int e = 0; e < numEngines; ++e)
        if (name.trim().equalsIgnoreCase (engineTable[size_t (e)].name))
            return e;
    return std::nullopt;
}

// Covers the codes below 0x20, tab and line breaks among them, and 0x7f, the delete character.
bool holdsControlCharacters (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return true;
    return false;
}

// Leaves result.preset empty, which is how callers tell a failure from a preset that loaded with a
// notice.
PresetReadResult unreadable (const juce::String& why)
{
    PresetReadResult result;
    result.problem = why;
    return result;
}

bool sameFileName (const juce::File& a, const juce::File& b) { return a.getFullPathName() == b.getFullPathName(); }
} // namespace

juce::File UserPresetLibrary::defaultFolder() { return cvn::vendorFolder().getChildFile ("Presets"); }

UserPresetLibrary::UserPresetLibrary (juce::File folderToUse) : presetFolder (std::move (folderToUse)) {}

// Returns the first problem found, or an empty string for a usable name. The name becomes a file
// name, so these rules cover what file systems refuse; parse applies them to names inside files
// too, since an import saves under that name.
juce::String UserPresetLibrary::nameProblem (const juce::String& name)
{
    if (name.trim().isEmpty())
        return "Give the preset a name.";
    if (name.length() > maxNameLength)
        return "A preset name has at most " + juce::String (maxNameLength) + " characters.";
    if (holdsControlCharacters (name))
        return "A preset name cannot hold control characters.";
    // The slashes matter most: with one in the name, getChildFile would resolve to a path in
    // another folder.
    if (name.containsAnyOf ("/\\:*?\"<>|"))
        return "A preset name cannot hold any of / \\ : * ? \" < > |.";
    if (name != name.trim())
        return "A preset name cannot start or end with a space.";
    // scan skips files that start with a dot, so a preset named that way would be saved but never
    // listed.
    if (name.startsWithChar ('.') || name.endsWithChar ('.'))
        return "A preset name cannot start or end with a dot.";

    // Names the system keeps for devices, with or without an extension.
    static const juce::StringArray reserved { "CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "COM5",
                                              "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4",
                                              "LPT5", "LPT6", "LPT7", "LPT8", "LPT9" };
    // Only the part before the first dot counts: "con.lead" gives "con" and is refused, while
    // "Console" passes.
    const auto stem = name.upToFirstOccurrenceOf (".", false, false).trim();
    if (reserved.contains (stem, true))
        return "\"" + stem + "\" is a name the system reserves; choose another.";
    return {};
}

// Looser than nameProblem because a category is only stored as an attribute and never becomes a
// path; an empty one is allowed.
juce::String UserPresetLibrary::categoryProblem (const juce::String& category)
{
    if (category.length() > maxNameLength)
        return "A category has at most " + juce::String (maxNameLength) + " characters.";
    if (holdsControlCharacters (category))
        return "A category cannot hold control characters.";
    return {};
}

//==============================================================================
juce::String UserPresetLibrary::toText (const UserPreset& preset)
{
    juce::XmlElement root (rootTag);
    root.setAttribute ("formatVersion", formatVersion);
    root.setAttribute ("name", preset.name);
    // The index is clamped before the lookup, so an engine number out of range cannot read past
    // the table.
    root.setAttribute ("engine", engineTable[size_t (juce::jlimit (0, numEngines - 1, preset.engine))].name);
    root.setAttribute ("category", preset.category);
    root.setAttribute ("pluginVersion", versionText);

    auto* state = root.createNewChildElement (stateTag);
    state->setAttribute ("program", -1);
    const auto& table = paramTable();
    // Stops at the shorter of the two, so a preset with too few values writes fewer entries, and
    // parse gives the absent ones their defaults. Ids rather than positions are stored, so the
    // table can be reordered without breaking old files.
    for (size_t i = 0; i < table.size() && i < preset.values.size(); ++i)
    {
        auto* param = state->createNewChildElement ("PARAM");
        param->setAttribute ("id", juce::String (table[i].id));
        param->setAttribute ("value", preset.values[i]);
    }
    juce::XmlElement::TextFormat format;
    // A fixed line ending keeps the text the same on each platform.
    format.newLineChars = "\n";
    format.lineWrapLength = 200;
    return root.toString (format);
}

// Checks the document from the outside in: closing tag, XML, root tag, format version, name,
// engine, then the values. A flaw in these refuses the whole preset, while an unusable category,
// an unknown id or a value out of range does not.
PresetReadResult UserPresetLibrary::parse (const juce::String& text)
{
    // The framework's reader takes a document cut anywhere after its first tag, so the end is
    // checked first.
    if (! text.trimEnd().endsWith ("</" + juce::String (rootTag) + ">"))
    {
        // An opening tag without its closing one means a damaged preset; with neither, it is some
        // other kind of file.
        if (text.contains ("<" + juce::String (rootTag)))
            return unreadable ("the file is cut short");
        return unreadable ("not an Emberforge preset");
    }
    juce::XmlDocument document (text);
    const auto root = document.getDocumentElement();
    if (root == nullptr || document.getLastParseError().isNotEmpty())
        return unreadable ("not an Emberforge preset (" + document.getLastParseError() + ")");
    if (! root->hasTagName (rootTag))
        return unreadable ("not an Emberforge preset");

    const auto version = strictNumber (root->getStringAttribute ("formatVersion"));
    // The version must be a whole number from 1 up, so "1.5" and "0" are both refused.
    if (! version || ! isExactly (*version, std::floor (*version)) || *version < 1.0)
        return unreadable ("not an Emberforge preset (no format version)");
    // Tested before the rest is read, because a later format may give the same fields another
    // meaning.
    if (*version > double (formatVersion))
        return unreadable ("made by a newer version of Emberforge (preset format " + juce::String (int (*version)) + ")");

    UserPreset preset;
    preset.name = root->getStringAttribute ("name");
    if (const auto problem = nameProblem (preset.name); problem.isNotEmpty())
        return unreadable ("its name is unusable: " + problem);
    preset.category = root->getStringAttribute ("category").trim();
    // A bad category is only dropped, since the preset works without one.
    if (categoryProblem (preset.category).isNotEmpty())
        preset.category = {};
    const auto engineText = root->getStringAttribute ("engine");
    const auto engine = engineNamed (engineText);
    if (! engine)
        return unreadable ("names an unknown engine \"" + engineText + "\"");
    preset.engine = *engine;

    const auto* state = root->getChildByName (stateTag);
    if (state == nullptr)
        return unreadable ("holds no settings");

    const auto& table = paramTable();
    // Starts from the defaults, so a parameter the file does not mention still has a valid value.
    preset.values.resize (table.size());
    for (size_t i = 0; i < table.size(); ++i)
        preset.values[i] = table[i].defaultValue;

    juce::StringArray clamped;
    bool engineGiven = false;
    for (const auto* param : state->getChildWithTagNameIterator ("PARAM"))
    {
        const int index = findParam (param->getStringAttribute ("id").toStdString());
        // Skipping unknown ids lets a file load even when it holds a parameter this table lacks.
        if (index < 0)
            continue;
        const auto& spec = table[size_t (index)];
        const auto number = strictNumber (param->getStringAttribute ("value"));
        // NaN has to be caught here, because it fails each comparison in jlimit and would come
        // through unclamped.
        if (! number || std::isnan (*number))
            return unreadable ("the value of " + juce::String (spec.id) + " is not a number");
        // Clamped, and whole for a choice or switch; a continuous value is kept as written, so
        // that loading gives back exactly the value that was saved.
        const double clampedNumber = juce::jlimit (double (spec.start), double (spec.end), *number);
        const float value = spec.kind == ParamKind::floating ? float (clampedNumber) : float (std::round (clampedNumber));
        // Compares the number as written, so clamping is reported but rounding is not. In a range
        // of 0 to 100, 140 becomes 100 and is listed; a choice of 1.6 becomes 2 without a notice.
        if (*number < double (spec.start) || *number > double (spec.end))
            clamped.add (spec.id);
        preset.values[size_t (index)] = value;
        if (spec.id == "engine")
        {
            engineGiven = true;
            // The engine is stored twice, by name and as a parameter, and a file where the two
            // differ gives no hint which one is right.
            if (engineIndexFromRaw (value) != preset.engine)
                return unreadable ("its engine \"" + engineText + "\" and its settings disagree");
        }
    }
    // Without this, a file that lacks the engine parameter would keep the table's default engine
    // beside another engine's settings.
    if (! engineGiven)
        preset.values[size_t (findParam ("engine"))] = float (preset.engine);

    PresetReadResult result;
    result.preset = std::move (preset);
    if (! clamped.isEmpty())
        result.notice = juce::String (clamped.size()) + (clamped.size() == 1 ? " value was" : " values were")
                        + " out of range and clamped: " + clamped.joinIntoString (", ");
    return result;
}

PresetReadResult UserPresetLibrary::readFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return unreadable ("the file is missing");
    // Checked before loading, so a huge file is never pulled into memory.
    if (file.getSize() > maxFileBytes)
        return unreadable ("not an Emberforge preset (far too large)");
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return unreadable ("the file cannot be read");
    // The bytes are tested first because fromUTF8 expects valid UTF-8.
    if (! juce::CharPointer_UTF8::isValidString (static_cast<const char*> (bytes.getData()), int (bytes.getSize())))
        return unreadable ("not an Emberforge preset (not text)");
    auto result = parse (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), int (bytes.getSize())));
    // Remembers where the preset came from, so rename and remove act on that file even if its name
    // differs from the name inside.
    if (result.preset)
        result.preset->file = file;
    return result;
}

// Writes a temporary file first and then moves it over the target, so a failure while writing
// leaves an existing preset as it was. Returns an empty string on success.
juce::String UserPresetLibrary::writeFile (const juce::File& target, const UserPreset& preset)
{
    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory())
        return "The folder " + folder.getFullPathName() + " does not exist.";
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    {
        // The inner scope closes the stream before the move, since Windows does not replace or
        // move a file that is still open.
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk())
            return "Cannot write to " + folder.getFullPathName() + " (" + out.getStatus().getErrorMessage() + ")";
        const auto text = toText (preset) + "\n";
        // Flushing before the status check brings out errors from buffered data, such as a full
        // disk, that writeText alone could miss.
        if (! out.writeText (text, false, false, "\n") || (out.flush(), out.getStatus().failed()))
            return "Writing " + target.getFileName() + " failed (is the disk full?)";
    }
    if (! temporary.overwriteTargetFileWithTemporary())
        return "Cannot move the new preset into place as " + target.getFullPathName();
    return {};
}

//==============================================================================
PresetListing UserPresetLibrary::scan() const
{
    PresetListing listing;
    // A file in the folder's place is reported, while a missing folder just means an empty list.
    if (presetFolder.existsAsFile())
    {
        listing.folderProblem = "The preset folder " + presetFolder.getFullPathName() + " is a file, not a folder.";
        return listing;
    }
    if (! presetFolder.isDirectory())
        return listing; // nothing saved yet

    for (const auto& file : presetFolder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + fileExtension))
    {
        if (file.getFileName().startsWithChar ('.'))
            continue; // a temporary file of a write in progress
        // A file that cannot be read is listed with its reason instead of being left out, so the
        // user can see why a preset is absent.
        auto read = readFile (file);
        if (read.preset)
            listing.presets.push_back (std::move (*read.preset));
        else
            listing.unreadable.push_back ({ file, read.problem });
    }
    // Natural order puts "Lead 2" before "Lead 10".
    std::sort (listing.presets.begin(), listing.presets.end(),
               [] (const UserPreset& a, const UserPreset& b) { return a.name.compareNatural (b.name) < 0; });
    return listing;
}

// Looks through the folder ignoring case, so "lead" finds "Lead" on a case-sensitive file system
// too. With no match it returns the path a new file would have, so callers must test existsAsFile.
juce::File UserPresetLibrary::fileFor (const juce::String& name) const
{
    const auto wanted = name + fileExtension;
    if (presetFolder.isDirectory())
        for (const auto& file : presetFolder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + fileExtension))
            if (file.getFileName().equalsIgnoreCase (wanted))
                return file;
    return presetFolder.getChildFile (wanted);
}

// Empty both for a missing preset and for one that cannot be read; use readFile when the reason
// matters.
std::optional<UserPreset> UserPresetLibrary::find (const juce::String& name) const
{
    const auto file = fileFor (name);
    if (! file.existsAsFile())
        return std::nullopt;
    return readFile (file).preset;
}

juce::String UserPresetLibrary::prepareFolder() const
{
    if (presetFolder.existsAsFile())
        return "The preset folder " + presetFolder.getFullPathName() + " is a file, not a folder.";
    if (! presetFolder.isDirectory() && presetFolder.createDirectory().failed())
        return "Cannot create the preset folder " + presetFolder.getFullPathName() + ".";
    return {};
}

// Checks the name and category before touching the disk, so a refused preset does not even create
// the folder. Without overwrite, a name already in use returns exists along with the file in the
// way, and the caller can ask and call again.
UserPresetLibrary::Result UserPresetLibrary::save (const UserPreset& preset, bool overwrite) const
{
    if (auto problem = nameProblem (preset.name); problem.isNotEmpty())
        return { Outcome::refused, problem, {} };
    if (auto problem = categoryProblem (preset.category); problem.isNotEmpty())
        return { Outcome::refused, problem, {} };
    if (auto problem = prepareFolder(); problem.isNotEmpty())
        return { Outcome::refused, problem, {} };

    const auto existing = fileFor (preset.name);
    if (existing.existsAsFile() && ! overwrite)
        return { Outcome::exists, "A preset named \"" + existing.getFileNameWithoutExtension() + "\" exists already. Replace it?", existing };

    // Saved under the name as typed, replacing a file whose name differs only in case.
    const auto target = presetFolder.getChildFile (preset.name + fileExtension);
    if (auto error = writeFile (target, preset); error.isNotEmpty())
        return { Outcome::refused, error, {} };
    if (existing.existsAsFile() && ! sameFileName (existing, target))
        existing.deleteFile();
    return { Outcome::done, {}, target };
}

UserPresetLibrary::Result UserPresetLibrary::rename (const UserPreset& preset, const juce::String& newName, bool overwrite) const
{
    if (auto problem = nameProblem (newName); problem.isNotEmpty())
        return { Outcome::refused, problem, {} };
    // The remembered file comes first; the name is a fallback for a preset that has no file or
    // whose file has moved.
    const auto old = preset.file.existsAsFile() ? preset.file : fileFor (preset.name);
    if (! old.existsAsFile())
        return { Outcome::refused, "The preset \"" + preset.name + "\" is no longer in the folder.", {} };

    const auto other = fileFor (newName);
    // Changing only the case of a name finds the preset's own file, which must not raise the
    // question about replacing another one.
    const bool sameOne = other.getFullPathName().equalsIgnoreCase (old.getFullPathName());
    if (other.existsAsFile() && ! sameOne && ! overwrite)
        return { Outcome::exists, "A preset named \"" + other.getFileNameWithoutExtension() + "\" exists already. Replace it?", other };

    // A new file is written instead of moving the old one, because the name is also stored inside
    // the XML.
    auto renamed = preset;
    renamed.name = newName;
    const auto target = presetFolder.getChildFile (newName + fileExtension);
    if (auto error = writeFile (target, renamed); error.isNotEmpty())
        return { Outcome::refused, error, {} };
    if (! sameFileName (old, target))
        old.deleteFile();
    if (other.existsAsFile() && ! sameFileName (other, target) && ! sameOne)
        other.deleteFile();
    return { Outcome::done, {}, target };
}

UserPresetLibrary::Result UserPresetLibrary::remove (const UserPreset& preset) const
{
    const auto file = preset.file.existsAsFile() ? preset.file : fileFor (preset.name);
    if (! file.existsAsFile())
        return { Outcome::refused, "The preset \"" + preset.name + "\" is no longer in the folder.", {} };
    if (! file.deleteFile())
        return { Outcome::refused, "Cannot delete " + file.getFullPathName() + " (is the folder read-only?)", {} };
    return { Outcome::done, {}, file };
}

// Saves under the name inside the file, not the source's file name, and leaves the source in
// place. The usual name checks and the exists answer apply.
UserPresetLibrary::Result UserPresetLibrary::importFile (const juce::File& source, bool overwrite) const
{
    auto read = readFile (source);
    if (! read.preset)
        return { Outcome::refused, source.getFileName() + " cannot be imported: " + read.problem + ".", {} };
    auto result = save (*read.preset, overwrite);
    // Clamping is mentioned only once the preset is stored; for other outcomes the message from
    // save has to stay.
    if (result.outcome == Outcome::done && read.notice.isNotEmpty())
        result.message = read.notice;
    return result;
}

// Replaces an existing destination without asking, so the caller confirms first. The destination's
// folder must exist, as writeFile does not create it.
UserPresetLibrary::Result UserPresetLibrary::exportTo (const UserPreset& preset, const juce::File& destination)
{
    if (auto error = writeFile (destination, preset); error.isNotEmpty())
        return { Outcome::refused, error, {} };
    return { Outcome::done, {}, destination };
}
