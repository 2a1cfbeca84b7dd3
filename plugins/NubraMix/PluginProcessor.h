#pragma once

#include "NubraEngine.h"
#include "frame/FrameLoop.h"
#include "frame/PluginFrame.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>

// Psychoacoustic program equalizer. Studio runs the engine 2x oversampled and
// delays the dry signal of the On/Bypass crossfade by the same latency; Live
// runs a second engine at the host rate.
class NubraMixProcessor : public velk::PluginFrame
{
public:
    NubraMixProcessor();
    ~NubraMixProcessor() override;

    static Layout createLayout();

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::AudioProcessorEditor* createEditor() override;

    // Meter values. Levels are the block's input and output peaks in dBFS
    // (-100 for none) and the largest bass-compressor reduction, overwritten
    // every block; overload latches until the editor takes it.
    std::atomic<float> inDb { -100.0f };
    std::atomic<float> outDb { -100.0f };
    std::atomic<float> grDb { 0.0f };
    std::atomic<bool> overload { false };

    int getMaxBlock() const noexcept { return maxBlock; }
    const nubra::Engine& getStudioEngine() const noexcept { return studioEngine; }
    const nubra::Engine& getLiveEngine() const noexcept { return liveEngine; }

private:
    nubra::Engine::Controls snapshot() const noexcept;

    nubra::Engine studioEngine;
    nubra::Engine liveEngine;
    velk::StudioOversampler oversampler;
    juce::AudioBuffer<float> dryBuffer;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> dryDelay { 4096 };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> bypassRamp { 0.0f };
    int maxBlock = 512;

    std::atomic<float>* liveParam = nullptr;
    std::atomic<float>* onParam = nullptr;
    std::atomic<float>* driveParam = nullptr;
    std::atomic<float>* bassSoundParam = nullptr;
    std::atomic<float>* bassCompParam = nullptr;
    std::atomic<float>* tuneParam = nullptr;
    std::atomic<float>* processParam = nullptr;
    std::atomic<float>* lcFreqParam = nullptr;
    std::atomic<float>* intensityParam = nullptr;
    std::atomic<float>* expanderParam = nullptr;
    std::atomic<float>* monoParam = nullptr;
    std::atomic<float>* outputParam = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NubraMixProcessor)
};

// "22.0 kHz": the value in kHz with one decimal.
juce::String fmtHz (float value, int maximumLength);
// "0" near the middle, else "Soft 3.2" below it and "Tight 10.0" above.
juce::String softTightText (float value, int maximumLength);
