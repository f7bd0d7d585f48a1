#include "PendingOutputFile.h"

#include <csignal>
#include <cstring>
#if JUCE_WINDOWS
 #include <io.h>
 #define unlink _unlink
#else
 #include <unistd.h>
#endif

namespace
{
// The signal handler may only touch plain memory and call async-signal-safe functions.
char pendingPath[4096];
volatile std::sig_atomic_t hasPendingPath = 0;

void setPendingPath (const juce::File& file)
{
    hasPendingPath = 0;
    const auto path = file.getFullPathName().toStdString();
    if (path.size() >= sizeof (pendingPath))
        return;
    std::memcpy (pendingPath, path.c_str(), path.size() + 1);
    hasPendingPath = 1;
}

// C linkage, as a signal handler has; static, as it is no one else's.
extern "C" {
static void removePendingAndDie (int signalNumber)
{
    if (hasPendingPath != 0)
        ::unlink (pendingPath);
    std::signal (signalNumber, SIG_DFL);
    std::raise (signalNumber);
}
}
} // namespace

PendingOutputFile::PendingOutputFile (const juce::File& targetFile) : target (targetFile)
{
    const auto folder = target.getParentDirectory();
    do
        temporary = folder.getChildFile (target.getFileName() + ".emberforge-"
                                         + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()) + ".tmp");
    while (temporary.exists());
}

PendingOutputFile::~PendingOutputFile()
{
    if (! committed)
        temporary.deleteFile();
    hasPendingPath = 0;
}

std::unique_ptr<juce::FileOutputStream> PendingOutputFile::open (juce::String& failure)
{
    setPendingPath (temporary);
    auto stream = std::make_unique<juce::FileOutputStream> (temporary);
    if (stream->failedToOpen())
    {
        failure = stream->getStatus().getErrorMessage();
        return nullptr;
    }
    return stream;
}

bool PendingOutputFile::commit()
{
    committed = temporary.replaceFileIn (target);   // a rename: the old target stays whole until then
    if (committed)
        hasPendingPath = 0;
    return committed;
}

void removePendingOutputOnInterrupt()
{
    std::signal (SIGINT, removePendingAndDie);
    std::signal (SIGTERM, removePendingAndDie);
#ifdef SIGHUP
    std::signal (SIGHUP, removePendingAndDie);
#endif
}
