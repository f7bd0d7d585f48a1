// Ardour's own bypass of the plug-in (the VST3 "Bypass" and the LV2 "enabled" designation) keeps the
// timing: the plug-in keeps reporting its latency while bypassed, so Ardour's compensation does not
// move, and the bypassed output is the input itself at the same sample. A mono track feeds the
// plug-in one channel, which reaches both outputs.

#include "HostSettings.h"

namespace
{
constexpr int length = 16000;
constexpr int bypassFrom = 8000;
// Ardour applies the automation of a plug-in control once per cycle (1024 samples on the Dummy
// backend), so the switch lands within a cycle of the event; the bypass then fades for 10 ms.
constexpr int cycle = 1024, fade = 480;

const HostSettings tubePower { "TubePower", {}, "Tube Power", { { "pwDrive", 70 }, { "pwSag", 40 } }, {}, 60 };

class ArdourBypass : public ::testing::TestWithParam<PluginFormat>
{
protected:
    void SetUp() override { ASSERT_EQ (ArdourHost::shared().setupError(), ""); }

    juce::AudioBuffer<float> monoInput() const
    {
        const auto stereo = differingChannels (length);
        juce::AudioBuffer<float> mono (1, length);
        mono.copyFrom (0, 0, stereo, 0, 0, length);
        return mono;
    }

    // Plays the mono input through the plug-in with the extra steps; returns the run.
    ProcessResult playMono (const juce::File& folder, const std::vector<std::string>& extraSteps)
    {
        auto& ardour = ArdourHost::shared();
        const auto session = ardour.newSession (1);
        EXPECT_NE (session, juce::File());
        EXPECT_TRUE (ardour.placeInput (session, monoInput()));
        auto steps = luaSteps (tubePower, GetParam());
        steps.insert (steps.end(), extraSteps.begin(), extraSteps.end());
        steps.push_back ("await-latency " + std::to_string (*tubePower.latency)); // Ardour takes it up on threads of its own
        return ardour.play (session, GetParam(), steps, folder);
    }
};
} // namespace

TEST_P (ArdourBypass, EngagedKeepsTheLatencyAndPassesTheMonoInputOnTime)
{
    const auto folder = ArdourHost::shared().scratchFolder (std::string ("bypass-engaged-") + formatName (GetParam()));
    const auto played = playMono (folder, { "bypass", "settle" });
    const auto exported = folder.getChildFile ("export.wav");
    ASSERT_TRUE (finishedAfterExport (played, "emberforge: saved", exported, 2, length));
    EXPECT_EQ (played.reports ("latency"), std::vector<std::string> { "60" }) << played.output;
    EXPECT_EQ (played.reports ("track-latency"), std::vector<std::string> { "60" });

    const auto input = monoInput();
    const auto audio = readWav (exported);
    ASSERT_EQ (audio.getNumSamples(), length);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (maxDifference (input, 0, audio, ch), 0.0f) << "channel " << ch;
}

TEST_P (ArdourBypass, ToggledWhilePlayingNeitherShiftsNorJumps)
{
    const auto folder = ArdourHost::shared().scratchFolder (std::string ("bypass-toggled-") + formatName (GetParam()));
    const auto played = playMono (folder, { "bypass-from " + std::to_string (bypassFrom) });
    const auto exported = folder.getChildFile ("export.wav");
    ASSERT_TRUE (finishedAfterExport (played, "emberforge: saved", exported, 2, length));
    EXPECT_EQ (played.reports ("latency"), std::vector<std::string> { "60" }) << played.output;

    // Before the bypass: what the renderer gives for the mono file, which it feeds as a host does.
    const auto input = monoInput();
    const auto inputFile = folder.getChildFile ("input.wav");
    ASSERT_TRUE (writeFloatWav (inputFile, input, ArdourHost::sampleRate));
    const auto referenceFile = folder.getChildFile ("reference.wav");
    juce::StringArray command { EMBERFORGE_RENDER_PATH, inputFile.getFullPathName(), referenceFile.getFullPathName(), "--quiet", "--bits", "32f" };
    for (const auto& arg : renderArguments (tubePower))
        command.add (arg);
    juce::ChildProcess render;
    ASSERT_TRUE (render.start (command));
    const auto printed = render.readAllProcessOutput();
    ASSERT_EQ (render.getExitCode(), 0u) << printed;
    const auto reference = readWav (referenceFile);

    const auto audio = readWav (exported);
    ASSERT_EQ (audio.getNumSamples(), length);
    const int processedUntil = bypassFrom - cycle, bypassedFrom = bypassFrom + cycle + fade;
    EXPECT_GT (maxDifference (input, 0, audio, 0, 0, processedUntil), 1.0e-3f) << "the plug-in did not process before the bypass";
    EXPECT_LE (maxDifference (reference, 0, audio, 0, 0, processedUntil), 1.0e-6f) << "processed part";
    // After it, the input itself at the same sample on both channels: the latency did not jump.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (maxDifference (input, 0, audio, ch, bypassedFrom), 0.0f) << "bypassed part, channel " << ch;
}

INSTANTIATE_TEST_SUITE_P (Formats, ArdourBypass, ::testing::Values (PluginFormat::vst3, PluginFormat::lv2),
                          [] (const auto& test) { return std::string (formatName (test.param)); });
