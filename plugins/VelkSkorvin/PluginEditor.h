/*
 * Declares the plug-in's window, a fixed set of eight captioned rotary knobs, a LIVE and a RESET
 * button, a spectrum display and a feedback lamp. The attachments tie the knobs and the LIVE
 * button to parameters, while the processor is held by reference and has to outlive the window.
 * The lamp logic stands apart as a small struct that is handed its count and time, so it reads no
 * clock of its own.
 */
#pragma once

#include "PluginProcessor.h"
#include "SpectrumView.h"
#include "VelkLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace skorvin
{
// The FEEDBACK lamp: lit for 350 ms from the tick that sees a new detection
// count.
struct FeedbackLamp
{
    int lastCount = 0;
    double flashUntilMs = 0.0;

    // A repeat of the same count leaves the deadline alone, and any change, even a drop, starts it
    // again. A change seen at 1000 ms gives true up to, but not including, 1350 ms.
    bool tick (int count, double nowMs) noexcept
    {
        if (count != lastCount)
        {
            lastCount = count;
            flashUntilMs = nowMs + 350.0;
        }
        return nowMs < flashUntilMs;
    }
};
} // namespace skorvin

class VelkSkorvinEditor : public juce::AudioProcessorEditor,
                          private juce::Timer
{
public:
    explicit VelkSkorvinEditor (VelkSkorvinProcessor& processor);
    ~VelkSkorvinEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The panel behind the controls for a size: texture, logo, titles,
    // groove, engraved captions, screws. The same pixels for the same size.
    static juce::Image renderBackground (int width, int height, const juce::StringArray& captions, int columnWidth);
    static void drawScrew (juce::Graphics& g, juce::Point<float> centre, float angle);

    static constexpr int kWidth = 920;
    static constexpr int kHeight = 540;

private:
    struct Knob
    {
        juce::Slider slider { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow };
        juce::String caption;
        // Declared after the slider so that it is destroyed first and can detach from a slider
        // that still exists.
        std::unique_ptr<juce::SliderParameterAttachment> attachment;
    };

    void timerCallback() override;
    void drawLamp (juce::Graphics& g, float cx, juce::Colour colour, bool on) const;
    // Splits the width less 48 pixels into eight whole columns: 920 gives 872 / 8 = 109. Any
    // remainder is dropped.
    int columnWidth() const noexcept { return (getWidth() - 48) / 8; }
    juce::StringArray captions() const;

    VelkSkorvinProcessor& proc;
    // Declared before the controls, so it is destroyed after them.
    VelkLookAndFeel lookAndFeel;
    SpectrumView spectrum;
    LiveButton liveButton { "LIVE" };
    juce::TextButton resetButton { "RESET" };
    std::array<Knob, 8> knobs;
    std::unique_ptr<juce::ButtonParameterAttachment> liveAttachment;
    juce::Image background;
    skorvin::FeedbackLamp lamp;
    bool feedbackLampOn = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelkSkorvinEditor)
};
