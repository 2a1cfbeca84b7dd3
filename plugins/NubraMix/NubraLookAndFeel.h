#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The program equalizer's palette.
namespace col
{
const juce::Colour section { 0xffe2e4e7 };  // unlit switch body, text-editor background
const juce::Colour line { 0xffa3a8ae };     // knob track, unlit ON/BYPASS outline
const juce::Colour text { 0xff23262b };
const juce::Colour dim { 0xff5d636b };
const juce::Colour gold { 0xffb57e1c };     // arcs, ON, section titles, GR lamp
const juce::Colour teal { 0xff168f80 };     // stereo arcs, LIVE, STEREO title
const juce::Colour red { 0xffd23d2b };      // OVL lamp, meter top
} // namespace col

// Knobs with a track and a value arc (from the middle for "bipolar" knobs,
// teal for "stereo" ones), the LIVE pill, the ON/BYPASS switch and the value
// boxes.
class NubraLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    juce::Label* createSliderTextBox (juce::Slider& slider) override;

    // A knob whose arc grows from the middle of its travel.
    static bool isBipolar (const juce::Slider& slider);
};
