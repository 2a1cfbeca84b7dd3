#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Machined knobs and pill switches with a lamp. A control's look comes from
// its component name ("lf", "lmf:gain", ...) and, for switches, its text.
class EqLookAndFeel : public juce::LookAndFeel_V4
{
public:
    EqLookAndFeel();

    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPos, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider& slider) override;

    // Style keys, public so the panel's rules can be checked on their own.
    static juce::Colour groupColour (const juce::String& componentName);
    static bool isBipolar (const juce::String& componentName);
    static juce::Colour lampColour (const juce::Button& button);
    static juce::String labelFor (const juce::Button& button);
    static juce::Colour onFill (juce::Colour lamp);
};
