#pragma once

// A processor driven the way a host drives it, for the chain, state and EQ tests.

#include "core/EmberforgeProcessor.h"
#include "core/ParamLayout.h"
#include "core/ParamTable.h"

#include <cmath>
#include <memory>
#include <random>
#include <vector>

struct ProcessorHarness
{
    std::unique_ptr<EmberforgeProcessor> processor = std::make_unique<EmberforgeProcessor>();

    void set (const char* id, float realValue)
    {
        auto* p = processor->apvts.getParameter (id);
        if (p == nullptr)
            throw std::runtime_error (std::string ("no parameter ") + id);
        ParamLayout::setRealValue (*p, realValue);
    }

    float get (const char* id) const { return processor->apvts.getRawParameterValue (id)->load(); }

    // Every parameter's real value, in table order; a choice or bool as the index it selects, since a
    // framework may hold choice k as a value a hair away from k.
    std::vector<float> allValues() const
    {
        std::vector<float> values;
        for (const auto& spec : paramTable())
        {
            const float v = get (spec.id.c_str());
            const int choices = spec.kind == ParamKind::choice ? int (spec.choices.size()) : 2;
            values.push_back (spec.kind == ParamKind::floating ? v : float (choiceIndexFromRaw (v, choices)));
        }
        return values;
    }

    void prepare (double rate = 48000.0, int block = 512)
    {
        processor->setRateAndBufferSizeDetails (rate, block);
        processor->prepareToPlay (rate, block);
    }

    // Runs a whole stereo signal through in blocks; returns the output.
    std::vector<std::vector<float>> run (const std::vector<std::vector<float>>& input, int blockSize)
    {
        const int total = int (input[0].size());
        std::vector<std::vector<float>> output (2, std::vector<float> (size_t (total)));
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int start = 0; start < total; start += blockSize)
        {
            const int n = std::min (blockSize, total - start);
            buffer.setSize (2, n, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, input[size_t (ch)].data() + start, n);
            processor->processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                std::copy (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + n, output[size_t (ch)].begin() + start);
        }
        return output;
    }
};

inline std::vector<std::vector<float>> noiseSignal (int length, float level = 0.5f, unsigned seed = 1)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> dist (-level, level);
    std::vector<std::vector<float>> signal (2, std::vector<float> (size_t (length)));
    for (auto& channel : signal)
        for (auto& s : channel)
            s = dist (random);
    return signal;
}

inline std::vector<std::vector<float>> sineSignal (int length, double frequency, double rate, float level = 0.5f)
{
    std::vector<std::vector<float>> signal (2, std::vector<float> (size_t (length)));
    for (int i = 0; i < length; ++i)
    {
        const float v = level * float (std::sin (2.0 * 3.14159265358979323846 * frequency * i / rate));
        signal[0][size_t (i)] = v;
        signal[1][size_t (i)] = v;
    }
    return signal;
}

// The processor's saved state, as a host would keep it, and that state handed back.
inline juce::MemoryBlock stateOf (EmberforgeProcessor& processor)
{
    juce::MemoryBlock bytes;
    processor.getStateInformation (bytes);
    return bytes;
}

inline void restore (EmberforgeProcessor& processor, const juce::MemoryBlock& bytes)
{
    processor.setStateInformation (bytes.getData(), int (bytes.getSize()));
}
