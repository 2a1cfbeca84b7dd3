#pragma once

#include "ChannelPanel.h"

#include <juce_audio_processors/juce_audio_processors.h>

class VelkChannelProcessor;

// A resizable window around the panel, which is always laid out at its design
// size and shown scaled to the window's width.
class VelkChannelEditor : public juce::AudioProcessorEditor
{
public:
    explicit VelkChannelEditor (VelkChannelProcessor& processor);
    ~VelkChannelEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The opening scale for a primary display (none: 1).
    static float firstScale (const juce::Displays::Display* primary);

    ChannelPanel panel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelkChannelEditor)
};
