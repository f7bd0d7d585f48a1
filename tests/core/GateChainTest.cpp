#include "ProcessorHarness.h"

#include "core/InputGate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

// Where the input gate sits in the chain: on the host buffer before the engine, so the dry and
// the wet signal are gated by the same gain, computed from the input alone.
namespace
{
using Signal = std::vector<std::vector<float>>;

constexpr double rate = 48000.0;
constexpr int block = 256;

void append (Signal& to, const Signal& from)
{
    for (size_t ch = 0; ch < 2; ++ch)
        to[ch].insert (to[ch].end(), from[ch].begin(), from[ch].end());
}

// Noise at about -75 dBFS (below the default -46 dB close level), a -12 dBFS burst, then quiet
// again for longer than the default hold and release.
Signal quietBurstQuiet()
{
    Signal s = noiseSignal (int (rate * 0.3), 0.0003f, 21);
    append (s, noiseSignal (int (rate * 0.2), 0.4f, 22));
    append (s, noiseSignal (int (rate * 0.6), 0.0003f, 23));
    return s;
}

Signal slice (const Signal& s, size_t from, size_t to)
{
    return { { s[0].begin() + long (from), s[0].begin() + long (to) }, { s[1].begin() + long (from), s[1].begin() + long (to) } };
}

// The gate on its own, configured from the processor's current gate parameters.
Signal gatedAlone (const ProcessorHarness& h, Signal s)
{
    juce::ScopedNoDenormals noDenormals; // as inside processBlock
    InputGate gate;
    gate.prepare (rate);
    gate.configure (h.get ("gateOn"), h.get ("gateThreshold"), h.get ("gateClose"), h.get ("gateRange"),
                    h.get ("gateAttack"), h.get ("gateHold"), h.get ("gateRelease"), h.get ("gateRatio"));
    const int total = int (s[0].size());
    for (int start = 0; start < total; start += block)
    {
        float* channels[] = { s[0].data() + start, s[1].data() + start };
        gate.process (channels, 2, std::min (block, total - start));
    }
    return s;
}

double levelDb (const std::vector<float>& out, const std::vector<float>& in, size_t from, size_t to)
{
    double o = 0.0, i = 0.0;
    for (size_t j = from; j < to; ++j)
    {
        o += double (out[j]) * double (out[j]);
        i += double (in[j]) * double (in[j]);
    }
    return 10.0 * std::log10 (o / i);
}

ProcessorHarness makeProcessor (bool gateOn, float mix)
{
    ProcessorHarness h;
    h.set ("engine", 0.0f);
    h.set ("oversample", 0.0f);
    h.set ("gateOn", gateOn ? 1.0f : 0.0f);
    h.set ("mix", mix);
    return h;
}

//==============================================================================
TEST (GateChain, DryAndWetAreGatedAlikeWithANeutralEngine)
{
    const auto input = quietBurstQuiet();
    for (float mix : { 0.0f, 100.0f })
    {
        auto h = makeProcessor (true, mix);
        h.prepare (rate, block);
        const auto expected = gatedAlone (h, input);
        EXPECT_EQ (h.run (input, block), expected) << "mix " << mix;

        // The gate really acted: down by its 40 dB range in the quiet tail, open during the burst.
        const auto burstStart = size_t (rate * 0.3), tailStart = size_t (rate * 0.8);
        EXPECT_NEAR (levelDb (expected[0], input[0], tailStart, input[0].size()), -40.0, 0.5);
        EXPECT_NEAR (levelDb (expected[0], input[0], burstStart + 480, burstStart + 9600), 0.0, 0.05);
    }
}

// The gated signal depends on the input only: a processor with its gate on gives exactly what the
// same processor with its gate off gives for an input that was gated beforehand, whatever the
// engine, the wet EQ and the mix do afterwards.
struct Downstream
{
    const char* name;
    float tapeDrive, eqGain, mix;
};

class GateChainDownstream : public ::testing::TestWithParam<Downstream> {};

TEST_P (GateChainDownstream, GateRunsOnTheInputBeforeEverythingElse)
{
    const auto& d = GetParam();
    auto configure = [&d] (ProcessorHarness& h) {
        h.set ("taDrive", d.tapeDrive);
        h.set ("eq2_gain", d.eqGain);
        h.prepare (rate, block);
    };

    const auto input = quietBurstQuiet();
    auto gated = makeProcessor (true, d.mix);
    configure (gated);
    auto pregated = makeProcessor (false, d.mix);
    configure (pregated);

    const auto gatedInput = gatedAlone (gated, input);
    const auto output = gated.run (input, block);
    EXPECT_EQ (output, pregated.run (gatedInput, block));
    EXPECT_NE (output, gatedInput) << "the stages after the gate have to change the signal";
}

INSTANTIATE_TEST_SUITE_P (GateChain, GateChainDownstream,
                          ::testing::Values (Downstream { "DrivenTapeFullWet", 80.0f, 0.0f, 100.0f },
                                             Downstream { "DrivenTapeHalfMix", 60.0f, 0.0f, 50.0f },
                                             Downstream { "EqBoostFullWet", 0.0f, 12.0f, 100.0f },
                                             Downstream { "EqCutHalfMix", 0.0f, -12.0f, 50.0f },
                                             Downstream { "EqBoostMostlyDry", 0.0f, 18.0f, 20.0f }),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
TEST (GateChain, GateOffIsBitIdenticalThroughTheProcessor)
{
    const auto input = quietBurstQuiet();
    for (float mix : { 0.0f, 100.0f })
    {
        // Settings that would attenuate nearly everything if the gate were on.
        auto h = makeProcessor (false, mix);
        h.set ("gateThreshold", 0.0f);
        h.set ("gateRange", -80.0f);
        h.prepare (rate, block);
        EXPECT_EQ (h.run (input, block), input) << "mix " << mix;
    }
}

TEST (GateChain, SwitchingTheGateOffMidStreamPassesTheRestUnchanged)
{
    const auto input = quietBurstQuiet();
    const size_t half = size_t (block) * 130; // well into the quiet tail, gate down
    auto h = makeProcessor (true, 100.0f);
    h.prepare (rate, block);

    const auto first = slice (input, 0, half);
    ASSERT_NE (h.run (first, block), first);
    h.set ("gateOn", 0.0f);
    const auto rest = slice (input, half, input[0].size());
    EXPECT_EQ (h.run (rest, block), rest);
}
} // namespace
