#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's colours.
namespace col
{
const juce::Colour btn { 0xffe4e6e9 };
const juce::Colour text { 0xff23262b };
const juce::Colour dim { 0xff5d636b };
const juce::Colour track { 0xffa7acb2 };
const juce::Colour well { 0xff1b2026 };
const juce::Colour accent { 0xff2f8fd8 };
const juce::Colour green { 0xff1fa855 };
} // namespace col

// Knobs and switches of the panel. A knob takes its arc colour from
// rotarySliderFillColourId and the property "bipolar" (arc from the middle);
// a switch takes its lamp colour from tickColourId and the property "led"
// (false: no LED, the label centred in the whole pill).
class DravoLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ~DravoLookAndFeel() override;

    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    // The label a switch shows: "LIVE  0 ms" for a LIVE switch that is on.
    static juce::String switchText (const juce::Button& button);

    // Body of a switch that is on: the body colour moved 38/256 towards the lamp, at alpha 0x98.
    static juce::Colour onFill (juce::Colour lamp);
};
