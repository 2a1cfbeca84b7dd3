#pragma once

#include "FeedbackEngine.h"
#include "frame/PluginFrame.h"

#include <atomic>

class VelkSkorvinProcessor : public velk::PluginFrame
{
public:
    VelkSkorvinProcessor();
    ~VelkSkorvinProcessor() override;

    static Layout createLayout();

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::AudioProcessorEditor* createEditor() override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    juce::AudioProcessorValueTreeState& parameters = apvts;
    velk::FeedbackEngine engine;

    // Set by the editor's RESET button, taken by the next block.
    std::atomic<bool> resetRequested { false };

    // Output gain of a value in dB: silence at or below -100 dB.
    static float outputGainOf (float db) noexcept;

private:
    std::atomic<float>* sensitivityParam = nullptr;
    std::atomic<float>* speedParam = nullptr;
    std::atomic<float>* depthParam = nullptr;
    std::atomic<float>* widthParam = nullptr;
    std::atomic<float>* releaseParam = nullptr;
    std::atomic<float>* lowFreqParam = nullptr;
    std::atomic<float>* highFreqParam = nullptr;
    std::atomic<float>* outputParam = nullptr;
    std::atomic<float>* liveParam = nullptr;

    juce::SmoothedValue<float> outputGain;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelkSkorvinProcessor)
};

namespace skorvin
{
// Notch Q of a Width value: Q 60 at 0, Q 6 at 1.
float widthToQ (float width) noexcept;

// Value texts of the parameter table.
juce::String hzText (float value, int maximumLength);
juce::String percentText (float value, int maximumLength);
juce::String depthText (float value, int maximumLength);
juce::String widthText (float value, int maximumLength);
juce::String releaseText (float value, int maximumLength);
} // namespace skorvin
