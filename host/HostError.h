#pragma once

#include <stdexcept>
#include <string>

namespace host
{
// A failure the user caused or can fix; main prints its message as one line
// and exits non-zero.
struct HostError : std::runtime_error
{
    explicit HostError (const std::string& message) : std::runtime_error (message) {}
};
}
