#pragma once

#include "PluginProcessor.h"
#include "RuxoLookAndFeel.h"
#include "RuxoVu.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class RuxoEditor : public juce::AudioProcessorEditor,
                   private juce::Timer
{
public:
    explicit RuxoEditor (RuxoProcessor& processor);
    ~RuxoEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Lights the ratio and meter buttons that match their parameters.
    void syncChoiceButtons();

    // Every 33 ms: choice buttons, then one step of the needle.
    void timerCallback() override;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    void selectChoice (const char* id, int index);
    int currentChoice (const char* id) const;

    RuxoProcessor& processor;
    RuxoLookAndFeel lookAndFeel;
    juce::Image background;

    juce::Slider inputKnob, outputKnob, attackKnob, releaseKnob, mixKnob;
    std::unique_ptr<SliderAttachment> inputAttachment, outputAttachment, attackAttachment, releaseAttachment,
        mixAttachment;

    std::array<juce::TextButton, 5> ratioButtons;
    std::array<juce::TextButton, 4> meterButtons;

    juce::ToggleButton onSwitch { "ON" };
    juce::ToggleButton liveSwitch { "LIVE" };
    std::unique_ptr<ButtonAttachment> onAttachment, liveAttachment;

    RuxoVu vu;
    float needleDb = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RuxoEditor)
};
