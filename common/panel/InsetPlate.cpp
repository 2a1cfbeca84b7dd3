/*
 * Paints a recessed plate in layers, each over the last: a faint dark fill, a shadow below the top
 * edge, a light line along the bottom and a thin outline.
 */
#include "InsetPlate.h"

#include "PanelHelpers.h"

namespace velk
{
void drawInsetPlate (juce::Graphics& g, juce::Rectangle<float> area)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x0f));
    g.fillRoundedRectangle (area, 10.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha ((juce::uint8) 0x1f), x, y,
                                             juce::Colours::transparentBlack, x, y + 10.0f, false));
    // The gradient is fully clear after 10 units, so the band's end at 12 doesn't show; a lower
    // plate limits the band to its own height.
    g.fillRoundedRectangle (x, y, w, juce::jmax (0.0f, juce::jmin (h, 12.0f)), 10.0f);

    g.setColour (metal::highlight.withAlpha ((juce::uint8) 0x8c));
    g.drawLine (x + 10.0f, y + h - 0.5f, x + w - 10.0f, y + h - 0.5f, 1.0f);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x29));
    g.drawRoundedRectangle (area, 10.0f, 1.0f);
}
} // namespace velk
