/*
 * Renders the files of a batch on several threads and reports on them. renderBatch gets a plan,
 * starts the workers and then only waits, redrawing the progress line; each worker takes the next
 * item from the shared BatchState, renders it, writes its report line and adds to the totals. One
 * mutex guards the failures, the worker count and the terminal, while the other totals are atomic.
 * An interrupt stops workers from taking more items. Only after all workers are joined are the
 * report closed and the summary and exit status worked out.
 */
#include "BatchRun.h"

#include "BatchPlan.h"
#include "BatchReport.h"
#include "InputAudio.h"
#include "PathText.h"
#include "PendingOutputFile.h"
#include "Renderer.h"

#include "dsp/ExactCompare.h"
#include "update/UpdateCheck.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>

#if JUCE_WINDOWS
 #include <io.h>
 #define isatty _isatty
#else
 #include <unistd.h>
#endif
#if JUCE_LINUX
 #include <sched.h>
#endif

namespace
{
constexpr const char* programName = "emberforge-render";
using Clock = std::chrono::steady_clock;

// What the workers share: the next input to take and the running totals the progress line shows.
struct BatchState
{
    BatchState (const BatchPlan& p, const RenderOptions& o, ReportWriter& r) : plan (p), options (o), report (r) {}

    const BatchPlan& plan;
    const RenderOptions& options;
    ReportWriter& report;

    // Each worker takes an index with next++, so no two get the same item. It may run past the
    // number of items.
    std::atomic<size_t> next { 0 };
    std::atomic<size_t> finished { 0 }, rendered { 0 }, skipped { 0 };
    std::atomic<std::int64_t> bytesFinished { 0 };
    std::atomic<double> secondsFinished { 0.0 };
    std::mutex lock;                 // guards what follows and the terminal
    std::vector<ItemOutcome> failures;
    std::condition_variable changed;
    size_t workersRunning = 0;
    bool progressShown = false;

    bool stopping() const { return interruptSignal() != 0; }

    void add (std::atomic<double>& total, double amount)
    {
        // A failed exchange reloads `seen`, so the sum is worked out again from the current total
        // and an amount added meanwhile by another thread is not lost.
        for (double seen = total.load(); ! total.compare_exchange_weak (seen, seen + amount);)
        {
        }
    }

    // A line on standard error that must not run into the progress line.
    void printLine (const std::string& text)
    {
        // The mutex is not recursive, so the caller must not hold it. The progress line is erased
        // here and drawn again when renderBatch next wakes.
        const std::lock_guard<std::mutex> held (lock);
        if (progressShown)
            std::fputs ("\r\033[K", stderr);
        std::fprintf (stderr, "%s: %s\n", programName, text.c_str());
        std::fflush (stderr);
    }
};

// What a worker is rendering, as far as the progress line needs it.
struct WorkerProgress
{
    std::atomic<double> seconds { 0.0 };
    std::atomic<double> fraction { 0.0 };
    std::atomic<std::int64_t> bytes { 0 };
};

std::string displayPath (const juce::File& file) { return file.getFullPathName().toStdString(); }

// An output left by an earlier run is complete when it reads as a whole WAV file with the input's
// shape: a render moves its file into place only when done, but another program may not have.
bool isCompleteOutput (const BatchItem& item)
{
    if (! item.output.existsAsFile())
        return false;
    // The reasons are dropped: an output that cannot be opened just counts as incomplete and is
    // rendered again.
    std::string ignored;
    const auto output = InputAudio::open (item.output, ignored);
    const auto input = InputAudio::open (item.input, ignored);
    return output != nullptr && input != nullptr && output->shortfallWarning().empty() && output->length() == input->length()
           && output->channels() == input->channels() && isExactly (output->sampleRate(), input->sampleRate());
}

ItemOutcome renderItem (BatchState& state, const BatchItem& item, WorkerProgress& progress)
{
    ItemOutcome outcome;
    outcome.input = displayPath (item.input);
    outcome.output = displayPath (item.output);

    if (state.options.batch->skipExisting && isCompleteOutput (item))
    {
        outcome.status = ItemStatus::skipped;
        outcome.reason = "the output is already complete";
        return outcome;
    }

    std::error_code folderError;
    std::filesystem::create_directories (item.output.getParentDirectory().getFullPathName().toStdString(), folderError);
    if (folderError)
    {
        outcome.reason = "cannot make output folder " + quoted (item.output.getParentDirectory()) + ": " + folderError.message();
        return outcome;
    }

    // A copy for each item, so workers leave the shared options alone. With `batch` cleared it
    // describes a single render.
    RenderOptions single = state.options;
    single.batch.reset();
    single.inputPath = outcome.input;
    single.outputPath = outcome.output;

    SignalLevels in, out;
    RenderCallbacks callbacks;
    // Stored as soon as the settings are reported, so a render that fails later still has them in
    // its outcome. The progress callback needs the rate and length set here.
    callbacks.settingsChosen = [&] (const RenderSettings& s)
    {
        outcome.engine = s.engine;
        outcome.oversampling = s.oversampling;
        outcome.sampleRate = s.sampleRate;
        outcome.channels = s.channels;
        outcome.frames = s.lengthInSamples;
    };
    callbacks.warning = [&] (const std::string& text)
    {
        outcome.warnings.push_back (text);
        state.printLine ("warning: " + text);
    };
    callbacks.progress = [&] (double fraction)
    {
        progress.fraction = fraction;
        if (outcome.sampleRate > 0.0)
            progress.seconds = fraction * double (outcome.frames) / outcome.sampleRate;
    };
    callbacks.stopRequested = [&state] { return state.stopping(); };
    callbacks.inputRead = [&in] (const float* const* s, int channels, int count) { in.add (s, channels, count); };
    callbacks.outputWritten = [&out] (const float* const* s, int channels, int count) { out.add (s, channels, count); };

    const auto error = renderFile (single, callbacks);
    if (error.empty())
    {
        outcome.status = ItemStatus::rendered;
        // Levels are kept only for a completed render. After an error they would cover just part
        // of the signal, so they stay empty and are reported as null.
        outcome.in = in;
        outcome.out = out;
    }
    else
    {
        // An error returned once a stop has been asked for is put down to the interrupt, and
        // runWorker then leaves it out of the failures.
        outcome.status = state.stopping() ? ItemStatus::interrupted : ItemStatus::failed;
        outcome.reason = error;
    }
    return outcome;
}

void runWorker (BatchState& state, WorkerProgress& progress)
{
    // The stop test comes first, so after an interrupt a worker takes no further item.
    for (size_t i; ! state.stopping() && (i = state.next++) < state.plan.items.size();)
    {
        const auto& item = state.plan.items[i];
        progress.bytes = item.bytes;
        const auto outcome = renderItem (state, item, progress);
        state.report.write (outcome);

        // The worker's own share is cleared and the totals raised under one lock. The progress
        // line is drawn under the same lock, so it counts the item neither twice nor not at all.
        const std::lock_guard<std::mutex> held (state.lock);
        progress.fraction = 0.0;
        progress.seconds = 0.0;
        // An interrupted item has its report line but adds to no total.
        if (outcome.status == ItemStatus::interrupted)
            continue;
        if (outcome.status == ItemStatus::failed)
            state.failures.push_back (outcome);
        else
            (outcome.status == ItemStatus::rendered ? state.rendered : state.skipped)++;
        if (outcome.status == ItemStatus::rendered && outcome.sampleRate > 0.0)
            state.add (state.secondsFinished, double (outcome.frames) / outcome.sampleRate);
        // Skipped and failed items count here too, as their bytes are part of the total that the
        // time left is worked out from.
        state.bytesFinished += item.bytes;
        state.finished++;
    }
    // The count changes under the lock that renderBatch waits with, so it cannot miss the last
    // worker's wake.
    const std::lock_guard<std::mutex> held (state.lock);
    --state.workersRunning;
    state.changed.notify_all();
}

std::string clockText (double seconds)
{
    // Rounds before splitting, so 59.6 gives "1:00" and not "0:60"; 3725 gives "1:02:05".
    const auto whole = long (seconds + 0.5);
    char buffer[32];
    if (whole >= 3600)
        std::snprintf (buffer, sizeof (buffer), "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf (buffer, sizeof (buffer), "%ld:%02ld", whole / 60, whole % 60);
    return buffer;
}

// "12/64 files  120.0 s of audio  35.2x real time  0:12 left": time left from the input bytes
// still to go at the rate so far.
std::string progressText (const BatchState& state, const std::vector<WorkerProgress>& workers, double elapsed,
                          std::int64_t totalBytes)
{
    double seconds = state.secondsFinished, bytes = double (state.bytesFinished.load());
    for (const auto& w : workers)
    {
        seconds += w.seconds;
        bytes += w.fraction * double (w.bytes.load());
    }
    char buffer[160];
    // With 25 of 100 bytes done after 10 s, 10 * 75 / 25 leaves 30 s, shown as "0:30". In the
    // first half second, or with no bytes done, there is no useful rate and a dash is shown.
    const auto left = bytes > 0.0 && elapsed > 0.5 ? clockText (elapsed * (double (totalBytes) - bytes) / bytes) : std::string ("-");
    std::snprintf (buffer, sizeof (buffer), "%zu/%zu files  %.1f s of audio  %.1fx real time  %s left", state.finished.load(),
                   state.plan.items.size(), seconds, elapsed > 0.0 ? seconds / elapsed : 0.0, left.c_str());
    return buffer;
}

void printSummary (const BatchState& state, double elapsed, bool toStandardError)
{
    // `failures` is read below without the lock, so the workers must be joined first. With 3 files
    // already complete and 2 not audio, the line says "skipped 5".
    const auto existing = state.skipped.load();
    const auto notAudio = state.plan.notAudio.size();
    char timing[120];
    const double seconds = state.secondsFinished;
    std::snprintf (timing, sizeof (timing), "; %.1f s of audio in %.1f s (%.1fx real time)", seconds, elapsed,
                   elapsed > 0.0 ? seconds / elapsed : 0.0);
    auto text = "rendered " + std::to_string (state.rendered.load()) + ", skipped " + std::to_string (existing + notAudio) + " ("
                + std::to_string (existing) + " already complete, " + std::to_string (notAudio) + " not audio), failed "
                + std::to_string (state.failures.size()) + timing + "\n";
    std::fputs (text.c_str(), toStandardError ? stderr : stdout);
    std::fflush (toStandardError ? stderr : stdout);
}
} // namespace

int defaultJobCount()
{
#if JUCE_LINUX
    cpu_set_t allowed;
    CPU_ZERO (&allowed);
    // Counts the processors this process may run on, which can be fewer than the machine has, for
    // example under taskset.
    if (sched_getaffinity (0, sizeof (allowed), &allowed) == 0 && CPU_COUNT (&allowed) > 0)
        return std::min (CPU_COUNT (&allowed), maxJobs);
#endif
    // hardware_concurrency may return 0 when the number is unknown; the clamp makes that 1.
    return std::clamp (int (std::thread::hardware_concurrency()), 1, maxJobs);
}

int renderBatch (const RenderOptions& options)
{
    const auto& batch = *options.batch;
    const auto fail = [] (int status, const std::string& message)
    {
        std::cerr << programName << ": " << message << std::endl;
        return status;
    };
    stopGracefullyOnInterrupt();

    // Processors made on other threads share the process's update poll; made here, and held
    // until every worker is done, it is never created or destroyed by a worker.
    const auto sharedUpdatePoll = cvn::StateTimer::acquire();

    std::string error;
    const auto plan = planBatch (batch, options, selectedEngineName (options), error);
    if (! plan)
        return fail (2, error);

    std::error_code folderError;
    std::filesystem::create_directories (plan->outputFolder.getFullPathName().toStdString(), folderError);
    if (folderError)
        return fail (1, "cannot make output folder " + quoted (plan->outputFolder) + ": " + folderError.message());

    ReportWriter report;
    if (! batch.reportPath.empty() && ! report.open (batch.reportPath, error))
        return fail (1, error);
    // Written before the workers start, so these lines come first in the report; those of the
    // rendered files follow in the order they finish.
    for (const auto& file : plan->notAudio)
    {
        ItemOutcome outcome;
        outcome.input = displayPath (file);
        outcome.status = ItemStatus::skipped;
        outcome.reason = "not a WAV, AIFF or FLAC file";
        report.write (outcome);
    }

    // Nothing to render is no failure: a job runner may hand a worker only files it skips.
    if (plan->items.empty() && plan->unnamable.empty())
    {
        if (! options.quiet)
            std::cerr << programName << ": no WAV, AIFF or FLAC file among the inputs" << std::endl;
        return report.close() ? 0 : 1;
    }

    BatchState state (*plan, options, report);
    // Adding to `failures` needs no lock here, because no worker has started yet.
    for (const auto& path : plan->unnamable)
    {
        ItemOutcome outcome;
        outcome.input = path;
        outcome.reason = "the file's name is not UTF-8, which this program cannot open";
        report.write (outcome);
        state.failures.push_back (outcome);
    }
    // No more workers than items. With only unnamable files this is 0: no thread starts, the wait
    // below ends at once and the failures are still listed.
    const auto jobs = std::min<size_t> (size_t (batch.jobs > 0 ? batch.jobs : defaultJobCount()), plan->items.size());
    // Sized once and not resized, because the workers hold references into it.
    std::vector<WorkerProgress> progress (jobs);
    std::vector<std::thread> workers;
    // Set before the first thread starts, since a quick worker may count itself off before the
    // others exist.
    state.workersRunning = jobs;
    for (size_t w = 0; w < jobs; ++w)
        workers.emplace_back (runWorker, std::ref (state), std::ref (progress[w]));

    std::int64_t totalBytes = 0;
    for (const auto& item : plan->items)
        totalBytes += item.bytes;
    const bool showProgress = ! options.quiet && isatty (2) != 0;
    const auto started = Clock::now();
    const auto elapsed = [&started] { return std::chrono::duration<double> (Clock::now() - started).count(); };
    {
        std::unique_lock<std::mutex> held (state.lock);
        while (state.workersRunning > 0)
        {
            // Gives up the lock while waiting, so workers can add their results. It wakes when a
            // worker ends or after 250 ms, and so paces the redrawing.
            state.changed.wait_for (held, std::chrono::milliseconds (250));
            if (showProgress)
            {
                std::fprintf (stderr, "\r\033[K%s", progressText (state, progress, elapsed(), totalBytes).c_str());
                std::fflush (stderr);
                state.progressShown = true;
            }
        }
        if (state.progressShown)
            std::fputc ('\n', stderr);
        state.progressShown = false;
    }
    // A worker counts itself off just before its thread ends, so join is still needed before
    // `state` is read without the lock or destroyed.
    for (auto& worker : workers)
        worker.join();

    // Closed before the interrupt is handled, so the report is finished in that case too.
    const bool reportWritten = report.close();
    if (interruptSignal() != 0)
    {
        std::cerr << programName << ": interrupted after " << state.finished.load() << " of " << plan->items.size()
                  << " files; outputs already finished are kept" << std::endl;
        endByInterruptSignal();
    }

    // With the report on standard output the summary goes to standard error, so whatever reads the
    // lines gets only JSON.
    if (! options.quiet)
        printSummary (state, elapsed(), batch.reportPath == "-");
    for (const auto& failure : state.failures)
        std::cerr << programName << ": failed: " << failure.input << ": " << failure.reason << "\n";
    if (! reportWritten)
        std::cerr << programName << ": writing the report failed (is the disk full?)\n";
    std::cerr << std::flush;
    // A failed item or an incomplete report gives status 1; skipped files do not.
    return state.failures.empty() && reportWritten ? 0 : 1;
}
