#pragma once

// Measurements on processed test signals.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace velktest
{
// Index of the sample of largest magnitude in one channel (the first of equals).
inline int peakIndex (const juce::AudioBuffer<float>& b, int channel)
{
    int best = 0;
    for (int i = 1; i < b.getNumSamples(); ++i)
        if (std::abs (b.getSample (channel, i)) > std::abs (b.getSample (channel, best)))
            best = i;
    return best;
}
} // namespace velktest
