// The renderer and the VST3 module run one implementation: the same settings give the same
// samples, once the module's reported latency is taken off.

#include "HostedAudio.h"
#include "HostedPlugin.h"

#include "core/EngineTable.h"
#include "support/DrivenSettings.h"

#include <random>

namespace
{
using hosted_audio::rate;
using hosted_audio::blockSize;
using hosted_audio::testSignal;
using hosted_audio::writeFloatWav;
using hosted_audio::readWav;

// One test case, given as text to both sides: the renderer gets it as command-line options, the
// module through its parameters' own text parsing.
struct Setting
{
    // Must equal a name in engineTable exactly, as the test looks the engine up by it.
    std::string engine;
    std::vector<std::pair<std::string, std::string>> values; // parameter ID and its text
    std::string oversample;                                  // empty: the engine's recommendation
    int samples = 12000;                                     // Auto Gain needs seconds to act
};

// Every engine with a model, driven as the tests drive it, at its recommended oversampling.
std::vector<Setting> everyEngineDriven()
{
    std::vector<Setting> settings;
    for (int engine : everyEngine())
    {
        Setting setting { engineTable[size_t (engine)].name, {}, {} };
        // Both sides receive this same three-decimal text, so the rounding cannot make them
        // differ.
        for (const auto& [id, value] : drivenSettings (engine))
            setting.values.emplace_back (id, juce::String (value, 3).toStdString());
        settings.push_back (setting);
    }
    return settings;
}

class RenderMatchesVst3 : public ::testing::TestWithParam<Setting>
{
};
} // namespace

// Renders the signal to a file with the command-line tool, plays the same signal through the
// hosted module, and compares the two sample by sample.
TEST_P (RenderMatchesVst3, SameSettingsGiveTheSameSamples)
{
    const auto& setting = GetParam();
    const auto folder = juce::File::createTempFile ("render-vs-vst3");
    ASSERT_TRUE (folder.createDirectory());
    const auto in = folder.getChildFile ("in.wav");
    const auto out = folder.getChildFile ("out.wav");
    const auto input = testSignal (setting.samples);
    ASSERT_TRUE (writeFloatWav (in, input));

    // 32-bit float output keeps the samples unquantised for the exact comparison, and the block
    // size is the one the module is run with.
    juce::StringArray command { EMBERFORGE_RENDER_PATH, in.getFullPathName(), out.getFullPathName(), "--quiet",
                                "--bits", "32f", "--block", juce::String (blockSize), "--engine", juce::String (setting.engine) };
    for (const auto& [id, text] : setting.values)
        command.addArray ({ "--set", juce::String (id) + "=" + text });
    if (! setting.oversample.empty())
        command.addArray ({ "--oversample", setting.oversample });
    juce::ChildProcess render;
    ASSERT_TRUE (render.start (command));
    // Reads until the renderer closes its output, so the exit code and the finished file are
    // looked at only afterwards.
    const auto messages = render.readAllProcessOutput();
    ASSERT_EQ (render.getExitCode(), 0u) << messages;
    const auto rendered = readWav (out);
    // Keeps the final loop in range: it counts by the rendered length but also indexes the hosted
    // buffer, which has the input's length.
    ASSERT_EQ (rendered.getNumSamples(), input.getNumSamples());

    // The same settings through the module, set before prepare as the renderer does.
    auto plugin = HostedPlugin::load (rate, blockSize);
    ASSERT_NE (plugin, nullptr);
    auto setText = [&] (const std::string& id, const juce::String& text) {
        auto* p = HostedPlugin::parameterWithId (*plugin, id.c_str());
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->getValueForText (text));
    };
    // The engine goes first because choosing it makes the plug-in set its own oversampling, which
    // has to arrive before the other settings.
    setText ("engine", setting.engine);
    const auto* info = std::find_if (engineTable.begin(), engineTable.end(), [&] (const auto& e) { return e.name == setting.engine; });
    ASSERT_NE (info, engineTable.end());
    auto* oversample = HostedPlugin::parameterWithId (*plugin, "oversample");
    // The host reads the choice as index / 3, so a recommendation of 2 is awaited as about 0.667.
    ASSERT_TRUE (HostedPlugin::pumpUntil ( // the engine's oversampling recommendation
        *plugin, [&] { return HostedPlugin::reads (*oversample, float (info->recommendedOversampling) / 3.0f); },
        HostedPlugin::WhileWaiting::onlyPumpMessages));
    // The recommendation was a plug-in-side change, so its echo could otherwise overwrite an
    // oversampling set below.
    HostedPlugin::letEchoesSettle();
    for (const auto& [id, text] : setting.values)
        setText (id, text);
    if (! setting.oversample.empty())
        setText ("oversample", setting.oversample);
    plugin->prepareToPlay (rate, blockSize);
    // With no explicit choice a recommendation of 0 means off; otherwise only the text "off" does,
    // so "2x" gives false.
    const bool oversamplingOff = setting.oversample.empty() ? info->recommendedOversampling == 0 : setting.oversample == "off";
    // Zero latency is expected exactly when oversampling is off. Only messages are pumped, since
    // silent blocks would advance the module's state before the test signal, while the renderer
    // starts fresh.
    const int latency = HostedPlugin::steadyLatency (
        *plugin, [&] (int samples) { return (samples == 0) == oversamplingOff; }, HostedPlugin::WhileWaiting::onlyPumpMessages);
    // The wait returns the last value it saw, which may have changed since the condition first
    // held, so it is checked again.
    EXPECT_EQ (latency == 0, oversamplingOff);

    const auto hosted = hosted_audio::processWithoutLatency (*plugin, input, latency);
    plugin->releaseResources();

    // ASSERT_EQ on floats allows no tolerance, and the first differing sample ends the test.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < rendered.getNumSamples(); ++i)
            ASSERT_EQ (rendered.getSample (ch, i), hosted.getSample (ch, i)) << "channel " << ch << " sample " << i;
    folder.deleteRecursively();
}

// An explicit 2x beside two cases left at their engine's recommendation, with the shared mix and
// width controls also moved.
INSTANTIATE_TEST_SUITE_P (
    Settings, RenderMatchesVst3,
    ::testing::Values (Setting { "Tape", { { "taDrive", "60" }, { "taBump", "30" }, { "taTone", "-20" } }, "2x" },
                       Setting { "Tube Preamp", { { "tpDrive", "55" }, { "tpWarmth", "40" }, { "mix", "70" } }, {} },
                       Setting { "Tube Power", { { "pwDrive", "70" }, { "pwSag", "40" }, { "width", "140" } }, {} }));

// Auto Gain, over long enough for its window to fill and its gain to move several dB.
INSTANTIATE_TEST_SUITE_P (
    AutoGain, RenderMatchesVst3,
    ::testing::Values (Setting { "Fuzz", { { "fzFuzz", "80" }, { "autoGain", "1" }, { "output", "-3" } }, {}, 96000 },
                       Setting { "Tape", { { "taDrive", "70" }, { "autoGain", "1" }, { "mix", "60" } }, "off", 96000 }));

INSTANTIATE_TEST_SUITE_P (EveryEngine, RenderMatchesVst3, ::testing::ValuesIn (everyEngineDriven()),
                          [] (const auto& test) {
                              auto name = test.param.engine;
                              // GoogleTest accepts no spaces or punctuation in a test name, so
                              // "Tube Preamp" becomes "TubePreamp"; the shortened names must still
                              // be unique within the suite.
                              name.erase (std::remove_if (name.begin(), name.end(), [] (char c) { return ! std::isalnum ((unsigned char) c); }), name.end());
                              return name;
                          });
