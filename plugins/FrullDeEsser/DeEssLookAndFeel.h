#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The de-esser's palette.
namespace col
{
const juce::Colour btn { 0xffe4e6e9 };    // switch body
const juce::Colour well { 0xff2c2f34 };   // gain-reduction bar well
const juce::Colour text { 0xff23262b };
const juce::Colour dim { 0xff5d636b };
const juce::Colour track { 0xffa7acb2 };  // knob arc track
const juce::Colour lo { 0xff2f6fb5 };     // LO-S
const juce::Colour hi { 0xff7a4fb0 };     // HI-S
const juce::Colour green { 0xff1fa855 };  // LIVE, SIGNAL lamp
const juce::Colour red { 0xffcf3727 };    // ON
} // namespace col

// Knurled knobs with a printed 0 to 10 scale and pill switches with an LED.
class DeEssLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    // A switch's accent, chosen by its button text.
    static juce::Colour switchAccent (const juce::String& buttonText);
    // The switch body when on: btn moved 29/256 of the way toward the accent.
    static juce::Colour switchBodyOn (juce::Colour accent);
    // What a switch shows beside its LED.
    static juce::String switchLabel (const juce::String& buttonText, bool on);
};
