#pragma once

#include "PluginProcessor.h"
#include "TirnLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Fixed 920 x 520 panel: the Amount knob between Input and Output, a peak and
// RMS meter at each side, and a lower well with the pre-EQ knobs and four
// gain-reduction bars; the Live switch at the top right.
class TirnBusEditor : public juce::AudioProcessorEditor,
                      private juce::Timer
{
public:
    explicit TirnBusEditor (TirnBusProcessor& processor);
    ~TirnBusEditor() override;

    void mouseUp (const juce::MouseEvent&) override {}
    void paint (juce::Graphics& g) override;
    void resized() override;

    // Every 33 ms: each shown value rises at once and falls by at most its step.
    void timerCallback() override;

    // One tick of a shown value.
    static float follow (float shown, float value, float fallPerTick) noexcept
    {
        return juce::jmax (value, shown - fallPerTick);
    }

    float getShown (int index) const noexcept;  // inPeak, inRms, outPeak, outRms, grLow, grMid, grHigh, grLim

    void drawVMeter (juce::Graphics& g, juce::Rectangle<float> area, float peakDb, float rmsDb, bool showTarget,
                     const juce::String& label);
    void drawGrBar (juce::Graphics& g, juce::Rectangle<float> area, float grDb, const juce::String& label,
                    bool showTarget);

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    TirnBusProcessor& processor;
    TirnLookAndFeel lookAndFeel;

    juce::Slider amountKnob, inputKnob, outputKnob, lowKnob, midKnob, highKnob;
    std::unique_ptr<SliderAttachment> amountAttachment, inputAttachment, outputAttachment, lowAttachment,
        midAttachment, highAttachment;

    juce::ToggleButton liveButton { "LIVE" };
    std::unique_ptr<ButtonAttachment> liveAttachment;

    juce::Image background;

    float inPeakShown = -100.0f, inRmsShown = -100.0f, outPeakShown = -100.0f, outRmsShown = -100.0f;
    float grLowShown = 0.0f, grMidShown = 0.0f, grHighShown = 0.0f, grLimShown = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TirnBusEditor)
};
