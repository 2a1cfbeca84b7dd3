#pragma once

#include "ChannelLookAndFeel.h"
#include "EqCurve.h"

#include "panel/ChoiceGroup.h"
#include "panel/MeterBar.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <memory>

class VelkChannelProcessor;
using velk::MeterBar;

// The channel strip's whole panel at its design size of 1400 x 820: five
// module boxes of knobs, switches and radio groups bound to the parameters,
// seven meters and the equalizer curve. The editor scales it to its window.
class ChannelPanel : public juce::Component,
                     private juce::Timer
{
public:
    explicit ChannelPanel (VelkChannelProcessor& processor);
    ~ChannelPanel() override;

    struct Knob
    {
        juce::Slider slider;
        juce::String label;   // caption drawn above the knob
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    };

    struct Toggle
    {
        juce::ToggleButton button;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;
    };

    using Choice = velk::ChoiceGroup;

    static constexpr int kWidth = 1400;
    static constexpr int kHeight = 820;

    Knob* k (const char* id) const { return knobs.at (id).get(); }
    Toggle* t (const char* id) const { return toggles.at (id).get(); }

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    // Every 33 ms: radio groups, meter ballistics, and the curve when an
    // equalizer parameter moved.
    void timerCallback() override;

    VelkChannelProcessor& processor;
    ChannelLookAndFeel lnf;
    juce::Image background;
    EqCurve curve;
    MeterBar inMeter, outMeter, dsLoMeter, dsHiMeter, compMeter, laMeter, satMeter;
    std::map<juce::String, std::unique_ptr<Knob>> knobs;
    std::map<juce::String, std::unique_ptr<Toggle>> toggles;
    Choice ratioChoice;
    Choice styleChoice;
    juce::String curveKey;
    float dIn = -100.0f, dOut = -100.0f;
    float dLo = 0.0f, dHi = 0.0f, dRuxo = 0.0f, dLa = 0.0f;
    float dSat = -60.0f;

private:
    Knob& knob (const char* id, const juce::String& label, const char* styleName, int boxWidth);
    Toggle& toggle (const char* id, const juce::String& label, const char* styleName);
    Choice& choice (const char* id, const juce::StringArray& items, const char* styleName);

    bool isModuleOn (const char* onParam) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelPanel)
};
