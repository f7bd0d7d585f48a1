// The host's bypass: the input, late by the reported latency, with no jump when toggled.

#include "HostedPlugin.h"

namespace
{
constexpr int block = 128;

struct Instance
{
    std::unique_ptr<juce::AudioPluginInstance> plugin;

    Instance (int oversample, bool monoInput)
        : plugin (HostedPlugin::load (48000.0, block))
    {
        if (plugin == nullptr)
            return;
        if (monoInput)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (juce::AudioChannelSet::mono());
            layout.outputBuses.add (juce::AudioChannelSet::stereo());
            EXPECT_TRUE (plugin->setBusesLayout (layout));
        }
        plugin->prepareToPlay (48000.0, block);
        HostedPlugin::set (*plugin, "engine", 2.0f); // Tube Power, driven: far from the input
        HostedPlugin::set (*plugin, "pwDrive", 85.0f);
        auto* choice = HostedPlugin::parameterWithId (*plugin, "oversample");
        EXPECT_TRUE (HostedPlugin::pumpUntil (*plugin, [&] { return HostedPlugin::reads (*choice, 2.0f / 3.0f); })) << "the recommendation";
        HostedPlugin::letEchoesSettle();
        HostedPlugin::set (*plugin, "oversample", float (oversample));
        EXPECT_TRUE (HostedPlugin::pumpUntil (*plugin, [&] { return HostedPlugin::reads (*choice, float (oversample) / 3.0f); }));

        // A second of silence: every glide has arrived and the new latency has reached the host, so
        // two instances start the signal from the same state however the message loop was timed.
        juce::AudioBuffer<float> silence (2, block);
        for (int b = 0; b < 400; ++b)
        {
            silence.clear();
            HostedPlugin::process (*plugin, silence);
            if (b % 40 == 0)
                HostedPlugin::pumpMessages (5);
        }
        latency = HostedPlugin::steadyLatency (*plugin, [&] (int samples) { return (samples > 0) == (oversample > 0); });
    }

    int latency = 0;

    // Runs the signal through in blocks; bypassed (block index) says which blocks are bypassed.
    template <typename Bypassed>
    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input, Bypassed bypassed)
    {
        auto* bypass = plugin->getBypassParameter();
        EXPECT_NE (bypass, nullptr);
        juce::AudioBuffer<float> output (2, input.getNumSamples());
        for (int start = 0, index = 0; start < input.getNumSamples(); start += block, ++index)
        {
            bypass->setValueNotifyingHost (bypassed (index) ? 1.0f : 0.0f);
            juce::AudioBuffer<float> buffer (2, block);
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, input, ch, start, block);
            HostedPlugin::process (*plugin, buffer);
            for (int ch = 0; ch < 2; ++ch)
                output.copyFrom (ch, start, buffer, ch, 0, block);
        }
        return output;
    }
};

juce::AudioBuffer<float> sine (int n)
{
    juce::AudioBuffer<float> buffer (2, n);
    for (int i = 0; i < n; ++i)
    {
        buffer.setSample (0, i, 0.6f * float (std::sin (0.031 * i)));
        buffer.setSample (1, i, 0.5f * float (std::sin (0.047 * i + 1.0)));
    }
    return buffer;
}

// The first blocks after a toggle carry the 10 ms fade; later ones must be exact.
constexpr int fadeBlocks = 4;
} // namespace

class HostBypass : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P (HostBypass, GivesTheInputLateByTheReportedLatency)
{
    const auto [oversample, monoInput] = GetParam();
    Instance instance (oversample, monoInput);
    ASSERT_NE (instance.plugin, nullptr);
    const int latency = instance.latency;
    EXPECT_EQ (latency > 0, oversample > 0);

    const auto input = sine (block * 24);
    const auto output = instance.run (input, [] (int) { return true; });
    for (int ch = 0; ch < 2; ++ch)
    {
        const int source = monoInput ? 0 : ch;
        for (int i = block * fadeBlocks; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (ch, i), input.getSample (source, i - latency)) << "channel " << ch << " sample " << i;
    }
}

// Toggled on and off, the output is the bypassed input or the very output of an instance that was
// never bypassed, sample for sample, once each fade has run: no shift in time and no stale state.
TEST_P (HostBypass, TogglesWithoutAJumpEitherWay)
{
    const auto [oversample, monoInput] = GetParam();
    Instance toggled (oversample, monoInput), reference (oversample, monoInput);
    ASSERT_NE (toggled.plugin, nullptr);
    ASSERT_NE (reference.plugin, nullptr);
    const int latency = toggled.latency;

    const auto input = sine (block * 48);
    auto bypassedBlocks = [] (int index) { return (index / 12) % 2 == 1; }; // on at 12, off at 24, on at 36
    const auto output = toggled.run (input, bypassedBlocks);
    const auto processed = reference.run (input, [] (int) { return false; });

    float largestStep = 0.0f, largestInputStep = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
    {
        const int source = monoInput ? 0 : ch;
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            const int index = i / block;
            const bool settled = index % 12 >= fadeBlocks;
            if (settled && bypassedBlocks (index))
            {
                ASSERT_EQ (output.getSample (ch, i), i >= latency ? input.getSample (source, i - latency) : 0.0f) << ch << " " << i;
            }
            else if (settled)
            {
                ASSERT_EQ (output.getSample (ch, i), processed.getSample (ch, i)) << ch << " " << i;
            }
            if (i > 0)
            {
                largestStep = std::max (largestStep, std::abs (output.getSample (ch, i) - output.getSample (ch, i - 1)));
                largestInputStep = std::max (largestInputStep, std::abs (processed.getSample (ch, i) - processed.getSample (ch, i - 1)));
            }
        }
    }
    // The fades themselves move no faster than the processed signal does.
    EXPECT_LE (largestStep, 1.1f * largestInputStep + 0.01f);
}

INSTANTIATE_TEST_SUITE_P (HostedVst3, HostBypass,
                          ::testing::Combine (::testing::Values (0, 1, 2, 3), ::testing::Bool()),
                          [] (const auto& test) {
                              return "oversample" + std::to_string (std::get<0> (test.param))
                                     + (std::get<1> (test.param) ? "_monoIn" : "_stereoIn");
                          });
