// Offline Oversampling as a host meets it: the framework's VST3 host marks its processing offline
// (the VST3 offline process mode, in the setup and in every process call) when told the render
// is not real time, as a DAW's bounce does.

#include "HostedAudio.h"
#include "HostedPlugin.h"

#include "support/AliasingMeter.h"

#include <cmath>

namespace
{
using hosted_audio::blockSize;
using hosted_audio::rate;

// A latency of an oversampled chain has reached the host.
bool oversampled (int samples) { return samples > 0; }

juce::AudioBuffer<float> sine (int n, double frequency, float level)
{
    juce::AudioBuffer<float> buffer (2, n);
    for (int i = 0; i < n; ++i)
    {
        const float s = level * float (std::sin (2.0 * M_PI * frequency * i / rate));
        buffer.setSample (0, i, s);
        buffer.setSample (1, i, s);
    }
    return buffer;
}

// Distortion with its main control at 50 % and the given offline choice; oversampling at the
// engine's recommendation ("4x").
std::unique_ptr<juce::AudioPluginInstance> distortion (const char* offlineChoice, bool offline)
{
    auto plugin = HostedPlugin::load (rate, blockSize);
    if (plugin == nullptr)
        return nullptr;
    auto setText = [&] (const char* id, const char* text) {
        auto* p = HostedPlugin::parameterWithId (*plugin, id);
        p->setValueNotifyingHost (p->getValueForText (text));
    };
    setText ("engine", "Distortion");
    auto* oversample = HostedPlugin::parameterWithId (*plugin, "oversample");
    EXPECT_TRUE (HostedPlugin::pumpUntil (
        *plugin, [&] { return HostedPlugin::reads (*oversample, 2.0f / 3.0f); }, HostedPlugin::WhileWaiting::onlyPumpMessages));
    HostedPlugin::letEchoesSettle();
    setText ("diDrive", "50");
    setText ("renderOversample", offlineChoice);
    plugin->setNonRealtime (offline); // before prepare, as a host starting a bounce
    plugin->prepareToPlay (rate, blockSize);
    return plugin;
}

// The input, then the latency's worth of silence, in host blocks; the output with the latency
// taken off.
juce::AudioBuffer<float> run (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input, int latency)
{
    return hosted_audio::processWithoutLatency (plugin, input, latency);
}

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    EXPECT_EQ (a.getNumSamples(), b.getNumSamples());
    float worst = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < std::min (a.getNumSamples(), b.getNumSamples()); ++i)
            worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    return worst;
}

std::vector<float> steadyPart (const juce::AudioBuffer<float>& buffer, int from, int n)
{
    return std::vector<float> (buffer.getReadPointer (0) + from, buffer.getReadPointer (0) + from + n);
}
} // namespace

// A bounce at "8x" equals the renderer at "8x", and the renderer applies the offline choice
// itself, so a command-line render of the same state equals the bounce.
TEST (Vst3OfflineRender, ABounceAtEightTimesEqualsTheRenderer)
{
    const auto input = sine (12000, 4999.0, 0.5f);
    auto plugin = distortion ("8x", true);
    ASSERT_NE (plugin, nullptr);
    const int latency = HostedPlugin::steadyLatency (*plugin, oversampled, HostedPlugin::WhileWaiting::onlyPumpMessages);
    EXPECT_EQ (latency, 65) << "the 8x choice's latency";
    const auto bounced = run (*plugin, input, latency);

    const juce::StringArray common { "--engine", "Distortion", "--set", "diDrive=50" };
    auto viaChoice = common, viaLive = common;
    viaChoice.addArray ({ "--set", "renderOversample=8x" });
    viaLive.addArray ({ "--oversample", "8x" });
    EXPECT_LE (largestDifference (bounced, hosted_audio::renderWithTool (input, viaChoice)), 1.0e-6f);
    EXPECT_LE (largestDifference (bounced, hosted_audio::renderWithTool (input, viaLive)), 1.0e-6f);

    // and it is not the live 4x output
    auto live = distortion ("8x", false);
    EXPECT_GT (largestDifference (bounced, run (*live, input, HostedPlugin::steadyLatency (*live, oversampled))), 1.0e-3f);
}

// The host keeps one latency, whichever mode it switches to and however: by the process mode of
// each call, or by a new setup and prepare. At mix 0 the output stays the input delayed by it.
TEST (Vst3OfflineRender, TheLatencyAndTheAlignmentNeverMoveWhenTheModeSwitches)
{
    auto plugin = HostedPlugin::load (rate, blockSize);
    ASSERT_NE (plugin, nullptr);
    HostedPlugin::set (*plugin, "oversample", 1.0f);       // 2x live: 49 samples alone
    HostedPlugin::set (*plugin, "renderOversample", 3.0f); // 8x offline: 65
    HostedPlugin::set (*plugin, "mix", 0.0f);
    HostedPlugin::set (*plugin, "taDrive", 80.0f);
    plugin->prepareToPlay (rate, blockSize);
    const int latency = HostedPlugin::steadyLatency (*plugin, [] (int samples) { return samples == 65; });
    ASSERT_EQ (latency, 65);

    const int blocks = 48;
    juce::AudioBuffer<float> input = noiseBuffer (blocks * blockSize, 9, 0.4f), output (2, blocks * blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        plugin->setNonRealtime ((b / 5) % 2 == 1); // the mode of the next process calls
        juce::AudioBuffer<float> block (2, blockSize);
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input, ch, b * blockSize, blockSize);
        HostedPlugin::process (*plugin, block);
        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, b * blockSize, block, ch, 0, blockSize);
        HostedPlugin::pumpMessages (1);
        ASSERT_EQ (plugin->getLatencySamples(), latency) << "block " << b;
    }
    for (int ch = 0; ch < 2; ++ch)
        for (int i = latency; i < output.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i - latency)) << "channel " << ch << " sample " << i;

    for (const bool offline : { true, false, true })
    {
        plugin->releaseResources();
        plugin->setNonRealtime (offline);
        plugin->prepareToPlay (rate, blockSize);
        EXPECT_EQ (HostedPlugin::steadyLatency (*plugin, [&] (int samples) { return samples == latency; }), latency) << (offline ? "offline" : "live") << " after a new setup";
    }
}

// What the choice is for: Distortion at its main control's middle aliases audibly at the live
// 4x, and a bounce at 8x keeps the non-harmonic energy below 20 kHz at -70 dBc or less.
TEST (Vst3OfflineRender, DistortionAtEightTimesOfflineAliasesAtMostMinus70dBc)
{
    const float minus6dBFS = std::pow (10.0f, -6.0f / 20.0f);
    const auto input = sine (8192 + 16384, 4999.0, minus6dBFS);
    double measured[2] = {};
    for (const bool offline : { false, true })
    {
        auto plugin = distortion ("8x", offline);
        ASSERT_NE (plugin, nullptr);
        const auto output = run (*plugin, input, HostedPlugin::steadyLatency (*plugin, oversampled));
        measured[offline ? 1 : 0] = aliasing::nonHarmonicDbc (steadyPart (output, 8192, 16384), rate, 4999.0);
    }
    RecordProperty ("live4xDbc", testing::PrintToString (measured[0]));
    RecordProperty ("offline8xDbc", testing::PrintToString (measured[1]));
    std::printf ("Distortion, 4999 Hz at -6 dBFS: live 4x %.1f dBc, offline 8x %.1f dBc\n", measured[0], measured[1]);
    EXPECT_GT (measured[0], -70.0) << "the meter sees the aliasing the live choice leaves";
    EXPECT_LE (measured[1], -70.0);
}
