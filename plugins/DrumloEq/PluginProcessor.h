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
    meq::Equalizer studioEq;
    meq::Equalizer liveEq;
    velk::StudioOversampler oversampler;
    int maxBlock = 512;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrumloEqProcessor)
};
