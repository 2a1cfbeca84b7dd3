#pragma once

#include "JosselLookAndFeel.h"
#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Fixed 820 x 320 panel: THRESHOLD and DEPTH knobs, the TIME CONSTANT
// selector with its letters and time, the detector and PROCESS ENGAGE
// switches, the PROCESS ACTIVE lamp, the ATTENUATION meter and LIVE.
class JosselEditor : public juce::AudioProcessorEditor,
                     private juce::Timer
{
public:
    explicit JosselEditor (JosselProcessor& processor);
    ~JosselEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The meter tick: eases the gain reduction, takes the lamp, repaints.
    void timerCallback() override;

    // The text under the time knob for preset 0 ... 5.
    static juce::String timeCaption (int preset, bool peakMode);

    float getShownReduction() const noexcept { return grShown; }
    bool isPresentShown() const noexcept { return presentShown; }

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    JosselProcessor& processorRef;
    JosselLookAndFeel lnf;

    juce::Slider thresholdSlider, depthSlider, timeSlider;
    juce::ToggleButton modeButton { "PEAK" }, engageButton { "PROCESS ENGAGE" }, liveButton { "LIVE" };

    std::unique_ptr<SliderAttachment> thresholdAttachment, depthAttachment, timeAttachment;
    std::unique_ptr<ButtonAttachment> modeAttachment, engageAttachment, liveAttachment;

    juce::Image background;
    float grShown = 0.0f;
    bool presentShown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JosselEditor)
};
