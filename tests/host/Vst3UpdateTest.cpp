// The update check inside the built VST3 as a host runs it: opening the editor starts the day's
// download, and unloading the plug-in while that download hangs ends within the download
// thread's stop timeout, without a crash. The download is held up by a local proxy that accepts
// the connection and never answers; the plug-in reaches it through the standard proxy variable,
// so the module under test is the very one users install, with its own site root.
//
// The host side runs in a child process of this program, so that its exit, where the module's
// process-wide state and its download thread are torn down, is part of what is measured.

#include "HostedPlugin.h"
#include "OwnDisplay.h"
#include "update/LocalHttpServer.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace
{
constexpr const char* childSwitch = "EMBERFORGE_UPDATE_CHILD";
constexpr juce::int64 threadStopTimeoutMs = 12000;

// The machine's monotonic clock, which the child and the parent share and nothing steps (the wall
// clock may be set while a test runs).
juce::int64 nowMs()
{
    return juce::int64 (std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now().time_since_epoch()).count());
}
} // namespace

// The child's part: open the editor, wait until the download is under way, close and release
// everything, and leave. The proxy that never answers lives here, so that the child can wait until
// the request has reached it however slowly the download thread starts; made first, it outlives
// the module's teardown at exit. The time is taken as the release begins, so that the wait for the
// download thread counts, wherever the plug-in spends it (the last instance, or the unload).
// Skipped unless started by the test below.
TEST (HostedVst3UpdateChild, OpensTheEditorWhileTheDownloadHangsAndLeaves)
{
    if (std::getenv (childSwitch) == nullptr)
        GTEST_SKIP() << "run by HostedVst3Update in a child process";

    static LocalHttpServer proxy (LocalHttpServer::Behaviour::neverAnswer);
    setenv ("https_proxy", proxy.root().c_str(), 1);
    setenv ("HTTPS_PROXY", proxy.root().c_str(), 1);

    // Kept until the process ends, after the module's own connection to it has closed.
    static OwnDisplay display;
    ASSERT_TRUE (display.running());
    auto plugin = HostedPlugin::load (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (0);
        editor->setVisible (true);
        EXPECT_TRUE (HostedPlugin::pumpMessagesUntil ([] { return proxy.requests() >= 1; }))
            << "the editor never started the download";
    }
    HostedPlugin::handlePendingMessages();
    std::cout << "proxy-requests=" << proxy.requests() << "\nproxy-request=" << proxy.lastRequestLine() << std::endl;
    std::cout << "released-at=" << nowMs() << std::endl;
    plugin->releaseResources();
    plugin.reset();
}

TEST (HostedVst3Update, UnloadingWhileTheDownloadHangsEndsWithinTheThreadsTimeout)
{
    setenv (childSwitch, "1", 1);
    juce::ChildProcess child;
    const bool started = child.start (juce::StringArray {
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
        "--gtest_filter=HostedVst3UpdateChild.*" });
    unsetenv (childSwitch);
    ASSERT_TRUE (started);

    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (60000)) << "the host never finished";
    const juce::int64 exitedAt = nowMs();

    EXPECT_EQ (child.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
    ASSERT_GE (output.fromFirstOccurrenceOf ("proxy-requests=", false, false).getIntValue(), 1)
        << "the editor must have started the download: " << output;
    EXPECT_EQ (output.fromFirstOccurrenceOf ("proxy-request=", false, false).upToFirstOccurrenceOf ("\n", false, false)
                   .upToFirstOccurrenceOf (" HTTP", false, false),
               "CONNECT corvenne.invalid:443")
        << "the download goes to the build's own site root";

    const juce::int64 releasedAt = output.fromFirstOccurrenceOf ("released-at=", false, false).getLargeIntValue();
    ASSERT_GT (releasedAt, 0) << output;
    const juce::int64 unloadMs = exitedAt - releasedAt;
    RecordProperty ("unload_ms", int (unloadMs));
    std::cout << "unloading while the download hung took " << unloadMs << " ms" << std::endl;
    EXPECT_LE (unloadMs, threadStopTimeoutMs + 2000) << "the unload waited past the download thread's timeout";
}
