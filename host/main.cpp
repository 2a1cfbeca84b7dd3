// velk-host: loads the suite's component bundles and drives them from the
// command line (list, info, render, state, snapshot, demo).

#include "Args.h"
#include "Commands.h"
#include "HostError.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#ifndef VELK_DEFAULT_BUNDLE_DIR
#define VELK_DEFAULT_BUNDLE_DIR "bundles/Component"
#endif

// Exit status is 2 for a call without arguments, 0 for help, the run function's own result for a
// known command, and 1 for any exception caught below.
int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fputs (host::usageText().c_str(), stderr);
        return 2;
    }
    // Help is matched before parseArgs runs, so it works whatever follows it on the line.
    // Asked-for help goes to stdout, while the usage text for a bare call goes to stderr.
    if (std::strcmp (argv[1], "help") == 0 || std::strcmp (argv[1], "--help") == 0 || std::strcmp (argv[1], "-h") == 0)
    {
        std::fputs (host::usageText().c_str(), stdout);
        return 0;
    }

    try
    {
        const host::Args args = host::parseArgs (argc, argv);
        // The built-in folder applies only when no path option was given.
        const std::string dir = args.get ("path", VELK_DEFAULT_BUNDLE_DIR);
        if (args.command == "list") return host::runList (args, dir);
        if (args.command == "info") return host::runInfo (args, dir);
        if (args.command == "render") return host::runRender (args, dir);
        if (args.command == "state") return host::runState (args, dir);
        if (args.command == "snapshot") return host::runSnapshot (args, dir);
        if (args.command == "demo") return host::runDemo (args, dir);
    }
    catch (const host::HostError& e)
    {
        std::fprintf (stderr, "velk-host: %s\n", e.what());
        return 1;
    }
    catch (const std::bad_alloc&)
    {
        std::fputs ("velk-host: out of memory\n", stderr);
        return 1;
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "velk-host: %s\n", e.what());
        return 1;
    }
    // Reached only when parseArgs returned a command that matched none of the names above.
    return 1;
}
