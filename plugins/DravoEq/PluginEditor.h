#pragma once

#include "DravoPanel.h"

#include <juce_audio_processors/juce_audio_processors.h>

class DravoProcessor;

// A resizable window around the panel, which keeps its design size of
// 1200 x 760 and is shown scaled to the window's width.
class DravoEditor : public juce::AudioProcessorEditor
{
public:
    explicit DravoEditor (DravoProcessor& processor);
    ~DravoEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The opening scale for a primary display (none: 1).
    static float firstScale (const juce::Displays::Display* primary);

    DravoPanel panel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DravoEditor)
};
