/*
 * Reads go straight to the file; replaced bytes that fall inside the range just read are then laid
 * over the result.
 */
#include "InputFileStream.h"

InputFileStream::InputFileStream (const juce::File& source) : file (source) {}

void InputFileStream::replaceBytes (juce::int64 offset, std::vector<juce::uint8> bytes)
{
    replacements.push_back ({ offset, std::move (bytes) });
}

int InputFileStream::read (void* destination, int bytesToRead)
{
    // Taken before the read moves it: a read of 6 bytes from 0 gets bytes 4 and 5 of a replacement
    // at 4.
    const auto start = file.getPosition();
    const int got = bytesToRead > 0 ? file.read (destination, bytesToRead) : 0;
    if (got < bytesToRead)
        shortRead = true;

    auto* const bytes = static_cast<juce::uint8*> (destination);
    for (const auto& r : replacements)
        for (size_t i = 0; i < r.bytes.size(); ++i)
            if (const auto at = r.offset + juce::int64 (i) - start; at >= 0 && at < got)
                bytes[at] = r.bytes[i];
    return got;
}
