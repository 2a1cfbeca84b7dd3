#pragma once

#include "DeEssLookAndFeel.h"
#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Fixed 760 x 340 panel: title, SIGNAL lamp, Live and On switches, and the
// LO-S and HI-S band panels with knob, gain-reduction bar and band switch.
class FrullDeEsserEditor : public juce::AudioProcessorEditor,
                           private juce::Timer
{
public:
    explicit FrullDeEsserEditor (FrullDeEsserProcessor& processor);
    ~FrullDeEsserEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The meter tick: pulls the processor's meters through the ballistics.
    void timerCallback() override;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    void paintBand (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& name,
                    const juce::String& frequencies, juce::Colour colour, float value);

    FrullDeEsserProcessor& processorRef;
    DeEssLookAndFeel lnf;
    juce::Image background;

    juce::Slider loKnob, hiKnob;
    juce::ToggleButton femaleButton { "FEMALE" }, loOnButton { "LO-S ON" }, hiOnButton { "HI-S ON" },
        onButton { "ON" }, liveButton { "LIVE" };

    std::unique_ptr<SliderAttachment> loAttachment, hiAttachment;
    std::unique_ptr<ButtonAttachment> voiceAttachment, loOnAttachment, hiOnAttachment, onAttachment, liveAttachment;

    float shownLo = 0.0f;
    float shownHi = 0.0f;
    bool lamp = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FrullDeEsserEditor)
};
