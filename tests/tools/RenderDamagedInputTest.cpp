// Inputs whose header promises more audio than the file holds: cut short, damaged, or left by a
// recorder that stopped before it wrote the sizes. The output holds exactly the audio that is
// there, never padding.

#include "RenderToolFixture.h"
#include "support/WaitUntil.h"

#include <functional>
#include <thread>

namespace
{
// Writes good WAV, AIFF and FLAC files, spoils their bytes, and checks that the render program
// keeps exactly the audio still there or fails without touching an earlier output. The byte
// helpers find and overwrite size fields; the case table pairs each kind of damage with the
// expected status, frame count and message. The fixture writes, damages and saves the input, and
// the parameterised test runs the program on it. Further tests cover a cut FLAC file, the progress
// bar, and an input cut during the render.
constexpr int rate = 48000;

// Returns the offset of the tag itself; the chunk's size field follows 4 bytes later. The search
// starts at 12, past the RIFF or FORM header, and goes byte by byte, so the first match wins. A
// missing tag is recorded as a test failure and gives 0.
size_t tagOffset (const juce::MemoryBlock& bytes, const char* tag)
{
    const auto* data = static_cast<const char*> (bytes.getData());
    for (size_t i = 12; i + 4 <= bytes.getSize(); ++i)
        if (std::memcmp (data + i, tag, 4) == 0)
            return i;
    ADD_FAILURE() << "no " << tag << " chunk";
    return 0;
}

// Does no range check, and the pointer is good only until the block is resized.
juce::uint8* at (juce::MemoryBlock& bytes, size_t offset) { return static_cast<juce::uint8*> (bytes.getData()) + offset; }

// WAV stores its sizes with the lowest byte first: 0x11223344 becomes 44 33 22 11. AIFF and FLAC
// store the highest first, for which there is putBigEndian.
void putLittleEndian (juce::MemoryBlock& bytes, size_t offset, juce::uint32 value)
{
    for (int i = 0; i < 4; ++i)
        *at (bytes, offset + size_t (i)) = juce::uint8 (value >> (8 * i));
}

void putBigEndian (juce::MemoryBlock& bytes, size_t offset, juce::uint32 value)
{
    for (int i = 0; i < 4; ++i)
        *at (bytes, offset + size_t (i)) = juce::uint8 (value >> (8 * (3 - i)));
}

// Where the sample data starts: after a WAV data chunk's header, or after an AIFF SSND chunk's
// header with its offset and block size fields.
size_t wavDataStart (const juce::MemoryBlock& bytes) { return tagOffset (bytes, "data") + 8; }
size_t aiffDataStart (const juce::MemoryBlock& bytes) { return tagOffset (bytes, "SSND") + 16; }

void setWavDataSize (juce::MemoryBlock& bytes, juce::uint32 size) { putLittleEndian (bytes, tagOffset (bytes, "data") + 4, size); }

void setAiffFrames (juce::MemoryBlock& bytes, juce::uint32 frames, int bytesPerFrame)
{
    // The frame count comes after the chunk's 8-byte header and the 2-byte channel count. The SSND
    // size must agree with it and also covers the 8 bytes of offset and block size: 96000 frames
    // of 6 bytes give 576008.
    putBigEndian (bytes, tagOffset (bytes, "COMM") + 10, frames);
    putBigEndian (bytes, tagOffset (bytes, "SSND") + 4, frames * juce::uint32 (bytesPerFrame) + 8);
}

// The 36-bit sample count of a FLAC file's stream information (the block right after "fLaC").
void setFlacSampleCount (juce::MemoryBlock& bytes, std::uint64_t count)
{
    // The 8 are the "fLaC" mark and the block's header. Block and frame sizes take 10 bytes, then
    // rate, channels and depth take 28 bits, so the count begins in the lower half of byte 13. The
    // upper half belongs to the depth and must be kept.
    constexpr size_t countByte = 8 + 13;
    *at (bytes, countByte) = juce::uint8 ((*at (bytes, countByte) & 0xf0) | ((count >> 32) & 0x0f));
    putBigEndian (bytes, countByte + 1, juce::uint32 (count));
}

// One kind of damage and what the program should make of it. The damage works on the finished
// file's bytes and may change their number. The expected frame count is a function because it can
// depend on the bytes left; it is null for a case that fails and must not be called there.
struct DamageCase
{
    std::string name;
    Container container;
    int frames;   // written, before the damage
    std::function<void (juce::MemoryBlock&)> damage;
    int exitCode;
    std::function<juce::int64 (const juce::MemoryBlock& damaged)> expectedFrames;   // for a render that succeeds
    std::string message;   // in the one line on standard error (none when empty), with {frames} for the frames rendered
};

void PrintTo (const DamageCase& c, std::ostream* os) { *os << c.name; }

constexpr int bytesPerFrame = 6;   // 24-bit stereo

// The numbers in the messages follow from the damage. A data chunk of 57600 + 1000002 bytes makes
// 1057602 / 6 = 176267 frames. A flipped bit halfway through 48000 samples falls in the sixth FLAC
// frame of 4096, so the last good sample count is 5 * 4096 = 20480.
std::vector<DamageCase> damageCases()
{
    const auto cutTo = [] (size_t size) { return [size] (juce::MemoryBlock& b) { b.setSize (size); }; };
    const auto heldFrom = [] (size_t (*start) (const juce::MemoryBlock&))
    {
        // The whole-number division drops a frame that was cut in two: 100 bytes of data hold 16
        // frames, and the 4 bytes left over do not count.
        return [start] (const juce::MemoryBlock& b) { return juce::int64 ((b.getSize() - start (b)) / bytesPerFrame); };
    };
    const auto all = [] (juce::int64 n) { return [n] (const juce::MemoryBlock&) { return n; }; };

    return {
        { "wav_cut_short", Container::wav, 9600, cutTo (20000), 0, heldFrom (wavDataStart),
          "declares 9600 samples but holds only {frames}; rendering those" },
        { "wav_data_chunk_claims_more", Container::wav, 9600,
          [] (juce::MemoryBlock& b) { setWavDataSize (b, 9600 * bytesPerFrame + 1000002); }, 0, all (9600),
          "declares 176267 samples but holds only 9600" },
        { "aiff_cut_short", Container::aiff, 9600, cutTo (20000), 0, heldFrom (aiffDataStart), "declares 9600 samples but holds only {frames}; rendering those" },
        { "aiff_data_chunk_claims_more", Container::aiff, 9600, [] (juce::MemoryBlock& b) { setAiffFrames (b, 96000, bytesPerFrame); }, 0,
          all (9600), "declares 96000 samples but holds only 9600" },
        { "wav_recorder_left_sizes_zero", Container::wav, 9600,
          [] (juce::MemoryBlock& b)
          {
              // Byte 4 holds the RIFF size, which a recorder fills in when it stops, as it does
              // the data size. Both are cleared before the cut, while the data tag can still be
              // found.
              putLittleEndian (b, 4, 0);
              setWavDataSize (b, 0);
              b.setSize (20003);   // and stopped in the middle of a sample
          },
          0, heldFrom (wavDataStart), "does not say how long it is (as a recording cut short leaves it); rendering the {frames} samples it holds" },
        { "wav_recorder_left_sizes_unknown", Container::wav, 9600,
          [] (juce::MemoryBlock& b)
          {
              // All ones is the largest size the field can hold; 4294967295 / 6 gives the
              // 715827882 samples in the message.
              putLittleEndian (b, 4, 0xffffffff);
              setWavDataSize (b, 0xffffffff);
          },
          0, all (9600), "declares 715827882 samples but holds only 9600" },
        { "flac_absurd_sample_count", Container::flac, 12000, [] (juce::MemoryBlock& b) { setFlacSampleCount (b, 419439220); }, 0,
          all (12000), "declares 419439220 samples but holds only 12000" },
        { "flac_stops_decoding_midway", Container::flac, 48000,
          [] (juce::MemoryBlock& b)
          {
              // The file keeps its length and loses its content, unlike one cut short. Audio
              // missing from the middle is damage and fails the render; a missing end gives a
              // warning.
              const auto from = b.getSize() * 2 / 5;   // lost from there on, as a bad sector loses it
              std::memset (at (b, from), 0, b.getSize() - from);
          },
          1, nullptr, "has frames that do not decode after sample" },
        { "flac_with_tags_before_and_after", Container::flac, 12000,
          [] (juce::MemoryBlock& b)
          {
              juce::MemoryBlock tagged;
              // The last four bytes of the header give the length of the tag at 7 bits each, so 20
              // fits in the last one. The FLAC mark then stands at byte 30 instead of 0.
              const juce::uint8 id3v2[10] = { 'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20 };   // 20 bytes of padding follow
              tagged.append (id3v2, sizeof (id3v2));
              tagged.append (std::string (20, '\0').data(), 20);
              tagged.append (b.getData(), b.getSize());
              tagged.append ((std::string ("TAG") + std::string (125, ' ')).data(), 128);   // ID3v1 at the end
              b = tagged;
          },
          0, all (12000), "" },
        { "flac_frame_damaged_midway", Container::flac, 48000, [] (juce::MemoryBlock& b) { *at (b, b.getSize() / 2) ^= 0x10; }, 1, nullptr,
          "has frames that do not decode after sample 20480 (the file is damaged)" },
    };
}

class DamagedInput : public RenderTool, public ::testing::WithParamInterface<DamageCase>
{
protected:
    // The damaged input and the samples it was written from.
    juce::AudioBuffer<float> makeDamagedInput (juce::MemoryBlock& damaged)
    {
        const auto& c = GetParam();
        const auto signal = testSignal (2, c.frames, rate);
        // The neutral name keeps the extension from telling the container, so the program has to
        // find it from the content.
        EXPECT_TRUE (writeAudio (file ("in.audio"), signal, rate, c.container, 24));
        damaged = bytesOf (file ("in.audio"));
        c.damage (damaged);
        EXPECT_TRUE (file ("in.audio").replaceWithData (damaged.getData(), damaged.getSize()));
        return signal;
    }
};

TEST_P (DamagedInput, RendersWhatIsThereOrFailsCleanly)
{
    const auto& c = GetParam();
    juce::MemoryBlock damaged;
    const auto signal = makeDamagedInput (damaged);
    makeInput ("out.wav", 1, 700);   // an earlier render that must survive a failure
    const auto earlier = bytesOf (file ("out.wav"));

    // With the mix at 0 the output should equal the input, so the samples can be compared. The
    // time limit catches a render that believes the header and runs on over hundreds of millions
    // of samples.
    const auto run = runRender (folder, { "in.audio", "out.wav", "--set", "mix=0" }, { std::chrono::seconds (20) });
    ASSERT_FALSE (run.timedOut) << "the render ran on past the data";
    ASSERT_EQ (run.exitCode, c.exitCode) << run.err;
    // A failing case has no frame function, and calling an empty std::function would throw.
    const auto frames = c.exitCode == 0 ? c.expectedFrames (damaged) : 0;
    const auto message = juce::String (c.message).replace ("{frames}", juce::String (frames)).toStdString();
    EXPECT_EQ (std::count (run.err.begin(), run.err.end(), '\n'), message.empty() ? 0 : 1) << run.err;
    // For a case without a message this passes by itself, since an empty string is found anywhere;
    // the count of lines above is what demands silence then.
    EXPECT_NE (run.err.find (message), std::string::npos) << run.err;
    if (! message.empty())
    {
        EXPECT_EQ (run.err.rfind (c.exitCode == 0 ? "emberforge-render: warning: " : "emberforge-render: ", 0), 0u) << run.err;
    }

    if (c.exitCode != 0)
    {
        // A failure must leave both the earlier output byte for byte and the folder's list of
        // files as they were.
        EXPECT_TRUE (bytesOf (file ("out.wav")) == earlier);
        EXPECT_EQ (fileNames (folder), (std::vector<std::string> { "in.audio", "out.wav" })) << "a temporary file was left";
        return;
    }
    EXPECT_EQ (printedSetting (run.out, "input"), "48000 Hz, stereo, " + std::to_string (frames) + " samples");
    const auto out = output();
    ASSERT_EQ (out.samples.getNumSamples(), frames);
    // The limit is 2^-23, one step of a 24-bit sample.
    EXPECT_LE (maxDifference (out.samples, signal), float (1.0 / 8388608.0)) << "the output is not the audio the input holds";
}

// A FLAC file cut short keeps its whole frames (the writer's are 4096 samples), in proportion to
// the bytes left; the last frame, cut in two, is dropped.
TEST_F (RenderTool, FlacCutShortRendersItsWholeFrames)
{
    constexpr int frames = 48000, frameSamples = 4096;
    const auto signal = testSignal (2, frames, rate);
    ASSERT_TRUE (writeAudio (file ("in.flac"), signal, rate, Container::flac, 24));
    auto bytes = bytesOf (file ("in.flac"));
    const double kept = 0.55;
    bytes.setSize (size_t (double (bytes.getSize()) * kept));
    ASSERT_TRUE (file ("in.flac").replaceWithData (bytes.getData(), bytes.getSize()));

    const auto run = runRender (folder, { "in.flac", "out.wav", "--set", "mix=0" }, { std::chrono::seconds (20) });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto out = output();
    const auto rendered = out.samples.getNumSamples();
    EXPECT_EQ (rendered % frameSamples, 0);
    // 0.55 * 48000 is 26400 samples, or six whole frames of 4096 and a part. Compressed frames
    // differ in size, so the share of bytes gives the share of samples only roughly, and two
    // frames either way are allowed.
    EXPECT_NEAR (rendered, kept * frames, 2 * frameSamples);
    EXPECT_LE (maxDifference (out.samples, signal), float (1.0 / 8388608.0));
    EXPECT_EQ (run.err, "emberforge-render: warning: input \"" + file ("in.flac").getFullPathName().toStdString() + "\" declares 48000 samples but holds only "
                            + std::to_string (rendered) + "; rendering those\n");
    EXPECT_EQ (printedSetting (run.out, "input"), "48000 Hz, stereo, " + std::to_string (rendered) + " samples");
}

// On a terminal: the warning first, then the settings with the real length, then a bar that
// climbs to 100% over the samples really there.
TEST_F (RenderTool, ProgressAndSettingsShowTheRealLength)
{
    constexpr int frames = 48000;
    ASSERT_TRUE (writeAudio (file ("in.wav"), testSignal (2, frames, rate), rate, Container::wav, 24));
    auto bytes = bytesOf (file ("in.wav"));
    // Keeps 12000 of the 48000 frames and 2 bytes of the next one, which must not be rendered or
    // counted.
    bytes.setSize (wavDataStart (bytes) + 12000 * bytesPerFrame + 2);
    ASSERT_TRUE (file ("in.wav").replaceWithData (bytes.getData(), bytes.getSize()));

    const auto run = runRenderOnTerminal (folder, { "in.wav", "out.wav", "--block", "64" });
    ASSERT_EQ (run.exitCode, 0) << run.out;
    const auto warning = run.out.find ("declares 48000 samples but holds only 12000");
    const auto settings = run.out.find ("input:         48000 Hz, stereo, 12000 samples");
    const auto bar = run.out.find ("] ");
    ASSERT_NE (warning, std::string::npos) << run.out;
    ASSERT_NE (settings, std::string::npos) << run.out;
    ASSERT_NE (bar, std::string::npos) << run.out;
    EXPECT_LT (warning, settings);
    EXPECT_LT (settings, bar);

    std::vector<int> shown;
    // The bar is redrawn many times in the captured text. After each closing bracket atoi reads
    // the percentage and stops at the first character that is not a digit.
    for (auto at = run.out.find ("] "); at != std::string::npos; at = run.out.find ("] ", at + 1))
        shown.push_back (std::atoi (run.out.c_str() + at + 2));
    EXPECT_TRUE (std::is_sorted (shown.begin(), shown.end()));
    EXPECT_GT (shown.size(), 10u) << "the bar should move in steps over the render";
    // Measured against the declared 48000 samples the bar would stop at 25; reaching 100 shows
    // that it uses the 12000 really there.
    EXPECT_EQ (shown.back(), 100);
    EXPECT_EQ (output().samples.getNumSamples(), 12000);
}

// An input cut while it is being rendered, after it was measured: the render fails and leaves
// the earlier output as it was, whatever the container.
class CutWhileRendering : public RenderTool, public ::testing::WithParamInterface<Container> {};

TEST_P (CutWhileRendering, FailsAndKeepsTheEarlierOutput)
{
    ASSERT_TRUE (writeAudio (file ("in.audio"), testSignal (2, rate * 20, rate), rate, GetParam(), 16));
    makeInput ("out.wav", 1, 700);
    const auto earlier = bytesOf (file ("out.wav"));

    const int pid = startRender (folder, { "in.audio", "out.wav", "--oversample", "8x", "--block", "1", "-q" });
    // Once the temporary file exists, the program has opened and measured the input, so the cut
    // below comes too late for the check at the start.
    const bool rendering = waitUntil ([&] { return writesItsTemporaryFile (folder); });
    ASSERT_TRUE (rendering) << "the render never started writing";
    // Cuts the very file the program has open. Putting a new file in its place would leave the
    // program reading the old one to its end.
    ASSERT_EQ (::truncate (file ("in.audio").getFullPathName().toRawUTF8(), file ("in.audio").getSize() / 4), 0);
    const auto run = waitForRender (pid);

    // A file cut before the start is rendered with a warning, but here the length was already
    // settled, so the missing audio is an error.
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_TRUE (bytesOf (file ("out.wav")) == earlier);
    EXPECT_EQ (fileNames (folder), (std::vector<std::string> { "in.audio", "out.wav" }));
}

INSTANTIATE_TEST_SUITE_P (Containers, CutWhileRendering, ::testing::Values (Container::wav, Container::flac),
                          [] (const auto& c) { return c.param == Container::wav ? "wav" : "flac"; });

INSTANTIATE_TEST_SUITE_P (Headers, DamagedInput, ::testing::ValuesIn (damageCases()), [] (const auto& c) { return c.param.name; });
} // namespace
