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

// The value truncated toward zero with " %" ("99 %" for 99.9).
juce::String truncPercentText (float value, int maximumLength);

// The value with one decimal and " dB", no sign for positive values ("3.0 dB").
juce::String plainDbText (float value, int maximumLength);

// "Off" below 20 Hz, else the whole number of hertz, truncated ("150 Hz").
juce::String hzOffText (float value, int maximumLength);

// The texts above under the names other parameter tables give them.
inline juce::String roundPercentText (float value, int maximumLength) { return pct (value, maximumLength); }
} // namespace velk
