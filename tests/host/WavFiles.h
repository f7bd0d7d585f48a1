#pragma once

// 32-bit float WAV files for the host and DAW tests that hand audio to the renderer or Ardour and
// read back what they made.

#include "core/AudioWriterCompat.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

inline bool writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate = 48000.0)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    const auto writer = cvn::createAudioWriter (wav, stream, { rate, buffer.getNumChannels(), 32, true });
    return writer != nullptr && writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

inline juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    juce::AudioBuffer<float> buffer;
    if (reader == nullptr)
        return buffer;
    buffer.setSize (int (reader->numChannels), int (reader->lengthInSamples));
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}
