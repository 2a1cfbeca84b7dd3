#include "EqDisplay.h"

#include "EqPalette.h"
#include "PluginProcessor.h"
#include "meq/Curve.h"
#include "panel/PanelHelpers.h"

#include <cmath>

namespace
{

// Face geometry for a component of w x h: the face is inset by 4 on each side.
struct Axes
{
    Axes (int w, int h)
        : faceW ((float) juce::jmax (0, w - 8)),
          faceH ((float) juce::jmax (0, h - 8)),
          mid (faceH / 2.0f + 4.0f),
          half (faceH / 2.0f - 10.0f)
    {
    }

    float x (double f) const
    {
        return 12.0f + (faceW - 16.0f) * (float) (std::log (f / 20.0) / std::log (1000.0));
    }

    float y (float db) const { return mid - (db / 20.0f) * half; }

    float faceW, faceH, mid, half;
};

float plottedLevel (double magnitude)
{
    // Zero and NaN magnitudes land on the floor explicitly: std::max lets NaN through.
    const double m = magnitude > 1.0e-6 ? magnitude : 1.0e-6;
    return juce::jlimit (-24.0f, 24.0f, (float) (20.0 * std::log10 (m)));
}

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

    const Axes axes (width, height);
    std::array<juce::Point<float>, kNumPoints> points;
    for (int i = 0; i < kNumPoints; ++i)
    {
        const double f = 20.0 * std::pow (1000.0, i / (double) (kNumPoints - 1));
        points[(size_t) i] = { axes.x (f), axes.y (plottedLevel (curve.magnitude (f))) };
    }
    return points;
}

void EqDisplay::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const Axes axes (w, h);

    g.setColour (juce::Colour (0xff4d5258));
    g.fillRoundedRectangle (juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) h), 8.0f);

    // col::lcd brightened by 0.15, as juce::Colour::brighter computes it.
    g.setGradientFill (juce::ColourGradient (col::lcd.brighter (0.15f), 4.0f, 4.0f,
                                             col::lcd, 4.0f, 4.0f + axes.faceH, false));
    g.fillRoundedRectangle (juce::Rectangle<float> (4.0f, 4.0f, axes.faceW, axes.faceH), 6.0f);

    g.setFont (velk::panelFont (9.5f));
    const auto labelColour = juce::Colours::white.withAlpha ((juce::uint8) 0x59);

    for (int f : { 30, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000 })
    {
        const float x = axes.x (f);
        if (axes.faceH > 8.0f)
        {
            const bool decade = f == 100 || f == 1000 || f == 10000;
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (decade ? 0x24 : 0x12)));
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
        g.drawText ((db > 0 ? "+" : "") + juce::String (db), juce::Rectangle<float> (10.0f, y - 6.0f, 26.0f, 12.0f),
                    juce::Justification::centredLeft, true);
    }

    const auto points = curvePoints (processor.readParams(), w, h);
    juce::Path outline, fill;
    outline.startNewSubPath (points.front());
    fill.startNewSubPath (12.0f, axes.mid);
    fill.lineTo (points.front());
    for (size_t i = 1; i < points.size(); ++i)
    {
        outline.lineTo (points[i]);
        fill.lineTo (points[i]);
    }
    fill.lineTo (points.back().x, axes.mid);
    fill.closeSubPath();

    g.setColour (col::curve.withAlpha ((juce::uint8) 0x1f));
    g.fillPath (fill);
    g.setColour (col::curve);
    g.strokePath (outline, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}
