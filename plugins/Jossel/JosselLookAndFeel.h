#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The source enhancer's palette.
namespace col
{
const juce::Colour btn { 0xffe4e6e9 };     // switch body
const juce::Colour well { 0xff2c2f34 };    // gain-reduction meter well
const juce::Colour line { 0xff9ea3aa };    // outline of an unlit switch
const juce::Colour text { 0xff23262b };
const juce::Colour dim { 0xff5d636b };
const juce::Colour copper { 0xffc0662a };  // arcs, pointers, bar, LEDs
const juce::Colour green { 0xff1fa855 };   // LIVE, source-present lamp
} // namespace col

// Knurled knobs (a stepped selector variant with six heavy ticks and no arc)
// and LED pill switches.
class JosselLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    // A selector knob: a range of at most six whole steps.
    static bool isStepped (const juce::Slider& slider);
    // What a switch shows beside its LED.
    static juce::String switchLabel (const juce::String& buttonText, bool on);
};
