/*
 * Loads a new plug-in instance for a check, reporting a FAIL row if that gives null, and holds the
 * ordered table that pairs each step's name with its function.
 */
#include "Checks.h"

namespace vv
{
//==============================================================================
std::unique_ptr<Plugin> Context::load (const juce::String& check)
{
    juce::String error;
    auto p = loadPlugin (bundle, error);
    if (p == nullptr)
        out.row (check, Result::fail, "could not load: " + error);
    return p;
}

const std::vector<Step>& allSteps()
{
    // Built on the first call and shared by later ones, so the returned reference stays valid.
    static const std::vector<Step> steps {
        { "load", checkLoad },
        { "buses", checkBuses },
        { "process", checkProcess },
        { "bad-input", checkBadInput },
        { "params", checkParams },
        { "automation", checkAutomation },
        { "state", checkState },
        { "latency", checkLatency },
        { "formats", checkFormats },
        { "live", checkLiveSwitch },
        { "rt", checkRealtime },
        { "editor", checkEditor },
    };
    return steps;
}
} // namespace vv
