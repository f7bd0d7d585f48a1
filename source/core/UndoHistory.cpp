/*
 * Keeps before and after snapshots as steps, with a position dividing those to undo from those to
 * redo. Overlapping gestures gather in one pending step that closes when the last of them ends,
 * while record() takes a finished step. Both add through push, which drops the redo part. undo()
 * and redo() move the position and return the step without applying it.
 */
#include "UndoHistory.h"

#include "dsp/ExactCompare.h"

#include <algorithm>

namespace
{
bool sameValues (const ParamSnapshot& a, const ParamSnapshot& b)
{
    // Sizes are compared first, since std::equal would otherwise read past a shorter b.
    return a.size() == b.size() && std::equal (a.begin(), a.end(), b.begin(), [] (float x, float y) { return isExactly (x, y); });
}

bool contains (const std::vector<int>& list, int value) { return std::find (list.begin(), list.end(), value) != list.end(); }
} // namespace

bool LoadedPreset::operator== (const LoadedPreset& other) const
{
    return program == other.program && userName == other.userName && userCategory == other.userCategory
           && sameValues (userValues, other.userValues);
}

bool EditorSession::operator== (const EditorSession& other) const
{
    if (loaded != other.loaded || activeSlot != other.activeSlot || otherSlot.has_value() != other.otherSlot.has_value())
        return false;
    // The test above leaves both slots filled or both empty, so one check covers both.
    return ! otherSlot || (sameValues (otherSlot->values, other.otherSlot->values) && otherSlot->loaded == other.otherSlot->loaded);
}

void UndoHistory::beginGesture (int param, double nowMs, const ParamSnapshot& current)
{
    if (contains (openGestures, param))
        return;
    if (openGestures.empty())
    {
        pending = {};
        pending.before = current;
        pending.beganMs = nowMs;
    }
    else
    {
        // A parameter joining late had its present value all along.
        pending.before[size_t (param)] = current[size_t (param)];
    }
    // Must precede alsoCovers, which ignores parameters while no gesture is open.
    openGestures.push_back (param);
    alsoCovers (param);
}

void UndoHistory::alsoCovers (int param)
{
    if (! openGestures.empty() && ! contains (pending.params, param))
        pending.params.push_back (param);
}

void UndoHistory::endGesture (int param, double nowMs, const ParamSnapshot& current)
{
    const auto open = std::find (openGestures.begin(), openGestures.end(), param);
    if (open == openGestures.end())
        return;
    openGestures.erase (open);
    if (! openGestures.empty())
        return;

    pending.after = current;
    pending.endedMs = nowMs;
    // Sorted so that the burst test below matches the same controls in whatever order they were
    // touched.
    std::sort (pending.params.begin(), pending.params.end());

    // A burst of short gestures on the same controls grows the last step instead of adding one.
    if (position == steps.size() && position > 0)
    {
        auto& last = steps.back();
        const bool brief = pending.endedMs - pending.beganMs < briefGestureMs;
        const bool lastBrief = last.endedMs - last.beganMs < briefGestureMs;
        if (! last.explicitStep && brief && lastBrief && last.params == pending.params
            && pending.beganMs - last.endedMs < burstGapMs)
        {
            last.after = pending.after;
            last.endedMs = pending.endedMs;
            // Keeps the burst's own duration short, so that the next tick still joins it.
            last.beganMs = pending.beganMs;
            // The merged step keeps its first before values, so a burst going 0.5, 0.6, 0.5
            // cancels out and is removed.
            if (! changesAnything (last))
            {
                steps.pop_back();
                position = steps.size();
            }
            return;
        }
    }

    // A gesture that changed nothing adds no step and leaves redo intact.
    if (changesAnything (pending))
        push (std::move (pending));
}

void UndoHistory::record (Step step)
{
    step.explicitStep = true;
    // An empty list means the step covers every parameter.
    if (step.params.empty())
        for (size_t i = 0; i < step.before.size(); ++i)
            step.params.push_back (int (i));
    if (changesAnything (step))
        push (std::move (step));
}

void UndoHistory::push (Step step)
{
    steps.resize (position); // a new change ends what could be redone
    steps.push_back (std::move (step));
    if (steps.size() > capacity)
        steps.erase (steps.begin());
    // Set after the oldest step may have gone, so that it counts the list as it now is.
    position = steps.size();
}

bool UndoHistory::changesAnything (const Step& step)
{
    if (step.explicitStep && ! (step.sessionBefore == step.sessionAfter))
        return true;
    for (const int p : step.params)
        if (size_t (p) < step.before.size() && size_t (p) < step.after.size()
            && ! isExactly (step.before[size_t (p)], step.after[size_t (p)]))
            return true;
    return false;
}

const UndoHistory::Step* UndoHistory::undo()
{
    if (! canUndo())
        return nullptr;
    // Lowers the position first, whereas redo() raises it afterwards, so a redo returns the step
    // just undone. The pointer holds only until the list changes.
    return &steps[--position];
}

const UndoHistory::Step* UndoHistory::redo()
{
    if (! canRedo())
        return nullptr;
    return &steps[position++];
}

void UndoHistory::clear()
{
    steps.clear();
    position = 0;
    // An endGesture arriving later for one of these finds nothing open and returns.
    openGestures.clear();
}
