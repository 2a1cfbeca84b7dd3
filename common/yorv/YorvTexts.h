#pragma once

#include <juce_core/juce_core.h>

namespace yorv
{
// Value texts of the leveler's controls; each ignores the maximum length.

// "75.0  (15.0 dB)": the knob value, then the make-up gain it gives.
juce::String gainText (float value, int maximumLength);

// "Limit" when on, "Compress" when off.
juce::String limitText (float value, int maximumLength);
} // namespace yorv
