// Writes a short synthetic test signal for the demo render: a bass line, a chord pad and a
// noise-burst beat, so that every engine has lows, mids and transients to work on.
// Usage: emberforge-demo-signal OUT.wav [seconds]

#include "core/AudioWriterCompat.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>

namespace
{
constexpr double rate = 48000.0;
constexpr double pi = 3.14159265358979323846;

// Rises in a straight line from 0 to 1 over the attack, then falls exponentially: one decay time
// after the peak it is down to about 0.37. Times are in seconds from the start of the beat.
float envelope (double t, double attack, double decay)
{
    return float (t < attack ? t / attack : std::exp (-(t - attack) / decay));
}

void synthesise (juce::AudioBuffer<float>& buffer)
{
    const double beat = 0.5; // 120 BPM
    const double bassNotes[] = { 55.0, 55.0, 65.41, 49.0 };
    const double chord[] = { 220.0, 261.63, 329.63 };
    // The fixed seed yields the same noise on each run, so the signal depends only on its length.
    juce::Random random (42);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const double t = i / rate;
        const int beatIndex = int (t / beat);
        const double inBeat = t - beatIndex * beat;

        // A note lasts two beats and the line repeats after eight, so the default four seconds
        // hold it once. At t = 2.6 the beat index is 5, which picks entry 2, 65.41 Hz.
        const double bassFrequency = bassNotes[(beatIndex / 2) % 4];
        const float bass = 0.35f * envelope (inBeat, 0.005, 0.35) * float (std::sin (2.0 * pi * bassFrequency * t));

        float pad = 0.0f;
        for (double f : chord)
            pad += 0.06f * float (std::sin (2.0 * pi * f * t) + 0.3 * std::sin (4.0 * pi * f * t));

        const bool offBeat = (beatIndex % 2) == 1;
        const float hit = (offBeat ? 0.25f : 0.15f) * envelope (inBeat, 0.001, offBeat ? 0.06 : 0.02)
                          * (random.nextFloat() * 2.0f - 1.0f);

        // The left channel is the louder one and still cannot clip: at most 0.35 bass + 0.257 pad
        // + 0.25 noise = 0.857.
        buffer.setSample (0, i, bass + pad * 1.1f + hit);
        buffer.setSample (1, i, bass + pad * 0.9f + hit * 0.8f);
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: emberforge-demo-signal OUT.wav [seconds]\n";
        return 2;
    }
    // Text that is not a number reads as 0 and is raised to 0.5.
    const double seconds = argc > 2 ? juce::jlimit (0.5, 60.0, juce::String (argv[2]).getDoubleValue()) : 4.0;

    juce::AudioBuffer<float> buffer (2, int (seconds * rate));
    synthesise (buffer);

    const juce::File out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    // A stream opened on an existing file would append to it, so the old file has to go first.
    out.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (out.createOutputStream().release());
    if (stream == nullptr)
    {
        std::cerr << "emberforge-demo-signal: cannot write " << out.getFullPathName() << "\n";
        return 1;
    }
    juce::WavAudioFormat wav;
    const auto writer = cvn::createAudioWriter (wav, stream, { rate, 2, 24 });
    if (writer == nullptr)
        return 1;
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()) ? 0 : 1;
}
