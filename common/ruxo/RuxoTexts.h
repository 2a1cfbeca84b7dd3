#pragma once

#include <juce_core/juce_core.h>

namespace ruxo
{
// Value texts of the attack and release dials: the dial with one decimal and
// the time it stands for (without the all-buttons factor), e.g. "3.0  (234 µs)"
// and "7.0  (50 ms)". Both ignore the maximum length.
juce::String attackText (float value, int maximumLength);
juce::String releaseText (float value, int maximumLength);
} // namespace ruxo
