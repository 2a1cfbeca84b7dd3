// velk-validate: validates plug-in bundles in every format this platform has.
//
//   velk-validate [--quick] [--jobs N] [--format vst3,lv2,component]
//                 [--plugin NAME]... [--checks step,...] [--seed N] PATH...
//
// PATH is a build's bundle folder (with VST3/, LV2/ and Component/ inside) or
// a single bundle. Each plug-in and format runs in a child process of its
// own, so a crash or a hang is reported against the step it happened in and
// the remaining steps still run. Prints one table per plug-in and format;
// exits non-zero when anything failed.

#include "Checks.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vv
{
namespace
{
constexpr int kProtocolFd = 3;

struct Args
{
    Options options;
    int jobs = 0;
    juce::StringArray formats, plugins, checks, paths;
    bool child = false;
    juce::String bundle, from;
    juce::StringArray siblings;
};

int usage()
{
    std::fprintf (stderr,
                  "usage: velk-validate [--quick] [--jobs N] [--format vst3,lv2,component] [--plugin NAME]...\n"
                  "                     [--checks STEP,...] [--seed N] PATH...\n"
                  "steps:");
    for (const auto& s : allSteps())
        std::fprintf (stderr, " %s", s.name);
    std::fprintf (stderr, "\n");
    return 2;
}

bool parse (int argc, char** argv, Args& a)
{
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const auto value = [&]() -> juce::String { return i + 1 < argc ? juce::String (argv[++i]) : juce::String(); };
        if (arg == "--quick")
            a.options.quick = true;
        else if (arg == "--jobs")
            a.jobs = value().getIntValue();
        else if (arg == "--format")
            a.formats.addTokens (value().toLowerCase(), ",", {});
        else if (arg == "--plugin")
            a.plugins.add (value());
        else if (arg == "--checks")
            a.checks.addTokens (value(), ",", {});
        else if (arg == "--seed")
            a.options.seed = (juce::uint32) value().getLargeIntValue();
        else if (arg == "--child")
            a.child = true;
        else if (arg == "--bundle")
            a.bundle = value();
        else if (arg == "--from")
            a.from = value();
        else if (arg == "--sibling")
            a.siblings.add (value());
        else if (arg.startsWith ("--"))
            return false;
        else
            a.paths.add (arg);
    }
    for (const auto& c : a.checks)
    {
        bool known = false;
        for (const auto& s : allSteps())
            known = known || c == s.name;
        if (! known)
            return false;
    }
    return a.child ? a.bundle.isNotEmpty() : ! a.paths.isEmpty();
}

Bundle bundleAt (const juce::String& path)
{
    const auto found = findBundles (juce::File (path));
    return found.empty() ? Bundle {} : found.front();
}

//==============================================================================
// Child: runs the steps for one bundle and reports through the pipe.

// A crash prints where it happened to stderr before the process dies; the
// parent reports it against the step.
void onFatalSignal (int sig)
{
    void* frames[64];
    const int n = backtrace (frames, 64);
    const char header[] = "velk-validate: fatal signal in the plug-in's process, backtrace:\n";
    [[maybe_unused]] auto w = write (STDERR_FILENO, header, sizeof (header) - 1);
    backtrace_symbols_fd (frames, n, STDERR_FILENO);
    std::signal (sig, SIG_DFL);
    std::raise (sig);
}

void installCrashReport()
{
    // The first call loads what backtrace needs, outside the signal handler.
    void* frames[2];
    backtrace (frames, 2);
    for (int sig : { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT })
        std::signal (sig, onFatalSignal);
}

int runChild (const Args& a)
{
    installCrashReport();
    // JUCE turns on Xlib's thread support and installs its X error handlers
    // (without them an editor's harmless X error ends the process) only in a
    // standalone application; a host is one. The function is never called.
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI juce;
    Reporter out (kProtocolFd);
    Context ctx { bundleAt (a.bundle), {}, a.options, out };
    for (const auto& s : a.siblings)
        ctx.siblings.push_back (bundleAt (s));

    bool started = a.from.isEmpty();
    for (const auto& step : allSteps())
    {
        started = started || a.from == step.name;
        if (! started || (! a.checks.isEmpty() && ! a.checks.contains (step.name)))
            continue;
        out.begin (step.name);
        step.run (ctx);
    }
    out.begin ("@done");
    return 0;
}

//==============================================================================
// Parent: one task per bundle, each a child process (restarted after a crash).
struct Task
{
    Bundle bundle;
    std::vector<Bundle> siblings;
    Table table;

    pid_t pid = -1;
    int fd = -1;
    juce::String pending;    // a partial line
    juce::String step;       // the step running now
    juce::String where;      // and where in it
    bool done = false;       // the child reached the end of its steps
    bool finished = false;   // nothing more to run
    double stepStarted = 0;
    double started = 0;
};

juce::String signalName (int sig)
{
    const char* s = strsignal (sig);
    return juce::String ("signal ") + juce::String (sig) + (s != nullptr ? " (" + juce::String (s) + ")" : juce::String());
}

int stepIndex (const juce::String& name)
{
    const auto& steps = allSteps();
    for (size_t i = 0; i < steps.size(); ++i)
        if (name == steps[i].name)
            return (int) i;
    return -1;
}

bool start (Task& t, const Args& a, const juce::String& from)
{
    int fds[2];
    if (pipe (fds) != 0)
        return false;
    fcntl (fds[0], F_SETFD, FD_CLOEXEC);

    const auto exe = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    juce::StringArray args { exe, "--child", "--bundle", t.bundle.path.getFullPathName(), "--seed",
                             juce::String ((juce::int64) a.options.seed) };
    if (a.options.quick)
        args.add ("--quick");
    if (from.isNotEmpty())
        args.addArray ({ "--from", from });
    if (! a.checks.isEmpty())
        args.addArray ({ "--checks", a.checks.joinIntoString (",") });
    for (const auto& s : t.siblings)
        args.addArray ({ "--sibling", s.path.getFullPathName() });

    std::vector<std::string> storage;
    for (const auto& s : args)
        storage.push_back (s.toStdString());
    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], kProtocolFd);
    // Whatever a plug-in prints goes to stderr, away from the tables.
    posix_spawn_file_actions_adddup2 (&actions, STDERR_FILENO, STDOUT_FILENO);
    const int rc = posix_spawn (&t.pid, exe.toRawUTF8(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    close (fds[1]);
    if (rc != 0)
    {
        close (fds[0]);
        return false;
    }
    t.fd = fds[0];
    t.pending.clear();
    t.step.clear();
    t.where.clear();
    t.done = false;
    t.stepStarted = juce::Time::getMillisecondCounterHiRes();
    return true;
}

void takeLines (Task& t, const char* data, size_t n)
{
    t.pending += juce::String::fromUTF8 (data, (int) n);
    for (int nl; (nl = t.pending.indexOfChar ('\n')) >= 0;)
    {
        const auto line = t.pending.substring (0, nl);
        t.pending = t.pending.substring (nl + 1);
        const auto before = t.step;
        parseLine (line, t.table, t.step, t.where);
        if (t.step == "@done")
            t.done = true;
        else if (t.step != before)
            t.stepStarted = juce::Time::getMillisecondCounterHiRes();
    }
}

// The child ended (or was killed): record how, and start it again from the
// step after the one it died in.
void childEnded (Task& t, const Args& a, int status, bool killed)
{
    close (t.fd);
    t.fd = -1;
    t.pid = -1;
    const bool clean = WIFEXITED (status) && WEXITSTATUS (status) == 0;
    if (t.done)
    {
        if (! clean)
            t.table.rows.push_back ({ "exit", Result::crash,
                                      WIFSIGNALED (status) ? signalName (WTERMSIG (status)) + " at exit"
                                                           : "exit code " + juce::String (WEXITSTATUS (status)) });
        t.finished = true;
        t.table.seconds = (juce::Time::getMillisecondCounterHiRes() - t.started) / 1000.0;
        return;
    }

    const auto step = t.step.isNotEmpty() ? t.step : juce::String ("start-up");
    const auto at = t.where.isNotEmpty() ? " at " + t.where : juce::String();
    if (killed)
        t.table.rows.push_back ({ step, Result::hang, "no result within the step's time limit" + at });
    else if (WIFSIGNALED (status))
        t.table.rows.push_back ({ step, Result::crash, signalName (WTERMSIG (status)) + at });
    else if (! (WIFEXITED (status) && WEXITSTATUS (status) == 3))  // 3: the step reported its own hang
        t.table.rows.push_back ({ step, Result::crash, "exit code " + juce::String (WEXITSTATUS (status)) + at });

    const int next = stepIndex (t.step) + 1;
    if (t.step.isEmpty() || next <= 0 || next >= (int) allSteps().size() || ! start (t, a, allSteps()[(size_t) next].name))
    {
        t.finished = true;
        t.table.seconds = (juce::Time::getMillisecondCounterHiRes() - t.started) / 1000.0;
    }
}

// LV2: JUCE's host only looks in ~/.lv2 and the system folders, so the
// children get a scratch home holding a copy of the bundles.
juce::File makeScratchHome (const std::vector<Bundle>& bundles)
{
    // Named after the process: runs side by side (ctest -j) get a home each.
    auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getNonexistentChildFile ("velk-validate-home-" + juce::String ((int) getpid()), "", false);
    home.getChildFile (".lv2").createDirectory();
    for (const auto& b : bundles)
        if (b.format == Format::lv2)
            b.path.copyDirectoryTo (home.getChildFile (".lv2").getChildFile (b.path.getFileName()));
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    return home;
}

int runParent (const Args& a)
{
    std::vector<Bundle> bundles;
    for (const auto& path : a.paths)
    {
        const juce::File f (juce::File::getCurrentWorkingDirectory().getChildFile (path));
        for (auto& b : findBundles (f))
        {
            const bool formatOk = a.formats.isEmpty() || a.formats.contains (formatName (b.format).toLowerCase());
            const bool pluginOk = a.plugins.isEmpty() || a.plugins.contains (b.product);
            if (formatOk && pluginOk)
                bundles.push_back (b);
        }
    }
    if (bundles.empty())
    {
        std::fprintf (stderr, "velk-validate: no plug-in bundles found\n");
        return 2;
    }

    const auto home = makeScratchHome (bundles);
    std::vector<Task> tasks;
    for (const auto& b : bundles)
    {
        Task t;
        t.bundle = b;
        t.table.product = b.product;
        t.table.format = formatName (b.format);
        for (const auto& o : bundles)
            if (o.product == b.product && o.format != b.format)
                t.siblings.push_back (o);
        tasks.push_back (std::move (t));
    }

    const int jobs = a.jobs > 0 ? a.jobs : std::max (1, juce::SystemStats::getNumCpus());
    const double stepLimitMs = (a.options.quick ? 180.0 : 900.0) * 1000.0;
    const double t0 = juce::Time::getMillisecondCounterHiRes();
    size_t next = 0;

    for (;;)
    {
        int running = 0;
        for (auto& t : tasks)
            running += t.pid > 0 ? 1 : 0;
        while (running < jobs && next < tasks.size())
        {
            auto& t = tasks[next++];
            std::fprintf (stderr, "velk-validate: %s (%s)\n", t.table.product.toRawUTF8(), t.table.format.toRawUTF8());
            t.started = juce::Time::getMillisecondCounterHiRes();
            if (start (t, a, {}))
                ++running;
            else
            {
                t.table.rows.push_back ({ "start-up", Result::fail, "could not start the child process" });
                t.finished = true;
            }
        }
        if (running == 0)
            break;

        std::vector<pollfd> fds;
        std::vector<Task*> owners;
        for (auto& t : tasks)
            if (t.pid > 0)
            {
                fds.push_back ({ t.fd, POLLIN, 0 });
                owners.push_back (&t);
            }
        poll (fds.data(), fds.size(), 200);

        for (size_t i = 0; i < fds.size(); ++i)
        {
            auto& t = *owners[i];
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            {
                char buf[4096];
                const auto n = read (t.fd, buf, sizeof (buf));
                if (n > 0)
                {
                    takeLines (t, buf, (size_t) n);
                    continue;
                }
                int status = 0;
                waitpid (t.pid, &status, 0);
                childEnded (t, a, status, false);
                continue;
            }
            if (juce::Time::getMillisecondCounterHiRes() - t.stepStarted > stepLimitMs)
            {
                kill (t.pid, SIGKILL);
                int status = 0;
                waitpid (t.pid, &status, 0);
                childEnded (t, a, status, true);
            }
        }
    }
    home.deleteRecursively();

    int failedTables = 0;
    for (const auto& t : tasks)
    {
        std::printf ("%s\n", formatTable (t.table).toRawUTF8());
        failedTables += t.table.failed() ? 1 : 0;
    }
    std::printf ("velk-validate: %d plug-in/format tables, %d with failures (%s run, %.1f s)\n", (int) tasks.size(),
                 failedTables, a.options.quick ? "quick" : "full", (juce::Time::getMillisecondCounterHiRes() - t0) / 1000.0);
    std::fflush (stdout);
    return failedTables > 0 ? 1 : 0;
}
} // namespace
} // namespace vv

int main (int argc, char** argv)
{
    vv::Args args;
    if (! vv::parse (argc, argv, args))
        return vv::usage();
    return args.child ? vv::runChild (args) : vv::runParent (args);
}
