/*
 * Turns the command line into an Args value checked against a table with one row per command.
 * parseArgs finds the command's row, sorts the remaining arguments into positionals, sets and
 * options by that row, and checks the positional count last. has and get then search the collected
 * options. Bad input ends in a HostError, so a returned Args fits its row.
 */
#include "Args.h"

#include "HostError.h"

#include <algorithm>

namespace host
{
bool Args::has (const std::string& name) const
{
    // A --set is not found here, since parseArgs files it under sets.
    return std::any_of (options.begin(), options.end(), [&] (const auto& o) { return o.first == name; });
}

std::string Args::get (const std::string& name, const std::string& fallback) const
{
    // Searching from the back lets the last one win: --block 64 --block 128 gives 128. A flag is
    // stored with an empty value, so test it with has.
    for (auto it = options.rbegin(); it != options.rend(); ++it)
        if (it->first == name)
            return it->second;
    return fallback;
}

const std::vector<CommandSpec>& commandSpecs()
{
    static const std::vector<CommandSpec> specs {
        { "list", 0, 0, { "path" }, {}, "list [--path DIR]" },
        { "info", 1, 1, { "path", "set" }, { "json" }, "info PLUGIN [--set ID=VALUE]... [--json]" },
        { "render", 3, 3, { "path", "set", "sidechain", "state", "save-state", "block" }, { "compensate" },
          "render PLUGIN IN.wav OUT.wav [--set ID=VALUE]... [--sidechain SC.wav] [--state IN.state] "
          "[--save-state OUT.state] [--block N|random] [--compensate]" },
        { "state", 2, 2, { "path", "set", "state" }, {}, "state PLUGIN OUT.state [--set ID=VALUE]... [--state IN.state]" },
        { "snapshot", 2, 2, { "path", "set", "state", "scale" }, {}, "snapshot PLUGIN OUT.png [--set ID=VALUE]... [--scale S]" },
        { "demo", 0, 1, { "path" }, {}, "demo [OUTDIR] [--path DIR]" },
    };
    return specs;
}

std::string usageText()
{
    std::string text = "usage: velk-host COMMAND ...\n";
    for (const auto& spec : commandSpecs())
        text += std::string ("  velk-host ") + spec.usage + "\n";
    text += "PLUGIN is a product name (any case) or a .component bundle path.\n";
    return text;
}

Args parseArgs (int argc, const char* const* argv)
{
    if (argc < 2)
        throw HostError ("no command given (list, info, render, state, snapshot, demo)");

    Args args;
    args.command = argv[1];
    const auto& specs = commandSpecs();
    const auto spec = std::find_if (specs.begin(), specs.end(),
                                    [&] (const CommandSpec& s) { return args.command == s.name; });
    if (spec == specs.end())
        throw HostError ("unknown command '" + args.command + "' (list, info, render, state, snapshot, demo)");

    const auto contains = [] (const std::vector<std::string>& v, const std::string& s)
    { return std::find (v.begin(), v.end(), s) != v.end(); };

    for (int i = 2; i < argc; ++i)
    {
        std::string arg = argv[i];
        // Short arguments such as "-", "-x" and "--" count as positional, so "--" does not end the
        // options.
        if (arg.size() < 3 || arg.compare (0, 2, "--") != 0)
        {
            args.positional.push_back (arg);
            continue;
        }

        std::string name = arg.substr (2), value;
        bool haveValue = false;
        // Splits at the first '=' only: --set=gain=75 gives the name set and the value gain=75,
        // which is split again below.
        if (const auto eq = name.find ('='); eq != std::string::npos)
        {
            value = name.substr (eq + 1);
            name = name.substr (0, eq);
            haveValue = true;
        }

        if (contains (spec->flags, name))
        {
            if (haveValue)
                throw HostError ("option --" + name + " takes no value");
            args.options.emplace_back (name, "");
            continue;
        }
        if (! contains (spec->valueOptions, name))
            throw HostError ("unknown option --" + name + " for " + args.command);
        if (! haveValue)
        {
            if (i + 1 >= argc)
                throw HostError ("option --" + name + " needs a value");
            // Takes the next argument whatever it looks like, even one starting with "--";
            // advancing i keeps the loop from reading it twice.
            value = argv[++i];
        }

        if (name == "set")
        {
            const auto eq = value.find ('=');
            // Refuses a missing '=', an empty ID and an empty value. Further '=' signs stay in the
            // value.
            if (eq == std::string::npos || eq == 0 || eq + 1 == value.size())
                throw HostError ("--set needs ID=VALUE, got '" + value + "'");
            args.sets.emplace_back (value.substr (0, eq), value.substr (eq + 1));
        }
        else
            args.options.emplace_back (name, value);
    }

    const int n = (int) args.positional.size();
    if (n < spec->minPositional || n > spec->maxPositional)
        throw HostError (std::string ("wrong arguments; usage: velk-host ") + spec->usage);
    return args;
}
}
