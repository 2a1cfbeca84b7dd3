#include "ruxo/RuxoTexts.h"

#include "params/ParamHelpers.h"
#include "ruxo/Compressor.h"

#include <cmath>

namespace ruxo
{
juce::String attackText (float value, int)
{
    const long micros = std::lround (Compressor::attackTime (value) * 1.0e6);
    return velk::fixed (value, 1) + "  (" + juce::String (micros)
           + juce::String (juce::CharPointer_UTF8 (" \xc2\xb5s)"));
}

juce::String releaseText (float value, int)
{
    const long millis = std::lround (Compressor::releaseTime (value) * 1.0e3);
    return velk::fixed (value, 1) + "  (" + juce::String (millis) + " ms)";
}
} // namespace ruxo
