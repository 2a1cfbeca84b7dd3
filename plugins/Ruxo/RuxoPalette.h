#pragma once

#include <juce_graphics/juce_graphics.h>

// The limiting amplifier's panel colours, shared by its look and feel, meter
// and editor.
namespace col
{
const juce::Colour btn { 0xffe4e6e9 };    // switch body
const juce::Colour text { 0xff23262b };   // captions, lit switch text, button and value text
const juce::Colour dim { 0xff5d636b };    // knob ticks and dial numbers, unlit switch text
const juce::Colour track { 0xffa7acb2 };  // knob track arc
const juce::Colour accent { 0xff2e74c9 }; // value arc, pointer, selected button, subtitle
const juce::Colour red { 0xffcf3727 };    // switch lamps but LIVE; VU red zone
const juce::Colour green { 0xff1fa855 };  // LIVE lamp
const juce::Colour face { 0xfff4ead2 };   // VU face
} // namespace col
