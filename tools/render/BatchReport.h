#pragma once

// What a batch tells a pipeline about each input: one JSON object per line.

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Peak and RMS over every sample of every channel.
struct SignalLevels
{
    double peak = 0.0, sumOfSquares = 0.0;
    std::int64_t samples = 0;

    void add (const float* const* channels, int numChannels, int count);
    double rms() const;
};

enum class ItemStatus { rendered, skipped, failed, interrupted };

struct ItemOutcome
{
    std::string input, output;   // output empty when none was planned
    ItemStatus status = ItemStatus::failed;
    std::string reason;          // why it was skipped or failed
    std::string engine, oversampling;
    double sampleRate = 0.0;
    int channels = 0;
    std::int64_t frames = -1;    // -1 when not known
    std::optional<SignalLevels> in, out;
    std::vector<std::string> warnings;
};

const char* statusName (ItemStatus status);

// A JSON string literal, quotes included. Bytes that are not UTF-8 (file names may hold any)
// become U+FFFD, so that every line stays valid JSON.
std::string jsonString (std::string_view text);

std::string reportLine (const ItemOutcome& outcome);

bool isValidUtf8 (std::string_view text);

// The report file: lines from every worker, each whole and flushed as it is written.
class ReportWriter
{
public:
    // "-" writes to standard output. False, with the reason, when the file cannot be made.
    bool open (const std::string& path, std::string& error);
    void write (const ItemOutcome& outcome);
    bool close();   // false when a write failed
    ~ReportWriter();

private:
    std::mutex lock;
    std::FILE* file = nullptr;
    bool ownsFile = false, failed = false;
};
