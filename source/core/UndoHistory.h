#pragma once

// The editor's undo and redo: a list of steps, each the parameter values before and after one
// thing a person did (a knob drag from press to release, a click, a preset load, an A/B switch).
// Knows nothing of the framework; the processor feeds it the gestures its editor starts and the
// values around them, on the message thread only. Host changes never reach it.

#include <optional>
#include <string>
#include <vector>

using ParamSnapshot = std::vector<float>; // every parameter's real value, in table order

// What was loaded into the settings: a factory program or a user preset, with the values the user
// preset set (a factory preset's are worked out from the bank).
struct LoadedPreset
{
    int program = -1;             // factory bank index, -1 when none
    std::string userName;         // the user preset's name, empty when none
    std::string userCategory;
    ParamSnapshot userValues;

    bool operator== (const LoadedPreset& other) const;
    bool operator!= (const LoadedPreset& other) const { return ! (*this == other); }
};

// One A/B slot: its settings and what was loaded into it.
struct SettingsSlot
{
    ParamSnapshot values;
    LoadedPreset loaded;
};

// Besides the parameters, what an explicit step (preset load, A/B switch or copy) can change.
struct EditorSession
{
    LoadedPreset loaded;
    int activeSlot = 0;                    // 0 = A, 1 = B
    std::optional<SettingsSlot> otherSlot; // empty until the other slot is first used

    bool operator== (const EditorSession& other) const;
};

class UndoHistory
{
public:
    static constexpr size_t capacity = 200;
    // Short gestures on the same parameters this close together are one step: a wheel burst, a
    // key held down. A drag lasts longer than `briefGestureMs` and always stands alone.
    static constexpr double burstGapMs = 600.0;
    static constexpr double briefGestureMs = 150.0;

    struct Step
    {
        std::vector<int> params;   // the parameters the step sets back; every one for explicit steps
        ParamSnapshot before, after;
        bool explicitStep = false; // also restores the session
        EditorSession sessionBefore, sessionAfter;
        double beganMs = 0.0, endedMs = 0.0;
    };

    // A gesture on one parameter begins or ends. Gestures that overlap make one step, which closes
    // when the last of them ends; a step that changed nothing is dropped.
    void beginGesture (int param, double nowMs, const ParamSnapshot& current);
    void endGesture (int param, double nowMs, const ParamSnapshot& current);
    // The open step also covers this parameter (one the gesture changes as a consequence).
    void alsoCovers (int param);
    bool gestureOpen() const { return ! openGestures.empty(); }

    // A step made of more than gestures: a preset load, an A/B switch or copy.
    void record (Step step);

    bool canUndo() const { return position > 0 && ! gestureOpen(); }
    bool canRedo() const { return position < steps.size() && ! gestureOpen(); }
    // The step to take back (apply its `before`) or to do again (apply its `after`); null when none.
    const Step* undo();
    const Step* redo();

    size_t size() const { return steps.size(); }
    void clear();

private:
    void push (Step step);
    static bool changesAnything (const Step& step);

    std::vector<Step> steps;
    size_t position = 0; // steps before it are done, from it on undone
    std::vector<int> openGestures;
    Step pending;
};
