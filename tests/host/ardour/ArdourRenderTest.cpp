// In Ardour, the VST3 and the LV2 build give what emberforge-render gives with the same settings:
// a session with one stereo track plays an input file through the plug-in, is exported, saved, and
// exported again by a fresh Ardour from the saved session alone, whose audio then comes from the
// plug-in's saved state rather than Ardour's memory of the settings.

#include "HostSettings.h"

#include "support/DrivenSettings.h"

namespace
{
constexpr int shortLength = 12000;
constexpr float tolerance = 1.0e-6f;

// Auto Gain holds at 0 dB until its 400 ms window has filled and then moves over seconds: its row
// plays long enough for the gain to travel.
int lengthFor (const HostSettings& settings)
{
    for (const auto& [id, value] : settings.values)
        if (id == "autoGain" && value >= 0.5f)
            return 3 * int (ArdourHost::sampleRate);
    return shortLength;
}

// An engine driven as the unit tests drive it, at its recommended oversampling. Its own noise stays
// off: the generator runs on through the silence Ardour plays before an export, so the noise there
// is a different stretch of the same sequence.
HostSettings drivenEngine (const std::string& engine, std::vector<std::pair<std::string, float>> overrides = {})
{
    HostSettings settings { engine, {}, engine, {}, {}, {} };
    for (const auto& [id, value] : drivenSettings (engineIndexNamed (engine)))
        settings.values.emplace_back (id, paramTable()[size_t (findParam (id))].makesOwnNoise ? 0.0f : value);
    settings.values.insert (settings.values.end(), overrides.begin(), overrides.end());
    settings.name.erase (std::remove (settings.name.begin(), settings.name.end(), ' '), settings.name.end());
    return settings;
}

// One row per case; each engine that lands adds its row.
std::vector<HostSettings> cases()
{
    return {
        { "TapeAtOff", {}, "Tape", { { "taDrive", 60 }, { "taBump", 30 }, { "taTone", -20 } }, "off", 0 },
        { "TubePowerAt4x", {}, "Tube Power", { { "pwDrive", 70 }, { "pwSag", 40 }, { "width", 140 }, { "mix", 70 } }, {}, 60 },
        { "FactoryPresetAmpBloom", 12, {}, {}, {}, 60 },
        drivenEngine ("Transformer"),
        drivenEngine ("Console"),
        drivenEngine ("Fold"),
        // The hold clock, like the noise, keeps running through Ardour's pre-roll: at the host rate it
        // holds nothing, and a short word length is what shows.
        drivenEngine ("Bitcrush", { { "bcRate", 48000.0f }, { "bcJitter", 0.0f }, { "bcBits", 6.0f } }),
        { "AutoGainFuzzAt4x", {}, "Fuzz", { { "fzFuzz", 80 }, { "autoGain", 1 }, { "output", -2 } }, {}, 60 },
        // An export is an offline render: the renderer's 8x, not the live 4x, with the 8x latency.
        { "DistortionOffline8x", {}, "Distortion", { { "diDrive", 50 }, { "renderOversample", 3 } }, {}, 65 },
    };
}

struct Rendered
{
    juce::AudioBuffer<float> audio;
    int latency = -1;
    juce::String autoGain; // the gain the renderer reports, with Auto Gain on
};

Rendered renderReference (const juce::File& folder, const juce::File& input, const HostSettings& settings)
{
    const auto out = folder.getChildFile ("reference.wav");
    juce::StringArray command { EMBERFORGE_RENDER_PATH, input.getFullPathName(), out.getFullPathName(), "--bits", "32f" };
    for (const auto& arg : renderArguments (settings))
        command.add (arg);
    juce::ChildProcess render;
    Rendered result;
    if (! render.start (command))
        return result;
    const auto printed = render.readAllProcessOutput();
    EXPECT_EQ (render.getExitCode(), 0u) << printed;
    const auto latencyText = printed.fromFirstOccurrenceOf ("latency:", false, false).trimStart();
    if (latencyText.isNotEmpty())
        result.latency = latencyText.getIntValue();
    result.autoGain = printed.fromFirstOccurrenceOf ("auto gain:", false, false).upToFirstOccurrenceOf ("\n", false, false).trim();
    result.audio = readWav (out);
    return result;
}

void expectMatches (const juce::AudioBuffer<float>& reference, const juce::File& exported, const char* what)
{
    const int length = reference.getNumSamples();
    ASSERT_TRUE (completeFloatWav (exported, 2, length)) << what;
    const auto audio = readWav (exported);
    ASSERT_EQ (audio.getNumChannels(), 2) << what;
    ASSERT_EQ (audio.getNumSamples(), length) << what;
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_LE (maxDifference (reference, ch, audio, ch), tolerance) << what << ", channel " << ch;
}

class ArdourMatchesRenderer : public ::testing::TestWithParam<std::tuple<HostSettings, PluginFormat>>
{
protected:
    void SetUp() override
    {
        ASSERT_EQ (ArdourHost::shared().setupError(), "");
    }
};
} // namespace

TEST_P (ArdourMatchesRenderer, ExportAndSavedSessionGiveTheRenderersSamples)
{
    const auto& [settings, format] = GetParam();
    auto& ardour = ArdourHost::shared();
    const auto folder = ardour.scratchFolder (settings.name + "-" + formatName (format));
    const int length = lengthFor (settings);
    const auto input = differingChannels (length);
    const auto inputFile = folder.getChildFile ("input.wav");
    ASSERT_TRUE (writeFloatWav (inputFile, input, ArdourHost::sampleRate));

    const auto reference = renderReference (folder, inputFile, settings);
    ASSERT_EQ (reference.audio.getNumSamples(), length);
    if (settings.latency)
    {
        ASSERT_EQ (reference.latency, *settings.latency) << "the settings do not give the latency the case is about";
    }
    // The processed signal must differ from the input, or the comparison would prove nothing.
    EXPECT_GT (maxDifference (input, 0, reference.audio, 0), 1.0e-3f);
    if (length != shortLength)
    {
        EXPECT_TRUE (reference.autoGain.endsWith (" dB") && reference.autoGain != "0.0 dB") << "the auto gain has moved: " << reference.autoGain;
    }

    const auto session = ardour.newSession (2);
    ASSERT_NE (session, juce::File());
    ASSERT_TRUE (ardour.placeInput (session, input));

    // Ardour takes up the plug-in's latency on threads of its own: the export waits until it has.
    const auto awaitLatency = "await-latency " + std::to_string (reference.latency);
    auto steps = luaSteps (settings, format);
    steps.push_back (awaitLatency);
    const auto played = ardour.play (session, format, steps, folder);
    const auto exported = folder.getChildFile ("export.wav");
    ASSERT_TRUE (finishedAfterExport (played, "emberforge: saved", exported, 2, length));
    ASSERT_EQ (played.reports ("exported"), std::vector<std::string> { "0 " + std::to_string (length) }) << played.output;
    // Ardour knows the plug-in's latency and compensates all of it.
    EXPECT_EQ (played.reports ("latency"), std::vector<std::string> { std::to_string (reference.latency) }) << played.output;
    EXPECT_EQ (played.reports ("track-latency"), std::vector<std::string> { std::to_string (reference.latency) });
    expectMatches (reference.audio, exported, "Ardour's export");

    const auto savedFolder = folder.getChildFile ("saved-session");
    const auto reexported = savedFolder.getChildFile ("export.wav");
    const auto again = ardour.exportSaved (session, format, { awaitLatency }, savedFolder);
    ASSERT_TRUE (finishedAfterExport (again, "emberforge: exported", reexported, 2, length));
    EXPECT_EQ (again.reports ("latency"), std::vector<std::string> { std::to_string (reference.latency) }) << again.output;
    EXPECT_EQ (again.reports ("track-latency"), std::vector<std::string> { std::to_string (reference.latency) });
    expectMatches (reference.audio, reexported, "the saved session, loaded and exported again");
}

INSTANTIATE_TEST_SUITE_P (Cases, ArdourMatchesRenderer,
                          ::testing::Combine (::testing::ValuesIn (cases()), ::testing::Values (PluginFormat::vst3, PluginFormat::lv2)),
                          [] (const auto& test) {
                              return std::get<0> (test.param).name + "_" + formatName (std::get<1> (test.param));
                          });
