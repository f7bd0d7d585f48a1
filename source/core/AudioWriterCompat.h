#pragma once

// Creating an audio file writer, whose call changed shape between framework versions 7 and 8,
// in one place, so that the tools and tests read the same on both.

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace cvn
{
struct AudioWriterSettings
{
    double sampleRate;
    int channels;
    int bitsPerSample;
    bool floatingPoint = false;   // 32-bit IEEE float instead of integers, where the format has it
};

// On success the writer owns the stream and `stream` is empty; on failure `stream` is left as it
// was, so the caller can still use or close it.
inline std::unique_ptr<juce::AudioFormatWriter> createAudioWriter (juce::AudioFormat& format,
                                                                   std::unique_ptr<juce::OutputStream>& stream,
                                                                   const AudioWriterSettings& settings)
{
    if (stream == nullptr)
        return nullptr;
   #if JUCE_MAJOR_VERSION >= 8
    using SampleFormat = juce::AudioFormatWriterOptions::SampleFormat;
    const auto options = juce::AudioFormatWriterOptions()
                             .withSampleRate (settings.sampleRate)
                             .withNumChannels (settings.channels)
                             .withBitsPerSample (settings.bitsPerSample)
                             .withSampleFormat (settings.floatingPoint ? SampleFormat::floatingPoint : SampleFormat::integral);
    return format.createWriterFor (stream, options);
   #else
    // Version 7 has no choice of sample format: its WAV writer stores 32 bits as float.
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), settings.sampleRate,
                                                                             unsigned (settings.channels),
                                                                             settings.bitsPerSample, {}, 0));
    if (writer != nullptr)
        stream.release();
    return writer;
   #endif
}
} // namespace cvn
