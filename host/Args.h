#pragma once

// Command-line parsing: positional arguments and "--name value" options,
// checked against what each command takes.

#include <string>
#include <utility>
#include <vector>

namespace host
{
struct Args
{
    std::string command;
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> sets;  // --set ID=VALUE, in order
    std::vector<std::pair<std::string, std::string>> options;  // the others, by name without "--"

    bool has (const std::string& name) const;
    // The option's value (the last one given), or fallback.
    std::string get (const std::string& name, const std::string& fallback = {}) const;
};

struct CommandSpec
{
    const char* name;
    int minPositional;
    int maxPositional;
    std::vector<std::string> valueOptions;  // take a value
    std::vector<std::string> flags;         // take none
    const char* usage;
};

const std::vector<CommandSpec>& commandSpecs();

// Parses argv[1..]; throws HostError on an unknown command or option, a
// missing value, a malformed --set or the wrong number of arguments.
Args parseArgs (int argc, const char* const* argv);

std::string usageText();
}
