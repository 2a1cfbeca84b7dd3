#pragma once

#include "Strip.h"

#include "frame/FrameLoop.h"
#include "frame/PluginFrame.h"

#include <atomic>

class VelkChannelProcessor : public velk::PluginFrame
{
public:
    VelkChannelProcessor();
    ~VelkChannelProcessor() override;

    static Layout createLayout();

    // A snapshot of the parameter tree for both strips.
    strip::Params readParams() const;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::AudioProcessorEditor* createEditor() override;

    int getMaxBlock() const noexcept { return maxBlock; }
    // The engine the audio path uses now.
    const strip::Strip& activeStrip() const noexcept { return isLiveActive() ? liveStrip : studioStrip; }

    // Meters for the panel. The first six are running maxima that the panel
    // exchanges against their rest value (-100 for levels, 0 for reductions);
    // satLevelDb is overwritten every block.
    std::atomic<float> inPeakDb { -100.0f };
    std::atomic<float> outPeakDb { -100.0f };
    std::atomic<float> dsLoGrDb { 0.0f };
    std::atomic<float> dsHiGrDb { 0.0f };
    std::atomic<float> compGrDb { 0.0f };
    std::atomic<float> laGrDb { 0.0f };
    std::atomic<float> satLevelDb { -60.0f };

private:
    void updateMeters (strip::Strip& s, float inPeak, float outPeak);

    strip::Strip studioStrip;
    strip::Strip liveStrip;
    velk::StudioOversampler oversampler;
    int maxBlock = 512;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelkChannelProcessor)
};
