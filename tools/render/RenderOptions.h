#pragma once

// Command line of emberforge-render: parsed and resolved against the engine, parameter and preset
// tables, so that every name and value is known to be good before any file is touched.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class RenderCommand { render, savePreset, help, version, listEngines, listParams, listPresets };

enum class OutputFormat { pcm16, pcm24, float32 };

struct ParamAssignment
{
    int paramIndex;   // into paramTable()
    float value;      // real units, already within the parameter's range
};

// Many inputs rendered with the same settings into one folder (given by -o).
struct BatchOptions
{
    std::vector<std::string> inputs;            // files, and with `recursive` folders
    std::string outputFolder;
    bool recursive = false;
    std::string namePattern = "{stem}.wav";     // see nameFields()
    bool skipExisting = false;
    int jobs = 0;                               // files rendered at once; 0: one per core
    std::string reportPath;                     // JSON lines; "-" for standard output, empty for none
};

constexpr int maxJobs = 256;

struct RenderOptions
{
    RenderCommand command = RenderCommand::render;
    std::string inputPath, outputPath;
    std::optional<int> preset;          // bank index
    std::string presetFile;             // a user preset file, applied where a factory preset is
    std::vector<float> presetValues;    // its settings, once read (every parameter, table order)
    std::string savePresetPath;         // --save-preset: write the settings there, render nothing
    std::string presetName, presetCategory;
    std::optional<int> engine;          // engine index
    std::vector<ParamAssignment> assignments;
    std::optional<int> oversampling;    // "oversample" choice index, 0 to 3
    int blockSize = 512;
    OutputFormat format = OutputFormat::pcm24;
    bool quiet = false;
    std::optional<BatchOptions> batch;  // set when the command line names an output folder
};

struct ParseResult
{
    RenderOptions options;
    std::string error;                  // empty when the command line is good
    std::vector<std::string> warnings;  // values that were clamped

    bool ok() const { return error.empty(); }
};

constexpr int maxBlockSize = 65536;

// Arguments without the program name.
ParseResult parseArguments (const std::vector<std::string>& args);

// Lookups shared with the listings. Each returns nothing when the text matches no entry.
std::optional<int> findEngineByText (std::string_view text);      // name (any case, spaces optional) or index
std::optional<int> findParamById (std::string_view id);           // exact ID, else the one ID equal ignoring case
std::string presetTitle (int bankIndex);                          // "Engine / Category / Name"
std::string oversamplingName (int choiceIndex);
std::string numberText (double value);                            // shortest plain form: 0.707, 48000

// The fields a --name pattern may use, each written "{field}".
const std::vector<std::string>& nameFields();

std::string usageText();
