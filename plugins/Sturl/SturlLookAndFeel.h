#pragma once

#include "panel/ChoiceSelector.h"
#include "panel/PanelHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The panel's palette.
namespace col
{
const juce::Colour btn { 0xffe4e6e9 };
const juce::Colour text { 0xff23262b };
const juce::Colour dim { 0xff5d636b };
const juce::Colour track { 0xffa7acb2 };
const juce::Colour accent { 0xffd8612a };
const juce::Colour green { 0xff1fa855 };
const juce::Colour red { 0xffcf3727 };
const juce::Colour amber { 0xffe0a020 };
const juce::Colour ledOff { 0xffb3b8be };
const juce::Colour well { 0xff2c2f34 };
} // namespace col

// Knobs with a value arc from the start of their travel, and LED switches.
class SturlLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
};

// A vertical list of the choices of a parameter, greyed while `dimmed`.
class Selector : public velk::ChoiceSelector
{
public:
    Selector (juce::RangedAudioParameter& parameter, juce::StringArray items, juce::Colour colour);
};
