#pragma once

#include <juce_graphics/juce_graphics.h>

// The channel strip's panel colours. Components carry their colour group in
// their name, before the first ":".
namespace col
{
const juce::Colour btn { 0xffe4e6e9 };
const juce::Colour text { 0xff23262b };
const juce::Colour dim { 0xff5d636b };
const juce::Colour track { 0xffa7acb2 };
const juce::Colour well { 0xff2c2f34 };
const juce::Colour filt { 0xff4c5560 };
const juce::Colour lf { 0xffc2412f };
const juce::Colour lmf { 0xffc98a1c };
const juce::Colour hmf { 0xff16907e };
const juce::Colour hf { 0xff3a63c4 };
const juce::Colour out { 0xff23262b };
const juce::Colour eq { 0xff2b8a9e };
const juce::Colour ds { 0xff7a4fc2 };
const juce::Colour ruxo { 0xff2f6fc0 };
const juce::Colour la { 0xffad7618 };
const juce::Colour sat { 0xffd9601e };
const juce::Colour green { 0xff1fa855 };
const juce::Colour red { 0xffcf3727 };
const juce::Colour lcd { 0xff1a2328 };
const juce::Colour curve { 0xff7fe3e0 };

// The colour of the group a component name starts with; col::out for a name
// whose group is unknown (or empty). Case-sensitive.
juce::Colour byName (const juce::String& name);
} // namespace col
