// The writer helper that hides the framework version: each container and sample format it is
// asked for comes back readable, as that format, with the samples written.

#include "RenderToolFixture.h"

namespace
{
// Writes a two-channel test signal through writeAudio once for each row of the case table, reads
// it back through readAudio, and compares format name, depth, sample kind, rate, size and samples
// with what the row asked for. A row travels as a WriterCase from the table at the end into the
// parameterised test, and its name becomes the last part of the test's name.
struct WriterCase
{
    std::string name;
    Container container;
    int bits;
    bool floatingPoint;
    const char* formatName;
};

void PrintTo (const WriterCase& c, std::ostream* os) { *os << c.name; }

class AudioWriterCompat : public RenderTool, public ::testing::WithParamInterface<WriterCase> {};

TEST_P (AudioWriterCompat, WritesAReadableFileOfTheAskedFormat)
{
    const auto& c = GetParam();
    const auto signal = testSignal (2, 3000, 44100.0);
    // The file name has no extension, so the container has to come from the argument alone.
    ASSERT_TRUE (writeAudio (file ("written"), signal, 44100.0, c.container, c.bits, c.floatingPoint));

    AudioFile read;
    ASSERT_TRUE (readAudio (file ("written"), read));
    EXPECT_EQ (read.formatName, c.formatName);
    EXPECT_EQ (read.bitsPerSample, c.bits);
    EXPECT_EQ (read.isFloat, c.floatingPoint);
    EXPECT_EQ (read.sampleRate, 44100.0);
    ASSERT_EQ (read.samples.getNumChannels(), 2);
    ASSERT_EQ (read.samples.getNumSamples(), 3000);
    // Full scale runs from -1 to 1, so one step of an n-bit file is 2 / 2^n: 1/32768 for 16 bits.
    // Float files must give back the very same values.
    const float step = c.floatingPoint ? 0.0f : float (std::ldexp (1.0, 1 - c.bits));
    EXPECT_LE (maxDifference (read.samples, signal), step);
}

INSTANTIATE_TEST_SUITE_P (Formats, AudioWriterCompat,
                          ::testing::Values (WriterCase { "wav16", Container::wav, 16, false, "WAV file" },
                                             WriterCase { "wav24", Container::wav, 24, false, "WAV file" },
                                             WriterCase { "wav32float", Container::wav, 32, true, "WAV file" },
                                             WriterCase { "aiff16", Container::aiff, 16, false, "AIFF file" },
                                             WriterCase { "aiff24", Container::aiff, 24, false, "AIFF file" },
                                             WriterCase { "flac16", Container::flac, 16, false, "FLAC file" },
                                             WriterCase { "flac24", Container::flac, 24, false, "FLAC file" }),
                          [] (const auto& c) { return c.param.name; });
} // namespace
