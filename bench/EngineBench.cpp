// Per engine: the whole processBlock at "Off" and at the engine's recommended oversampling, driven
// and at its neutral setting, and the engine alone in nanoseconds per stereo sample.

#include "core/EmberforgeProcessor.h"
#include "support/ProcessorProbe.h"
#include "core/ParamLayout.h"

#include "BenchSupport.h"

#include <utility>
#include <vector>

namespace
{
using bench::blockSize;
using bench::rate;

struct DrivenSetting
{
    int engine;
    std::vector<std::pair<const char*, float>> settings;
};

// A busy setting per engine with a model: every stage of its chain is active.
const std::vector<DrivenSetting>& drivenSettings()
{
    static const std::vector<DrivenSetting> list {
        { 0, { { "taDrive", 60.0f }, { "taBump", 30.0f }, { "taTone", 20.0f }, { "taBias", -20.0f } } },
        { 1, { { "tpDrive", 60.0f }, { "tpWarmth", 40.0f }, { "tpTone", 15.0f }, { "tpBias", 20.0f } } },
        { 2, { { "pwDrive", 60.0f }, { "pwSag", 50.0f }, { "pwPresence", 20.0f }, { "pwBias", 10.0f } } },
    };
    return list;
}

// Args: index into drivenSettings(), oversampling (-1: the engine's recommendation), driven (0/1).
void engineProcessBlock (benchmark::State& state)
{
    const auto& setting = drivenSettings()[size_t (state.range (0))];
    const int oversample = state.range (1) < 0 ? engineTable[size_t (setting.engine)].recommendedOversampling : int (state.range (1));

    EmberforgeProcessor processor;
    auto set = [&] (const char* id, float v) { ParamLayout::setRealValue (*processor.apvts.getParameter (id), v); };
    set ("engine", float (setting.engine));
    set ("oversample", float (oversample));
    if (state.range (2) != 0)
        for (const auto& [id, value] : setting.settings)
            set (id, value);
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
    state.SetLabel (std::string (engineTable[size_t (setting.engine)].name) + (state.range (2) != 0 ? " driven" : " neutral")
                    + " os=" + std::to_string (oversample));
    state.counters["realtime_x"] = bench::realtimeFactor (state);
}

void registerProcessBlockBenchmarks()
{
    for (int i = 0; i < int (drivenSettings().size()); ++i)
        for (int os : { 0, -1 })
            for (int driven : { 1, 0 })
                benchmark::RegisterBenchmark ("engineProcessBlock", engineProcessBlock)->Args ({ i, os, driven });
}

// The engine alone, driven, at the host rate: nanoseconds per stereo sample.
void engineAlone (benchmark::State& state)
{
    const auto& setting = drivenSettings()[size_t (state.range (0))];
    EmberforgeProcessor processor; // owns the parameter tree the record is built from
    for (const auto& [id, value] : setting.settings)
        ParamLayout::setRealValue (*processor.apvts.getParameter (id), value);
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    const auto input = bench::noiseBlock (blockSize, 11);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::ScopedNoDenormals noDenormals;
    ProcessorProbe::engines (processor).visit (setting.engine, [&] (auto& slot) {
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
    state.SetLabel (engineTable[size_t (setting.engine)].name);
    state.counters["ns_per_stereo_sample"] = benchmark::Counter (double (state.iterations()) * blockSize * 1e-9,
                                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void registerEngineAloneBenchmarks()
{
    for (int i = 0; i < int (drivenSettings().size()); ++i)
        benchmark::RegisterBenchmark ("engineAlone", engineAlone)->Arg (i);
}

const bool registered = [] {
    registerProcessBlockBenchmarks();
    registerEngineAloneBenchmarks();
    return true;
}();
} // namespace
