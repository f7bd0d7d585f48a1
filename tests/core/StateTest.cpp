// Saved state: the byte layout, round trips, partial and damaged data, and a state file written by
// version 1.2.0 that every later build must read back unchanged.

#include "ProcessorHarness.h"
#include "support/ProcessorProbe.h"
#include "support/TestFixtures.h"

#include "core/EngineTable.h"
#include "core/ParamTable.h"
#include "dsp/ExactCompare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace
{
using Values = std::vector<float>;

// Values come in the order of paramTable(): the tests below index both with the same i, so the
// harness and the table must keep the same order.
Values valuesOf (const ProcessorHarness& h) { return h.allValues(); }

// Turns hand-written XML into the block a host would hand back, header and length included, so the
// tests can feed the restore path states that the processor would not write itself.
juce::MemoryBlock binaryOf (const juce::String& xmlText)
{
    auto xml = juce::parseXML (xmlText);
    juce::MemoryBlock bytes;
    // Text that does not parse gives an empty block. A typo in a test's literal therefore shows up
    // as a restore that changes nothing, not as a crash here.
    if (xml != nullptr)
        juce::AudioProcessor::copyXmlToBinary (*xml, bytes);
    return bytes;
}

// A legal value away from the default, inside the range rather than at an end, so that the
// stored text has to carry a fractional value.
float awayFromDefault (const ParamSpec& spec)
{
    // These two are fixed by hand because they pull against each other: a restore that let the
    // engine choose its own oversampling would end at 4x and fail the comparison.
    if (spec.id == "engine")
        return 8.0f; // Fuzz, which recommends 4x...
    if (spec.id == "oversample")
        return 1.0f; // ...while the state holds 2x
    switch (spec.kind)
    {
        case ParamKind::boolean: return spec.defaultValue > 0.5f ? 0.0f : 1.0f;
        // Steps to the next choice and wraps at the end: with four choices a default of 3 gives (3
        // + 1) % 4 = 0. It needs at least two choices to differ from the default.
        case ParamKind::choice: return float ((int (spec.defaultValue) + 1) % int (spec.choices.size()));
        case ParamKind::floating: break;
    }
    // The second position is a fallback for a default that happens to sit near the first. On a
    // linear range of 0 to 100 with default 37, position 0.37 gives 37 and is refused, so 0.81
    // gives 81.
    for (const float position : { 0.37f, 0.81f })
    {
        // The logarithmic form moves by ratio, so start must not be zero: from 20 to 20000,
        // position 0.37 gives 20 * 1000^0.37, about 258.
        const float v = spec.logarithmic ? spec.start * std::pow (spec.end / spec.start, position)
                                         : spec.start + position * (spec.end - spec.start);
        // The distance is measured against the width of the range, so one rule serves a 0 to 1
        // control and a frequency in hertz alike.
        if (std::abs (v - spec.defaultValue) > 0.01f * (spec.end - spec.start))
            return v;
    }
    // On a linear range the two positions lie 44% of the width apart, so they cannot both be
    // within 1% of the default; this return mainly completes the function.
    return spec.end;
}

// Gives a processor whose state differs from a fresh one in its program number and its parameters.
// The engine move to 8 made in the loop is not followed by applyPendingEngineChange(), so callers
// that need it settled must do that themselves.
ProcessorHarness withEveryParameterMoved (int program)
{
    ProcessorHarness h;
    // The program goes first and its engine change is settled at once. Done after the loop, either
    // step could overwrite values the loop had just moved.
    h.processor->setCurrentProgram (program);
    h.processor->applyPendingEngineChange();
    for (const auto& spec : paramTable())
        h.set (spec.id.c_str(), awayFromDefault (spec));
    return h;
}

// Reads the dirty flags through the probe. They are not part of Observed, so tests that care about
// them have to ask separately.
bool anyEngineDirty (EmberforgeProcessor& processor)
{
    for (int e = 0; e < numEngines; ++e)
        if (ProcessorProbe::engines (processor).isDirty (e))
            return true;
    return false;
}

// Runs one block of 256 samples of quiet noise. Callers prepare the harness first; the tests use
// this to let the processor pick up restored settings and to clear the dirty flag of the running
// engine.
void processOneBlock (ProcessorHarness& h)
{
    h.run (noiseSignal (256, 0.25f), 256);
}

// Everything a rejected state must leave alone.
struct Observed
{
    Values values;
    // The raw number, where -1 stands for no program. The public getCurrentProgram() reports 0 in
    // that case and would hide the difference between none and program 0.
    int currentProgram;
    // Kept beside the values because a rejected state could leave the parameters alone and still
    // disturb the tracking of engine changes.
    int lastSeenEngine;

    explicit Observed (ProcessorHarness& h)
        : values (valuesOf (h)), currentProgram (ProcessorProbe::currentProgram (*h.processor)), lastSeenEngine (ProcessorProbe::lastSeenEngine (*h.processor))
    {
    }

    bool operator== (const Observed& other) const
    {
        // The floats are compared exactly on purpose: a rejected state must not even rewrite a
        // value with rounding. A NaN among the values would make a snapshot unequal to itself, so
        // it fails too.
        return values == other.values && currentProgram == other.currentProgram && lastSeenEngine == other.lastSeenEngine;
    }
};

// The values a state could ever leave behind: finite, inside the range, whole where the kind says so.
::testing::AssertionResult everyValueLegal (const ProcessorHarness& h)
{
    const auto& table = paramTable();
    const auto values = valuesOf (h);
    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& spec = table[i];
        const float v = values[i];
        const bool whole = spec.kind != ParamKind::floating;
        // The finite check is needed as well as the range check, because NaN compares false with
        // both ends and would slip through. For the whole kinds, 2.5 differs from its floor 2 and
        // is refused, while -3 equals its own floor.
        if (! std::isfinite (v) || v < spec.start || v > spec.end || (whole && ! isExactly (v, std::floor (v))))
            return ::testing::AssertionFailure() << spec.id << " = " << v;
    }
    return ::testing::AssertionSuccess();
}
} // namespace

// Pins the layout byte by byte: four bytes of magic, a four byte little-endian length, the XML
// text, then one zero byte. The other tests build and cut states by these offsets.
TEST (State, SavedBytesAreTheFrameworksBinaryXmlWithTheProgram)
{
    ProcessorHarness h;
    h.processor->setCurrentProgram (13);
    const auto bytes = stateOf (*h.processor);
    const auto* data = static_cast<const char*> (bytes.getData());
    const int size = int (bytes.getSize());

    // Eight header bytes and the terminator make nine, so a longer block has some text; the
    // assertion also keeps the reads below inside the data.
    ASSERT_GT (size, 9);
    EXPECT_EQ (std::memcmp (data, "VC2!", 4), 0);
    // The stored length counts the text alone: a block of 1000 bytes holds 991.
    EXPECT_EQ (int (juce::ByteOrder::littleEndianInt (data + 4)), size - 9);
    EXPECT_EQ (data[size - 1], 0);

    const auto text = juce::String::fromUTF8 (data + 8, size - 9);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_FALSE (text.containsChar ('\n'));

    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Emberforge"));
    EXPECT_EQ (xml->getStringAttribute ("program"), "13");
    // The count together with the lookup of each id below shows that there is one entry per
    // parameter and nothing extra.
    EXPECT_EQ (xml->getNumChildElements(), numParams);
    for (const auto& spec : paramTable())
    {
        const auto* child = xml->getChildByAttribute ("id", spec.id);
        ASSERT_NE (child, nullptr) << spec.id;
        EXPECT_TRUE (child->hasTagName ("PARAM"));
        // The fallback of -1.0e9 makes an entry without a value attribute fail, where a fallback
        // of 0 would pass for parameters that stand at 0.
        EXPECT_FLOAT_EQ (float (child->getDoubleAttribute ("value", -1.0e9)), h.get (spec.id.c_str())) << spec.id;
    }
}

TEST (State, RestoreIntoAFreshInstanceBringsBackEveryParameterAndTheProgram)
{
    auto source = withEveryParameterMoved (52);
    const auto saved = valuesOf (source);
    const Values defaults = valuesOf (ProcessorHarness {});
    // Guards the test itself: a parameter still at its default would compare equal after the
    // restore even if it had never been saved.
    for (size_t i = 0; i < saved.size(); ++i)
        ASSERT_NE (saved[i], defaults[i]) << paramTable()[i].id << " was not moved away from its default";

    ProcessorHarness target;
    restore (*target.processor, stateOf (*source.processor));
    // This is the step that could replace the oversampling with the engine's recommendation. It
    // runs before the values are read, so a restore that left an engine change pending is caught.
    target.processor->applyPendingEngineChange();

    const auto restored = valuesOf (target);
    for (size_t i = 0; i < saved.size(); ++i)
        EXPECT_EQ (restored[i], saved[i]) << paramTable()[i].id;
    EXPECT_EQ (ProcessorProbe::currentProgram (*target.processor), 52);
    EXPECT_EQ (target.processor->getCurrentProgram(), 52);
    EXPECT_EQ (ProcessorProbe::lastSeenEngine (*target.processor), 8);
    EXPECT_EQ (target.get ("oversample"), 1.0f);

    target.prepare();
    processOneBlock (target);
    // Checks what the processor really runs at after a block, not just the parameter: choice 1
    // must have reached the audio path.
    EXPECT_EQ (target.processor->oversamplingIndex(), 1);
}

TEST (State, RestoreKeepsTheSavedOversamplingWhateverTheEngine)
{
    struct Case
    {
        int savedEngine, savedOversampling, targetEngine;
    };
    // The first three cases change the engine on restore; the last keeps engine 14, so nothing but
    // the saved oversampling is at stake.
    const Case cases[] = {
        { 8, 0, 0 },  // Fuzz would recommend 4x
        { 0, 3, 8 },  // Tape would recommend Off
        { 2, 1, 0 },
        { 14, 0, 14 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "engine " << c.savedEngine << " oversampling " << c.savedOversampling);
        ProcessorHarness source;
        source.set ("engine", float (c.savedEngine));
        // The engine change is settled before the oversampling is set. The other way round, the
        // engine's recommendation could replace the choice the case wants to save.
        source.processor->applyPendingEngineChange();
        source.set ("oversample", float (c.savedOversampling));

        ProcessorHarness target;
        target.set ("engine", float (c.targetEngine));
        // Makes the target's last seen engine its own one, so that the restore is a real change of
        // engine in the cases where the two differ.
        target.processor->applyPendingEngineChange();

        restore (*target.processor, stateOf (*source.processor));
        target.processor->applyPendingEngineChange();
        EXPECT_EQ (target.get ("engine"), float (c.savedEngine));
        EXPECT_EQ (target.get ("oversample"), float (c.savedOversampling));
        EXPECT_EQ (ProcessorProbe::lastSeenEngine (*target.processor), c.savedEngine);

        target.prepare();
        processOneBlock (target);
        EXPECT_EQ (target.processor->oversamplingIndex(), c.savedOversampling);
    }
}

TEST (State, MissingProgramAttributeMeansNoProgram)
{
    ProcessorHarness source;
    source.set ("taDrive", 42.0f);
    const auto saved = stateOf (*source.processor);
    // Decoding a real state, removing one attribute and encoding it again leaves the rest valid,
    // so the missing program is the sole difference.
    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), int (saved.getSize()));
    ASSERT_NE (xml, nullptr);
    xml->removeAttribute ("program");
    juce::MemoryBlock bytes;
    juce::AudioProcessor::copyXmlToBinary (*xml, bytes);

    ProcessorHarness target;
    // Starts from program 3 so that a restore which merely left the old number in place would not
    // pass.
    target.processor->setCurrentProgram (3);
    restore (*target.processor, bytes);
    EXPECT_EQ (ProcessorProbe::currentProgram (*target.processor), -1);
    // The public getter still has to give a usable index, so no program is reported as 0 here
    // while the internal number is -1.
    EXPECT_EQ (target.processor->getCurrentProgram(), 0);
    EXPECT_EQ (target.get ("taDrive"), 42.0f);
}

TEST (State, ProgramOutsideTheBankRestoresAsNoProgram)
{
    // The pairs sit on both sides of the limits: 0 and 94 are accepted, 95 and -7 are not and
    // become -1.
    const std::pair<const char*, int> cases[] = { { "94", 94 }, { "0", 0 }, { "95", -1 }, { "500", -1 }, { "-7", -1 } };
    for (const auto& [attribute, expected] : cases)
    {
        ProcessorHarness target;
        target.processor->setCurrentProgram (3);
        restore (*target.processor, binaryOf (juce::String ("<Emberforge program=\"") + attribute
                                              + "\"><PARAM id=\"mix\" value=\"40.0\"/></Emberforge>"));
        EXPECT_EQ (ProcessorProbe::currentProgram (*target.processor), expected) << attribute;
        EXPECT_LT (target.processor->getCurrentProgram(), target.processor->getNumPrograms()) << attribute;
        // A bad program number must not cost the user the rest of the state: the mix is restored
        // in the rejected cases too.
        EXPECT_FLOAT_EQ (target.get ("mix"), 40.0f) << attribute;
    }
}

TEST (State, PartialStateRestoresWhatItHoldsAndKeepsTheRest)
{
    // Starting away from the defaults lets the test tell a value that was kept from one that was
    // reset.
    auto target = withEveryParameterMoved (20);
    const auto before = valuesOf (target);

    // Two plain values, an id that no parameter has and must be skipped without spoiling its
    // neighbours, and a crossover far above its range.
    restore (*target.processor, binaryOf ("<Emberforge program=\"4\">"
                                          "<PARAM id=\"taDrive\" value=\"55.0\"/>"
                                          "<PARAM id=\"mix\" value=\"40.0\"/>"
                                          "<PARAM id=\"removedLongAgo\" value=\"3.0\"/>"
                                          "<PARAM id=\"bdXover\" value=\"1.0e6\"/>"
                                          "</Emberforge>"));

    EXPECT_EQ (ProcessorProbe::currentProgram (*target.processor), 4);
    const auto& table = paramTable();
    const auto after = valuesOf (target);
    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& id = table[i].id;
        // The ids present in the state are tested first; the rest split by absentMeansDefault into
        // those that fall back to their default and those that keep the value they had.
        if (id == "taDrive")
            EXPECT_EQ (after[i], 55.0f);
        else if (id == "mix")
            EXPECT_EQ (after[i], 40.0f);
        else if (id == "bdXover")
            EXPECT_EQ (after[i], 400.0f) << "out of range values are clamped";
        else if (table[i].absentMeansDefault)
            EXPECT_EQ (after[i], table[i].defaultValue) << id << ": a state without it was saved before it existed";
        else
            EXPECT_EQ (after[i], before[i]) << id;
    }
}

TEST (State, EntryWithoutANumberKeepsThePresentValue)
{
    // What a saved entry holds, and what the parameter then reads: its present value unless the
    // whole text is a number.
    struct Entry
    {
        const char* id;
        const char* attributes;
        float present, expected;
    };
    // Present and expected differ where the text should be taken as a number. NaN counts as no
    // number and keeps 12, whereas infinity counts as one and ends at the top of its range.
    const Entry entries[] = {
        { "taDrive", "value=\"nan\"", 12.0f, 12.0f },
        { "engine", "value=\"nan\"", 3.0f, 3.0f },
        { "exFreq", "value=\"inf\"", 5000.0f, 16000.0f },   // a number, clamped into the range
        { "width", "", 150.0f, 150.0f },                      // no value at all
        { "tpDrive", "value=\"abc\"", 33.0f, 33.0f },
        { "pwSag", "value=\"\"", 44.0f, 44.0f },
        { "coDrive", "value=\"1.5abc\"", 55.0f, 55.0f },
        { "fzFuzz", "value=\"-\"", 66.0f, 66.0f },
        { "odDrive", "value=\" 25.5 \"", 10.0f, 25.5f },    // surrounding spaces are fine
        { "mix", "value=\"2.5e1\"", 100.0f, 25.0f },
    };

    ProcessorHarness target;
    juce::String xml ("<Emberforge program=\"1\">");
    for (const auto& e : entries)
    {
        // The present value is set in the same pass that writes the entry, so the parameters are
        // in place before the single restore that follows.
        target.set (e.id, e.present);
        xml << "<PARAM id=\"" << e.id << "\" " << e.attributes << "/>";
    }
    xml << "</Emberforge>";
    restore (*target.processor, binaryOf (xml));

    for (const auto& e : entries)
        EXPECT_EQ (target.get (e.id), e.expected) << e.id << " " << e.attributes;
    EXPECT_EQ (ProcessorProbe::currentProgram (*target.processor), 1);
    // Covers the parameters not listed above as well.
    EXPECT_TRUE (everyValueLegal (target));
}

TEST (State, RestoreMarksEveryEngineDirtyUntilItsNextChunk)
{
    ProcessorHarness target;
    target.prepare();
    processOneBlock (target);
    // Shows that the flags start clean after a prepare and a block; otherwise the dirty flags seen
    // after the restore would prove nothing.
    ASSERT_FALSE (anyEngineDirty (*target.processor));

    ProcessorHarness source;
    source.set ("engine", 5.0f);
    restore (*target.processor, stateOf (*source.processor));
    for (int e = 0; e < numEngines; ++e)
        EXPECT_TRUE (ProcessorProbe::engines (*target.processor).isDirty (e)) << e;

    processOneBlock (target);
    // A block clears the flag of the engine it runs, here 5. The others stay dirty until they are
    // used, so the cost of resetting them is not paid in one block.
    for (int e = 0; e < numEngines; ++e)
        EXPECT_EQ (ProcessorProbe::engines (*target.processor).isDirty (e), e != 5) << e;
}

TEST (State, ForeignEmptyOrTruncatedDataIsIgnored)
{
    auto target = withEveryParameterMoved (13);
    target.prepare();
    // The block clears the dirty flags before the snapshot, which the last check of this test
    // relies on.
    processOneBlock (target);
    const Observed before (target);

    // A valid state that differs everywhere, so that accepting any part of it would show.
    ProcessorHarness other;
    other.processor->setCurrentProgram (70);
    other.set ("mix", 33.0f);
    const auto valid = stateOf (*other.processor);
    const auto* validBytes = static_cast<const char*> (valid.getData());

    std::vector<std::pair<std::string, juce::MemoryBlock>> rejected;
    rejected.emplace_back ("other root tag", binaryOf ("<Ignition program=\"5\"><PARAM id=\"taDrive\" value=\"77.0\"/></Ignition>"));
    // Starts at the XML text itself, leaving out the magic and the length.
    rejected.emplace_back ("no header", juce::MemoryBlock (validBytes + 8, valid.getSize() - 8));
    rejected.emplace_back ("header only", juce::MemoryBlock (validBytes, 8));
    // Stops two bytes short of the full size: a cut of one byte loses just the terminator and
    // leaves the text whole, so it is not claimed to be rejected. The header keeps the full
    // length, which no longer matches the data.
    for (size_t n = 1; n + 1 < valid.getSize(); ++n) // every cut that loses XML text
        rejected.emplace_back ("truncated to " + std::to_string (n), juce::MemoryBlock (validBytes, n));

    // Called directly to give a null pointer and a valid pointer, both with size 0; the size must
    // decide in the second case, since the bytes behind it are a good state.
    target.processor->setStateInformation (nullptr, 0);
    target.processor->setStateInformation (validBytes, 0);
    EXPECT_TRUE (Observed (target) == before) << "empty";
    for (const auto& [name, bytes] : rejected)
    {
        restore (*target.processor, bytes);
        // Stops at the first failure, because the target is shared and later entries would be
        // compared with a state that had already changed.
        ASSERT_TRUE (Observed (target) == before) << name;
    }
    // One check at the end is enough: no block runs after the snapshot, so a flag set by any of
    // the rejected states would still be standing.
    EXPECT_FALSE (anyEngineDirty (*target.processor));
}

TEST (State, RandomBytesAreIgnored)
{
    auto target = withEveryParameterMoved (13);
    const Observed before (target);

    // A fixed seed, and a generator whose sequence the C++ standard defines, make a failing string
    // number repeatable on another machine.
    std::mt19937 random (20240613);
    for (int i = 0; i < 300; ++i)
    {
        // Lengths run from 0 to 599, so empty blocks and ones shorter than the header occur too.
        juce::MemoryBlock bytes (size_t (random() % 600), false);
        auto* data = static_cast<unsigned char*> (bytes.getData());
        // A third are any bytes; a third XML-like text; and two thirds carry a correct header, so
        // that the UTF-8 check and the XML reader see the noise.
        static constexpr char xmlish[] = "<<>>//==\"\"  ?!-PARAMidvalueEmbrfog0123456789.e";
        // Subtracting one from the array size leaves out the terminating zero, so the XML-like
        // strings hold printable characters alone.
        for (size_t j = 0; j < bytes.getSize(); ++j)
            data[j] = i % 3 == 2 ? (unsigned char) xmlish[random() % (sizeof (xmlish) - 1)] : (unsigned char) random();
        // Needs more than nine bytes so that at least one byte of text remains and the length
        // below cannot wrap around.
        if (i % 3 != 0 && bytes.getSize() > 9)
        {
            std::memcpy (data, "VC2!", 4);
            const auto length = juce::uint32 (bytes.getSize() - 9);
            // Writes the length lowest byte first, as the header expects: 300 is 0x012C and
            // becomes 2C 01 00 00.
            for (int b = 0; b < 4; ++b)
                data[4 + b] = (unsigned char) (length >> (8 * b));
        }
        restore (*target.processor, bytes);
        ASSERT_TRUE (Observed (target) == before) << "string " << i;
    }
}

TEST (State, MutatedStatesNeverLeaveIllegalValues)
{
    ProcessorHarness source;
    source.processor->setCurrentProgram (31);
    const auto valid = stateOf (*source.processor);
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (valid.getData()) + 8, int (valid.getSize()) - 9);
    // Offset in the whole block of the first letter of the root name: 8 for the header, then 1 to
    // step over the bracket. Character and byte positions agree because the text before it is
    // plain ASCII.
    const size_t rootTagStart = size_t (8 + text.indexOf ("<Emberforge") + 1);

    auto target = withEveryParameterMoved (13);
    // Settles the engine change left by the helper, so that the last seen engine already matches
    // before the first mutation; the loop checks that match even for states that are ignored.
    target.processor->applyPendingEngineChange();
    target.prepare (48000.0, 256);

    std::mt19937 random (77);
    int ignored = 0;
    for (int i = 0; i < 400; ++i)
    {
        juce::MemoryBlock bytes (valid);
        auto* data = static_cast<unsigned char*> (bytes.getData());
        bool damagedMagicOrRootTag = false;
        // Makes one to four writes: a remainder of 0 gives k = 1 and one pass, 3 gives k = 4 and
        // four passes.
        for (int k = 1 + int (random() % 4); --k >= 0;)
        {
            const size_t at = random() % bytes.getSize();
            const auto value = (unsigned char) random();
            // Marks damage that must lead to rejection: a changed byte in the four of the magic or
            // the ten letters of the root name. A write of the same value does not count. Damage
            // elsewhere, the length included, may go either way and is judged by the checks below.
            damagedMagicOrRootTag |= value != data[at] && (at < 4 || (at >= rootTagStart && at < rootTagStart + 10));
            data[at] = value;
        }

        // Taken anew for each mutation, since the target is not reset and carries what earlier
        // accepted states left in it.
        const Observed before (target);
        restore (*target.processor, bytes);
        const Observed after (target);
        if (damagedMagicOrRootTag)
        {
            ASSERT_TRUE (after == before) << "mutation " << i;
        }
        // Counts states that left no trace, which includes an accepted one that happens to hold
        // the present values.
        ignored += after == before ? 1 : 0;

        ASSERT_TRUE (everyValueLegal (target)) << "mutation " << i;
        // No applyPendingEngineChange() is called in this loop, so the restore itself has to keep
        // the last seen engine in step with the parameter.
        ASSERT_EQ (ProcessorProbe::lastSeenEngine (*target.processor), target.processor->engineIndex()) << "mutation " << i;
    }
    // Together the two limits show that both paths were taken; if nothing had been accepted, the
    // legality checks would have looked at the starting values 400 times.
    EXPECT_GT (ignored, 0);
    EXPECT_LT (ignored, 400) << "some mutations, of a digit for example, still make a valid state";

    // Eight blocks of the prepared size, to show that the values left by the last accepted state
    // also give finite audio.
    const auto output = target.run (noiseSignal (2048, 0.25f), 256);
    for (const auto& channel : output)
        for (const float s : channel)
            ASSERT_TRUE (std::isfinite (s));
}

// The fixture was written once by version 1.2.0: factory preset 13 ("Cranked Power") applied, then
// pwBias -25, width 140, mix 80, output -3.5 dB, band 2 gain +4.5 dB, band 3 at 9 kHz, sync on with
// note 1/8, gate on at -30 dB and oversampling 8x. Never regenerate it: it stands for the projects
// users saved with that version.
TEST (State, RestoresAStateSavedByVersion120)
{
    const auto file = testFixture ("core/fixtures/state-v1.2.0.bin");
    juce::MemoryBlock bytes;
    // Stops here when the file cannot be read; an empty block would otherwise fail later as a long
    // list of wrong values.
    ASSERT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();

    struct Expected
    {
        const char* id;
        float value;
    };
    const Expected expected[] = {
        { "engine", 2 }, { "taDrive", 0 }, { "taBias", 0 }, { "taSpeed", 1 }, { "taBump", 0 }, { "taTone", 0 },
        { "tpDrive", 0 }, { "tpBias", 0 }, { "tpWarmth", 0 }, { "tpTone", 0 },
        { "pwDrive", 90 }, { "pwSag", 70 }, { "pwBias", -25 }, { "pwPresence", 30 },
        { "tfDrive", 0 }, { "tfIron", 80 }, { "tfHfLoss", 0 },
        { "coDrive", 0 }, { "coDesk", 1 }, { "coNoise", 0 }, { "coCrosstalk", 0 },
        { "haWarmth", 0 }, { "haWThd", 100 }, { "haBalance", 0 }, { "haEThd", 100 }, { "haEdge", 0 },
        { "haHardness", 0 }, { "haWFilter", 0 }, { "haWRoute", 0 }, { "haEFilter", 0 }, { "haERoute", 0 },
        { "exAmount", 0 }, { "exFreq", 3000 }, { "exHarmonics", 0 },
        { "odDrive", 0 }, { "odTone", 0 }, { "odMode", 0 },
        { "fzFuzz", 0 }, { "fzBias", 0 }, { "fzType", 0 }, { "fzTone", 0 }, { "fzGate", 0 },
        { "diDrive", 0 }, { "diType", 0 }, { "diTight", 0 }, { "diTone", 0 },
        { "foFold", 0 }, { "foSymmetry", 0 }, { "foRectify", 0 },
        { "bcBits", 24 }, { "bcRate", 48000 }, { "bcJitter", 0 }, { "bcSmooth", 0 },
        { "mlLowDrive", 0 }, { "mlMidDrive", 0 }, { "mlHighDrive", 0 }, { "mlLowX", 200 }, { "mlHighX", 3000 },
        { "mlCharacter", 0 }, { "mlSolo", 0 },
        { "bdDrive", 0 }, { "bdXover", 120 }, { "bdGrit", 0 }, { "bdBlend", 100 },
        { "lfMode", 0 }, { "lfAmount", 0 }, { "lfNoise", 0 }, { "lfWow", 0 }, { "lfDrive", 0 },
        { "sync", 1 }, { "syncNote", 8 }, { "presetTrim", 0 }, { "width", 140 }, { "mix", 80 }, { "output", -3.5f },
        { "oversample", 3 },
        { "gateOn", 1 }, { "gateThreshold", -30 }, { "gateClose", -46 }, { "gateRange", -40 }, { "gateAttack", 1 },
        { "gateHold", 50 }, { "gateRelease", 150 }, { "gateRatio", 8 },
        { "eq1_on", 1 }, { "eq1_type", 1 }, { "eq1_freq", 150 }, { "eq1_gain", 0 }, { "eq1_q", 0.707f },
        { "eq2_on", 1 }, { "eq2_type", 0 }, { "eq2_freq", 1200 }, { "eq2_gain", 4.5f }, { "eq2_q", 0.707f },
        { "eq3_on", 1 }, { "eq3_type", 1 }, { "eq3_freq", 9000 }, { "eq3_gain", 0 }, { "eq3_q", 0.707f },
        { "renderOversample", 0 }, // "Same": the project renders offline as it did
        { "autoGain", 0 }, // added after 1.2.0: such a state loads with it off
    };
    // Ties the list to the parameter table: adding a parameter breaks this test until someone
    // states what an old project should load for it.
    ASSERT_EQ (int (std::size (expected)), numParams);

    ProcessorHarness target;
    // Both are expected to read 0 afterwards, so they start elsewhere; a restore that simply left
    // them alone would fail.
    target.set ("renderOversample", 3.0f); // whatever the instance held before
    target.set ("autoGain", 1.0f);
    restore (*target.processor, bytes);
    target.processor->applyPendingEngineChange();

    // The tolerance grows with the value, because the stored text and the float range mapping may
    // round: 48000 may be off by 0.048, 0.707 by a millionth.
    for (const auto& e : expected)
        EXPECT_NEAR (target.get (e.id), e.value, 1.0e-6f * std::max (1.0f, std::abs (e.value))) << e.id;
    // The edits made after the preset was applied do not cancel its number: the state still names
    // program 13.
    EXPECT_EQ (ProcessorProbe::currentProgram (*target.processor), 13);
    EXPECT_EQ (ProcessorProbe::lastSeenEngine (*target.processor), 2);
}
