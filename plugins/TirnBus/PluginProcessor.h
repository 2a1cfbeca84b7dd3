#pragma once

#include "Engine.h"

#include "frame/FrameLoop.h"
#include "frame/PluginFrame.h"

#include <atomic>

// The mix bus finisher: a Studio engine at twice the host rate with 1.5 ms of
// look-ahead and a Live engine at the host rate without it. The Sidechain bus
// and its selector are stored and inert: detection listens to the main signal.
class TirnBusProcessor : public velk::PluginFrame
{
public:
    TirnBusProcessor();
    ~TirnBusProcessor() override;

    static Layout createLayout();

    // The Amount's text: the nearest whole number, halves away from zero, and " %".
    static juce::String amountText (float value, int maximumLength);

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::AudioProcessorEditor* createEditor() override;

    // Meter values, overwritten once per block: levels in dBFS (floor -100),
    // gain reductions in positive dB.
    std::atomic<float> inPeakDb { -100.0f };
    std::atomic<float> inRmsDb { -100.0f };
    std::atomic<float> outPeakDb { -100.0f };
    std::atomic<float> outRmsDb { -100.0f };
    std::atomic<float> grLowDb { 0.0f };
    std::atomic<float> grMidDb { 0.0f };
    std::atomic<float> grHighDb { 0.0f };
    std::atomic<float> grLimDb { 0.0f };

    int getBlockSize() const noexcept { return blockSize; }
    const tirn::Engine& getEngine (bool live) const noexcept { return live ? engineLive : engineStudio; }

    // Look-ahead of the Studio engine, in frames at twice the host rate.
    static int studioLookahead (double sampleRate) noexcept;

private:
    tirn::Engine::Targets readTargets() const noexcept;
    void levels (const juce::AudioBuffer<float>& buffer, int numChannels, float& meanSquare,
                 std::atomic<float>& peakDb, std::atomic<float>& rmsDb) noexcept;

    tirn::Engine engineStudio;
    tirn::Engine engineLive;
    velk::StudioOversampler oversampler;
    velk::HostRateCeiling ceiling;  // the limiter's ceiling after the down-sampler
    int blockSize = 512;
    float inMs = 0.0f;
    float outMs = 0.0f;
    float rmsCoeff = 0.0f;

    std::atomic<float>* input = nullptr;
    std::atomic<float>* output = nullptr;
    std::atomic<float>* amount = nullptr;
    std::atomic<float>* low = nullptr;
    std::atomic<float>* mid = nullptr;
    std::atomic<float>* high = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TirnBusProcessor)
};
