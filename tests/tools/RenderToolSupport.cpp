/*
 * Runs the render program, or another command, in a child process and turns how it ended into a
 * RunResult, and provides the audio and text helpers that tests check results with. A Command is
 * prepared in the parent, the child enters the test folder and executes it, and the parent waits
 * before reading back what was printed. Output is caught in temporary files, or through a
 * pseudo-terminal when the program should believe it has one. A render can also be started and
 * left running, in which case the caller must collect it later by its process ID.
 */
#include "RenderToolSupport.h"

#include "core/AudioWriterCompat.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#if defined(__APPLE__)
 #include <util.h>
#else
 #include <pty.h>
#endif
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#if defined(__linux__)
 #include <linux/capability.h>
 #include <sys/prctl.h>
 #include <sys/syscall.h>
#endif

namespace
{
// Root passes over file permissions by two capabilities; without them in the bounding set, the
// program it starts gets neither, and the permissions bind it as they bind any user.
bool dropPermissionOverride()
{
    // Any other user is already bound by file permissions, so there is nothing to drop.
    if (::geteuid() != 0)
        return true;
   #if defined(__linux__)
    // Out of the inheritable set as well, which would otherwise hand them on.
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    // Version 3 of the interface spreads the capabilities over two 32-bit words, so the kernel
    // fills two of these; both capabilities cleared below are in the first.
    __user_cap_data_struct sets[2] {};
    if (::syscall (SYS_capget, &header, sets) != 0)
        return false;
    sets[0].inheritable &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    // The bounding set only takes effect at the next exec, so this must run before the program is
    // started. Any step that fails makes the whole call false.
    return ::syscall (SYS_capset, &header, sets) == 0 && ::prctl (PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) == 0
           && ::prctl (PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) == 0;
   #else
    return false;
   #endif
}

// argv for execv, built before fork so that the child only calls async-signal-safe functions.
struct Command
{
    std::vector<std::string> words;
    // Points into the strings of words, so words must not change once this is filled, and a copied
    // Command would still point at the original's strings.
    std::vector<char*> argv;
    std::string directory;

    // The render program's path becomes the first word unless onPath is set: { "--help" } turns
    // into the path followed by "--help". With onPath, args must itself begin with the program's
    // name.
    Command (const juce::File& folder, const std::vector<std::string>& args, bool onPath = false)
        : words (onPath ? 0 : 1, EMBERFORGE_RENDER_PATH), directory (folder.getFullPathName().toStdString()), searchPath (onPath)
    {
        words.insert (words.end(), args.begin(), args.end());
        for (auto& w : words)
            argv.push_back (w.data());
        argv.push_back (nullptr);
    }

    bool searchPath = false;

    // For the child only, after the fork. It never returns: 127 means the folder could not be
    // entered or the program not started, 126 that the permissions could not be made to apply.
    // _exit leaves alone the stdio buffers and exit handlers copied from the parent.
    [[noreturn]] void execInChild (int out, int err, bool withFilePermissions = false) const
    {
        if (::chdir (directory.c_str()) != 0)
            ::_exit (127);
        if (withFilePermissions && ! dropPermissionOverride())
            ::_exit (126);
        ::dup2 (out, 1);
        ::dup2 (err, 2);
        if (searchPath)
            ::execvp (argv[0], argv.data());
        else
            ::execv (argv[0], argv.data());
        ::_exit (127);
    }
};

// Reaps the child and returns its raw wait status. A limit of zero or less waits for as long as it
// takes; otherwise the child is polled every 2 ms until the deadline.
int waitWithin (pid_t pid, std::chrono::milliseconds limit, bool& timedOut, long* maxResidentKb = nullptr)
{
    int status = 0;
    struct rusage usage {};
    const auto noteUsage = [&] { if (maxResidentKb != nullptr) *maxResidentKb = usage.ru_maxrss; };
    if (limit.count() <= 0)
    {
        ::wait4 (pid, &status, 0, &usage);
        noteUsage();
        return status;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (::wait4 (pid, &status, WNOHANG, &usage) == 0)
    {
        // After the kill a second, blocking wait is needed to collect the child. Its status then
        // shows SIGKILL, so a run that timed out also reports a signal, and callers should look at
        // timedOut first.
        if (std::chrono::steady_clock::now() > deadline)
        {
            ::kill (pid, SIGKILL);
            ::wait4 (pid, &status, 0, &usage);
            timedOut = true;
            break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    noteUsage();
    return status;
}

std::string readAll (std::FILE* file)
{
    // The child wrote through the same open file, which left the shared position at the end;
    // without rewinding, nothing would be read.
    std::rewind (file);
    std::string text;
    char chunk[4096];
    for (size_t n; (n = std::fread (chunk, 1, sizeof (chunk), file)) > 0;)
        text.append (chunk, n);
    return text;
}

// Sets either the exit code or the signal, and the other keeps its default.
RunResult resultOf (int status)
{
    RunResult result;
    if (WIFEXITED (status))
        result.exitCode = WEXITSTATUS (status);
    else if (WIFSIGNALED (status))
        result.signal = WTERMSIG (status);
    return result;
}

// The same 32-bit generator the plug-in uses for noise, so the signal is the same on every run.
struct Lcg
{
    std::uint32_t state = 12345u;
    float next()
    {
        state = state * 1664525u + 1013904223u;
        // Maps the state linearly from -1 upwards: 0 gives -1 and 2^31 gives 0.
        return float (double (state) / 4294967296.0 * 2.0 - 1.0);
    }
};
} // namespace

static RunResult runCommand (const Command& command, const RunOptions& options)
{
    // Files rather than pipes, because the parent reads only after the child has ended: a full
    // pipe would block a child that prints a lot.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const pid_t pid = ::fork();
    if (pid == 0)
        command.execInChild (::fileno (out), ::fileno (err), options.withFilePermissions);

    bool timedOut = false;
    long maxResidentKb = 0;
    const int status = waitWithin (pid, options.timeLimit, timedOut, &maxResidentKb);
    auto result = resultOf (status);
    result.timedOut = timedOut;
    result.maxResidentKb = maxResidentKb;
    result.out = readAll (out);
    result.err = readAll (err);
    std::fclose (out);
    std::fclose (err);
    return result;
}

RunResult runRender (const juce::File& folder, const std::vector<std::string>& args, const RunOptions& options)
{
    return runCommand (Command (folder, args), options);
}

// The first of words is the program, looked up on the PATH.
RunResult runProgram (const juce::File& folder, const std::vector<std::string>& words, const RunOptions& options)
{
    return runCommand (Command (folder, words, true), options);
}

std::string renderProgramPath() { return EMBERFORGE_RENDER_PATH; }

bool filePermissionsCanApply()
{
    // Tried in a throwaway child, since a capability dropped from the bounding set cannot be
    // regained and the test process must keep its own.
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit (dropPermissionOverride() ? 0 : 1);
    int status = 0;
    ::waitpid (pid, &status, 0);
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

RunResult runRenderOnTerminal (const juce::File& folder, const std::vector<std::string>& args)
{
    const Command command (folder, args);
    int terminal = -1;
    const pid_t pid = ::forkpty (&terminal, nullptr, nullptr, nullptr);
    // forkpty has already put the terminal on the child's descriptors 1 and 2, so they are passed
    // as they are. Both streams therefore arrive mixed in out, and err is not filled.
    if (pid == 0)
        command.execInChild (1, 2);

    // Read before waiting: the terminal's buffer is small, and a child blocked on a full one would
    // never exit.
    std::string printed;
    char chunk[4096];
    for (ssize_t n; (n = ::read (terminal, chunk, sizeof (chunk))) > 0;)   // ends with EIO once the child is gone
        printed.append (chunk, size_t (n));
    ::close (terminal);

    int status = 0;
    ::waitpid (pid, &status, 0);
    auto result = resultOf (status);
    result.out = printed;
    return result;
}

// Returns at once with the process ID, which must go to waitForRender, or the ended child remains
// as a zombie. Whatever it prints is discarded.
int startRender (const juce::File& folder, const std::vector<std::string>& args)
{
    const Command command (folder, args);
    const int nowhere = ::open ("/dev/null", O_WRONLY);
    const pid_t pid = ::fork();
    if (pid == 0)
        command.execInChild (nowhere, nowhere);
    ::close (nowhere);
    return int (pid);
}

// Waits without a time limit; only the exit code or signal is filled in.
RunResult waitForRender (int processId)
{
    int status = 0;
    ::waitpid (pid_t (processId), &status, 0);
    return resultOf (status);
}

// Even channels carry 997 Hz and odd ones 1499 Hz, so swapped channels show up. Tone and noise
// together peak at 0.48, well short of clipping. The noise runs on from one channel to the next,
// so each gets different values.
juce::AudioBuffer<float> testSignal (int channels, int samples, double sampleRate, bool withNoise)
{
    juce::AudioBuffer<float> signal (channels, samples);
    const double frequencies[2] = { 997.0, 1499.0 };
    Lcg noise;
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            signal.setSample (c, i, float (0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * frequencies[c % 2] * i / sampleRate))
                                        + (withNoise ? 0.08f * noise.next() : 0.0f));
    return signal;
}

bool writeAudio (const juce::File& file, const juce::AudioBuffer<float>& signal, double sampleRate, Container container, int bits,
                 bool floatingPoint)
{
    std::unique_ptr<juce::AudioFormat> format;
    switch (container)
    {
        case Container::wav: format = std::make_unique<juce::WavAudioFormat>(); break;
        case Container::aiff: format = std::make_unique<juce::AiffAudioFormat>(); break;
        case Container::flac: format = std::make_unique<juce::FlacAudioFormat>(); break;
    }
    // A FileOutputStream opens an existing file at its end, so an old file would be added to
    // rather than replaced.
    file.deleteFile();
    auto fileStream = std::make_unique<juce::FileOutputStream> (file);
    if (fileStream->failedToOpen())
        return false;
    std::unique_ptr<juce::OutputStream> stream (std::move (fileStream));
    const auto writer = cvn::createAudioWriter (*format, stream, { sampleRate, signal.getNumChannels(), bits, floatingPoint });
    return writer != nullptr && writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples());
}

bool readAudio (const juce::File& file, AudioFile& result)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // Given a stream, JUCE tries each registered format on the content, so names without a usual
    // extension, such as "clean", can be read.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file.createInputStream()));
    if (reader == nullptr)
        return false;
    result.samples.setSize (int (reader->numChannels), int (reader->lengthInSamples));
    result.sampleRate = reader->sampleRate;
    result.bitsPerSample = int (reader->bitsPerSample);
    result.isFloat = reader->usesFloatingPointData;
    result.formatName = reader->getFormatName();
    return reader->read (&result.samples, 0, int (reader->lengthInSamples), 0, true, true);
}

// Compares only the channels and samples both buffers have, and returns 0 if none are left, so
// differing lengths need a check of their own.
float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from, int skipAtEnd)
{
    float largest = 0.0f;
    const int channels = std::min (a.getNumChannels(), b.getNumChannels());
    const int end = std::min (a.getNumSamples(), b.getNumSamples()) - skipAtEnd;
    for (int c = 0; c < channels; ++c)
        for (int i = from; i < end; ++i)
            largest = std::max (largest, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return largest;
}

// Finds the first line beginning with the key and a colon: for "latency", the line "latency: 64
// samples" gives "64 samples". The colon keeps a key from matching a longer one. A missing key and
// a blank value both give an empty string.
std::string printedSetting (const std::string& out, const std::string& key)
{
    std::istringstream lines (out);
    for (std::string line; std::getline (lines, line);)
        if (line.rfind (key + ":", 0) == 0)
        {
            const auto value = line.find_first_not_of (' ', key.size() + 1);
            return value == std::string::npos ? std::string() : line.substr (value);
        }
    return {};
}

int printedLatency (const std::string& out)
{
    const auto text = printedSetting (out, "latency");
    // atoi stops after the leading digits, so a unit behind the number does no harm; -1 means no
    // value was printed.
    return text.empty() ? -1 : std::atoi (text.c_str());
}

std::vector<std::string> dataRows (const std::string& listing)
{
    std::vector<std::string> rows;
    std::istringstream lines (listing);
    for (std::string line; std::getline (lines, line);)
        if (! line.empty() && line[0] != '#')
            rows.push_back (line);
    return rows;
}

std::vector<std::string> fileNames (const juce::File& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.push_back (entry.getFile().getFileName().toStdString());
    // Directory order is not defined, so sorting lets tests compare with a fixed list.
    std::sort (names.begin(), names.end());
    return names;
}

// A single look at the folder as it is now, so a caller waiting for the file has to ask
// repeatedly.
bool writesItsTemporaryFile (const juce::File& folder)
{
    const auto names = fileNames (folder);
    return std::any_of (names.begin(), names.end(), [] (const std::string& name) { return juce::String (name).endsWith (".tmp"); });
}
