/*
 * Formats the saturator's values for display, with the cut filters reading as off near the outer
 * end of their range.
 */
#include "ChannelTexts.h"

#include "params/ParamHelpers.h"

#include <cmath>

namespace strip
{
juce::String hzS (float value)
{
    return velk::hz (value, 0);
}

juce::String lowCutText (float value, int)
{
    return value <= 10.5f ? juce::String ("OFF") : hzS (value);
}

juce::String toneText (float value, int)
{
    // Below 0.05 one decimal would show "Dark 0.0", so the word is dropped.
    const float magnitude = std::abs (value);
    if (magnitude < 0.05f)
        return "0";
    return juce::String (value < 0.0f ? "Dark " : "Bright ") + velk::fixed (magnitude, 1);
}

juce::String highCutText (float value, int)
{
    return value >= 21900.0f ? juce::String ("OFF") : hzS (value);
}
} // namespace strip
