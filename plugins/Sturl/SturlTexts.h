#pragma once

#include <juce_core/juce_core.h>

// Dial texts of the Input and Output dials ("7.0 (+10.0 dB)", "off" below 0.05)
// and of the Attack and Release dials with their times ("5.0 (1.2 ms)").
juce::String gainDialText (float value, int maximumLength);
juce::String attackDialText (float value, int maximumLength);
juce::String releaseDialText (float value, int maximumLength);
