/*
 * Shows a dial position beside the time given by the compressor's own dial law, so both follow one
 * formula.
 */
#include "ruxo/RuxoTexts.h"

#include "params/ParamHelpers.h"
#include "ruxo/Compressor.h"

#include <cmath>

namespace ruxo
{
juce::String attackText (float value, int)
{
    // Dial 5 gives 68.4 µs, shown as 68.
    const double micros = std::round (Compressor::attackTime (value) * 1.0e6);
    return velk::fixed (value, 1) + "  (" + velk::wholeText (micros)
           + juce::String (juce::CharPointer_UTF8 (" \xc2\xb5s)"));
}

juce::String releaseText (float value, int)
{
    const double millis = std::round (Compressor::releaseTime (value) * 1.0e3);
    return velk::fixed (value, 1) + "  (" + velk::wholeText (millis) + " ms)";
}
} // namespace ruxo
