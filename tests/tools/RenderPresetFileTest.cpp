// User preset files on the command line: --save-preset writes the settings it is given, and
// --preset-file renders with them exactly as those settings do; bad files and names are refused.

#include "RenderToolFixture.h"
#include "support/TestFixtures.h"

namespace
{
// A 24-bit sample has 2^23 = 8388608 steps on each side of zero, so with full scale at 1.0 one
// step is 1/8388608.
constexpr float lsb24 = 1.0f / 8388608.0f; // one step of the 24-bit output

// Callers pass the full path on, because the program runs inside the test's temporary folder and a
// relative path would be looked up there.
juce::File presetFixture (const char* name) { return testFixture ("presets/fixtures").getChildFile (name); }
} // namespace

TEST_F (RenderTool, ASavedPresetFileRendersExactlyAsItsSettings)
{
    makeInput ("in.wav", 2, 6000);
    const std::vector<std::string> settings { "--engine", "fuzz", "--set", "fzFuzz=66.6", "--set", "mix=71",
                                              "--set", "eq2_gain=3.3", "--oversample", "2x" };
    const auto saved = render (concat ({ "--save-preset", "fuzz.efpreset", "--name", "Wall", "--category", "Guitar / Lead" }, settings));
    ASSERT_EQ (saved.exitCode, 0) << saved.err;
    EXPECT_FALSE (file ("out.wav").exists()) << "saving renders nothing";
    const auto text = file ("fuzz.efpreset").loadFileAsString();
    EXPECT_TRUE (text.contains ("name=\"Wall\" engine=\"Fuzz\" category=\"Guitar / Lead\""));

    ASSERT_EQ (render (concat ({ "in.wav", "direct.wav", "-q" }, settings)).exitCode, 0);
    const auto fromFile = render ({ "in.wav", "file.wav", "--preset-file", "fuzz.efpreset" });
    ASSERT_EQ (fromFile.exitCode, 0) << fromFile.err;
    EXPECT_TRUE (fromFile.out.find ("fuzz.efpreset") != std::string::npos) << fromFile.out;
    // Compares whole files, header included, so a difference in format fails as surely as one in a
    // single sample.
    EXPECT_EQ (bytesOf (file ("file.wav")), bytesOf (file ("direct.wav")));

    // The file applies where a factory preset does: before the single settings.
    const auto input = makeInput ("in2.wav", 2, 3000);
    // The preset file holds mix=71, and the later mix=0 has to win: the output then matches the
    // dry input to within one 24-bit step. Were the file applied last, the fuzz would still be
    // heard and the difference would be far larger.
    ASSERT_EQ (render ({ "in2.wav", "null.wav", "--preset-file", "fuzz.efpreset", "--set", "mix=0", "-q" }).exitCode, 0);
    EXPECT_LE (maxDifference (output ("null.wav").samples, input), lsb24);
}

TEST_F (RenderTool, BadPresetFilesAndNamesAreRefused)
{
    makeInput ("in.wav", 2, 2000);
    struct Case
    {
        std::vector<std::string> args;
        int exitCode;
        // A fragment that must appear somewhere in the standard error text, not the whole message.
        std::string message;
    };
    // A command line that is wrong, or a preset that cannot be read or named, exits with 2; a save
    // into a folder that does not exist exits with 1.
    const Case cases[] = {
        { { "in.wav", "out.wav", "--preset-file", presetFixture ("cut-short.efpreset").getFullPathName().toStdString() }, 2, "cut short" },
        { { "in.wav", "out.wav", "--preset-file", presetFixture ("unknown-engine.efpreset").getFullPathName().toStdString() }, 2, "unknown engine" },
        { { "in.wav", "out.wav", "--preset-file", "missing.efpreset" }, 2, "missing" },
        { { "in.wav", "out.wav", "--preset-file", "x.efpreset", "--preset", "3" }, 2, "not both" },
        { { "--save-preset", "p.efpreset", "--name", "CON" }, 2, "reserves" },
        { { "--save-preset", "p.efpreset" }, 2, "needs --name" },
        { { "in.wav", "out.wav", "--name", "x" }, 2, "go with --save-preset" },
        { { "--save-preset", "p.efpreset", "--name", "x", "in.wav" }, 2, "renders nothing" },
        { { "--save-preset", "no/such/folder/p.efpreset", "--name", "x" }, 1, "does not exist" },
    };
    // Only EXPECT checks are used in the loop, so one failing row does not hide the results of
    // those after it.
    for (const auto& c : cases)
    {
        const auto run = render (c.args);
        EXPECT_EQ (run.exitCode, c.exitCode) << c.message;
        EXPECT_NE (run.err.find (c.message), std::string::npos) << run.err;
    }
    EXPECT_FALSE (file ("out.wav").exists());
    EXPECT_FALSE (file ("p.efpreset").exists());
    // The count takes in folders too, so a leftover temporary file or a newly made "no" folder
    // would also fail it.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), 1) << "only the input";

    // Clamped values load, and say so.
    const auto clamped = render ({ "in.wav", "out.wav", "-q", "--preset-file", presetFixture ("out-of-range.efpreset").getFullPathName().toStdString() });
    // This render succeeds and writes out.wav, so it has to come after the checks that the folder
    // holds only the input. The clamping notice is expected on standard error even with -q.
    EXPECT_EQ (clamped.exitCode, 0) << clamped.err;
    EXPECT_NE (clamped.err.find ("clamped: fzFuzz, mix"), std::string::npos) << clamped.err;
}

TEST_F (RenderTool, HelpNamesThePresetFileOptions)
{
    const auto run = render ({ "--help" });
    ASSERT_EQ (run.exitCode, 0);
    for (const char* option : { "--preset-file FILE", "--save-preset FILE", "--name NAME" })
        EXPECT_NE (run.out.find (option), std::string::npos) << option;
}
