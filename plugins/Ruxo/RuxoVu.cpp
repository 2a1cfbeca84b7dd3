/*
 * Paints a needle meter from the current level and mode, keeping no state between calls. The frame
 * and face come first, then the scale, captions and needle, and a translucent sheen last. Scale,
 * marks and needle share one pivot and the same angle law, so the needle points at the mark of its
 * level.
 */
#include "RuxoVu.h"

#include "RuxoPalette.h"
#include "panel/PanelHelpers.h"
#include "vu/VuLaw.h"

#include <cmath>

namespace
{
const juce::Colour ink { 0xff222222 };
} // namespace

using namespace velk::vuScale;

void RuxoVu::paint (juce::Graphics& g)
{
    const float w = static_cast<float> (getWidth());
    const float h = static_cast<float> (getHeight());
    // The frame is 8 px wide on each side; the clamps keep tiny sizes from turning negative.
    const float fw = juce::jmax (0.0f, w - 16.0f);
    const float fh = juce::jmax (0.0f, h - 16.0f);
    const float cx = 8.0f + fw / 2.0f;
    // The pivot lies below the face, which flattens the arc. With fh = 100 it is at y = 108 and R
    // is 95, so the top of the scale is at y = 13.
    const float py = 8.0f + 1.3f * fh;
    const float R = 0.95f * fh;
    auto at = [cx, py] (float radius, float angle) { return velk::onCircle (cx, py, radius, angle); };

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff6d7279), 0.0f, 0.0f,
                                             juce::Colour (0xff3b3f45), 0.0f, h, false));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 6.0f);

    g.setGradientFill (juce::ColourGradient (col::face, cx, 8.0f, col::face.darker (0.15f), cx, 8.0f + fh, false));
    g.fillRoundedRectangle (8.0f, 8.0f, fw, fh, 3.0f);

    g.setColour (ink);
    strokeArc (g, cx, py, R, kScaleStart, kScaleZero, 1.5f);
    g.setColour (col::red);
    // The 6 px band is centred 2.5 px further out, so its inner edge, R - 0.5, nearly meets that
    // of the thin arc and its width grows outwards.
    strokeArc (g, cx, py, R + 2.5f, kScaleZero, kScaleEnd, 6.0f);

    g.setFont (velk::panelFont (11.5f));
    for (int m : kMarks)
    {
        g.setColour (m > 0 ? col::red : ink);
        const float a = velk::vuAngle (static_cast<float> (m));
        g.drawLine ({ at (R, a), at (R + 8.0f, a) }, 1.3f);
        const auto label = at (R + 18.0f, a);
        // Marks below zero lose their sign: -20 reads "20", while 3 reads "+3".
        const juce::String text = m > 0 ? "+" + juce::String (m) : juce::String (std::abs (m));
        g.drawFittedText (text, static_cast<int> (label.x) - 12, static_cast<int> (label.y) - 6, 24, 13,
                          juce::Justification::centred, 1);
    }

    g.setColour (ink);
    g.setFont (velk::panelFont (18.0f));
    g.drawText ("VU", juce::Rectangle<float> (8.0f, 8.0f + 0.46f * fh, fw, 22.0f), juce::Justification::centred, true);
    g.setFont (velk::panelFont (9.5f));
    // mode is a public field, so it is clamped to the four entries of the table.
    g.drawText (modes[juce::jlimit (0, 3, mode)], juce::Rectangle<float> (8.0f, 30.0f + 0.46f * fh, fw, 13.0f),
                juce::Justification::centred, true);

    // When off, the needle rests at -25 dB, below the lowest mark of -20, whatever level holds.
    velk::drawMeterNeedle (g, { 8, 8, juce::roundToInt (fw), juce::roundToInt (fh) }, cx, py, R + 10.0f,
                           velk::vuAngle (mode == 3 ? -25.0f : level));

    // Painted last, so the sheen lies over the needle and scale like glass.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (static_cast<juce::uint8> (0x33)), 8.0f, 8.0f,
                                             juce::Colours::white.withAlpha (static_cast<juce::uint8> (0)), 8.0f,
                                             8.0f + 0.5f * fh, false));
    g.fillRoundedRectangle (8.0f, 8.0f, fw, juce::jmax (0.0f, 0.45f * fh), 3.0f);
}
