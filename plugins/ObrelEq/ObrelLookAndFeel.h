/*
 * Holds the colours shared by the editor's drawing code and declares the knob and switch drawing
 * plus the air selector. The selector adds no behaviour to its base class; it only supplies a
 * fixed look.
 */
#pragma once

#include "panel/ChoiceSelector.h"
#include "panel/PanelHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The panel's palette.
namespace col
{
// Values are 0xAARRGGBB, all opaque here; drawing code adds transparency with withAlpha. Being
// const at namespace scope, each source file that includes this gets its own copy, so no separate
// definition is needed.
const juce::Colour btn { 0xffe4e6e9 };
const juce::Colour text { 0xff23262b };
const juce::Colour dim { 0xff5d636b };
const juce::Colour track { 0xffa7acb2 };
const juce::Colour accent { 0xff3a8fc9 };
const juce::Colour air { 0xff58b8d6 };
const juce::Colour green { 0xff1fa855 };
const juce::Colour red { 0xffcf3727 };
const juce::Colour amber { 0xffe0a020 };
const juce::Colour ledOff { 0xffb3b8be };
const juce::Colour well { 0xff1b2026 };
} // namespace col

// Knobs with a value arc from their "zero" property, and LED switches.
class ObrelLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ObrelLookAndFeel();

    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
};

// The air shelf's frequency column.
class AirSelector : public velk::ChoiceSelector
{
public:
    AirSelector (juce::RangedAudioParameter& parameter, juce::StringArray items, juce::Colour colour);
};
