// Per engine: the whole processBlock at "Off" and at the engine's recommended oversampling, driven
// and at its neutral setting, and the engine alone in nanoseconds per stereo sample.

#include "core/EmberforgeProcessor.h"
#include "core/ParamLayout.h"
#include "support/DrivenSettings.h"
#include "support/ProcessorProbe.h"

#include "BenchSupport.h"

#include <utility>
#include <vector>

namespace
{
using bench::blockSize;
using bench::rate;

// Args: engine index, oversampling (-1: the engine's recommendation), driven (0/1).
void engineProcessBlock (benchmark::State& state)
{
    const int engine = int (state.range (0));
    const int oversample = state.range (1) < 0 ? engineTable[size_t (engine)].recommendedOversampling : int (state.range (1));

    EmberforgeProcessor processor;
    auto set = [&] (const char* id, float v) { ParamLayout::setRealValue (*processor.apvts.getParameter (id), v); };
    set ("engine", float (engine));
    set ("oversample", float (oversample));
    if (state.range (2) != 0)
        for (const auto& [id, value] : drivenSettings (engine))
            set (id.c_str(), value);
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    const auto input = bench::noiseBlock (blockSize, 11);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        buffer.makeCopyOf (input, true); // a 4 KB copy, negligible beside the block
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetLabel (std::string (engineTable[size_t (engine)].name) + (state.range (2) != 0 ? " driven" : " neutral")
                    + " os=" + std::to_string (oversample));
    state.counters["realtime_x"] = bench::realtimeFactor (state);
}

void registerProcessBlockBenchmarks()
{
    for (int engine : everyEngine())
        for (int os : { 0, -1 })
            for (int driven : { 1, 0 })
                benchmark::RegisterBenchmark ("engineProcessBlock", engineProcessBlock)->Args ({ engine, os, driven });
}

// The engine alone, driven, at the host rate: nanoseconds per stereo sample.
void engineAlone (benchmark::State& state)
{
    const int engine = int (state.range (0));
    EmberforgeProcessor processor; // owns the parameter tree the record is built from
    for (const auto& [id, value] : drivenSettings (engine))
        ParamLayout::setRealValue (*processor.apvts.getParameter (id), value);
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    const auto input = bench::noiseBlock (blockSize, 11);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::ScopedNoDenormals noDenormals;
    ProcessorProbe::engines (processor).visit (engine, [&] (auto& slot) {
        // Settle the parameter glides first, so the steady state is what is timed.
        for (int i = 0; i < 200; ++i)
        {
            buffer.makeCopyOf (input, true);
            slot.engine.process (buffer.getWritePointer (0), buffer.getWritePointer (1), blockSize);
        }
        for (auto _ : state)
        {
            buffer.makeCopyOf (input, true);
            slot.engine.process (buffer.getWritePointer (0), buffer.getWritePointer (1), blockSize);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
    });
    state.SetLabel (engineTable[size_t (engine)].name);
    state.counters["ns_per_stereo_sample"] = benchmark::Counter (double (state.iterations()) * blockSize * 1e-9,
                                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void registerEngineAloneBenchmarks()
{
    for (int engine : everyEngine())
        benchmark::RegisterBenchmark ("engineAlone", engineAlone)->Arg (engine);
}

const bool registered = [] {
    registerProcessBlockBenchmarks();
    registerEngineAloneBenchmarks();
    return true;
}();
} // namespace
