// Two processes on one vendor folder, as two hosts on one machine: one download between them,
// and the second takes the first one's list from the cache.

#include "LocalHttpServer.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#ifndef EMBERFORGE_UPDATE_PROBE
 #error "the tests need the path of the probe program"
#endif

namespace
{
std::string runProbe (const std::string& root, const juce::File& folder)
{
    juce::ChildProcess probe;
    if (! probe.start (juce::StringArray { EMBERFORGE_UPDATE_PROBE, root, folder.getFullPathName() }))
        return "did not start";
    const auto output = probe.readAllProcessOutput();
    probe.waitForProcessToFinish (30000);
    return output.trim().toStdString();
}
} // namespace

TEST (UpdateAcrossProcesses, TwoProcessesStartOneDownloadAndShareItsList)
{
    const auto folder = juce::File::createTempFile ("vendor");
    LocalHttpServer server (LocalHttpServer::Behaviour::answer, 200);
    server.setBody ("{\"emberforge\": {\"version\": \"1.9.0\", \"url\": \"" + server.root() + "release\"}}");

    EXPECT_EQ (runProbe (server.root(), folder), "started=1 available=1 url=" + server.root() + "release");
    EXPECT_EQ (runProbe (server.root(), folder), "started=0 available=1 url=" + server.root() + "release")
        << "the second takes the first one's list, by its modification time, and downloads nothing";
    EXPECT_EQ (server.requests(), 1);
    folder.deleteRecursively();
}
