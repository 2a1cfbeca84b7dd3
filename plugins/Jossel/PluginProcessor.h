#pragma once

#include "Enhancer.h"
#include "frame/PluginFrame.h"

#include <atomic>

// Primary-source enhancer: a stereo-linked downward expander. Studio runs the
// engine with a 3 ms look-ahead and reports it as latency; Live runs a second
// engine without look-ahead.
class JosselProcessor : public velk::PluginFrame
{
public:
    JosselProcessor();
    ~JosselProcessor() override;

    static Layout createLayout();

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::AudioProcessorEditor* createEditor() override;

    // Meter values, overwritten every block: the largest engage-weighted gain
    // reduction (positive dB), and whether the level crossed the threshold.
    std::atomic<float> grDb { 0.0f };
    std::atomic<bool> sourcePresent { false };

    const jossel::Enhancer& getStudioEngine() const noexcept { return studioEngine; }
    const jossel::Enhancer& getLiveEngine() const noexcept { return liveEngine; }

private:
    void takeParams() noexcept;

    jossel::Enhancer studioEngine;
    jossel::Enhancer liveEngine;

    std::atomic<float>* thresholdParam = nullptr;
    std::atomic<float>* depthParam = nullptr;
    std::atomic<float>* timeconstParam = nullptr;
    std::atomic<float>* modeParam = nullptr;
    std::atomic<float>* engageParam = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JosselProcessor)
};

// "0 dB" below 0.05, else the depth as a cut with one decimal ("-10.0 dB").
juce::String depthDbText (float value, int maximumLength);
