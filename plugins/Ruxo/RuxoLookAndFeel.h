#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Knobs (plain, or seven-step dials for sliders named "seven"), lamp switches
// and the push buttons of the ratio and meter rows.
class RuxoLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    // The body of a lit switch: btn moved 29/256 of the way toward the lamp,
    // channel by channel, at alpha 0x9f.
    static juce::Colour litBody (juce::Colour lamp);
};
