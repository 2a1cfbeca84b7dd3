/*
 * Declares an equaliser processor that holds two copies of one model, so that the oversampled and
 * the direct path each keep their own filter state and sample rate. Settings flow from the cached
 * atomics through readParams into both copies, and maxBlock links the size chosen in prepareToPlay
 * to the later processing calls.
 */
#pragma once

#include "frame/FrameLoop.h"
#include "frame/PluginFrame.h"
#include "meq/Equalizer.h"

class DrumloEqProcessor : public velk::PluginFrame
{
public:
    DrumloEqProcessor();
    ~DrumloEqProcessor() override;

    static Layout createLayout();

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::AudioProcessorEditor* createEditor() override;

    // A snapshot of the parameter tree for the model (any thread).
    meq::Params readParams() const;

    int getMaxBlock() const noexcept { return maxBlock; }

private:
    // Every parameter's value atomic, looked up once at construction.
    struct RawParams
    {
        // These point into the parameter tree, which owns the atomics. They are null until the
        // constructor body fills them, so readParams must not run before that.
        std::atomic<float>* hpf = nullptr;
        std::atomic<float>* lpf = nullptr;
        std::atomic<float>* filters = nullptr;
        std::atomic<float>* lfGain = nullptr;
        std::atomic<float>* lfFreq = nullptr;
        std::atomic<float>* lfBell = nullptr;
        std::atomic<float>* lmfGain = nullptr;
        std::atomic<float>* lmfFreq = nullptr;
        std::atomic<float>* lmfQ = nullptr;
        std::atomic<float>* lmfDiv3 = nullptr;
        std::atomic<float>* hmfGain = nullptr;
        std::atomic<float>* hmfFreq = nullptr;
        std::atomic<float>* hmfQ = nullptr;
        std::atomic<float>* hmfX3 = nullptr;
        std::atomic<float>* hfGain = nullptr;
        std::atomic<float>* hfFreq = nullptr;
        std::atomic<float>* hfBell = nullptr;
        std::atomic<float>* mode = nullptr;
        std::atomic<float>* eqIn = nullptr;
        std::atomic<float>* phase = nullptr;
        std::atomic<float>* output = nullptr;
    } raw;

    meq::Equalizer studioEq;
    meq::Equalizer liveEq;
    velk::StudioOversampler oversampler;
    // Holds 512 until prepareToPlay replaces it with the host's size, raised to at least 1.
    int maxBlock = 512;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrumloEqProcessor)
};
