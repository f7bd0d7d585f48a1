// The editor's session: undo and redo, preset loads from the editor, the A/B slots and whether the
// settings still match the loaded preset. Message thread only.

#include "EmberforgeProcessor.h"

#include "ParamLayout.h"
#include "ParamTable.h"
#include "dsp/ExactCompare.h"
#include "presets/FactoryPresets.h"

#include <cmath>

namespace
{
// The modified mark forgives what a float's round trip through a range may move.
bool sameSetting (const ParamSpec& spec, float a, float b)
{
    // The tolerance grows with the range: a span of 100 allows 0.0001, while spans below 1 keep
    // the floor of 0.000001.
    return std::abs (a - b) <= 1.0e-6f * std::max (1.0f, std::abs (spec.end - spec.start));
}

std::vector<int> everyParam()
{
    std::vector<int> all;
    for (int i = 0; i < numParams; ++i)
        all.push_back (i);
    return all;
}
} // namespace

void EmberforgeProcessor::GestureWatcher::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    // Only the editor starts gestures, on the message thread; a host never does.
    if (juce::MessageManager::existsAndIsCurrentThread())
        owner.gestureChanged (parameterIndex, gestureIsStarting);
}

ParamSnapshot EmberforgeProcessor::currentValues() const
{
    ParamSnapshot values (static_cast<size_t> (numParams));
    for (int i = 0; i < numParams; ++i)
        values[size_t (i)] = raw (i);
    return values;
}

void EmberforgeProcessor::gestureChanged (int paramIndex, bool starting)
{
    // Gestures that arrive while settings are being applied here open no undo step.
    if (applyingSettings || paramIndex < 0 || paramIndex >= numParams)
        return;
    if (starting)
    {
        history.beginGesture (paramIndex, historyClock(), currentValues());
        // A new engine brings its recommended oversampling, which undo must take back too.
        if (paramIndex == idx.engine)
            history.alsoCovers (idx.oversample);
        return;
    }
    // The recommendation follows the engine at once, so that the step's end holds it. Called from
    // inside the engine parameter's listener lock, so it must not wait for the engine choice's
    // lock, which a host thread applying a program holds while it notifies that same parameter.
    if (paramIndex == idx.engine)
        applyPendingEngineChange (false);
    history.endGesture (paramIndex, historyClock(), currentValues());
}

// Engine first, so that the recommendation its change posts sees the oversampling set after it
// and leaves it as given.
void EmberforgeProcessor::applyValues (const ParamSnapshot& values, const std::vector<int>& params)
{
    // A snapshot is indexed by parameter number, so one of another length is refused whole before
    // anything is changed.
    if (values.size() != size_t (numParams))
        return;
    // The setter puts back the value it found, so a caller that has already raised the flag keeps
    // it raised afterwards. The lock below is re-entrant, which lets applyPendingEngineChange take
    // it again on this thread.
    const juce::ScopedValueSetter<bool> ours (applyingSettings, true);
    const juce::ScopedLock lock (engineChoiceLock);
    bool touchesEngineChoice = false;
    auto setOne = [&] (int i) {
        const float target = values[size_t (i)];
        // Leaving out values that already match spares the host a notice about a parameter that
        // did not move. Non-finite targets leave the parameter as it is.
        if (! std::isfinite (target) || isExactly (raw (i), target))
            return;
        auto& p = parameter (i);
        p.setValueNotifyingHost (ParamLayout::normalisedFor (p, target));
        touchesEngineChoice |= i == idx.engine || i == idx.oversample;
    };
    if (std::find (params.begin(), params.end(), idx.engine) != params.end())
        setOne (idx.engine);
    for (const int i : params)
        if (i != idx.engine && i >= 0 && i < numParams)
            setOne (i);

    // The values just applied count as an explicit choice of oversampling, even where it already
    // had its target and setOne sent nothing. The new stamp is later than the engine's: if the
    // engine change took 7, this takes 8, and applyPendingEngineChange then drops the
    // recommendation. Without it, a preset's oversampling could be replaced by the engine's
    // recommended one.
    if (touchesEngineChoice)
    {
        chosenOversample.store (raw (idx.oversample));
        oversampleChosenAt.store (++changeClock);
        applyPendingEngineChange();
    }
}

EditorSession EmberforgeProcessor::captureSession() const
{
    // One lock around all the reads, so that the preset's name, its values and the two slots
    // belong to the same moment.
    const juce::ScopedLock lock (engineChoiceLock);
    EditorSession session;
    session.loaded = { currentProgram.load(), userPresetName.toStdString(), userPresetCategory.toStdString(), userPresetValues };
    session.activeSlot = abSlot;
    session.otherSlot = otherAbSlot;
    return session;
}

void EmberforgeProcessor::setLoaded (const LoadedPreset& loaded)
{
    const juce::ScopedLock lock (engineChoiceLock);
    currentProgram = loaded.program;
    userPresetName = juce::String (loaded.userName);
    userPresetCategory = juce::String (loaded.userCategory);
    userPresetValues = loaded.userValues;
}

void EmberforgeProcessor::applySession (const EditorSession& session)
{
    setLoaded (session.loaded);
    const juce::ScopedLock lock (engineChoiceLock);
    abSlot = session.activeSlot;
    otherAbSlot = session.otherSlot;
}

LoadedPreset EmberforgeProcessor::loadedPreset() const { return captureSession().loaded; }

int EmberforgeProcessor::activeAbSlot() const
{
    const juce::ScopedLock lock (engineChoiceLock);
    return abSlot;
}

// Makes one undo step of a change that is already complete. The caller takes both "before"
// arguments ahead of its first change and calls this last, since the "after" side is read here.
void EmberforgeProcessor::recordExplicitStep (const ParamSnapshot& before, const EditorSession& sessionBefore)
{
    UndoHistory::Step step;
    step.before = before;
    step.after = currentValues();
    step.sessionBefore = sessionBefore;
    step.sessionAfter = captureSession();
    step.beganMs = step.endedMs = historyClock();
    history.record (std::move (step));
}

void EmberforgeProcessor::loadFactoryPresetFromEditor (int index)
{
    // The cast turns a negative index into a huge one, so a single comparison rejects both ends.
    // An open gesture also refuses the load, as its own step is still waiting for its end values.
    if (unsigned (index) >= factoryPresets().size() || history.gestureOpen())
        return;
    const auto before = currentValues();
    const auto sessionBefore = captureSession();
    {
        const juce::ScopedValueSetter<bool> ours (applyingSettings, true);
        setCurrentProgram (index);
        // Settles the engine change now, so that the step recorded below includes its result; left
        // to the timer, it would land after the step had been taken.
        applyPendingEngineChange();
    }
    recordExplicitStep (before, sessionBefore);
}

void EmberforgeProcessor::applyCompleteSettings (const ParamSnapshot& values) { applyValues (values, everyParam()); }

void EmberforgeProcessor::loadSettingsFromEditor (const ParamSnapshot& values, const LoadedPreset& loaded)
{
    if (values.size() != size_t (numParams) || history.gestureOpen())
        return;
    const auto before = currentValues();
    const auto sessionBefore = captureSession();
    applyCompleteSettings (values); // the host hears of every parameter that moved
    setLoaded (loaded);
    recordExplicitStep (before, sessionBefore);
}

void EmberforgeProcessor::switchAbSlot()
{
    if (history.gestureOpen())
        return;
    const auto before = currentValues();
    const auto sessionBefore = captureSession();
    // The slot being left keeps the live values, edits included, along with the preset they came
    // from.
    const SettingsSlot leaving { before, sessionBefore.loaded };
    // Until the other slot has been filled, it counts as a copy of the current one: the first
    // switch changes the slot number but no setting.
    const SettingsSlot arriving = sessionBefore.otherSlot.value_or (leaving);

    applyValues (arriving.values, everyParam());
    setLoaded (arriving.loaded);
    {
        const juce::ScopedLock lock (engineChoiceLock);
        otherAbSlot = leaving;
        abSlot = 1 - abSlot;
    }
    recordExplicitStep (before, sessionBefore);
}

void EmberforgeProcessor::copyAbSlot()
{
    if (history.gestureOpen())
        return;
    const auto before = currentValues();
    const auto sessionBefore = captureSession();
    {
        const juce::ScopedLock lock (engineChoiceLock);
        // No parameter moves here. What undo has to bring back is the overwritten slot, which
        // sessionBefore still holds.
        otherAbSlot = SettingsSlot { before, sessionBefore.loaded };
    }
    recordExplicitStep (before, sessionBefore);
}

void EmberforgeProcessor::noteUserPresetSaved (const juce::String& name, const juce::String& category, const ParamSnapshot& values)
{
    // Program -1 lies outside the factory list, so presetModified compares against the saved
    // values. No undo step is recorded, because saving changes no setting.
    setLoaded ({ -1, name.toStdString(), category.toStdString(), values });
}

void EmberforgeProcessor::applyStep (const UndoHistory::Step& step, bool forward)
{
    // Applying a step records none, so undo and redo do not add to the history. A gesture's step
    // writes back just the parameters it covers; an explicit one also restores the loaded preset
    // and the A/B slots.
    applyValues (forward ? step.after : step.before, step.params);
    if (step.explicitStep)
        applySession (forward ? step.sessionAfter : step.sessionBefore);
}

bool EmberforgeProcessor::undo()
{
    // A null step means there is nothing to take back; the result tells the caller whether a step
    // was applied.
    if (const auto* step = history.undo())
    {
        applyStep (*step, false);
        return true;
    }
    return false;
}

bool EmberforgeProcessor::redo()
{
    if (const auto* step = history.redo())
    {
        applyStep (*step, true);
        return true;
    }
    return false;
}

bool EmberforgeProcessor::presetModified() const
{
    const auto loaded = loadedPreset();
    ParamSnapshot reference;
    // A user preset's name takes precedence over the program number. With neither a name nor a
    // valid program there is nothing to compare with, and the settings count as unmodified.
    if (! loaded.userName.empty())
        reference = loaded.userValues;
    else if (unsigned (loaded.program) < factoryPresets().size())
        reference = factoryPresetValues (factoryPresets()[size_t (loaded.program)]);
    else
        return false;
    // A user preset kept without a full set of values cannot be compared, so it shows no mark.
    if (reference.size() != size_t (numParams))
        return false;

    const auto& table = paramTable();
    // Non-finite reference values are passed over, just as applyValues skips them on loading;
    // otherwise such a preset would look modified as soon as it was loaded.
    for (int i = 0; i < numParams; ++i)
        if (std::isfinite (reference[size_t (i)]) && ! sameSetting (table[size_t (i)], raw (i), reference[size_t (i)]))
            return true;
    return false;
}
