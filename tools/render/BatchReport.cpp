/*
 * Measures signal levels and turns the outcome of each input into one line of JSON, written to a
 * file or standard output. reportLine builds a line from addField, with text passed through
 * jsonString and figures through number, so odd file names and values still give valid JSON.
 * ReportWriter is opened once, written to by several threads under its own lock, and closed after
 * the last of them; a failed write is remembered until close returns it.
 */
#include "BatchReport.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

// Adds to the totals, so a signal can be passed block by block. A NaN sample leaves the peak as it
// was but makes the sum NaN, and the RMS is then reported as null.
void SignalLevels::add (const float* const* channels, int numChannels, int count)
{
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < count; ++i)
        {
            const double v = double (channels[c][i]);
            peak = std::max (peak, std::abs (v));
            sumOfSquares += v * v;
        }
    samples += std::int64_t (numChannels) * count;
}

// Samples 1, -1, 0, 0 give sqrt (2 / 4), about 0.707; no samples give 0 instead of a division by
// zero.
double SignalLevels::rms() const { return samples > 0 ? std::sqrt (sumOfSquares / double (samples)) : 0.0; }

const char* statusName (ItemStatus status)
{
    switch (status)
    {
        case ItemStatus::rendered: return "rendered";
        case ItemStatus::skipped: return "skipped";
        case ItemStatus::interrupted: return "interrupted";
        case ItemStatus::failed: break;
    }
    return "failed";
}

namespace
{
// The length of the well-formed UTF-8 sequence at `at`, 0 when it is not one.
size_t utf8Length (std::string_view text, size_t at)
{
    const auto byte = [&] (size_t i) { return (unsigned char) text[i]; };
    const unsigned char lead = byte (at);
    size_t length = 0;
    // `minimum` is the smallest code a length may carry, so overlong forms are refused: C0 80
    // decodes to 0, below 0x80. C3 A9 gives (3 << 6) | 0x29 = 0xE9 and passes with length 2.
    unsigned minimum = 0, code = 0;
    if (lead < 0x80) return 1;
    if ((lead & 0xe0) == 0xc0) { length = 2; minimum = 0x80; code = lead & 0x1fu; }
    else if ((lead & 0xf0) == 0xe0) { length = 3; minimum = 0x800; code = lead & 0x0fu; }
    else if ((lead & 0xf8) == 0xf0) { length = 4; minimum = 0x10000; code = lead & 0x07u; }
    else return 0;
    // Must come before the loop, which would otherwise read past the end of text cut off in
    // mid-sequence.
    if (at + length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i)
    {
        if ((byte (at + i) & 0xc0) != 0x80)
            return 0;
        code = (code << 6) | (byte (at + i) & 0x3fu);
    }
    const bool surrogate = code >= 0xd800 && code <= 0xdfff;
    return code < minimum || code > 0x10ffff || surrogate ? 0 : length;
}

std::string number (double value)
{
    // JSON has no way to write NaN or infinity.
    if (! std::isfinite (value))
        return "null";
    char buffer[32];
    std::snprintf (buffer, sizeof (buffer), "%.9g", value);
    return buffer;
}

// `line` starts as "{", so a size above 1 means that a field is already there and a comma is due.
// The value goes in as it is, so text must have been through jsonString.
void addField (std::string& line, const char* name, const std::string& jsonValue)
{
    line += (line.size() > 1 ? ",\"" : "\"") + std::string (name) + "\":" + jsonValue;
}
} // namespace

std::string jsonString (std::string_view text)
{
    std::string out = "\"";
    for (size_t at = 0; at < text.size();)
    {
        const char c = text[at];
        const auto length = utf8Length (text, at);
        if (length == 0)
        {
            out += "\\ufffd";
            ++at;
            continue;
        }
        if (length > 1)
            out.append (text.substr (at, length));
        else if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if ((unsigned char) c < 0x20 || c == 0x7f)
        {
            char escaped[8];
            std::snprintf (escaped, sizeof (escaped), "\\u%04x", unsigned ((unsigned char) c));
            out += escaped;
        }
        else
            out += c;
        at += length;
    }
    return out + "\"";
}

bool isValidUtf8 (std::string_view text)
{
    for (size_t at = 0, length = 0; at < text.size(); at += length)
        if ((length = utf8Length (text, at)) == 0)
            return false;
    return true;
}

std::string reportLine (const ItemOutcome& o)
{
    std::string line = "{";
    addField (line, "input", jsonString (o.input));
    addField (line, "output", o.output.empty() ? "null" : jsonString (o.output));
    addField (line, "status", jsonString (statusName (o.status)));
    addField (line, "reason", o.reason.empty() ? "null" : jsonString (o.reason));
    addField (line, "engine", o.engine.empty() ? "null" : jsonString (o.engine));
    addField (line, "oversampling", o.oversampling.empty() ? "null" : jsonString (o.oversampling));
    // These four fields are known together or not at all, and the rate test keeps the division for
    // seconds away from zero. 96000 frames at 48000 give 2.
    const bool known = o.frames >= 0 && o.sampleRate > 0.0;
    addField (line, "sample_rate", known ? number (o.sampleRate) : "null");
    addField (line, "channels", known ? std::to_string (o.channels) : "null");
    addField (line, "frames", known ? std::to_string (o.frames) : "null");
    addField (line, "seconds", known ? number (double (o.frames) / o.sampleRate) : "null");
    addField (line, "peak_in", o.in ? number (o.in->peak) : "null");
    addField (line, "rms_in", o.in ? number (o.in->rms()) : "null");
    addField (line, "peak_out", o.out ? number (o.out->peak) : "null");
    addField (line, "rms_out", o.out ? number (o.out->rms()) : "null");
    std::string warnings = "[";
    for (size_t i = 0; i < o.warnings.size(); ++i)
        warnings += (i == 0 ? "" : ",") + jsonString (o.warnings[i]);
    addField (line, "warnings", warnings + "]");
    return line + "}\n";
}

bool ReportWriter::open (const std::string& path, std::string& error)
{
    if (path == "-")
    {
        // ownsFile stays false, so close leaves standard output open for the rest of the program.
        file = stdout;
        return true;
    }
    file = std::fopen (path.c_str(), "w");
    if (file == nullptr)
    {
        error = "cannot write the report \"" + path + "\": " + std::strerror (errno);
        return false;
    }
    ownsFile = true;
    return true;
}

void ReportWriter::write (const ItemOutcome& outcome)
{
    if (file == nullptr)
        return;
    // Built before taking the lock, so workers wait for each other only while writing.
    const auto line = reportLine (outcome);
    const std::lock_guard<std::mutex> held (lock);
    // Once a write has failed, `||` skips the later ones.
    failed = failed || std::fwrite (line.data(), 1, line.size(), file) != line.size() || std::fflush (file) != 0;
}

bool ReportWriter::close()
{
    // fclose stands first so that the file is closed even after a failed write; it can itself fail
    // on data still buffered. Clearing `file` afterwards makes the destructor's second call
    // harmless.
    if (file != nullptr && ownsFile)
        failed = std::fclose (file) != 0 || failed;
    file = nullptr;
    return ! failed;
}

ReportWriter::~ReportWriter() { close(); }
