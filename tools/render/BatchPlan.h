#pragma once

// What a batch will do, worked out and checked before any file is rendered: the inputs found,
// recognised by their content, and the output each one is written to.

#include "RenderOptions.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <vector>

struct BatchItem
{
    juce::File input, output;
    juce::int64 bytes = 0;   // the input's size, which the progress line counts in
};

struct BatchPlan
{
    juce::File outputFolder;
    std::vector<BatchItem> items;     // in batch order: inputs as given, folders' files sorted by path
    std::vector<juce::File> notAudio; // files that are no WAV, AIFF or FLAC, skipped
    std::vector<std::string> unnamable; // found under a folder with a name that is not UTF-8, which
                                        // the framework's files cannot open: each fails
};

// Whether the file's first bytes are those of a WAV, AIFF or FLAC file. A file that cannot be read
// counts as audio, so that its render fails and says why instead of the file passing unnoticed.
bool looksLikeAudio (const juce::File& file);

// The plan, or nothing with the reason in `error` when the batch must be refused as a whole: an
// input that is missing, names that collide, an output that would replace an input or land
// outside the output folder. `engineName` is what {engine} stands for.
std::optional<BatchPlan> planBatch (const BatchOptions& batch, const RenderOptions& options, const std::string& engineName,
                                    std::string& error);

// A pattern's output name for one input, relative to the output folder; empty, with the reason in
// `error`, when it would not name a file inside that folder.
struct NameFields
{
    std::string stem, dir, preset, engine, index;
};
std::string expandNamePattern (const std::string& pattern, const NameFields& fields, std::string& error);
