/*
 * Writes output under a random temporary name next to its target and renames it at the end, while
 * a process-wide table of slots tells the signal handlers which temporary files to delete. A file
 * goes through open, writing and commit, and the destructor clears up what was not committed. Of
 * the two signal modes, one deletes and dies at once, the other records the first signal for the
 * program to ask about.
 */
#include "PendingOutputFile.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#if JUCE_WINDOWS
 #include <io.h>
 #define unlink _unlink
#else
 #include <unistd.h>
#endif

namespace
{
// The signal handler may only touch plain memory and lock-free atomics and call async-signal-safe
// functions. A slot's path is written while the slot reads as free and published after.
constexpr size_t maxPathBytes = 4096;
char pendingPaths[maxPendingOutputFiles][maxPathBytes];
std::atomic<int> slotState[maxPendingOutputFiles];   // 0 free, 1 being filled, 2 holds a pending path
static_assert (std::atomic<int>::is_always_lock_free, "the signal handler reads these");

std::atomic<int> stopSignal { 0 };
std::atomic<bool> graceful { false };
static_assert (std::atomic<bool>::is_always_lock_free, "the signal handler reads this");

// Returns -1 when the path with its closing zero does not fit or every slot is taken. open()
// carries on even so, but a signal then cannot remove that file.
int claimSlot (const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();
    if (path.size() >= maxPathBytes)
        return -1;
    for (int s = 0; s < maxPendingOutputFiles; ++s)
    {
        int expected = 0;
        // The exchange from 0 to 1 lets just one worker win a slot, and the handler skips it until
        // 2 is stored.
        if (slotState[s].compare_exchange_strong (expected, 1))
        {
            std::memcpy (pendingPaths[s], path.c_str(), path.size() + 1);
            slotState[s].store (2);
            return s;
        }
    }
    return -1;
}

void releaseSlot (int& slot)
{
    if (slot >= 0)
        slotState[slot].store (0);
    slot = -1;
}

void removeEveryPendingFile()
{
    for (int s = 0; s < maxPendingOutputFiles; ++s)
        if (slotState[s].load() == 2)
            ::unlink (pendingPaths[s]);
}

extern "C" void removePendingAndDie (int signalNumber);
extern "C" void askToStop (int signalNumber);

extern "C" void removePendingAndDie (int signalNumber)
{
    removeEveryPendingFile();
    // The default action must be back before the raise, or the signal would come to this handler
    // again.
    std::signal (signalNumber, SIG_DFL);
    std::raise (signalNumber);
}

extern "C" void askToStop (int signalNumber)
{
    int none = 0;
    // The exchange succeeds only for the first signal. SIGINT followed by SIGTERM leaves SIGINT
    // recorded, and the failed second exchange ends the program by SIGTERM.
    if (! stopSignal.compare_exchange_strong (none, signalNumber) || ! graceful.load())
        removePendingAndDie (signalNumber);
}

void installHandler (void (*handler) (int))
{
    std::signal (SIGINT, handler);
    std::signal (SIGTERM, handler);
#ifdef SIGHUP
    std::signal (SIGHUP, handler);
#endif
}

// Temporary names differ by a random part; workers draw theirs side by side.
juce::String randomSuffix()
{
    static std::mutex lock;
    // The system Random is one shared object without locking of its own.
    const std::lock_guard<std::mutex> held (lock);
    return juce::String::toHexString (juce::Random::getSystemRandom().nextInt());
}

const char* const temporaryMark = ".emberforge-";
const char* const temporaryExtension = ".tmp";
} // namespace

PendingOutputFile::PendingOutputFile (const juce::File& targetFile) : target (targetFile)
{
    const auto folder = target.getParentDirectory();
    do
        temporary = folder.getChildFile (target.getFileName() + temporaryMark + randomSuffix() + temporaryExtension);
    while (temporary.exists());
}

PendingOutputFile::~PendingOutputFile()
{
    // Deleted before the slot is released, so that a signal in between still finds the path.
    if (! committed)
        temporary.deleteFile();
    releaseSlot (slot);
}

std::unique_ptr<juce::FileOutputStream> PendingOutputFile::open (juce::String& failure)
{
    releaseSlot (slot);
    slot = claimSlot (temporary);   // before the file exists, so that no signal can miss it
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
    // After a failed move the slot stays claimed and the destructor deletes the file.
    if (committed)
        releaseSlot (slot);
    return committed;
}

bool PendingOutputFile::isTemporaryName (const juce::String& fileName)
{
    return fileName.endsWith (temporaryExtension) && fileName.contains (temporaryMark);
}

void removePendingOutputOnInterrupt()
{
    graceful = false;
    installHandler (removePendingAndDie);
}

void stopGracefullyOnInterrupt()
{
    // Set before the handler goes in, or a signal in between would end the program at once.
    graceful = true;
    installHandler (askToStop);
}

int interruptSignal() { return stopSignal.load(); }

void endByInterruptSignal()
{
    const int signalNumber = stopSignal.load();
    removeEveryPendingFile();
    std::signal (signalNumber, SIG_DFL);
    std::raise (signalNumber);
    // Reached only if the raise returns; SIGINT, number 2, then gives status 130.
    std::_Exit (128 + signalNumber);
}
