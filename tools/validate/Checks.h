#pragma once

#include "Plugin.h"
#include "Report.h"

namespace vv
{
struct Options
{
    bool quick = false;    // the CI subset
    juce::uint32 seed = 1;
};

struct Context
{
    Bundle bundle;
    std::vector<Bundle> siblings;  // the same product in the other formats
    Options options;
    Reporter& out;

    // A new instance of the bundle; on failure reports a FAIL row for check.
    std::unique_ptr<Plugin> load (const juce::String& check);
};

// The steps, each reporting its rows (CheckAudio, CheckParams, CheckHost).
void checkLoad (Context& ctx);
void checkBuses (Context& ctx);
void checkProcess (Context& ctx);
void checkBadInput (Context& ctx);
void checkParams (Context& ctx);
void checkAutomation (Context& ctx);
void checkState (Context& ctx);
void checkLatency (Context& ctx);
void checkFormats (Context& ctx);
void checkLiveSwitch (Context& ctx);
void checkRealtime (Context& ctx);
void checkEditor (Context& ctx);

struct Step
{
    const char* name;
    void (*run) (Context&);
};

// The steps in order; a child runs them from a given one on.
const std::vector<Step>& allSteps();
} // namespace vv
