#pragma once

#include <juce_core/juce_core.h>

namespace velk
{
// Value texts shared by several plug-ins. Both take the plain value and
// ignore the maximum length.

// The value rounded to the nearest integer (halves to even) with " %": the
// value is already in percent ("98 %" for 98.5, "100 %" for 99.5).
juce::String pct (float value, int maximumLength);

// The value with one decimal and no unit ("3.0").
juce::String one (float value, int maximumLength);
} // namespace velk
