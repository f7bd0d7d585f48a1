/*
 * Runs the whole processor through a harness and compares its output, mostly sample for sample,
 * with the input delayed by the reported latency or with a second render that should match it. The
 * delay line and the engine parameter records are also tested alone. Parameters set before prepare
 * take effect there, latency included; an oversampling choice made later needs a processed block
 * and then reportPendingLatency. An engine's recommended oversampling arrives only through
 * applyPendingEngineChange. Exact comparison works because a fresh processor with default settings
 * returns its input unchanged, so each test moves just the parameters it is about.
 */
#include "ProcessorHarness.h"
#include "support/ProcessorProbe.h"

#include "core/DelayRing.h"
#include "core/EngineTable.h"

#include <gtest/gtest.h>

#include <thread>

// With a delay of 3, each call returns what went in three calls earlier: call 3 (counting from 0)
// returns 1, call 4 returns 2, and the first three return zero. The right channel carries the
// negated values, so swapped or shared channels would fail.
TEST (DelayRing, DelaysByExactlyTheSetNumberOfCalls)
{
    DelayRing ring;
    ring.setDelay (3);
    const float inputs[] = { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f };
    const float expected[] = { 0.0f, 0.0f, 0.0f, 1.0f, 2.0f };
    for (int i = 0; i < 5; ++i)
    {
        float l = inputs[i], r = -inputs[i];
        ring.process (l, r);
        EXPECT_EQ (l, expected[i]);
        EXPECT_EQ (r, -expected[i]);
    }
}

TEST (DelayRing, ZeroDelayPassesAndSetDelayClears)
{
    DelayRing ring;
    float l = 0.25f, r = -0.5f;
    ring.process (l, r);
    EXPECT_EQ (l, 0.25f);
    EXPECT_EQ (r, -0.5f);

    // Leaves more than 1000 ones in the ring, so that after the change to a delay of 2 a ring that
    // was not cleared would return 1 on its first call, not 0.
    ring.setDelay (1000);
    for (int i = 0; i < 1500; ++i)
    {
        float a = 1.0f, b = 1.0f;
        ring.process (a, b);
    }
    ring.setDelay (2);
    float a = 9.0f, b = 9.0f;
    ring.process (a, b);
    EXPECT_EQ (a, 0.0f); // cleared, not left over from before
    EXPECT_EQ (b, 0.0f);
}

// Each input value is its own call number, so an output tells exactly which call it came from and
// a slip of one position at the ring's end shows. Whole numbers up to 5000 are exact in a float,
// which allows the equality test.
TEST (DelayRing, WrapsAroundTheRingAtTheLongestDelay)
{
    DelayRing ring;
    ring.setDelay (DelayRing::maxDelay);
    for (int i = 0; i < 5000; ++i)
    {
        float l = float (i), r = float (-i);
        ring.process (l, r);
        EXPECT_EQ (l, i < DelayRing::maxDelay ? 0.0f : float (i - DelayRing::maxDelay));
        EXPECT_EQ (r, i < DelayRing::maxDelay ? 0.0f : float (DelayRing::maxDelay - i));
    }
}

//==============================================================================
namespace
{
// The expected latency in whole host samples, taken from the framework's own oversampler. Its
// integer latency option is off (the last argument), so the figure can be fractional and is
// rounded up. The small subtraction keeps rounding noise from adding a sample: 4.0000005 gives 4,
// while 4.2 still gives 5.
int frameworkLatency (int stages)
{
    juce::dsp::Oversampling<float> os (2, size_t (stages), juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, false);
    os.initProcessing (512);
    return int (std::ceil (double (os.getLatencyInSamples()) - 0.000001));
}
} // namespace

// The parameter is at once the index of the oversampling choice and the number of doubling stages
// passed to frameworkLatency: 0 is no oversampling, 1 is 2x, 2 is 4x and 3 is 8x.
class OversamplingChoice : public ::testing::TestWithParam<int>
{
};

TEST_P (OversamplingChoice, MixZeroIsTheGatedInputDelayedByTheReportedLatency)
{
    ProcessorHarness h;
    h.set ("oversample", float (GetParam()));
    h.set ("mix", 0.0f);
    h.set ("output", -6.0f);
    h.set ("taDrive", 70.0f); // the wet path is busy, and must not leak into the dry output
    h.prepare (48000.0, 256);

    const int latency = h.processor->getLatencySamples();
    EXPECT_EQ (latency, GetParam() == 0 ? 0 : frameworkLatency (GetParam()));

    const auto input = noiseSignal (4096);
    const auto output = h.run (input, 256);
    // About 0.501. It is worked out in float, as the samples are, because the comparison below
    // allows no rounding difference.
    const float gain = std::pow (10.0f, -6.0f / 20.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4096; ++i)
        {
            const float expected = i < latency ? 0.0f : input[size_t (ch)][size_t (i - latency)] * gain;
            ASSERT_EQ (output[size_t (ch)][size_t (i)], expected) << "channel " << ch << " sample " << i;
        }
}

TEST_P (OversamplingChoice, WetPathIsAlignedWithTheDryPathToWithinOneOversampledSample)
{
    ProcessorHarness h;
    h.set ("oversample", float (GetParam()));
    h.set ("engine", 3.0f); // Transformer, neutral at its defaults
    h.prepare (48000.0, 512);
    const int latency = h.processor->getLatencySamples();

    // A slow sine survives the oversampling filters unchanged but for the delay, so the wet output
    // must line up with the input delayed by the reported latency.
    const auto input = sineSignal (8192, 441.0, 48000.0, 0.5f);
    const auto output = h.run (input, 512);
    double error = 0.0, energy = 0.0;
    // Starting at 2048 leaves the filters' settling out of the sums and keeps i - latency from
    // going below zero.
    for (int i = 2048; i < 8192; ++i)
    {
        const double d = double (output[0][size_t (i)]) - double (input[0][size_t (i - latency)]);
        error += d * d;
        energy += double (input[0][size_t (i)]) * double (input[0][size_t (i)]);
    }
    // A misalignment of one host sample at 441 Hz leaves about -27 dB; half an oversampled sample far less.
    EXPECT_LT (10.0 * std::log10 (error / energy), -50.0);
}

INSTANTIATE_TEST_SUITE_P (EachChoice, OversamplingChoice, ::testing::Values (0, 1, 2, 3));

// Sets only the engine and the oversampling, so it also guards the defaults: an engine parameter,
// mix or output default that coloured the sound would fail here.
TEST (Chain, MixFullWithNeutralEnginesAndNoOversamplingIsBitIdentical)
{
    for (int e = 0; e < numEngines; ++e)
    {
        ProcessorHarness h;
        h.set ("engine", float (e));
        h.set ("oversample", 0.0f);
        h.prepare (44100.0, 128);
        const auto input = noiseSignal (2048, 0.9f, unsigned (e + 7));
        const auto output = h.run (input, 128);
        EXPECT_EQ (output, input) << engineTable[size_t (e)].name;
    }
}

// A change of latency takes two steps: the next block adopts the oversampling choice, then
// reportPendingLatency passes the new figure to the host. Calling the second without the first
// reports nothing new.
TEST (Chain, LatencyFollowsTheOversamplingChoiceAtTheNextBlock)
{
    ProcessorHarness h;
    h.prepare (48000.0, 64);
    EXPECT_EQ (h.processor->getLatencySamples(), 0);

    const auto block = noiseSignal (64);
    h.set ("oversample", 1.0f);
    h.processor->reportPendingLatency();
    EXPECT_EQ (h.processor->getLatencySamples(), 0); // nothing changes until audio runs
    h.run (block, 64);
    EXPECT_EQ (h.processor->oversamplingIndex(), 1);
    EXPECT_EQ (h.processor->getLatencySamples(), 0) << "the audio thread leaves the report to the message thread";
    h.processor->reportPendingLatency();
    EXPECT_EQ (h.processor->getLatencySamples(), frameworkLatency (1));

    // Ends on 0 so that the way back from 8x to no latency is covered as well as the way up.
    for (int choice : { 2, 3, 0 })
    {
        h.set ("oversample", float (choice));
        h.run (block, 64);
        h.processor->reportPendingLatency();
        EXPECT_EQ (h.processor->getLatencySamples(), choice == 0 ? 0 : frameworkLatency (choice)) << choice;
    }
}

// The count is the block length divided by 32 and rounded up, whatever the oversampling: 100
// samples make chunks of 32, 32, 32 and 4, so 4 chunks, and 33 samples make 2.
TEST (Chain, ChunksAreThirtyTwoHostSamplesWorth)
{
    struct Case
    {
        int oversample, blockSize, chunks;
    };
    for (const auto c : { Case { 0, 1, 1 }, Case { 2, 100, 4 }, Case { 0, 512, 16 }, Case { 3, 33, 2 }, Case { 1, 64, 2 } })
    {
        ProcessorHarness h;
        h.set ("oversample", float (c.oversample));
        h.prepare (48000.0, 512);
        h.run (noiseSignal (c.blockSize), c.blockSize);
        EXPECT_EQ (ProcessorProbe::chunksInLastBlock (*h.processor), c.chunks) << c.oversample << " " << c.blockSize;
    }
}

TEST (Chain, MonoInputIsCopiedToTheRightChannel)
{
    ProcessorHarness h;
    // Edits a copy of the current layout so that only the input bus changes. The layout has to be
    // set before prepare, which sets the chain up for it.
    auto layout = h.processor->getBusesLayout();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    ASSERT_TRUE (h.processor->setBusesLayout (layout));
    h.prepare (48000.0, 256);

    auto input = noiseSignal (1024);
    const auto left = input[0];
    input[1].assign (input[1].size(), 0.75f); // whatever the host leaves in the unused channel
    const auto output = h.run (input, 256);
    EXPECT_EQ (output[0], left);
    EXPECT_EQ (output[1], left);
}

// The rule is stereo out, with mono or stereo in. The check only asks whether a layout would be
// accepted and applies nothing.
TEST (Chain, BusLayouts)
{
    EmberforgeProcessor processor;
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    for (const auto& c : { Case { Set::stereo(), Set::stereo(), true }, Case { Set::mono(), Set::stereo(), true },
                           Case { Set::stereo(), Set::mono(), false }, Case { Set::mono(), Set::mono(), false },
                           Case { Set::create5point1(), Set::stereo(), false }, Case { Set::stereo(), Set::create5point1(), false } })
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

// A host may send a block without samples. It has to pass through the chain without starting a
// chunk.
TEST (Chain, EmptyBlockLeavesTheBufferAlone)
{
    ProcessorHarness h;
    h.prepare (48000.0, 64);
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    h.processor->processBlock (empty, midi);
    EXPECT_EQ (ProcessorProbe::chunksInLastBlock (*h.processor), 0);
}

// The first block of 1000 arrives at buffers prepared for 64. At mix 0 the dry path is all that is
// heard, so a delay line disturbed by the growth would shift or drop samples in the comparison
// below.
TEST (Chain, BlocksLongerThanPreparedGrowTheBuffersAndStayAligned)
{
    ProcessorHarness h;
    h.set ("oversample", 2.0f);
    h.set ("mix", 0.0f);
    h.prepare (48000.0, 64);
    const int latency = h.processor->getLatencySamples();

    const auto input = noiseSignal (3000);
    const auto output = h.run (input, 1000);
    EXPECT_EQ (ProcessorProbe::preparedBlock (*h.processor), 1000);
    for (int i = latency; i < 3000; ++i)
        ASSERT_EQ (output[0][size_t (i)], input[0][size_t (i - latency)]) << i;
}

// The oversamplers grow with the buffers and keep their filter memories: the wet path goes on as
// if the host had announced the larger size.
TEST (Chain, ABlockLongerThanPreparedKeepsTheWetPathGoing)
{
    // Renders 1000 samples as a block of 64 and one of 936. Prepared for 64, the buffers must grow
    // between the two, with the filters already holding signal; prepared for 1000, they never
    // grow. The cut is the same in both runs, so the prepared size is the only difference.
    auto runPreparedFor = [] (int prepared) {
        ProcessorHarness h;
        h.set ("engine", 9.0f);
        h.set ("oversample", 2.0f);
        h.prepare (48000.0, prepared);
        const auto input = noiseSignal (1000);
        auto output = h.run (std::vector<std::vector<float>> { { input[0].begin(), input[0].begin() + 64 }, { input[1].begin(), input[1].begin() + 64 } }, 64);
        const auto rest = h.run (std::vector<std::vector<float>> { { input[0].begin() + 64, input[0].end() }, { input[1].begin() + 64, input[1].end() } }, 936);
        for (int ch = 0; ch < 2; ++ch)
            output[size_t (ch)].insert (output[size_t (ch)].end(), rest[size_t (ch)].begin(), rest[size_t (ch)].end());
        return output;
    };
    EXPECT_EQ (runPreparedFor (64), runPreparedFor (1000));
}

// The recommendation is written only when the engine differs from the one last seen. Fuzz brings
// index 2 (4x) and Tape index 0; a second call with Fuzz still selected must leave the user's 3
// alone.
TEST (Chain, SelectingAnEngineAppliesItsRecommendedOversampling)
{
    ProcessorHarness h;
    h.prepare();
    auto& p = *h.processor;

    h.set ("engine", 8.0f); // Fuzz
    p.applyPendingEngineChange();
    EXPECT_EQ (h.get ("oversample"), 2.0f);

    h.set ("oversample", 3.0f); // the user's choice stands while the engine stays
    p.applyPendingEngineChange();
    EXPECT_EQ (h.get ("oversample"), 3.0f);

    h.set ("engine", 0.0f); // Tape
    p.applyPendingEngineChange();
    EXPECT_EQ (h.get ("oversample"), 0.0f);
    EXPECT_EQ (ProcessorProbe::lastSeenEngine (p), 0);
}

// Whichever thread the two values come from, a choice made after the engine change stands; one
// made before it gives way to the engine's recommendation.
TEST (Chain, AnOversamplingChoiceAfterTheEngineChangeStands)
{
    struct Case
    {
        const char* what;
        bool oversampleFirst, fromAnotherThread;
        float expected;
    };
    for (const auto& c : { Case { "engine, then oversampling", false, false, 0.0f },
                           Case { "the same from another thread", false, true, 0.0f },
                           Case { "oversampling, then engine", true, false, 2.0f },
                           Case { "the same from another thread", true, true, 2.0f } })
    {
        ProcessorHarness h;
        h.prepare();
        // Starts from 1, which is neither expected result, so a case cannot pass because nothing
        // was written.
        h.set ("oversample", 1.0f);
        auto setBoth = [&] {
            if (c.oversampleFirst)
                h.set ("oversample", 0.0f);
            h.set ("engine", 8.0f); // Fuzz: 4x
            if (! c.oversampleFirst)
                h.set ("oversample", 0.0f);
        };
        // The join ends the thread before the pending change is applied, so the order of the two
        // writes is as fixed as in the direct call and only the thread they come from differs.
        if (c.fromAnotherThread)
            std::thread (setBoth).join();
        else
            setBoth();
        h.processor->applyPendingEngineChange();
        EXPECT_EQ (h.get ("oversample"), c.expected) << c.what;
        EXPECT_EQ (ProcessorProbe::lastSeenEngine (*h.processor), 8) << c.what;
    }
}

// The thread that sets the engine, possibly the audio thread, only stamps the change.
TEST (Chain, SettingTheEngineLeavesTheRecommendationToTheMessageThread)
{
    ProcessorHarness h;
    h.prepare();
    // Still reading 0 after the join shows that setting the engine wrote no recommendation; the 2
    // appears only with the call that follows.
    std::thread ([&] { h.set ("engine", 2.0f); }).join(); // Tube Power: 4x
    EXPECT_EQ (h.get ("oversample"), 0.0f);
    h.processor->applyPendingEngineChange();
    EXPECT_EQ (h.get ("oversample"), 2.0f);
}

TEST (Chain, ChoicesAHairBelowAnIndexSelectThatIndex)
{
    ProcessorHarness h;
    h.prepare();
    // Stores into the raw values directly, past any snapping to whole steps in the parameter.
    // Cutting off the fraction would select 1 and 7; the chain has to round, to 2 and 8.
    h.processor->apvts.getRawParameterValue ("oversample")->store (1.9999990f);
    h.processor->apvts.getRawParameterValue ("engine")->store (7.9999990f);
    h.run (noiseSignal (64), 64);
    EXPECT_EQ (h.processor->oversamplingIndex(), 2);
    EXPECT_EQ (h.processor->engineIndex(), 8);
}

TEST (Chain, MetersHoldTheExtremesAndNeverCrossZero)
{
    ProcessorHarness h;
    h.prepare (48000.0, 256);
    h.run (noiseSignal (1024, 0.1f), 256);
    EXPECT_LE (h.processor->meterMinDb.load(), 0.0f);
    EXPECT_GE (h.processor->meterMaxDb.load(), 0.0f);

    h.set ("taDrive", 100.0f);
    h.run (sineSignal (4096, 200.0, 48000.0, 0.05f), 256);
    // The exchange reads the extreme and puts the meter back to 0 dB in one atomic step. A
    // separate load and store could lose a value written between them by the audio thread.
    EXPECT_GT (h.processor->meterMaxDb.exchange (0.0f), 0.5f); // full drive adds gain to a quiet signal
    EXPECT_LE (h.processor->meterMinDb.exchange (0.0f), 0.0f);
}

TEST (Chain, NameIsStableAcrossPrepare)
{
    ProcessorHarness h;
    EXPECT_EQ (h.processor->getName(), "Corvenne Emberforge");
    h.prepare();
    EXPECT_EQ (h.processor->getName(), "Corvenne Emberforge");
    EXPECT_DOUBLE_EQ (h.processor->getTailLengthSeconds(), 0.05);
    EXPECT_FALSE (h.processor->acceptsMidi());
    EXPECT_FALSE (h.processor->producesMidi());
}

// Dividing by a rate of 0 gives infinity or NaN, and one such value in a filter's memory would
// spoil the samples after it. The check is only that every output sample is finite.
TEST (Chain, AZeroSampleRateStillPreparesAndRuns)
{
    ProcessorHarness h;
    h.processor->prepareToPlay (0.0, 64);
    const auto input = noiseSignal (256);
    const auto output = h.run (input, 64);
    for (const auto& channel : output)
        for (float s : channel)
            ASSERT_TRUE (std::isfinite (s));
}

TEST (EngineRackRecords, EachEngineGetsItsOwnParametersInTableOrderThenTheWidth)
{
    ProcessorHarness h;
    h.set ("width", 150.0f);
    h.set ("taDrive", 40.0f);
    h.set ("taSpeed", 2.0f);
    h.set ("tfIron", 120.0f);
    // Holds pointers to the live parameter values, not copies, so the store into the speed further
    // down reaches the next record without filling this again.
    ParamValues values;
    for (int i = 0; i < numParams; ++i)
        values.raw[size_t (i)] = h.processor->apvts.getRawParameterValue (paramTable()[size_t (i)].id);

    EngineRack rack;
    const auto tape = rack.recordFor (0, values);
    // Five parameters of Tape's own and the width. The Transformer's iron amount, set above, must
    // not turn up among them.
    ASSERT_EQ (tape.count, 6);
    const float expected[] = { 0.4f, 0.0f, 2.0f, 0.0f, 0.0f, 1.5f }; // percentages /100, the speed as an index
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ (tape.values[size_t (i)], expected[i]) << i;

    // A choice held a hair below its index still selects it.
    h.processor->apvts.getRawParameterValue ("taSpeed")->store (0.9999995f);
    EXPECT_EQ (rack.recordFor (0, values).values[2], 1.0f);

    // For the other engines the layout is checked, not the values: the engine's own parameters
    // come first and the width takes the last slot, 150% as 1.5.
    for (int e = 1; e < numEngines; ++e)
    {
        const auto record = rack.recordFor (e, values);
        EXPECT_EQ (record.count, int (engineParamIndices (e).size()) + 1) << e;
        EXPECT_FLOAT_EQ (record.values[size_t (record.count - 1)], 1.5f) << e;
    }
}

TEST (Chain, SwitchingToAnEngineStartsItFromRest)
{
    auto tapeSettings = [] (ProcessorHarness& h) {
        h.set ("taDrive", 80.0f);
        h.set ("taBump", 60.0f);
        h.set ("taTone", 40.0f);
    };
    const auto history = noiseSignal (4096, 0.8f, 21);
    const auto probe = noiseSignal (1024, 0.5f, 22);

    ProcessorHarness switched;
    tapeSettings (switched);
    switched.prepare (48000.0, 256);
    switched.run (history, 256); // Tape's filters now hold this history
    switched.set ("engine", 1.0f);
    // Audio has to run while the other engine is selected. With no block between the two changes
    // the chain would find Tape before and after and have no switch to act on. The recommendation
    // is never applied here, so the oversampling stays as it was prepared.
    switched.run (noiseSignal (512, 0.5f, 23), 256);
    switched.set ("engine", 0.0f);
    const auto afterSwitch = switched.run (probe, 256);

    ProcessorHarness fresh;
    tapeSettings (fresh);
    fresh.prepare (48000.0, 256);
    EXPECT_EQ (afterSwitch, fresh.run (probe, 256));

    // Without the switch the same probe sounds different: the history is audible, so the
    // comparison above does show the reset.
    ProcessorHarness continued;
    tapeSettings (continued);
    continued.prepare (48000.0, 256);
    continued.run (history, 256);
    EXPECT_NE (continued.run (probe, 256), afterSwitch);
}

// The chain at every common host rate and at block sizes from 1 to 65536, each prepared for its
// block size as a host would: the same samples as at 512, the latency the framework's oversampler
// had, and at mix 0 the input delayed by it.
class ChainAtRate : public ::testing::TestWithParam<double>
{
};

TEST_P (ChainAtRate, EveryBlockSizeGivesTheSameSamplesAndLatency)
{
    const double rate = GetParam();
    // Longer than the largest block, so even at 65536 a second, shorter block of 4464 samples
    // follows and state has to carry over from one to the next.
    const auto input = noiseSignal (70000, 0.4f, 3);
    for (int oversample = 0; oversample < 4; ++oversample)
    {
        // Each run gets a new processor, so no state passes between block sizes. The parameters
        // are set before prepare so that the latency can be checked before any audio runs.
        auto runAt = [&] (int block, float mix) {
            ProcessorHarness h;
            h.set ("engine", 9.0f); // Distortion: the oversampled section has work to do
            h.set ("diDrive", 40.0f);
            h.set ("oversample", float (oversample));
            h.set ("mix", mix);
            h.prepare (rate, block);
            EXPECT_EQ (h.processor->getLatencySamples(), oversample == 0 ? 0 : frameworkLatency (oversample));
            return h.run (input, block);
        };
        const auto reference = runAt (512, 100.0f);
        // 31, 32 and 33 lie around the chunk length of 32, and 127 leaves a short last chunk in
        // every block. Sizes 1 to 3 make each block a single partial chunk.
        for (const int block : { 1, 2, 3, 31, 32, 33, 127, 4096, 65536 })
        {
            const auto output = runAt (block, 100.0f);
            for (int ch = 0; ch < 2; ++ch)
                for (size_t i = 0; i < input[0].size(); ++i)
                    ASSERT_EQ (output[size_t (ch)][i], reference[size_t (ch)][i])
                        << rate << " Hz, oversampling " << oversample << ", block " << block << ", channel " << ch << ", sample " << i;
        }
        const int latency = oversample == 0 ? 0 : frameworkLatency (oversample);
        for (const int block : { 1, 65536 })
        {
            const auto dry = runAt (block, 0.0f);
            for (size_t i = size_t (latency); i < input[0].size(); ++i)
                ASSERT_EQ (dry[1][i], input[1][i - size_t (latency)]) << rate << " Hz, block " << block << ", sample " << i;
        }
    }
}

// Test names may hold only letters, digits and underscores, so the rate is cut to a whole number
// first: 44100.0 becomes "44100Hz", where the double itself would bring in a decimal point.
INSTANTIATE_TEST_SUITE_P (HostRates, ChainAtRate, ::testing::Values (44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0),
                          [] (const auto& test) { return std::to_string (int (test.param)) + "Hz"; });
