#pragma once

// Measurements on processed test signals.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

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

// The latency, rounded to samples, that JUCE reports for a 2^stages times
// oversampler with half-band equiripple FIR filters (the Studio oversampler).
inline int oversamplerLatency (int stages)
{
    juce::dsp::Oversampling<float> os (2, (size_t) stages, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple,
                                       true, true);
    os.initProcessing (512);
    return static_cast<int> (std::lround (os.getLatencyInSamples()));
}
} // namespace velktest
