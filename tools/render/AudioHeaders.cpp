/*
 * Reads header fields straight from the stream at absolute offsets, without decoding any audio.
 * Each lookup sets its own position, so the calls can come in any order, but they leave the
 * stream's position changed. A header that is cut short or of another format gives an empty
 * result, not an error.
 */
#include "AudioHeaders.h"

#include <algorithm>
#include <cstring>

namespace
{
// A short read counts as failure, though the destination may then be partly filled.
bool readExactly (juce::InputStream& file, juce::int64 offset, void* destination, int bytes)
{
    return file.setPosition (offset) && file.read (destination, bytes) == bytes;
}

bool hasTag (const juce::uint8* bytes, const char* tag) { return std::memcmp (bytes, tag, 4) == 0; }

// An ID3v2 tag may precede the FLAC stream; its size is stored seven bits a byte.
juce::int64 id3TagSize (juce::InputStream& file)
{
    juce::uint8 header[10];
    if (! readExactly (file, 0, header, 10) || std::memcmp (header, "ID3", 3) != 0)
        return 0;
    // The top bit of each size byte is unused: 0, 0, 2, 1 means 2 * 128 + 1 = 257. The size leaves
    // out the 10-byte header and the optional footer of the same length, so both are added.
    const juce::int64 size = (juce::int64 (header[6] & 0x7f) << 21) | (header[7] & 0x7f) << 14 | (header[8] & 0x7f) << 7 | (header[9] & 0x7f);
    const bool hasFooter = (header[5] & 0x10) != 0;
    return 10 + size + (hasFooter ? 10 : 0);
}
} // namespace

// Holds at most four bytes; with more, the leading ones are shifted out. The bytes 0x10 0x00 give
// 4096.
juce::uint32 bigEndianValue (const juce::uint8* bytes, size_t count)
{
    juce::uint32 value = 0;
    for (size_t i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// For 16-bit stereo in blocks of 4096 the bound is 4096 * 2 * 3 + 32 = 24608 bytes. An unknown
// block size of 0 is replaced by 65535, the most its 16-bit field can hold.
juce::int64 FlacStreamInfo::largestFrameBytes() const
{
    constexpr int headerAndFooterBytes = 32;
    const juce::int64 blockSize = maxBlockSize > 0 ? maxBlockSize : 65535;
    const int sideChannelBytes = bitsPerSample / 8 + 1;   // a stereo side channel carries one bit more
    const juce::int64 uncompressed = blockSize * channels * sideChannelBytes + headerAndFooterBytes;
    return std::max<juce::int64> (maxFrameSize, uncompressed);
}

std::optional<FlacStreamInfo> findFlacStreamInfo (juce::InputStream& file)
{
    const auto start = id3TagSize (file);
    juce::uint8 head[8], info[34];
    constexpr int streamInfoType = 0, streamInfoBytes = 34;
    if (! readExactly (file, start, head, 8) || ! hasTag (head, "fLaC") || (head[4] & 0x7f) != streamInfoType
        || bigEndianValue (head + 5, 3) != streamInfoBytes || ! readExactly (file, start + 8, info, streamInfoBytes))
        return std::nullopt;

    FlacStreamInfo result;
    result.maxBlockSize = int (bigEndianValue (info + 2, 2));
    result.maxFrameSize = int (bigEndianValue (info + 7, 3));
    // These fields cross byte borders and are stored less one. With a low nibble of 2 in info[12]
    // and 0xF0 in info[13] they give 2 channels and 16 bits; the low nibble of info[13] is the top
    // of the 36-bit sample count.
    result.channels = ((info[12] >> 1) & 7) + 1;
    result.bitsPerSample = (((info[12] & 1) << 4) | (info[13] >> 4)) + 1;
    result.totalSamplesOffset = start + 8 + 13;
    result.totalSamples = (std::uint64_t (info[13] & 0x0f) << 32) | bigEndianValue (info + 14, 4);

    // The frames follow the last metadata block.
    auto block = start + 4;
    // The top bit of a block's first byte marks the last one. The walk starts at the stream
    // information block itself, which may be the only one, and running out of file first gives no
    // result.
    for (juce::uint8 blockHead[4]; readExactly (file, block, blockHead, 4); block += 4 + bigEndianValue (blockHead + 1, 3))
        if ((blockHead[0] & 0x80) != 0)
        {
            result.firstFrameOffset = block + 4 + bigEndianValue (blockHead + 1, 3);
            return result;
        }
    return std::nullopt;
}

UnsetWavSizes findUnsetWavSizes (juce::InputStream& file)
{
    UnsetWavSizes unset;
    juce::uint8 head[12];
    if (! readExactly (file, 0, head, 12) || ! hasTag (head, "RIFF") || ! hasTag (head + 8, "WAVE"))
        return unset;
    if (juce::ByteOrder::littleEndianInt (head + 4) == 0)
        unset.riffSize = 4;

    // The chunks before the data; a damaged size ends the walk where a reader would be lost too.
    const auto fileSize = file.getTotalLength();
    juce::int64 chunk = 12;
    for (int walked = 0; walked < 1000 && chunk + 8 <= fileSize; ++walked)
    {
        juce::uint8 chunkHead[8];
        if (! readExactly (file, chunk, chunkHead, 8))
            break;
        const auto size = juce::ByteOrder::littleEndianInt (chunkHead + 4);
        if (hasTag (chunkHead, "data"))
        {
            if (size == 0)
                unset.dataSize = chunk + 4;
            break;
        }
        // Chunks are padded to an even length that the size field does not count: a size of 5
        // moves on by 8 + 5 + 1 = 14. The sum is 64-bit so that a size near 4 GB cannot wrap
        // round.
        chunk += 8 + juce::int64 (size) + (size & 1);
    }
    return unset;
}

juce::String leadingTag (juce::InputStream& file)
{
    char tag[4] = {};
    // The result can be ignored because the buffer starts zeroed, and whatever is not a letter,
    // digit or space is filtered out: "ID3" followed by a version byte of 4 gives "ID3".
    readExactly (file, 0, tag, 4);
    return juce::String (juce::CharPointer_ASCII (tag), 4).retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 ");
}
