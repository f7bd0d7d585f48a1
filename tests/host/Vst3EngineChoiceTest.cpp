// The engine's oversampling recommendation against an explicit choice, as a host delivers both.

#include "HostedPlugin.h"

#include "core/EngineTable.h"

namespace
{
const ParamSpec& spec (const char* id) { return paramTable()[size_t (findParam (id))]; }

int oversamplingSeenByHost (juce::AudioPluginInstance& plugin)
{
    return HostedPlugin::choiceIndex (spec ("oversample"), HostedPlugin::parameterWithId (plugin, "oversample")->getValue());
}

// One block, so that values the host set reach the plug-in on its audio path, then the message
// loop long enough for a recommendation the plug-in might still apply to reach the host.
void settle (juce::AudioPluginInstance& plugin, unsigned seed)
{
    auto block = noiseBuffer (256, seed);
    HostedPlugin::process (plugin, block);
    HostedPlugin::pumpMessages (80);
    block = noiseBuffer (256, seed + 1);
    HostedPlugin::process (plugin, block);
    HostedPlugin::pumpMessages (10);
}

// Sets a value and waits until the host reads it back, together with what the plug-in does in
// reply: an engine change is followed by its recommendation before the test goes on.
void setAndWait (juce::AudioPluginInstance& plugin, const char* id, float value)
{
    auto* p = HostedPlugin::parameterWithId (plugin, id);
    const float target = HostedPlugin::normalised (id, value);
    const bool changes = ! HostedPlugin::reads (*p, target);
    HostedPlugin::set (plugin, id, value);
    ASSERT_TRUE (HostedPlugin::pumpUntil (plugin, [&] { return HostedPlugin::reads (*p, target); })) << id;
    if (changes && std::string (id) == "engine")
    {
        const int recommended = engineTable[size_t (value)].recommendedOversampling;
        ASSERT_TRUE (HostedPlugin::pumpUntil (plugin, [&] { return oversamplingSeenByHost (plugin) == recommended; }));
        HostedPlugin::letEchoesSettle();
    }
}

struct Run
{
    int engineBefore, oversampleBefore, engine, oversample;
};

// Engines whose recommendation differs from the explicit choice, and a choice that differs from the
// present one: a host that sets a value equal to the present one sends the plug-in nothing.
std::vector<Run> racingRuns (unsigned seed, int count)
{
    std::mt19937 random (seed);
    std::vector<Run> runs;
    while (int (runs.size()) < count)
    {
        Run r { int (random() % numEngines), int (random() % 4), int (random() % numEngines), int (random() % 4) };
        if (r.engine != r.engineBefore && r.oversample != r.oversampleBefore
            && r.oversample != engineTable[size_t (r.engine)].recommendedOversampling)
            runs.push_back (r);
    }
    return runs;
}

enum class Delivery { audioThread, messageThread };
} // namespace

class EngineAndOversamplingSetTogether : public ::testing::TestWithParam<Delivery> {};

TEST_P (EngineAndOversamplingSetTogether, EndWithTheExplicitChoice)
{
    auto plugin = HostedPlugin::load (48000.0, 256);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 256);

    unsigned seed = 100;
    for (const auto& run : racingRuns (7, 50))
    {
        setAndWait (*plugin, "engine", float (run.engineBefore));
        setAndWait (*plugin, "oversample", float (run.oversampleBefore));

        // Back to back, with no message pumped in between.
        HostedPlugin::set (*plugin, "engine", float (run.engine));
        HostedPlugin::set (*plugin, "oversample", float (run.oversample));
        if (GetParam() == Delivery::audioThread)
        {
            auto block = noiseBuffer (256, ++seed);
            HostedPlugin::process (*plugin, block);
        }
        settle (*plugin, ++seed);

        EXPECT_EQ (oversamplingSeenByHost (*plugin), run.oversample)
            << engineTable[size_t (run.engine)].name << " after " << engineTable[size_t (run.engineBefore)].name;
        const bool oversampled = run.oversample > 0;
        EXPECT_EQ (HostedPlugin::steadyLatency (*plugin, [&] (int samples) { return (samples > 0) == oversampled; }) > 0, oversampled);
    }
    plugin->releaseResources();
}

static std::string deliveryName (const ::testing::TestParamInfo<Delivery>& info)
{
    return info.param == Delivery::audioThread ? "onTheAudioPath" : "onTheMessageThread";
}

INSTANTIATE_TEST_SUITE_P (HostedVst3, EngineAndOversamplingSetTogether,
                          ::testing::Values (Delivery::audioThread, Delivery::messageThread), deliveryName);

// On the message thread the module's controller sets the engine just as its editor does.
class AnEngineAlone : public ::testing::TestWithParam<Delivery> {};

TEST_P (AnEngineAlone, BringsItsRecommendation)
{
    auto plugin = HostedPlugin::load (48000.0, 256);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 256);

    unsigned seed = 1;
    for (int e : { 8, 0, 2, 9, 1, 14, 0 })
    {
        HostedPlugin::set (*plugin, "engine", float (e));
        if (GetParam() == Delivery::audioThread)
        {
            auto block = noiseBuffer (256, ++seed);
            HostedPlugin::process (*plugin, block);
        }
        const int recommended = engineTable[size_t (e)].recommendedOversampling;
        EXPECT_TRUE (HostedPlugin::pumpUntil (*plugin, [&] { return oversamplingSeenByHost (*plugin) == recommended; }))
            << engineTable[size_t (e)].name;
        // The host hands the recommendation back to the controller from its own timer; the next
        // engine waits for that echo, or the echo would come after it, as a choice of the host's.
        HostedPlugin::letEchoesSettle();
    }
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (HostedVst3, AnEngineAlone, ::testing::Values (Delivery::audioThread, Delivery::messageThread), deliveryName);

TEST (HostedVst3EngineChoice, AnExplicitChoiceSurvivesAStateRoundTrip)
{
    for (unsigned run = 0; run < 20; ++run)
    {
        auto source = HostedPlugin::load (48000.0, 256);
        ASSERT_NE (source, nullptr);
        source->prepareToPlay (48000.0, 256);
        setAndWait (*source, "oversample", 2.0f);

        HostedPlugin::set (*source, "engine", 8.0f); // Fuzz, whose recommendation is 4x
        HostedPlugin::set (*source, "fzFuzz", 63.0f);
        HostedPlugin::set (*source, "oversample", 0.0f);
        HostedPlugin::set (*source, "gateOn", 1.0f);
        HostedPlugin::set (*source, "eq2_gain", 4.5f);
        HostedPlugin::set (*source, "width", 150.0f);
        auto block = noiseBuffer (256, run);
        HostedPlugin::process (*source, block);

        juce::MemoryBlock state;
        source->getStateInformation (state);
        HostedPlugin::pumpMessages (40);
        EXPECT_EQ (oversamplingSeenByHost (*source), 0) << "run " << run;

        auto restored = HostedPlugin::load (48000.0, 256);
        ASSERT_NE (restored, nullptr);
        restored->prepareToPlay (48000.0, 256);
        restored->setStateInformation (state.getData(), int (state.getSize()));
        settle (*restored, run * 10 + 5);
        EXPECT_EQ (oversamplingSeenByHost (*restored), 0) << "run " << run;
        EXPECT_EQ (HostedPlugin::choiceIndex (spec ("engine"), HostedPlugin::parameterWithId (*restored, "engine")->getValue()), 8);
        EXPECT_EQ (HostedPlugin::steadyLatency (*restored, [] (int samples) { return samples == 0; }), 0) << "run " << run;
    }
}
