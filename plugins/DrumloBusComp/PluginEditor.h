#pragma once

#include "DrumloLookAndFeel.h"
#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// Fixed 980 x 330 panel: the needle meter under the title, and an engraved
// plate with seven knobs and the COMP IN and LIVE switches.
class DrumloBusEditor : public juce::AudioProcessorEditor,
                        private juce::Timer
{
public:
    struct Knob
    {
        juce::Slider slider;
        juce::String caption;
        juce::StringArray steps;  // labels of a stepped knob's positions
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    };

    explicit DrumloBusEditor (DrumloBusProcessor& processor);
    ~DrumloBusEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Every 25 ms: the needle rises 60 % and falls 18 % of the way per tick.
    void timerCallback() override;

    static float follow (float shown, float value) noexcept
    {
        return shown + (value - shown) * (value > shown ? 0.6f : 0.18f);
    }

    const std::vector<std::unique_ptr<Knob>>& getKnobs() const noexcept { return knobs; }
    const GrMeter& getMeter() const noexcept { return meter; }

    // Index of the step label drawn highlighted for a stepped knob.
    static int selectedStep (const juce::Slider& slider) noexcept
    {
        return static_cast<int> (std::lround (slider.getValue()));
    }

private:
    Knob* add (const char* id, const juce::String& caption, juce::StringArray steps);

    DrumloBusProcessor& processor;
    DrumloLookAndFeel lookAndFeel;

    std::vector<std::unique_ptr<Knob>> knobs;
    Knob* thresholdKnob = nullptr;
    Knob* ratioKnob = nullptr;
    Knob* attackKnob = nullptr;
    Knob* releaseKnob = nullptr;
    Knob* makeupKnob = nullptr;
    Knob* schpfKnob = nullptr;
    Knob* mixKnob = nullptr;

    juce::ToggleButton compInButton { "COMP IN" };
    juce::ToggleButton liveButton { "LIVE" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> compInAttachment, liveAttachment;

    GrMeter meter;
    juce::Image background;
    float grShown = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrumloBusEditor)
};
