#pragma once

#include <juce_graphics/juce_graphics.h>

namespace col
{
const juce::Colour btn { 0xffe4e6e9 };
const juce::Colour text { 0xff23262b };
const juce::Colour dim { 0xff5d636b };
const juce::Colour track { 0xffa7acb2 };
const juce::Colour comp { 0xff2f6fc0 };
const juce::Colour lim { 0xffcf3727 };
const juce::Colour tx { 0xffad7618 };
const juce::Colour blue { 0xff2f7fe0 };
const juce::Colour red { 0xffd2402e };
const juce::Colour field { 0xff16907e };
const juce::Colour out { 0xff23262b };
const juce::Colour green { 0xff1fa855 };

// A control's colour from its styling name: the part before the first ":"
// ("comp", "lim", "tx", "blue", "red", "field", "green"); anything else is `out`.
juce::Colour byName (const juce::String& name);
} // namespace col
