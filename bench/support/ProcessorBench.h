#pragma once

// Whole-processBlock benchmarks: one iteration is one second of stereo noise
// at 48 kHz in host blocks of 512 (or as given, prepared for `prepared` when
// that is larger); the label gives the share of real time used.

#include <juce_audio_processors/juce_audio_processors.h>

#include <benchmark/benchmark.h>

#include "RealTime.h"

namespace velkbench
{
inline void setParam (juce::AudioProcessor& p, const juce::String& id, float plain)
{
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            if (ranged->getParameterID() == id)
                ranged->setValueNotifyingHost (ranged->convertTo0to1 (plain));
}

inline void runProcessBlock (benchmark::State& state, juce::AudioProcessor& p, bool live,
                             double rate = 48000.0, int block = 512, int prepared = 0)
{
    setParam (p, "live", live ? 1.0f : 0.0f);
    const int maxBlock = juce::jmax (block, prepared);
    p.setRateAndBufferSizeDetails (rate, maxBlock);
    p.prepareToPlay (rate, maxBlock);

    const int channels = juce::jmax (1, p.getTotalNumInputChannels());
    juce::AudioBuffer<float> source (channels, static_cast<int> (rate));
    juce::Random random (3);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < source.getNumSamples(); ++i)
            source.setSample (c, i, 0.25f * (2.0f * random.nextFloat() - 1.0f));

    juce::AudioBuffer<float> work (juce::jmax (channels, p.getTotalNumOutputChannels()), block);
    juce::MidiBuffer midi;
    velkbench::RealTimeMeter realTime;
    for (auto _ : state)
    {
        for (int start = 0; start + block <= source.getNumSamples(); start += block)
        {
            for (int c = 0; c < work.getNumChannels(); ++c)
                work.copyFrom (c, 0, source, juce::jmin (c, channels - 1), start, block);
            p.processBlock (work, midi);
        }
        benchmark::DoNotOptimize (work.getReadPointer (0));
    }
    realTime.report (state, static_cast<double> (state.iterations()));
}
} // namespace velkbench
