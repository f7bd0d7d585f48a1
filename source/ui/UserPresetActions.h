#pragma once

// What the preset menu's user actions do, apart from their dialogs, so that each can run (and be
// tested) without one: save, save as, rename, delete, import, export, load, and the preset arrows'
// stepping through the factory presets and then the user presets of the current engine.

#include "presets/UserPresetLibrary.h"

class EmberforgeProcessor;

class UserPresetActions
{
public:
    using Result = UserPresetLibrary::Result;
    using Outcome = UserPresetLibrary::Outcome;

    UserPresetActions (EmberforgeProcessor& processorToUse, UserPresetLibrary libraryToUse);

    const UserPresetLibrary& library() const { return presets; }
    void useLibrary (UserPresetLibrary other) { presets = std::move (other); }

    // The current settings as a preset of this name and category.
    UserPreset currentSettings (const juce::String& name, const juce::String& category) const;
    // The loaded user preset as it is in the folder now, if it still is.
    std::optional<UserPreset> loadedUserPreset() const;

    Result saveAs (const juce::String& name, const juce::String& category, bool overwrite);
    Result save(); // over the loaded user preset
    Result renameLoaded (const juce::String& newName, bool overwrite);
    Result deleteLoaded();
    Result importAndLoad (const juce::File& file, bool overwrite);
    Result exportCurrent (const juce::File& destination) const;

    // Loads it as one undo step; the notice of what was clamped, or empty.
    juce::String load (const UserPreset& preset);
    // The previous (-1) or next (+1) preset of the current engine: its factory presets, then the
    // user's, wrapping.
    void step (int direction);

private:
    EmberforgeProcessor& processor;
    UserPresetLibrary presets;
};
