/*
 * Finds out whether a newer version is published and keeps the answer for the whole process. A
 * poll on the message thread first applies the cached list if its file has changed, then starts a
 * download when both the process's hourly limit and the daily stamp file allow it. The download
 * thread checks what it received, rewrites the cache and applies the same text itself. Both paths
 * end in applyVersionDocument, which stores an address under a lock and an atomic flag for the
 * message thread to read.
 */
#include "UpdateCheck.h"

namespace cvn
{
namespace
{
constexpr const char* productKey = "emberforge";
constexpr const char* listFileName = "rv.dat";
constexpr const char* stampFileName = "rs.dat";
constexpr const char* listPath = "versions.json";

constexpr double pollSpacingMs = 3600000.0;   // one download start per process per hour at most
constexpr juce::int64 dayMs = 86400000;       // and one per machine per day
constexpr int maxRedirects = 5;

// A version list is a few hundred bytes. Anything far larger, or nested far deeper, is not one:
// reading it whole could exhaust memory and the recursive parser could exhaust the stack.
constexpr size_t maxDocumentBytes = 1 << 20;
constexpr int maxNesting = 64;

juce::File defaultVendorFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Corvenne Studio");
}

struct ProcessState
{
    std::atomic<bool> updateAvailable { false };
    juce::CriticalSection updateUrlLock;
    juce::String updateUrl;

    juce::CriticalSection siteLock;
    testing::Site site { siteRoot, defaultVendorFolder() };

    // Message thread only.
    juce::int64 lastCacheModifiedMs = 0;
    // Far enough in the past that the first poll passes the hourly limit whatever the counter
    // reads.
    double lastPollStartMs = -1e18;

    // Declared last, so destroyed first at unload: the thread stops while what it writes to lives.
    std::unique_ptr<rel::FetchThread> fetchThread;
};

ProcessState& processState()
{
    static ProcessState state;
    return state;
}

// Returns a copy taken under the lock, so a caller keeps a matching root and folder even if
// useSite replaces them meanwhile.
testing::Site currentSite()
{
    auto& s = processState();
    const juce::ScopedLock lock (s.siteLock);
    return s.site;
}

// Counts open brackets in a flat loop, before the recursive parser sees the text. Brackets inside
// strings don't count, and an escaped quote doesn't end a string. 64 levels pass; the 65th returns
// true.
bool nestsTooDeeply (const juce::String& text)
{
    int depth = 0;
    bool inString = false, escaped = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > maxNesting)
                return true;
        }
        else if (c == ']' || c == '}')
            --depth;
    }
    return false;
}

// Gives an empty var for text that is too large, too deep or not valid JSON, so callers need only
// test the result with isJsonObject.
juce::var parsedDocument (const juce::String& text)
{
    if (text.getNumBytesAsUTF8() > maxDocumentBytes || nestsTooDeeply (text))
        return {};
    return juce::JSON::parse (text);
}

// The framework's isObject() also holds for a list; only a real object counts here.
bool isJsonObject (const juce::var& v) { return v.getDynamicObject() != nullptr; }

// The file's text when it is a plausible size for what we keep in it, else empty.
juce::String smallFileText (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() > juce::int64 (maxDocumentBytes))
        return {};
    return file.loadFileAsString();
}

// Reads digits up to the first other character: "12b" gives 12, while "" and "b12" give 0. Capping
// each step at a tenth of the type's maximum, less 10, keeps the next multiplication by ten plus a
// digit from overflowing.
juce::int64 leadingInteger (const juce::String& token)
{
    constexpr juce::int64 saturated = std::numeric_limits<juce::int64>::max() / 10 - 10;
    juce::int64 value = 0;
    for (auto p = token.getCharPointer(); ! p.isEmpty() && juce::CharacterFunctions::isDigit (*p); ++p)
        value = std::min (saturated, value * 10 + juce::int64 (*p - '0'));
    return value;
}

// Split at every "." keeping the empty tokens between two dots.
juce::StringArray versionTokens (const juce::String& version)
{
    juce::StringArray tokens;
    juce::String token;
    for (auto p = version.getCharPointer(); ! p.isEmpty(); ++p)
    {
        if (*p == '.')
        {
            tokens.add (token);
            token.clear();
        }
        else
            token += juce::String::charToString (*p);
    }
    // The last token has no dot after it, so it is added here even when empty: "1." gives "1" and
    // "".
    tokens.add (token);
    return tokens;
}
} // namespace

int compareVersions (const juce::String& a, const juce::String& b)
{
    const auto left = versionTokens (a.trim()), right = versionTokens (b.trim());
    for (int i = 0; i < std::max (left.size(), right.size()); ++i)
    {
        // Tokens compare as numbers, so "1.10" is newer than "1.9"; a missing token counts as 0.
        const juce::int64 x = i < left.size() ? leadingInteger (left[i]) : 0;
        const juce::int64 y = i < right.size() ? leadingInteger (right[i]) : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

// Text that can't be used isn't ignored: it clears the flag and resets the address to the site
// root. A caller that wants to keep the earlier result must check the text first, as
// FetchThread::run does.
void applyVersionDocument (const juce::String& text)
{
    const auto root = parsedDocument (text);
    const auto product = isJsonObject (root) ? root.getProperty (productKey, {}) : juce::var();

    // Only string members count: a number or a list is no version and no address.
    const auto member = [&] (const char* name) {
        const auto value = isJsonObject (product) ? product.getProperty (name, {}) : juce::var();
        return value.isString() ? value.toString() : juce::String();
    };
    const auto version = member ("version");
    auto url = member ("url").trim();

    const juce::String site = currentSite().root;
    // An empty or foreign address falls back to the root. The root's closing slash matters here:
    // without it, a longer host name beginning with the same letters would match too.
    if (! url.startsWith (site))
        url = site;

    bool available = false;
    // Needs a digit other than zero, because an empty string passes containsOnly. With our own
    // version at 1.2.0, "1.2.1" sets the flag, while "1.2", "0.0" and "1.3.0-beta" don't.
    if (version.containsOnly ("0123456789.") && version.containsAnyOf ("123456789"))
        available = compareVersions (version, ownVersion) > 0;

    auto& s = processState();
    {
        const juce::ScopedLock lock (s.updateUrlLock);
        s.updateUrl = url;
    }
    // Stored after the address, so a reader that sees the flag set by this document finds its
    // address in place.
    s.updateAvailable.store (available);
}

bool updateAvailable() { return processState().updateAvailable.load(); }

juce::String updateUrl()
{
    auto& s = processState();
    const juce::ScopedLock lock (s.updateUrlLock);
    return s.updateUrl;
}

juce::File vendorFolder() { return currentSite().vendorFolder; }

juce::String siteRootInUse() { return currentSite().root; }

void pollUpdates()
{
    auto& s = processState();
    const auto folder = currentSite().vendorFolder;

    const auto list = folder.getChildFile (listFileName);
    if (list.existsAsFile())
    {
        const juce::int64 modified = list.getLastModificationTime().toMilliseconds();
        // Any difference counts, not just a later time, so a file put back with an older date is
        // applied too. The time is noted before reading, so an unusable file isn't read again
        // until it changes.
        if (modified != s.lastCacheModifiedMs)
        {
            s.lastCacheModifiedMs = modified;
            applyVersionDocument (smallFileText (list));
        }
    }

    if (s.fetchThread == nullptr)
        s.fetchThread = std::make_unique<rel::FetchThread>();
    if (s.fetchThread->isThreadRunning())
        return;

    const double now = juce::Time::getMillisecondCounterHiRes();
    if (now - s.lastPollStartMs < pollSpacingMs)
        return;

    const juce::int64 wall = juce::Time::currentTimeMillis();
    const auto stamp = folder.getChildFile (stampFileName);
    if (stamp.existsAsFile())
    {
        const juce::int64 started = smallFileText (stamp).getLargeIntValue();
        // A stamp without a number, or one in the future after the clock was set back, doesn't
        // block. One from 23 hours ago does: 82800000 is below dayMs.
        if (started > 0 && wall >= started && wall - started < dayMs)
            return;
    }

    // Both limits are recorded before the download starts, so a failed attempt uses up the day's
    // try as well. If the stamp can't be written, the hourly limit still holds.
    s.lastPollStartMs = now;
    folder.createDirectory();
    stamp.replaceWithText (juce::String (wall));
    s.fetchThread->startThread();
}

StateTimer::~StateTimer()
{
    // The timer stops first so that no later tick restarts the thread. The thread object stays in
    // the process state, ready for a StateTimer created afterwards.
    stopTimer();
    if (auto& thread = processState().fetchThread)
        thread->stopThread (rel::FetchThread::stopTimeoutMs);
}

// The static pointer is weak, so only the callers' references keep the timer alive; once the last
// is gone, the next call creates a new one.
std::shared_ptr<StateTimer> StateTimer::acquire()
{
    // Message thread only, like every processor's construction.
    static std::weak_ptr<StateTimer> shared;
    if (auto existing = shared.lock())
        return existing;
    auto created = std::make_shared<StateTimer>();
    created->startTimer (intervalMs);
    shared = created;
    return created;
}

namespace rel
{
void FetchThread::run()
{
    const auto site = currentSite();

    int status = 0;
    const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                             .withConnectionTimeoutMs (connectionTimeoutMs)
                             .withNumRedirectsToFollow (maxRedirects)
                             .withStatusCode (&status);

    juce::String text;
    if (auto stream = juce::URL (site.root + listPath).createInputStream (options))
    {
        juce::MemoryBlock body;
        // Asks for one byte over the limit, so an oversized body shows itself by its length and is
        // rejected below without being read to its end.
        stream->readIntoMemoryBlock (body, ssize_t (maxDocumentBytes) + 1);
        stream.reset();
        if (status == 200 && body.getSize() <= maxDocumentBytes)
            text = juce::String::fromUTF8 (static_cast<const char*> (body.getData()), int (body.getSize()));
    }

    // A failed download leaves the text empty, which is no JSON object, so the cache file and the
    // earlier result stay as they were.
    if (threadShouldExit() || ! isJsonObject (parsedDocument (text)))
        return;

    site.vendorFolder.createDirectory();
    site.vendorFolder.getChildFile (listFileName).replaceWithText (text, false, false, "\r\n");
    applyVersionDocument (text);
}
} // namespace rel

namespace testing
{
void useSite (const Site& site)
{
    auto& s = processState();
    const juce::ScopedLock lock (s.siteLock);
    s.site = site;
}

Site site() { return currentSite(); }

// The wait comes first, as a download still running would store its result after the clearing. The
// site in use and the files on disk stay, so the next poll applies an existing cache again and
// still obeys the daily stamp.
void resetProcessState()
{
    auto& s = processState();
    if (s.fetchThread != nullptr)
        s.fetchThread->waitForThreadToExit (-1);
    s.lastCacheModifiedMs = 0;
    s.lastPollStartMs = -1e18;
    {
        const juce::ScopedLock lock (s.updateUrlLock);
        s.updateUrl.clear();
    }
    s.updateAvailable.store (false);
}

bool downloadRunning()
{
    auto& s = processState();
    return s.fetchThread != nullptr && s.fetchThread->isThreadRunning();
}
} // namespace testing
} // namespace cvn
