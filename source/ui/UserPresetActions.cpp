/*
 * Carries out the preset actions by joining two parties: the library, which handles the preset
 * files, and the processor, which holds the current settings and a note of the preset they came
 * from. An action first asks the library, and only when that reports done does it change the
 * processor's note or settings. Save, rename, delete, export and step all start from that note, so
 * it has to follow each successful change. Failures come back as a result or a text.
 */
#include "UserPresetActions.h"

#include "core/EmberforgeProcessor.h"
#include "presets/FactoryPresets.h"

#include <algorithm>

UserPresetActions::UserPresetActions (EmberforgeProcessor& processorToUse, UserPresetLibrary libraryToUse)
    : processor (processorToUse), presets (std::move (libraryToUse))
{
}

UserPreset UserPresetActions::currentSettings (const juce::String& name, const juce::String& category) const
{
    UserPreset preset;
    preset.name = name;
    preset.category = category.trim();
    preset.engine = processor.engineIndex();
    preset.values = processor.currentValues();
    return preset;
}

std::optional<UserPreset> UserPresetActions::loadedUserPreset() const
{
    const auto loaded = processor.loadedPreset();
    if (loaded.userName.empty())
        return std::nullopt;
    return presets.find (juce::String (loaded.userName));
}

UserPresetActions::Result UserPresetActions::saveAs (const juce::String& name, const juce::String& category, bool overwrite)
{
    const auto preset = currentSettings (name, category);
    auto result = presets.save (preset, overwrite);
    // A refused save leaves the note on the preset loaded before. The values noted are the ones
    // handed to the library, not a second reading of the processor.
    if (result.outcome == Outcome::done)
        processor.noteUserPresetSaved (preset.name, preset.category, preset.values);
    return result;
}

UserPresetActions::Result UserPresetActions::save()
{
    const auto loaded = processor.loadedPreset();
    if (loaded.userName.empty())
        return { Outcome::refused, "No user preset is loaded: use Save As to name one.", {} };
    // Goes by the processor's note without looking in the folder first, as rename and delete do.
    // Overwriting is allowed because the name is normally taken by the very preset being saved.
    return saveAs (juce::String (loaded.userName), juce::String (loaded.userCategory), true);
}

UserPresetActions::Result UserPresetActions::renameLoaded (const juce::String& newName, bool overwrite)
{
    const auto preset = loadedUserPreset();
    if (! preset)
        return { Outcome::refused, "No user preset is loaded, or it is no longer in the folder.", {} };
    auto result = presets.rename (*preset, newName, overwrite);
    if (result.outcome == Outcome::done)
    {
        // Only the name changes in the note. Its category and values are kept, because the library
        // was given the stored preset and not the current settings: edits made since loading are
        // still unsaved.
        const auto loaded = processor.loadedPreset();
        processor.noteUserPresetSaved (newName, juce::String (loaded.userCategory), loaded.userValues);
    }
    return result;
}

UserPresetActions::Result UserPresetActions::deleteLoaded()
{
    const auto preset = loadedUserPreset();
    if (! preset)
        return { Outcome::refused, "No user preset is loaded, or it is no longer in the folder.", {} };
    auto result = presets.remove (*preset);
    if (result.outcome == Outcome::done)
        processor.noteUserPresetSaved ({}, {}, {}); // the settings stay; they are no preset's now
    return result;
}

UserPresetActions::Result UserPresetActions::importAndLoad (const juce::File& file, bool overwrite)
{
    auto result = presets.importFile (file, overwrite);
    // Loads from the file the library reports, not from the one passed in. If that file cannot be
    // read back, the settings stay as they are and the result is still that of the import.
    if (result.outcome == Outcome::done)
        if (const auto read = UserPresetLibrary::readFile (result.file); read.preset)
            load (*read.preset);
    return result;
}

UserPresetActions::Result UserPresetActions::exportCurrent (const juce::File& destination) const
{
    const auto loaded = processor.loadedPreset();
    auto name = juce::String (loaded.userName);
    // load notes program -1 for a user preset. The cast turns it into 4294967295, so one
    // comparison rejects negative and too large numbers alike.
    if (name.isEmpty() && unsigned (loaded.program) < factoryPresets().size())
        name = factoryPresets()[size_t (loaded.program)].name;
    if (UserPresetLibrary::nameProblem (name).isNotEmpty())
        name = destination.getFileNameWithoutExtension();
    if (UserPresetLibrary::nameProblem (name).isNotEmpty())
        name = "Exported";
    return UserPresetLibrary::exportTo (currentSettings (name, juce::String (loaded.userCategory)), destination);
}

juce::String UserPresetActions::load (const UserPreset& preset)
{
    // A preset with a file is read again, so a change on disk since the last scan counts. One
    // without a file is used as it is in memory.
    const auto read = preset.file.existsAsFile() ? UserPresetLibrary::readFile (preset.file) : PresetReadResult { preset, {}, {} };
    if (! read.preset)
        return preset.name + " cannot be loaded: " + read.problem + ".";
    const auto& p = *read.preset;
    // The values go in twice: once as the settings to apply and once in the note, as what the
    // preset held.
    processor.loadSettingsFromEditor (p.values, { -1, p.name.toStdString(), p.category.toStdString(), p.values });
    return read.notice;
}

void UserPresetActions::step (int direction)
{
    const int engine = processor.engineIndex();
    const auto factory = presetIndicesForEngine (engine);
    std::vector<UserPreset> user;
    for (auto& p : presets.scan().presets)
        if (p.engine == engine)
            user.push_back (std::move (p));

    const int count = int (factory.size() + user.size());
    if (count == 0)
        return;
    const auto loaded = processor.loadedPreset();
    int position = -1;
    // A noted user preset that is not in this engine's list leaves the position at -1; the factory
    // program is not tried instead.
    if (! loaded.userName.empty())
    {
        for (size_t i = 0; i < user.size(); ++i)
            if (user[i].name.equalsIgnoreCase (juce::String (loaded.userName)))
                position = int (factory.size() + i);
    }
    else if (const auto found = std::find (factory.begin(), factory.end(), loaded.program); found != factory.end())
        position = int (found - factory.begin());
    // From an unknown position, next has to give the first preset and previous the last: -1 + 1 =
    // 0, and 0 - 1 wraps to the end.
    if (position < 0)
        position = direction > 0 ? -1 : 0;

    // The remainder of a negative number is negative in C++, hence the second step. With 3 factory
    // and 2 user presets, previous from 0 gives (-1 % 5 + 5) % 5 = 4, the last user preset.
    const int target = ((position + direction) % count + count) % count;
    if (target < int (factory.size()))
        processor.loadFactoryPresetFromEditor (factory[size_t (target)]);
    else
        load (user[size_t (target) - factory.size()]);
}
