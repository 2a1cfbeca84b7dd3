#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Knobs coloured by their styling name (":bi" draws the value arc from the
// centre) and LED switches for the toggles, radio rows and band buttons.
class UlvarLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    // What a switch shows: "LIVE  0 ms" for a lit LIVE, the detector law for FB.
    static juce::String switchLabel (const juce::Button& button);
    static juce::Colour switchColour (const juce::Button& button);
};
