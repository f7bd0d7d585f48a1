#pragma once

// The wet signal's spectrum for the editor. The audio thread gathers the wet output in two rings
// and, once per 4096 new samples, analyses one windowed frame per channel and publishes a smoothed
// dB spectrum through a double buffer. Everything is sized in prepare: push never allocates, locks
// or waits.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <vector>

class AnalysisFeed
{
public:
    static constexpr int fftOrder = 12;
    static constexpr int fftSize = 1 << fftOrder;     // 4096
    static constexpr int ringSize = 2 * fftSize;      // 8192
    static constexpr int numBins = fftSize / 2 + 1;   // 2049, bin k at k * sampleRate / 4096
    static constexpr float silenceDb = -120.0f;

    AnalysisFeed() = default;

    // Not concurrent with push. Keeps the fifo's positions.
    void prepare (double newSampleRate);

    // Audio thread: the first numSamples of the wet buffer; a mono buffer feeds both rings.
    void push (const juce::AudioBuffer<float>& wet, int numSamples) noexcept;

    // Message thread (one reader): copies the front spectrum into destination, resized to match.
    // Never blocks the audio thread: while the copy runs, the writer leaves that buffer alone.
    void copySpectrum (std::vector<float>& destination) const;

    // Message thread: a display that shows the spectrum says so while it exists. Nobody showing
    // it, the chain skips the feed and its transforms altogether.
    void addViewer() noexcept { viewers.fetch_add (1, std::memory_order_relaxed); }
    void removeViewer() noexcept { viewers.fetch_sub (1, std::memory_order_relaxed); }
    bool isViewed() const noexcept { return viewers.load (std::memory_order_relaxed) > 0; }

    // Audio thread: forgets what the rings held, so that a display opened again starts from the
    // audio that follows, not from what played when it last closed.
    void startFresh() noexcept { fifo.reset(); }

    double getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }
    int framesAnalysed() const noexcept { return frames.load (std::memory_order_relaxed); }

    const float spectrumRangeDb = 90.0f;  // the display's span: 0 dB at the top, -90 dB at the bottom
    const float smoothing = 0.85f;        // per-frame release factor

private:
    void analyseFrame() noexcept;
    void readFrame (const std::vector<float>& ring, std::vector<float>& work, int start1, int size1, int start2, int size2) noexcept;

    juce::dsp::FFT fft { fftOrder };
    juce::dsp::WindowingFunction<float> window { size_t (fftSize), juce::dsp::WindowingFunction<float>::blackmanHarris, true };
    std::atomic<double> sampleRate { 44100.0 };
    juce::AbstractFifo fifo { ringSize };
    std::vector<float> ringLeft, ringRight;
    std::array<std::vector<float>, 2> spectra;
    std::atomic<int> frontIndex { 0 };
    std::vector<float> workLeft, workRight;
    // Both windowed channels as one complex frame (left real, right imaginary): one transform
    // serves both, which halves the work of the block that analyses a frame.
    std::vector<juce::dsp::Complex<float>> packedFrame, packedSpectrum;
    std::vector<float> smoothed;

    // Which spectrum the reader is copying, -1 when none. A frame that would overwrite it is not
    // published (the next one is): the reader can never make the audio thread wait.
    mutable std::atomic<int> readerHolds { -1 };
    std::atomic<int> frames { 0 };
    std::atomic<int> viewers { 0 };

    JUCE_DECLARE_NON_COPYABLE (AnalysisFeed)
};
