/*
 * Pins down the parameter table, the JUCE layout built from it, the conversions between values and
 * text, and the engine table. Tests of ids, order and descriptions read the table directly, while
 * those that need ranges, defaults or host text build a fresh LayoutTree, so no test sees values
 * changed by another. Inside that tree JUCE works with normalised values from 0 to 1, whereas the
 * table and the expected numbers here are real values, which is why many checks convert before
 * comparing. Text is read by two routes: one that yields a number for each text tried here, and a
 * stricter one that can refuse.
 */
#include "core/EngineTable.h"
#include "core/ParamLayout.h"
#include "core/ParamTable.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
{
    return ParamLayout::create (ParamLayout::engineNames());
}

// A parameter tree built from the layout, owned by a processor that does nothing else.
struct LayoutTree
{
    // Must stay declared before the tree: the tree's constructor takes this processor by reference
    // and adds the parameters to it, and members are built in declaration order and destroyed in
    // reverse.
    juce::AudioProcessorGraph owner;
    juce::AudioProcessorValueTreeState tree { owner, nullptr, "Emberforge", makeLayout() };

    // Throws on an unknown id, so a misspelt one fails the test with its name instead of
    // dereferencing null. The reference is valid only as long as this LayoutTree lives.
    juce::RangedAudioParameter& operator[] (const char* id)
    {
        auto* p = tree.getParameter (id);
        if (p == nullptr)
            throw std::runtime_error (std::string ("no parameter ") + id);
        return *p;
    }
};
} // namespace

// Fixed positions are checked at the edges of each group, so an insertion or a swap there shows up
// as a wrong id. Engine parameters fill positions 1 to 68, which agrees with the count of 68 at
// the end.
TEST (ParamTable, HasEveryParameterInHostOrderWithTheLaterOnesAppended)
{
    const auto& table = paramTable();
    // An assertion that ends the test, because the lines below index the table at fixed positions.
    ASSERT_EQ (int (table.size()), numParams);
    EXPECT_EQ (table.front().id, "engine");
    EXPECT_EQ (table.front().name, "Engine");
    EXPECT_EQ (table[1].id, "taDrive");
    EXPECT_EQ (table[68].id, "lfDrive");
    EXPECT_EQ (table[69].id, "sync");
    EXPECT_EQ (table[83].id, "gateRatio");
    EXPECT_EQ (table[84].id, "eq1_on");
    EXPECT_EQ (table[98].id, "eq3_q");
    // Appended after every parameter of 1.2.0, in the agreed order.
    EXPECT_EQ (table[99].id, "renderOversample");
    EXPECT_EQ (table[99].name, "Offline Oversampling");
    EXPECT_EQ (table[99].choices, (std::vector<std::string> { "Same", "2x", "4x", "8x" }));
    EXPECT_EQ (table[99].defaultValue, 0.0f);
    EXPECT_EQ (table[100].id, "autoGain");
    EXPECT_EQ (table[100].name, "Auto Gain");
    EXPECT_EQ (table[100].kind, ParamKind::boolean);
    EXPECT_EQ (table[100].defaultValue, 0.0f);
    // The last entry is also the one at index 100, so the table holds 101 parameters and a new one
    // appended after it has to be added here.
    EXPECT_EQ (table.back().id, "autoGain");

    int engineParams = 0;
    // A negative engine marks a parameter that belongs to no single engine; 0 and up is an index
    // into engineTable.
    for (const auto& p : table)
        engineParams += p.engine >= 0 ? 1 : 0;
    EXPECT_EQ (engineParams, 68);
}

TEST (ParamTable, EngineParametersCarryTheirEnginePrefixAndName)
{
    for (const auto& p : paramTable())
    {
        if (p.engine < 0)
            continue;
        const auto& engine = engineTable[size_t (p.engine)];
        EXPECT_EQ (p.id.substr (0, 2), engine.prefix) << p.id;
        // Searching backwards from position 0 can only match at the start, so this is a "begins
        // with" test that includes the space after the engine's name.
        EXPECT_EQ (p.name.rfind (std::string (engine.name) + " ", 0), 0u) << p.name;
    }
    // The repeated word is expected: the engine's name "Tape" is put before the control's own name
    // "Tape Speed".
    EXPECT_EQ (paramTable()[size_t (findParam ("taSpeed"))].name, "Tape Tape Speed");
    EXPECT_EQ (paramTable()[size_t (findParam ("fzFuzz"))].name, "Fuzz Fuzz");
    EXPECT_EQ (paramTable()[size_t (findParam ("foFold"))].name, "Fold Fold");
    EXPECT_EQ (paramTable()[size_t (findParam ("eq1_freq"))].name, "EQ 1 Freq");
}

TEST (ParamTable, IdsAreUnique)
{
    const auto& table = paramTable();
    // Two entries with the same id would both look up to one index, so at least one of them would
    // fail to find its own position.
    for (size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ (findParam (table[i].id), int (i)) << table[i].id;
    EXPECT_EQ (findParam ("noSuchParameter"), -1);
}

TEST (ParamTable, LayoutMatchesTheTableInOrder)
{
    LayoutTree layout;
    const auto params = layout.owner.getParameters();
    ASSERT_EQ (params.size(), numParams);
    for (int i = 0; i < numParams; ++i)
    {
        // The processor hands out base-class pointers; the range and the real-value conversion
        // exist only on the ranged type. A failed cast ends the test before the pointer is used.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        const auto& spec = paramTable()[size_t (i)];
        EXPECT_EQ (ranged->getParameterID().toStdString(), spec.id);
        EXPECT_EQ (ranged->getName (100).toStdString(), spec.name);
        EXPECT_EQ (ranged->getLabel().toStdString(), spec.label) << spec.id;
        // The layout's default is normalised, so it is mapped back to a real value first. That
        // round trip can lose a last bit, hence the float tolerance.
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), spec.defaultValue) << spec.id;
        EXPECT_EQ (ranged->getVersionHint(), 1);
    }
}

struct DefaultText
{
    const char* id;
    const char* text;
};

class ParamDefaultText : public ::testing::TestWithParam<DefaultText>
{
};

TEST_P (ParamDefaultText, ShowsTheDefaultChoice)
{
    LayoutTree layout;
    // Nothing has been set on the new tree, so its current value is still the default.
    EXPECT_EQ (layout[GetParam().id].getCurrentValueAsText(), juce::String (GetParam().text));
}

INSTANTIATE_TEST_SUITE_P (Defaults, ParamDefaultText,
                          ::testing::Values (DefaultText { "syncNote", "1/4" }, DefaultText { "oversample", "Off" }, DefaultText { "renderOversample", "Same" },
                                             DefaultText { "taSpeed", "15 ips" }, DefaultText { "coDesk", "'70s Desk" },
                                             DefaultText { "engine", "Tape" }, DefaultText { "eq1_type", "Shelf" },
                                             DefaultText { "eq2_type", "Bell" }, DefaultText { "eq3_type", "Shelf" }));

struct TextCase
{
    const char* id;
    // The real value, not the normalised one.
    float value;
    const char* text;
};

class ParamValueText : public ::testing::TestWithParam<TextCase>
{
};

TEST_P (ParamValueText, FormatsLikeTheHostShowsIt)
{
    LayoutTree layout;
    auto& p = layout[GetParam().id];
    // getText takes a normalised value, so the real one goes through the parameter's range first
    // and the range is tested along with the formatter.
    EXPECT_EQ (p.getText (p.convertTo0to1 (GetParam().value), 100), juce::String (GetParam().text))
        << GetParam().id << " " << GetParam().value;
}

// The cases sit at the formatting edges. A signed 0.5 shows "0" without a plus while 0.6 shows
// "+1"; -2.25 shows "-2.2", not "-2.3"; 80 keeps a decimal that 250 drops; and 3000 switches to
// the "k" form while 150 stays plain.
INSTANTIATE_TEST_SUITE_P (Examples, ParamValueText,
                          ::testing::Values (TextCase { "taBias", 0.5f, "0" }, TextCase { "taBias", 0.6f, "+1" },
                                             TextCase { "taBias", -37.4f, "-37" }, TextCase { "exFreq", 3000.0f, "3.00k" },
                                             TextCase { "tfIron", 80.0f, "80.0" }, TextCase { "tfIron", 250.0f, "250" },
                                             TextCase { "diTight", 0.0f, "Off" }, TextCase { "diTight", 100.0f, "100" },
                                             TextCase { "eq1_gain", 3.0f, "+3.0" }, TextCase { "eq1_gain", -3.0f, "-3.0" },
                                             TextCase { "eq2_q", 0.707f, "0.71" }, TextCase { "eq3_freq", 7000.0f, "7.00k" },
                                             TextCase { "eq3_freq", 150.0f, "150" }, TextCase { "presetTrim", -2.25f, "-2.2" },
                                             TextCase { "width", 100.0f, "100" }, TextCase { "bcBits", 12.0f, "12" }));

// The text a host shows names the value again: typed back, it gives the same text.
TEST_P (ParamValueText, ReadsBackFromItsText)
{
    LayoutTree layout;
    auto& p = layout[GetParam().id];
    const auto text = juce::String (GetParam().text);
    // The value read from text is already normalised and goes straight back into getText. Only the
    // text has to survive, not the original number: -37.4 shows "-37", which reads as -37 and
    // shows "-37" again.
    EXPECT_EQ (p.getText (p.getValueForText (text), 100), text) << GetParam().id;
}

TEST (ParamValueTexts, ParseUnitsSuffixesAndOff)
{
    struct Case
    {
        ValueText style;
        const char* text;
        float value;
    };
    // The "k" suffix multiplies by a thousand in either case, and a unit or surrounding spaces are
    // skipped. Empty text reads as 0 here, whereas parseValueText refuses it.
    for (const auto& c : { Case { ValueText::frequency, "3.00k", 3000.0f }, Case { ValueText::eqFrequency, "1.25K", 1250.0f },
                           Case { ValueText::integerOrOff, "Off", 0.0f }, Case { ValueText::integerOrOff, "120", 120.0f },
                           Case { ValueText::signedInteger, "+12", 12.0f }, Case { ValueText::eqGain, "-3.5 dB", -3.5f },
                           Case { ValueText::oneDecimal, " 7.5 ", 7.5f }, Case { ValueText::integer, "", 0.0f } })
        EXPECT_FLOAT_EQ (valueFromText (c.style, c.text), c.value) << c.text;
}

TEST (ChoiceIndex, IsReadByRoundingAndClamped)
{
    struct Case
    {
        float raw;
        int count, index;
    };
    // Truncation would turn 10.99999 into 10, the neighbouring choice. Out-of-range values land on
    // the nearest end, so infinity with 15 choices gives 14, and NaN, which has no nearest end,
    // gives 0.
    for (const auto& c : { Case { 11.000001f, 22, 11 }, Case { 10.99999f, 22, 11 }, Case { 1.999999f, 4, 2 },
                           Case { 0.49f, 2, 0 }, Case { 0.51f, 2, 1 }, Case { -3.0f, 4, 0 }, Case { 9.0f, 4, 3 },
                           Case { std::numeric_limits<float>::quiet_NaN(), 15, 0 },
                           Case { std::numeric_limits<float>::infinity(), 15, 14 } })
        EXPECT_EQ (choiceIndexFromRaw (c.raw, c.count), c.index) << c.raw;
}

TEST (ParamLayoutRanges, LogRangeMapsEndsAndMiddleAndSnapsOutsideValues)
{
    const auto range = ParamLayout::logRange (20.0f, 20000.0f);
    EXPECT_FLOAT_EQ (range.convertFrom0to1 (0.0f), 20.0f);
    EXPECT_NEAR (range.convertFrom0to1 (1.0f), 20000.0f, 0.01f);
    // On a logarithmic scale the middle is the geometric mean: the square root of 20 times 20000
    // is about 632.46, the value the next line maps back to 0.5.
    EXPECT_NEAR (range.convertFrom0to1 (0.5f), std::sqrt (20.0f * 20000.0f), 0.01f);
    EXPECT_NEAR (range.convertTo0to1 (632.4555f), 0.5f, 1e-5f);
    EXPECT_EQ (range.snapToLegalValue (5.0f), 20.0f);
    EXPECT_EQ (range.snapToLegalValue (50000.0f), 20000.0f);
}

TEST (ParamLayoutRanges, TightPutsOneHundredHertzAtMidTravel)
{
    LayoutTree layout;
    auto& p = layout["diTight"];
    EXPECT_NEAR (p.convertFrom0to1 (0.5f), 100.0f, 0.01f);
    // JUCE raises the position to the power 1/skew to get the share of the span. Here 100 is 0.2
    // of the span, so the skew is log 0.5 / log 0.2, about 0.43, and 0.5 raised to 1/0.43 gives
    // 0.2 again.
    EXPECT_NEAR (p.getNormalisableRange().skew, std::log (0.5) / std::log (0.2), 1e-6);
}

TEST (ParamLayoutRanges, GateRangesUseTheirIntervals)
{
    LayoutTree layout;
    // Both inputs lie between steps and must go to the nearest one: -43.04 moves to -43, and 49.6
    // moves up to 50 where truncation would give 49.
    EXPECT_NEAR (layout["gateThreshold"].getNormalisableRange().snapToLegalValue (-43.04f), -43.0f, 1e-4f);
    EXPECT_EQ (layout["gateHold"].getNormalisableRange().snapToLegalValue (49.6f), 50.0f);
}

TEST (EngineTable, RecommendedOversamplingAndColours)
{
    // Indices into the "oversample" choices, in engine order: 0 is "Off" and 2 is "4x".
    const int recommended[numEngines] = { 0, 0, 2, 0, 2, 0, 0, 2, 2, 2, 2, 0, 2, 2, 2 };
    for (int e = 0; e < numEngines; ++e)
    {
        EXPECT_EQ (engineTable[size_t (e)].recommendedOversampling, recommended[e]) << e;
        EXPECT_EQ (engineTable[size_t (e)].accentColour, 0xFFFFDF5Eu);
    }
    EXPECT_STREQ (engineTable[8].name, "Fuzz");
    // 14.9 must not run past the last engine: 14 is the highest index, the same one that 99 is
    // clamped to.
    EXPECT_EQ (engineIndexFromRaw (14.9f), 14);
    EXPECT_EQ (engineIndexFromRaw (-3.0f), 0);
    EXPECT_EQ (engineIndexFromRaw (99.0f), 14);
}

// What a producer types into a knob's text box: the host's reading where the whole text is a
// value, nothing where it is not.
TEST (ParamTable, TypedTextsReadAsTheHostReadsThemAndTyposReadAsNothing)
{
    struct Case
    {
        const char* id;
        const char* text;
        // Empty means the text must be refused, which is different from reading as 0.
        std::optional<float> value;
    };
    // A unit has to suit its parameter, so "3 Hz" is refused for a gain, and "Off" is a value for
    // diTight but not for mix. Choices match their labels regardless of case and give the index,
    // so "4x" reads as 2, not 4.
    const Case cases[] = {
        { "eq1_freq", "1.25k", 1250.0f },   { "eq1_freq", "1.25 kHz", 1250.0f }, { "eq1_freq", "440", 440.0f },
        { "eq1_freq", " 440 hz ", 440.0f }, { "eq1_gain", "-3", -3.0f },         { "eq1_gain", "+3 dB", 3.0f },
        { "eq1_gain", "+3dB", 3.0f },       { "diTight", "Off", 0.0f },          { "diTight", "off", 0.0f },
        { "diTight", "120 Hz", 120.0f },    { "mix", "55 %", 55.0f },            { "gateRatio", "4:1", 4.0f },
        { "oversample", "4x", 2.0f },       { "oversample", "OFF", 0.0f },       { "gateOn", "On", 1.0f },
        { "eq1_gain", "abc", std::nullopt }, { "eq1_gain", "", std::nullopt },   { "eq1_gain", "3 Hz", std::nullopt },
        { "eq1_gain", "3..", std::nullopt }, { "oversample", "16x", std::nullopt }, { "mix", "Off", std::nullopt },
        { "gateOn", "maybe", std::nullopt },
    };
    for (const auto& c : cases)
    {
        const int index = findParam (c.id);
        ASSERT_GE (index, 0) << c.id;
        const auto& spec = paramTable()[size_t (index)];
        const auto read = parseValueText (spec, c.text);
        EXPECT_EQ (read.has_value(), c.value.has_value()) << c.id << " '" << c.text << "'";
        if (read && c.value)
        {
            EXPECT_FLOAT_EQ (*read, *c.value) << c.id << " '" << c.text << "'";
            // Only floating parameters are compared with valueFromText, and only for accepted
            // texts, since that function has no way to report a refusal.
            if (spec.kind == ParamKind::floating)
            {
                EXPECT_FLOAT_EQ (valueFromText (spec.text, c.text), *read) << "the host's reading of " << c.text;
            }
        }
    }
}

// Every parameter explains itself in one line in the editor's tooltip, and no line is left over
// for a parameter that is gone.
TEST (ParamTable, EveryParameterHasAOneLineDescription)
{
    for (const auto& p : paramTable())
    {
        EXPECT_GE (p.description.size(), 20u) << p.id;
        EXPECT_LE (p.description.size(), 110u) << p.id;
        EXPECT_EQ (p.description.find ('\n'), std::string::npos) << p.id;
    }
    // An unknown id gives an empty string rather than null; EXPECT_STREQ would tell the two apart.
    EXPECT_STREQ (describeParam ("noSuchParameter"), "");
}
