#pragma once

#include <juce_graphics/juce_graphics.h>

// The bus compressor's panel colours.
namespace col
{
const juce::Colour bg2 { 0xffe4e6e9 };    // switch body
const juce::Colour line { 0xffa0a5ab };   // switch outline, panel divider
const juce::Colour cream { 0xff23262b };  // dark ink: title, captions, value text, lit switch text
const juce::Colour dim { 0xff5d636b };    // ticks, step and unit labels, unlit switch text
const juce::Colour brass { 0xffa8771f };  // pointer, subtitle, selected step label
const juce::Colour red { 0xffcf3727 };    // threshold pointer, switch lamp, meter marks from 10 dB
const juce::Colour face { 0xfff4ead2 };   // meter face
} // namespace col
