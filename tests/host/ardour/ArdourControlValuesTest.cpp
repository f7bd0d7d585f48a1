// Ardour's own controls of the plug-in read the plug-in's real values: right after it is inserted,
// after a factory preset, and after an engine change moved the oversampling to the engine's
// recommendation, none of which the host set itself.

#include "HostSettings.h"

#include <map>
#include <sstream>

namespace
{
using Values = std::map<std::string, float>; // parameter ID, value in its own units

constexpr int presetIndex = 12;              // a Tube Power preset: the engine recommends 4x
constexpr const char* laterEngine = "Tape";  // recommends Off

Values defaults()
{
    Values values;
    for (const auto& spec : paramTable())
        values[spec.id] = spec.defaultValue;
    return values;
}

// From defaults, a preset leaves the gate and oversampling alone and sets its engine, its settings
// and its trim; the engine change then brings the engine's recommended oversampling.
Values afterPreset (Values values, int index)
{
    const auto& preset = factoryPresets()[size_t (index)];
    values["engine"] = float (preset.engine);
    for (const auto& setting : preset.settings)
        values[setting.paramId] = setting.value;
    values["presetTrim"] = preset.trimDb;
    values["oversample"] = float (engineTable[size_t (preset.engine)].recommendedOversampling);
    return values;
}

Values afterEngine (Values values, const std::string& engine)
{
    const int index = engineIndexNamed (engine);
    values["engine"] = float (index);
    values["oversample"] = float (engineTable[size_t (index)].recommendedOversampling);
    return values;
}

// What each "read TAG" reported: the controls by parameter ID, in the parameter's own units.
std::map<std::string, Values> readings (const ProcessResult& run, PluginFormat format)
{
    std::map<std::string, Values> result;
    std::string tag;
    juce::StringArray lines;
    lines.addLines (run.output);
    for (const auto& line : lines)
    {
        std::istringstream words (line.fromFirstOccurrenceOf ("emberforge: ", false, false).toStdString());
        std::string key, id;
        float value = 0.0f;
        if (! line.startsWith ("emberforge: ") || ! (words >> key))
            continue;
        if (key == "read")
            words >> tag;
        if (key != "value" || ! (words >> id >> value))
            continue;
        if (format == PluginFormat::vst3)
        {
            const int index = std::stoi (id);
            if (index >= numParams)
                continue; // the client's own "Bypass"
            const auto& spec = paramTable()[size_t (index)];
            id = spec.id;
            value = ParamLayout::rangeOf (spec).convertFrom0to1 (value);
        }
        result[tag][id] = value;
    }
    return result;
}

void expectReads (const Values& expected, const Values& read, const char* when)
{
    ASSERT_EQ (read.size(), expected.size()) << when;
    for (const auto& [id, value] : expected)
    {
        const auto found = read.find (id);
        ASSERT_NE (found, read.end()) << when << ": no control for " << id;
        const auto& spec = paramTable()[size_t (findParam (id))];
        EXPECT_NEAR (found->second, value, 1.0e-4f * std::max (1.0f, std::abs (spec.end - spec.start))) << when << ": " << id;
    }
}

class ArdourControlValues : public ::testing::TestWithParam<PluginFormat>
{
protected:
    void SetUp() override { ASSERT_EQ (ArdourHost::shared().setupError(), ""); }
};
} // namespace

TEST_P (ArdourControlValues, ReadThePluginsValuesAfterLoadPresetAndRecommendation)
{
    // Ardour 7.3 keeps an LV2 property control at the value the host itself last wrote (0 until
    // then): it takes the plug-in's patch:Set into its plug-in object and the generic editor, never
    // into the control. Lv2AnnouncementTest shows the plug-in's side; nothing in the plug-in can
    // reach these controls.
    if (GetParam() == PluginFormat::lv2)
        GTEST_SKIP() << "Ardour 7.3's LV2 property controls do not follow the plug-in's patch:Set";
    auto& ardour = ArdourHost::shared();
    const auto folder = ardour.scratchFolder (std::string ("controls-") + formatName (GetParam()));
    const auto session = ardour.newSession (2);
    ASSERT_NE (session, juce::File());
    ASSERT_TRUE (ardour.placeInput (session, differingChannels (4800)));

    const auto loaded = defaults();
    const auto preset = afterPreset (loaded, presetIndex);
    const auto engine = afterEngine (preset, laterEngine);
    ASSERT_NE (preset.at ("oversample"), loaded.at ("oversample")) << "the preset must bring a recommendation of its own";

    // The plug-in's values reach Ardour's controls from the plug-in's timer and Ardour's threads:
    // each reading waits until they have come (or a generous time has passed).
    std::vector<std::string> steps;
    const auto readWhenArrived = [&] (const Values& expected, const std::string& tag) {
        for (const auto& [id, value] : expected)
            steps.push_back (awaitStep (GetParam(), id, value));
        steps.push_back ("read " + tag);
    };
    readWhenArrived (loaded, "load");
    steps.insert (steps.end(), { "preset " + presetLabel (presetIndex), "settle" });
    readWhenArrived (preset, "preset");
    steps.insert (steps.end(), { setStep (GetParam(), "engine", float (engineIndexNamed (laterEngine))), "settle" });
    readWhenArrived (engine, "engine");
    const auto played = ardour.play (session, GetParam(), steps, folder);
    ASSERT_TRUE (finishedAfterExport (played, "emberforge: saved", folder.getChildFile ("export.wav"), 2, 4800));
    EXPECT_EQ (played.reports ("await-timeout"), std::vector<std::string> {}) << "values that never reached Ardour";

    const auto read = readings (played, GetParam());
    expectReads (loaded, read.count ("load") ? read.at ("load") : Values {}, "after load");
    expectReads (preset, read.count ("preset") ? read.at ("preset") : Values {}, "after the preset");
    expectReads (engine, read.count ("engine") ? read.at ("engine") : Values {}, "after the engine change");
}

INSTANTIATE_TEST_SUITE_P (Formats, ArdourControlValues, ::testing::Values (PluginFormat::vst3, PluginFormat::lv2),
                          [] (const auto& test) { return std::string (formatName (test.param)); });
