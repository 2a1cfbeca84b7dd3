#pragma once

#include <juce_graphics/juce_graphics.h>

// The mix bus finisher's panel colours.
namespace col
{
const juce::Colour panel { 0xffece7dc };      // value box while edited
const juce::Colour ink { 0xff17171a };        // title, captions, values, lit segments, value arcs
const juce::Colour soft { 0xff6d6a63 };       // subtitle, labels, unlit switch
const juce::Colour well { 0xffdfe2e5 };       // unlit switch body
const juce::Colour meterWell { 0xff2a2d32 };  // meter and bar background
const juce::Colour track { 0xffa7acb2 };      // unlit segments, knob tracks
const juce::Colour orange { 0xffff5a1f };     // accent
const juce::Colour green { 0xff2fbf71 };      // target marks
const juce::Colour amber { 0xffffb020 };      // gain reduction up to 8 dB
} // namespace col
