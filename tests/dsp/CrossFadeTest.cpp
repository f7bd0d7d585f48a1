/*
 * Checks a linear fade counter: start() drops progress to 0, each advance() adds one step, and
 * running() turns false once progress is exactly 1. The step comes from setLength(), so that call
 * precedes every start().
 */
#include "dsp/CrossFade.h"

#include <gtest/gtest.h>

TEST (CrossFade, IdlesCompleteUntilStarted)
{
    CrossFade fade;
    fade.setLength (0.01, 48000.0);
    EXPECT_FALSE (fade.running());
    // Without a start(), an advance must neither move progress nor begin a fade.
    fade.advance();
    EXPECT_EQ (fade.progress, 1.0);
}

// A 10 ms fade takes exactly fs * 0.01 steps at each rate, rising by the same step each sample.
TEST (CrossFade, RunsForItsLengthInEqualStepsAndEndsAtExactlyOne)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 384000.0 })
    {
        CrossFade fade;
        fade.setLength (0.01, rate);
        EXPECT_EQ (fade.step, 1.0 / (rate * 0.01));
        fade.start();
        EXPECT_TRUE (fade.running());
        EXPECT_EQ (fade.progress, 0.0);

        int steps = 0;
        double previous = 0.0;
        // The step limit only ends a fade that never completes; the longest here, at 384 kHz,
        // needs about 3840.
        while (fade.running() && steps < 100000)
        {
            fade.advance();
            ++steps;
            // The final step is not compared, since the cap at 1 may shorten it.
            if (fade.running())
            {
                EXPECT_NEAR (fade.progress - previous, fade.step, 1e-12);
            }
            previous = fade.progress;
        }
        EXPECT_NEAR (steps, rate * 0.01, 1.0) << rate;
        EXPECT_EQ (fade.progress, 1.0);
        fade.advance(); // capped: stays at 1
        EXPECT_EQ (fade.progress, 1.0);
    }
}

TEST (CrossFade, RestartsFromZeroAndCompletesAtOnce)
{
    CrossFade fade;
    fade.setLength (0.01, 48000.0);
    fade.start();
    for (int i = 0; i < 100; ++i)
        fade.advance();
    // 10 ms at 48 kHz is 480 steps, so the restart below interrupts a fade.
    EXPECT_NEAR (fade.progress, 100.0 / 480.0, 1e-12);
    fade.start();
    EXPECT_EQ (fade.progress, 0.0);
    fade.complete();
    EXPECT_FALSE (fade.running());
}

// Single precision keeps its own arithmetic: the float step, summed in float.
TEST (CrossFade, SinglePrecisionStepsInFloat)
{
    CrossFadeOf<float> fade;
    fade.setLength (0.01, 44100.0);
    EXPECT_EQ (fade.step, 1.0f / (44100.0f * 0.01f));
    fade.start();
    float expected = 0.0f;
    for (int i = 0; i < 10; ++i)
    {
        fade.advance();
        // Summed, not multiplied, so rounding accumulates as in the fade and exact equality can
        // hold.
        expected = expected + fade.step;
        EXPECT_EQ (fade.progress, expected);
    }
}
