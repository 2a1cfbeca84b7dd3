#pragma once

#include "NubraLookAndFeel.h"
#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

// A vertical level bar, -60 to 0 dBFS, teal to gold to red.
class LevelMeter : public juce::Component
{
public:
    void paint (juce::Graphics& g) override;

    float level = -100.0f;  // dBFS
};

// Fixed 1220 x 290 panel: ON/BYPASS and LIVE, six section plates with ten
// knobs, the OVL and GR lamps and the input and output meters.
class NubraMixEditor : public juce::AudioProcessorEditor,
                       private juce::Timer
{
public:
    explicit NubraMixEditor (NubraMixProcessor& processor);
    ~NubraMixEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The meter tick: level ballistics, lamp hold, repaint on a lamp change.
    void timerCallback() override;

    struct Knob
    {
        juce::Slider slider;
        juce::String caption, lowLabel, highLabel;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    };

    bool isOverloadLit() const noexcept { return ovlLit; }
    bool isReductionLit() const noexcept { return grLit; }
    const LevelMeter& getInputMeter() const noexcept { return inMeter; }
    const LevelMeter& getOutputMeter() const noexcept { return outMeter; }
    juce::Slider* findKnob (const juce::String& parameterId) const;

private:
    Knob* addKnob (const char* parameterId, const juce::String& caption, const juce::String& lowLabel,
                   const juce::String& highLabel, double doubleClickValue);
    void drawLamp (juce::Graphics& g, float x, float y, bool lit, juce::Colour colour, const juce::String& label);

    NubraMixProcessor& processorRef;
    NubraLookAndFeel lnf;
    std::vector<std::unique_ptr<Knob>> knobs;
    std::vector<juce::String> knobIds;
    Knob* drive = nullptr;
    Knob* bassSound = nullptr;
    Knob* bassComp = nullptr;
    Knob* tune = nullptr;
    Knob* process = nullptr;
    Knob* lcFreq = nullptr;
    Knob* intensity = nullptr;
    Knob* expander = nullptr;
    Knob* mono = nullptr;
    Knob* output = nullptr;

    juce::ToggleButton onButton;
    juce::ToggleButton liveButton { "LIVE" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> onAttachment, liveAttachment;

    LevelMeter inMeter, outMeter;
    juce::Image background;
    float inShown = -100.0f, outShown = -100.0f;
    bool grLit = false, ovlLit = false;
    int ovlHold = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NubraMixEditor)
};
