/*
 * Turns WAV files into per-channel float samples and writes such samples as 32-bit float WAV. For
 * reading, open walks the chunks up to the audio data, checks the format and leaves the stream at
 * the first sample, where read carries on block by block. For writing, open puts down a header for
 * zero frames, write appends interleaved samples and counts them, and close rewrites the header
 * with the final count before committing the output. readWav and writeWav run these sequences for
 * audio held in memory. Failures to open, parse or write are thrown as HostError.
 */
#include "Wav.h"

#include "HostError.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace host
{
namespace
{
constexpr int kFormatPcm = 1;
constexpr int kFormatFloat = 3;
constexpr int kFormatExtensible = 0xfffe;
constexpr double kMinRate = 1000.0;
constexpr double kMaxRate = 768000.0;

// Builds the value byte by byte, so the result does not depend on the host's byte order or on the
// alignment of p.
uint32_t le32 (const unsigned char* p)
{
    return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
}

uint16_t le16 (const unsigned char* p)
{
    return (uint16_t) (p[0] | (p[1] << 8));
}

void put32 (unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (unsigned char) (v >> (8 * i));
}

void put16 (unsigned char* p, uint16_t v)
{
    p[0] = (unsigned char) v;
    p[1] = (unsigned char) (v >> 8);
}

// Four printable ASCII characters, as chunk names are.
bool isChunkName (const unsigned char* p)
{
    for (int i = 0; i < 4; ++i)
        if (p[i] < 0x20 || p[i] > 0x7e)
            return false;
    return true;
}

// Names with unprintable bytes become "?" so that raw file bytes do not end up in an error
// message.
std::string chunkName (const unsigned char* p)
{
    return isChunkName (p) ? std::string (reinterpret_cast<const char*> (p), 4) : "?";
}

// Must follow the failed call directly, since errno may be overwritten by later library calls.
std::string systemError (const std::string& what, const std::string& path)
{
    return what + " " + path + ": " + std::strerror (errno);
}
}

WavReader::~WavReader()
{
    if (file != nullptr)
        std::fclose (file);
}

// Errors thrown from here on leave the file open; the destructor closes it.
void WavReader::open (const std::string& filePath)
{
    path = filePath;
    file = std::fopen (path.c_str(), "rb");
    if (file == nullptr)
        throw HostError (systemError ("cannot read", path));

    const auto notWav = [this] { return HostError (path + " is not a WAV file"); };

    // After an odd-sized chunk, a pad byte precedes the next chunk's name. A
    // writer that left it out puts the name one byte early: the name reads
    // right at the chunk's end and wrong one byte later.
    const auto missingPadByte = [this] (long end)
    {
        unsigned char bytes[5] = {};
        // The position is saved and restored, so the chunk loop carries on as if nothing had been
        // read.
        const long back = std::ftell (file);
        const bool got = std::fseek (file, end, SEEK_SET) == 0 && std::fread (bytes, 1, 5, file) == 5;
        std::fseek (file, back, SEEK_SET);
        return got && bytes[0] != 0 && isChunkName (bytes) && ! isChunkName (bytes + 1);
    };

    unsigned char riff[12];
    if (std::fread (riff, 1, 12, file) != 12 || std::memcmp (riff, "RIFF", 4) != 0
        || std::memcmp (riff + 8, "WAVE", 4) != 0)
        throw notWav();

    if (std::fseek (file, 0, SEEK_END) != 0)
        throw notWav();
    const long fileSize = std::ftell (file);
    std::fseek (file, 12, SEEK_SET);

    bool haveFormat = false;
    int formatTag = 0;
    uint32_t dataSizeWord = 0;
    long dataStart = 0;
    for (;;)
    {
        unsigned char header[8];
        if (std::fread (header, 1, 8, file) != 8)
            throw HostError (path + " holds no audio data");
        const uint32_t size = le32 (header + 4);
        // The position just after the eight header bytes, where the chunk's content starts; sizes
        // in the file do not include that header.
        const long start = std::ftell (file);
        // A data chunk cut short still holds what is there; any other chunk
        // that runs past the end leaves nothing readable after it.
        if (std::memcmp (header, "data", 4) != 0 && (int64_t) start + size > (int64_t) fileSize)
            throw HostError (path + " is cut short: its '" + chunkName (header) + "' chunk of "
                             + std::to_string (size) + " bytes runs past the end of the file ("
                             + std::to_string (fileSize - start) + " bytes left)");

        if (std::memcmp (header, "fmt ", 4) == 0)
        {
            if (size < 16)
                throw notWav();
            // Zero-filled and capped at 40 bytes: a longer chunk is read only in part, and the
            // seek at the end of the loop skips the rest.
            unsigned char fmt[40] = {};
            const size_t want = std::min<size_t> (size, sizeof (fmt));
            if (std::fread (fmt, 1, want, file) != want)
                throw notWav();
            formatTag = le16 (fmt);
            channels = le16 (fmt + 2);
            rate = (double) le32 (fmt + 4);
            const int blockAlign = le16 (fmt + 12);
            bits = le16 (fmt + 14);
            // The subformat GUID starts at byte 24, so its first two bytes are there only when at
            // least 26 were read. Otherwise the tag stays extensible and is refused below.
            if (formatTag == kFormatExtensible && want >= 26)
                formatTag = le16 (fmt + 24);  // first two bytes of the subformat GUID
            // Samples take whole bytes, so 24-bit stereo must state a block of 2 * 3 = 6. This
            // also rules out zero channels or bits before frameBytes is used as a divisor.
            if (channels == 0 || bits == 0 || blockAlign != channels * ((bits + 7) / 8))
                throw HostError (path + " has a malformed WAV format chunk");
            haveFormat = true;
        }
        else if (std::memcmp (header, "data", 4) == 0)
        {
            if (! haveFormat)
                throw HostError (path + " has its audio data before its format chunk");
            dataSizeWord = size;
            dataStart = start;
            // Leaves the loop without another seek, so the stream stands at the first audio byte,
            // where read expects it. Chunks after the data are not looked at.
            break;
        }

        // Chunks are padded to an even size.
        const long end = start + (long) size;
        // A chunk of 5 bytes starting at 20 ends at 25, and the next one starts at 26.
        const long next = end + (long) (size & 1u);
        if (next > fileSize || std::fseek (file, next, SEEK_SET) != 0)
            throw HostError (path + " holds no audio data");
        if ((size & 1u) != 0 && missingPadByte (end))
            throw HostError (path + " is malformed: its '" + chunkName (header) + "' chunk has an odd size ("
                             + std::to_string (size) + " bytes) and no pad byte after it");
    }

    // Checked only after the walk, so a malformed file is reported as such before an unsupported
    // format is.
    if (channels > 2)
        throw HostError ("unsupported channel count " + std::to_string (channels) + " in " + path
                         + " (mono or stereo only)");

    const bool pcm = formatTag == kFormatPcm && (bits == 16 || bits == 24 || bits == 32);
    floatData = formatTag == kFormatFloat && bits == 32;
    if (! pcm && ! floatData)
    {
        const std::string kind = formatTag == kFormatPcm ? std::to_string (bits) + "-bit PCM"
                               : formatTag == kFormatFloat ? std::to_string (bits) + "-bit float"
                               : "format " + std::to_string (formatTag);
        throw HostError ("unsupported WAV sample format in " + path + ": " + kind
                         + " (16, 24 or 32-bit PCM or 32-bit float only)");
    }
    if (! (rate >= kMinRate && rate <= kMaxRate))
        throw HostError ("unsupported sample rate " + std::to_string ((long long) rate) + " Hz in " + path);

    // Only the chunk's own bytes are audio; a size word beyond the end of the
    // file (a file cut short) leaves what the file really holds.
    const int64_t available = (int64_t) fileSize - dataStart;
    const int64_t dataBytes = std::min<int64_t> ((int64_t) dataSizeWord, available);

    frameBytes = channels * bits / 8;
    // Whole frames only: 10 bytes of 16-bit stereo, at 4 bytes a frame, make 2 frames and the last
    // 2 bytes are ignored.
    frames = dataBytes / frameBytes;
    framesRead = 0;
    // What the header promises, compared with what the file holds. The shortfall is kept as text
    // rather than thrown, so a cut file can still be read.
    const int64_t said = (int64_t) dataSizeWord / frameBytes;
    shortText = frames < said ? path + " ends after " + std::to_string (frames) + " of " + std::to_string (said) + " frames"
                              : std::string();
}

int WavReader::read (float* const* dest, int n)
{
    if (file == nullptr || n <= 0)
        return 0;
    // Never asks for more than the data chunk holds, so chunks that follow it are not read as
    // audio.
    n = (int) std::min<int64_t> (n, frames - framesRead);
    if (n <= 0)
        return 0;

    raw.resize ((size_t) n * (size_t) frameBytes);
    // Counts whole frames; a partial one at the end is dropped.
    const int got = (int) (std::fread (raw.data(), 1, raw.size(), file) / (size_t) frameBytes);
    const int bytesPerSample = bits / 8;

    for (int i = 0; i < got; ++i)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            const unsigned char* p = raw.data() + (size_t) i * frameBytes + (size_t) ch * bytesPerSample;
            float v = 0.0f;
            if (floatData)
            {
                // Passing the bits through an integer gives the right float on hosts of either
                // byte order.
                const uint32_t word = le32 (p);
                std::memcpy (&v, &word, 4);
            }
            else if (bits == 16)
                v = (float) (int16_t) le16 (p) / 32768.0f;
            else if (bits == 24)
            {
                // The three bytes go to the top of the word so that the shift back down copies the
                // sign. Bytes ff ff ff become 0xffffff00, which is -256, and shifted by 8 gives
                // -1.
                const int32_t s = (int32_t) (((uint32_t) p[0] << 8) | ((uint32_t) p[1] << 16) | ((uint32_t) p[2] << 24)) >> 8;
                v = (float) ((double) s / 8388608.0);
            }
            else
                v = (float) ((double) (int32_t) le32 (p) / 2147483648.0);
            // Integer samples land in -1 to 1, with the most negative value at exactly -1. Float
            // samples are passed on unscaled and may lie outside that range.
            dest[ch][i] = v;
        }
    }

    framesRead += got;
    // Makes the next call return 0 at once instead of trying the file again.
    if (got < n)
        frames = framesRead;  // the file ended early
    return got;
}

// A writer destroyed before close never commits its output, as commit is called only there.
WavWriter::~WavWriter() = default;

namespace
{
constexpr int kHeaderBytes = 58;  // RIFF + fmt (18) + fact + data headers

// Both sizes follow from the frame count. For 100 stereo frames the data takes 100 * 2 * 4 = 800
// bytes and the RIFF size is 50 + 800 = 850, as it leaves out its own first 8 bytes. The caller
// must keep frames within maxFrames, or the 32-bit sizes wrap.
void fillHeader (unsigned char* h, double sampleRate, int channels, int64_t frames)
{
    const uint32_t dataBytes = (uint32_t) (frames * channels * 4);
    std::memcpy (h, "RIFF", 4);
    put32 (h + 4, (uint32_t) (kHeaderBytes - 8) + dataBytes);
    std::memcpy (h + 8, "WAVE", 4);
    std::memcpy (h + 12, "fmt ", 4);
    put32 (h + 16, 18);
    put16 (h + 20, kFormatFloat);
    put16 (h + 22, (uint16_t) channels);
    put32 (h + 24, (uint32_t) std::lround (sampleRate));
    put32 (h + 28, (uint32_t) std::lround (sampleRate) * (uint32_t) channels * 4u);
    put16 (h + 32, (uint16_t) (channels * 4));
    put16 (h + 34, 32);
    put16 (h + 36, 0);
    std::memcpy (h + 38, "fact", 4);
    put32 (h + 42, 4);
    put32 (h + 46, (uint32_t) frames);
    std::memcpy (h + 50, "data", 4);
    put32 (h + 54, dataBytes);
}
}

void WavWriter::open (const std::string& filePath, double sampleRate, int numChannels)
{
    path = filePath;
    channels = numChannels;
    frames = 0;
    output = std::make_unique<OutputFile> (path);
    // The stream belongs to output; this class does not close it itself.
    file = output->stream();
    unsigned char header[kHeaderBytes];
    // Holds the place of the final header, so the samples start at their right offset from the
    // beginning.
    fillHeader (header, sampleRate, channels, 0);
    rateForHeader = sampleRate;
    if (std::fwrite (header, 1, kHeaderBytes, file) != (size_t) kHeaderBytes)
        throw HostError (systemError ("cannot write", path));
}

int64_t WavWriter::maxFrames (int numChannels)
{
    // Stereo gives (4294967295 - 58) / 8 = 536870904 frames. Taking at least one channel avoids a
    // division by zero.
    return ((int64_t) 0xffffffffu - kHeaderBytes) / ((int64_t) std::max (1, numChannels) * 4);
}

void WavWriter::checkLength (int64_t totalFrames) const
{
    if (totalFrames > maxFrames (channels))
        throw HostError (path + ": output too long for a WAV file: " + std::to_string (totalFrames) + " frames of "
                         + std::to_string (channels) + "-channel 32-bit float would pass its 4 GB (at most "
                         + std::to_string (maxFrames (channels)) + " frames)");
}

void WavWriter::write (const float* const* src, int n)
{
    if (file == nullptr || n <= 0)
        return;
    // Tested with the new block included and before anything is written, so the frame count cannot
    // pass what the header can hold.
    checkLength (frames + n);

    interleaved.resize ((size_t) n * (size_t) channels);
    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < channels; ++ch)
            interleaved[(size_t) i * channels + ch] = src[ch][i];
    // Little-endian hosts only: the float words go out as they are.
    if (std::fwrite (interleaved.data(), sizeof (float), interleaved.size(), file) != interleaved.size())
        throw HostError (systemError ("cannot write", path));
    frames += n;
}

void WavWriter::close()
{
    if (file == nullptr)
        return;
    unsigned char header[kHeaderBytes];
    fillHeader (header, rateForHeader, channels, frames);
    const bool ok = std::fseek (file, 0, SEEK_SET) == 0
                 && std::fwrite (header, 1, kHeaderBytes, file) == (size_t) kHeaderBytes;
    if (! ok)
        throw HostError (systemError ("cannot write", path));
    // Cleared before the commit, so a second close does nothing even if commit throws, and no
    // pointer to the stream is left once output is reset.
    file = nullptr;
    output->commit();
    output.reset();
}

AudioData readWav (const std::string& path)
{
    WavReader reader;
    reader.open (path);
    AudioData audio;
    audio.sampleRate = reader.sampleRate();
    // The length was already limited to what the file holds, so a false size in the header cannot
    // cause a huge allocation.
    audio.channels.assign ((size_t) reader.numChannels(), std::vector<float> ((size_t) reader.lengthInFrames()));
    std::vector<float*> dest (audio.channels.size());
    int64_t pos = 0;
    for (;;)
    {
        for (size_t ch = 0; ch < dest.size(); ++ch)
            dest[ch] = audio.channels[ch].data() + pos;
        const int n = reader.read (dest.data(), (int) std::min<int64_t> (65536, reader.lengthInFrames() - pos));
        if (n <= 0)
            break;
        pos += n;
    }
    // Cuts off the unfilled tail when reading stopped short of the expected length.
    for (auto& ch : audio.channels)
        ch.resize ((size_t) pos);
    return audio;
}

void writeWav (const std::string& path, const AudioData& audio)
{
    WavWriter writer;
    writer.open (path, audio.sampleRate, (int) audio.channels.size());
    std::vector<const float*> src;
    for (const auto& ch : audio.channels)
        src.push_back (ch.data());
    // Each channel must hold at least length() samples. Empty audio writes nothing here, and close
    // still produces a valid header with zero frames.
    writer.write (src.data(), (int) audio.length());
    writer.close();
}
}
