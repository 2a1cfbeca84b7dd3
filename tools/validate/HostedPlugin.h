#pragma once

#include "Plugin.h"

namespace vv
{
// A VST3 or LV2 bundle through JUCE's own hosting classes.
std::unique_ptr<Plugin> loadHostedPlugin (const Bundle& bundle, juce::String& error);

// The plug-in URI that an LV2 bundle's manifest declares.
juce::String lv2PluginUri (const juce::File& bundle);
} // namespace vv
