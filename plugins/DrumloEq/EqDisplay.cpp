/*
 * Paints the response screen in layers: face, frequency lines, level lines, then the curve on top.
 * The settings are read from the processor and the curve is designed anew on each paint, so a
 * repaint is all it takes to show a change. Grid and curve share the same axes mapping and size,
 * which keeps them aligned.
 */
#include "EqDisplay.h"

#include "EqPalette.h"
#include "PluginProcessor.h"
#include "meq/Curve.h"
#include "panel/PanelHelpers.h"
#include "panel/ResponseScreen.h"

#include <cmath>

namespace
{

// Integer division suits the round values of the grid: 2000 gives "2k", but 1500 would give "1k".
juce::String frequencyLabel (int f)
{
    return f < 1000 ? juce::String (f) : juce::String (f / 1000) + "k";
}

} // namespace

EqDisplay::EqDisplay (DrumloEqProcessor& p) : processor (p) {}

std::array<juce::Point<float>, EqDisplay::kNumPoints> EqDisplay::curvePoints (const meq::Params& params,
                                                                               int width, int height)
{
    // Designed at 96 kHz whatever the plug-in runs at: magnitudes are read there.
    meq::Curve curve;
    curve.design (96000.0, params);
    return velk::responsePoints<kNumPoints> (velk::ResponseAxes (width, height), &curve);
}

void EqDisplay::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const velk::ResponseAxes axes (w, h);
    velk::drawResponseFace (g, w, h, col::lcd);

    g.setFont (velk::panelFont (9.5f));
    const auto labelColour = juce::Colours::white.withAlpha ((juce::uint8) 0x59);

    for (int f : { 30, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000 })
    {
        const float x = axes.x (f);
        // Lines start 8 pixels in, so a smaller face would give them no positive length.
        if (axes.faceH > 8.0f)
        {
            const bool decade = f == 100 || f == 1000 || f == 10000;
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (decade ? 0x24 : 0x12)));
            // Cutting x to a whole pixel keeps the line one sharp column instead of blurring it
            // over two.
            g.fillRect (juce::Rectangle<float> ((float) (int) x, 8.0f, 1.0f, axes.faceH - 8.0f));
        }
        g.setColour (labelColour);
        g.drawText (frequencyLabel (f), juce::Rectangle<float> (x - 16.0f, axes.faceH - 12.0f, 32.0f, 12.0f),
                    juce::Justification::centred, true);
    }

    for (int db : { -18, -12, -6, 0, 6, 12, 18 })
    {
        const float y = axes.y ((float) db);
        if (axes.faceW > 8.0f)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (db == 0 ? 0x38 : 0x12)));
            g.fillRect (juce::Rectangle<float> (8.0f, (float) (int) y, axes.faceW - 8.0f, 1.0f));
        }
        g.setColour (labelColour);
        // Only positive levels need a sign added: 6 reads "+6", 0 stays "0" and -6 brings its own.
        g.drawText ((db > 0 ? "+" : "") + juce::String (db), juce::Rectangle<float> (10.0f, y - 6.0f, 26.0f, 12.0f),
                    juce::Justification::centredLeft, true);
    }

    const auto points = curvePoints (processor.readParams(), w, h);
    velk::drawResponseCurve (g, axes, points.data(), points.size(), col::curve, 1.0f);
}
