#pragma once

// Test signals, and measurements on processed ones.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace velktest
{
// An impulse of `height` at sample `at` of every channel.
inline juce::AudioBuffer<float> impulse (int channels, int length, int at, float height = 1.0f)
{
    juce::AudioBuffer<float> b (channels, length);
    b.clear();
    for (int c = 0; c < channels; ++c)
        b.setSample (c, at, height);
    return b;
}

// A sine of amplitude `amp`; channel c starts c * channelPhase radians on.
inline juce::AudioBuffer<float> sine (int channels, int length, double freq, double rate, float amp,
                                      double channelPhase = 0.0)
{
    constexpr double kPi = 3.14159265358979323846;
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, amp * (float) std::sin (2.0 * kPi * freq * i / rate + channelPhase * c));
    return b;
}

// Gaussian noise of standard deviation `spread` clamped to +-1, as a clipped
// master arrives; each channel its own, the same for a seed.
inline juce::AudioBuffer<float> clippedNoise (int channels, int length, double spread, int seed)
{
    constexpr double kTwoPi = 6.283185307179586;
    juce::Random random (seed);
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
        {
            const double u = 1.0 - random.nextDouble();
            const double v = random.nextDouble();
            const double g = std::sqrt (-2.0 * std::log (u)) * std::cos (kTwoPi * v);
            b.setSample (c, i, (float) juce::jlimit (-1.0, 1.0, spread * g));
        }
    return b;
}

// A square wave of amplitude `amp` on every channel, starting high.
inline juce::AudioBuffer<float> square (int channels, int length, double freq, double rate, float amp)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, std::fmod (freq * i / rate, 1.0) < 0.5 ? amp : -amp);
    return b;
}

// The largest magnitude over every channel.
inline float peakOf (const juce::AudioBuffer<float>& b)
{
    float peak = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
        peak = juce::jmax (peak, b.getMagnitude (c, 0, b.getNumSamples()));
    return peak;
}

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
