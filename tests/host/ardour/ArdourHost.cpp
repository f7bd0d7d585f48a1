/*
 * Runs Ardour's command-line tools in child processes under an isolated home and judges how they
 * ended. The shared host builds that home and scans the VST3 module once per process. A test then
 * takes a copy of an empty session from newSession, has placeInput write its audio into the
 * session's XML, and passes a list of steps to play or exportSaved. Both go through runArdour,
 * which repeats hung runs, and return the log and the way the process ended as a ProcessResult.
 * finishedAfterExport and finishedAfterSaving turn that into a verdict, looking at the files when
 * the process was killed by a signal.
 */
#include "ArdourHost.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
// Ardour 7 keeps session times in superclock ticks: 282240000 a second.
constexpr long long superclockPerSample = 282240000LL / 48000LL;

// At 48 kHz a sample is 282240000 / 48000 = 5880 ticks, so 1000 samples become "a5880000"; the
// leading "a" marks audio time as opposed to musical time.
std::string audioTime (long long samples) { return "a" + std::to_string (samples * superclockPerSample); }

std::string readText (const juce::File& file) { return file.loadFileAsString().toStdString(); }

// argv and envp for execve, built before fork so that the child only calls async-signal-safe functions.
struct Strings
{
    // The pointers refer to the buffers of this object's own words, so words must not change once
    // they are taken, and a copy of the object would still point into the first one.
    explicit Strings (const std::vector<std::string>& source) : words (source)
    {
        for (auto& word : this->words)
            pointers.push_back (word.data());
        // execve finds the end of both arrays by this null pointer.
        pointers.push_back (nullptr);
    }
    std::vector<std::string> words;
    std::vector<char*> pointers;
};

// Gives the first direct child that matches, or null; the element stays owned by its parent.
juce::XmlElement* childWithAttribute (juce::XmlElement& parent, const char* tag, const char* attribute, const juce::String& value)
{
    for (auto* child : parent.getChildWithTagNameIterator (tag))
        if (child->getStringAttribute (attribute) == value)
            return child;
    return nullptr;
}

// A session without the section gets an empty one appended, so placeInput can add to it either
// way. The parent owns the element.
juce::XmlElement& childOrNew (juce::XmlElement& parent, const char* tag)
{
    if (auto* child = parent.getChildByName (tag))
        return *child;
    return *parent.createNewChildElement (tag);
}
} // namespace

const char* formatName (PluginFormat format) { return format == PluginFormat::vst3 ? "VST3" : "LV2"; }

// Collects what follows the key on each matching line, in the order printed. The key must be
// whole: "latency" takes "60" from "emberforge: latency 60", but matches neither "emberforge:
// latency-x 60" nor "emberforge: track-latency 60". A key with nothing after it gives an empty
// string.
std::vector<std::string> ProcessResult::reports (const std::string& key) const
{
    std::vector<std::string> found;
    const std::string prefix = "emberforge: " + key;
    juce::StringArray lines;
    lines.addLines (output);
    for (const auto& line : lines)
    {
        const auto text = line.toStdString();
        if (text.rfind (prefix, 0) == 0 && (text.size() == prefix.size() || text[prefix.size()] == ' '))
            found.push_back (text.size() > prefix.size() ? text.substr (prefix.size() + 1) : std::string());
    }
    return found;
}

std::string ProcessResult::describe() const
{
    // The timeout is asked first because a run killed at its deadline also carries SIGKILL, which
    // would otherwise be shown as a crash.
    std::string status = timedOut ? "timed out" : signal != 0 ? "killed by signal " + std::to_string (signal)
                                                              : "exit status " + std::to_string (exitCode);
    return status + "; output:\n" + output;
}

::testing::AssertionResult completeFloatWav (const juce::File& file, int channels, int frames)
{
    // Walks the RIFF chunks by hand and insists on exact sizes, where an audio reader might accept
    // a file that was cut short.
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return ::testing::AssertionFailure() << file.getFullPathName() << " cannot be read";
    const auto* data = static_cast<const unsigned char*> (bytes.getData());
    const auto size = bytes.getSize();
    auto word = [&] (size_t at) { return juce::ByteOrder::littleEndianInt (data + at); };
    if (size < 12 || std::memcmp (data, "RIFF", 4) != 0 || std::memcmp (data + 8, "WAVE", 4) != 0)
        return ::testing::AssertionFailure() << "not a WAV file";
    // The RIFF size leaves out its own eight-byte header, so a whole file of 8044 bytes states
    // 8036. A file cut after its header was written fails here.
    if (word (4) != size - 8)
        return ::testing::AssertionFailure() << "RIFF size " << word (4) << " for a file of " << size << " bytes";
    bool floatFormat = false;
    for (size_t at = 12; at + 8 <= size;)
    {
        // The loop condition guarantees the eight header bytes read here. The check below then
        // keeps the chunk's content inside the file, so the format fields can be read without a
        // further bounds check.
        const auto chunkSize = size_t (word (at + 4));
        if (at + 8 + chunkSize > size)
            return ::testing::AssertionFailure() << "a chunk runs past the end of the file";
        if (std::memcmp (data + at, "fmt ", 4) == 0 && chunkSize >= 16)
        {
            const int tag = juce::ByteOrder::littleEndianShort (data + at + 8);
            const int bits = juce::ByteOrder::littleEndianShort (data + at + 22);
            const int count = juce::ByteOrder::littleEndianShort (data + at + 10);
            // Tag 3 is IEEE float and 0xfffe the extensible format, whose sub-format is not looked
            // at; the bit depth and channel count must fit as well.
            floatFormat = (tag == 3 || tag == 0xfffe) && bits == 32 && count == channels;
        }
        if (std::memcmp (data + at, "data", 4) == 0)
        {
            // The flag is still false if no suitable format chunk came first, so the order of the
            // chunks matters.
            if (! floatFormat)
                return ::testing::AssertionFailure() << "not " << channels << " channels of 32-bit float";
            // Four bytes a sample: 2 channels of 1000 frames need exactly 8000 bytes, neither
            // fewer nor more.
            if (chunkSize != size_t (channels) * size_t (frames) * 4)
                return ::testing::AssertionFailure() << "data of " << chunkSize / 4 << " samples, not " << channels * frames;
            return ::testing::AssertionSuccess();
        }
        // RIFF chunks start at even offsets: an odd-sized chunk is followed by a pad byte that its
        // size does not count.
        at += 8 + chunkSize + (chunkSize & 1);
    }
    return ::testing::AssertionFailure() << "no data chunk";
}

namespace
{
// A run counts when it exited with status 0 after its marker, or when a signal ended it only after
// the marker, with its work intact (the known crash of Ardour 7.3 while shutting down).
template <typename WorkIsIntact>
::testing::AssertionResult finishedWithItsWork (const ProcessResult& run, const std::string& doneMarker, WorkIsIntact workIsIntact)
{
    const bool markerSeen = run.output.find (doneMarker) != std::string::npos;
    // A normal exit is judged by the marker alone; workIsIntact is called only for a run that a
    // signal ended.
    if (run.exitCode == 0 && ! run.timedOut)
    {
        if (! markerSeen)
            return ::testing::AssertionFailure() << "exited without \"" << doneMarker << "\": " << run.describe();
        return ::testing::AssertionSuccess();
    }
    // A non-zero exit status has no signal and is refused here. The timeout needs its own test,
    // since the kill at the deadline leaves a signal too.
    if (run.signal == 0 || run.timedOut || ! markerSeen)
        return ::testing::AssertionFailure() << run.describe();
    auto intact = workIsIntact();
    if (! intact)
        return ::testing::AssertionFailure() << "crashed (signal " << run.signal << ") with its work incomplete: "
                                             << intact.message() << "\n" << run.describe();
    ::testing::Test::RecordProperty ("ardourShutdownCrash", run.signal);
    return ::testing::AssertionSuccess() << "crashed at shutdown, after its work was done";
}
} // namespace

::testing::AssertionResult finishedAfterExport (const ProcessResult& run, const std::string& doneMarker,
                                                const juce::File& exported, int channels, int frames)
{
    return finishedWithItsWork (run, doneMarker, [&] { return completeFloatWav (exported, channels, frames); });
}

::testing::AssertionResult finishedAfterSaving (const ProcessResult& run, const std::string& doneMarker, const juce::File& saved)
{
    // getSize gives 0 for a missing file as well as an empty one, so one test covers both.
    return finishedWithItsWork (run, doneMarker, [&] {
        return saved.getSize() > 0 ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "no saved session";
    });
}

//==============================================================================
ArdourHost& ArdourHost::shared()
{
    // Made on first use, so a process that never asks for Ardour pays for no home or scan;
    // destroyed at normal process exit, where the destructor decides whether to keep the files.
    static ArdourHost host;
    return host;
}

ArdourHost::ArdourHost()
    // CTest runs each test in a process of its own, several at once: one folder per process.
    : root (juce::File::getSpecialLocation (juce::File::tempDirectory)
                .getChildFile ("emberforge-ardour-" + juce::String (int (::getpid())) + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt())))
{
    // The constructor does not throw: a failure is left in error, which makeHome also fills, and
    // tests have to look at setupError before using the host.
    if (! root.createDirectory())
        error = "cannot create " + root.getFullPathName().toStdString();
    else
        makeHome();
}

ArdourHost::~ArdourHost()
{
    // Kept for a look when anything failed, or when EMBERFORGE_KEEP_ARDOUR_FILES is set.
    if (::testing::UnitTest::GetInstance()->Passed() && std::getenv ("EMBERFORGE_KEEP_ARDOUR_FILES") == nullptr)
        root.deleteRecursively();
    else
        std::cerr << "Ardour test files kept in " << root.getFullPathName() << "\n";
}

// Only a hang is tried again; a crash or an error status is returned at once for the caller to
// judge. With three attempts of 60 seconds each, a call can take about three minutes. Each attempt
// overwrites the log, so the result holds the last attempt's output only.
ProcessResult ArdourHost::runArdour (const std::vector<std::string>& args, const juce::File& log)
{
    constexpr int attempts = 3;
    ProcessResult result;
    for (int attempt = 1; attempt <= attempts; ++attempt)
    {
        result = run (args, log, std::chrono::seconds (60));
        if (! result.timedOut)
            break;
        std::cerr << "Ardour hung (attempt " << attempt << " of " << attempts << "): " << result.describe() << "\n";
        ::testing::Test::RecordProperty ("ardourHangs", attempt);
    }
    return result;
}

juce::File ArdourHost::scratchFolder (const std::string& name)
{
    // A name already taken gets a numbered variant, so two calls with the same name never share
    // files. Creating the folder also creates "work" above it.
    auto folder = root.getChildFile ("work").getNonexistentChildFile (name, {}, false);
    folder.createDirectory();
    return folder;
}

// Starts args[0], which must be a path since execve does not search PATH, and blocks until it ends
// or the limit passes. Both output streams go to the log, which is read back afterwards. If the
// log cannot be opened, nothing is started and the result keeps its initial values.
ProcessResult ArdourHost::run (const std::vector<std::string>& args, const juce::File& log, std::chrono::seconds limit)
{
    ProcessResult result;
    const auto homePath = home.getFullPathName().toStdString();
    Strings argv (args);
    // This is the whole environment of the child; nothing is inherited. The user's own Ardour
    // configuration and plug-ins therefore stay out of the run, and a variable Ardour needs has to
    // be added here.
    Strings envp ({ "HOME=" + homePath,
                    "XDG_CONFIG_HOME=" + homePath + "/.config",
                    "XDG_CACHE_HOME=" + homePath + "/.cache",
                    "XDG_DATA_HOME=" + homePath + "/.local/share",
                    "LV2_PATH=" + homePath + "/.lv2",
                    "PATH=/usr/bin:/bin",
                    "LANG=C.UTF-8",
                    "LD_LIBRARY_PATH=" ARDOUR_LIB_DIR });
    const auto logPath = log.getFullPathName().toStdString();
    // O_TRUNC empties the log, so the output of an earlier attempt cannot supply the marker for
    // this one.
    const int out = ::open (logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0)
        return result;
    // The child becomes leader of its own process group, so the kill of -pid at the deadline also
    // reaches processes it started and spares the test itself. Should execve fail, _exit ends the
    // child with 127 without running the parent's exit handlers or flushing its copied buffers.
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::dup2 (out, 1);
        ::dup2 (out, 2);
        ::setpgid (0, 0);
        ::execve (argv.pointers[0], argv.pointers.data(), envp.pointers.data());
        ::_exit (127);
    }
    ::close (out);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    // With WNOHANG, waitpid gives 0 while the child runs, so the loop polls every 20 ms and can
    // watch the deadline; the call that sees the end also reaps the child.
    while (::waitpid (pid, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            ::kill (-pid, SIGKILL);
            ::waitpid (pid, &status, 0);
            result.timedOut = true;
            break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    // The child may exit by itself between the last poll and the kill. Leaving exitCode alone
    // after a timeout keeps such a run from looking like a normal exit.
    if (WIFEXITED (status) && ! result.timedOut)
        result.exitCode = WEXITSTATUS (status);
    if (WIFSIGNALED (status))
        result.signal = WTERMSIG (status);
    // Read only after the child has been reaped, so everything it wrote itself is in the file.
    result.output = readText (log);
    return result;
}

// Lays out the home that run passes to every child, then has the VST3 module scanned there. The
// caller learns of a failure through error.
bool ArdourHost::makeHome()
{
    home = root.getChildFile ("home");
    templates = root.getChildFile ("templates");
    // The plug-ins are linked, not copied, so the built bundles themselves are under test. The LV2
    // folder has to agree with LV2_PATH in run.
    const auto vst3 = home.getChildFile (".vst3").getChildFile (juce::File (EMBERFORGE_VST3_PATH).getFileName());
    const auto lv2 = home.getChildFile (".lv2").getChildFile (juce::File (EMBERFORGE_LV2_BUNDLE).getFileName());
    // Lies under the XDG_CONFIG_HOME that run sets; moving one without the other would hide the
    // export presets from Ardour.
    const auto presets = home.getChildFile (".config/ardour7/export");
    // The order matters: each link needs its parent folder, and the chain stops at the first step
    // that fails.
    if (! vst3.getParentDirectory().createDirectory() || ! lv2.getParentDirectory().createDirectory()
        || ! presets.createDirectory() || ! templates.createDirectory()
        || ! juce::File (EMBERFORGE_VST3_PATH).createSymbolicLink (vst3, true)
        || ! juce::File (EMBERFORGE_LV2_BUNDLE).createSymbolicLink (lv2, true))
    {
        error = "cannot set up the isolated home in " + home.getFullPathName().toStdString();
        return false;
    }
    for (const auto& file : juce::File (EMBERFORGE_ARDOUR_EXPORT_PRESETS).findChildFiles (juce::File::findFiles, false))
        file.copyFileTo (presets.getChildFile (file.getFileName()));

    // Headless Ardour lists only VST3 modules its scanner has cached.
    const auto scan = run ({ ARDOUR_VST3_SCANNER, "-f", vst3.getFullPathName().toStdString() },
                           root.getChildFile ("vst3-scan.log"), std::chrono::seconds (60));
    // The exit status alone is not enough: the scanner must also have printed that it found a
    // plug-in.
    if (scan.exitCode != 0 || scan.output.find ("Found Plugin") == std::string::npos)
    {
        error = "the VST3 scanner did not list the module: " + scan.describe();
        return false;
    }
    return true;
}

// Has Ardour create an empty session once for each number of inputs and hands out a fresh copy on
// each call, so tests can change theirs freely without paying for another Ardour start. Gives an
// empty File on failure.
juce::File ArdourHost::newSession (int inputs)
{
    auto& empty = emptySessions[inputs];
    if (empty == juce::File())
    {
        templates.getChildFile ("inputs-" + std::to_string (inputs)).createDirectory();
        // Ardour names the interchange folder after the session's folder: both are the session's name.
        const auto folder = templates.getChildFile ("inputs-" + std::to_string (inputs)).getChildFile (sessionName());
        // The log goes beside the session folder, not into it, so it is not copied along with each
        // session.
        const auto made = runArdour ({ ARDOUR_LUA, EMBERFORGE_ARDOUR_LUA, "create", folder.getFullPathName().toStdString(),
                                 sessionName(), std::to_string (inputs) },
                               folder.getSiblingFile ("create.log"));
        // Ardour 7.3 can crash on its way out here too (heap corruption reported at exit, with no
        // plug-in loaded), as after an export.
        const auto saved = folder.getChildFile (juce::String (sessionName()) + ".ardour");
        const auto finished = finishedAfterSaving (made, "emberforge: done", saved);
        EXPECT_TRUE (finished);
        EXPECT_EQ (made.reports ("created").size(), 1u) << made.describe();
        if (! finished || ! saved.existsAsFile())
            return {};
        // Remembered only after success: after a failed creation, the next call tries again.
        empty = folder;
    }
    // The number goes into the parent folder, as in sessions/1 and sessions/2, because the
    // session's own folder must keep the session's name.
    const auto copy = root.getChildFile ("sessions").getChildFile (std::to_string (++sessionCount)).getChildFile (sessionName());
    copy.getParentDirectory().createDirectory();
    if (! empty.copyDirectoryTo (copy))
        return {};
    return copy;
}

::testing::AssertionResult ArdourHost::placeInput (const juce::File& session, const juce::AudioBuffer<float>& input)
{
    // Edits the saved session directly: one source per channel, a region in the region list,
    // another in the track's playlist, and the session range. Meant for a fresh copy from
    // newSession, before Ardour opens it; a second call would add another set instead of replacing
    // the first.
    const auto file = session.getChildFile (juce::String (sessionName()) + ".ardour");
    auto xml = juce::parseXML (file);
    if (xml == nullptr || ! xml->hasTagName ("Session"))
        return ::testing::AssertionFailure() << "no session XML in " << file.getFullPathName();

    // The track is found by its name, "Track", and its playlist by the ID in the route's
    // audio-playlist attribute, since playlists are stored apart from routes.
    auto* route = xml->getChildByName ("Routes") != nullptr
                      ? childWithAttribute (*xml->getChildByName ("Routes"), "Route", "name", "Track") : nullptr;
    auto* playlists = xml->getChildByName ("Playlists");
    auto* playlist = route != nullptr && playlists != nullptr
                         ? childWithAttribute (*playlists, "Playlist", "id", route->getStringAttribute ("audio-playlist"))
                         : nullptr;
    if (playlist == nullptr)
        return ::testing::AssertionFailure() << "the track's playlist is not in the session";

    // New IDs start above the session's counter, and the counter is written back at the end so
    // that later IDs do not collide. With a counter of 500 and stereo input, the sources take 501
    // and 502, the regions 503 and 504, the range 505, and 506 is stored.
    long long nextId = xml->getStringAttribute ("id-counter").getLargeIntValue() + 1;
    const int channels = input.getNumChannels();
    const long long length = input.getNumSamples();
    const auto audioFolder = session.getChildFile ("interchange").getChildFile (sessionName()).getChildFile ("audiofiles");
    if (! audioFolder.createDirectory())
        return ::testing::AssertionFailure() << "cannot create " << audioFolder.getFullPathName();

    // Ardour keeps one mono file per channel; the sources refer to them by name in that folder.
    auto& sources = childOrNew (*xml, "Sources");
    std::vector<long long> sourceIds;
    for (int ch = 0; ch < channels; ++ch)
    {
        const auto name = "input-" + std::to_string (ch + 1) + ".wav";
        juce::AudioBuffer<float> mono (1, input.getNumSamples());
        mono.copyFrom (0, 0, input, ch, 0, input.getNumSamples());
        if (! writeFloatWav (audioFolder.getChildFile (name), mono, sampleRate))
            return ::testing::AssertionFailure() << "cannot write " << name;
        auto* source = sources.createNewChildElement ("Source");
        // Kept in channel order, because the regions below refer to channel N's source by its
        // place in this list.
        sourceIds.push_back (nextId++);
        source->setAttribute ("name", juce::String (name));
        source->setAttribute ("type", "audio");
        source->setAttribute ("flags", "");
        source->setAttribute ("id", juce::String (sourceIds.back()));
        // Channel 0 for every source, as each file is mono; the input channel is told by the
        // file's name.
        source->setAttribute ("channel", "0");
        source->setAttribute ("origin", "");
        source->setAttribute ("gain", "1");
    }

    // No fades: a region's default 64-sample fades would shape the first and last samples.
    auto region = [&] (bool wholeFile) {
        auto element = std::make_unique<juce::XmlElement> ("Region");
        element->setAttribute ("name", wholeFile ? "input" : "input.1");
        for (const char* flag : { "muted", "locked", "video-locked", "automatic", "import", "external", "sync-marked",
                                  "left-of-split", "right-of-split", "hidden", "position-locked", "valid-transients",
                                  "envelope-active", "default-fade-in", "default-fade-out", "fade-in-active", "fade-out-active" })
            element->setAttribute (flag, "0");
        element->setAttribute ("opaque", "1");
        element->setAttribute ("whole-file", wholeFile ? "1" : "0");
        element->setAttribute ("start", audioTime (0));
        // A duration is written together with the position it starts from: 1000 samples from the
        // start are "a5880000@a0".
        element->setAttribute ("length", audioTime (length) + "@" + audioTime (0));
        element->setAttribute ("sync-position", audioTime (0));
        element->setAttribute ("ancestral-start", audioTime (0));
        element->setAttribute ("ancestral-length", audioTime (0) + "@" + audioTime (0));
        element->setAttribute ("stretch", "1");
        element->setAttribute ("shift", "1");
        element->setAttribute ("layering-index", "0");
        element->setAttribute ("scale-amplitude", "1");
        // nextId is captured by reference, so each region built here takes an ID of its own.
        element->setAttribute ("id", juce::String (nextId++));
        element->setAttribute ("type", "audio");
        element->setAttribute ("first-edit", "nothing");
        for (int ch = 0; ch < channels; ++ch)
        {
            element->setAttribute ("source-" + juce::String (ch), juce::String (sourceIds[size_t (ch)]));
            element->setAttribute ("master-source-" + juce::String (ch), juce::String (sourceIds[size_t (ch)]));
        }
        element->setAttribute ("channels", channels);
        return element;
    };
    // addChildElement takes ownership of the element, hence the release. The whole-file region
    // goes into the session's list; the one that is not whole-file goes into the playlist and so
    // onto the track.
    childOrNew (*xml, "Regions").addChildElement (region (true).release());
    playlist->addChildElement (region (false).release());

    auto& locations = childOrNew (*xml, "Locations");
    auto* range = locations.createNewChildElement ("Location");
    range->setAttribute ("id", juce::String (nextId++));
    range->setAttribute ("name", "session");
    range->setAttribute ("start", audioTime (0));
    // The end is the input's exact length, so the session range holds neither cut nor added
    // samples.
    range->setAttribute ("end", audioTime (length));
    range->setAttribute ("flags", "IsSessionRange");
    range->setAttribute ("locked", "0");
    range->setAttribute ("timestamp", "0");
    range->setAttribute ("cue", "0");

    // Must follow the last use of nextId, or the stored counter would fall behind the IDs handed
    // out.
    xml->setAttribute ("id-counter", juce::String (nextId));
    if (! xml->writeTo (file))
        return ::testing::AssertionFailure() << "cannot write " << file.getFullPathName();
    return ::testing::AssertionSuccess();
}

// One step per line, in the order given; a step must not contain a line break itself. An existing
// script is replaced.
static juce::File writeSteps (const juce::File& script, const std::vector<std::string>& steps)
{
    juce::StringArray lines;
    for (const auto& step : steps)
        lines.add (step);
    script.replaceWithText (lines.joinIntoString ("\n") + "\n");
    return script;
}

// Runs the Lua script in its "play" mode on the session and returns the result unjudged; the
// caller decides with finishedAfterExport. The order of the arguments is what the script receives
// and has to stay in step with it.
ProcessResult ArdourHost::play (const juce::File& session, PluginFormat format, const std::vector<std::string>& steps,
                                const juce::File& folder)
{
    folder.createDirectory();
    const auto script = writeSteps (folder.getChildFile ("steps.txt"), steps);
    return runArdour ({ ARDOUR_LUA, EMBERFORGE_ARDOUR_LUA, "play", session.getFullPathName().toStdString(), sessionName(),
                  formatName (format), script.getFullPathName().toStdString(), folder.getFullPathName().toStdString() },
                folder.getChildFile ("play.log"));
}

// Takes the same arguments as play but selects the script's "export" mode and a log of its own.
// The steps file has the same name in both, so a later call in the same folder replaces it.
ProcessResult ArdourHost::exportSaved (const juce::File& session, PluginFormat format, const std::vector<std::string>& steps,
                                       const juce::File& folder)
{
    folder.createDirectory();
    const auto script = writeSteps (folder.getChildFile ("steps.txt"), steps);
    return runArdour ({ ARDOUR_LUA, EMBERFORGE_ARDOUR_LUA, "export", session.getFullPathName().toStdString(), sessionName(),
                        formatName (format), script.getFullPathName().toStdString(), folder.getFullPathName().toStdString() },
                      folder.getChildFile ("export.log"));
}

//==============================================================================
juce::AudioBuffer<float> differingChannels (int samples)
{
    juce::AudioBuffer<float> buffer (2, samples);
    // The fixed seed makes every call give the same samples, so a test can build its reference
    // input again instead of keeping it; a shorter buffer equals the start of a longer one.
    juce::Random random (17);
    for (int i = 0; i < samples; ++i)
    {
        const float tone = 0.5f * float (std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * i / ArdourHost::sampleRate));
        // Two draws a sample, left first, give each channel its own noise, and the right tone is
        // scaled by 0.7, so swapped or mixed channels show up. The peaks stay within 0.5 + 0.3 =
        // 0.8 on the left and 0.35 + 0.3 = 0.65 on the right.
        buffer.setSample (0, i, tone + 0.6f * (random.nextFloat() - 0.5f));
        buffer.setSample (1, i, 0.7f * tone + 0.6f * (random.nextFloat() - 0.5f));
    }
    return buffer;
}

float maxDifference (const juce::AudioBuffer<float>& a, int channelA, const juce::AudioBuffer<float>& b, int channelB,
                     int from, int to)
{
    // A negative end means up to the end of the shorter buffer, so a difference in length goes
    // unnoticed and callers check it themselves. A given end is used as it is and must lie within
    // both buffers.
    const int end = to < 0 ? std::min (a.getNumSamples(), b.getNumSamples()) : to;
    float largest = 0.0f;
    for (int i = from; i < end; ++i)
        largest = std::max (largest, std::abs (a.getSample (channelA, i) - b.getSample (channelB, i)));
    // An empty range gives 0, the same as identical audio.
    return largest;
}
