/*
 * Resolves a component name to its colour group through a table built once, on the first call.
 */
#include "ChannelPalette.h"

#include <map>

namespace col
{
juce::Colour byName (const juce::String& name)
{
    static const std::map<juce::String, juce::Colour> groups {
        { "filt", filt }, { "lf", lf },   { "lmf", lmf },   { "hmf", hmf }, { "hf", hf },
        { "out", out },   { "eq", eq },   { "ds", ds },     { "ruxo", ruxo }, { "la", la },
        { "sat", sat },   { "green", green }, { "red", red },
    };
    // "lf:bi" is looked up as "lf", a name without a colon whole.
    const auto it = groups.find (name.upToFirstOccurrenceOf (":", false, false));
    return it != groups.end() ? it->second : out;
}
} // namespace col
