// Auto Gain matches loudness wherever a user may start: every engine at its driven setting and
// every factory preset, on pink noise at -18 and -30 dBFS RMS, comes out within 0.5 dB of the
// input's loudness (BS.1770, K-weighted) over the second after the first three. The output knob
// applies after the match, as the user's offset: a preset that sets it (a dozen carry their level
// trim there) comes out that far from the input.

#include "ProcessorHarness.h"
#include "support/DrivenSettings.h"
#include "support/LoudnessSignals.h"

#include "core/EngineTable.h"
#include "presets/FactoryPresets.h"

#include <gtest/gtest.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr size_t settledFrom = 3 * 48000, measuredTo = 4 * 48000;

const loudness::Stereo& pinkAt (double rmsDb)
{
    static const auto loud = loudness::pinkNoise (measuredTo, -18.0);
    static const auto quiet = loudness::pinkNoise (measuredTo, -30.0);
    return rmsDb > -20.0 ? loud : quiet;
}

struct Match
{
    double withoutDb; // output loudness against the input's, Auto Gain off
    double withDb;    // the same with it on, less the output knob's offset
};

template <typename Setup>
Match matchOf (Setup&& setup, double rmsDb)
{
    const auto& input = pinkAt (rmsDb);
    const double inputLufs = loudness::lufs (input, settledFrom, measuredTo);
    Match m {};
    double offsetDb = 0.0;
    for (const bool on : { false, true })
    {
        ProcessorHarness h;
        setup (h);
        h.set ("autoGain", on ? 1.0f : 0.0f);
        h.prepare (rate, blockSize);
        offsetDb = double (h.get ("output"));
        const auto output = h.run (input, blockSize);
        const double change = loudness::lufs (output, settledFrom, measuredTo) - inputLufs;
        (on ? m.withDb : m.withoutDb) = on ? change - offsetDb : change;
    }
    return m;
}

class AutoGainEngineLevel : public ::testing::TestWithParam<std::tuple<int, double>>
{
};

class AutoGainPresetLevel : public ::testing::TestWithParam<std::tuple<int, double>>
{
};
} // namespace

TEST_P (AutoGainEngineLevel, DrivenEngineComesOutAtTheInputsLoudness)
{
    const auto [engine, level] = GetParam();
    const auto m = matchOf (
        [engine = engine] (ProcessorHarness& h) {
            h.set ("engine", float (engine));
            h.processor->applyPendingEngineChange();
            for (const auto& [id, value] : drivenSettings (engine))
                h.set (id.c_str(), value);
        },
        level);
    EXPECT_NEAR (m.withDb, 0.0, 0.5) << engineTable[size_t (engine)].name << " at " << level << " dBFS, "
                                     << m.withoutDb << " dB without Auto Gain";
}

TEST_P (AutoGainPresetLevel, PresetComesOutAtTheInputsLoudness)
{
    const auto [preset, level] = GetParam();
    const auto m = matchOf (
        [preset = preset] (ProcessorHarness& h) {
            h.processor->setCurrentProgram (preset);
            h.processor->applyPendingEngineChange();
        },
        level);
    EXPECT_NEAR (m.withDb, 0.0, 0.5) << factoryPresets()[size_t (preset)].name << " at " << level << " dBFS, "
                                     << m.withoutDb << " dB without Auto Gain";
}

INSTANTIATE_TEST_SUITE_P (Engines, AutoGainEngineLevel,
                          ::testing::Combine (::testing::Range (0, numEngines), ::testing::Values (-18.0, -30.0)));
INSTANTIATE_TEST_SUITE_P (Presets, AutoGainPresetLevel,
                          ::testing::Combine (::testing::Range (0, int (factoryPresets().size())), ::testing::Values (-18.0, -30.0)));
