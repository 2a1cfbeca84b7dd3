// The host's WAV reader and writer, on files made byte by byte.

#include "HostRun.h"

#include "HostError.h"
#include "Wav.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace hosttest;

namespace
{
// The tolerance is the largest difference allowed between a sample written and the one read back.
struct FormatCase
{
    const char* label;
    WavSpec spec;
    double tolerance;
};

class WavFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P (WavFormats, ReadsEveryTakenFormatBack)
{
    const auto& c = GetParam();
    TempDir dir;
    const auto signal = testSignal (c.spec.channels, 3001);
    writeFile (dir / "in.wav", makeWav (c.spec, signal));

    const host::AudioData audio = host::readWav (dir / "in.wav");
    // A wrong count or length has to stop the test here, since the loops below index by both.
    ASSERT_EQ ((int) audio.channels.size(), c.spec.channels);
    ASSERT_EQ (audio.length(), 3001);
    EXPECT_EQ (audio.sampleRate, (double) c.spec.rate);
    double worst = 0;
    // Each channel has its own tone and noise, so swapped or repeated channels would show as a
    // large difference too.
    for (size_t ch = 0; ch < audio.channels.size(); ++ch)
        for (size_t i = 0; i < 3001; ++i)
            worst = std::max (worst, (double) std::fabs (audio.channels[ch][i] - signal[ch][i]));
    EXPECT_LE (worst, c.tolerance) << c.label;
}

// The spec's values are format tag, bits, channels, rate, extensible and odd chunk first. Integer
// formats may be off by one code, such as 1/32768 for 16 bits; 32-bit PCM leaves room for float
// rounding, and float files must match exactly.
INSTANTIATE_TEST_SUITE_P (Host, WavFormats, ::testing::Values (
    FormatCase { "16-bit mono", { 1, 16, 1, 44100 }, 1.0 / 32768 },
    FormatCase { "16-bit stereo, odd chunk first", { 1, 16, 2, 48000, false, true }, 1.0 / 32768 },
    FormatCase { "24-bit stereo", { 1, 24, 2, 96000 }, 1.0 / 8388608 },
    FormatCase { "24-bit extensible", { 1, 24, 2, 48000, true }, 1.0 / 8388608 },
    FormatCase { "32-bit PCM", { 1, 32, 1, 48000 }, 1e-7 },
    FormatCase { "32-bit float", { 3, 32, 2, 48000 }, 0.0 },
    FormatCase { "32-bit float extensible", { 3, 32, 1, 22050, true }, 0.0 }));

TEST (HostWav, FullScaleAndSignOfIntegerSamples)
{
    TempDir dir;
    // 24-bit: the most negative and the most positive codes.
    writeFile (dir / "in.wav", makeWav ({ 1, 24, 1 }, { { -1.0f, 1.0f, 0.5f, -0.5f } }));
    const auto audio = host::readWav (dir / "in.wav");
    ASSERT_EQ (audio.length(), 4);
    EXPECT_EQ (audio.channels[0][0], -1.0f);
    EXPECT_NEAR (audio.channels[0][1], 1.0f, 1.0 / 8388608);
    EXPECT_FLOAT_EQ (audio.channels[0][2], 0.5f);
    EXPECT_FLOAT_EQ (audio.channels[0][3], -0.5f);
}

TEST (HostWav, WrittenFloatFileReadsBackExactly)
{
    TempDir dir;
    host::AudioData audio;
    audio.sampleRate = 44100;
    audio.channels = testSignal (2, 777);
    // An integer format would have to clip this value.
    audio.channels[0][5] = 3.5f;  // beyond full scale survives in float
    host::writeWav (dir / "out.wav", audio);

    host::WavReader reader;
    reader.open (dir / "out.wav");
    EXPECT_TRUE (reader.isFloat());
    EXPECT_EQ (reader.bitsPerSample(), 32);
    const auto back = host::readWav (dir / "out.wav");
    EXPECT_EQ (back.sampleRate, 44100.0);
    EXPECT_EQ (back.channels, audio.channels);
    // 58-byte header (fmt of 18 bytes and a fact chunk) plus the samples.
    EXPECT_EQ (readFile (dir / "out.wav").size(), 58u + 777u * 2u * 4u);
}

TEST (HostWav, WriterPutsTheFileInPlaceOnlyWhenClosed)
{
    TempDir dir;
    host::AudioData old;
    old.channels = testSignal (1, 100);
    host::writeWav (dir / "out.wav", old);
    const auto before = readFile (dir / "out.wav");
    {
        // The writer goes out of scope without being closed, which must drop the new audio and
        // keep the old file.
        host::WavWriter writer;
        writer.open (dir / "out.wav", 48000, 2);
        const auto signal = testSignal (2, 500);
        const float* src[] = { signal[0].data(), signal[1].data() };
        writer.write (src, 500);
        // Even after a write, the target must still hold the old bytes while the writer is open.
        EXPECT_EQ (readFile (dir / "out.wav"), before);
    }  // abandoned: as when rendering fails
    EXPECT_EQ (readFile (dir / "out.wav"), before);
    // Whatever the writer used in the meantime must be gone from the folder as well.
    EXPECT_EQ (namesIn (dir.path.string()), (std::vector<std::string> { "out.wav" }));
}

TEST (HostWav, FileCutShortReadsWhatIsThere)
{
    TempDir dir;
    auto bytes = makeWav ({ 1, 16, 2 }, testSignal (2, 1000));
    // The data was 4000 bytes at 4 per frame. 3599 remain, which is 899 whole frames and 3 stray
    // bytes, while the header still promises 1000.
    bytes.resize (bytes.size() - 401);  // 100 frames and one byte of another gone
    writeFile (dir / "in.wav", bytes);
    EXPECT_EQ (host::readWav (dir / "in.wav").length(), 899);
    host::WavReader reader;
    reader.open (dir / "in.wav");
    EXPECT_EQ (reader.shortfall(), dir / "in.wav" + " ends after 899 of 1000 frames");
}

// A RIFF file of the chunks given, each padded to an even size unless asked not to.
struct Chunk
{
    // Must hold at least four characters, because riff copies exactly four.
    const char* name;
    std::vector<unsigned char> payload;
    bool pad = true;
    // The default doubles as the "not set" mark, so this one value can't be asked for as a size.
    uint32_t sizeWord = 0xffffffffu;  // the payload's size unless set
};

std::vector<unsigned char> riff (const std::vector<Chunk>& chunks)
{
    std::vector<unsigned char> body { 'W', 'A', 'V', 'E' };
    const auto put32 = [] (std::vector<unsigned char>& b, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back ((unsigned char) (v >> (8 * i)));
    };
    for (const auto& c : chunks)
    {
        body.insert (body.end(), c.name, c.name + 4);
        // The size word may differ from the payload, which is still written whole; this is how the
        // tests make headers that promise too much.
        put32 (body, c.sizeWord != 0xffffffffu ? c.sizeWord : (uint32_t) c.payload.size());
        body.insert (body.end(), c.payload.begin(), c.payload.end());
        // Padding follows the payload's real size and not the size word.
        if (c.pad && (c.payload.size() & 1u))
            body.push_back (0);
    }
    std::vector<unsigned char> file { 'R', 'I', 'F', 'F' };
    put32 (file, (uint32_t) body.size());
    file.insert (file.end(), body.begin(), body.end());
    return file;
}

// The fmt chunk of 16-bit stereo at 48 kHz, taken from a file the helper made.
std::vector<unsigned char> stereo16Format()
{
    const auto wav = makeWav ({ 1, 16, 2 }, testSignal (2, 1));
    // Skips 12 bytes of RIFF header and the 8-byte chunk header, leaving the 16 bytes of the
    // format itself.
    return std::vector<unsigned char> (wav.begin() + 20, wav.begin() + 36);
}

TEST (HostWav, ChunksAreReadOnlyWithinTheirOwnSize)
{
    // An ISFT entry of 9 bytes, the zero included, and its pad byte. Placed after the data chunk,
    // these bytes would turn up as extra frames if the reader ran past the data's size.
    const std::vector<unsigned char> list { 'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 9, 0, 0, 0,
                                            'r', 'e', 'c', 'o', 'r', 'd', 'e', 'r', 0, 0 };
    // Left and right in turn, low byte first: 0x4000 is 0.5, 0xc000 is -0.5, 0x2000 is 0.25 and
    // 0xe000 is -0.25.
    const std::vector<unsigned char> twoFrames { 0x00, 0x40, 0x00, 0xc0, 0x00, 0x20, 0x00, 0xe0 };
    // What the reader says of a data chunk the file does not hold whole.
    struct Case { const char* label; std::vector<Chunk> chunks; int64_t frames; std::string shortfall; };
    // Promised frames are the size word over 4 bytes per frame: 4000 gives 1000, and 0x80000000
    // gives 536870912, which comes out right only if the size is read as unsigned. Six bytes of
    // eight hold one whole frame.
    const Case cases[] = {
        { "empty data, then LIST", { { "fmt ", stereo16Format() }, { "data", {} }, { "LIST", list } }, 0, "" },
        { "two frames, then LIST", { { "fmt ", stereo16Format() }, { "data", twoFrames }, { "LIST", list } }, 2, "" },
        { "size word beyond the end", { { "fmt ", stereo16Format() }, { "data", twoFrames, true, 4000 } }, 2,
          "ends after 2 of 1000 frames" },
        { "a 2 GB size word", { { "fmt ", stereo16Format() }, { "data", twoFrames, true, 0x80000000u } }, 2,
          "ends after 2 of 536870912 frames" },
        { "the last frame cut", { { "fmt ", stereo16Format() }, { "data", { 0x00, 0x40, 0x00, 0xc0, 0x00, 0x20 }, true, 8 } },
          1, "ends after 1 of 2 frames" },
        { "odd chunk with its pad byte", { { "junk", { 1, 2, 3 } }, { "fmt ", stereo16Format() }, { "data", twoFrames } }, 2, "" },
    };
    for (const auto& c : cases)
    {
        TempDir dir;
        writeFile (dir / "in.wav", riff (c.chunks));
        host::WavReader reader;
        reader.open (dir / "in.wav");
        // An empty shortfall means the data chunk is all there; otherwise the message starts with
        // the file's path.
        EXPECT_EQ (reader.shortfall(), c.shortfall.empty() ? "" : dir / "in.wav" + " " + c.shortfall) << c.label;
        const auto audio = host::readWav (dir / "in.wav");
        ASSERT_EQ (audio.length(), c.frames) << c.label;
        // Only the cases with both frames have the full set of samples to compare.
        if (c.frames == 2)
        {
            EXPECT_EQ (audio.channels[0], (std::vector<float> { 0.5f, 0.25f })) << c.label;
            EXPECT_EQ (audio.channels[1], (std::vector<float> { -0.5f, -0.25f })) << c.label;
        }
    }
}

struct BadCase
{
    const char* label;
    std::vector<unsigned char> bytes;
    const char* message;
};

// Takes the bytes by value, so the caller's good file stays as it was for the next case. The
// position must lie within them.
std::vector<unsigned char> withByte (std::vector<unsigned char> b, size_t at, unsigned char v)
{
    b[at] = v;
    return b;
}

TEST (HostWav, RefusesWhatItCannotRead)
{
    const auto good = makeWav ({ 1, 16, 2 }, testSignal (2, 10));
    const std::vector<unsigned char> text { 'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!' };
    auto noData = good;
    // 12 bytes of RIFF header, 8 of chunk header and 16 of format.
    noData.resize (36);  // RIFF header and fmt chunk only
    auto fmtTooShort = good;
    fmtTooShort[16] = 8;  // fmt size word

    // In the good file, byte 8 starts "WAVE" and byte 22 is the low byte of the channel count. The
    // six-channel file reuses one signal for all its channels. In the last case the "f" of "fmt "
    // stands where the pad byte belongs.
    const BadCase cases[] = {
        { "empty", {}, "is not a WAV file" },
        { "text", text, "is not a WAV file" },
        { "RIFF but not WAVE", withByte (good, 8, 'X'), "is not a WAV file" },
        { "no data chunk", noData, "holds no audio data" },
        { "fmt chunk too short", fmtTooShort, "is not a WAV file" },
        { "six channels", makeWav ({ 1, 16, 6 }, testSignal (1, 10)), "unsupported channel count 6" },
        { "zero channels", withByte (good, 22, 0), "malformed" },
        { "8-bit PCM", makeWav ({ 1, 8, 1 }, testSignal (1, 10)), "8-bit PCM" },
        { "64-bit float", makeWav ({ 3, 64, 1 }, testSignal (1, 10)), "64-bit float" },
        { "A-law", makeWav ({ 6, 16, 1 }, testSignal (1, 10)), "format 6" },
        { "zero rate", makeWav ({ 1, 16, 1, 0 }, testSignal (1, 10)), "sample rate" },
        { "a chunk running past the end",
          riff ({ { "fmt ", stereo16Format() }, { "LIST", std::vector<unsigned char> (22, 'x'), true, 1000 } }),
          "its 'LIST' chunk of 1000 bytes runs past the end of the file (22 bytes left)" },
        { "a format chunk running past the end", riff ({ { "fmt ", stereo16Format(), true, 40 } }),
          "its 'fmt ' chunk of 40 bytes runs past the end of the file (16 bytes left)" },
        { "odd chunk without its pad byte",
          riff ({ { "LIST", { 'a', 'b', 'c' }, false }, { "fmt ", stereo16Format() }, { "data", { 0, 0, 0, 0 } } }),
          "its 'LIST' chunk has an odd size (3 bytes) and no pad byte after it" },
    };
    for (const auto& c : cases)
    {
        TempDir dir;
        writeFile (dir / "in.wav", c.bytes);
        host::WavReader reader;
        try
        {
            reader.open (dir / "in.wav");
            // Reached only when open did not throw. An exception of another type is not caught
            // here and fails the test.
            ADD_FAILURE() << c.label << ": accepted";
        }
        catch (const host::HostError& e)
        {
            EXPECT_NE (std::string (e.what()).find (c.message), std::string::npos) << c.label << ": " << e.what();
        }
    }

    // A path that can't be opened must raise the same error type as bad content.
    host::WavReader missing;
    EXPECT_THROW (missing.open ("/nonexistent/in.wav"), host::HostError);
}
}
