/*
 * Creates a hidden temporary file in the target's folder, lets the caller fill it, then gives it
 * its permissions and renames it over the target. The constructor checks the target and makes the
 * file, commit finishes it, and a failure or destruction without commit unlinks it. A fixed table
 * of paths and flags, shared by the whole process, tells the signal handler which files to unlink.
 * An instance holds one slot of that table, or -1 when it got none, and frees it once its file is
 * renamed or unlinked.
 */
#include "OutputFile.h"

#include "HostError.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host
{
namespace
{
// "take.wav" gives ".", "/take.wav" gives "/" and "out/take.wav" gives "out".
std::string directoryOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr (0, slash);
}

std::string nameOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    return slash == std::string::npos ? path : path.substr (slash + 1);
}

// Temporary files still open, for the signal handler: a render stopped with
// Ctrl-C leaves nothing behind either.
constexpr int kMaxPending = 8;
// Fixed storage, because a signal handler must neither allocate nor read a std::string that may be
// half changed.
char pendingPaths[kMaxPending][PATH_MAX];
volatile std::sig_atomic_t pendingUsed[kMaxPending];

extern "C" void removePendingAndStop (int signalNumber)
{
    for (int i = 0; i < kMaxPending; ++i)
        if (pendingUsed[i] != 0)
            ::unlink (pendingPaths[i]);
    // Ends the process as the signal would have, once this handler returns.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset (&fallback.sa_mask);
    ::sigaction (signalNumber, &fallback, nullptr);
    ::raise (signalNumber);
}

// Every signal whose default ends the process and that can be caught; SIGPIPE
// is ignored instead (a write to a closed pipe then fails with EPIPE).
sigset_t stopSignals()
{
    sigset_t set;
    sigemptyset (&set);
    for (const int s : { SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV,
                         SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,
                         SIGSYS })
        sigaddset (&set, s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
        sigaddset (&set, s);
    return set;
}

// Handlers go only where the default stands: what a parent set to be
// ignored, or a sanitizer's handler, stays.
void installHandlers()
{
    const sigset_t stops = stopSignals();
    for (int s = 1; s < NSIG; ++s)
    {
        const bool stop = sigismember (&stops, s) == 1;
        if (! stop && s != SIGPIPE)
            continue;
        struct sigaction current {};
        // With SA_SIGINFO set the handler sits in the other member of the union, so the flag is
        // tested before sa_handler is read.
        if (::sigaction (s, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0
            || current.sa_handler != SIG_DFL)
            continue;
        struct sigaction action {};
        action.sa_handler = stop ? removePendingAndStop : SIG_IGN;
        // Holds back other signals while the handler runs, so a second stop cannot interrupt the
        // clean-up.
        sigfillset (&action.sa_mask);
        ::sigaction (s, &action, nullptr);
    }
}

int addPending (const std::string& path)
{
    static const bool installed = []
    {
        installHandlers();
        return true;
    }();
    (void) installed;
    // The terminator needs a byte too, so a path of exactly PATH_MAX characters does not fit.
    if (path.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < kMaxPending; ++i)
        if (pendingUsed[i] == 0)
        {
            std::memcpy (pendingPaths[i], path.c_str(), path.size() + 1);
            // Keeps the compiler from setting the flag before the copy is done: a handler that
            // sees 1 finds a whole path.
            std::atomic_signal_fence (std::memory_order_seq_cst);
            pendingUsed[i] = 1;
            return i;
        }
    // With no free slot the file still works and its owner still unlinks it; only the signal
    // handler does not know of it.
    return -1;
}

void removePending (int slot)
{
    if (slot >= 0)
        pendingUsed[slot] = 0;
}

unsigned creationMode()
{
    // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives
    // 0644.
    const mode_t mask = ::umask (0);
    ::umask (mask);
    return 0666u & ~(unsigned) mask;
}
}

OutputFile::OutputFile (const std::string& target) : given (target), resolved (target)
{
    if (target.empty())
        throw HostError ("an output path is empty");
    const auto refuse = [&] (const std::string& why) { return HostError ("cannot write " + given + ": " + why); };

    struct stat link {};
    if (::lstat (target.c_str(), &link) == 0 && S_ISLNK (link.st_mode))
    {
        // Replace the file the link points to, not the link.
        char real[PATH_MAX];
        if (::realpath (target.c_str(), real) == nullptr)
            throw refuse ("it is a link to nothing");
        resolved = real;
    }

    mode = creationMode();
    struct stat st {};
    if (::stat (resolved.c_str(), &st) == 0)
    {
        if (S_ISDIR (st.st_mode))
            throw refuse ("it is a folder");
        if (! S_ISREG (st.st_mode))
            throw refuse ("it is not a regular file");
        // A rename needs write permission on the folder, not on the file, so without this check a
        // read-only target would be replaced.
        if (::access (resolved.c_str(), W_OK) != 0)
            throw refuse (std::strerror (errno));
        mode = st.st_mode & 07777u;
    }
    else if (errno != ENOENT)
        throw refuse (std::strerror (errno));
    else if (target.back() == '/')
        throw refuse ("it names a folder");

    const std::string dir = directoryOf (resolved);
    // Staying in the target's folder keeps the rename within one file system. For "out/take.wav"
    // the pattern is "out/.take.wav.XXXXXX", and mkstemp fills in the X's.
    std::string pattern = (dir == "/" ? std::string() : dir) + "/." + nameOf (resolved) + ".XXXXXX";
    // The stop signals wait while the file is made and recorded, so a stop
    // between the two cannot leave it behind.
    const sigset_t stops = stopSignals();
    sigset_t previous;
    ::pthread_sigmask (SIG_BLOCK, &stops, &previous);
    const int fd = ::mkstemp (pattern.data());
    // Saved now, since the calls before the check below may change errno.
    const int made = errno;
    if (fd >= 0)
    {
        temp = pattern;
        pendingSlot = addPending (temp);
    }
    ::pthread_sigmask (SIG_SETMASK, &previous, nullptr);
    if (fd < 0)
        throw refuse (std::strerror (made));
    file = ::fdopen (fd, "wb");
    if (file == nullptr)
    {
        // fdopen takes over the descriptor only when it succeeds, so here it is still ours to
        // close.
        const int error = errno;
        ::close (fd);
        fail (error);
    }
}

OutputFile::~OutputFile()
{
    if (file != nullptr)
        std::fclose (file);
    if (! committed && ! temp.empty())
        ::unlink (temp.c_str());
    removePending (pendingSlot);
}

void OutputFile::closeStream()
{
    if (file == nullptr)
        return;
    const bool ok = std::fclose (file) == 0;
    file = nullptr;
    if (! ok)
        fail (errno);
}

void OutputFile::commit()
{
    if (file != nullptr)
    {
        errno = 0;
        // The data reaches the disk before the rename, so the target's name does not come to stand
        // for unwritten contents.
        const bool ok = std::fflush (file) == 0 && ::fsync (::fileno (file)) == 0;
        const int error = errno;
        const bool closed = std::fclose (file) == 0;
        file = nullptr;
        if (! ok || ! closed)
            fail (ok ? errno : error);
    }
    // mkstemp makes the file private to its owner; the mode is set first, so the target appears
    // with its final permissions. After closeStream, commit starts here.
    if (::chmod (temp.c_str(), (mode_t) mode) != 0 || ::rename (temp.c_str(), resolved.c_str()) != 0)
        fail (errno);
    committed = true;
    removePending (pendingSlot);
    pendingSlot = -1;
}

// Cleans up by itself because the constructor calls it too, and a constructor that throws gets no
// destructor call.
void OutputFile::fail (int error)
{
    if (file != nullptr)
        std::fclose (file);
    file = nullptr;
    if (! temp.empty())
        ::unlink (temp.c_str());
    temp.clear();
    removePending (pendingSlot);
    pendingSlot = -1;
    throw HostError ("cannot write " + given + ": " + std::strerror (error != 0 ? error : EIO));
}

bool sameFile (const std::string& a, const std::string& b)
{
    std::error_code ea, eb;
    const auto pa = std::filesystem::weakly_canonical (a, ea);
    const auto pb = std::filesystem::weakly_canonical (b, eb);
    // When either path cannot be resolved, only identical spelling counts as the same file.
    if (ea || eb)
        return a == b;
    return pa == pb;
}
}
