/*
 * Runs the host executable as a child process and makes the files and signals that tests feed it.
 * A blocking run spawns, waits and reads back the captured output in one call, while the start and
 * wait pair leaves the child running in between, so each process id handed out needs one wait.
 * Resource limits and signal handling belong to the whole test process: they are changed just
 * before a spawn, for the child to inherit, and put back right after it. WAV files are built in
 * memory from the samples outwards, so that each size is known before its header is written.
 */
#include "HostRun.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this; passing it to posix_spawn gives the child the
// tests' own environment.
extern char** environ;

namespace hosttest
{
std::vector<std::string> RunResult::errLines() const
{
    std::vector<std::string> lines;
    std::istringstream in (err);
    // A newline at the very end adds no empty line, but blank lines inside are kept: "a\n\nb\n"
    // gives "a", "" and "b".
    for (std::string line; std::getline (in, line);)
        lines.push_back (line);
    return lines;
}

namespace
{
// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string slurp (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return std::string (std::istreambuf_iterator<char> (in), {});
}
}

RunResult runHost (const std::vector<std::string>& args, long fileSizeLimit)
{
    // Output goes to files and not pipes, so the child can't block on a full pipe while the parent
    // waits. The folder must outlive the reads at the end; it is removed on return.
    TempDir capture;
    const std::string outPath = capture / "stdout", errPath = capture / "stderr";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen (&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    std::vector<std::string> argv { VELK_HOST_EXE };
    argv.insert (argv.end(), args.begin(), args.end());
    // The pointers refer to the strings in argv, so argv must not change from here until the
    // spawn. The list has to end with a null pointer.
    std::vector<char*> cargs;
    for (auto& a : argv)
        cargs.push_back (a.data());
    cargs.push_back (nullptr);

    // The child inherits the limit, and SIGXFSZ ignored so that a write past
    // it fails with EFBIG instead of ending the process.
    rlimit previousLimit {};
    struct sigaction previousAction {};
    if (fileSizeLimit > 0)
    {
        ::getrlimit (RLIMIT_FSIZE, &previousLimit);
        rlimit limit = previousLimit;
        // Only the soft limit is lowered. With the hard limit kept, an unprivileged process may
        // raise the soft one again afterwards. The limit covers the child's captured stdout and
        // stderr files too.
        limit.rlim_cur = (rlim_t) fileSizeLimit;
        ::setrlimit (RLIMIT_FSIZE, &limit);
        struct sigaction ignore {};
        // An ignored signal stays ignored across exec, while a handler function would be reset to
        // the default.
        ignore.sa_handler = SIG_IGN;
        ::sigaction (SIGXFSZ, &ignore, &previousAction);
    }

    RunResult result;
    pid_t pid = 0;
    const int spawned = posix_spawn (&pid, VELK_HOST_EXE, &actions, nullptr, cargs.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    // Restored before the result is looked at, so a failed spawn puts the limits back too. The
    // running child keeps its own copy.
    if (fileSizeLimit > 0)
    {
        ::setrlimit (RLIMIT_FSIZE, &previousLimit);
        ::sigaction (SIGXFSZ, &previousAction, nullptr);
    }
    // posix_spawn returns the error number itself. The exit code stays at -1 and there is no child
    // to wait for.
    if (spawned != 0)
    {
        result.err = "spawn failed";
        return result;
    }
    int status = 0;
    waitpid (pid, &status, 0);
    // A child ended by SIGABRT, for example, leaves exitCode at -1 and sets signal to 6 on Linux.
    if (WIFEXITED (status))
        result.exitCode = WEXITSTATUS (status);
    if (WIFSIGNALED (status))
        result.signal = WTERMSIG (status);
    // Read only after the wait, when the child has written all it is going to write.
    result.out = slurp (outPath);
    result.err = slurp (errPath);
    return result;
}

int startHost (const std::vector<std::string>& args)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    for (const int fd : { 0, 1, 2 })
        posix_spawn_file_actions_addopen (&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    std::vector<std::string> argv { VELK_HOST_EXE };
    argv.insert (argv.end(), args.begin(), args.end());
    std::vector<char*> cargs;
    for (auto& a : argv)
        cargs.push_back (a.data());
    cargs.push_back (nullptr);
    // Every signal at its default and none blocked, whatever the test runner
    // inherited; no core file from a signal that dumps one.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t all, none;
    sigfillset (&all);
    sigemptyset (&none);
    posix_spawnattr_setsigdefault (&attributes, &all);
    posix_spawnattr_setsigmask (&attributes, &none);
    // The two sets above take effect only when these flags name them.
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    rlimit previousCore {};
    ::getrlimit (RLIMIT_CORE, &previousCore);
    rlimit noCore = previousCore;
    // The hard limit stays, so the parent can restore its own value after the spawn.
    noCore.rlim_cur = 0;
    ::setrlimit (RLIMIT_CORE, &noCore);

    pid_t pid = 0;
    const int spawned = posix_spawn (&pid, VELK_HOST_EXE, &actions, &attributes, cargs.data(), environ);
    ::setrlimit (RLIMIT_CORE, &previousCore);
    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);
    return spawned == 0 ? (int) pid : -1;
}

RunResult waitHost (int pid)
{
    RunResult result;
    int status = 0;
    // startHost's -1 must not reach waitpid, where it would mean any child. A failed wait returns
    // the defaults, exit code -1 and signal 0.
    if (pid <= 0 || waitpid ((pid_t) pid, &status, 0) != (pid_t) pid)
        return result;
    if (WIFEXITED (status))
        result.exitCode = WEXITSTATUS (status);
    if (WIFSIGNALED (status))
        result.signal = WTERMSIG (status);
    return result;
}

std::string componentDir()
{
    return VELK_COMPONENT_DIR;
}

std::string testGainBundle()
{
    return VELK_TEST_GAIN_BUNDLE;
}

std::string bundlePath (const std::string& product)
{
    return componentDir() + "/" + product + ".component";
}

// The error_code overloads turn a missing folder into false instead of an exception: the iterator
// then equals the end and the loop does not run.
bool isBuilt (const std::string& bundle)
{
    std::error_code ec;
    if (! std::filesystem::exists (bundle + "/Contents/Info.plist", ec))
        return false;
    for (const auto& entry : std::filesystem::directory_iterator (bundle + "/Contents/Linux", ec))
        if (entry.path().extension() == ".so")
            return true;
    return false;
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "velk-host-test-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so it needs a writable buffer, and path is taken from
    // it afterwards. Failure ends the process, so a constructed TempDir has its folder.
    if (::mkdtemp (pattern.data()) == nullptr)
        std::abort();
    path = pattern;
}

TempDir::~TempDir()
{
    // Removal errors are dropped, since an exception must not leave a destructor.
    std::error_code ignored;
    std::filesystem::remove_all (path, ignored);
}

namespace
{
// Low byte first, as RIFF wants: 48000 in 4 bytes becomes 80 bb 00 00. At most 4 bytes, the width
// of v.
void put (std::vector<unsigned char>& b, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.push_back ((unsigned char) (v >> (8 * i)));
}

void putTag (std::vector<unsigned char>& b, const char* tag)
{
    for (int i = 0; i < 4; ++i)
        b.push_back ((unsigned char) tag[i]);
}
}

std::vector<unsigned char> makeWav (const WavSpec& spec, const std::vector<std::vector<float>>& channels)
{
    const int bytesPerSample = spec.bits / 8;
    // The first channel sets the length, so the others must be at least as long.
    const size_t frames = channels.empty() ? 0 : channels[0].size();

    std::vector<unsigned char> data;
    for (size_t i = 0; i < frames; ++i)
        for (int ch = 0; ch < spec.channels; ++ch)
        {
            // Signals are reused in turn when the spec has more channels than were given. An empty
            // list has no frames, so the modulo is not reached.
            const float v = channels[(size_t) ch % channels.size()][i];
            if (spec.formatTag == 3)
            {
                uint32_t word;
                std::memcpy (&word, &v, 4);
                put (data, word, 4);
            }
            else if (spec.bits == 8)
                data.push_back ((unsigned char) std::lround (128.0 + 127.0 * v));
            else
            {
                const double full = std::ldexp (1.0, spec.bits - 1);
                // For 16 bits full is 32768, so -1 gives -32768 and +1 is held at 32767, the
                // largest code.
                const auto s = (int64_t) std::llround (std::max (-full, std::min (full - 1.0, (double) v * full)));
                put (data, (uint32_t) s, bytesPerSample);
            }
        }

    std::vector<unsigned char> fmt;
    put (fmt, spec.extensible ? 0xfffe : (uint32_t) spec.formatTag, 2);
    put (fmt, (uint32_t) spec.channels, 2);
    put (fmt, spec.rate, 4);
    put (fmt, spec.rate * (uint32_t) (spec.channels * bytesPerSample), 4);
    put (fmt, (uint32_t) (spec.channels * bytesPerSample), 2);
    put (fmt, (uint32_t) spec.bits, 2);
    if (spec.extensible)
    {
        // The extension's size: 2 bytes of valid bits, 4 of speaker mask and 16 of GUID.
        put (fmt, 22, 2);
        put (fmt, (uint32_t) spec.bits, 2);
        // Front centre for mono, front left and right otherwise.
        put (fmt, spec.channels == 1 ? 4u : 3u, 4);
        // Subformat GUID: the format tag, then the standard suffix.
        static const unsigned char kSuffix[14] = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                   0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
        put (fmt, (uint32_t) spec.formatTag, 2);
        fmt.insert (fmt.end(), kSuffix, kSuffix + 14);
    }

    std::vector<unsigned char> body;
    putTag (body, "WAVE");
    if (spec.oddChunkFirst)
    {
        putTag (body, "LIST");
        put (body, 3, 4);
        body.insert (body.end(), { 'a', 'b', 'c', 0 });  // 3 bytes and the pad byte
    }
    putTag (body, "fmt ");
    put (body, (uint32_t) fmt.size(), 4);
    body.insert (body.end(), fmt.begin(), fmt.end());
    putTag (body, "data");
    put (body, (uint32_t) data.size(), 4);
    body.insert (body.end(), data.begin(), data.end());
    // Chunks start at even offsets; the size word above does not count the pad byte.
    if (data.size() & 1u)
        body.push_back (0);

    std::vector<unsigned char> file;
    putTag (file, "RIFF");
    // Counts from "WAVE" on, so it is the file's size less 8.
    put (file, (uint32_t) body.size(), 4);
    file.insert (file.end(), body.begin(), body.end());
    return file;
}

void writeFile (const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out.write (reinterpret_cast<const char*> (bytes.data()), (std::streamsize) bytes.size());
}

std::vector<unsigned char> readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return std::vector<unsigned char> (std::istreambuf_iterator<char> (in), {});
}

// Directory order is unspecified, hence the sort. A folder that can't be read gives an empty list.
std::vector<std::string> namesIn (const std::string& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator (dir, ec))
        names.push_back (entry.path().filename().string());
    std::sort (names.begin(), names.end());
    return names;
}

std::vector<std::vector<float>> testSignal (int channels, int frames, uint32_t seed)
{
    std::vector<std::vector<float>> out ((size_t) channels, std::vector<float> ((size_t) frames));
    uint32_t state = seed * 2654435761u + 1u;
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
        {
            state = state * 1664525u + 1013904223u;
            // The top 24 bits, scaled to -1 up to just below 1. The state runs on from channel to
            // channel, so their noise differs, yet the same arguments repeat it.
            const double noise = (double) (state >> 8) / 8388608.0 - 1.0;
            const double burst = std::exp (-(double) (i % 4800) / 600.0);
            const double tone = std::sin (2.0 * M_PI * (440.0 + 110.0 * ch) * i / 48000.0);
            // The burst restarts every 4800 frames and the tone rises 110 Hz per channel. The sum
            // stays within 0.7, so integer formats do not clip it.
            out[(size_t) ch][(size_t) i] = (float) (0.4 * burst * noise + 0.3 * tone);
        }
    return out;
}
}
