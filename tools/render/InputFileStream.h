#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The input file as the format readers see it. It tells apart the end of the file from a failed
// read, which the readers cannot (they fill both with silence), and it can show a few header bytes
// replaced, so that a length field the reader would trust is left for it to work out instead.
class InputFileStream : public juce::InputStream
{
public:
    explicit InputFileStream (const juce::File& file);

    bool openedOk() const { return file.openedOk(); }
    juce::Result status() const { return file.getStatus(); }

    // The bytes at `offset` read as `bytes` instead of what the file holds.
    void replaceBytes (juce::int64 offset, std::vector<juce::uint8> bytes);

    // Since the last clear: whether a read came back with fewer bytes than asked for.
    bool sawShortRead() const { return shortRead; }
    void clearShortRead() { shortRead = false; }

    juce::int64 getTotalLength() override { return file.getTotalLength(); }
    bool isExhausted() override { return file.isExhausted(); }
    juce::int64 getPosition() override { return file.getPosition(); }
    bool setPosition (juce::int64 position) override { return file.setPosition (position); }
    int read (void* destination, int bytesToRead) override;

private:
    struct Replacement
    {
        juce::int64 offset;
        std::vector<juce::uint8> bytes;
    };

    juce::FileInputStream file;
    std::vector<Replacement> replacements;
    bool shortRead = false;
};
