#pragma once

#include "Compressor.h"

#include "frame/PluginFrame.h"

#include <atomic>

// The VCA bus compressor: one path at the host rate, latency always 0. The
// `live` switch is stored and changes nothing; the Sidechain bus and its
// selector are stored and inert: detection listens to the main input.
class DrumloBusProcessor : public velk::PluginFrame
{
public:
    DrumloBusProcessor();
    ~DrumloBusProcessor() override;

    static Layout createLayout();

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::AudioProcessorEditor* createEditor() override;

    buscomp::Params readParams() const noexcept;

    // Largest gain reduction of the last processed block, positive dB.
    std::atomic<float> grDb { 0.0f };

private:
    buscomp::Compressor compressor;

    std::atomic<float>* threshold = nullptr;
    std::atomic<float>* ratio = nullptr;
    std::atomic<float>* attack = nullptr;
    std::atomic<float>* release = nullptr;
    std::atomic<float>* makeup = nullptr;
    std::atomic<float>* schpf = nullptr;
    std::atomic<float>* mix = nullptr;
    std::atomic<float>* compin = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrumloBusProcessor)
};
