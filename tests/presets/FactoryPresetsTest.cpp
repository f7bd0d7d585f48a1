/*
 * Pins the factory preset bank down to fixed positions, counts and values, so that a record added,
 * moved or edited by accident fails a test. The bank is one list sorted by engine, and
 * presetIndicesForEngine must return the matching slice of it. Some tests walk the whole bank for
 * rules that hold for each record, while others compare chosen records in full. The expected
 * numbers are written out here and not derived from the bank, so a deliberate change to the bank
 * needs the same change here.
 */
#include "presets/FactoryPresets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
constexpr int bankSize = 95;
constexpr int engineCount = 15;

// Indexed by engine number: the IDs of an engine's own parameters start with its two letters, so
// engine 5 owns those starting with "ha". The order must follow the engines' numbering.
const char* const enginePrefixes[engineCount] = { "ta", "tp", "pw", "tf", "co", "ha", "ex", "od",
                                                  "fz", "di", "fo", "bc", "ml", "bd", "lf" };

const std::set<std::string> allCategories {
    "Mix / Bus", "Mix / Master",
    "Drums / Bus", "Drums / Kick", "Drums / Snare", "Drums / Overheads",
    "Bass / DI", "Bass / Amp",
    "Vocals / Lead", "Vocals / Effect",
    "Keys / Piano", "Keys / Electric",
    "Guitar / Electric", "Guitar / Acoustic",
    "Synth / Lead", "Synth / Bass",
    "FX / Lo-Fi", "FX / Grit", "FX / Vintage", "FX / Edge", "FX / Octave", "FX / Radio", "FX / Vinyl", "FX / Tape",
};

// The std::string on the left makes this a comparison of text, not of pointers.
bool setsParam (const FactoryPreset& preset, const std::string& paramId)
{
    return std::any_of (preset.settings.begin(), preset.settings.end(),
                        [&] (const PresetSetting& s) { return paramId == s.paramId; });
}

// Counts records, not settings: a record adds at most one.
int countRecordsSetting (const std::string& paramId)
{
    const auto& bank = factoryPresets();
    return (int) std::count_if (bank.begin(), bank.end(), [&] (const FactoryPreset& p) { return setsParam (p, paramId); });
}

// Keeps the record's order, so comparing two results also compares the order of their settings.
std::vector<std::pair<std::string, float>> settingsOf (const FactoryPreset& preset)
{
    std::vector<std::pair<std::string, float>> out;
    for (const auto& s : preset.settings)
        out.emplace_back (s.paramId, s.value);
    return out;
}
} // namespace

TEST (FactoryPresets, BankHas95RecordsAndIsBuiltOnce)
{
    EXPECT_EQ ((int) factoryPresets().size(), bankSize);
    // Equal addresses show that both calls return the same object and not a fresh copy.
    EXPECT_EQ (&factoryPresets(), &factoryPresets());
}

// The run covers positions first to first + count - 1: engine 4 with { 24, 7 } has 24 to 30, and
// engine 5 starts at 31.
struct EngineRun
{
    int engine;
    int first;
    int count;
};

class FactoryPresetsEngineRun : public ::testing::TestWithParam<EngineRun> {};

TEST_P (FactoryPresetsEngineRun, PositionsAreTheListedContiguousRange)
{
    const auto run = GetParam();
    std::vector<int> expected (size_t (run.count));
    for (int i = 0; i < run.count; ++i)
        expected[(size_t) i] = run.first + i;

    EXPECT_EQ (presetIndicesForEngine (run.engine), expected);
}

// Each run starts where the one before ends, and the last, 88 + 7, ends at the bank's size of 95.
// Adding a record to one engine shifts the first position of all the engines after it.
INSTANTIATE_TEST_SUITE_P (AllEngines, FactoryPresetsEngineRun,
                          ::testing::Values (EngineRun { 0, 0, 6 },   EngineRun { 1, 6, 6 },   EngineRun { 2, 12, 6 },
                                             EngineRun { 3, 18, 6 },  EngineRun { 4, 24, 7 },  EngineRun { 5, 31, 7 },
                                             EngineRun { 6, 38, 7 },  EngineRun { 7, 45, 7 },  EngineRun { 8, 52, 6 },
                                             EngineRun { 9, 58, 6 },  EngineRun { 10, 64, 6 }, EngineRun { 11, 70, 6 },
                                             EngineRun { 12, 76, 6 }, EngineRun { 13, 82, 6 }, EngineRun { 14, 88, 7 }));

TEST (FactoryPresets, RunsAreContiguousAndFollowEngineOrder)
{
    const auto& bank = factoryPresets();
    // Fatal, since front() and back() need a record to read.
    ASSERT_FALSE (bank.empty());
    EXPECT_EQ (bank.front().engine, 0);
    EXPECT_EQ (bank.back().engine, engineCount - 1);

    for (size_t i = 1; i < bank.size(); ++i)
    {
        // Starting at 0, ending at 14 and rising by at most 1 means that no engine is skipped and
        // none appears in two separate runs.
        const int step = bank[i].engine - bank[i - 1].engine;
        EXPECT_TRUE (step == 0 || step == 1) << "engine jumps from " << bank[i - 1].engine << " to "
                                             << bank[i].engine << " at position " << i;
    }
}

TEST (FactoryPresets, OutOfRangeEngineHasNoRecords)
{
    // Covers one below the range, the first number past it (15) and one far beyond.
    for (int engine : { -1, engineCount, 100 })
        EXPECT_TRUE (presetIndicesForEngine (engine).empty()) << "engine " << engine;
}

TEST (FactoryPresets, EveryRecordHasZeroTrimAndSomeSettings)
{
    for (const auto& preset : factoryPresets())
    {
        EXPECT_EQ (preset.trimDb, 0.0f) << preset.name;
        EXPECT_FALSE (preset.settings.empty()) << preset.name;
    }
}

TEST (FactoryPresets, VocalPresenceIsTheOnlyRepeatedNameAndLivesInTwoEngines)
{
    const auto& bank = factoryPresets();
    // Positions are collected in ascending order, so the expected lists have to be ascending too.
    std::map<std::string, std::vector<int>> positionsByName;
    for (int i = 0; i < (int) bank.size(); ++i)
        positionsByName[bank[(size_t) i].name].push_back (i);

    // If the name were missing, operator[] would add an empty list and the comparison would fail
    // in the normal way. Position 35 lies in engine 5's run (31 to 37) and 39 in engine 6's (38 to
    // 44).
    EXPECT_EQ (positionsByName["Vocal Presence"], (std::vector<int> { 35, 39 }));
    EXPECT_NE (bank[35].engine, bank[39].engine);

    for (const auto& [name, positions] : positionsByName)
    {
        if (name != "Vocal Presence")
        {
            EXPECT_EQ (positions.size(), 1u) << name;
        }
    }
}

TEST (FactoryPresets, OctaveUpSetsOnlyFullRectify)
{
    // The fourth record of engine 10, whose run starts at 64. Comparing its whole settings list
    // also shows that it sets nothing else.
    const auto& preset = factoryPresets()[67];
    EXPECT_STREQ (preset.name, "Octave Up");
    EXPECT_EQ (preset.engine, 10);
    EXPECT_EQ (settingsOf (preset), (std::vector<std::pair<std::string, float>> { { "foRectify", 2.0f } }));
}

TEST (FactoryPresets, OnlyWowSetsHarmonicsClipAndWarmthRouting)
{
    // WOW is the one record that touches clip hardness and routing; Wide Edge also sends its edge to
    // the sides, which its name depends on.
    const std::map<std::string, std::vector<int>> expectedSetters {
        { "haHardness", { 31 } },
        { "haWRoute", { 31 } },
        { "haERoute", { 31, 37 } },
    };

    const auto& bank = factoryPresets();
    for (const auto& [paramId, expected] : expectedSetters)
    {
        std::vector<int> setters;
        for (int i = 0; i < (int) bank.size(); ++i)
            if (setsParam (bank[(size_t) i], paramId))
                setters.push_back (i);
        EXPECT_EQ (setters, expected) << paramId;
    }
}

TEST (FactoryPresets, CategoriesAreTheTwentyFourListedAndAllAreUsed)
{
    std::set<std::string> used;
    for (const auto& preset : factoryPresets())
    {
        // Catches a category that isn't listed, such as a misspelt one, and names the record; the
        // comparison of the two sets after the loop catches a listed category that no record uses.
        EXPECT_EQ (allCategories.count (preset.category), 1u) << preset.name << ": " << preset.category;
        used.insert (preset.category);
    }
    EXPECT_EQ (allCategories.size(), 24u);
    EXPECT_EQ (used, allCategories);
}

TEST (FactoryPresets, GlobalMixAndOutputCounts)
{
    EXPECT_EQ (countRecordsSetting ("mix"), 11);
    EXPECT_EQ (countRecordsSetting ("output"), 12);
}

TEST (FactoryPresets, EveryParamBelongsToItsOwnEngineOrIsMixOrOutput)
{
    for (const auto& preset : factoryPresets())
    {
        // Fatal, because the engine number is used as an index into enginePrefixes next.
        ASSERT_GE (preset.engine, 0);
        ASSERT_LT (preset.engine, engineCount);
        const char* prefix = enginePrefixes[preset.engine];

        std::set<std::string> seen;
        for (const auto& s : preset.settings)
        {
            const std::string id = s.paramId;
            const bool global = id == "mix" || id == "output";
            // The ID must be longer than the prefix, so the two letters alone don't pass as a
            // parameter.
            const bool own = id.size() > 2 && id.compare (0, 2, prefix) == 0;
            EXPECT_TRUE (global || own) << preset.name << " sets " << id;
            // insert() reports false for an ID already seen in this record; the set is new for
            // each preset, so different records may set the same parameter.
            EXPECT_TRUE (seen.insert (id).second) << preset.name << " sets " << id << " twice";
        }
    }
}

// An expected record with its position in the bank; the settings must be listed in the bank's own
// order.
struct SpotCheck
{
    int position;
    int engine;
    const char* category;
    const char* name;
    std::vector<std::pair<std::string, float>> settings;
};

class FactoryPresetsSpotCheck : public ::testing::TestWithParam<SpotCheck> {};

TEST_P (FactoryPresetsSpotCheck, RecordMatchesExactly)
{
    const auto& expected = GetParam();
    const auto& preset = factoryPresets()[(size_t) expected.position];
    EXPECT_EQ (preset.engine, expected.engine);
    EXPECT_STREQ (preset.category, expected.category);
    EXPECT_STREQ (preset.name, expected.name);
    EXPECT_EQ (settingsOf (preset), expected.settings);
}

// The samples include both ends of the bank, 0 and 94, as well as negative, fractional and zero
// values. A setting that is explicitly 0, as in "Slow Deck", must be present in the record and not
// just left at a default.
INSTANTIATE_TEST_SUITE_P (
    Records, FactoryPresetsSpotCheck,
    ::testing::Values (
        SpotCheck { 0, 0, "Mix / Bus", "Tape Glue", { { "taDrive", 30 }, { "taSpeed", 2 }, { "taBump", 20 } } },
        SpotCheck { 5, 0, "FX / Lo-Fi", "Slow Deck",
                    { { "taDrive", 80 }, { "taSpeed", 0 }, { "taBump", 50 }, { "taBias", -60 }, { "taTone", -30 } } },
        SpotCheck { 31, 5, "Mix / Master", "WOW",
                    { { "haWarmth", 14 }, { "haEdge", 45 }, { "haWThd", 67 }, { "haBalance", 40 }, { "haHardness", 1 },
                      { "haWFilter", 1 }, { "haEFilter", 4 }, { "haWRoute", 1 }, { "haERoute", 2 } } },
        SpotCheck { 36, 5, "Bass / DI", "Bass Weight", { { "haWarmth", 50 }, { "haWFilter", 1 }, { "output", -4.5f } } },
        SpotCheck { 39, 6, "Vocals / Lead", "Vocal Presence",
                    { { "exAmount", 55 }, { "exFreq", 2500 }, { "exHarmonics", 0 } } },
        SpotCheck { 62, 9, "Vocals / Effect", "Distorted Vocal",
                    { { "diDrive", 50 }, { "diType", 0 }, { "diTight", 200 }, { "diTone", -10 }, { "mix", 60 } } },
        SpotCheck { 70, 11, "FX / Lo-Fi", "12-Bit Sampler", { { "bcBits", 12 }, { "bcRate", 26000 }, { "bcSmooth", 1 } } },
        SpotCheck { 83, 13, "Bass / DI", "Tube Growl", { { "bdDrive", 55 }, { "bdGrit", -70 }, { "bdXover", 100 } } },
        SpotCheck { 94, 14, "Mix / Bus", "Lo-Fi Bus", { { "lfMode", 2 }, { "lfAmount", 90 }, { "lfNoise", 10 } } }));
