// The harness's reading of how an Ardour run ended: a crash on the way out after a complete export
// or a saved session counts, every other crash, a hang, a missing completion line or an incomplete
// file does not.

#include "ArdourHost.h"

#include <csignal>

namespace
{
constexpr int frames = 1000;

// One row of the table below: how the process ended, whether the completion line was printed, what
// is on disk, and in counts the verdict expected from finishedAfterExport.
struct Ending
{
    const char* name;
    int exitCode, signal;
    bool timedOut, printedDone;
    const char* file; // "complete", "truncated", "missing"
    bool counts;
};

class HarnessReadsTheEnd : public ::testing::TestWithParam<Ending>
{
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Ending; failures then show the row's name instead of its raw bytes.
void PrintTo (const Ending& ending, std::ostream* out) { *out << ending.name; }
} // namespace

TEST_P (HarnessReadsTheEnd, OfAnArdourRun)
{
    const auto& ending = GetParam();
    const auto folder = juce::File::createTempFile ("ardour-harness");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("export.wav");
    const std::string kind = ending.file;
    // For "missing" nothing is written, so completeFloatWav fails at reading the file.
    if (kind != "missing")
    {
        juce::AudioBuffer<float> audio (2, frames);
        audio.clear();
        ASSERT_TRUE (writeFloatWav (file, audio, 48000.0));
        ASSERT_TRUE (completeFloatWav (file, 2, frames));
        if (kind == "truncated")
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes));
            // The audio is 2 x 1000 x 4 = 8000 bytes; dropping the last 400 leaves the header as
            // it was, so the RIFF size no longer matches the file's length.
            ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize() - 400));
            ASSERT_FALSE (completeFloatWav (file, 2, frames));
        }
    }

    ProcessResult run;
    run.exitCode = ending.exitCode;
    run.signal = ending.signal;
    run.timedOut = ending.timedOut;
    // The "exported" line is there in every row; only the completion line varies, so the verdict
    // can't come from the export report.
    run.output = std::string ("emberforge: exported 0 1000\n") + (ending.printedDone ? "emberforge: saved\n" : "");
    EXPECT_EQ (bool (finishedAfterExport (run, "emberforge: saved", file, 2, frames)), ending.counts);
    folder.deleteRecursively();
}

// The "Hang" row carries the marker, a complete file and SIGKILL, the signal a timed-out run is
// ended with: timedOut alone has to refuse it.
INSTANTIATE_TEST_SUITE_P (
    Endings, HarnessReadsTheEnd,
    ::testing::Values (Ending { "Clean", 0, 0, false, true, "complete", true },
                       Ending { "CleanWithoutItsLastLine", 0, 0, false, false, "complete", false },
                       Ending { "ErrorStatus", 1, 0, false, false, "missing", false },
                       Ending { "CrashOnTheWayOut", -1, SIGSEGV, false, true, "complete", true },
                       Ending { "AbortOnTheWayOut", -1, SIGABRT, false, true, "complete", true },
                       Ending { "CrashBeforeTheEnd", -1, SIGSEGV, false, false, "complete", false },
                       Ending { "CrashWithACutFile", -1, SIGSEGV, false, true, "truncated", false },
                       Ending { "CrashWithoutAFile", -1, SIGABRT, false, true, "missing", false },
                       Ending { "Hang", -1, SIGKILL, true, true, "complete", false }),
    [] (const auto& test) { return std::string (test.param.name); });

// A run that creates a session: a crash after the script's end counts only with the session saved.
TEST (HarnessReadsTheEnd, OfASessionItCreated)
{
    const auto folder = juce::File::createTempFile ("ardour-harness");
    ASSERT_TRUE (folder.createDirectory());
    const auto saved = folder.getChildFile ("emberforge.ardour");
    const auto run = [] (int exitCode, int signal, bool printedDone) {
        ProcessResult r;
        r.exitCode = exitCode;
        r.signal = signal;
        r.output = std::string ("emberforge: created x y\n") + (printedDone ? "emberforge: done\n" : "");
        return r;
    };
    // This has to come before the file is written: the run is the same as the accepted abort
    // below, and only the absent session makes it fail.
    EXPECT_FALSE (finishedAfterSaving (run (-1, SIGABRT, true), "emberforge: done", saved)) << "nothing saved";
    ASSERT_TRUE (saved.replaceWithText ("<Session/>"));
    EXPECT_TRUE (finishedAfterSaving (run (0, 0, true), "emberforge: done", saved));
    EXPECT_TRUE (finishedAfterSaving (run (-1, SIGABRT, true), "emberforge: done", saved)) << "the abort on the way out";
    EXPECT_FALSE (finishedAfterSaving (run (-1, SIGABRT, false), "emberforge: done", saved)) << "before the end";
    // An exit status of 1 has no signal, so neither the marker nor the saved session can make it
    // count.
    EXPECT_FALSE (finishedAfterSaving (run (1, 0, true), "emberforge: done", saved)) << "an error status";
    folder.deleteRecursively();
}
