/*
 * Draws the equalizer's response over a frequency and level grid. paint() takes a fresh parameter
 * snapshot from the processor and gives curvePoints() the same size it uses for its own axes, so
 * the curve and the grid share one scale.
 */
#include "EqCurve.h"

#include "ChannelPalette.h"
#include "PluginProcessor.h"
#include "meq/Curve.h"
#include "panel/PanelHelpers.h"
#include "panel/ResponseScreen.h"

#include <cmath>

EqCurve::EqCurve (VelkChannelProcessor& p) : processor (p) {}

std::array<juce::Point<float>, EqCurve::kNumPoints> EqCurve::curvePoints (const strip::Params& params,
                                                                          int width, int height)
{
    meq::Curve curve;
    // With the module off, no curve is designed and responsePoints() receives a null pointer;
    // paint() then draws the line at 0.35 opacity.
    if (params.eqOn)
    {
        // Works on a copy, since params is const, with eqIn set because eqOn has already decided
        // whether the equalizer counts.
        auto eq = params.eqParams;
        eq.eqIn = true;
        // The curve reads its magnitudes at 96 kHz, whatever the plug-in runs at.
        curve.design (96000.0, eq);
    }
    return velk::responsePoints<kNumPoints> (velk::ResponseAxes (width, height), params.eqOn ? &curve : nullptr);
}

void EqCurve::paint (juce::Graphics& g)
{
    const velk::ResponseAxes axes (getWidth(), getHeight());
    const float W = axes.faceW, H = axes.faceH;
    velk::drawResponseFace (g, getWidth(), getHeight(), col::lcd);

    g.setFont (velk::panelFont (9.0f));
    for (int f : { 50, 100, 200, 500, 1000, 2000, 5000, 10000 })
    {
        const float x = axes.x (f);
        if (H > 8.0f)
        {
            const bool decade = f == 100 || f == 1000 || f == 10000;
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (decade ? 0x24 : 0x12)));
            g.fillRect (std::floor (x), 8.0f, 1.0f, H - 8.0f);
        }
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x59));
        g.drawText (f < 1000 ? juce::String (f) : juce::String (f / 1000) + "k",
                    juce::Rectangle<float> (x - 16.0f, H - 11.0f, 32.0f, 11.0f), juce::Justification::centred, true);
    }

    if (W > 8.0f)
        for (float share : { 0.6f, 0.3f, 0.0f, -0.3f, -0.6f })   // -12, -6, 0, +6, +12 dB
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (share == 0.0f ? 0x38 : 0x12)));
            // y grows downwards, so +0.6 lies below the middle. Half the face spans 20 dB: 12 / 20
            // = 0.6.
            g.fillRect (8.0f, std::floor (axes.mid + share * axes.half), W - 8.0f, 1.0f);
        }

    const auto params = processor.readParams();
    const auto points = curvePoints (params, getWidth(), getHeight());
    velk::drawResponseCurve (g, axes, points.data(), points.size(), col::curve, params.eqOn ? 1.0f : 0.35f);
}
