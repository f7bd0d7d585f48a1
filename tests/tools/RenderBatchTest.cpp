// emberforge-render over many files: -o OUTDIR, -r, --name, --jobs, --skip-existing, --report,
// and the same batch run through GNU parallel.

#include "RenderToolFixture.h"

#include "presets/FactoryPresets.h"

#include <csignal>
#include <thread>

namespace
{
// Every file under a folder, as paths relative to it, sorted.
std::vector<std::string> filesUnder (const juce::File& root)
{
    std::vector<std::string> names;
    for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFiles))
        names.push_back (entry.getFile().getRelativePathFrom (root).toStdString());
    // Directory iteration promises no order. Sorting lets callers compare two folders, or a folder
    // and a written-out list, with a plain equality.
    std::sort (names.begin(), names.end());
    return names;
}

// Looks at the end of the name only, at any depth. It tells the tool's half-written files from
// finished outputs, since those carry .tmp after the output's own name, as in
// f6.wav.emberforge-1234abcd.tmp.
bool anyTemporaryFileUnder (const juce::File& root)
{
    for (const auto& name : filesUnder (root))
        if (juce::String (name).endsWith (".tmp"))
            return true;
    return false;
}

// Gives one entry per non-empty line. A line that does not parse is a non-fatal failure and still
// adds its void value, so the size of the result stays the number of lines in the report.
std::vector<juce::var> reportLines (const juce::File& report)
{
    std::vector<juce::var> lines;
    juce::StringArray text;
    report.readLines (text);
    for (const auto& line : text)
        if (line.isNotEmpty())
        {
            juce::var parsed;
            EXPECT_TRUE (juce::JSON::parse (line, parsed).wasOk()) << line;
            lines.push_back (parsed);
        }
    return lines;
}

// Matches on the full path, which is how the report names its inputs. The pointer leads into the
// caller's vector, so that vector must outlive it and stay unchanged; it is null when no line
// names the input.
const juce::var* lineFor (const std::vector<juce::var>& lines, const juce::File& input)
{
    for (const auto& line : lines)
        if (line["input"].toString() == input.getFullPathName())
            return &line;
    return nullptr;
}

// Shared by the batch runs and the one-file runs they are compared with, so both sides must get
// the same list. Blocks of 300 make the 7000 frames of a.wav end in a short block of 100, while
// the 3000 of d.wav are ten whole blocks.
const std::vector<std::string> settings { "--engine", "fuzz", "--set", "fzFuzz=70", "--oversample", "2x", "--block", "300" };

// A folder of inputs of every kind, two of them in subfolders, and two files that are not audio
// (one named as if it were).
class RenderBatch : public RenderTool
{
protected:
    void SetUp() override
    {
        // The override hides the base fixture's set-up, so it has to be called by hand, and before
        // the first use of the test's folder. A fatal failure in here makes the test framework
        // skip the test body.
        RenderTool::SetUp();
        ASSERT_TRUE (file ("in/sub/deeper").createDirectory());
        makeInput ("in/a.wav", 2, 7000);
        makeInput ("in/b.aiff", 1, 5000, 44100.0, Container::aiff);
        makeInput ("in/sub/c.flac", 2, 6000, 96000.0, Container::flac);
        makeInput ("in/sub/deeper/d.wav", 2, 3000);
        ASSERT_TRUE (file ("in/readme.txt").replaceWithText ("notes\n"));
        // Plain text without even a RIFF header: the batch counts it as not audio and skips it,
        // like readme.txt. The broken.wav of a later test does have the header and counts as
        // failed.
        ASSERT_TRUE (file ("in/sub/fake.wav").replaceWithText ("not audio at all\n"));
    }

    // The two lists run in parallel: the output at an index belongs to the input at that index.
    // Both are in sorted order because expectedOutputs is compared directly with what filesUnder
    // returns. Outputs end in .wav whatever the input's container was.
    const std::vector<std::string> audioInputs { "a.wav", "b.aiff", "sub/c.flac", "sub/deeper/d.wav" };
    const std::vector<std::string> expectedOutputs { "a.wav", "b.wav", "sub/c.wav", "sub/deeper/d.wav" };

    // Each input rendered alone, by the one-file form, into `folderName`.
    void renderEachAlone (const std::string& folderName)
    {
        for (size_t i = 0; i < audioInputs.size(); ++i)
        {
            const auto out = file (folderName + "/" + expectedOutputs[i]);
            ASSERT_TRUE (out.getParentDirectory().createDirectory());
            const auto run = render (concat ({ "in/" + audioInputs[i], out.getFullPathName().toStdString(), "-q" }, settings));
            ASSERT_EQ (run.exitCode, 0) << run.err;
        }
    }

    void expectSameFiles (const std::string& a, const std::string& b)
    {
        // Fatal, so that the byte comparison below starts only when both folders hold the same
        // names and each file has its partner.
        ASSERT_EQ (filesUnder (file (a)), filesUnder (file (b)));
        for (const auto& name : filesUnder (file (a)))
            EXPECT_TRUE (bytesOf (file (a).getChildFile (name)) == bytesOf (file (b).getChildFile (name)))
                << a << "/" << name << " differs from " << b << "/" << name;
    }
};

// Whatever the number of workers, each output has the bytes of a one-file render of its input.
TEST_F (RenderBatch, EveryOutputEqualsItsOneFileRenderWhateverTheJobs)
{
    renderEachAlone ("alone");
    // One worker, fewer workers than the four audio files, and more workers than the six files
    // found. Each count writes to its own folder, so no run meets the outputs of another.
    for (const char* jobs : { "1", "3", "8" })
    {
        const std::string out = std::string ("out-") + jobs;
        const auto run = render (concat ({ "-r", "in", "-o", out, "--jobs", jobs }, settings));
        ASSERT_EQ (run.exitCode, 0) << run.err;
        EXPECT_EQ (filesUnder (file (out)), expectedOutputs);
        expectSameFiles (out, "alone");
        // The folder holds six files: four are rendered, and readme.txt and fake.wav are the two
        // that are not audio. Skipping them leaves the exit status at 0.
        EXPECT_NE (run.out.find ("rendered 4, skipped 2 (0 already complete, 2 not audio), failed 0"), std::string::npos) << run.out;
    }
}

// Inputs named one by one land directly in OUTDIR, named by the pattern's fields.
TEST_F (RenderBatch, NamePatternFields)
{
    const auto run = render ({ "in/a.wav", "in/sub/deeper/d.wav", "-o", "out", "--preset", "39",
                               "--name", "{index}-{dir}-{stem}-{engine}-{preset}.wav", "-q" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    // The number given to --preset counts from 0, as the index into the preset list does.
    const std::string preset = factoryPresets()[39].name;
    // {index} counts from 1 in the order of the arguments, and {dir} is just the last folder of
    // the input's path: in/sub/deeper/d.wav gives "deeper". The pattern brings its own .wav.
    EXPECT_EQ (filesUnder (file ("out")),
               (std::vector<std::string> { "1-in-a-Exciter-" + preset + ".wav", "2-deeper-d-Exciter-" + preset + ".wav" }));
}

// A batch that cannot be done as asked is refused whole: status 2, one line, nothing written.
struct RefusedCase
{
    // Becomes the end of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    std::string name;
    std::vector<std::string> args;
    // A part of the one line expected on standard error, not the whole line.
    std::string message;
};

// Found by the test framework through the argument's namespace, so it must stay in the same one as
// the type. A failure then shows the case's name instead of the raw bytes of the struct.
void PrintTo (const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedBatch : public RenderBatch, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P (RefusedBatch, RendersNothing)
{
    // These extra inputs are made for each case, though few cases name them. They must exist
    // before the listing below is taken, or they would count as files the program wrote.
    ASSERT_TRUE (file ("in/other").createDirectory());
    makeInput ("in/other/a.wav", 2, 1000);   // "a" twice under in/
    makeInput ("...wav", 2, 1000);           // its stem is ".."
    const auto before = filesUnder (folder);
    const auto run = render (GetParam().args);
    EXPECT_EQ (run.exitCode, 2) << run.err;
    // Searching backwards from position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ (run.err.rfind ("emberforge-render: ", 0), 0u) << run.err;
    EXPECT_NE (run.err.find (GetParam().message), std::string::npos) << run.err;
    // A single newline means a single message: the refusal names one problem and prints neither
    // usage text nor a second error.
    EXPECT_EQ (std::count (run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ (filesUnder (folder), before);
    // The listing above holds files only, so an output folder made and left empty would not show
    // there.
    EXPECT_FALSE (file ("out").exists());
}

// The cases cover clashes between files, patterns that leave the output folder, and options that
// do not fit together. In field_climbs_out the pattern itself looks harmless; only filled in with
// the stem ".." does {stem}/x.wav become ../x.wav, so the check has to look at the finished name.
INSTANTIATE_TEST_SUITE_P (
    Refusals, RefusedBatch,
    ::testing::Values (
        RefusedCase { "same_name_twice", { "in/a.wav", "in/other/a.wav", "-o", "out" }, "would both be written to" },
        RefusedCase { "same_input_twice", { "in/a.wav", "in/a.wav", "-o", "out" }, "would both be written to" },
        RefusedCase { "output_over_input", { "-r", "in", "-o", "in" }, "would overwrite an input" },
        RefusedCase { "output_over_input_by_name", { "in/a.wav", "-o", "in", "--name", "{stem}.wav" }, "would overwrite an input" },
        RefusedCase { "pattern_climbs_out", { "in/a.wav", "-o", "out", "--name", "../{stem}.wav" }, "not a file name inside the output folder" },
        RefusedCase { "pattern_absolute", { "in/a.wav", "-o", "out", "--name", "/tmp/{stem}.wav" }, "not a file name inside the output folder" },
        RefusedCase { "field_climbs_out", { "...wav", "-o", "out", "--name", "{stem}/x.wav" }, "gives \"../x.wav\"" },
        RefusedCase { "unknown_field", { "in/a.wav", "-o", "out", "--name", "{name}.wav" }, "unknown field {name}" },
        RefusedCase { "unclosed_field", { "in/a.wav", "-o", "out", "--name", "{stem.wav" }, "without its '}'" },
        RefusedCase { "folder_without_r", { "in", "-o", "out" }, "is a folder; give -r" },
        RefusedCase { "missing_input", { "in/a.wav", "in/nope.wav", "-o", "out" }, "cannot find input file" },
        RefusedCase { "output_folder_is_a_file", { "in/a.wav", "-o", "in/readme.txt" }, "is a file, not a folder" },
        RefusedCase { "batch_option_without_folder", { "in/a.wav", "x.wav", "--jobs", "2" }, "needs an output folder: -o OUTDIR" },
        RefusedCase { "recursive_without_folder", { "-r", "in" }, "needs an output folder" },
        RefusedCase { "no_inputs", { "-o", "out" }, "needs at least one input" },
        RefusedCase { "report_over_input", { "-r", "in", "-o", "out", "--report", "in/a.wav" }, "would overwrite an input or an output" },
        RefusedCase { "jobs_zero", { "in/a.wav", "-o", "out", "--jobs", "0" }, "--jobs takes a whole number from 1 to 256" }),
    [] (const auto& c) { return c.param.name; });

// One cut-short file renders with a warning, one that does not decode fails; the rest render as
// if alone, the status says a file failed, and the report and summary say which and why.
TEST_F (RenderBatch, BadFilesFailOneByOne)
{
    renderEachAlone ("alone");
    auto cut = bytesOf (file ("in/a.wav"));
    // The input is stereo with 3 bytes a sample, 6 bytes a frame, so 600 bytes are 100 frames:
    // 6900 of the 7000 remain while the header still declares them all.
    cut.setSize (cut.getSize() - 600);
    ASSERT_TRUE (file ("in/cut.wav").replaceWithData (cut.getData(), cut.getSize()));
    // RIFF and WAVE stand where a WAV file has them, so the file is taken for audio, but no
    // readable format or data follows. That makes it a failure and not a skip.
    ASSERT_TRUE (file ("in/broken.wav").replaceWithText ("RIFF....WAVEjunkjunkjunk"));

    const auto run = render (concat ({ "-r", "in", "-o", "out", "--jobs", "4", "--report", "report.jsonl" }, settings));
    // Status 1 means that the batch ran and some file failed; a batch refused before it starts
    // gives 2.
    EXPECT_EQ (run.exitCode, 1) << run.err;
    // The five rendered are the four good inputs and cut.wav, which gets a warning but still
    // counts as rendered.
    EXPECT_NE (run.out.find ("rendered 5, skipped 2 (0 already complete, 2 not audio), failed 1"), std::string::npos) << run.out;
    EXPECT_NE (run.err.find ("failed: " + file ("in/broken.wav").getFullPathName().toStdString() + ": "), std::string::npos) << run.err;
    EXPECT_NE (run.err.find ("warning: input"), std::string::npos) << run.err;
    EXPECT_FALSE (file ("out/broken.wav").exists());
    EXPECT_FALSE (anyTemporaryFileUnder (file ("out")));
    for (const auto& name : expectedOutputs)
        EXPECT_TRUE (bytesOf (file ("out/" + name)) == bytesOf (file ("alone/" + name))) << name;
    EXPECT_EQ (output ("out/cut.wav").samples.getNumSamples(), 7000 - 100);

    const auto lines = reportLines (file ("report.jsonl"));
    // The report has a line for each file found, not just for those rendered: 5 rendered, 2
    // skipped and 1 failed.
    EXPECT_EQ (lines.size(), 8u);
    const auto* broken = lineFor (lines, file ("in/broken.wav"));
    const auto* shortened = lineFor (lines, file ("in/cut.wav"));
    const auto* fake = lineFor (lines, file ("in/sub/fake.wav"));
    ASSERT_TRUE (broken != nullptr && shortened != nullptr && fake != nullptr);
    EXPECT_EQ ((*broken)["status"].toString(), "failed");
    EXPECT_TRUE ((*broken)["reason"].toString().contains ("broken.wav"));
    EXPECT_EQ ((*shortened)["status"].toString(), "rendered");
    EXPECT_EQ (int ((*shortened)["frames"]), 6900);
    ASSERT_EQ ((*shortened)["warnings"].size(), 1);
    EXPECT_TRUE ((*shortened)["warnings"][0].toString().contains ("holds only 6900"));
    EXPECT_EQ ((*fake)["status"].toString(), "skipped");
    // A skipped file has no output, which the report gives as null; the parser turns that into a
    // void value.
    EXPECT_TRUE ((*fake)["output"].isVoid());
}

// The report's figures are the files' own: frames and seconds as the input holds them, peak and
// RMS as read back from input and output (within the output's 24-bit steps).
TEST_F (RenderBatch, ReportMeasuresEachFile)
{
    const auto run = render (concat ({ "in/a.wav", "in/b.aiff", "-o", "out", "--report", "r.jsonl", "-q" }, settings));
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto lines = reportLines (file ("r.jsonl"));
    ASSERT_EQ (lines.size(), 2u);

    // Gives the peak and the RMS over the channels taken together, not per channel: the squares of
    // all samples are summed and divided by channels times samples. The sums are kept in double so
    // that rounding stays far below the tolerances used further down.
    const auto levels = [] (const juce::AudioBuffer<float>& b)
    {
        double peak = 0.0, sum = 0.0;
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                peak = std::max (peak, std::abs (double (b.getSample (c, i))));
                sum += double (b.getSample (c, i)) * double (b.getSample (c, i));
            }
        return std::make_pair (peak, std::sqrt (sum / double (b.getNumChannels() * b.getNumSamples())));
    };
    for (const auto& [in, out] : { std::pair<std::string, std::string> { "in/a.wav", "out/a.wav" }, { "in/b.aiff", "out/b.wav" } })
    {
        const auto* line = lineFor (lines, file (in));
        ASSERT_NE (line, nullptr) << in;
        AudioFile input;
        ASSERT_TRUE (readAudio (file (in), input));
        const auto written = output (out);
        EXPECT_EQ ((*line)["status"].toString(), "rendered");
        EXPECT_EQ ((*line)["output"].toString(), file (out).getFullPathName());
        EXPECT_EQ (juce::int64 ((*line)["frames"]), juce::int64 (input.samples.getNumSamples()));
        // The length follows the file's own rate: the 5000 frames of b.aiff at 44100 Hz last about
        // 0.1134 s.
        EXPECT_NEAR (double ((*line)["seconds"]), input.samples.getNumSamples() / input.sampleRate, 1e-9);
        EXPECT_EQ ((*line)["engine"].toString(), "Fuzz");
        EXPECT_EQ ((*line)["oversampling"].toString(), "2x");
        EXPECT_NEAR (double ((*line)["peak_in"]), levels (input.samples).first, 1e-7);
        EXPECT_NEAR (double ((*line)["rms_in"]), levels (input.samples).second, 1e-7);
        // The output is read back after rounding to 24 bits, where one step is 2^-23, about
        // 1.2e-7. The limit is therefore wider than the one for the input's figures.
        EXPECT_NEAR (double ((*line)["peak_out"]), levels (written.samples).first, 2.0e-7);
        EXPECT_NEAR (double ((*line)["rms_out"]), levels (written.samples).second, 2.0e-7);
        // If input and output had the same level, a report that mixed up the two would pass the
        // checks above.
        EXPECT_GT (std::abs (double ((*line)["rms_out"]) - double ((*line)["rms_in"])), 0.01) << "the fuzz changed nothing?";
    }
}

// File names may hold quotes, backslashes, control characters and any script; each line stays
// one valid JSON object and gives the name back exactly.
TEST_F (RenderTool, ReportEscapesAnyFileName)
{
    ASSERT_TRUE (file ("in").createDirectory());
    // A hex escape takes in every hex digit that follows it. Here the dot and the space end the
    // escapes, so a name beginning with a letter from a to f right after one would change the
    // byte. The second name is UTF-8 with an accented letter and a music note.
    const std::vector<std::string> names { "odd \"quoted\" back\\slash\ttab\nnewline\x01.wav", "caf\xc3\xa9 \xe2\x99\xaa.wav" };
    for (const auto& name : names)
        makeInput ("in/" + name, 2, 500);

    // A name that is not UTF-8 cannot be opened through the framework: that file fails, and says so.
    const auto latin1 = folder.getFullPathName().toStdString() + "/in/caf" + char (0xe9) + ".wav";
    // The odd name is given by a plain rename with raw bytes, because juce::File holds its path as
    // Unicode text. The byte 0xe9 is an accented e in Latin-1, but on its own it is not valid
    // UTF-8.
    ASSERT_TRUE (file ("in/" + names[0]).copyFileTo (file ("plain.wav")));
    ASSERT_EQ (std::rename (file ("plain.wav").getFullPathName().toRawUTF8(), latin1.c_str()), 0);

    const auto run = render ({ "-r", "in", "-o", "out", "--report", "r.jsonl", "-q" });
    EXPECT_EQ (run.exitCode, 1) << run.err;
    EXPECT_NE (run.err.find ("is not UTF-8"), std::string::npos) << run.err;
    const auto text = file ("r.jsonl").loadFileAsString().toStdString();
    // Three files make three lines. The newline inside the first name must have been escaped, or
    // there would be a fourth.
    EXPECT_EQ (std::count (text.begin(), text.end(), '\n'), 3) << text;
    EXPECT_EQ (text.find_first_of (std::string ("\t\x01")), std::string::npos) << text;
    // Checked in the raw text because no juce::File can stand for this name to look it up by. The
    // byte that is not UTF-8 appears as the escape for the replacement character.
    EXPECT_NE (text.find ("/in/caf\\ufffd.wav\",\"output\":null,\"status\":\"failed\""), std::string::npos) << text;
    const auto lines = reportLines (file ("r.jsonl"));
    ASSERT_EQ (lines.size(), 3u);
    for (const auto& name : names)
    {
        const auto* line = lineFor (lines, file ("in/" + name));
        ASSERT_NE (line, nullptr) << name << " in " << text;
        EXPECT_EQ ((*line)["status"].toString(), "rendered");
        EXPECT_EQ ((*line)["output"].toString(), file ("out/" + name).getFullPathName());
    }
}

// Killed part way, a batch keeps the outputs it finished and leaves no temporary file; run again
// with --skip-existing it renders only the rest, which then equal a run that was never stopped.
// An output that another program left cut short, and a stale temporary file, are not taken for
// complete outputs.
TEST_F (RenderTool, InterruptedBatchResumesWithSkipExisting)
{
    // High oversampling in tiny blocks makes each file slow to render, which leaves time for the
    // signal to arrive before the batch is done.
    const std::vector<std::string> slow { "--oversample", "8x", "--block", "16", "--bits", "16" };
    ASSERT_TRUE (file ("in").createDirectory());
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE (writeAudio (file ("in/f" + std::to_string (i) + ".wav"), testSignal (2, 48000 * 2, 48000.0), 48000.0,
                                 Container::wav, 16));
    // The reference, rendered without a stop: both the outputs kept from the stopped run and those
    // of the resumed run are compared with it.
    ASSERT_EQ (render (concat ({ "-r", "in", "-o", "whole", "-q" }, slow)).exitCode, 0);

    const int pid = startRender (folder, concat ({ "-r", "in", "-o", "out", "--jobs", "2", "-q" }, slow));
    bool someDone = false;
    // Ends at the first finished output, or after 4000 sleeps of 5 ms, at least 20 s. A file still
    // being written ends in .tmp and so does not count as finished.
    for (int wait = 0; wait < 4000 && ! someDone; ++wait)
    {
        for (const auto& name : filesUnder (file ("out")))
            someDone = someDone || juce::String (name).endsWith (".wav");
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    ::kill (pid, SIGINT);
    // The child is collected before the first assertion that could leave the test, so a failure
    // leaves no program running in the folder.
    const auto stopped = waitForRender (pid);
    ASSERT_TRUE (someDone) << "no output was finished in time";
    // The program must end by the signal itself and not by an exit code, so that a shell or script
    // that started it can tell that it was interrupted.
    EXPECT_EQ (stopped.signal, SIGINT) << "exit " << stopped.exitCode;
    EXPECT_FALSE (anyTemporaryFileUnder (file ("out")));
    const auto finished = filesUnder (file ("out"));
    // With all eight finished there would be nothing left to resume, and the rest of the test
    // would prove nothing.
    ASSERT_LT (finished.size(), 8u) << "the batch ended before the signal";
    for (const auto& name : finished)
        EXPECT_TRUE (bytesOf (file ("out/" + name)) == bytesOf (file ("whole/" + name))) << name;

    // f7 left cut short by another program; f6 as a stale temporary file beside its missing output.
    auto partial = bytesOf (file ("whole/f7.wav"));
    // Half the bytes remain under a header written for the whole, so the file exists and starts
    // like a good output. Checking for existence alone would keep it.
    partial.setSize (partial.getSize() / 2);
    ASSERT_TRUE (file ("out/f7.wav").replaceWithData (partial.getData(), partial.getSize()));
    // Removed whether or not the first run had finished it, so f6 must be rendered again in either
    // case.
    file ("out/f6.wav").deleteFile();
    ASSERT_TRUE (file ("out/f6.wav.emberforge-1234abcd.tmp").replaceWithData (partial.getData(), partial.getSize()));
    // Looks for an output of the first run that was not touched above. There is none when only f6
    // or f7 had finished, and the check of the time is then left out.
    const auto keptName = std::find_if (finished.begin(), finished.end(), [] (const std::string& n) { return n != "f6.wav" && n != "f7.wav"; });
    const auto keptTime = keptName != finished.end() ? file ("out/" + *keptName).getLastModificationTime() : juce::Time();

    const auto resumed = render (concat ({ "-r", "in", "-o", "out", "--skip-existing" }, slow));
    ASSERT_EQ (resumed.exitCode, 0) << resumed.err;
    // Counts what the resumed run should skip. If f0, f1 and f7 had finished, f7 has since been
    // cut short, and the summary must say "2 already complete".
    const auto kept = std::count_if (finished.begin(), finished.end(), [] (const std::string& n) { return n != "f6.wav" && n != "f7.wav"; });
    EXPECT_NE (resumed.out.find (std::to_string (kept) + " already complete"), std::string::npos) << resumed.out;
    if (keptName != finished.end())
    {
        // Equal bytes would not show whether the file was rendered a second time; an unchanged
        // modification time shows that it was left alone.
        EXPECT_EQ (file ("out/" + *keptName).getLastModificationTime(), keptTime);
    }
    for (int i = 0; i < 8; ++i)
    {
        const auto name = "f" + std::to_string (i) + ".wav";
        EXPECT_TRUE (bytesOf (file ("out/" + name)) == bytesOf (file ("whole/" + name))) << name;
    }
}

// A stop abandons the file in flight at once: no temporary file, no output, and the program ends
// by the signal.
class InterruptedBatch : public RenderTool, public ::testing::WithParamInterface<int> {};

TEST_P (InterruptedBatch, AbandonsTheFileInFlight)
{
    // Thirty seconds of audio, rendered one sample at a time with 8x oversampling, keep the
    // program busy on this one file well after the signal is sent.
    ASSERT_TRUE (writeAudio (file ("long.wav"), testSignal (2, 48000 * 30, 48000.0), 48000.0, Container::wav, 16));
    const int pid = startRender (folder, { "long.wav", "-o", "out", "--oversample", "8x", "--block", "1", "-q" });
    bool rendering = false;
    for (int wait = 0; wait < 2000 && ! rendering; ++wait)
    {
        // The temporary file appears once the program has begun to write, so the signal lands in
        // the middle of a render and not during start-up. The wait gives up after 2000 sleeps of 5
        // ms, at least 10 s.
        rendering = anyTemporaryFileUnder (file ("out"));
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    ::kill (pid, GetParam());
    const auto run = waitForRender (pid);
    ASSERT_TRUE (rendering) << "the render never started writing";
    EXPECT_EQ (run.signal, GetParam()) << "exit " << run.exitCode;
    // An empty list rules out both a partial output and a leftover temporary file.
    EXPECT_EQ (filesUnder (file ("out")), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P (Signals, InterruptedBatch, ::testing::Values (SIGINT, SIGTERM),
                          [] (const auto& c) { return c.param == SIGINT ? "sigint" : "sigterm"; });

// On a terminal: one progress line for the whole batch, then the summary.
TEST_F (RenderBatch, ProgressLineOnATerminal)
{
    const auto run = runRenderOnTerminal (folder, { "-r", "in", "-o", "out", "--jobs", "2" });
    ASSERT_EQ (run.exitCode, 0) << run.out;
    // The total counts the audio files; the two files that are not audio are left out of it.
    EXPECT_NE (run.out.find ("4/4 files"), std::string::npos) << run.out;
    EXPECT_NE (run.out.find ("x real time"), std::string::npos) << run.out;
    EXPECT_NE (run.out.find (" left"), std::string::npos) << run.out;
    EXPECT_NE (run.out.find ("rendered 4"), std::string::npos) << run.out;

    // The same batch with its output captured instead of shown on a terminal. It gets a new
    // folder, and its standard error must stay free of the progress line.
    const auto piped = render ({ "-r", "in", "-o", "out2", "--jobs", "2" });
    EXPECT_EQ (piped.err.find ("files"), std::string::npos) << piped.err;
}

// Memory follows the workers, not the batch: ten times the files, or a file sixty times longer,
// costs the program next to nothing more (a whole 60 s stereo file in memory would take 23 MB).
TEST_F (RenderTool, MemoryDoesNotGrowWithTheBatch)
{
    ASSERT_TRUE (file ("few").createDirectory() && file ("more").createDirectory());
    // The first 20 files go to "few" and the other 180 to "more", so giving both folders makes
    // 200. The running number keeps the names unique, as two equal names would make the batch be
    // refused.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE (writeAudio (file ((i < 20 ? "few/" : "more/") + std::to_string (i) + ".wav"), testSignal (2, 480, 48000.0),
                                 48000.0, Container::wav, 16));
    ASSERT_TRUE (writeAudio (file ("short.wav"), testSignal (2, 48000, 48000.0, false), 48000.0, Container::wav, 16));
    ASSERT_TRUE (writeAudio (file ("long.wav"), testSignal (2, 48000 * 60, 48000.0, false), 48000.0, Container::wav, 16));

    // Each measurement is a new process, so the peak of one run cannot hide in that of another.
    // The figure comes in KB and is returned in MB.
    const auto peakOf = [this] (const std::vector<std::string>& args)
    {
        const auto run = render (concat (args, { "--jobs", "2", "-q" }));
        EXPECT_EQ (run.exitCode, 0) << run.err;
        return double (run.maxResidentKb) / 1024.0;
    };
    const double twenty = peakOf ({ "-r", "few", "-o", "o1" });
    const double twoHundred = peakOf ({ "-r", "few", "more", "-o", "o2" });
    const double shortFile = peakOf ({ "short.wav", "-o", "o3" });
    const double longFile = peakOf ({ "long.wav", "-o", "o4" });
    // Makes sure the larger batch really rendered its 200 files; a run that did less would pass
    // the memory limit for the wrong reason.
    ASSERT_EQ (filesUnder (file ("o2")).size(), 200u);
    // Taking the difference cancels what the program needs in any case, such as its code, the
    // engines and the buffers of two workers. What remains is the cost of the 180 extra files.
    EXPECT_LT (twoHundred - twenty, 3.0) << twenty << " MB for 20 files, " << twoHundred << " MB for 200";
    EXPECT_LT (longFile - shortFile, 3.0) << shortFile << " MB for 1 s, " << longFile << " MB for 60 s";
}

// The same batch through GNU parallel, one program per file as the README shows for many hosts,
// gives the very bytes of --jobs 4.
TEST_F (RenderBatch, GnuParallelGivesTheSameBytesAsJobs)
{
    ASSERT_EQ (runProgram (folder, { "parallel", "--version" }).exitCode, 0) << "GNU parallel is missing: run scripts/setup.sh";
    const auto jobs = render (concat ({ "-r", "in", "-o", "jobs", "--jobs", "4", "-q" }, settings));
    ASSERT_EQ (jobs.exitCode, 0) << jobs.err;

    std::string options;
    // The options pass through a shell as text, so each one is put in single quotes. This holds as
    // long as no setting contains a single quote itself.
    for (const auto& s : settings)
        options += " '" + s + "'";
    // {} is the path that find printed and {//} its folder, so ./sub/c.flac is written into
    // ../fanned/./sub and the tree is kept. The report goes to standard output, where parallel
    // keeps the output of each job together, and the redirection gathers the lines in one file.
    const auto script = "cd in && find . -type f | sort | parallel -j4 '" + renderProgramPath()
                        + "' {} -o ../fanned/{//} --skip-existing --report -" + options + " > ../fanned.jsonl";
    const auto fanned = runProgram (folder, { "sh", "-c", script });
    // GNU parallel's status counts the jobs that failed, so 0 also says that the two programs
    // given a file that is not audio ended with status 0.
    ASSERT_EQ (fanned.exitCode, 0) << fanned.err;
    expectSameFiles ("fanned", "jobs");

    // With the report on standard output, the summaries went to standard error.
    EXPECT_NE (fanned.err.find ("rendered 1, skipped 0"), std::string::npos) << fanned.err;
    const auto lines = reportLines (file ("fanned.jsonl"));
    // Six programs ran, one per file, and each reported one line: four rendered and two skipped.
    EXPECT_EQ (lines.size(), 6u);
    int rendered = 0;
    for (const auto& line : lines)
        rendered += line["status"].toString() == "rendered" ? 1 : 0;
    EXPECT_EQ (rendered, 4);
}

// Looks for the forms and options one by one, so the help text can be reworded or laid out anew
// without breaking the test.
TEST_F (RenderTool, HelpShowsTheBatchForms)
{
    const auto help = render ({ "--help" });
    EXPECT_EQ (help.exitCode, 0);
    for (const char* text : { "emberforge-render IN... -o OUTDIR", "emberforge-render -r INDIR... -o OUTDIR", "--name PATTERN",
                              "{stem}", "{dir}", "{preset}", "{engine}", "{index}", "--skip-existing", "--jobs N", "--report FILE" })
        EXPECT_NE (help.out.find (text), std::string::npos) << text;
}
} // namespace
