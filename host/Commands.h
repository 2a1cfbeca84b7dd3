#pragma once

#include "Args.h"

namespace host
{
// Each returns the process exit code; failures throw HostError.
int runList (const Args& args, const std::string& bundleDir);
int runInfo (const Args& args, const std::string& bundleDir);
int runRender (const Args& args, const std::string& bundleDir);
int runState (const Args& args, const std::string& bundleDir);
int runSnapshot (const Args& args, const std::string& bundleDir);
int runDemo (const Args& args, const std::string& bundleDir);
}
