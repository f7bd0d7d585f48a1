// Files per second of `emberforge-render -r IN -o OUT --jobs N` on 64 files of 10 s, and the
// speed-up against one worker; also pinned to the first few cores, where a shared machine's other
// load disturbs the figures less. Wall-clock time: the workers run in parallel.
//   emberforge_batch_bench [--benchmark_filter=...]
// EMBERFORGE_BATCH_BENCH_ARGS adds render options ("--engine fuzz"); EMBERFORGE_BATCH_BENCH_OUT
// names the folder the outputs go to (default: the temporary folder).

#include "core/AudioWriterCompat.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <map>
#include <sched.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
constexpr int fileCount = 64;
constexpr double fileSeconds = 10.0;
constexpr double rate = 48000.0;

juce::File& inputFolder()
{
    static juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                   .getNonexistentChildFile ("emberforge-batch-bench", "", false);
    return folder;
}

// 64 stereo 24-bit files: tones and noise, different in each, made once per run.
void makeInputs()
{
    if (inputFolder().isDirectory())
        return;
    inputFolder().createDirectory();
    juce::WavAudioFormat wav;
    juce::Random random (1);
    const int samples = int (fileSeconds * rate);
    juce::AudioBuffer<float> signal (2, samples);
    for (int f = 0; f < fileCount; ++f)
    {
        const double hz = 110.0 * (1.0 + f % 12);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < samples; ++i)
                signal.setSample (c, i, float (0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * hz * (1.0 + 0.01 * c) * i / rate))
                                            + 0.05f * (random.nextFloat() - 0.5f));
        std::unique_ptr<juce::OutputStream> stream (
            std::make_unique<juce::FileOutputStream> (inputFolder().getChildFile ("f" + juce::String (f).paddedLeft ('0', 2) + ".wav")));
        auto writer = cvn::createAudioWriter (wav, stream, { rate, 2, 24, false });
        writer->writeFromAudioSampleBuffer (signal, 0, samples);
    }
}

std::vector<std::string> extraArguments()
{
    std::vector<std::string> words;
    if (const char* extra = std::getenv ("EMBERFORGE_BATCH_BENCH_ARGS"))
    {
        std::istringstream stream (extra);
        for (std::string w; stream >> w;)
            words.push_back (w);
    }
    return words;
}

struct BatchTiming
{
    double wall = -1.0, user = 0.0, system = 0.0;   // seconds; wall < 0 when the program failed
};

double secondsOf (const timeval& t) { return double (t.tv_sec) + double (t.tv_usec) * 1.0e-6; }

// Runs the batch into a fresh folder; `pinnedCores` > 0 keeps the program on cores 0 to n-1.
BatchTiming runBatch (int jobs, int pinnedCores)
{
    const char* outputRoot = std::getenv ("EMBERFORGE_BATCH_BENCH_OUT");   // e.g. /dev/shm, to leave the disk out
    const auto root = outputRoot != nullptr ? juce::File (outputRoot) : juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto output = root.getNonexistentChildFile ("emberforge-batch-out", "", false);
    std::vector<std::string> words { EMBERFORGE_RENDER_PATH, "-r", inputFolder().getFullPathName().toStdString(), "-o",
                                     output.getFullPathName().toStdString(), "--jobs", std::to_string (jobs), "-q" };
    for (const auto& w : extraArguments())
        words.push_back (w);
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back (w.data());
    argv.push_back (nullptr);

    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        if (pinnedCores > 0)
        {
            cpu_set_t cores;
            CPU_ZERO (&cores);
            for (size_t c = 0; c < size_t (pinnedCores); ++c)
                CPU_SET (c, &cores);
            ::sched_setaffinity (0, sizeof (cores), &cores);
        }
        ::execv (argv[0], argv.data());
        ::_exit (127);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4 (pid, &status, 0, &usage);
    BatchTiming timing;
    timing.wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    timing.user = secondsOf (usage.ru_utime);
    timing.system = secondsOf (usage.ru_stime);
    output.deleteRecursively();
    if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        timing.wall = -1.0;
    return timing;
}

// Seconds for one worker, per pinning, measured by the first benchmark of each kind.
std::map<int, double>& oneWorkerSeconds()
{
    static std::map<int, double> seconds;
    return seconds;
}

void BM_Batch (benchmark::State& state)
{
    makeInputs();
    const int jobs = int (state.range (0)), pinned = int (state.range (1));
    double total = 0.0, user = 0.0, system = 0.0;
    for (auto _ : state)
    {
        const auto timing = runBatch (jobs, pinned);
        if (timing.wall < 0.0)
        {
            state.SkipWithError ("emberforge-render failed");
            return;
        }
        state.SetIterationTime (timing.wall);
        total += timing.wall;
        user += timing.user;
        system += timing.system;
    }
    const double perBatch = total / double (state.iterations());
    const int kind = pinned > 0 ? 1 : 0;
    if (jobs == 1)
        oneWorkerSeconds()[kind] = perBatch;
    state.counters["files_per_s"] = double (fileCount) / perBatch;
    state.counters["audio_x"] = double (fileCount) * fileSeconds / perBatch;
    if (const auto one = oneWorkerSeconds().find (kind); one != oneWorkerSeconds().end())
        state.counters["speedup"] = one->second / perBatch;
    // Cores kept busy on average, and the kernel's share of that (reading and writing files):
    // well below `jobs` means the workers wait for something other than the processor.
    state.counters["cores_busy"] = (user + system) / total;
    state.counters["sys_share"] = user + system > 0.0 ? system / (user + system) : 0.0;
}

void batchArguments (benchmark::internal::Benchmark* b)
{
    const int cores = int (std::thread::hardware_concurrency());
    for (const int jobs : { 1, 2, 4 })
        b->Args ({ jobs, 0 });
    if (cores > 4)
        b->Args ({ cores, 0 });
    for (const int jobs : { 1, 2, 4 })   // pinned to as many cores as workers
        b->Args ({ jobs, jobs });
}

BENCHMARK (BM_Batch)->Apply (batchArguments)->ArgNames ({ "jobs", "pinned" })->UseManualTime()->Iterations (2)->Unit (benchmark::kSecond);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    inputFolder().deleteRecursively();
    return 0;
}
