#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Knobs and LED switches of the channel strip's panel. A control's component
// name carries its style: the colour group before the first ":", ":bi" for a
// knob whose arc runs from the middle, ":big" for a large knob with numerals.
class ChannelLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    static bool isBipolar (const juce::String& name);
    static bool isBig (const juce::String& name);

    // Lamp colour of a switch: green for "LIVE", else its name's group.
    static juce::Colour switchColour (const juce::Button& button);
    // The text a switch shows for its button text and state.
    static juce::String switchLabel (const juce::Button& button);
    // Body of a switch that is on: the button colour moved 29/256 towards the lamp.
    static juce::Colour onFill (juce::Colour lamp);
};
