// The undo history on its own: how gestures group into steps, bursts, the limit and redo.

#include "core/UndoHistory.h"

#include <gtest/gtest.h>

namespace
{
ParamSnapshot values (std::initializer_list<float> v) { return ParamSnapshot (v); }

// One gesture on one parameter, from `from` to `to`, over the given time.
void gesture (UndoHistory& h, int param, ParamSnapshot& live, float to, double startMs, double durationMs)
{
    // The history gets a snapshot from before the write and one from after it. `live` keeps the
    // new value, so consecutive calls chain: each starts from where the last one ended. A duration
    // of 0 stands for a wheel tick or click.
    h.beginGesture (param, startMs, live);
    live[size_t (param)] = to;
    h.endGesture (param, startMs + durationMs, live);
}
} // namespace

TEST (UndoHistory, ADragIsOneStepFromPressToRelease)
{
    UndoHistory h;
    auto live = values ({ 0, 0, 0 });
    h.beginGesture (1, 0.0, live);
    // The values on the way are written to `live` only. The history sees just the snapshots at
    // press and release, so the step runs from 0 to 3 with no trace of 1 or 2.
    for (float v : { 1.0f, 2.0f, 3.0f })
        live[1] = v;
    h.endGesture (1, 900.0, live);

    ASSERT_EQ (h.size(), 1u);
    const auto* step = h.undo();
    ASSERT_NE (step, nullptr);
    EXPECT_EQ (step->params, std::vector<int> { 1 });
    EXPECT_EQ (step->before, values ({ 0, 0, 0 }));
    EXPECT_EQ (step->after, values ({ 0, 3, 0 }));
    EXPECT_EQ (h.undo(), nullptr);
    // Redo hands back the same stored step, not a copy: the pointers are equal.
    EXPECT_EQ (h.redo(), step);
}

TEST (UndoHistory, OverlappingGesturesMakeOneStepClosedByTheLast)
{
    UndoHistory h;
    auto live = values ({ 0, 0, 0 });
    h.beginGesture (0, 0.0, live);
    h.beginGesture (2, 1.0, live);
    live = values ({ 5, 0, 7 });
    h.endGesture (0, 300.0, live);
    EXPECT_TRUE (h.gestureOpen());
    // Releasing parameter 0 stores nothing yet, because parameter 2 is still held.
    EXPECT_EQ (h.size(), 0u);
    h.endGesture (2, 310.0, live);
    ASSERT_EQ (h.size(), 1u);
    EXPECT_EQ (h.undo()->params, (std::vector<int> { 0, 2 }));
}

TEST (UndoHistory, AWheelBurstIsOneStepAndAPauseStartsAnother)
{
    UndoHistory h;
    auto live = values ({ 0, 0 });
    // Ten ticks of zero length, 40 ms apart, from 0 to 360 ms, take the value from 0 to 10.
    for (int tick = 0; tick < 10; ++tick)
        gesture (h, 0, live, float (tick + 1), 40.0 * tick, 0.0);
    ASSERT_EQ (h.size(), 1u);
    // After a pause longer than a burst's gap, the next tick is a step of its own.
    gesture (h, 0, live, 20.0f, 40.0 * 9 + UndoHistory::burstGapMs + 1.0, 0.0);
    ASSERT_EQ (h.size(), 2u);
    // So is a tick on another parameter, however soon.
    gesture (h, 1, live, 1.0f, 40.0 * 9 + UndoHistory::burstGapMs + 2.0, 0.0);
    ASSERT_EQ (h.size(), 3u);

    // Undo walks from the newest step back: the tick on parameter 1, then the late tick to 20,
    // then the burst. The merged step keeps the first tick's before (0) and the last tick's after
    // (10).
    h.undo();
    h.undo();
    const auto* burst = h.undo();
    EXPECT_EQ (burst->before[0], 0.0f);
    EXPECT_EQ (burst->after[0], 10.0f);
}

TEST (UndoHistory, ADragRightAfterAClickIsItsOwnStep)
{
    UndoHistory h;
    auto live = values ({ 0 });
    gesture (h, 0, live, 1.0f, 0.0, 0.0);
    gesture (h, 0, live, 2.0f, 100.0, 800.0); // pressed 100 ms later, held
    EXPECT_EQ (h.size(), 2u);
}

TEST (UndoHistory, AGestureThatChangesNothingAddsNoStep)
{
    UndoHistory h;
    auto live = values ({ 4 });
    // The value is written but equals the old one, so the snapshots at begin and end match.
    gesture (h, 0, live, 4.0f, 0.0, 500.0);
    EXPECT_EQ (h.size(), 0u);
    EXPECT_FALSE (h.canUndo());
    // An end without a begin, or a second begin, changes nothing either.
    h.endGesture (0, 10.0, live);
    EXPECT_FALSE (h.gestureOpen());
}

TEST (UndoHistory, ANewChangeClearsRedo)
{
    UndoHistory h;
    auto live = values ({ 0 });
    gesture (h, 0, live, 1.0f, 0.0, 500.0);
    gesture (h, 0, live, 2.0f, 2000.0, 500.0);
    ASSERT_NE (h.undo(), nullptr);
    EXPECT_TRUE (h.canRedo());
    // undo() only returns the step; the caller applies it. Here the test puts the value back to 1
    // by hand, so the next gesture starts from there.
    live = values ({ 1 });
    gesture (h, 0, live, 5.0f, 4000.0, 500.0);
    EXPECT_FALSE (h.canRedo());
    // The steps left are 0 to 1 and 1 to 5; the undone step from 1 to 2 is gone.
    EXPECT_EQ (h.size(), 2u);
    EXPECT_EQ (h.undo()->after[0], 5.0f);
    EXPECT_EQ (h.undo()->after[0], 1.0f);
}

TEST (UndoHistory, KeepsTheLatestStepsUpToItsCapacity)
{
    UndoHistory h;
    auto live = values ({ 0 });
    const int total = int (UndoHistory::capacity) + 25;
    // Each gesture is held for 300 ms and starts a second after the last, so none of them merge.
    for (int i = 1; i <= total; ++i)
        gesture (h, 0, live, float (i), 1000.0 * i, 300.0);
    EXPECT_EQ (h.size(), UndoHistory::capacity);
    int undone = 0;
    const UndoHistory::Step* oldest = nullptr;
    while (const auto* step = h.undo())
    {
        oldest = step;
        ++undone;
    }
    EXPECT_EQ (undone, int (UndoHistory::capacity));
    ASSERT_NE (oldest, nullptr);
    // Gesture i goes from i - 1 to i. The first 25 were dropped, so the oldest one kept is number
    // 26, which starts at 25.
    EXPECT_EQ (oldest->before[0], float (total - int (UndoHistory::capacity)));
}

TEST (UndoHistory, ExplicitStepsCoverEveryParameterAndTheSession)
{
    UndoHistory h;
    UndoHistory::Step step;
    step.before = values ({ 1, 2, 3 });
    step.after = values ({ 1, 2, 3 });
    step.sessionAfter.activeSlot = 1; // an A/B switch between equal slots still counts
    h.record (step);
    ASSERT_EQ (h.size(), 1u);
    const auto* undone = h.undo();
    EXPECT_TRUE (undone->explicitStep);
    // The test never fills in `params`; record() lists every index, though no value differs.
    EXPECT_EQ (undone->params, (std::vector<int> { 0, 1, 2 }));

    UndoHistory none;
    UndoHistory::Step nothing;
    nothing.before = nothing.after = values ({ 1 });
    // Neither the values nor the session differ here, so the step is dropped.
    none.record (nothing);
    EXPECT_EQ (none.size(), 0u);
}

TEST (UndoHistory, NoUndoWhileAGestureIsOpen)
{
    UndoHistory h;
    auto live = values ({ 0 });
    gesture (h, 0, live, 1.0f, 0.0, 500.0);
    h.beginGesture (0, 2000.0, live);
    EXPECT_FALSE (h.canUndo());
    EXPECT_EQ (h.undo(), nullptr);
    // The empty gesture adds no step, but closing it makes the earlier one available to undo
    // again.
    h.endGesture (0, 2500.0, live);
    EXPECT_TRUE (h.canUndo());
}
