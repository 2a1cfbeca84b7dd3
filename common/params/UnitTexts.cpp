/*
 * Each function picks a rounding and a unit, then leaves the digits and any non-finite value to
 * the ParamHelpers formatters.
 */
#include "params/UnitTexts.h"

#include "params/ParamHelpers.h"

#include <cmath>

namespace velk
{
juce::String pct (float value, int)
{
    // nearbyint follows the default rounding mode: halves go to even.
    return wholeText (std::nearbyint (value)) + " %";
}

juce::String one (float value, int)
{
    return fixed (value, 1);
}

juce::String truncPercentText (float value, int)
{
    return wholeText (std::trunc (value)) + " %";
}

juce::String plainDbText (float value, int)
{
    return fixed (value, 1) + " dB";
}

juce::String hzOffText (float value, int)
{
    // Written as a negation so that NaN reads "Off" too; 20 itself reads "20 Hz".
    if (! (value >= 20.0f))
        return "Off";
    return wholeText (std::trunc (value)) + " Hz";
}
} // namespace velk
