/*
 * Paints a response screen in two steps, first the bezel with its face and then any number of
 * curves over it, whose points must come from the same ResponseAxes as the one passed in.
 */
#include "ResponseScreen.h"

namespace velk
{

void drawResponseFace (juce::Graphics& g, int w, int h, juce::Colour face)
{
    const ResponseAxes axes (w, h);
    g.setColour (juce::Colour (0xff4d5258));
    g.fillRoundedRectangle (juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) h), 8.0f);

    g.setGradientFill (juce::ColourGradient (face.brighter (0.15f), 4.0f, 4.0f, face, 4.0f, 4.0f + axes.faceH, false));
    g.fillRoundedRectangle (juce::Rectangle<float> (4.0f, 4.0f, axes.faceW, axes.faceH), 6.0f);
}

void drawResponseCurve (juce::Graphics& g, const ResponseAxes& axes, const juce::Point<float>* points,
                        size_t numPoints, juce::Colour colour, float opacity)
{
    // The first and last points are read below, so an empty set has to leave here.
    if (numPoints == 0)
        return;

    juce::Path outline, fill;
    outline.startNewSubPath (points[0]);
    // 12 is where ResponseAxes::x puts 20 Hz, so the fill starts straight below or above a first
    // point at that frequency.
    fill.startNewSubPath (12.0f, axes.mid);
    fill.lineTo (points[0]);
    for (size_t i = 1; i < numPoints; ++i)
    {
        outline.lineTo (points[i]);
        fill.lineTo (points[i]);
    }
    fill.lineTo (points[numPoints - 1].x, axes.mid);
    fill.closeSubPath();

    g.setColour (colour.withAlpha (0.12f * opacity));
    g.fillPath (fill);
    g.setColour (colour.withAlpha (opacity));
    g.strokePath (outline, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

} // namespace velk
