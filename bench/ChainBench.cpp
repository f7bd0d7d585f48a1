// Real-time factor of the whole processBlock: seconds of stereo audio processed per second of CPU.

#include "core/AutoGain.h"
#include "core/EmberforgeProcessor.h"
#include "core/EngineTable.h"
#include "core/ParamLayout.h"
#include "dsp/HalfBandDesign.h"

#include "BenchSupport.h"
#include "support/DrivenSettings.h"

#include <array>
#include <chrono>

namespace
{
using bench::blockSize;
using bench::rate;

struct BenchProcessor
{
    EmberforgeProcessor processor;
    juce::AudioBuffer<float> buffer = bench::noiseBlock();
    juce::MidiBuffer midi;

    void set (const char* id, float value) { ParamLayout::setRealValue (*processor.apvts.getParameter (id), value); }

    void prepare()
    {
        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
    }

    void run (benchmark::State& state)
    {
        for (auto _ : state)
        {
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed (state.iterations() * blockSize);
        state.counters["realtime_x"] = bench::realtimeFactor (state);
    }
};

// The chain around a pass-through engine: gate off, flat EQ.
void chainPassThrough (benchmark::State& state)
{
    BenchProcessor b;
    b.set ("engine", 3.0f);
    b.set ("oversample", float (state.range (0)));
    b.prepare();
    b.run (state);
}
BENCHMARK (chainPassThrough)->DenseRange (0, 3)->ArgName ("oversample");

// Auto Gain's cost beside the same chain without it, for every engine driven and around the
// pass-through engine (where the chain itself costs least), at oversampling Off and 4x. Two
// processors, one with Auto Gain and one without, take the same fresh block in turn and each is
// timed on its own: a machine whose speed drifts between runs (a shared or throttled one) moves
// both alike, so the ratio holds where two separate runs disagree by more than the 5 % asked.
// Each block is new noise, so neither chain runs on its own output fed back.
void chainAutoGainPaired (benchmark::State& state, bool driven)
{
    const int engine = int (state.range (0));
    std::array<BenchProcessor, 2> chains; // [0] without Auto Gain, [1] with it
    for (size_t i = 0; i < chains.size(); ++i)
    {
        auto& b = chains[i];
        b.set ("engine", float (engine));
        if (driven)
            for (const auto& [id, value] : drivenSettings (engine))
                b.set (id.c_str(), value);
        b.set ("oversample", float (state.range (1)));
        b.set ("autoGain", float (i));
        b.prepare();
    }
    const auto input = bench::noiseBlock();
    std::array<double, 2> seconds {};
    const auto timedBlock = [&] (size_t i) {
        auto& b = chains[i];
        for (int ch = 0; ch < 2; ++ch)
            b.buffer.copyFrom (ch, 0, input, ch, 0, bench::blockSize);
        const auto start = std::chrono::steady_clock::now();
        b.processor.processBlock (b.buffer, b.midi);
        benchmark::DoNotOptimize (b.buffer.getReadPointer (0));
        benchmark::ClobberMemory();
        seconds[i] += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    };
    for (int warm = 0; warm < 200; ++warm) // past the first approach, as a session runs it
        for (size_t i = 0; i < chains.size(); ++i)
            timedBlock (i);
    seconds = {};

    // Which chain goes first alternates: an engine whose branches follow its input (Bitcrush's
    // holds) runs cheaper right after the other chain has trained the branch predictor on the
    // same block, which favoured the second chain by 15 % with Auto Gain off in both.
    size_t first = 0;
    for (auto _ : state)
    {
        timedBlock (first);
        timedBlock (1 - first);
        first = 1 - first;
    }
    const double blocks = double (state.iterations());
    state.SetLabel (engineTable[size_t (engine)].name);
    state.counters["off_us"] = seconds[0] / blocks * 1e6;
    state.counters["on_us"] = seconds[1] / blocks * 1e6;
    state.counters["dearer_percent"] = (seconds[1] / seconds[0] - 1.0) * 100.0;
}
BENCHMARK_CAPTURE (chainAutoGainPaired, passThrough, false)->ArgsProduct ({ { 3 }, { 0, 2 } })->ArgNames ({ "engine", "oversample" });
BENCHMARK_CAPTURE (chainAutoGainPaired, driven, true)
    ->ArgsProduct ({ benchmark::CreateDenseRange (0, numEngines - 1, 1), { 0, 2 } })
    ->ArgNames ({ "engine", "oversample" });

// Auto Gain's own share of a block: the input kept, both signals K-weighted and gathered, the
// gain applied.
void autoGainAlone (benchmark::State& state)
{
    AutoGain autoGain;
    autoGain.prepare (rate, blockSize);
    const auto input = bench::noiseBlock();
    auto output = bench::noiseBlock (blockSize, 9);
    juce::ScopedNoDenormals noDenormals;
    for (auto _ : state)
    {
        autoGain.takeInput (input.getReadPointer (0), input.getReadPointer (1), blockSize);
        autoGain.process (output.getWritePointer (0), output.getWritePointer (1), blockSize);
        benchmark::DoNotOptimize (output.getReadPointer (0));
        benchmark::ClobberMemory();
    }
    state.counters["realtime_x"] = bench::realtimeFactor (state);
}
BENCHMARK (autoGainAlone);

// The framework's oversampler alone, up and down, for the cost the chain adds on top of it.
void frameworkOversamplerOnly (benchmark::State& state)
{
    const int stages = int (state.range (0));
    juce::dsp::Oversampling<float> os (2, size_t (stages), juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, false);
    os.initProcessing (blockSize);
    auto buffer = bench::noiseBlock();
    juce::ScopedNoDenormals noDenormals;
    for (auto _ : state)
    {
        juce::dsp::AudioBlock<float> block (buffer);
        auto up = os.processSamplesUp (block);
        benchmark::DoNotOptimize (up.getChannelPointer (0));
        os.processSamplesDown (block);
        benchmark::ClobberMemory();
    }
    state.counters["realtime_x"] = bench::realtimeFactor (state);
}
BENCHMARK (frameworkOversamplerOnly)->DenseRange (1, 3)->ArgName ("oversample");

// Ours, the chain's, on the same work: the framework's filters, up and down.
template <typename Oversampler>
void ourOversamplerOnly (benchmark::State& state)
{
    Oversampler os;
    const auto design = frameworkHalfBandDesign (int (state.range (0)));
    os.prepare (design, blockSize);
    // The filters' multiplies per host sample and channel: stage s runs 2^s times per host sample,
    // its up half one per outer tap and one for the centre, its down half the same.
    double multiplies = 0.0;
    for (size_t s = 0; s < design.stages.size(); ++s)
        multiplies += double (1 << s) * double (design.stages[s].up.outer.size() + design.stages[s].down.outer.size() + 2);
    state.counters["mul_per_sample_ch"] = multiplies;
    auto buffer = bench::noiseBlock();
    juce::ScopedNoDenormals noDenormals;
    for (auto _ : state)
    {
        os.processUp (buffer.getReadPointer (0), buffer.getReadPointer (1), blockSize);
        benchmark::DoNotOptimize (os.upLeft());
        os.processDown (buffer.getWritePointer (0), buffer.getWritePointer (1), blockSize);
        benchmark::ClobberMemory();
    }
    state.counters["realtime_x"] = bench::realtimeFactor (state);
}
BENCHMARK (ourOversamplerOnly<HalfBandOversampler>)->DenseRange (1, 3)->ArgName ("oversample");
// The same code without SIMD: what the lanes buy.
BENCHMARK (ourOversamplerOnly<HalfBandOversamplerOf<lanes::Scalar>>)->DenseRange (1, 3)->ArgName ("oversample");

// Gate on and every EQ band active, on top of the pass-through chain.
void chainWithGateAndEq (benchmark::State& state)
{
    BenchProcessor b;
    b.set ("engine", 3.0f);
    b.set ("oversample", 0.0f);
    b.set ("gateOn", 1.0f);
    b.set ("eq1_gain", 4.0f);
    b.set ("eq2_gain", -3.0f);
    b.set ("eq3_gain", 2.0f);
    b.prepare();
    b.run (state);
}
BENCHMARK (chainWithGateAndEq);
} // namespace
