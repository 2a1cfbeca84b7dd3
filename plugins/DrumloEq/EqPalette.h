#pragma once

#include <juce_graphics/juce_graphics.h>

// The channel equalizer's own colours, shared by its look and feel, its
// response display and its editor.
namespace col
{
const juce::Colour btn { 0xffe4e6e9 };    // switch body
const juce::Colour text { 0xff23262b };   // titles, captions, value text, lit switch label
const juce::Colour dim { 0xff5d636b };    // knob ticks, unlit switch label
const juce::Colour track { 0xffa7acb2 };  // knob arc track
const juce::Colour filt { 0xff4c5560 };   // high-pass and low-pass filters
const juce::Colour lf { 0xffc2412f };
const juce::Colour lmf { 0xffc98a1c };
const juce::Colour hmf { 0xff16907e };
const juce::Colour hf { 0xff3a63c4 };     // also the panel subtitle
const juce::Colour out { 0xff23262b };    // every control outside the five groups
const juce::Colour lcd { 0xff1a2328 };    // response display face
const juce::Colour curve { 0xff7fe3e0 };
const juce::Colour green { 0xff1fa855 };  // "LIVE" lamp
const juce::Colour red { 0xffcf3727 };    // "EQ IN" lamp
} // namespace col
