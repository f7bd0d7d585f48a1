#pragma once

// The user's own presets: one file per preset in the "Presets" folder inside the maker's folder,
// shared by every host and instance of this user. Read afresh whenever asked, so files added or
// removed by hand show up.
//
// File format (".efpreset", UTF-8 XML, format version 1):
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <EmberforgePreset formatVersion="1" name="Warm Bus" engine="Tape" category="Mix / Bus"
//                     pluginVersion="1.2.0">
//     <Emberforge program="-1">
//       <PARAM id="engine" value="0"/>
//       <PARAM id="taDrive" value="30"/>
//       ... one PARAM per parameter, as the plug-in saves its state ...
//     </Emberforge>
//   </EmberforgePreset>
//
// - formatVersion: whole number; a file of a later format is refused, never guessed at.
// - name: the preset's name (the file is named after it); category: free text, "Group / Sub".
// - engine: the engine's name as the plug-in shows it; the "engine" PARAM must agree.
// - Emberforge: the settings in the plug-in's own state form, values in the parameters' units
//   (choices as their index). A parameter the file lacks takes its default (a file from a version
//   with fewer parameters); an ID the plug-in does not know is ignored; a value out of range is
//   clamped, and the read says which; a value that is not a number makes the file unreadable.

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

struct UserPreset
{
    juce::String name, category;
    int engine = 0;
    std::vector<float> values; // every parameter in table order, real units, within range
    juce::File file;           // where it was read from; empty for one not saved yet
};

struct PresetReadResult
{
    std::optional<UserPreset> preset;
    juce::String problem; // why the file is unreadable, when it is
    juce::String notice;  // what was clamped, when the file loads anyway
};

struct UnreadablePreset
{
    juce::File file;
    juce::String reason;
};

struct PresetListing
{
    std::vector<UserPreset> presets; // by name, ignoring case
    std::vector<UnreadablePreset> unreadable;
    juce::String folderProblem;      // the folder is there but cannot be listed
};

class UserPresetLibrary
{
public:
    static constexpr int formatVersion = 1;
    static constexpr const char* fileExtension = ".efpreset";
    static constexpr int maxNameLength = 64;
    static constexpr juce::int64 maxFileBytes = 1 << 20;

    // The user's folder: the maker's folder (see the update check) / "Presets".
    static juce::File defaultFolder();

    explicit UserPresetLibrary (juce::File presetFolder = defaultFolder());
    const juce::File& folder() const { return presetFolder; }

    // Why a name cannot be a preset's name (it becomes a file name on every system); empty when it can.
    static juce::String nameProblem (const juce::String& name);
    static juce::String categoryProblem (const juce::String& category);

    PresetListing scan() const;
    static PresetReadResult readFile (const juce::File& file);
    static PresetReadResult parse (const juce::String& text);
    static juce::String toText (const UserPreset& preset);
    // Writes to a temporary file beside the target and moves it into place; the error, or empty.
    static juce::String writeFile (const juce::File& target, const UserPreset& preset);

    enum class Outcome { done, exists, refused };
    struct Result
    {
        Outcome outcome = Outcome::refused;
        juce::String message; // what to tell the user when not done
        juce::File file;      // the preset's file when done
    };

    // The file a preset of this name has, or would have: an existing one whose name differs only
    // in case counts as the same, since on some systems it is.
    juce::File fileFor (const juce::String& name) const;
    std::optional<UserPreset> find (const juce::String& name) const;

    // Each answers `exists` instead of replacing a preset, unless told to overwrite.
    Result save (const UserPreset& preset, bool overwrite) const;
    Result rename (const UserPreset& preset, const juce::String& newName, bool overwrite) const;
    Result remove (const UserPreset& preset) const;
    Result importFile (const juce::File& source, bool overwrite) const;
    static Result exportTo (const UserPreset& preset, const juce::File& destination);

private:
    juce::String prepareFolder() const;
    juce::File presetFolder;
};
