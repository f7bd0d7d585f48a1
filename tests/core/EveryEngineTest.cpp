// Properties every engine keeps, run for each slot of the engine table through the whole
// processor at the engine's recommended oversampling.

#include "ProcessorHarness.h"
#include "support/DrivenSettings.h"

#include "core/EngineTable.h"
#include "core/ParamTable.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

void setEngineControls (ProcessorHarness& h, int engine, float share)
{
    for (const auto& [id, value] : controlsAtShare (engine, share))
        h.set (id.c_str(), value);
}

ProcessorHarness busyProcessor (int engine)
{
    ProcessorHarness h;
    h.set ("engine", float (engine));
    h.processor->applyPendingEngineChange(); // the engine's recommended oversampling
    setEngineControls (h, engine, 0.7f);
    h.prepare (rate, blockSize);
    return h;
}

float largestStep (const std::vector<float>& signal, size_t from)
{
    float largest = 0.0f;
    for (size_t i = from + 1; i < signal.size(); ++i)
        largest = std::max (largest, std::abs (signal[i] - signal[i - 1]));
    return largest;
}

class EveryEngine : public ::testing::TestWithParam<int>
{
protected:
    const char* name() const { return engineTable[size_t (GetParam())].name; }
};
} // namespace

TEST_P (EveryEngine, RunsAtItsRecommendedOversampling)
{
    auto h = busyProcessor (GetParam());
    EXPECT_EQ (h.processor->oversamplingIndex(), engineTable[size_t (GetParam())].recommendedOversampling) << name();
}

// Silence stays silence, apart from the noise an engine adds of its own accord: with its noise
// controls at 0 nothing at all comes out, and with them up the noise stays a quiet bed.
TEST_P (EveryEngine, SilenceStaysSilence)
{
    const std::vector<std::vector<float>> silence (2, std::vector<float> (8192, 0.0f));
    for (const bool noiseUp : { false, true })
    {
        auto h = busyProcessor (GetParam());
        bool makesNoise = false;
        for (int index : engineParamIndices (GetParam()))
            if (const auto& spec = paramTable()[size_t (index)]; spec.makesOwnNoise)
            {
                h.set (spec.id.c_str(), noiseUp ? spec.end : spec.start);
                makesNoise = true;
            }
        if (noiseUp && ! makesNoise)
            continue;
        h.prepare (rate, blockSize); // the noise levels start where they were set, with no glide

        const auto output = h.run (silence, blockSize);
        double energy = 0.0;
        for (const auto& channel : output)
            for (float s : channel)
            {
                if (! noiseUp)
                {
                    ASSERT_LT (std::abs (s), 1e-9f) << name();
                }
                energy += double (s) * s;
            }
        const double rmsDb = 10.0 * std::log10 (energy / double (2 * silence[0].size()) + 1e-30);
        if (noiseUp)
        {
            // A bed, never a signal: the loudest an engine makes of its own accord, a radio's
            // static turned fully up, sits near -37 dBFS RMS; a console's hiss far below that.
            EXPECT_LT (rmsDb, -34.0) << name() << ": its own noise";
        }
    }
}

TEST_P (EveryEngine, OutputStaysFiniteAndBoundedOnFullScaleNoise)
{
    auto h = busyProcessor (GetParam());
    setEngineControls (h, GetParam(), 1.0f);
    const auto output = h.run (noiseSignal (24000, 1.0f, 3), blockSize);
    for (const auto& channel : output)
        for (float s : channel)
        {
            ASSERT_TRUE (std::isfinite (s)) << name();
            ASSERT_LT (std::abs (s), 6.0f) << name(); // engine limiters hold +-4; the oversampler may ring a little past it
        }
}

// A quiet low tone with one control moved block by block: any jump in the output beyond the
// tone's own slope (about 0.004 a sample, a few times that once driven) is a click. An engine
// whose sound is a staircase (a sample-and-hold, a coarse quantiser) steps by design; for it the
// bound is the largest step the same tone makes with the control held at points along its travel,
// so a sweep may step no more than the settings it passes through.
TEST_P (EveryEngine, SweepingEachControlDoesNotClick)
{
    constexpr int blocks = 200;
    constexpr size_t settled = 4800;
    const auto tone = sineSignal (blocks * blockSize, 110.0, rate, 0.25f);

    for (int index : engineParamIndices (GetParam()))
    {
        const auto& spec = paramTable()[size_t (index)];
        if (spec.kind != ParamKind::floating)
            continue;

        // The control's share of travel for each block.
        const auto largestStepWith = [&] (auto shareAtBlock) {
            ProcessorHarness h;
            h.set ("engine", float (GetParam()));
            h.processor->applyPendingEngineChange();
            setEngineControls (h, GetParam(), 0.3f);
            h.set (spec.id.c_str(), spec.start + shareAtBlock (0) * (spec.end - spec.start));
            h.prepare (rate, blockSize);

            std::vector<float> output;
            for (int b = 0; b < blocks; ++b)
            {
                h.set (spec.id.c_str(), spec.start + shareAtBlock (b) * (spec.end - spec.start));
                std::vector<std::vector<float>> block (2);
                for (int ch = 0; ch < 2; ++ch)
                    block[size_t (ch)].assign (tone[size_t (ch)].begin() + b * blockSize, tone[size_t (ch)].begin() + (b + 1) * blockSize);
                const auto out = h.run (block, blockSize);
                output.insert (output.end(), out[0].begin(), out[0].end());
            }
            return largestStep (output, settled);
        };

        float ownStaircase = 0.0f;
        for (const float held : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
            ownStaircase = std::max (ownStaircase, largestStepWith ([=] (int) { return held; }));

        const float swept = largestStepWith ([] (int b) { return float (b) / float (blocks - 1); });
        EXPECT_LT (swept, std::max (0.05f, 1.25f * ownStaircase)) << name() << " " << spec.id << " (held: " << ownStaircase << ")";
    }
}

TEST_P (EveryEngine, RestoredStateSoundsTheSame)
{
    auto original = busyProcessor (GetParam());
    juce::MemoryBlock state;
    original.processor->getStateInformation (state);

    ProcessorHarness restored;
    restored.processor->setStateInformation (state.getData(), int (state.getSize()));
    restored.processor->applyPendingEngineChange();
    restored.prepare (rate, blockSize);

    const auto input = noiseSignal (8192, 0.5f, 11);
    EXPECT_EQ (restored.run (input, blockSize), original.run (input, blockSize)) << name();
}

// A broken plug-in upstream can hand over NaN or infinity. Such a sample enters as 0: the output is
// finite at once, equals the response to the input with zeros in its place, and returns to the clean
// response within a few blocks.
TEST_P (EveryEngine, NonFiniteInputNeverPoisonsTheChain)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* what;
        float value;
        int from, length;
    };
    const Case cases[] = { { "a block of NaN", nan, 4 * blockSize, blockSize },
                           { "a block of +Inf", inf, 4 * blockSize, blockSize },
                           { "a block of -Inf", -inf, 4 * blockSize, blockSize },
                           { "one NaN inside a sine", nan, 4 * blockSize + 77, 1 } };
    const int length = 60 * blockSize;
    const auto clean = sineSignal (length, 220.0, rate, 0.5f);
    for (const auto& c : cases)
    {
        auto broken = clean, zeroed = clean;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = c.from; i < c.from + c.length; ++i)
            {
                broken[size_t (ch)][size_t (i)] = c.value;
                zeroed[size_t (ch)][size_t (i)] = 0.0f;
            }

        auto brokenRun = busyProcessor (GetParam());
        auto zeroedRun = busyProcessor (GetParam());
        auto cleanRun = busyProcessor (GetParam());
        const auto out = brokenRun.run (broken, blockSize);
        const auto expected = zeroedRun.run (zeroed, blockSize);
        const auto reference = cleanRun.run (clean, blockSize);

        float lateDifference = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
            {
                const float s = out[size_t (ch)][size_t (i)];
                ASSERT_TRUE (std::isfinite (s)) << name() << ", " << c.what << ", sample " << i;
                ASSERT_EQ (s, expected[size_t (ch)][size_t (i)]) << name() << ", " << c.what << ", sample " << i;
                if (i >= c.from + 40 * blockSize)
                    lateDifference = std::max (lateDifference, std::abs (s - reference[size_t (ch)][size_t (i)]));
            }
        EXPECT_LT (lateDifference, 1e-3f) << name() << ", " << c.what << ": back to the clean response";
    }
}

INSTANTIATE_TEST_SUITE_P (Engines, EveryEngine, ::testing::Range (0, numEngines),
                          [] (const ::testing::TestParamInfo<int>& test) {
                              std::string name = engineTable[size_t (test.param)].name;
                              name.erase (std::remove_if (name.begin(), name.end(), [] (char c) { return ! std::isalnum ((unsigned char) c); }),
                                          name.end());
                              return name;
                          });
