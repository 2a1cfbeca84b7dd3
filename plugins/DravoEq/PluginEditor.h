#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class DravoProcessor;

// A plain editor at the panel's design size: every parameter in a generic list.
class DravoEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int designWidth = 1200;
    static constexpr int designHeight = 760;

    explicit DravoEditor (DravoProcessor& processor);
    ~DravoEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    juce::GenericAudioProcessorEditor parameters;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DravoEditor)
};
