// Auto Gain's behaviour in the chain: it follows slowly, holds through silence and a closed gate,
// rests at 0 dB where nothing changes the level, shows on the meter and survives a state round trip.

#include "ProcessorHarness.h"
#include "support/DrivenSettings.h"
#include "support/LoudnessSignals.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 480; // 10 ms: one published gain per block
constexpr size_t second = 48000;

struct Recorded
{
    loudness::Stereo output;
    std::vector<float> gainDb; // the published gain after each block
};

Recorded runRecording (ProcessorHarness& h, const loudness::Stereo& input)
{
    Recorded r { loudness::Stereo (2, std::vector<float> (input[0].size())), {} };
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (size_t start = 0; start < input[0].size(); start += blockSize)
    {
        const int n = int (std::min<size_t> (blockSize, input[0].size() - start));
        buffer.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input[size_t (ch)].data() + start, n);
        h.processor->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            std::copy (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + n, r.output[size_t (ch)].begin() + std::ptrdiff_t (start));
        r.gainDb.push_back (h.processor->autoGainAppliedDb.load());
    }
    return r;
}

ProcessorHarness drivenWithAutoGain (int engine)
{
    ProcessorHarness h;
    h.set ("engine", float (engine));
    h.processor->applyPendingEngineChange();
    for (const auto& [id, value] : drivenSettings (engine))
        h.set (id.c_str(), value);
    h.set ("autoGain", 1.0f);
    h.prepare (rate, blockSize);
    return h;
}

loudness::Stereo joined (const loudness::Stereo& a, const loudness::Stereo& b)
{
    auto out = a;
    for (size_t ch = 0; ch < 2; ++ch)
        out[ch].insert (out[ch].end(), b[ch].begin(), b[ch].end());
    return out;
}

constexpr int tape = 0, overdrive = 7, fuzz = 8, distortion = 9;
} // namespace

// Past its first approach the gain moves through two 1 s stages: on a drum loop, whose 400 ms
// loudness differences swing by several dB from a kick to a snare, it moves by less than 0.5 dB
// in any second once settled (one stage of 1.5 s moved 1.7 dB on Distortion).
TEST (AutoGain, DrumLoopMovesTheGainSlowlyOnceSettled)
{
    for (const int engine : { overdrive, fuzz, distortion })
    {
        auto h = drivenWithAutoGain (engine);
        const auto drums = loudness::drumLoop (12 * second, rate, -18.0);
        const auto r = runRecording (h, drums);

        constexpr size_t settledBlock = 400, blocksPerSecond = 100; // from 4 s
        float largestSwing = 0.0f;
        for (size_t b = settledBlock; b + blocksPerSecond <= r.gainDb.size(); ++b)
        {
            const auto [low, high] = std::minmax_element (r.gainDb.begin() + std::ptrdiff_t (b),
                                                          r.gainDb.begin() + std::ptrdiff_t (b + blocksPerSecond));
            largestSwing = std::max (largestSwing, *high - *low);
        }
        EXPECT_LT (largestSwing, 0.5f) << "engine " << engine;
        EXPECT_GT (std::abs (r.gainDb.back()), 1.0f) << "engine " << engine << ": it does follow the drive";

        // And it matches what it hears: the loop's loudness over the last 4 s, within 1 dB.
        const double change = loudness::lufs (r.output, 8 * second, 12 * second) - loudness::lufs (drums, 8 * second, 12 * second);
        EXPECT_NEAR (change, 0.0, 1.0) << "engine " << engine;
    }
}

// Silence (digital, or a noise floor below -60 LUFS) holds the gain where it was: within 0.5 dB
// while the last sound drains out of the window, exactly from then on. From a start in silence
// it never leaves 0 dB.
TEST (AutoGain, SilenceHoldsTheGain)
{
    for (const double floorDbfs : { -400.0, -75.0 })
    {
        auto h = drivenWithAutoGain (fuzz);
        const auto noise = loudness::pinkNoise (4 * second, -30.0);
        auto quiet = loudness::pinkNoise (4 * second, floorDbfs > -300.0 ? floorDbfs : -30.0, 17);
        if (floorDbfs < -300.0)
            for (auto& channel : quiet)
                std::fill (channel.begin(), channel.end(), 0.0f);
        const auto r = runRecording (h, joined (noise, quiet));

        const float before = r.gainDb[399];
        ASSERT_LT (before, -3.0f) << "a driven fuzz on quiet noise needs taking down";
        for (size_t b = 400; b < 450; ++b)
            EXPECT_NEAR (r.gainDb[b], before, 0.5f) << floorDbfs << " dBFS, block " << b;
        for (size_t b = 450; b < r.gainDb.size(); ++b)
            ASSERT_EQ (r.gainDb[b], r.gainDb[449]) << floorDbfs << " dBFS, block " << b;
    }

    auto h = drivenWithAutoGain (fuzz);
    const loudness::Stereo silence (2, std::vector<float> (3 * second, 0.0f));
    for (const float g : runRecording (h, silence).gainDb)
        ASSERT_EQ (g, 0.0f);
}

// A closed input gate takes the level away after the dry tap: were the gain to make up for it, it
// would rise to +24 dB and open the gate onto a blast. It holds instead, and takes up again once
// the gate is open.
TEST (AutoGain, ClosedGateNeverMakesItRise)
{
    auto h = drivenWithAutoGain (tape);
    h.set ("gateOn", 1.0f);
    h.set ("gateThreshold", -40.0f);
    h.set ("gateClose", -44.0f);
    const auto open = loudness::pinkNoise (4 * second, -18.0);
    const auto belowThreshold = loudness::pinkNoise (4 * second, -56.0, 23);
    const auto r = runRecording (h, joined (joined (open, belowThreshold), open));

    const float before = r.gainDb[399];
    float highest = -100.0f;
    for (size_t b = 400; b < 800; ++b)
        highest = std::max (highest, r.gainDb[b]);
    EXPECT_LE (highest, before + 0.05f);
    EXPECT_NEAR (r.gainDb.back(), before, 0.5f) << "back where the open gate had it";
    const double change = loudness::lufs (r.output, 11 * second, 12 * second) - loudness::lufs (open, 3 * second, 4 * second);
    EXPECT_NEAR (change, 0.0, 0.5);
}

// Nothing changes the level at mix 0 (the dry path, delayed by the latency): the gain rests at
// 0 dB and the output stays within 0.05 dB of the input, at oversampling Off and 4x.
TEST (AutoGain, MixZeroRestsAtZeroDecibels)
{
    for (const int engine : { tape, fuzz })
    {
        auto h = drivenWithAutoGain (engine);
        h.set ("mix", 0.0f);
        h.prepare (rate, blockSize);
        const auto input = loudness::pinkNoise (6 * second, -18.0);
        const auto r = runRecording (h, input);
        for (size_t b = 0; b < r.gainDb.size(); ++b)
            ASSERT_LT (std::abs (r.gainDb[b]), 0.05f) << "engine " << engine << ", block " << b;
        EXPECT_NEAR (loudness::lufs (r.output, 1 * second, 6 * second), loudness::lufs (input, 1 * second, 6 * second), 0.05);
    }
}

// The gain meter shows the engine's change with the auto gain applied: the same engine readings,
// moved by the gain published for the block.
TEST (AutoGain, MeterShowsTheEnginesChangeWithTheAutoGain)
{
    const auto input = loudness::pinkNoise (4 * second, -30.0);
    float maxOff = 0.0f, maxOn = 0.0f, gain = 0.0f;
    for (const bool on : { false, true })
    {
        auto h = drivenWithAutoGain (fuzz);
        h.set ("autoGain", on ? 1.0f : 0.0f);
        runRecording (h, input);
        h.processor->meterMinDb.store (0.0f);
        h.processor->meterMaxDb.store (0.0f);
        const loudness::Stereo lastBlock { std::vector<float> (input[0].end() - blockSize, input[0].end()),
                                           std::vector<float> (input[1].end() - blockSize, input[1].end()) };
        runRecording (h, lastBlock);
        (on ? maxOn : maxOff) = h.processor->meterMaxDb.load();
        if (on)
            gain = h.processor->autoGainAppliedDb.load();
    }
    ASSERT_GT (maxOff, 6.0f) << "a driven fuzz raises quiet noise";
    ASSERT_LT (gain, -3.0f);
    EXPECT_NEAR (maxOn, std::max (0.0f, maxOff + gain), 0.01f);
}

TEST (AutoGain, PublishesZeroWhileOffAndKeepsItsSettingThroughAStateRoundTrip)
{
    auto h = drivenWithAutoGain (fuzz);
    h.set ("autoGain", 0.0f);
    for (const float g : runRecording (h, loudness::pinkNoise (second, -30.0)).gainDb)
        ASSERT_EQ (g, 0.0f);

    for (const float value : { 1.0f, 0.0f })
    {
        h.set ("autoGain", value);
        juce::MemoryBlock state;
        h.processor->getStateInformation (state);
        ProcessorHarness restored;
        restored.set ("autoGain", 1.0f - value);
        restored.processor->setStateInformation (state.getData(), int (state.getSize()));
        EXPECT_EQ (restored.get ("autoGain"), value);
    }
}

// Digital silence before the music shifts nothing: the measurement starts at the first sound, so
// a host's pre-roll of any length gives the samples a render from the first sample gives.
TEST (AutoGain, LeadingSilenceShiftsNothing)
{
    const auto music = loudness::pinkNoise (2 * second, -24.0);
    constexpr size_t silence = 7777;
    auto padded = music;
    for (auto& channel : padded)
        channel.insert (channel.begin(), silence, 0.0f);

    auto a = drivenWithAutoGain (distortion);
    auto b = drivenWithAutoGain (distortion);
    const auto plain = runRecording (a, music);
    const auto late = runRecording (b, padded);
    ASSERT_LT (plain.gainDb.back(), -1.0f) << "the gain has moved";
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < music[0].size(); ++i)
            ASSERT_EQ (late.output[ch][silence + i], plain.output[ch][i]) << "sample " << i;
}
