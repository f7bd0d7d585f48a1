// emberforge-render as a user runs it: files in, files out, messages and exit codes.

#include "RenderToolFixture.h"
#include "support/WaitUntil.h"

#include "core/AutoGain.h"
#include "core/EmberforgeProcessor.h"
#include "core/EngineTable.h"
#include "core/ParamLayout.h"
#include "core/ParamTable.h"
#include "presets/FactoryPresets.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace
{
// Runs the built renderer as a separate process on audio files made for each test, then judges it
// by its exit code, its printed text and the files it leaves. The audio checks share one path: a
// known signal is written, rendered and read back, and the largest sample difference is held under
// a limit that suits the output depth. Refusals and interruptions are checked by comparing folder
// contents and bytes from before and after the run. One test also drives the processor in this
// process, to get a reference for a figure the program prints. The constant below is one 24-bit
// step with full scale at 1.0, that is 2 to the power of -23.
constexpr double lsb24 = 1.0 / 8388608.0;

// The largest error a null test may show at each output depth. For 16 bits it is one step, about
// 0.00003. Floating point has no fixed step: between 0.5 and 1.0 neighbouring floats lie about
// 0.00000006 apart, so 1.0e-7 leaves room for one of them but not two. Any other text gets the
// 24-bit step.
float oneLsb (const std::string& bits)
{
    if (bits == "16") return float (1.0 / 32768.0);
    if (bits == "32f") return 1.0e-7f;
    return float (lsb24);
}

//==============================================================================
// Mix 0 leaves only the dry path, delayed by the reported latency inside the processor: the
// program must take exactly that delay out again.
class MixZeroNull : public RenderTool, public ::testing::WithParamInterface<const char*> {};

TEST_P (MixZeroNull, OutputEqualsInputAndKeepsItsLength)
{
    const std::string oversample = GetParam();
    const auto input = makeInput ("in.wav");
    // mix=0 is given explicitly because the default settings let the wet path through, and that
    // path does not null to within one step.
    const auto run = render ({ "in.wav", "out.wav", "--set", "mix=0", "--oversample", oversample });
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto out = output();
    EXPECT_EQ (out.formatName, "WAV file");
    EXPECT_EQ (out.bitsPerSample, 24);
    EXPECT_EQ (out.sampleRate, 48000.0);
    // Channel count and length are asserted before the samples are compared, because maxDifference
    // looks only at the common channels and length: a truncated or mono output would otherwise
    // pass.
    ASSERT_EQ (out.samples.getNumChannels(), 2);
    ASSERT_EQ (out.samples.getNumSamples(), input.getNumSamples());
    EXPECT_LE (maxDifference (out.samples, input), lsb24);

    // The command line takes "off" while the report prints "Off"; the other choices read the same
    // in both.
    EXPECT_EQ (printedSetting (run.out, "oversampling"), oversample == "off" ? "Off" : oversample);
    if (oversample == "off")
        EXPECT_EQ (printedLatency (run.out), 0);
    else
        EXPECT_GT (printedLatency (run.out), 0) << "nothing was compensated, so nothing was tested";
}

// gtest accepts only letters, digits and underscores in a case name, and the names must differ;
// "2x" becomes "os_2x".
INSTANTIATE_TEST_SUITE_P (EveryOversampling, MixZeroNull, ::testing::Values ("off", "2x", "4x", "8x"),
                          [] (const auto& c) { return std::string ("os_") + c.param; });

//==============================================================================
// Block sizes that do not divide the latency or the oversampling chunks. The wet path (the
// neutral default engine through the oversampling filters) must line up with the input too:
// one sample off at 997 Hz leaves an error of 0.05, the filters alone far less than 0.002.
class BlockSizes : public RenderTool, public ::testing::WithParamInterface<int> {};

// The same input is rendered twice: dry, where every sample must come back to within one step, and
// wet, where the oversampling filters allow only a looser limit. With 9000 samples the last block
// is a partial one for three of the sizes: 37 and 333 leave 9 samples over and 512 leaves 296, so
// the end of the file is tested along with the alignment.
TEST_P (BlockSizes, DryAndWetPathsStayAligned)
{
    const auto block = std::to_string (GetParam());
    const auto input = makeInput ("in.wav", 2, 9000, 48000.0, Container::wav, false);

    const auto dry = render ({ "in.wav", "dry.wav", "--set", "mix=0", "--oversample", "4x", "--block", block });
    ASSERT_EQ (dry.exitCode, 0) << dry.err;
    ASSERT_EQ (output ("dry.wav").samples.getNumSamples(), input.getNumSamples());
    EXPECT_LE (maxDifference (output ("dry.wav").samples, input), lsb24);

    const auto wet = render ({ "in.wav", "wet.wav", "--oversample", "4x", "--block", block });
    ASSERT_EQ (wet.exitCode, 0) << wet.err;
    const auto out = output ("wet.wav");
    ASSERT_EQ (out.samples.getNumSamples(), input.getNumSamples());
    const int filterSettle = 400;   // the filters ring at the file's abrupt start and end
    // Skipping 400 samples at each end leaves samples 400 to 8599 to compare.
    EXPECT_LT (maxDifference (out.samples, input, filterSettle, filterSettle), 0.002f);
}

INSTANTIATE_TEST_SUITE_P (OddAndRound, BlockSizes, ::testing::Values (1, 37, 333, 512),
                          [] (const auto& c) { return "block_" + std::to_string (c.param); });

//==============================================================================
// Every container, channel count, sample rate and output depth; oversampled so that the
// compensation is at work in each.
using FormatCase = std::tuple<Container, int, double, std::string>;
class Formats : public RenderTool, public ::testing::WithParamInterface<FormatCase> {};

TEST_P (Formats, OutputIsWavWithTheInputsShapeAndTheAskedDepth)
{
    const auto [container, channels, rate, bits] = GetParam();
    const auto input = makeInput ("in.audio", channels, 4800, rate, container);
    // The name in.audio gives no hint of the container, so the program has to recognise the format
    // from the content. Output is asked for as WAV whatever came in.
    const auto run = render ({ "in.audio", "out.wav", "--set", "mix=0", "--oversample", "2x", "--bits", bits, "-q" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    // -q must leave standard output completely empty, with no settings report.
    EXPECT_EQ (run.out, "");

    const auto out = output();
    EXPECT_EQ (out.formatName, "WAV file");
    EXPECT_EQ (out.sampleRate, rate);
    // Both "32f" and a 32-bit integer file would show 32 here, so the float flag on the next line
    // is what tells them apart.
    EXPECT_EQ (out.bitsPerSample, bits == "16" ? 16 : bits == "24" ? 24 : 32);
    EXPECT_EQ (out.isFloat, bits == "32f");
    ASSERT_EQ (out.samples.getNumChannels(), channels);
    ASSERT_EQ (out.samples.getNumSamples(), input.getNumSamples());
    EXPECT_LE (maxDifference (out.samples, input), oneLsb (bits));
}

// Builds names such as flac_mono_44100_bits32f. The array is indexed by the enum's value, so it
// must keep the order in which Container declares wav, aiff and flac. The rate is cast to int
// because a decimal point is not allowed in a test name.
std::string formatCaseName (const ::testing::TestParamInfo<FormatCase>& info)
{
    const char* containers[] = { "wav", "aiff", "flac" };
    const auto& [container, channels, rate, bits] = info.param;
    return std::string (containers[int (container)]) + (channels == 1 ? "_mono_" : "_stereo_") + std::to_string (int (rate))
           + "_bits" + bits;
}

// Three containers, two channel counts, three rates and three depths make 54 cases, so each one
// uses a short file of 4800 samples.
INSTANTIATE_TEST_SUITE_P (
    AllCombinations, Formats,
    ::testing::Combine (::testing::Values (Container::wav, Container::aiff, Container::flac), ::testing::Values (1, 2),
                        ::testing::Values (44100.0, 48000.0, 96000.0), ::testing::Values ("16", "24", "32f")),
    formatCaseName);

// A mono file is what a host would give a mono-in, stereo-out plug-in: the same as a stereo file
// whose channels are equal, written back from the left channel.
TEST_F (RenderTool, MonoRendersAsStereoWithEqualChannels)
{
    const auto mono = testSignal (1, 6000, 48000.0);
    // The stereo twin carries the mono signal in both channels, sample for sample, so any
    // difference in the results comes from how the program handles the channel count.
    juce::AudioBuffer<float> twin (2, mono.getNumSamples());
    twin.copyFrom (0, 0, mono, 0, 0, mono.getNumSamples());
    twin.copyFrom (1, 0, mono, 0, 0, mono.getNumSamples());
    ASSERT_TRUE (writeAudio (file ("mono.wav"), mono, 48000.0));
    ASSERT_TRUE (writeAudio (file ("twin.wav"), twin, 48000.0));

    // Both renders share one list of settings so that they cannot drift apart. Writing 32f avoids
    // rounding to 16 or 24 bits, which could hide a small difference from the exact comparison at
    // the end.
    const std::vector<std::string> settings { "--preset", "0", "--set", "width=40", "--oversample", "4x", "--bits", "32f", "-q" };
    ASSERT_EQ (render (concat ({ "mono.wav", "mono-out.wav" }, settings)).exitCode, 0);
    ASSERT_EQ (render (concat ({ "twin.wav", "twin-out.wav" }, settings)).exitCode, 0);

    const auto monoOut = output ("mono-out.wav"), twinOut = output ("twin-out.wav");
    ASSERT_EQ (monoOut.samples.getNumChannels(), 1);
    ASSERT_EQ (monoOut.samples.getNumSamples(), mono.getNumSamples());
    // Only the common channels are compared, so the single mono channel is held against the twin's
    // left one. The limit is zero because the two must be identical, not merely close.
    EXPECT_EQ (maxDifference (monoOut.samples, twinOut.samples), 0.0f);
}

TEST_F (RenderTool, EmptyInputGivesEmptyOutput)
{
    makeInput ("in.wav", 2, 0);
    // 8x gives the render a latency to compensate. With no input at all, the result must still be
    // a readable file with two channels and 0 samples, not a tail of delayed silence.
    const auto run = render ({ "in.wav", "out.wav", "--oversample", "8x" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_EQ (output().samples.getNumSamples(), 0);
    EXPECT_EQ (output().samples.getNumChannels(), 2);
}

//==============================================================================
// Engine, preset, --set and --oversample in their order, as the settings report shows them.
struct SelectionCase
{
    // Becomes the gtest case name, so it must be unique and use only letters, digits and
    // underscores.
    std::string name;
    // Appended after the input and output names, in the order given; that order is part of what is
    // tested.
    std::vector<std::string> args;
    // The texts expected in the report, which can differ from what was typed: "lofi" is reported
    // as "Lo-Fi" and "off" as "Off".
    std::string engine, oversampling;
};

// The expected oversampling follows from who spoke last. Choosing an engine brings its recommended
// setting, 4x for Fuzz, and a later --oversample or --set replaces it: oversample=1 is the second
// choice, 2x. Because a render is offline, the higher of the live and offline choices then runs:
// live 4x with offline 8x gives 8x, while live 4x with offline 2x stays at 4x.
std::vector<SelectionCase> selectionCases()
{
    // Looked up rather than written as a number, so the case holds if the bank is reordered.
    // Engine 8 must have at least one preset, since front() on an empty list is undefined.
    const auto fuzzPreset = std::to_string (presetIndicesForEngine (8).front());
    return {
        { "engine_recommends", { "--engine", "fuzz" }, "Fuzz", "4x" },
        { "explicit_oversampling_wins", { "--engine", "fuzz", "--oversample", "off" }, "Fuzz", "Off" },
        { "engine_by_spaced_name", { "--engine", "Tube Power" }, "Tube Power", "4x" },
        { "engine_by_index", { "--engine", "11" }, "Bitcrush", "Off" },
        { "engine_without_separators", { "--engine", "lofi", "--oversample", "8x" }, "Lo-Fi", "8x" },
        { "preset_by_index", { "--preset", "39" }, "Exciter", "Off" },
        { "preset_by_name", { "--preset", "tape glue" }, "Tape", "Off" },
        { "engine_after_preset", { "--preset", fuzzPreset, "--engine", "tape" }, "Tape", "Off" },
        { "set_after_engine", { "--engine", "fuzz", "--set", "oversample=1" }, "Fuzz", "2x" },
        { "engine_through_set", { "--set", "engine=Fuzz" }, "Fuzz", "4x" },
        // A render is offline: the offline choice runs where it is above the live one.
        { "offline_choice_applies", { "--engine", "fuzz", "--set", "renderOversample=8x" }, "Fuzz", "8x" },
        { "offline_choice_below_live", { "--engine", "lofi", "--oversample", "4x", "--set", "renderOversample=2x" }, "Lo-Fi", "4x" },
        { "offline_same", { "--engine", "fuzz", "--set", "renderOversample=Same" }, "Fuzz", "4x" },
    };
}

class Selection : public RenderTool, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P (Selection, ReportsTheSettingsUsed)
{
    makeInput ("in.wav", 2, 2000);
    const auto run = render (concat ({ "in.wav", "out.wav" }, GetParam().args));
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_EQ (printedSetting (run.out, "engine"), GetParam().engine);
    EXPECT_EQ (printedSetting (run.out, "oversampling"), GetParam().oversampling);
    // The printed latency has to agree with the printed oversampling: none when it is off, some
    // when it is on.
    if (GetParam().oversampling == "Off")
        EXPECT_EQ (printedLatency (run.out), 0);
    else
        EXPECT_GT (printedLatency (run.out), 0);
    // The delay to be removed varies from case to case, but the length of the file must not.
    EXPECT_EQ (output().samples.getNumSamples(), 2000);
}

INSTANTIATE_TEST_SUITE_P (Order, Selection, ::testing::ValuesIn (selectionCases()),
                          [] (const auto& c) { return c.param.name; });

TEST_F (RenderTool, PresetByIndexIsNamedInTheReport)
{
    makeInput ("in.wav", 2, 2000);
    const auto run = render ({ "in.wav", "out.wav", "--preset", "39" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto& preset = factoryPresets()[39];
    // The expected line is the index, then engine, category and name, put together from the same
    // tables the program lists. Preset 39 belongs to the Exciter engine, so the line starts "39
    // Exciter / ".
    EXPECT_EQ (printedSetting (run.out, "preset"),
               "39 " + std::string (engineTable[size_t (preset.engine)].name) + " / " + preset.category + " / " + preset.name);
}

// A value outside the range is clamped and said so; the clamped value is the one applied: mix
// -20 becomes 0, which nulls exactly even through the oversampling filters.
TEST_F (RenderTool, OutOfRangeValueIsClampedWithAWarning)
{
    const auto input = makeInput ("in.wav");
    // -q is given on purpose: it silences the report, but the warning must still reach standard
    // error.
    const auto run = render ({ "in.wav", "out.wav", "--set", "mix=-20", "--oversample", "4x", "-q" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    // The whole of standard error is compared, so a second warning, a progress bar or a missing
    // line end would fail too.
    EXPECT_EQ (run.err, "emberforge-render: warning: mix=-20 is outside its range 0 .. 100 %; using 0\n");
    EXPECT_LE (maxDifference (output().samples, input), lsb24);
}

//==============================================================================
// Every refusal: one line naming the problem, a non-zero exit, and nothing in the folder changed.
struct BadCase
{
    std::string name;
    std::vector<std::string> args;
    // A fragment that must appear somewhere in the error line, not the whole line.
    std::string message;
};

class BadInput : public RenderTool, public ::testing::WithParamInterface<BadCase>
{
protected:
    // Lays out the files that the cases refer to by name. The earlier out.wav, mono with 700
    // samples, has a shape no render of the stereo in.wav would have. When an ASSERT fails in
    // here, gtest does not run the test body, so no case is refused merely because its file was
    // never made.
    void SetUp() override
    {
        RenderTool::SetUp();
        makeInput ("in.wav", 2, 3000);
        makeInput ("out.wav", 1, 700);   // an earlier render that must survive
        makeInput ("three.wav", 3, 500);
        ASSERT_TRUE (file ("notaudio.wav").replaceWithText ("this is not audio\n"));
        ASSERT_TRUE (file ("sub").createDirectory());
        // The link is made at link.wav and points to in.wav, so writing through it would overwrite
        // the input.
        ASSERT_TRUE (file ("in.wav").createSymbolicLink (file ("link.wav"), true));
    }
};

TEST_P (BadInput, IsRefusedAndLosesNothing)
{
    // Names and bytes are recorded before the run. The names show a leftover or deleted file, and
    // the bytes show one that was overwritten in place under the same name.
    const auto before = fileNames (folder);
    const auto inputBytes = bytesOf (file ("in.wav"));
    const auto outputBytes = bytesOf (file ("out.wav"));

    const auto run = render (GetParam().args);

    EXPECT_NE (run.exitCode, 0);
    // rfind with position 0 can match only at the very start, so this checks the prefix. Together
    // with the count of line ends below, it means that the message is a single line.
    EXPECT_EQ (run.err.rfind ("emberforge-render: ", 0), 0u) << run.err;
    EXPECT_NE (run.err.find (GetParam().message), std::string::npos) << run.err;
    EXPECT_EQ (std::count (run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ (fileNames (folder), before) << "a file was left behind or removed";
    EXPECT_TRUE (bytesOf (file ("out.wav")) == outputBytes);
    // The input needs its own check because several cases name it as the output, directly or by
    // another path.
    EXPECT_TRUE (bytesOf (file ("in.wav")) == inputBytes);
}

// Several cases sit just past a limit or look valid at first. The bank holds 95 presets, numbered
// 0 to 94, so 95 is the first index refused. "nan" is text that number parsers commonly accept,
// yet it must be turned down. "sub/../in.wav" and link.wav differ from in.wav as text but lead to
// the same file, so comparing the typed names would not be enough.
INSTANTIATE_TEST_SUITE_P (
    Refusals, BadInput,
    ::testing::Values (
        BadCase { "missing_input", { "nope.wav", "out.wav" }, "cannot find input file" },
        BadCase { "input_is_a_folder", { "sub", "out.wav" }, "is a folder, not an audio file" },
        BadCase { "not_audio", { "notaudio.wav", "out.wav" }, "is not a WAV, AIFF or FLAC file" },
        BadCase { "three_channels", { "three.wav", "out.wav" }, "has 3 channels; only mono and stereo" },
        BadCase { "unknown_engine", { "in.wav", "out.wav", "--engine", "Theremin" }, "unknown engine \"Theremin\"" },
        BadCase { "engine_index_past_the_table", { "in.wav", "out.wav", "--engine", "15" }, "unknown engine \"15\"" },
        BadCase { "unknown_parameter", { "in.wav", "out.wav", "--set", "taDrivee=3" }, "unknown parameter ID \"taDrivee\"" },
        BadCase { "value_not_a_number", { "in.wav", "out.wav", "--set", "taDrive=loud" }, "value of taDrive is not a number" },
        BadCase { "value_nan", { "in.wav", "out.wav", "--set", "mix=nan" }, "value of mix is not a number" },
        BadCase { "set_without_value", { "in.wav", "out.wav", "--set", "mix" }, "--set needs ID=VALUE" },
        BadCase { "unknown_preset", { "in.wav", "out.wav", "--preset", "No Such Preset" }, "unknown preset \"No Such Preset\"" },
        BadCase { "preset_index_past_the_bank", { "in.wav", "out.wav", "--preset", "95" }, "no preset 95" },
        BadCase { "output_is_input", { "in.wav", "in.wav" }, "is the input file" },
        BadCase { "output_is_input_by_another_path", { "in.wav", "sub/../in.wav" }, "is the input file" },
        BadCase { "output_links_to_input", { "in.wav", "link.wav" }, "is the input file" },
        BadCase { "output_folder_missing", { "in.wav", "missing/out.wav" }, "does not exist" },
        BadCase { "output_folder_is_a_file", { "in.wav", "notaudio.wav/out.wav" }, "is a file, not a folder" },
        BadCase { "output_is_a_folder", { "in.wav", "sub" }, "is a folder; give a file name" },
        BadCase { "bad_oversampling", { "in.wav", "out.wav", "--oversample", "16x" }, "--oversample takes off, 2x, 4x or 8x" },
        BadCase { "bad_bits", { "in.wav", "out.wav", "--bits", "20" }, "--bits takes 16, 24 or 32f" },
        BadCase { "bad_block", { "in.wav", "out.wav", "--block", "0" }, "--block takes a whole number" },
        BadCase { "option_missing_its_value", { "in.wav", "out.wav", "--engine" }, "--engine needs a value" },
        BadCase { "unknown_option", { "in.wav", "out.wav", "--fast" }, "unknown option --fast" },
        BadCase { "no_output", { "in.wav" }, "needs an input and an output file" }),
    [] (const auto& c) { return c.param.name; });

TEST_F (RenderTool, AmbiguousPresetNameListsEveryMatch)
{
    makeInput ("in.wav", 2, 1000);
    const auto run = render ({ "in.wav", "out.wav", "--preset", "Vocal Presence" });
    EXPECT_NE (run.exitCode, 0);
    EXPECT_NE (run.err.find ("preset \"Vocal Presence\" is ambiguous"), std::string::npos) << run.err;

    int matches = 0;
    const auto& bank = factoryPresets();
    // The expected entries are taken from the bank itself, and each must be listed with its index,
    // since the index is what lets the user pick one of them.
    for (size_t i = 0; i < bank.size(); ++i)
        if (std::string (bank[i].name) == "Vocal Presence")
        {
            ++matches;
            const auto listed = std::to_string (i) + " (" + engineTable[size_t (bank[i].engine)].name + " / "
                                + bank[i].category + " / Vocal Presence)";
            EXPECT_NE (run.err.find (listed), std::string::npos) << "missing " << listed << " in " << run.err;
        }
    // Proves that the loop checked something: if the presets were renamed, no entry would match
    // and the loop alone would pass.
    EXPECT_EQ (matches, 2);
    // An ambiguous name must not fall back to the first match and render with that.
    EXPECT_FALSE (file ("out.wav").exists());
}

// Root passes over permissions, so the program runs with them binding it (see runRender).
TEST_F (RenderTool, UnwritableFolderAndUnreadableInputAreRefused)
{
    if (! filePermissionsCanApply())
        GTEST_SKIP() << "running as root without the means to make file permissions apply";
    // The empty braces leave the time limit at zero, meaning none; true makes the file permissions
    // apply to the program.
    const RunOptions bound { {}, true };

    makeInput ("in.wav", 2, 1000);
    ASSERT_TRUE (file ("locked").createDirectory());
    makeInput ("locked/out.wav", 2, 100);
    const auto outputBytes = bytesOf (file ("locked/out.wav"));
    // Only the folder is made read-only, not the file inside it, so the refusal has to come from
    // checking the folder. The earlier output is written before this line because nothing can be
    // created there afterwards.
    ASSERT_TRUE (file ("locked").setReadOnly (true));

    const auto unwritable = runRender (folder, { "in.wav", "locked/out.wav" }, bound);
    EXPECT_EQ (unwritable.exitCode, 1) << unwritable.err;
    EXPECT_NE (unwritable.err.find ("cannot write to output folder"), std::string::npos) << unwritable.err;
    EXPECT_TRUE (bytesOf (file ("locked/out.wav")) == outputBytes);
    EXPECT_EQ (fileNames (file ("locked")), std::vector<std::string> { "out.wav" });

    // Mode 0 takes away every permission, the owner's included.
    ASSERT_EQ (::chmod (file ("in.wav").getFullPathName().toRawUTF8(), 0), 0);
    const auto unreadable = runRender (folder, { "in.wav", "out.wav" }, bound);
    EXPECT_EQ (unreadable.exitCode, 1) << unreadable.err;
    EXPECT_NE (unreadable.err.find ("cannot read input file"), std::string::npos) << unreadable.err;
    // The first letter is left out so that the text matches whether or not it is capitalised.
    EXPECT_NE (unreadable.err.find ("ermission denied"), std::string::npos) << unreadable.err;
    // Has to come before the render below, which, when run as root, does create out.wav.
    EXPECT_FALSE (file ("out.wav").exists());

    // The same program as root with its capabilities reads what the test made unreadable, so
    // the refusals above came from the permissions and nothing else.
    if (::geteuid() == 0)
    {
        EXPECT_EQ (render ({ "in.wav", "out.wav", "-q" }).exitCode, 0);
    }
}

// An interrupted render removes its temporary file and leaves the earlier output as it was.
class Interrupted : public RenderTool, public ::testing::WithParamInterface<int> {};

TEST_P (Interrupted, LeavesNoTemporaryFileAndTheOldOutput)
{
    // Thirty seconds of stereo, 1,440,000 samples per channel, rendered at 8x in blocks of one
    // sample, is meant to keep the program busy well past the moment the signal arrives.
    ASSERT_TRUE (writeAudio (file ("long.wav"), testSignal (2, 48000 * 30, 48000.0), 48000.0, Container::wav, 16));
    makeInput ("out.wav", 1, 700);
    const auto outputBytes = bytesOf (file ("out.wav"));

    const int pid = startRender (folder, { "long.wav", "out.wav", "--oversample", "8x", "--block", "1", "-q" });
    // The result is only stored here and asserted after waitForRender. Asserting at once would
    // leave the test early on failure, with the child still running and never waited for.
    const bool rendering = waitUntil ([&] { return writesItsTemporaryFile (folder); });
    // The temporary file appears when writing begins; the short pause lets the signal land during
    // the render instead of right at its start.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    ::kill (pid, GetParam());
    const auto run = waitForRender (pid);

    ASSERT_TRUE (rendering) << "the render never started writing";
    // The program must end by the signal itself, so that a shell or job runner sees an
    // interruption. If it cleaned up and then exited with a code, signal would be 0 and this would
    // fail.
    EXPECT_EQ (run.signal, GetParam()) << "the render ended before the signal (exit " << run.exitCode << ")";
    // fileNames sorts its result, so the expected list is in alphabetical order.
    EXPECT_EQ (fileNames (folder), (std::vector<std::string> { "long.wav", "out.wav" }));
    EXPECT_TRUE (bytesOf (file ("out.wav")) == outputBytes);
}

INSTANTIATE_TEST_SUITE_P (Signals, Interrupted, ::testing::Values (SIGINT, SIGTERM),
                          [] (const auto& c) { return c.param == SIGINT ? "sigint" : "sigterm"; });

//==============================================================================
TEST_F (RenderTool, ListsEnginesInTableOrder)
{
    const auto run = render ({ "--list-engines" });
    ASSERT_EQ (run.exitCode, 0);
    const auto rows = dataRows (run.out);
    // Asserted because the loop below indexes the rows by engine number.
    ASSERT_EQ (rows.size(), size_t (numEngines));
    // Indexed by recommendedOversampling, so the order must match that field's values: 0 is Off
    // and 3 is 8x.
    const char* choices[] = { "Off", "2x", "4x", "8x" };
    for (int e = 0; e < numEngines; ++e)
    {
        const auto& info = engineTable[size_t (e)];
        const auto& row = rows[size_t (e)];
        const auto indexEnd = row.find (' ');
        EXPECT_EQ (row.substr (0, indexEnd), std::to_string (e));
        // Skips the padding after the index and compares the name in place, which lets the column
        // widths change without breaking the test.
        EXPECT_EQ (row.compare (row.find_first_not_of (' ', indexEnd), std::strlen (info.name), info.name), 0) << row;
        // The two spaces on either side tie the match to a column of its own, so a mention inside
        // the description does not count.
        EXPECT_NE (row.find (std::string ("  ") + choices[info.recommendedOversampling] + "  "), std::string::npos) << row;
        EXPECT_NE (row.find (info.description), std::string::npos) << row;
    }
}

TEST_F (RenderTool, ListsAllParametersWithRangeDefaultAndUnit)
{
    const auto run = render ({ "--list-params" });
    ASSERT_EQ (run.exitCode, 0);
    const auto rows = dataRows (run.out);
    ASSERT_EQ (rows.size(), size_t (numParams));
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& spec = paramTable()[i];
        // The ID is everything up to the first space, and the rows must come in the table's order.
        EXPECT_EQ (rows[i].substr (0, rows[i].find (' ')), spec.id);
        EXPECT_NE (rows[i].find ("  " + spec.name + "  "), std::string::npos) << rows[i];
    }
    // findParam gives an index into the parameter table, which also finds the row because the
    // order was checked above. The sampled rows cover a logarithmic range with a unit, and choices
    // whose default is shown as a number with its label.
    const auto& tfIron = rows[size_t (findParam ("tfIron"))];
    EXPECT_NE (tfIron.find ("20 .. 300 (log)"), std::string::npos) << tfIron;
    EXPECT_NE (tfIron.find ("  80  "), std::string::npos) << tfIron;
    EXPECT_NE (tfIron.find ("  Hz"), std::string::npos) << tfIron;
    const auto& taSpeed = rows[size_t (findParam ("taSpeed"))];
    EXPECT_NE (taSpeed.find ("1 (15 ips)"), std::string::npos) << taSpeed;
    const auto& offline = rows[size_t (findParam ("renderOversample"))];
    EXPECT_EQ (offline.rfind ("renderOversample  Offline Oversampling  ", 0), 0u) << offline;
    EXPECT_NE (offline.find ("0 (Same)"), std::string::npos) << offline;
}

TEST_F (RenderTool, ListsPresetsAsTheHostsProgramList)
{
    const auto run = render ({ "--list-presets" });
    ASSERT_EQ (run.exitCode, 0);
    const auto rows = dataRows (run.out);
    const auto& bank = factoryPresets();
    // The count is a literal, so adding or removing a preset has to be acknowledged here and in
    // the refused index 95 above.
    ASSERT_EQ (rows.size(), size_t (95));
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto title = std::string (engineTable[size_t (bank[i].engine)].name) + " / " + bank[i].category + " / " + bank[i].name;
        EXPECT_EQ (rows[i].substr (0, rows[i].find (' ')), std::to_string (i));
        // Compares the end of the row, so the title must be the last thing on the line whatever
        // padding comes before it.
        EXPECT_EQ (rows[i].substr (rows[i].size() - title.size()), title);
    }
}

TEST_F (RenderTool, HelpAndVersion)
{
    const auto help = render ({ "--help" });
    EXPECT_EQ (help.exitCode, 0);
    EXPECT_EQ (help.out.rfind ("Usage: emberforge-render IN OUT [options]\n", 0), 0u);
    // The last entry is a parameter ID, not an option; the help has to mention it too.
    for (const char* option : { "--engine", "--preset", "--list-presets", "--set", "--oversample", "--block", "--list-engines",
                                "--list-params", "--bits", "--quiet", "--version", "renderOversample" })
        EXPECT_NE (help.out.find (option), std::string::npos) << option;

    const auto version = render ({ "--version" });
    EXPECT_EQ (version.exitCode, 0);
    // The expected number is compiled into the test, so the test and the program must be built
    // with the same version.
    EXPECT_EQ (version.out, std::string ("emberforge-render ") + JucePlugin_VersionString + "\n");
}

// The bar goes to a terminal only: a pipe gets the settings and nothing on standard error, and
// --quiet silences both.
TEST_F (RenderTool, ProgressShowsOnlyOnATerminal)
{
    makeInput ("in.wav", 2, 48000);

    const auto piped = render ({ "in.wav", "out.wav" });
    ASSERT_EQ (piped.exitCode, 0);
    EXPECT_EQ (piped.err, "");
    EXPECT_EQ (printedSetting (piped.out, "engine"), "Tape");

    const auto terminal = runRenderOnTerminal (folder, { "in.wav", "out.wav" });
    ASSERT_EQ (terminal.exitCode, 0);
    // On the pseudo-terminal both output streams arrive in out, so the finished bar and the
    // settings report are looked for in the same text.
    EXPECT_NE (terminal.out.find ("] 100%"), std::string::npos) << terminal.out;
    EXPECT_NE (terminal.out.find ("engine:"), std::string::npos);

    const auto quiet = runRenderOnTerminal (folder, { "in.wav", "out.wav", "--quiet" });
    ASSERT_EQ (quiet.exitCode, 0);
    EXPECT_EQ (quiet.out, "");
}
} // namespace

// With Auto Gain on, the report ends with the gain applied at the end of the render, the one the
// processor publishes for the same input; with it off, or --quiet, there is no such line.
TEST_F (RenderTool, ReportsTheAutoGainAppliedAtTheEnd)
{
    const auto input = makeInput ("in.wav", 2, 96000);
    // The block size is fixed at 512 to match the reference loop below. autoGain is left out so
    // that the same list also serves for the run without it.
    const std::vector<std::string> fuzz = { "in.wav", "out.wav", "--engine", "fuzz", "--set", "fzFuzz=80", "--block", "512" };

    const auto on = render (concat (fuzz, { "--set", "autoGain=1" }));
    ASSERT_EQ (on.exitCode, 0) << on.err;
    const auto printed = printedSetting (on.out, "auto gain");
    ASSERT_FALSE (printed.empty()) << on.out;

    EmberforgeProcessor processor;
    // The settings are made in the order of the command line: the engine first, applied at once,
    // then its own parameter, then Auto Gain. All of them are in place before the processor is
    // prepared.
    ParamLayout::setRealValue (*processor.apvts.getParameter ("engine"), 8.0f);
    processor.applyPendingEngineChange();
    ParamLayout::setRealValue (*processor.apvts.getParameter ("fzFuzz"), 80.0f);
    ParamLayout::setRealValue (*processor.apvts.getParameter ("autoGain"), 1.0f);
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    // Runs past the input by the latency, so that the last input samples have come out before the
    // gain is read. 96000 is not a multiple of 512: the block starting at 95744 takes the last 256
    // samples and is filled up with silence.
    for (int start = 0; start < 96000 + processor.getLatencySamples(); start += 512)
    {
        // processBlock writes its output over the buffer, so without this the rest of a short
        // block, and the blocks after the input, would feed old output back in.
        block.clear();
        for (int ch = 0; ch < 2; ++ch)
            if (start < 96000)
                block.copyFrom (ch, 0, input, ch, start, std::min (512, 96000 - start));
        processor.processBlock (block, midi);
    }
    // The comparison is between texts, since the program prints a rounded figure; the reference
    // goes through the same formatting.
    EXPECT_EQ (printed, autoGainReadout (processor.autoGainAppliedDb.load()));
    // Guards against both sides agreeing only because no gain was applied at all.
    EXPECT_NE (printed, "0.0 dB") << "a driven fuzz changes the level";

    const auto off = render (fuzz);
    ASSERT_EQ (off.exitCode, 0) << off.err;
    EXPECT_EQ (off.out.find ("auto gain"), std::string::npos) << off.out;
    const auto quiet = render (concat (fuzz, { "--set", "autoGain=1", "--quiet" }));
    ASSERT_EQ (quiet.exitCode, 0) << quiet.err;
    EXPECT_TRUE (quiet.out.empty()) << quiet.out;
}
