#pragma once

// Whether a newer version has been published. At most once a day, shared by every instance in
// every host on the machine, a background thread downloads the maker's small version list, keeps a
// copy in the maker's folder, and compares the version published for this product with our own.
// The result is process-wide; the editor's corner layer reads it on its timer.

#include <juce_events/juce_events.h>

#include <atomic>
#include <limits>
#include <memory>

namespace cvn
{
// The maker's site root: a secure address ending in "/". A build setting; the default lies under
// the reserved .invalid domain, which never resolves, so an unconfigured build fails quietly and
// keeps the previous result, exactly as with no network.
#ifndef EMBERFORGE_SITE_ROOT
 #define EMBERFORGE_SITE_ROOT "https://corvenne.invalid/"
#endif

constexpr const char* siteRoot = EMBERFORGE_SITE_ROOT;

namespace detail
{
constexpr bool startsWith (const char* text, const char* prefix)
{
    for (; *prefix != 0; ++text, ++prefix)
        if (*text != *prefix)
            return false;
    return true;
}

constexpr bool endsWithSlash (const char* text)
{
    const char* last = text;
    for (; *text != 0; ++text)
        last = text;
    return *last == '/';
}
} // namespace detail

static_assert (detail::startsWith (EMBERFORGE_SITE_ROOT, "https://") && detail::endsWithSlash (EMBERFORGE_SITE_ROOT),
               "the site root must be an https address ending in \"/\"");

// This product's version as the check compares it.
constexpr const char* ownVersion = "1.2.0";

// -1, 0 or 1: a older than, equal to or newer than b, token by token at the dots ("1.2" = "1.2.0").
int compareVersions (const juce::String& a, const juce::String& b);

// Takes a version list: sets the address the badge leads to (always on the site) and the flag.
void applyVersionDocument (const juce::String& text);

// Message thread: applies a cache file another instance wrote, and may start a download.
void pollUpdates();

bool updateAvailable();
juce::String updateUrl();

// The root in use: the build's site root, unless the tests pointed the check elsewhere.
juce::String siteRootInUse();

// The maker's folder for this user, where the check keeps its files (and the user presets live):
// the user's application data folder's "Corvenne Studio", unless the tests pointed it elsewhere.
juce::File vendorFolder();

// The message-thread timer that polls every ten minutes while any instance exists: every
// processor holds one reference; the first creates it, the last one's release stops it.
class StateTimer : public juce::Timer
{
public:
    static constexpr int intervalMs = 600000;
    static std::shared_ptr<StateTimer> acquire();
    // The last instance going stops a running download: left for module unload, the thread could
    // outlive the framework's own process-wide state that the download uses.
    ~StateTimer() override;

private:
    void timerCallback() override { pollUpdates(); }
};

namespace rel
{
// The download thread: one per loaded module, stopped at unload.
class FetchThread : public juce::Thread
{
public:
    static constexpr int connectionTimeoutMs = 10000;
    static constexpr int stopTimeoutMs = 12000;

    FetchThread() : juce::Thread ("cvn-c") {}
    ~FetchThread() override { stopThread (stopTimeoutMs); }

    void run() override;
};
} // namespace rel

// Where the check talks to and keeps its files, and a way back to a fresh process state: for the
// tests and the test probe, which use a local server and a temporary folder instead of the real
// site and the user's folder.
namespace testing
{
struct Site
{
    juce::String root;
    juce::File vendorFolder;
};

void useSite (const Site& site);
Site site();
// Waits for a running download, then forgets the result, the cache time and the last poll.
void resetProcessState();
bool downloadRunning();
} // namespace testing
} // namespace cvn
