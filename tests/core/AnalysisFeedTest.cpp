// The wet spectrum the editor draws: levels of known signals, the frame cadence, the ring's limit,
// the release smoothing, mono feeding, no allocation on the audio thread, and torn-free reading
// while another thread pushes.

#include "ProcessorHarness.h"
#include "support/AllocationCounter.h"

#include "core/AnalysisFeed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <sys/resource.h>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int frame = AnalysisFeed::fftSize;

double binFrequency (int k) { return k * rate / frame; }

juce::AudioBuffer<float> sineBlock (int n, double hz, float amplitude, int channels = 2, int64_t start = 0)
{
    juce::AudioBuffer<float> b (channels, n);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
            b.setSample (ch, i, amplitude * float (std::sin (2.0 * juce::MathConstants<double>::pi * hz * double (start + i) / rate)));
    return b;
}

std::vector<float> spectrumOf (const AnalysisFeed& feed)
{
    std::vector<float> s;
    feed.copySpectrum (s);
    return s;
}

struct Feed : ::testing::Test
{
    AnalysisFeed feed;
    void SetUp() override { feed.prepare (rate); }
    void push (const juce::AudioBuffer<float>& b) { feed.push (b, b.getNumSamples()); }
};
} // namespace

TEST_F (Feed, BeforeTheFirstFrameEveryBinReadsSilence)
{
    auto s = spectrumOf (feed);
    ASSERT_EQ (int (s.size()), AnalysisFeed::numBins);
    for (float v : s)
        ASSERT_EQ (v, -120.0f);

    push (sineBlock (frame - 1, binFrequency (100), 1.0f));
    EXPECT_EQ (feed.framesAnalysed(), 0);
    EXPECT_EQ (spectrumOf (feed)[100], -120.0f) << "no frame before 4096 samples";
}

// A full-scale sine at a bin centre reads about 0 dB; halving it reads -6 dB; far bins stay low.
TEST_F (Feed, ASineAtABinCentreReadsItsLevel)
{
    struct Case
    {
        int bin;
        float amplitude;
        float expectedDb;
    };
    for (const Case c : { Case { 100, 1.0f, 0.0f }, Case { 100, 0.5f, -6.02f }, Case { 853, 0.1f, -20.0f } })
    {
        AnalysisFeed f;
        f.prepare (rate);
        const auto b = sineBlock (frame, binFrequency (c.bin), c.amplitude);
        f.push (b, frame);
        ASSERT_EQ (f.framesAnalysed(), 1);
        const auto s = spectrumOf (f);
        EXPECT_NEAR (s[size_t (c.bin)], c.expectedDb, 0.05) << "bin " << c.bin;
        EXPECT_LT (s[size_t (c.bin + 40)], c.expectedDb - 90.0f) << "leakage far from the tone";
        EXPECT_EQ (std::max_element (s.begin(), s.end()) - s.begin(), c.bin);
    }
}

// Frames do not overlap: every 4096 samples one, whatever the block size.
TEST_F (Feed, OneFramePer4096SamplesAcrossBlockSizes)
{
    for (const int block : { 1, 64, 100, 4096 })
    {
        AnalysisFeed f;
        f.prepare (rate);
        const auto b = sineBlock (block, 1000.0, 0.5f);
        int pushed = 0;
        while (pushed + block <= 3 * frame + 17)
        {
            f.push (b, block);
            pushed += block;
        }
        EXPECT_EQ (f.framesAnalysed(), pushed / frame) << "block " << block;
    }
}

// A block beyond the ring's free space keeps only free space - 1 samples: one 10000-sample push
// holds 8191, so it analyses one frame and the second needs exactly one more sample.
TEST_F (Feed, ABlockLargerThanTheRingKeepsOnlyWhatFits)
{
    push (sineBlock (10000, 1000.0, 0.5f));
    EXPECT_EQ (feed.framesAnalysed(), 1);
    push (sineBlock (1, 1000.0, 0.5f));
    EXPECT_EQ (feed.framesAnalysed(), 2) << "4095 kept + 1";
}

// A rise shows at once; a fall decays by 0.85 per frame towards the new level.
TEST_F (Feed, LoudThenSilentFallsByTheReleaseFactor)
{
    push (sineBlock (frame, binFrequency (200), 1.0f));
    float expected = spectrumOf (feed)[200];
    juce::AudioBuffer<float> zeros (2, frame);
    zeros.clear();
    for (int f = 0; f < 5; ++f)
    {
        push (zeros);
        expected = 0.85f * expected + 0.15f * -120.0f;
        EXPECT_NEAR (spectrumOf (feed)[200], expected, 1e-3) << "frame " << f;
    }
    for (int f = 0; f < 200; ++f)
        push (zeros);
    for (float v : spectrumOf (feed))
        ASSERT_NEAR (v, -120.0f, 1e-3);
}

// Mono feeds channel 0 to both rings; a stereo sine with a silent right channel reads 3 dB lower.
TEST_F (Feed, AMonoBufferFeedsBothChannels)
{
    AnalysisFeed mono, oneSided;
    mono.prepare (rate);
    oneSided.prepare (rate);
    const auto m = sineBlock (frame, binFrequency (300), 0.5f, 1);
    auto s = sineBlock (frame, binFrequency (300), 0.5f, 2);
    s.clear (1, 0, frame);
    mono.push (m, frame);
    oneSided.push (s, frame);
    push (sineBlock (frame, binFrequency (300), 0.5f, 2));
    EXPECT_EQ (spectrumOf (mono), spectrumOf (feed));
    EXPECT_NEAR (spectrumOf (feed)[300] - spectrumOf (oneSided)[300], 3.01f, 0.01f);
}

TEST_F (Feed, PrepareKeepsTheFifoPositionsAndResetsTheSpectra)
{
    push (sineBlock (frame + 1000, binFrequency (100), 1.0f));
    ASSERT_GT (spectrumOf (feed)[100], -1.0f);
    feed.prepare (44100.0);
    EXPECT_EQ (feed.getSampleRate(), 44100.0);
    EXPECT_EQ (spectrumOf (feed)[100], -120.0f);
    push (sineBlock (frame - 1000, 1000.0, 0.0f));
    EXPECT_EQ (feed.framesAnalysed(), 2) << "the 1000 samples held before prepare still count";
}

// The pushes, the frame analysis among them, allocate nothing.
TEST_F (Feed, PushAllocatesNothing)
{
    const auto b = sineBlock (512, 1000.0, 0.5f);
    AllocationCounter counter;
    for (int i = 0; i < 64; ++i)
        feed.push (b, 512);
    EXPECT_EQ (counter.count(), 0);
    EXPECT_EQ (feed.framesAnalysed(), 8);
}

// The processor pushes its wet output: a tone through a neutral chain shows at its bin, at the
// host rate the feed was prepared for.
TEST (FeedInTheChain, TheProcessorPublishesItsWetSpectrum)
{
    ProcessorHarness h;
    h.set ("engine", 3.0f);
    h.set ("tfDrive", 0.0f);
    h.prepare (rate, 512);
    EXPECT_EQ (h.processor->analysisFeed.getSampleRate(), rate);
    juce::MidiBuffer midi;
    const auto play = [&] (int blocks) {
        for (int block = 0; block < blocks; ++block)
        {
            auto b = sineBlock (512, binFrequency (64), 0.5f, 2, int64_t (block) * 512);
            h.processor->processBlock (b, midi);
        }
    };
    play (16);
    EXPECT_EQ (h.processor->analysisFeed.framesAnalysed(), 0) << "nobody shows the spectrum: no transform";

    h.processor->analysisFeed.addViewer(); // as the EQ display does while it exists
    play (16);
    EXPECT_EQ (h.processor->analysisFeed.framesAnalysed(), 2);
    const auto s = spectrumOf (h.processor->analysisFeed);
    EXPECT_EQ (std::max_element (s.begin(), s.end()) - s.begin(), 64);
    EXPECT_NEAR (s[64], -6.0f, 1.5f);
}

// One thread pushes frames whose spectra are flat (a single impulse at the window's centre) and a
// little louder each frame; another copies continuously. A copy mixing two frames would not be
// flat. The pushing thread never waits: no voluntary context switch while it pushes.
TEST (FeedAcrossThreads, CopiesAreWholeFramesAndThePusherNeverWaits)
{
    AnalysisFeed feed;
    feed.prepare (rate);
    constexpr int frames = 1500;
    std::atomic<bool> done { false };
    std::atomic<long> waits { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> b (2, 512);
        rusage before {}, after {};
        getrusage (RUSAGE_THREAD, &before);
        for (int f = 0; f < frames; ++f)
        {
            const float amplitude = 1.0e-4f * std::pow (1.01f, float (f));
            for (int part = 0; part < frame / 512; ++part)
            {
                b.clear();
                if (part == (frame / 2) / 512)
                    for (int ch = 0; ch < 2; ++ch)
                        b.setSample (ch, (frame / 2) % 512, amplitude);
                feed.push (b, 512);
            }
        }
        getrusage (RUSAGE_THREAD, &after);
        waits = after.ru_nvcsw - before.ru_nvcsw;
        done = true;
    });

    std::vector<float> s;
    int copies = 0, torn = 0, published = 0;
    while (! done.load())
    {
        feed.copySpectrum (s);
        ++copies;
        if (s[0] <= -120.0f)
            continue;
        ++published;
        const auto [lo, hi] = std::minmax_element (s.begin(), s.end());
        torn += (*hi - *lo > 0.01f) ? 1 : 0;
    }
    audio.join();

    EXPECT_EQ (feed.framesAnalysed(), frames);
    EXPECT_GT (published, 10);
    EXPECT_EQ (torn, 0) << "of " << copies << " copies";
#if ! defined(__SANITIZE_THREAD__)
    // (Under ThreadSanitizer its runtime's own locks can block the thread, so it is not counted.)
    EXPECT_EQ (waits.load(), 0);
#endif
}
