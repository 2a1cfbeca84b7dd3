#include "ResponseDisplay.h"

#include "ObrelLookAndFeel.h"
#include "PluginProcessor.h"

#include <cmath>

namespace
{
constexpr double kLn8000 = 8.987196820661973;

juce::String freqLabel (double f)
{
    if (f >= 1000.0)
        return (f > 2400.0 && f < 2600.0 ? juce::String (f / 1000.0, 1) : juce::String (juce::roundToInt (f / 1000.0)))
               + "k";
    return juce::String (juce::roundToInt (f));
}

// Fills the curve's area down to the 0 dB line, then strokes the curve.
void drawTrace (juce::Graphics& g, const ResponseDisplay::Axes& axes, const juce::Path& trace, juce::Colour fill,
                juce::Colour stroke, float thickness)
{
    auto area = trace;
    const float zero = axes.y (0.0);
    area.lineTo (38.0f + axes.pw, zero);
    area.lineTo (38.0f, zero);
    area.closeSubPath();
    g.setColour (fill);
    g.fillPath (area);
    g.setColour (stroke);
    g.strokePath (trace, juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}
} // namespace

ResponseDisplay::Axes::Axes (int w, int h)
    : pw ((float) juce::jmax (w - 76, 0)), ph ((float) juce::jmax (h - 42, 0))
{
}

float ResponseDisplay::Axes::x (double f) const
{
    return 38.0f + pw * (float) (std::log (f / 5.0) / kLn8000);
}

float ResponseDisplay::Axes::y (double db) const
{
    const float q = db < -6.0 ? 0.0f : (float) ((juce::jmin (db, 24.0) + 6.0) / 30.0);
    return 16.0f + ph - ph * q;
}

ResponseDisplay::ResponseDisplay (ObrelProcessor& p) : processor (p) {}

juce::Path ResponseDisplay::curve (const Axes& axes, const obrel::Params& params)
{
    juce::Path path;
    path.startNewSubPath (axes.x (5.0), axes.y (obrel::Processor::targetMagnitudeDb (params, 5.0)));
    for (int i = 1; i < kNumPoints; ++i)
    {
        const double f = 5.0 * std::pow (8000.0, (double) i / (double) (kNumPoints - 1));
        path.lineTo (axes.x (f), axes.y (obrel::Processor::targetMagnitudeDb (params, f)));
    }
    return path;
}

void ResponseDisplay::paint (juce::Graphics& g)
{
    const int W = getWidth();
    const int H = getHeight();
    const Axes axes (W, H);

    g.setColour (juce::Colour (0xff4d5258));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) W, (float) H, 10.0f);

    const float wh = (float) juce::jmax (H - 8, 0);
    g.setGradientFill (juce::ColourGradient (col::well.brighter (0.12f), 4.0f, 4.0f, col::well, 4.0f, 4.0f + wh, false));
    g.fillRoundedRectangle (4.0f, 4.0f, (float) juce::jmax (W - 8, 0), wh, 8.0f);

    g.setFont (juce::Font (9.0f, juce::Font::bold));
    const auto label = juce::Colours::white.withAlpha ((juce::uint8) 0x61);
    for (double f : { 10.0, 20.0, 40.0, 100.0, 160.0, 650.0, 1000.0, 2500.0, 5000.0, 10000.0, 20000.0, 40000.0 })
    {
        const float x = axes.x (f);
        if (axes.ph > 0.0f)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x12));
            g.fillRect (std::trunc (x), 16.0f, 1.0f, axes.ph);
        }
        g.setColour (label);
        g.drawText (freqLabel (f), juce::Rectangle<float> (x - 16.0f, 16.0f + axes.ph + 2.0f, 32.0f, 11.0f),
                    juce::Justification::centred, false);
    }

    for (int db : { 0, 6, 12, 18, 24 })
    {
        const float y = axes.y (db);
        if (axes.pw > 0.0f)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (db == 0 ? 0x38 : 0x12)));
            g.fillRect (38.0f, std::trunc (y), axes.pw, 1.0f);
        }
        g.setColour (label);
        g.drawText ((db > 0 ? "+" : "") + juce::String (db), juce::Rectangle<float> (6.0f, y - 6.0f, 26.0f, 12.0f),
                    juce::Justification::centredRight, false);
    }

    const auto p = processor.readParams();

    if (p.air > 0 && p.airGain > 0.01)
    {
        auto shelf = p;
        shelf.gain = { { 0.0, 0.0, 0.0, 0.0, 0.0 } };
        shelf.output = 0.0;
        shelf.on = true;
        drawTrace (g, axes, curve (axes, shelf), col::air.withAlpha ((juce::uint8) 0x29),
                   col::air.withAlpha ((juce::uint8) 0x99), 1.2f);
    }

    drawTrace (g, axes, curve (axes, p), col::accent.withAlpha ((juce::uint8) 0x2e), col::accent.brighter (0.5f), 2.4f);

    const double bands[] = { 10.0, 40.0, 160.0, 650.0, 2500.0 };
    for (size_t i = 0; i < 5; ++i)
    {
        const double f = bands[i];
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (std::abs (p.gain[i]) > 0.05 ? 0xe6 : 0x59)));
        g.fillEllipse (axes.x (f) - 3.5f, axes.y (obrel::Processor::targetMagnitudeDb (p, f)) - 3.5f, 7.0f, 7.0f);
    }

    if (! p.on)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x99));
        g.setFont (juce::Font (12.0f, juce::Font::bold));
        g.drawText ("BYPASSED", juce::Rectangle<float> (38.0f, 16.0f, axes.pw, juce::jmin (axes.ph, 16.0f)),
                    juce::Justification::centredRight, false);
    }
}
