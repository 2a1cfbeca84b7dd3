#pragma once

#include <juce_core/juce_core.h>

namespace strip
{
// A frequency as "80 Hz", "4.69 kHz" or "12.5 kHz": the same text as velk::hz.
juce::String hzS (float value);

// The saturator's value texts; each ignores the maximum length.
juce::String lowCutText (float value, int maximumLength);   // "OFF" at 10.5 Hz and below
juce::String toneText (float value, int maximumLength);     // "0", "Dark 3.3", "Bright 10.0"
juce::String highCutText (float value, int maximumLength);  // "OFF" at 21900 Hz and above
} // namespace strip
