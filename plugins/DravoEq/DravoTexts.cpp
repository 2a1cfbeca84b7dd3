#include "DravoTexts.h"

#include "params/ParamHelpers.h"

#include <cmath>

namespace dravo
{
juce::String hz (float value, int)
{
    const double v = value;
    if (v >= 1000.0)
        return juce::String (v / 1000.0, v < 10000.0 ? 2 : 1) + " kHz";
    // No decimals: general notation, up to six significant digits.
    return juce::String (v, v < 100.0 ? 1 : 0) + " Hz";
}

juce::String qText (float value, int)
{
    // Three decimals below 1, unless the value reads 1.00 at two.
    const double v = value;
    return juce::String (v, std::round (v * 100.0) < 100.0 ? 3 : 2);
}

juce::String dynText (float value, int maximumLength)
{
    if (std::abs (value) < 0.05f)
        return "OFF";
    return velk::db (value, maximumLength);
}
} // namespace dravo
