// The built VST3's editor opened through the framework's VST3 hosting on a private X server: its
// size and what reaches the screen, a hundred close-and-reopen cycles while audio runs, and what
// the open editor costs the message thread.

#include "HostedAudio.h"
#include "HostedPlugin.h"
#include "FakeInput.h"
#include "HostedEditorFixture.h"
#include "support/AllocationCounter.h"

#include <atomic>
#include <ctime>
#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" size_t __sanitizer_get_current_allocated_bytes(); // the sanitizer runtime's
 #define EMBERFORGE_SANITIZED_ALLOCATOR 1
#else
 #define EMBERFORGE_SANITIZED_ALLOCATOR 0
#endif
#include <sys/resource.h>
#include <thread>

namespace
{
double threadSeconds (clockid_t clock)
{
    timespec t {};
    clock_gettime (clock, &t);
    return double (t.tv_sec) + 1e-9 * double (t.tv_nsec);
}

long voluntarySwitches()
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// Bytes the program holds on the heap, from whichever allocator serves it.
size_t heapInUse()
{
   #if EMBERFORGE_SANITIZED_ALLOCATOR
    return __sanitizer_get_current_allocated_bytes();
   #else
    return mallinfo2().uordblks;
   #endif
}

// A block must never wait. A sanitizer's allocator takes locks of its own, though, and the
// framework's wrapper allocates once per block (see below), so there a wait is the allocator's.
constexpr bool waitsAreOurs = ! EMBERFORGE_SANITIZED_ALLOCATOR;

// Even in a plain build the wrapper's one allocation per block can meet the allocator's lock
// while the message thread paints: on a machine with few cores that is seen now and then. Our
// own code is held to no allocation and no lock by the processor's real-time tests; here a wait
// in more than one block in a hundred would be ours.
bool audioThreadBarelyWaited (long waits, int blocks) { return waits * 100 <= long (blocks); }

// Costs and delays measure the product only in a plain build: a sanitizer's instrumentation makes
// every drawing call several times dearer, so there the figures are printed, not held to bounds.
constexpr bool timingsAreOurs = ! EMBERFORGE_SANITIZED_ALLOCATOR;

// Under ThreadSanitizer the heap grows by a steady 2.4 kB per open and close that neither the
// plain build (under 1 kB, falling with more cycles) nor AddressSanitizer (about 100 bytes, and
// nothing unreachable at exit) shows: there the figure is reported, not held.
#if defined(__SANITIZE_THREAD__)
constexpr bool heapFigureIsOurs = false;
#else
constexpr bool heapFigureIsOurs = true;
#endif

// Plays blocks of noise at about real-time pace on its own thread, as a host's audio thread would,
// and records what each block cost: allocations, times it had to wait (voluntary context
// switches inside the block) and the longest block.
//
// The framework's VST3 wrapper allocates a copy of each bus's channel mapping per block on its own,
// so a block's allocations are held against that count measured with no editor open.
class AudioThread
{
public:
    // With a changing signal every block differs (music), else one noise block loops.
    explicit AudioThread (juce::AudioPluginInstance& p, bool changingSignal = false)
        : plugin (p), changing (changingSignal), thread ([this] { run(); }) {}
    ~AudioThread() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    std::atomic<int> blocks { 0 }, mostAllocationsInABlock { 0 };
    std::atomic<long> waits { 0 };
    std::atomic<double> longestBlockMs { 0.0 }, cpuSeconds { 0.0 };

private:
    juce::AudioPluginInstance& plugin;
    std::atomic<bool> running { true };
    const bool changing;
    std::thread thread;

    void run()
    {
        auto noise = noiseBuffer (512, 7, 0.3f);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        const double cpuStart = threadSeconds (CLOCK_THREAD_CPUTIME_ID);
        std::mt19937 random (11);
        std::uniform_real_distribution<float> dist (-0.3f, 0.3f);
        while (running)
        {
            buffer.makeCopyOf (noise, true);
            if (changing)
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                        buffer.setSample (ch, i, dist (random) * (1.0f + 0.5f * std::sin (0.01f * float (blocks.load() + i))));
            const long before = voluntarySwitches();
            const auto start = juce::Time::getMillisecondCounterHiRes();
            {
                AllocationCounter counter;
                plugin.processBlock (buffer, midi);
                mostAllocationsInABlock = std::max (mostAllocationsInABlock.load(), counter.count());
            }
            const double ms = juce::Time::getMillisecondCounterHiRes() - start;
            waits += voluntarySwitches() - before;
            if (ms > longestBlockMs)
                longestBlockMs = ms;
            ++blocks;
            cpuSeconds = threadSeconds (CLOCK_THREAD_CPUTIME_ID) - cpuStart;
            std::this_thread::sleep_for (std::chrono::milliseconds (8));
        }
    }
};

struct Vst3Editor : HostedEditorTest
{
    static constexpr juce::Point<int> editorPosition { 40, 40 }, restingPointer { 40 + 700, 40 + 200 };

    std::unique_ptr<juce::AudioProcessorEditor> open() { return showEditor (*plugin, editorPosition); }

    // Runs the host's message loop as a desktop session does, with the user's pointer resting
    // on the editor and stirring now and then: over the wet EQ display, which the pixel counts
    // leave out. On a bare server nothing else sends the plug-in's X connection an event, and an
    // X client handles the events a reply already brought in only when its connection next wakes
    // (the framework's 8.0 plug-in window does that: its first picture and later repaints wait
    // for such events, and stay unseen). The pointer wakes it as it would on any desktop.
    static void pumpAsOnADesktop (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + juce::uint32 (milliseconds);
        for (int step = 0;; ++step)
        {
            display->movePointerTo (restingPointer + juce::Point<int> (step % 2, 0));
            const auto now = juce::Time::getMillisecondCounter();
            if (now >= end)
                break;
            HostedPlugin::pumpMessages (int (std::min (juce::uint32 (20), end - now)));
        }
    }

    // Waits until the editor's picture is on the screen; returns where it is (empty if never).
    juce::Rectangle<int> waitForEditorOnScreen()
    {
        juce::Rectangle<int> found;
        pumpAsOnADesktop (50);
        pollUntil ([&] { return ! (found = findEditorOnScreen (display->screen())).isEmpty(); },
                   [] { pumpAsOnADesktop (50); });
        return found;
    }
};
} // namespace

TEST_F (Vst3Editor, OpensAt920By520AndDrawsItself)
{
    auto editor = open();
    ASSERT_NE (editor, nullptr);
    HostedPlugin::pumpMessages (200);
    EXPECT_EQ (editor->getWidth(), 920);
    EXPECT_EQ (editor->getHeight(), 520);

    const auto placed = waitForEditorOnScreen();
    ASSERT_FALSE (placed.isEmpty()) << "the editor's frame never reached the screen";
    EXPECT_EQ (placed.getPosition(), editor->getScreenPosition());
    const auto screen = display->screen();
    EXPECT_EQ (screen.getPixelAt (placed.getX() + 600, placed.getY() + 48), juce::Colour (0xFF13161F)) << "header";
    outputFolder().createDirectory();
    EXPECT_TRUE (writePng (screen.getClippedImage (placed), outputFolder().getChildFile ("vst3-editor.png")));
}

static int wrapperAllocationsPerBlock (juce::AudioPluginInstance& plugin)
{
    int most = 0;
    juce::MidiBuffer midi;
    for (int b = 0; b < 16; ++b) // the first blocks after prepare are left out
    {
        auto buffer = noiseBuffer (512, unsigned (b), 0.3f);
        AllocationCounter counter;
        plugin.processBlock (buffer, midi);
        if (b >= 8)
            most = std::max (most, counter.count());
    }
    return most;
}

TEST_F (Vst3Editor, HundredCloseAndReopenCyclesWhileAudioRunsLeakNothingAndNeverBlockTheAudio)
{
    const int baseline = wrapperAllocationsPerBlock (*plugin);
    ASSERT_LE (baseline, 2);
    AudioThread audio (*plugin);
    constexpr int warmUp = 10, cycles = 100;
    size_t heapAfterWarmUp = 0;
    for (int i = 0; i < cycles; ++i)
    {
        auto editor = open();
        ASSERT_NE (editor, nullptr) << "cycle " << i;
        HostedPlugin::pumpMessages (40);
        EXPECT_EQ (editor->getWidth(), 920) << "cycle " << i;
        editor.reset();
        HostedPlugin::pumpMessages (10);
        if (i + 1 == warmUp)
        {
            HostedPlugin::pumpMessages (300); // both readings once the messages of the last close are handled
            heapAfterWarmUp = heapInUse();
        }
    }
    HostedPlugin::pumpMessages (300);
    const auto heapAtEnd = heapInUse();
    audio.stop();

    const double growthPerCycle = (double (heapAtEnd) - double (heapAfterWarmUp)) / double (cycles - warmUp);
    std::cout << "[ figures  ] " << cycles << " open/close cycles: heap in use " << heapAfterWarmUp << " -> " << heapAtEnd
              << " bytes (" << growthPerCycle << " per cycle); " << audio.blocks << " audio blocks, longest "
              << audio.longestBlockMs << " ms, at most " << audio.mostAllocationsInABlock << " allocations in a block (the wrapper's own: "
              << baseline << "), " << audio.waits
              << " waits on the audio thread" << std::endl;

    EXPECT_GT (audio.blocks.load(), cycles) << "audio kept running throughout";
    EXPECT_LE (audio.mostAllocationsInABlock.load(), baseline);
    if (waitsAreOurs)
    {
        EXPECT_TRUE (audioThreadBarelyWaited (audio.waits.load(), audio.blocks.load()))
            << audio.waits.load() << " waits in " << audio.blocks.load() << " blocks";
    }
    // An editor left behind costs far more than this (its hundred-odd components and their texts).
    if (heapFigureIsOurs)
    {
        EXPECT_LT (growthPerCycle, 2048.0);
    }

    // And the plug-in still opens and works after all that.
    auto editor = open();
    ASSERT_NE (editor, nullptr);
    EXPECT_FALSE (waitForEditorOnScreen().isEmpty());
}

// What the open editor costs while audio runs. Its painting and timers run on the host's message
// thread (the module hands its own message handling over to the host's loop once a view is
// attached, and the processor's timers move with it), beside the host's own work: the framework's
// host polls its loop every millisecond. So the figures are CPU time per second of wall time of
// every thread but audio, with the editor closed and open, idle and with a knob automated.
TEST_F (Vst3Editor, OpenEditorFollowsAutomationOnScreenAtASmallMessageThreadCost)
{
    AudioThread audio (*plugin);
    auto* mix = HostedPlugin::parameterWithId (*plugin, "mix");

    struct Load
    {
        double messageThread, allButAudio;
    };
    const auto measure = [&audio] (auto&& during) {
        const double wallStart = juce::Time::getMillisecondCounterHiRes();
        const double threadStart = threadSeconds (CLOCK_THREAD_CPUTIME_ID);
        const double processStart = threadSeconds (CLOCK_PROCESS_CPUTIME_ID) - audio.cpuSeconds;
        during();
        const double wall = (juce::Time::getMillisecondCounterHiRes() - wallStart) / 1000.0;
        return Load { (threadSeconds (CLOCK_THREAD_CPUTIME_ID) - threadStart) / wall,
                      (threadSeconds (CLOCK_PROCESS_CPUTIME_ID) - audio.cpuSeconds - processStart) / wall };
    };
    const auto idle = [] { pumpAsOnADesktop (2000); };
    // Two sweeps of the knob; the one with the editor closed ends at 100 %, the one with it open
    // at 49 %, so the open editor must show the knob somewhere else at the end.
    const auto automate = [mix] (int offset) {
        return [mix, offset] {
            for (int step = 0; step < 100; ++step)
            {
                mix->setValueNotifyingHost (float ((step + offset) % 50) / 49.0f);
                pumpAsOnADesktop (30);
            }
        };
    };
    const auto closedIdle = measure (idle);
    const auto closedAutomated = measure (automate (0));

    auto editor = open();
    ASSERT_NE (editor, nullptr);
    const auto placed = waitForEditorOnScreen();
    ASSERT_FALSE (placed.isEmpty());
    const auto before = display->screen().getClippedImage (placed);
    const auto openIdle = measure (idle);
    const auto openAutomated = measure (automate (25));

    // The live displays (spectrum and meter) follow the audio, so they are left out of the count.
    const juce::Rectangle<int> liveDisplays (250, 52, 670, 300);
    int changed = 0, displaysChanged = 0;
    const auto countChanges = [&] {
        const auto after = display->screen().getClippedImage (placed);
        changed = displaysChanged = 0;
        for (int y = 0; y < before.getHeight(); ++y)
            for (int x = 0; x < before.getWidth(); ++x)
            {
                const bool differs = before.getPixelAt (x, y) != after.getPixelAt (x, y);
                (liveDisplays.contains (x, y) ? displaysChanged : changed) += differs ? 1 : 0;
            }
        return changed > 50;
    };
    // The last value reaches the screen at the editor's next repaint: waited for, not timed.
    const auto deadline = juce::Time::getMillisecondCounter() + 3000;
    while (! countChanges() && juce::Time::getMillisecondCounter() < deadline)
        pumpAsOnADesktop (50);
    audio.stop();

    const auto ms = [] (double load) { return juce::String (1000.0 * load, 1) + " ms/s"; };
    std::cout << "[ figures  ] CPU per second of wall time, audio running (message thread / all threads but audio):\n"
              << "[ figures  ]   editor closed, idle:     " << ms (closedIdle.messageThread) << " / " << ms (closedIdle.allButAudio) << "\n"
              << "[ figures  ]   editor open, idle:       " << ms (openIdle.messageThread) << " / " << ms (openIdle.allButAudio) << "\n"
              << "[ figures  ]   editor closed, automated: " << ms (closedAutomated.messageThread) << " / " << ms (closedAutomated.allButAudio) << "\n"
              << "[ figures  ]   editor open, automated:  " << ms (openAutomated.messageThread) << " / " << ms (openAutomated.allButAudio) << "\n"
              << "[ figures  ]   the open editor's share: idle " << ms (openIdle.allButAudio - closedIdle.allButAudio)
              << ", automated every 30 ms " << ms (openAutomated.allButAudio - closedAutomated.allButAudio) << std::endl;
    RecordProperty ("openEditorIdleMsPerSecond", ms (openIdle.allButAudio - closedIdle.allButAudio).toStdString());
    RecordProperty ("openEditorAutomatedMsPerSecond", ms (openAutomated.allButAudio - closedAutomated.allButAudio).toStdString());

    EXPECT_GT (changed, 50) << "the mix knob moved on screen";
    EXPECT_LT (changed, 920 * 168) << "only the knob page's knob redrew";
    std::cout << "[ figures  ] display and meter pixels changed meanwhile: " << displaysChanged
              << " (the looping noise block has a stationary spectrum)" << std::endl;
    if (waitsAreOurs)
    {
        EXPECT_TRUE (audioThreadBarelyWaited (audio.waits.load(), audio.blocks.load()))
            << audio.waits.load() << " waits in " << audio.blocks.load() << " blocks";
    }
}

// The same cost with audio whose spectrum keeps changing, so the wet EQ display and the meter
// redraw as they follow it: what a session playing music costs the message thread.
TEST_F (Vst3Editor, LiveDisplaysFollowChangingAudioAtASmallMessageThreadCost)
{
    AudioThread audio (*plugin, true);
    const auto messageThreadLoad = [] (int ms) {
        const double wallStart = juce::Time::getMillisecondCounterHiRes();
        const double cpuStart = threadSeconds (CLOCK_THREAD_CPUTIME_ID);
        pumpAsOnADesktop (ms);
        return (threadSeconds (CLOCK_THREAD_CPUTIME_ID) - cpuStart) / ((juce::Time::getMillisecondCounterHiRes() - wallStart) / 1000.0);
    };
    const double hostAlone = messageThreadLoad (2000);
    auto editor = open();
    ASSERT_NE (editor, nullptr);
    const auto placed = waitForEditorOnScreen();
    ASSERT_FALSE (placed.isEmpty());
    pumpAsOnADesktop (500);
    const auto before = display->screen().getClippedImage (placed);
    const double editorOpen = messageThreadLoad (3000);
    const auto after = display->screen().getClippedImage (placed);
    audio.stop();

    int displayPixels = 0;
    for (int y = 52; y < 352; ++y)
        for (int x = 250; x < 874; ++x)
            displayPixels += before.getPixelAt (x, y) != after.getPixelAt (x, y) ? 1 : 0;
    const double shareMs = 1000.0 * (editorOpen - hostAlone);
    std::cout << "[ figures  ] changing audio: message thread CPU per second of wall time, host alone " << 1000.0 * hostAlone
              << " ms, editor open " << 1000.0 * editorOpen << " ms (editor's share " << shareMs << " ms, "
              << shareMs / 10.0 << " % of a core); " << displayPixels << " display pixels changed" << std::endl;
    RecordProperty ("editorShareChangingAudioMsPerSecond", juce::String (shareMs, 2).toStdString());
    EXPECT_GT (displayPixels, 1000) << "the spectrum follows the audio on screen";
    if (timingsAreOurs)
    {
        EXPECT_LT (shareMs, 100.0) << "under a tenth of a core";
    }
    if (waitsAreOurs)
    {
        EXPECT_TRUE (audioThreadBarelyWaited (audio.waits.load(), audio.blocks.load()))
            << audio.waits.load() << " waits in " << audio.blocks.load() << " blocks";
    }
}

// The host switches the engine: the new engine's page reaches the screen at the editor's next
// timer tick (every 66 ms), plus the time to paint it.
TEST_F (Vst3Editor, AHostEngineChangeBringsTheNewPageToTheScreen)
{
    auto editor = open();
    ASSERT_NE (editor, nullptr);
    const auto placed = waitForEditorOnScreen();
    ASSERT_FALSE (placed.isEmpty());
    HostedPlugin::pumpMessages (200);
    const juce::Rectangle<int> pageBand (placed.getX(), placed.getY() + 356, 920, 164);
    const auto tapePage = display->screen().getClippedImage (pageBand);

    int step = 0;
    const auto differs = [&] {
        display->movePointerTo (restingPointer + juce::Point<int> (++step % 2, 0)); // as pumpAsOnADesktop
        const auto now = display->screen().getClippedImage (pageBand);
        int changed = 0;
        for (int y = 0; y < now.getHeight(); ++y)
            for (int x = 0; x < now.getWidth(); ++x)
                changed += now.getPixelAt (x, y) != tapePage.getPixelAt (x, y) ? 1 : 0;
        return changed > 2000;
    };
    const auto start = juce::Time::getMillisecondCounterHiRes();
    HostedPlugin::set (*plugin, "engine", 8.0f); // Fuzz
    EXPECT_TRUE (HostedPlugin::pumpUntil (*plugin, differs, HostedPlugin::WhileWaiting::processSilence,
                                          timingsAreOurs ? 2000 : 20000));
    std::cout << "[ figures  ] the Fuzz page reached the screen "
              << juce::Time::getMillisecondCounterHiRes() - start << " ms after the host's change" << std::endl;
}

// The parameter values the plug-in saves, by ID: what undo must bring back exactly.
static std::map<juce::String, double> savedValues (juce::AudioPluginInstance& plugin)
{
    std::map<juce::String, double> values;
    if (const auto state = HostedPlugin::pluginStateXml (plugin))
        for (const auto* param : state->getChildWithTagNameIterator ("PARAM"))
            values[param->getStringAttribute ("id")] = param->getDoubleAttribute ("value");
    return values;
}

TEST_F (Vst3Editor, UndoAfterAPresetLoadedInTheEditorBringsEveryParameterBackExactly)
{
    auto editor = open();
    ASSERT_NE (editor, nullptr);
    const auto placed = waitForEditorOnScreen();
    ASSERT_FALSE (placed.isEmpty()) << "the editor's frame never reached the screen";
    FakeInput input;
    ASSERT_TRUE (input.ready()) << "no XTEST (scripts/setup.sh installs libxtst6)";
    // Clicks move the pointer; it then rests off the controls, so no hover look reads as a lit arrow.
    const auto clickAndMoveAway = [&] (juce::Point<int> target) {
        input.click (target);
        input.moveTo ({ placed.getX() + 180, placed.getY() + 26 });
    };
    const juce::Rectangle<int> undoArrow (placed.getX() + 742, placed.getY() + 7, 20, 18);
    const auto disabledArrow = display->screen().getClippedImage (undoArrow);
    const auto arrowLit = [&] {
        const auto now = display->screen().getClippedImage (undoArrow);
        for (int y = 0; y < now.getHeight(); ++y)
            for (int x = 0; x < now.getWidth(); ++x)
                if (now.getPixelAt (x, y) != disabledArrow.getPixelAt (x, y))
                    return true;
        return false;
    };

    // Seeds under which some values, a log range's among them, do not survive the plain trip
    // through the normalised value.
    for (const unsigned seed : { 1u, 2u, 3u })
    {
        SCOPED_TRACE (testing::Message() << "seed " << seed);
        // The host leaves every parameter somewhere in its range, fractions included.
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        for (const auto& spec : paramTable())
            HostedPlugin::parameterWithId (*plugin, spec.id.c_str())->setValueNotifyingHost (unit (random));
        HostedPlugin::letEchoesSettle();
        const auto before = savedValues (*plugin);
        ASSERT_EQ (int (before.size()), numParams);

        // The next-preset arrow, then the undo arrow, clicked as a user would.
        clickAndMoveAway ({ placed.getX() + 721, placed.getY() + 26 });
        ASSERT_TRUE (HostedPlugin::pumpUntil (*plugin, [&] { return savedValues (*plugin) != before; }))
            << "the preset never loaded";
        const auto loaded = savedValues (*plugin);
        ASSERT_TRUE (HostedPlugin::pumpUntil (*plugin, arrowLit))
            << "the undo arrow never became available";

        clickAndMoveAway (undoArrow.getCentre());
        ASSERT_TRUE (HostedPlugin::pumpUntil (*plugin, [&] { return savedValues (*plugin) != loaded; }))
            << "undo never came";
        HostedPlugin::pumpMessages (200); // any late change would show below
        const auto after = savedValues (*plugin);
        for (const auto& [id, value] : before)
            EXPECT_EQ (after.at (id), value) << id;
    }
}

// One instance's settings, saved as a user preset in the user's folder, load in another instance
// through its editor's preset arrow (after its engine's factory presets come the user's), and that
// instance then sounds exactly as emberforge-render --preset-file renders the same file.
TEST_F (Vst3Editor, AUserPresetFromAnotherInstanceLoadsWithTheArrowAndSoundsAsTheRendererRendersIt)
{
    auto first = HostedPlugin::load();
    ASSERT_NE (first, nullptr);
    HostedPlugin::set (*first, "engine", 8.0f); // Fuzz
    HostedPlugin::letEchoesSettle();
    for (const auto& [id, value] : { std::pair<const char*, float> { "fzFuzz", 66.6f }, { "fzTone", -12.5f }, { "mix", 71.0f },
                                     { "width", 130.0f }, { "eq2_gain", 3.3f }, { "oversample", 1.0f } })
        HostedPlugin::set (*first, id, value);
    HostedPlugin::letEchoesSettle();
    const auto state = HostedPlugin::pluginStateXml (*first);
    ASSERT_NE (state, nullptr);

    juce::XmlElement preset ("EmberforgePreset");
    preset.setAttribute ("formatVersion", 1);
    preset.setAttribute ("name", "From The First");
    preset.setAttribute ("engine", "Fuzz");
    preset.setAttribute ("category", "Tests");
    preset.addChildElement (new juce::XmlElement (*state));
    const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Corvenne Studio/Presets");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto presetFile = folder.getChildFile ("From The First.efpreset");
    ASSERT_TRUE (presetFile.replaceWithText (preset.toString()));

    HostedPlugin::set (*plugin, "engine", 8.0f);
    HostedPlugin::letEchoesSettle();
    auto editor = open();
    ASSERT_NE (editor, nullptr);
    const auto placed = waitForEditorOnScreen();
    ASSERT_FALSE (placed.isEmpty()) << "the editor's frame never reached the screen";
    // With nothing loaded, the previous-preset arrow goes to the end of the list: the user's preset.
    FakeInput pointer;
    ASSERT_TRUE (pointer.ready()) << "no XTEST (scripts/setup.sh installs libxtst6)";
    pointer.click ({ placed.getX() + 487, placed.getY() + 26 });
    auto* mix = HostedPlugin::parameterWithId (*plugin, "mix");
    ASSERT_TRUE (HostedPlugin::pumpUntil (*plugin, [&] { return std::abs (mix->getValue() - 0.71f) < 1.0e-4f; }))
        << "the user preset never loaded";
    HostedPlugin::letEchoesSettle();
    editor.reset();

    // Played from the start, as the renderer plays it.
    plugin->releaseResources();
    plugin->prepareToPlay (hosted_audio::rate, hosted_audio::blockSize);
    const int latency = HostedPlugin::steadyLatency (*plugin, [] (int samples) { return samples > 0; }, HostedPlugin::WhileWaiting::onlyPumpMessages);
    EXPECT_GT (latency, 0) << "the preset's 2x";
    const auto input = hosted_audio::testSignal (9000);
    const auto hosted = hosted_audio::processWithoutLatency (*plugin, input, latency);

    const auto rendered = hosted_audio::renderWithTool (input, { "--preset-file", presetFile.getFullPathName() });
    ASSERT_EQ (rendered.getNumSamples(), input.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < rendered.getNumSamples(); ++i)
            ASSERT_EQ (rendered.getSample (ch, i), hosted.getSample (ch, i)) << "channel " << ch << " sample " << i;
    presetFile.deleteFile();
}
