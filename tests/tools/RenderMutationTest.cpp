// Small inputs damaged at random (seeded, so every run damages them alike): the program must
// neither crash nor hang, and never write more audio than the input's bytes can hold.

#include "RenderToolFixture.h"

#include <random>
#include <sstream>

namespace
{
constexpr std::uint32_t seed = 20261221;
constexpr int casesPerInput = 70;   // 420 in all
constexpr auto timeLimit = std::chrono::seconds (10);
constexpr int inputFrames = 3000;

struct MutationInput
{
    std::string name;
    Container container;
    int channels, bits;
    std::uint32_t stream;   // added to the seed: each input is damaged its own way
};

void PrintTo (const MutationInput& m, std::ostream* os) { *os << m.name; }

// Flipped bytes (mostly in the header), a cut, and size fields set to the values that trip
// readers up; between one and three of them, described for the failure message.
std::string mutate (juce::MemoryBlock& bytes, std::mt19937& random)
{
    std::ostringstream done;
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    const auto pick = [&random] (size_t n) { return n == 0 ? size_t (0) : size_t (random() % n); };
    const juce::uint32 sizes[] = { 0u, 0xffffffffu, 0x7fffffffu, 0x80000000u, 0x00ffffffu, juce::uint32 (random()) };

    for (int step = 0, steps = 1 + int (random() % 3); step < steps && bytes.getSize() > 0; ++step)
    {
        const auto headerEnd = std::min<size_t> (bytes.getSize(), 128);
        switch (random() % 4)
        {
            case 0:
            case 1:
            {
                const auto at = random() % 2 == 0 ? pick (headerEnd) : pick (bytes.getSize());
                const auto mask = juce::uint8 (1 + random() % 255);
                data[at] ^= mask;
                done << " flip@" << at << "^" << int (mask);
                break;
            }
            case 2:
            {
                const auto size = pick (bytes.getSize());
                bytes.setSize (size);
                data = static_cast<juce::uint8*> (bytes.getData());
                done << " cut@" << size;
                break;
            }
            default:
            {
                if (headerEnd < 4)
                    break;
                const auto at = pick (headerEnd - 3);
                const auto value = sizes[pick (std::size (sizes))];
                for (int i = 0; i < 4; ++i)
                    data[at + size_t (i)] = juce::uint8 (value >> (8 * (random() % 2 == 0 ? i : 3 - i)));
                done << " field@" << at << "=" << value;
                break;
            }
        }
    }
    return done.str();
}

// An uncompressed sample takes the bytes its header gives it (at least one, where the framework
// cannot read the header); a FLAC frame takes at least ten (header, subframe, checksum) for at
// most 65535 samples.
juce::int64 mostFramesHeld (Container container, const juce::File& input, int channels)
{
    const auto fileBytes = input.getSize();
    if (container == Container::flac)
        return fileBytes / 10 * 65535;
    int bytesPerSample = 1;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    if (std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (input)); reader != nullptr)
        bytesPerSample = std::max (1, int (reader->bitsPerSample) / 8);
    return fileBytes / (channels * bytesPerSample);
}

class Mutations : public RenderTool, public ::testing::WithParamInterface<MutationInput> {};

TEST_P (Mutations, NeverCrashHangOrOutgrowTheInput)
{
    const auto& input = GetParam();
    ASSERT_TRUE (writeAudio (file ("clean"), testSignal (input.channels, inputFrames, 44100.0), 44100.0, input.container, input.bits));
    const auto clean = bytesOf (file ("clean"));
    std::mt19937 random (seed + input.stream);

    int rendered = 0, refused = 0;
    juce::int64 longest = 0;
    for (int n = 0; n < casesPerInput; ++n)
    {
        auto bytes = clean;
        const auto mutation = mutate (bytes, random);
        SCOPED_TRACE ("case " + std::to_string (n) + ":" + mutation);
        ASSERT_TRUE (file ("in.audio").replaceWithData (bytes.getData(), bytes.getSize()));
        file ("out.wav").deleteFile();

        const auto run = runRender (folder, { "in.audio", "out.wav", "-q" }, { timeLimit });
        ASSERT_FALSE (run.timedOut) << "still running after " << timeLimit.count() << " s";
        ASSERT_EQ (run.signal, 0) << "crashed";
        ASSERT_TRUE (run.exitCode == 0 || run.exitCode == 1) << run.exitCode << " " << run.err;
        if (run.exitCode == 1)
        {
            ++refused;
            EXPECT_EQ (fileNames (folder), (std::vector<std::string> { "clean", "in.audio" })) << run.err;
            continue;
        }
        ++rendered;
        AudioFile out;
        ASSERT_TRUE (readAudio (file ("out.wav"), out));
        const auto frames = juce::int64 (out.samples.getNumSamples());
        EXPECT_LE (frames, mostFramesHeld (input.container, file ("in.audio"), out.samples.getNumChannels()));
        longest = std::max (longest, frames);
    }
    std::cout << input.name << ": " << rendered << " rendered, " << refused << " refused, longest " << longest
              << " samples from " << inputFrames << "\n";
}

INSTANTIATE_TEST_SUITE_P (Seeded, Mutations,
                          ::testing::Values (MutationInput { "wav16_stereo", Container::wav, 2, 16, 1 },
                                             MutationInput { "wav24_mono", Container::wav, 1, 24, 2 },
                                             MutationInput { "aiff16_stereo", Container::aiff, 2, 16, 3 },
                                             MutationInput { "aiff24_mono", Container::aiff, 1, 24, 4 },
                                             MutationInput { "flac16_stereo", Container::flac, 2, 16, 5 },
                                             MutationInput { "flac24_mono", Container::flac, 1, 24, 6 }),
                          [] (const auto& c) { return c.param.name; });
} // namespace
