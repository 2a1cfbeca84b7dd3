#pragma once

// Streaming WAV reading (16/24/32-bit PCM, 32-bit float) and 32-bit float
// writing, channels kept apart. Anything malformed throws HostError.

#include "OutputFile.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace host
{
class WavReader
{
public:
    WavReader() = default;
    ~WavReader();
    WavReader (const WavReader&) = delete;
    WavReader& operator= (const WavReader&) = delete;

    // Opens and checks the header; throws with a one-line message when the
    // file cannot be read, is no WAV, or holds a format or channel count we
    // do not take.
    void open (const std::string& path);

    double sampleRate() const { return rate; }
    int numChannels() const { return channels; }
    int bitsPerSample() const { return bits; }
    bool isFloat() const { return floatData; }
    // Frames in the data chunk as far as the file really holds them.
    int64_t lengthInFrames() const { return frames; }
    // One line when the file ends before its data chunk says it does, as in
    // "in.wav ends after 239 of 48000 frames"; empty otherwise.
    const std::string& shortfall() const { return shortText; }

    // Reads up to n frames into dest[0..numChannels-1], from where the last
    // read ended; returns the frames read (0 at the end).
    int read (float* const* dest, int n);

private:
    std::FILE* file = nullptr;
    std::string path;
    double rate = 0;
    int channels = 0;
    int bits = 0;
    bool floatData = false;
    int frameBytes = 0;
    int64_t frames = 0;
    int64_t framesRead = 0;
    std::string shortText;
    std::vector<unsigned char> raw;
};

class WavWriter
{
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter (const WavWriter&) = delete;
    WavWriter& operator= (const WavWriter&) = delete;

    // Starts the file (32-bit float) under a temporary name beside path;
    // throws when path cannot be written.
    void open (const std::string& path, double sampleRate, int numChannels);
    // The most frames of numChannels a WAV file's 32-bit size words hold.
    static int64_t maxFrames (int numChannels);
    // Throws when a file of this many frames would not fit, before any is written.
    void checkLength (int64_t totalFrames) const;
    void write (const float* const* src, int n);
    // Fills in the sizes and puts the file in place; throws when the disk
    // refused the data. Without close, nothing is left at path.
    void close();

private:
    std::unique_ptr<OutputFile> output;
    std::FILE* file = nullptr;
    std::string path;
    int channels = 0;
    double rateForHeader = 0;
    int64_t frames = 0;
    std::vector<float> interleaved;
};

// Whole-file helpers for small files (the demo programme, tests).
struct AudioData
{
    double sampleRate = 48000.0;
    std::vector<std::vector<float>> channels;
    int64_t length() const { return channels.empty() ? 0 : (int64_t) channels[0].size(); }
};

AudioData readWav (const std::string& path);
void writeWav (const std::string& path, const AudioData& audio);
}
