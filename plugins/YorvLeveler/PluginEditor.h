/*
 * The leveler's window: controls bound to the processor's parameters and a VU needle that a timer
 * steps from the processor's meter values. It keeps only a reference to the processor, which must
 * outlive it.
 */
#pragma once

#include "PluginProcessor.h"
#include "VuMeter.h"
#include "YorvLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class YorvLevelerEditor : public juce::AudioProcessorEditor,
                          private juce::Timer
{
public:
    explicit YorvLevelerEditor (YorvLevelerProcessor& processor);
    ~YorvLevelerEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    float getNeedleDb() const noexcept { return needleDb; }
    void timerCallback() override;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    int meterMode() const;

    YorvLevelerProcessor& proc;
    /* Declared before the controls so that it is destroyed after them. */
    YorvLookAndFeel lookAndFeel;
    juce::Slider gainKnob, peakKnob, emphasisKnob, meterKnob;
    juce::ToggleButton limitSwitch;
    juce::ToggleButton liveSwitch { "LIVE" };
    VuMeter vu;
    /* Declared after the controls: they are destroyed first and can still detach from them. */
    std::unique_ptr<SliderAttachment> gainAttach, peakAttach, emphasisAttach, meterAttach;
    std::unique_ptr<ButtonAttachment> limitAttach, liveAttach;
    juce::Image background;
    float needleDb = -20.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (YorvLevelerEditor)
};
