#pragma once

#include "Engine.h"
#include "frame/FrameLoop.h"
#include "frame/PluginFrame.h"

#include <array>
#include <atomic>

class SturlProcessor : public velk::PluginFrame
{
public:
    SturlProcessor();
    ~SturlProcessor() override;

    static Layout createLayout();

    // The current parameter values as the engines take them.
    sturl::Params readParams() const;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::AudioProcessorEditor* createEditor() override;

    int getMaxBlock() const noexcept { return maxBlock; }

    // Peaks since the editor last took them (exchange against 0): levels
    // linear, gain reduction in positive dB, drive at the colour stage linear.
    std::atomic<float> inPeakL { 0.0f }, inPeakR { 0.0f };
    std::atomic<float> outPeakL { 0.0f }, outPeakR { 0.0f };
    std::atomic<float> grPeak { 0.0f };
    std::atomic<float> drivePeak { 0.0f };

    sturl::Processor studioEngine;
    sturl::Processor liveEngine;

private:
    void publishMeters (sturl::Processor& engine, int numChannels) noexcept;

    velk::StudioOversampler oversampler;
    int maxBlock = 512;

    static constexpr int kNumRead = 13;
    std::array<std::atomic<float>*, kNumRead> values {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SturlProcessor)
};
