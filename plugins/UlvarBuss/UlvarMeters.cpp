/*
 * Paints a needle meter for gain reduction and sets up the ranges of the suite's bar meters. One
 * function, angleFor, maps dB to an angle for both the scale marks and the needle, so the two
 * agree by construction. Painting goes from back to front: case, dial face, scale, lettering,
 * needle, then a strip over the needle's foot.
 */
#include "UlvarMeters.h"

#include "panel/PanelHelpers.h"

#include <cmath>

namespace
{
const juce::Colour kCase { 0xff2c2f34 };
const juce::Colour kInk { 0xff2b2a26 };
const juce::Colour kRed { 0xffc0362a };

void strokeArc (juce::Graphics& g, float cx, float cy, float r, float from, float to, float thickness)
{
    juce::Path arc;
    arc.addCentredArc (cx, cy, r, r, 0.0f, from, to, true);
    g.strokePath (arc, juce::PathStrokeType (thickness));
}
} // namespace

float GrMeter::angleFor (float db) noexcept
{
    // Written as a negated test so that NaN also rests the needle at 0 dB.
    if (! (db > 0.0f))
        return 0.8f;
    // The square root spreads out small reductions: 10 dB gives 0.8 - 1.6 * 0.7071 = -0.3314, so
    // the first half of the range takes about 71% of the sweep.
    return 0.8f - 1.6f * std::sqrt (juce::jmin (db, 20.0f) / 20.0f);
}

void GrMeter::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    const float iw = juce::jmax (0.0f, w - 12.0f);
    const float ih = juce::jmax (0.0f, h - 12.0f);

    g.setColour (kCase);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 9.0f);

    const float cx = 6.0f + iw / 2.0f;
    // The pivot lies below the dial window, which flattens the arc. With h = 112, ih is 100, cy
    // 141 and r 105, so the arc peaks at y = 36.
    const float cy = (h - 6.0f) + 0.35f * ih;
    const float r = 1.05f * ih;

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xfff4ead0), cx, 6.0f,
                                             juce::Colour (0xffd9cba6), cx, h - 6.0f, false));
    g.fillRoundedRectangle (6.0f, 6.0f, iw, ih, 6.0f);

    g.setColour (kInk);
    strokeArc (g, cx, cy, r, -0.8f, 0.8f, 1.6f);
    g.setColour (kRed);
    // -0.3313708 is angleFor (10): the red band covers 10 to 20 dB and has to agree with the v <
    // 10 test below.
    strokeArc (g, cx, cy, r, -0.8f, -0.3313708f, 5.0f);

    g.setFont (velk::panelFont (10.0f));
    for (int v : { 0, 1, 2, 3, 5, 7, 10, 15, 20 })
    {
        const float a = angleFor ((float) v);
        g.setColour (v < 10 ? kInk : kRed);
        g.drawLine (juce::Line<float> (velk::onCircle (cx, cy, r, a), velk::onCircle (cx, cy, r + 8.0f, a)), 1.4f);
        const auto at = velk::onCircle (cx, cy, r + 16.0f, a);
        g.drawText (v == 0 ? juce::String ("0") : "-" + juce::String (v),
                    juce::Rectangle<float> (at.x - 14.0f, at.y - 6.0f, 28.0f, 12.0f), juce::Justification::centred, true);
    }

    g.setColour (juce::Colour (0xbf2b2a26));
    g.setFont (velk::panelFont (12.0f));
    g.drawText ("GAIN REDUCTION", juce::Rectangle<float> (6.0f, 6.0f + 0.52f * ih, iw, 16.0f),
                juce::Justification::centred, true);
    g.setFont (velk::panelFont (9.0f));
    g.drawText ("COMPRESSOR  dB", juce::Rectangle<float> (6.0f, 22.0f + 0.52f * ih, iw, 12.0f),
                juce::Justification::centred, true);

    {
        // A tilted needle starts below the window, so it is clipped to the dial; the saved state
        // lifts the clip again before the strip is drawn.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (juce::Rectangle<float> (6.0f, 6.0f, iw, ih).toNearestInt());
        const float a = angleFor (value);
        g.setColour (juce::Colour (0xff1c1c1c));
        g.drawLine (juce::Line<float> (velk::onCircle (cx, cy, 0.35f * r, a), velk::onCircle (cx, cy, r + 6.0f, a)), 1.8f);
    }

    g.setColour (kCase);
    g.fillRect (8.0f, h - 18.0f, juce::jmax (0.0f, w - 16.0f), 12.0f);
}

namespace ulvarmeters
{
void makeReductionBar (Bar& bar, const juce::String& label, juce::Colour colour)
{
    bar.label = label;
    bar.colour = colour;
    bar.gainReduction = true;
    bar.minValue = 0.0f;
    bar.maxValue = 12.0f;
    // Starts below minValue, until a measured value is written.
    bar.value = -100.0f;
}

void makeLevelBar (Bar& bar, const juce::String& label, juce::Colour colour)
{
    bar.label = label;
    bar.colour = colour;
    bar.gainReduction = false;
    bar.minValue = -60.0f;
    bar.maxValue = 0.0f;
    bar.unit = " dBFS";
    bar.silenceMargin = 0.1f;
    bar.value = -100.0f;
}
} // namespace ulvarmeters
