#pragma once

#include "Plugin.h"

namespace vv
{
// A component bundle through the component layer's C interface (dlopen).
std::unique_ptr<Plugin> loadComponentPlugin (const Bundle& bundle, juce::String& error);
} // namespace vv
