/*
 * Formats two control values as display text; the gain text takes its decibels from outputGainDb.
 */
#include "YorvTexts.h"

#include "params/ParamHelpers.h"
#include "yorv/OutputGain.h"

namespace yorv
{
juce::String gainText (float value, int)
{
    return velk::fixed (value, 1) + "  (" + velk::fixed (outputGainDb (value), 1) + " dB)";
}

juce::String limitText (float value, int)
{
    return value > 0.5f ? "Limit" : "Compress";
}
} // namespace yorv
