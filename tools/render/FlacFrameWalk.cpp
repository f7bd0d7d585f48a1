#include "FlacFrameWalk.h"

#include <array>
#include <cstring>

namespace
{
std::uint8_t crc8 (const juce::uint8* bytes, size_t count)
{
    std::uint8_t crc = 0;
    for (size_t i = 0; i < count; ++i)
    {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = std::uint8_t ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// The frame checksum, CRC-16 with polynomial 0x8005, a byte at a time from a table.
struct Crc16
{
    std::array<std::uint16_t, 256> table {};

    Crc16()
    {
        for (int i = 0; i < 256; ++i)
        {
            auto crc = std::uint16_t (i << 8);
            for (int bit = 0; bit < 8; ++bit)
                crc = std::uint16_t ((crc & 0x8000) != 0 ? (crc << 1) ^ 0x8005 : crc << 1);
            table[size_t (i)] = crc;
        }
    }

    std::uint16_t add (std::uint16_t crc, juce::uint8 byte) const { return std::uint16_t ((crc << 8) ^ table[size_t ((crc >> 8) ^ byte)]); }
};

struct FrameHeader
{
    bool numbersSamples;   // else it numbers frames, all of one block size but the last
    juce::int64 number;
    juce::int64 blockSize;
};

// The frame header at `b` (with `available` bytes from there), when its fields and checksum hold.
std::optional<FrameHeader> frameHeaderAt (const juce::uint8* b, size_t available)
{
    if (available < 6 || b[0] != 0xff || (b[1] & 0xfe) != 0xf8 || (b[3] & 1) != 0)
        return std::nullopt;
    const bool variableBlocks = (b[1] & 1) != 0;
    const int sizeCode = b[2] >> 4, rateCode = b[2] & 0x0f, channelCode = b[3] >> 4, depthCode = (b[3] >> 1) & 7;
    if (sizeCode == 0 || rateCode == 15 || channelCode > 10 || depthCode == 3)
        return std::nullopt;

    // The frame or sample number, coded the way UTF-8 codes a character (up to 36 bits).
    const int lead = b[4];
    const int extra = lead < 0x80 ? 0 : lead < 0xc0 ? -1 : lead < 0xe0 ? 1 : lead < 0xf0 ? 2 : lead < 0xf8 ? 3 : lead < 0xfc ? 4 : lead < 0xfe ? 5 : 6;
    if (extra < 0 || size_t (5 + extra) >= available)
        return std::nullopt;
    auto number = juce::int64 (lead & (extra == 0 ? 0x7f : 0x3f >> extra));
    size_t at = 5;
    for (int i = 0; i < extra; ++i, ++at)
    {
        if ((b[at] & 0xc0) != 0x80)
            return std::nullopt;
        number = (number << 6) | (b[at] & 0x3f);
    }

    juce::int64 blockSize = sizeCode == 1 ? 192 : sizeCode <= 5 ? 576 << (sizeCode - 2) : sizeCode >= 8 ? 256 << (sizeCode - 8) : 0;
    const size_t sizeBytes = sizeCode == 6 ? 1 : sizeCode == 7 ? 2 : 0;
    const size_t rateBytes = rateCode == 12 ? 1 : rateCode >= 13 ? 2 : 0;
    if (at + sizeBytes + rateBytes >= available)
        return std::nullopt;
    if (sizeBytes > 0)
        blockSize = juce::int64 (bigEndianValue (b + at, sizeBytes)) + 1;
    at += sizeBytes + rateBytes;
    if (crc8 (b, at) != b[at])
        return std::nullopt;
    return FrameHeader { variableBlocks, number, blockSize };
}

// Tags that taggers append after the last frame.
bool isTrailingTag (const juce::uint8* b, size_t available)
{
    for (const char* tag : { "TAG", "ID3", "APETAGEX", "LYRICSBEGIN" })
        if (const auto length = std::strlen (tag); available >= length && std::memcmp (b, tag, length) == 0)
            return true;
    return false;
}

// The file a window at a time, so that a long file never sits in memory whole.
class Window
{
public:
    explicit Window (juce::InputStream& f) : file (f), fileSize (f.getTotalLength()) {}

    juce::int64 size() const { return fileSize; }

    // The bytes from `offset`: at least `wanted` of them, or all up to the end of the file.
    const juce::uint8* at (juce::int64 offset, size_t wanted, size_t& available)
    {
        available = 0;
        if (offset < 0 || offset >= fileSize)
            return nullptr;
        if (offset < start || offset + juce::int64 (wanted) > start + juce::int64 (bytes.size()))
        {
            start = offset;
            bytes.resize (size_t (std::min (juce::int64 (std::max<size_t> (wanted, chunk)), fileSize - offset)));
            if (! file.setPosition (offset) || file.read (bytes.data(), int (bytes.size())) != int (bytes.size()))
                bytes.clear();
        }
        available = size_t (start + juce::int64 (bytes.size()) - offset);
        return bytes.data() + (offset - start);
    }

private:
    static constexpr size_t chunk = 1 << 20;
    juce::InputStream& file;
    juce::int64 fileSize, start = 0;
    std::vector<juce::uint8> bytes;
};
} // namespace

// From its header, a frame runs to the next header whose checksum closes it: the two bytes
// before that header hold the checksum of everything from the frame's own header on.
FlacFrameWalk walkFlacFrames (juce::InputStream& file, const FlacStreamInfo& info)
{
    static const Crc16 crc16;
    constexpr size_t headerLookahead = 16;
    constexpr juce::int64 smallestFrame = 8;
    Window window (file);
    const auto largestFrame = info.largestFrameBytes();
    FlacFrameWalk walk;
    juce::int64 frames = 0;

    auto frameStart = info.firstFrameOffset;
    size_t available = 0;
    const auto* first = window.at (frameStart, headerLookahead, available);
    auto header = first != nullptr ? frameHeaderAt (first, available) : std::nullopt;
    if (! header)
    {
        walk.ending = frameStart >= window.size() ? FlacEnding::complete : FlacEnding::cutShort;
        return walk;
    }

    // A stream captured from the middle of another may start at any number.
    const auto firstNumber = header->number;
    for (;;)
    {
        if (header->number != firstNumber + (header->numbersSamples ? walk.samples : frames))
            return walk;   // frames were lost before this one

        std::uint16_t crc = 0;
        std::optional<FrameHeader> next;
        for (auto position = frameStart; ! next; ++position)
        {
            const auto end = position + 3;   // where the frame would end: crc covers it up to its last two bytes
            const auto* b = window.at (position, 3 + headerLookahead, available);
            if (b == nullptr || available < 3)
                return walk;
            crc = crc16.add (crc, b[0]);
            const bool closes = crc == std::uint16_t ((b[1] << 8) | b[2]);
            if (end == window.size())
            {
                walk.ending = closes ? FlacEnding::complete : FlacEnding::cutShort;
                if (closes)
                    walk.samples += header->blockSize;
                return walk;
            }
            if (end - frameStart > largestFrame)
                return walk;   // longer than any frame can be: it does not close
            if (closes && end - frameStart >= smallestFrame)
            {
                if ((next = frameHeaderAt (b + 3, available - 3)))
                    frameStart = end;
                else if (isTrailingTag (b + 3, available - 3))
                {
                    walk.samples += header->blockSize;
                    walk.ending = FlacEnding::complete;
                    return walk;
                }
            }
        }
        walk.samples += header->blockSize;
        ++frames;
        header = next;
    }
}
