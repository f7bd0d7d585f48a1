// Offline Oversampling: while the host renders offline the chain runs the higher of the two
// choices, and the host sees the larger of their latencies whichever runs, so switching between
// live and offline moves nothing in time, and allocates nothing.

#include "ProcessorHarness.h"
#include "support/AllocationCounter.h"
#include "support/DrivenSettings.h"

#include "core/EngineTable.h"

#include <gtest/gtest.h>

namespace
{
constexpr int wholeLatency[] = { 0, 49, 60, 65 };

struct Choices
{
    int live, offline;
};

void configure (ProcessorHarness& h, Choices c)
{
    h.set ("oversample", float (c.live));
    h.set ("renderOversample", float (c.offline));
}

int runBlockAndReport (ProcessorHarness& h)
{
    h.run (noiseSignal (256, 0.3f), 256);
    h.processor->reportPendingLatency();
    return h.processor->getLatencySamples();
}
} // namespace

TEST (OfflineOversampling, TheHostSeesTheLargerLatencyWhicheverChoiceRuns)
{
    for (int live = 0; live < 4; ++live)
        for (int offline = 0; offline < 4; ++offline)
        {
            ProcessorHarness h;
            configure (h, { live, offline });
            h.prepare (48000.0, 256);
            const int expected = wholeLatency[std::max (live, offline)];
            EXPECT_EQ (h.processor->getLatencySamples(), expected) << live << " " << offline;

            h.processor->setNonRealtime (true);
            EXPECT_EQ (runBlockAndReport (h), expected) << live << " " << offline << " offline";
            EXPECT_EQ (h.processor->oversamplingIndex(), std::max (live, offline)) << "the higher choice runs offline";

            h.processor->setNonRealtime (false);
            EXPECT_EQ (runBlockAndReport (h), expected) << live << " " << offline << " live again";
            EXPECT_EQ (h.processor->oversamplingIndex(), live) << "live runs the live choice";
        }
}

// Offline at "8x" over a live "Off" is the chain at 8x: the same latency, the same samples.
TEST (OfflineOversampling, OfflineRunsTheChoiceAsTheLiveChainRunsIt)
{
    const int engine = 9; // Distortion, whose aliasing the choice is for
    auto driven = [&] (ProcessorHarness& h) {
        h.set ("engine", float (engine));
        h.processor->applyPendingEngineChange();
        for (const auto& [id, value] : drivenSettings (engine))
            h.set (id.c_str(), value);
    };
    ProcessorHarness offline, live;
    driven (offline);
    driven (live);
    configure (offline, { 0, 3 });
    configure (live, { 3, 0 });
    offline.processor->setNonRealtime (true);
    offline.prepare (48000.0, 300);
    live.prepare (48000.0, 300);
    ASSERT_EQ (offline.processor->getLatencySamples(), live.processor->getLatencySamples());

    const auto input = sineSignal (9000, 4999.0, 48000.0, 0.5f);
    const auto a = offline.run (input, 300);
    const auto b = live.run (input, 300);
    ASSERT_NE (a, input);
    for (int ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < input[0].size(); ++i)
            ASSERT_EQ (a[size_t (ch)][i], b[size_t (ch)][i]) << "channel " << ch << " sample " << i;
}

// At mix 0 the output is the gated input delayed by the reported latency, through every switch:
// the dry path never restarts, so nothing drops out or moves.
TEST (OfflineOversampling, SwitchingModesKeepsTheDryPathRunning)
{
    ProcessorHarness h;
    configure (h, { 1, 3 });
    h.set ("mix", 0.0f);
    h.set ("taDrive", 70.0f); // a busy wet path that must not leak in
    h.prepare (48000.0, 128);
    const int latency = h.processor->getLatencySamples();
    ASSERT_EQ (latency, 65);

    const auto input = noiseSignal (128 * 40);
    std::vector<std::vector<float>> output (2);
    juce::AudioBuffer<float> buffer (2, 128);
    juce::MidiBuffer midi;
    for (int block = 0; block < 40; ++block)
    {
        h.processor->setNonRealtime ((block / 7) % 2 == 1); // switches every seven blocks
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input[size_t (ch)].data() + block * 128, 128);
        h.processor->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            output[size_t (ch)].insert (output[size_t (ch)].end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + 128);
    }
    for (int ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < output[0].size(); ++i)
        {
            const float expected = i < size_t (latency) ? 0.0f : input[size_t (ch)][i - size_t (latency)];
            ASSERT_EQ (output[size_t (ch)][i], expected) << "channel " << ch << " sample " << i;
        }
}

// Whatever runs, the wet path arrives when the dry one does: a slow sine through a neutral engine
// lines up with the input delayed by the reported latency, live and offline.
TEST (OfflineOversampling, TheRunningPathIsPaddedToTheReportedLatency)
{
    for (const auto c : { Choices { 0, 3 }, Choices { 1, 3 }, Choices { 2, 3 }, Choices { 0, 1 }, Choices { 3, 1 } })
        for (const bool offline : { false, true })
        {
            ProcessorHarness h;
            configure (h, c);
            h.set ("engine", 3.0f); // Transformer, neutral at its defaults
            h.processor->setNonRealtime (offline);
            h.prepare (48000.0, 512);
            const int latency = h.processor->getLatencySamples();
            const auto input = sineSignal (8192, 441.0, 48000.0, 0.5f);
            const auto output = h.run (input, 512);
            double error = 0.0, energy = 0.0;
            for (size_t i = 2048; i < 8192; ++i)
            {
                const double d = double (output[1][i]) - double (input[1][i - size_t (latency)]);
                error += d * d;
                energy += double (input[1][i]) * double (input[1][i]);
            }
            EXPECT_LT (10.0 * std::log10 (error / energy), -50.0) << c.live << " " << c.offline << (offline ? " offline" : " live");
        }
}

TEST (OfflineOversampling, SameKeepsTheLiveChoiceOffline)
{
    ProcessorHarness h;
    configure (h, { 2, 0 });
    h.processor->setNonRealtime (true);
    h.prepare (48000.0, 256);
    EXPECT_EQ (h.processor->getLatencySamples(), wholeLatency[2]);
    runBlockAndReport (h);
    EXPECT_EQ (h.processor->oversamplingIndex(), 2);
}

// A host switching to offline rendering between two blocks must not make the audio thread
// allocate: every factor is prepared beforehand, and every engine reserved for the highest rate.
TEST (OfflineOversampling, SwitchingModesAllocatesNothing)
{
    for (const double rate : { 44100.0, 192000.0 })
    {
        ProcessorHarness h;
        configure (h, { 0, 3 });
        h.prepare (rate, 256);
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        const auto signal = noiseSignal (256, 0.4f);
        for (int e = 0; e < numEngines; ++e)
        {
            h.set ("engine", float (e));
            for (const auto& [id, value] : drivenSettings (e))
                h.set (id.c_str(), value);
            for (const bool offline : { true, false, true, false })
            {
                h.processor->setNonRealtime (offline);
                for (int ch = 0; ch < 2; ++ch)
                    buffer.copyFrom (ch, 0, signal[size_t (ch)].data(), 256);
                AllocationCounter counter;
                h.processor->processBlock (buffer, midi);
                ASSERT_EQ (counter.count(), 0) << engineTable[size_t (e)].name << (offline ? " offline" : " live") << " at " << rate;
            }
        }
    }
}
