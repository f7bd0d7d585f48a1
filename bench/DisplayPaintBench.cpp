// What each display costs the message thread per paint (software renderer, at its size in the
// editor, with live data): times 30 for the cost per second of a display repainting every tick.

#include "core/EmberforgeProcessor.h"
#include "core/ParamLayout.h"
#include "ui/GainMeter.h"
#include "ui/GateScope.h"
#include "ui/WetEQDisplay.h"

#include "BenchSupport.h"

#include <chrono>

namespace
{
// Runs 64 blocks of 512 samples, about 0.68 s at 48 kHz, through the processor on construction, so
// a benchmark that builds one before its loop keeps this work out of its timing.
struct PlayingProcessor
{
    EmberforgeProcessor processor;

    PlayingProcessor()
    {
        ParamLayout::setRealValue (*processor.apvts.getParameter ("gateOn"), 1.0f);
        ParamLayout::setRealValue (*processor.apvts.getParameter ("eq1_gain"), 4.0f);
        processor.prepareToPlay (bench::rate, bench::blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < 64; ++b)
        {
            // The block index seeds the noise, so successive blocks differ and no block is the
            // processor's own output fed back.
            auto buffer = bench::noiseBlock (bench::blockSize, unsigned (b));
            processor.processBlock (buffer, midi);
        }
    }
};

// The component needs its size set beforehand, since the image takes its dimensions from it.
void paintRepeatedly (benchmark::State& state, juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        juce::Graphics g (image);
        c.paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }
    // The clock spans the whole loop, including building each Graphics; the floor of 1 avoids a
    // division by zero.
    const double msPerPaint = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count()
                              / double (std::max<benchmark::IterationCount> (1, state.iterations()));
    state.counters["ms_per_paint"] = msPerPaint;
    // For example, 2 ms per paint gives 60 ms of each second.
    state.counters["ms_per_second_at_30_paints"] = 30.0 * msPerPaint;
}

void wetEqDisplayPaint (benchmark::State& state)
{
    PlayingProcessor p;
    WetEQDisplay display (p.processor);
    display.setSize (624, 300);
    display.setVisible (true);
    // Called once ahead of the loop, so its cost stays out of the paint figure; wetEqDisplayTick
    // times it instead.
    display.refresh();
    paintRepeatedly (state, display);
}
BENCHMARK (wetEqDisplayPaint);

void wetEqDisplayTick (benchmark::State& state)
{
    PlayingProcessor p;
    WetEQDisplay display (p.processor);
    display.setSize (624, 300);
    int band = 0;
    for (auto _ : state)
    {
        // A band moving every tick: the curve is recomputed each time.
        ParamLayout::setRealValue (*p.processor.apvts.getParameter ("eq2_gain"), float (band++ % 12));
        // The gain cycles through 0 to 11 dB, so each call follows a changed value, the wrap from
        // 11 to 0 included.
        benchmark::DoNotOptimize (display.refresh());
    }
}
BENCHMARK (wetEqDisplayTick);

void gateScopePaint (benchmark::State& state)
{
    PlayingProcessor p;
    GateScope scope (p.processor.inputGate(), p.processor.apvts);
    scope.setSize (624, 300);
    scope.setVisible (true);
    paintRepeatedly (state, scope);
}
BENCHMARK (gateScopePaint);

void gainMeterPaint (benchmark::State& state)
{
    // Declared before the meter, so they are destroyed after it.
    std::atomic<float> lo { -6.0f }, hi { 3.0f };
    GainMeter meter (lo, hi);
    meter.setSize (46, 300);
    meter.setVisible (true);
    // Called by hand because no message loop runs inside this function to fire the timer.
    meter.timerCallback();
    paintRepeatedly (state, meter);
}
BENCHMARK (gainMeterPaint);
} // namespace
