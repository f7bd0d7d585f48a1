// With Auto Gain off (as every project saved before it loads) the chain's output is the very output
// it had before the feature existed: each engine's driven render is held to the hash of its output
// from the build before Auto Gain, bit for bit.

#include "ProcessorHarness.h"
#include "support/DrivenSettings.h"

#include "core/EngineTable.h"
#include "dsp/ExactCompare.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// FNV-1a over the float bits of both channels, sample by sample.
std::uint64_t hashOf (const std::vector<std::vector<float>>& output)
{
    std::uint64_t h = 14695981039346656037ull;
    for (size_t i = 0; i < output[0].size(); ++i)
        for (const auto& channel : output)
        {
            std::uint32_t bits;
            std::memcpy (&bits, &channel[i], sizeof bits);
            for (int b = 0; b < 4; ++b)
            {
                h ^= (bits >> (8 * b)) & 0xffu;
                h *= 1099511628211ull;
            }
        }
    return h;
}

// Engine at its driven setting and recommended oversampling, half wet, output and trim moved, so
// that the mix and the output gain (where Auto Gain sits) carry signal from both paths. With
// autoGainBlocks > 0, Auto Gain runs for that many blocks first and is then switched off.
std::vector<std::vector<float>> drivenRender (int engine, int autoGainBlocks = 0)
{
    ProcessorHarness h;
    h.set ("engine", float (engine));
    h.processor->applyPendingEngineChange();
    for (const auto& [id, value] : drivenSettings (engine))
        h.set (id.c_str(), value);
    h.set ("mix", 70.0f);
    h.set ("output", -3.0f);
    h.set ("presetTrim", 1.5f);
    h.prepare (rate, blockSize);

    const auto input = noiseSignal (12000, 0.3f, 11);
    if (autoGainBlocks == 0)
        return h.run (input, blockSize);

    const auto split = size_t (autoGainBlocks * blockSize);
    std::vector<std::vector<float>> first (2), second (2);
    for (size_t ch = 0; ch < 2; ++ch)
    {
        first[ch].assign (input[ch].begin(), input[ch].begin() + std::ptrdiff_t (split));
        second[ch].assign (input[ch].begin() + std::ptrdiff_t (split), input[ch].end());
    }
    h.set ("autoGain", 1.0f);
    auto output = h.run (first, blockSize);
    h.set ("autoGain", 0.0f);
    const auto rest = h.run (second, blockSize);
    for (size_t ch = 0; ch < 2; ++ch)
        output[ch].insert (output[ch].end(), rest[ch].begin(), rest[ch].end());
    return output;
}
} // namespace

// Taken from the build before Auto Gain existed (the same renders, hashed the same way).
constexpr std::uint64_t hashesBeforeAutoGain[] = {
    0x92eb04551d50f82eull, // Tape
    0x13aecb3d75962970ull, // Tube Preamp
    0x870b6a43df31ffa7ull, // Tube Power
    0xe6f63ac9cf777e0bull, // Transformer
    0x41f381c8d4c40c89ull, // Console
    0xe3e2be3815f7e6abull, // Harmonics
    0xdb523a35bf983a57ull, // Exciter
    0x42bd7c7119cb53daull, // Overdrive
    0xff979c591adfee02ull, // Fuzz
    0x4f3bc81b8408ff84ull, // Distortion
    0x6b12af52d3b3b4cfull, // Fold
    0x49b3c0bcf20643e7ull, // Bitcrush
    0x38f0f5a95a5b120aull, // Multiband
    0xbe462273c8252eccull, // Bass Drive
    0x512cc40d85ee7887ull, // Lo-Fi
};
static_assert (std::size (hashesBeforeAutoGain) == size_t (numEngines));

TEST (AutoGainOff, EveryEngineRendersBitForBitAsBeforeTheFeature)
{
    for (int e = 0; e < numEngines; ++e)
        EXPECT_EQ (hashOf (drivenRender (e)), hashesBeforeAutoGain[size_t (e)]) << engineTable[size_t (e)].name;
}

// Auto Gain leaves nothing behind: from the block it is switched off in, the output is the one of a
// processor that never had it on, bit for bit (it changes no state but its own).
TEST (AutoGainOff, SwitchedOffItLeavesTheChainAsIfNeverOn)
{
    constexpr int onBlocks = 12;
    for (int e = 0; e < numEngines; ++e)
    {
        const auto never = drivenRender (e);
        const auto toggled = drivenRender (e, onBlocks);
        bool differedWhileOn = false;
        for (size_t ch = 0; ch < 2; ++ch)
        {
            for (size_t i = 0; i < size_t (onBlocks * blockSize); ++i)
                differedWhileOn = differedWhileOn || ! isExactly (toggled[ch][i], never[ch][i]);
            for (size_t i = size_t (onBlocks * blockSize); i < never[ch].size(); ++i)
                ASSERT_EQ (toggled[ch][i], never[ch][i]) << engineTable[size_t (e)].name << " sample " << i;
        }
        EXPECT_FALSE (differedWhileOn) << engineTable[size_t (e)].name << ": resting at 0 dB until its window fills";
    }
}
