#pragma once

// Running the built emberforge-render and making and reading the audio files it works on.

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <string>
#include <vector>

struct RunResult
{
    int exitCode = -1;          // -1 when the program did not exit normally
    int signal = 0;             // the signal that ended it, 0 when it exited
    bool timedOut = false;      // killed for running past its time limit
    std::string out, err;
    long maxResidentKb = 0;     // the program's peak memory
};

struct RunOptions
{
    std::chrono::milliseconds timeLimit { 0 };   // 0: none
    // As root, run without the capabilities that let root pass over file permissions, so that a
    // file or folder the permissions close is closed to the program too (Linux only).
    bool withFilePermissions = false;
};

// Runs the program with the arguments in `folder` (its working directory).
RunResult runRender (const juce::File& folder, const std::vector<std::string>& args, const RunOptions& options = {});

// Runs another program (found on PATH) the same way, e.g. a shell or a job runner driving the renderer.
RunResult runProgram (const juce::File& folder, const std::vector<std::string>& words, const RunOptions& options = {});

// The path of the built program under test.
std::string renderProgramPath();

// Whether runRender can make file permissions apply to the program: true for an ordinary user,
// and for root where the capabilities can be dropped.
bool filePermissionsCanApply();

// Runs it on a pseudo-terminal (standard output and error both on it) and returns what it printed.
RunResult runRenderOnTerminal (const juce::File& folder, const std::vector<std::string>& args);

// Starts it without waiting; output goes nowhere.
int startRender (const juce::File& folder, const std::vector<std::string>& args);
RunResult waitForRender (int processId);

enum class Container { wav, aiff, flac };

// A deterministic test signal: a sine per channel (997 Hz left, 1499 Hz right) plus a little
// noise, at about -6 dBFS.
juce::AudioBuffer<float> testSignal (int channels, int samples, double sampleRate, bool withNoise = true);

bool writeAudio (const juce::File& file, const juce::AudioBuffer<float>& signal, double sampleRate,
                 Container container = Container::wav, int bits = 24, bool floatingPoint = false);

struct AudioFile
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    bool isFloat = false;
    juce::String formatName;
};

// Reads any WAV, AIFF or FLAC file; false when it cannot.
bool readAudio (const juce::File& file, AudioFile& result);

// Largest absolute sample difference over the common channels and length.
float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from = 0, int skipAtEnd = 0);

// The integer after "latency:" in the program's settings, -1 when it did not print one.
int printedLatency (const std::string& out);
std::string printedSetting (const std::string& out, const std::string& key);

// The lines of a listing that are not its "#" header.
std::vector<std::string> dataRows (const std::string& listing);

// File names in a folder, sorted.
std::vector<std::string> fileNames (const juce::File& folder);

// Whether a render started in the folder has begun writing: its temporary output file is there.
bool writesItsTemporaryFile (const juce::File& folder);
