#pragma once

#include <juce_graphics/juce_graphics.h>

namespace velk
{
// A recessed plate: a faint fill, a soft shadow under its top edge, a light
// lower lip and a thin dark outline, all with 10-unit corners.
void drawInsetPlate (juce::Graphics& g, juce::Rectangle<float> area);
} // namespace velk
