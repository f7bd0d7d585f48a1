#pragma once

#include "RenderOptions.h"

#include <cstdint>
#include <functional>
#include <string>

// What the processor actually runs with, as the user should see it.
struct RenderSettings
{
    std::string engine;
    std::string oversampling;
    int latencySamples = 0;
    std::string preset;             // empty when none was applied
    double sampleRate = 0.0;
    int channels = 0;
    std::int64_t lengthInSamples = 0;   // what the input really holds, whatever its header says
};

struct RenderCallbacks
{
    std::function<void (const RenderSettings&)> settingsChosen;
    std::function<void (double fractionDone)> progress;
    std::function<void (const std::string&)> warning;   // the render goes on
    std::function<void (float gainDb)> autoGainApplied; // once done, with Auto Gain on: its gain at the end
    std::function<bool()> stopRequested;                 // asked once a block; true abandons the render

    // The input's samples as read, before processing, and the output's as written.
    std::function<void (const float* const* samples, int channels, int count)> inputRead, outputWritten;
};

// Renders options.inputPath into options.outputPath. Returns the reason for failing, empty when
// the output is in place. The framework must be initialised on the calling thread.
std::string renderFile (const RenderOptions& options, const RenderCallbacks& callbacks);

// The name of the engine these settings select, as a render with them reports it.
std::string selectedEngineName (const RenderOptions& options);
// --save-preset: applies the settings as a render would and writes them as a user preset file
// (through a temporary file moved into place). Returns the reason for failing, empty when written.
std::string savePresetFile (const RenderOptions& options);
