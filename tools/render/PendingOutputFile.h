#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// A file written beside its target and moved into place only when complete, so that a failed or
// interrupted render never leaves half a file or destroys the file it was to replace.
class PendingOutputFile
{
public:
    explicit PendingOutputFile (const juce::File& target);
    ~PendingOutputFile();   // removes the temporary file unless it was committed

    // Creates the temporary file; nullptr (with the reason in `failure`) when the folder refuses it.
    std::unique_ptr<juce::FileOutputStream> open (juce::String& failure);

    const juce::File& temporaryFile() const { return temporary; }

    // Moves the finished file over the target; call only after every stream on it is closed.
    bool commit();

    // Whether a file name is one this class gives its temporary files.
    static bool isTemporaryName (const juce::String& fileName);

    JUCE_DECLARE_NON_COPYABLE (PendingOutputFile)

private:
    juce::File target, temporary;
    int slot = -1;   // where the signal handler finds the temporary file's path
    bool committed = false;
};

// The most temporary files that can be pending at once (one per worker).
constexpr int maxPendingOutputFiles = 256;

// SIGINT, SIGTERM and SIGHUP remove every pending temporary file before the program ends by the
// signal.
void removePendingOutputOnInterrupt();

// For many files at once: the first of those signals only asks the program to stop (see
// interruptSignal), so that the workers finish or abandon their files themselves; a second one
// removes the pending files and ends the program at once, as above.
void stopGracefullyOnInterrupt();

// The signal that asked the program to stop, 0 while none has.
int interruptSignal();

// Ends the program by the signal that asked it to stop, as a shell expects of an interrupted program.
[[noreturn]] void endByInterruptSignal();
