#pragma once

// The test programs never read or write the user's own settings: the plug-in keeps its update
// check's files in the maker's folder under the home folder, so each run gets a home of its own,
// made before the framework first asks for it and removed at exit.

#include <juce_core/juce_core.h>

#include <cstdlib>

class PrivateHome
{
public:
    PrivateHome()
    {
        folder = juce::File::createTempFile ("home");
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~PrivateHome() { folder.deleteRecursively(); }

    juce::File path() const { return folder; }

private:
    juce::File folder;
};
