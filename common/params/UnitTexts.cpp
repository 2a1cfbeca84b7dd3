#include "params/UnitTexts.h"

#include "params/ParamHelpers.h"

#include <cmath>

namespace velk
{
juce::String pct (float value, int)
{
    // nearbyint follows the default rounding mode: halves go to even.
    return juce::String (static_cast<long long> (std::nearbyint (value))) + " %";
}

juce::String one (float value, int)
{
    return fixed (value, 1);
}
} // namespace velk
