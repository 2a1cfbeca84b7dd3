#pragma once

// Running the built velk-host and making the files it reads.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace hosttest
{
struct RunResult
{
    int exitCode = -1;     // -1 when the process did not exit normally
    int signal = 0;        // the signal that ended it, if any
    std::string out, err;

    // stderr's lines (without the trailing newline).
    std::vector<std::string> errLines() const;
};

// Runs velk-host with these arguments (no shell), stdin empty, stdout and
// stderr captured. A fileSizeLimit > 0 makes every write beyond that many
// bytes of a file fail (a full disk, as the host sees it).
RunResult runHost (const std::vector<std::string>& args, long fileSizeLimit = 0);

// Starts velk-host and leaves it running (stdin, stdout and stderr on
// /dev/null, every signal at its default, no core files); returns its
// process id, or -1.
int startHost (const std::vector<std::string>& args);
// Waits for it to end: the RunResult's exit code and signal, nothing captured.
RunResult waitHost (int pid);

std::string componentDir();
std::string testGainBundle();
std::string bundlePath (const std::string& product);
// Whether the bundle's registration file and shared object are there.
bool isBuilt (const std::string& bundle);

// A fresh folder, removed when the object goes.
struct TempDir
{
    TempDir();
    ~TempDir();
    std::filesystem::path path;
    std::string operator/ (const std::string& name) const { return (path / name).string(); }
};

// A WAV file of any header we want: format tag, bits, channels, rate, the
// samples (as floats in -1..1, converted to the format), extensible or not.
struct WavSpec
{
    int formatTag = 1;
    int bits = 16;
    int channels = 2;
    uint32_t rate = 48000;
    bool extensible = false;
    bool oddChunkFirst = false;  // an odd-sized chunk before "fmt " (tests padding)
};
std::vector<unsigned char> makeWav (const WavSpec& spec, const std::vector<std::vector<float>>& channels);
void writeFile (const std::string& path, const std::vector<unsigned char>& bytes);
std::vector<unsigned char> readFile (const std::string& path);
// The names in a folder, sorted.
std::vector<std::string> namesIn (const std::string& dir);

// A short test signal: decaying noise bursts and a tone, per channel.
std::vector<std::vector<float>> testSignal (int channels, int frames, uint32_t seed = 1);
}
