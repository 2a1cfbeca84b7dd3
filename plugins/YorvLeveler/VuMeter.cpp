/*
 * Paints a needle meter from back to front: dark case, lit face, scale arcs, marks, captions,
 * needle, then a highlight over the upper face. The radial parts share the pivot (cx, py) and the
 * radius R, which follow from the component's size. Marks and needle both get their angle from
 * velk::vuAngle, so a level of -7 points at the -7 mark.
 */
#include "VuMeter.h"

#include "YorvPalette.h"
#include "panel/PanelHelpers.h"
#include "vu/VuLaw.h"

#include <cmath>

using namespace velk::vuScale;

void VuMeter::paint (juce::Graphics& g)
{
    const float w = static_cast<float> (getWidth());
    const float h = static_cast<float> (getHeight());
    // Held at zero because a component smaller than the 7 px borders would otherwise give negative
    // sizes.
    const float fw = juce::jmax (0.0f, w - 14.0f);
    const float fh = juce::jmax (0.0f, h - 14.0f);
    const float cx = 7.0f + fw / 2.0f;
    // The pivot lies below the face, which flattens the arc. With fh = 200 it is at y = 267 and R
    // is 190, so the arc peaks at y = 77.
    const float py = 7.0f + 1.3f * fh;
    const float R = 0.95f * fh;
    auto at = [cx, py] (float radius, float angle) { return velk::onCircle (cx, py, radius, angle); };

    g.setColour (juce::Colour (0xff141414));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 6.0f);

    const juce::Rectangle<float> face (7.0f, 7.0f, fw, fh);
    g.setGradientFill (juce::ColourGradient (colours::meterFace, cx, 7.0f,
                                             colours::meterFace.darker (0.18f), cx, 7.0f + fh, false));
    g.fillRoundedRectangle (face, 3.0f);

    // Backlight from below the face.
    g.setGradientFill (juce::ColourGradient (colours::lamp.withAlpha (static_cast<juce::uint8> (0x33)), cx, 7.0f + fh,
                                             juce::Colours::transparentBlack, cx, 7.0f, true));
    g.fillRoundedRectangle (face, 3.0f);

    g.setColour (colours::ink);
    strokeArc (g, cx, py, R, kScaleStart, kScaleZero, 1.6f);
    g.setColour (colours::meterRed);
    strokeArc (g, cx, py, R + 2.5f, kScaleZero, kScaleEnd, 6.0f);

    g.setFont (velk::panelFont (12.0f));
    for (int m : kMarks)
    {
        g.setColour (m > 0 ? colours::meterRed : colours::ink);
        const float a = velk::vuAngle (static_cast<float> (m));
        g.drawLine ({ at (R, a), at (R + 9.0f, a) }, 1.4f);
        const auto label = at (R + 20.0f, a);
        // Only the marks above zero carry a sign: -20 reads "20", 0 reads "0" and 3 reads "+3".
        const juce::String text = m > 0 ? "+" + juce::String (m) : juce::String (std::abs (m));
        g.drawFittedText (text, static_cast<int> (label.x) - 12, static_cast<int> (label.y) - 7, 24, 14,
                          juce::Justification::centred, 1);
    }

    g.setColour (colours::ink);
    for (int m : kMinorMarks)
    {
        const float a = velk::vuAngle (static_cast<float> (m));
        g.drawLine ({ at (R, a), at (R + 5.0f, a) }, 1.0f);
    }

    g.setFont (velk::panelFont (20.0f));
    g.drawText ("VU", juce::Rectangle<float> (7.0f, 7.0f + 0.48f * fh, fw, 24.0f), juce::Justification::centred, true);
    g.setColour (colours::inkSoft);
    g.setFont (velk::panelFont (9.5f));
    // 31 is the 7 px border plus the 24 px height of the "VU" box, so the caption starts right
    // under it.
    g.drawText (gainReduction ? "GAIN REDUCTION" : "OUTPUT", juce::Rectangle<float> (7.0f, 31.0f + 0.48f * fh, fw, 14.0f),
                juce::Justification::centred, true);

    velk::drawMeterNeedle (g, { 7, 7, juce::roundToInt (fw), juce::roundToInt (fh) }, cx, py, R + 10.0f,
                           velk::vuAngle (level));

    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (static_cast<juce::uint8> (0x38)), 7.0f, 7.0f,
                                             juce::Colours::white.withAlpha (static_cast<juce::uint8> (0)), 7.0f,
                                             7.0f + 0.5f * fh, false));
    // The fill ends at 0.45 of the face while the gradient reaches zero at 0.5, which leaves a
    // faint edge of a tenth of the top alpha.
    g.fillRoundedRectangle (7.0f, 7.0f, fw, juce::jmax (0.0f, 0.45f * fh), 3.0f);
}
