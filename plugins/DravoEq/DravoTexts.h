#pragma once

#include <juce_core/juce_core.h>

namespace dravo
{
// Value texts of the band parameters; all ignore the maximum length.
juce::String hz (float value, int maximumLength);         // "40.0 Hz", "300 Hz", "1.00 kHz", "16.0 kHz"
juce::String qText (float value, int maximumLength);      // "0.500", "1.00"
juce::String dynText (float value, int maximumLength);    // "OFF", "+3.0 dB", "-3.0 dB"
} // namespace dravo
