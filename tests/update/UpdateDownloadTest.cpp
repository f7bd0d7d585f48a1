// The download path against a local server: what a good answer changes, what every kind of
// failure leaves alone, and the once-an-hour, once-a-day rules.

#include "LocalHttpServer.h"
#include "UpdateFixture.h"

namespace
{
using Behaviour = LocalHttpServer::Behaviour;

// The result a previous check left: a failed download must keep it.
constexpr const char* previousPath = "previous";

juce::int64 hoursAgo (double hours) { return juce::Time::currentTimeMillis() - juce::int64 (hours * 3600000.0); }
} // namespace

class UpdateDownload : public UpdateFixture
{
protected:
    void writeStamp (const juce::String& text)
    {
        folder.createDirectory();
        ASSERT_TRUE (stamp().replaceWithText (text));
    }
};

TEST_F (UpdateDownload, ANewerVersionSetsTheFlagAndKeepsTheListAndTheStamp)
{
    LocalHttpServer server (Behaviour::answer, 200, "");
    const auto pageOnTheSite = juce::String (server.root()) + "get/1.4";
    LocalHttpServer answering (Behaviour::answer, 200, listPublishing ("1.4.0", pageOnTheSite).toStdString());
    useRoot (answering.root());

    const juce::int64 before = juce::Time::currentTimeMillis();
    pollAndWait();

    EXPECT_EQ (answering.requests(), 1);
    EXPECT_EQ (answering.lastRequestLine(), "GET /versions.json HTTP/1.1");
    EXPECT_TRUE (cvn::updateAvailable());
    // The published page lies on another server than this site: the badge leads to the site root.
    EXPECT_EQ (cvn::updateUrl(), siteRoot);

    ASSERT_TRUE (list().existsAsFile());
    const auto kept = list().loadFileAsString();
    EXPECT_TRUE (kept.contains ("\r\n")) << "line ends are kept as CR LF";
    EXPECT_FALSE (kept.replace ("\r\n", "").contains ("\n"));
    const juce::int64 stamped = stamp().loadFileAsString().getLargeIntValue();
    EXPECT_GE (stamped, before);
    EXPECT_LE (stamped, juce::Time::currentTimeMillis());
}

TEST_F (UpdateDownload, APageOnTheSiteIsWhereTheBadgeLeads)
{
    LocalHttpServer server (Behaviour::answer, 200);
    useRoot (server.root());
    server.setBody (listPublishing ("1.4.0", siteRoot + "get/1.4").toStdString());
    pollAndWait();
    EXPECT_TRUE (cvn::updateAvailable());
    EXPECT_EQ (cvn::updateUrl(), siteRoot + "get/1.4");
}

// Every failure leaves the previous result, writes no list, and still stamps the attempt, so the
// next download waits its day.
TEST_F (UpdateDownload, EveryFailureLeavesThePreviousResult)
{
    struct Case
    {
        const char* what;
        Behaviour behaviour;
        int status;
        std::string body;
    };
    const auto newer = listPublishing ("7.0.0", "x").toStdString();
    const Case failures[] = {
        { "404", Behaviour::answer, 404, newer },
        { "500", Behaviour::answer, 500, newer },
        { "a redirect loop", Behaviour::redirectLoop, 0, {} },
        { "a body that is not JSON", Behaviour::answer, 200, "<html>maintenance</html>" },
        { "a JSON body that is no object", Behaviour::answer, 200, "[\"7.0.0\"]" },
        { "a server that never answers", Behaviour::neverAnswer, 0, {} },
    };
    for (const auto& c : failures)
    {
        SCOPED_TRACE (c.what);
        cvn::testing::resetProcessState();
        folder.deleteRecursively();
        LocalHttpServer server (c.behaviour, c.status, c.body);
        useRoot (server.root());
        cvn::applyVersionDocument (listPublishing ("3.0.0", siteRoot + previousPath));

        pollAndWait();
        EXPECT_GE (server.requests(), 1);
        EXPECT_TRUE (cvn::updateAvailable());
        EXPECT_EQ (cvn::updateUrl(), siteRoot + previousPath);
        EXPECT_FALSE (list().exists());
        EXPECT_GT (stamp().loadFileAsString().getLargeIntValue(), 0);
    }
}

TEST_F (UpdateDownload, NoServerAtAllLeavesThePreviousResult)
{
    int closedPort = 0;
    {
        LocalHttpServer gone (Behaviour::answer);
        closedPort = std::stoi (gone.root().substr (gone.root().rfind (':') + 1));
    }
    useRoot ("http://127.0.0.1:" + juce::String (closedPort) + "/");
    cvn::applyVersionDocument (listPublishing ("3.0.0", siteRoot + previousPath));
    pollAndWait();
    EXPECT_TRUE (cvn::updateAvailable());
    EXPECT_EQ (cvn::updateUrl(), siteRoot + previousPath);
    EXPECT_FALSE (list().exists());
}

// The stamp of the last download start decides across processes: within a day nothing is
// fetched; a day old, from the future or unreadable, a download starts at once.
TEST_F (UpdateDownload, TheStampAllowsOneDownloadADay)
{
    struct Case
    {
        const char* what;
        juce::String stampText;
        int downloads;
    };
    const Case cases[] = {
        { "an hour ago", juce::String (hoursAgo (1.0)), 0 },
        { "23 hours ago", juce::String (hoursAgo (23.0)), 0 },
        { "25 hours ago", juce::String (hoursAgo (25.0)), 1 },
        { "in the future", juce::String (hoursAgo (-2.0)), 1 },
        { "unreadable", "not a time", 1 },
        { "zero", "0", 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        cvn::testing::resetProcessState();
        LocalHttpServer server (Behaviour::answer, 200, listPublishing ("1.3.0", "").toStdString());
        useRoot (server.root());
        writeStamp (c.stampText);
        pollAndWait();
        EXPECT_EQ (server.requests(), c.downloads);
        EXPECT_EQ (cvn::updateAvailable(), c.downloads == 1);
    }
}

// Within one process a second download waits an hour even when the stamp would allow it, and a
// poll never starts one while the last is still running.
TEST_F (UpdateDownload, OneProcessDownloadsAtMostOnceAnHour)
{
    LocalHttpServer server (Behaviour::answer, 200, listPublishing ("1.3.0", "").toStdString());
    useRoot (server.root());
    pollAndWait();
    ASSERT_EQ (server.requests(), 1);

    writeStamp (juce::String (hoursAgo (30.0)));
    pollAndWait();
    pollAndWait();
    EXPECT_EQ (server.requests(), 1);
}

TEST_F (UpdateDownload, APollWhileADownloadRunsStartsNoOther)
{
    LocalHttpServer silent (Behaviour::neverAnswer);
    useRoot (silent.root());
    cvn::pollUpdates();
    ASSERT_TRUE (cvn::testing::downloadRunning());
    writeStamp ("0");
    cvn::pollUpdates();
    pollAndWait();
    EXPECT_EQ (silent.requests(), 1);
}

// A list another instance downloaded is applied on the next poll, by its modification time; the
// same file is not applied twice, a rewritten one is.
TEST_F (UpdateDownload, ACachedListIsPickedUpByItsModificationTime)
{
    LocalHttpServer server (Behaviour::answer, 200, "{}");
    useRoot (server.root());
    writeStamp (juce::String (hoursAgo (0.5)));
    ASSERT_TRUE (list().replaceWithText (listPublishing ("1.5.0", siteRoot + "from-cache")));

    pollAndWait();
    EXPECT_EQ (server.requests(), 0);
    EXPECT_TRUE (cvn::updateAvailable());
    EXPECT_EQ (cvn::updateUrl(), siteRoot + "from-cache");

    cvn::applyVersionDocument ("{}"); // something else cleared the result since
    pollAndWait();
    EXPECT_FALSE (cvn::updateAvailable()) << "an unchanged file is not applied again";

    ASSERT_TRUE (list().replaceWithText (listPublishing ("1.1.0", siteRoot + "withdrawn")));
    ASSERT_TRUE (list().setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5)));
    cvn::applyVersionDocument (listPublishing ("2.0.0", siteRoot));
    pollAndWait();
    EXPECT_FALSE (cvn::updateAvailable()) << "a withdrawn version clears the flag";
    EXPECT_EQ (cvn::updateUrl(), siteRoot + "withdrawn");
}
