#pragma once

#include "FilterBank.h"
#include "frame/FrameLoop.h"
#include "frame/PluginFrame.h"

#include <array>
#include <atomic>

class ObrelProcessor : public velk::PluginFrame
{
public:
    ObrelProcessor();
    ~ObrelProcessor() override;

    static Layout createLayout();

    // The current parameter values as the filter banks take them.
    obrel::Params readParams() const;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::AudioProcessorEditor* createEditor() override;

    int getMaxBlock() const noexcept { return maxBlock; }

    // Linear peaks since the editor last took them (exchange against 0).
    std::atomic<float> inPeakL { 0.0f };
    std::atomic<float> inPeakR { 0.0f };
    std::atomic<float> outPeakL { 0.0f };
    std::atomic<float> outPeakR { 0.0f };

    obrel::Processor studioEq;
    obrel::Processor liveEq;

private:
    void meterPeaks (const juce::AudioBuffer<float>& buffer, int numChannels,
                     std::atomic<float>& left, std::atomic<float>& right) const noexcept;

    velk::StudioOversampler oversampler;
    int maxBlock = 512;

    static constexpr int kNumRead = 9;  // the five bands, air, airgain, output, on
    std::array<std::atomic<float>*, kNumRead> values {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ObrelProcessor)
};

// "+" and the whole number of decibels (halves to even): "+12 dB", "+0 dB".
juce::String airGainText (float value, int maximumLength);
