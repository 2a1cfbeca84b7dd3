#include "EqCurve.h"

#include "ChannelPalette.h"
#include "PluginProcessor.h"
#include "meq/Curve.h"
#include "panel/PanelHelpers.h"

#include <cmath>

namespace
{

// Screen geometry of a w x h display: the screen is inset 4 px on every side.
struct Axes
{
    Axes (int w, int h)
        : W ((float) juce::jmax (w - 8, 0)),
          H ((float) juce::jmax (h - 8, 0)),
          cy (4.0f + H / 2.0f),
          S (H / 2.0f - 10.0f)
    {
    }

    float x (double f) const { return 12.0f + (W - 16.0f) * (float) (std::log (f / 20.0) / std::log (1000.0)); }
    float y (float db) const { return cy - db / 20.0f * S; }

    float W, H, cy, S;
};

float plottedLevel (double magnitude)
{
    // Written so that a NaN magnitude lands on the floor.
    const double m = magnitude > 1.0e-6 ? magnitude : 1.0e-6;
    return juce::jlimit (-24.0f, 24.0f, (float) (20.0 * std::log10 (m)));
}

} // namespace

EqCurve::EqCurve (VelkChannelProcessor& p) : processor (p) {}

std::array<juce::Point<float>, EqCurve::kNumPoints> EqCurve::curvePoints (const strip::Params& params,
                                                                          int width, int height)
{
    const Axes axes (width, height);
    meq::Curve curve;
    if (params.eqOn)
    {
        auto eq = params.eqParams;
        eq.eqIn = true;
        // The curve reads its magnitudes at 96 kHz, whatever the plug-in runs at.
        curve.design (96000.0, eq);
    }

    std::array<juce::Point<float>, kNumPoints> points;
    for (int i = 0; i < kNumPoints; ++i)
    {
        const double f = 20.0 * std::pow (1000.0, i / (double) (kNumPoints - 1));
        const float level = params.eqOn ? plottedLevel (curve.magnitude (f)) : 0.0f;
        points[(size_t) i] = { axes.x (f), axes.y (level) };
    }
    return points;
}

void EqCurve::paint (juce::Graphics& g)
{
    const Axes axes (getWidth(), getHeight());
    const float W = axes.W, H = axes.H;

    g.setColour (juce::Colour (0xff4d5258));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) getWidth(), (float) getHeight(), 8.0f);

    g.setGradientFill (juce::ColourGradient (col::lcd.brighter (0.15f), 4.0f, 4.0f, col::lcd, 4.0f, 4.0f + H, false));
    g.fillRoundedRectangle (4.0f, 4.0f, W, H, 6.0f);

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
            g.fillRect (8.0f, std::floor (axes.cy + share * axes.S), W - 8.0f, 1.0f);
        }

    const auto params = processor.readParams();
    const auto points = curvePoints (params, getWidth(), getHeight());
    const float k = params.eqOn ? 1.0f : 0.35f;

    juce::Path fill;
    fill.startNewSubPath (12.0f, axes.cy);
    for (const auto& p : points)
        fill.lineTo (p);
    fill.lineTo (points.back().x, axes.cy);
    fill.closeSubPath();
    g.setColour (col::curve.withAlpha (0.12f * k));
    g.fillPath (fill);

    juce::Path line;
    line.startNewSubPath (points.front());
    for (size_t i = 1; i < points.size(); ++i)
        line.lineTo (points[i]);
    g.setColour (col::curve.withAlpha (k));
    g.strokePath (line, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}
