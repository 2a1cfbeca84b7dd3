/*
 * Declares a de-esser processor with a separate engine for each mode and a small set of atomics as
 * its link to the editor. The audio thread writes the meters and the editor reads them, so neither
 * waits for the other.
 */
#pragma once

#include "deess/DeEsser.h"
#include "frame/FrameLoop.h"
#include "frame/PluginFrame.h"

#include <atomic>

class FrullDeEsserProcessor : public velk::PluginFrame
{
public:
    FrullDeEsserProcessor();
    ~FrullDeEsserProcessor() override;

    static Layout createLayout();

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::AudioProcessorEditor* createEditor() override;

    // Published for the editor: the last block's gain reduction per band in
    // positive dB, and whether its input peak exceeded 0.1.
    std::atomic<float> loMeter { 0.0f };
    std::atomic<float> hiMeter { 0.0f };
    // Stored separately from the two meters, so a reader may briefly combine values from
    // neighbouring blocks.
    std::atomic<bool> signalPresent { false };

private:
    void takeParams() noexcept;

    deess::DeEsser studioDeEsser;
    deess::DeEsser liveDeEsser;

    // Non-owning pointers into the parameter tree, null until the constructor fills them;
    // takeParams reads them without a check.
    std::atomic<float>* loParam = nullptr;
    std::atomic<float>* hiParam = nullptr;
    std::atomic<float>* voiceParam = nullptr;
    std::atomic<float>* loOnParam = nullptr;
    std::atomic<float>* hiOnParam = nullptr;
    std::atomic<float>* onParam = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FrullDeEsserProcessor)
};
