#include "AnalysisFeed.h"

#include <algorithm>
#include <cmath>

void AnalysisFeed::prepare (double newSampleRate)
{
    sampleRate.store (newSampleRate, std::memory_order_relaxed);
    ringLeft.assign (size_t (ringSize), 0.0f);
    ringRight.assign (size_t (ringSize), 0.0f);
    workLeft.assign (size_t (ringSize), 0.0f);
    workRight.assign (size_t (ringSize), 0.0f);
    packedFrame.assign (size_t (fftSize), {});
    packedSpectrum.assign (size_t (fftSize), {});
    smoothed.assign (size_t (numBins), silenceDb);
    for (auto& s : spectra)
        s.assign (size_t (numBins), silenceDb);
}

void AnalysisFeed::push (const juce::AudioBuffer<float>& wet, int numSamples) noexcept
{
    if (ringLeft.empty() || wet.getNumChannels() < 1 || numSamples <= 0)
        return;

    const float* left = wet.getReadPointer (0);
    const float* right = wet.getReadPointer (wet.getNumChannels() > 1 ? 1 : 0);

    int start1, size1, start2, size2;
    fifo.prepareToWrite (numSamples, start1, size1, start2, size2);
    std::copy (left, left + size1, ringLeft.begin() + start1);
    std::copy (right, right + size1, ringRight.begin() + start1);
    std::copy (left + size1, left + size1 + size2, ringLeft.begin() + start2);
    std::copy (right + size1, right + size1 + size2, ringRight.begin() + start2);
    fifo.finishedWrite (size1 + size2);

    if (fifo.getNumReady() >= fftSize)
        analyseFrame();
}

void AnalysisFeed::readFrame (const std::vector<float>& ring, std::vector<float>& work, int start1, int size1, int start2, int size2) noexcept
{
    std::copy (ring.begin() + start1, ring.begin() + start1 + size1, work.begin());
    std::copy (ring.begin() + start2, ring.begin() + start2 + size2, work.begin() + size1);
    window.multiplyWithWindowingTable (work.data(), size_t (fftSize));
}

void AnalysisFeed::analyseFrame() noexcept
{
    int start1, size1, start2, size2;
    fifo.prepareToRead (fftSize, start1, size1, start2, size2);
    readFrame (ringLeft, workLeft, start1, size1, start2, size2);
    readFrame (ringRight, workRight, start1, size1, start2, size2);
    fifo.finishedRead (size1 + size2);

    for (int n = 0; n < fftSize; ++n)
        packedFrame[size_t (n)] = { workLeft[size_t (n)], workRight[size_t (n)] };
    fft.perform (packedFrame.data(), packedSpectrum.data(), false);

    // Only this thread writes frontIndex, so a relaxed load reads its own last store.
    const int back = 1 - frontIndex.load (std::memory_order_relaxed);
    const bool publish = readerHolds.load (std::memory_order_seq_cst) != back;
    float* out = spectra[size_t (back)].data();

    // For the packed frame z = l + j r, the two channels' spectra are L = (Z[k] + Z*[N-k]) / 2 and
    // R = (Z[k] - Z*[N-k]) / 2j, so |L|^2 + |R|^2 = (|Z[k]|^2 + |Z[N-k]|^2) / 2: the mean power of
    // the channels needs no separation. The window's sum is 4096, so a full-scale sine at a bin
    // centre has magnitude 2048: 0 dB.
    constexpr float magnitudeScale = 1.0f / float (fftSize / 2);
    for (int k = 0; k < numBins; ++k)
    {
        const auto z = packedSpectrum[size_t (k)];
        const auto mirrored = packedSpectrum[size_t ((fftSize - k) & (fftSize - 1))];
        const float channelPower = (std::norm (z) + std::norm (mirrored)) * 0.5f;
        const float a = std::sqrt (channelPower / 2.0f) * magnitudeScale;
        const float d = a > 0.0f ? std::max (20.0f * std::log10 (a), silenceDb) : silenceDb;
        const float s = smoothing * smoothed[size_t (k)] + (1.0f - smoothing) * d;
        smoothed[size_t (k)] = std::max (s, d); // a rise shows at once, a fall decays
        if (publish)
            out[k] = smoothed[size_t (k)];
    }

    if (publish)
        frontIndex.exchange (back, std::memory_order_seq_cst);
    frames.fetch_add (1, std::memory_order_relaxed);
}

void AnalysisFeed::copySpectrum (std::vector<float>& destination) const
{
    // Announce the buffer, then make sure it is still the front one: once both agree the writer
    // sees the claim before it could next choose that buffer as its back buffer.
    int front = frontIndex.load (std::memory_order_seq_cst);
    for (;;)
    {
        readerHolds.store (front, std::memory_order_seq_cst);
        const int now = frontIndex.load (std::memory_order_seq_cst);
        if (now == front)
            break;
        front = now;
    }
    const auto& source = spectra[size_t (front)];
    destination.assign (source.begin(), source.end());
    readerHolds.store (-1, std::memory_order_release);
}
