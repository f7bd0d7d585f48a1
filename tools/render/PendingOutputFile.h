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

    JUCE_DECLARE_NON_COPYABLE (PendingOutputFile)

private:
    juce::File target, temporary;
    bool committed = false;
};

// SIGINT, SIGTERM and SIGHUP remove the pending temporary file before the program ends by the signal.
void removePendingOutputOnInterrupt();
