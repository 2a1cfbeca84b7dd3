#pragma once

#include <juce_graphics/juce_graphics.h>

// The leveler's panel palette.
namespace colours
{
const juce::Colour panelTop { 0xffd9d5cc };
const juce::Colour panelBottom { 0xffbdb8ad };
const juce::Colour ink { 0xff1d1c1a };       // scales, marks, title, captions, slider text
const juce::Colour inkSoft { 0xff4a4844 };   // meter caption, subtitle
const juce::Colour meterFace { 0xfff3e7c6 };
const juce::Colour meterRed { 0xffb3261e };
const juce::Colour lamp { 0xffff7a1a };      // meter backlight and panel lamp
} // namespace colours
