#pragma once

// Headless Ardour 7 as the DAW tests drive it: EmberforgeSession.lua run by ardour7-lua on the
// Dummy backend, on a new session and again on the saved one. Everything runs with a HOME (and XDG
// folders) of its own that holds links to the built bundles, the VST3 cache Ardour reads and our
// export preset, so nothing of the user's own Ardour set-up is read or written.

#include "host/WavFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

enum class PluginFormat { vst3, lv2 };

const char* formatName (PluginFormat format); // "VST3", "LV2": what the Lua script takes

struct ProcessResult
{
    int exitCode = -1;      // -1 when it did not exit by itself
    int signal = 0;         // the signal that ended it, 0 when it exited
    bool timedOut = false;
    std::string output;     // standard output and error

    // The "emberforge: KEY ..." lines the Lua script printed, by key, in order.
    std::vector<std::string> reports (const std::string& key) const;
    std::string describe() const;
};

// Ardour 7.3 can crash on its way out after a completed export. A run counts when it exited with
// status 0, or when a signal ended it only after it printed `doneMarker` and left `exported` a
// complete float WAV of `channels` x `frames`. Any other end fails, whatever the run wrote.
::testing::AssertionResult finishedAfterExport (const ProcessResult& run, const std::string& doneMarker,
                                                const juce::File& exported, int channels, int frames);

// The same for a run whose work is a saved session: a signal after `doneMarker` counts only with
// the session file `saved` there and not empty.
::testing::AssertionResult finishedAfterSaving (const ProcessResult& run, const std::string& doneMarker, const juce::File& saved);

// Whether the file is a 32-bit float WAV whose chunks are all there: header sizes that match the
// file, and a data chunk of exactly channels x frames samples.
::testing::AssertionResult completeFloatWav (const juce::File& file, int channels, int frames);

class ArdourHost
{
public:
    static constexpr double sampleRate = 48000.0;

    // Set up once per test program, in a temporary folder removed at exit. Empty error when usable.
    static ArdourHost& shared();
    const std::string& setupError() const { return error; }

    // A fresh copy of an empty saved session with one track of `inputs` inputs and two outputs.
    juce::File newSession (int inputs);
    static const char* sessionName() { return "emberforge"; }

    // Puts `input` on the track as one region at the start of the timeline, one mono file per
    // channel in the session's own audio folder, and makes the session range its length.
    ::testing::AssertionResult placeInput (const juce::File& session, const juce::AudioBuffer<float>& input);

    // Loads the session, inserts the plug-in, runs the steps, exports to `folder`/export.wav, saves.
    ProcessResult play (const juce::File& session, PluginFormat format, const std::vector<std::string>& steps,
                        const juce::File& folder);

    // A fresh Ardour loads the saved session alone (its plug-in from the saved state), runs the
    // steps and exports it to `folder`/export.wav, as 32-bit float.
    ProcessResult exportSaved (const juce::File& session, PluginFormat format, const std::vector<std::string>& steps,
                               const juce::File& folder);

    juce::File scratchFolder (const std::string& name);

private:
    ArdourHost();
    ~ArdourHost();
    ProcessResult run (const std::vector<std::string>& args, const juce::File& log, std::chrono::seconds limit);
    // Ardour 7.3 now and then hangs for good as an export starts (its butler never finishes the
    // locate). Such a run is stopped and run again, twice at most, and each time is reported; a
    // run that ends in any other way, a crash included, is taken as it is.
    ProcessResult runArdour (const std::vector<std::string>& args, const juce::File& log);
    bool makeHome();

    juce::File root;
    juce::File home, templates;
    std::map<int, juce::File> emptySessions;
    int sessionCount = 0;
    std::string error;
};

// Stereo material whose channels differ (a shared tone at different levels, independent noise),
// so that a swapped, dropped or summed channel shows.
juce::AudioBuffer<float> differingChannels (int samples);


// Largest absolute difference per channel over the shorter of the two lengths, from `from` on.
float maxDifference (const juce::AudioBuffer<float>& a, int channelA, const juce::AudioBuffer<float>& b, int channelB,
                     int from = 0, int to = -1);
