// What the analysis feed adds to the audio thread: its frame work lands on one 64-sample block in
// 64, so next to the mean block cost the worst block and the frame blocks are reported (thread CPU
// time; the worst wall-clock block beside it), against the 1333 us a 64-sample buffer lasts at 48 kHz.

#include "core/AnalysisFeed.h"
#include "core/EmberforgeProcessor.h"
#include "core/ParamLayout.h"

#include "BenchSupport.h"

#include <chrono>
#include <ctime>

namespace
{
constexpr int smallBlock = 64;
constexpr double smallBlockBudgetUs = 1.0e6 * smallBlock / bench::rate;

// The calling thread's CPU time: unlike the wall clock it leaves out the time the scheduler gave
// to other programs, which on a busy machine dominates the worst wall-clock block.
double threadCpuMicroseconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return 1.0e6 * double (t.tv_sec) + 1.0e-3 * double (t.tv_nsec);
}

// Per-block timing: mean, worst, and the mean of the blocks that analysed a frame.
struct BlockCosts
{
    double total = 0, worst = 0, frameTotal = 0, frameWorst = 0, worstWall = 0;
    long blocks = 0, frameBlocks = 0;

    void add (double us, double wallUs, bool analysedAFrame)
    {
        total += us;
        worst = std::max (worst, us);
        worstWall = std::max (worstWall, wallUs);
        ++blocks;
        if (analysedAFrame)
        {
            frameTotal += us;
            frameWorst = std::max (frameWorst, us);
            ++frameBlocks;
        }
    }

    void report (benchmark::State& state) const
    {
        state.counters["mean_us"] = total / double (std::max (1L, blocks));
        state.counters["worst_us"] = worst;
        state.counters["worst_wall_us"] = worstWall;
        state.counters["frame_block_mean_us"] = frameTotal / double (std::max (1L, frameBlocks));
        state.counters["frame_block_worst_us"] = frameWorst;
        state.counters["budget_us"] = smallBlockBudgetUs;
        state.counters["frame_blocks"] = double (frameBlocks);
    }
};

// The whole chain at 64-sample blocks around a pass-through engine, the feed running, at each
// oversampling choice.
void chainWithFeedWorstBlock (benchmark::State& state)
{
    EmberforgeProcessor processor;
    ParamLayout::setRealValue (*processor.apvts.getParameter ("engine"), 3.0f);
    ParamLayout::setRealValue (*processor.apvts.getParameter ("oversample"), float (state.range (0)));
    processor.setRateAndBufferSizeDetails (bench::rate, smallBlock);
    processor.prepareToPlay (bench::rate, smallBlock);
    processor.analysisFeed.addViewer(); // as an open EQ display does
    auto buffer = bench::noiseBlock (smallBlock);
    juce::MidiBuffer midi;
    for (int warm = 0; warm < 256; ++warm)
        processor.processBlock (buffer, midi);

    BlockCosts costs;
    for (auto _ : state)
    {
        const int framesBefore = processor.analysisFeed.framesAnalysed();
        const auto wallStart = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuMicroseconds();
        processor.processBlock (buffer, midi);
        const double us = threadCpuMicroseconds() - cpuStart;
        const double wallUs = std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - wallStart).count();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        costs.add (us, wallUs, processor.analysisFeed.framesAnalysed() != framesBefore);
    }
    costs.report (state);
    state.counters["realtime_x"] = benchmark::Counter (double (state.iterations()) * smallBlock / bench::rate, benchmark::Counter::kIsRate);
}
BENCHMARK (chainWithFeedWorstBlock)->DenseRange (0, 3)->ArgName ("oversample")->Iterations (64 * 2000);

// The feed alone: the push of one 64-sample block, the frame blocks apart.
void feedPushAlone (benchmark::State& state)
{
    AnalysisFeed feed;
    feed.prepare (bench::rate);
    const auto buffer = bench::noiseBlock (smallBlock);
    juce::ScopedNoDenormals noDenormals;
    BlockCosts costs;
    for (auto _ : state)
    {
        const int framesBefore = feed.framesAnalysed();
        const auto wallStart = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuMicroseconds();
        feed.push (buffer, smallBlock);
        const double us = threadCpuMicroseconds() - cpuStart;
        costs.add (us, std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - wallStart).count(),
                   feed.framesAnalysed() != framesBefore);
    }
    costs.report (state);
}
BENCHMARK (feedPushAlone)->Iterations (64 * 2000);
} // namespace
