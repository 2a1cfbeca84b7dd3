/*
 * Paints the panel's knobs, its lamp switches and the needle meter. The sliders and buttons keep
 * no drawing state here: everything is worked out from the component's size, value and name on
 * each call. The meter gets its reading through its public reduction field, which the owner sets
 * before asking for a repaint. Scale marks and needle both take their angle from angleFor, so a
 * change to that curve moves them together. Sizes are held at 0 or above, so a very small
 * component gives empty shapes, not negative ones.
 */
#include "DrumloLookAndFeel.h"

#include "DrumloPalette.h"
#include "panel/PanelHelpers.h"

#include <cmath>

namespace
{
constexpr float kHalfScale = 0.6632251f;  // +-38 degrees
constexpr float kMarks[10] = { 0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 6.0f, 8.0f, 10.0f, 14.0f, 20.0f };
const juce::Colour kMeterInk { 0xff222222 };

juce::Colour alpha (juce::Colour c, int a)
{
    return c.withAlpha (static_cast<juce::uint8> (a));
}
} // namespace

void DrumloLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const juce::Rectangle<float> area (static_cast<float> (x) + 4.0f, static_cast<float> (y) + 4.0f,
                                       juce::jmax (0.0f, static_cast<float> (width) - 8.0f),
                                       juce::jmax (0.0f, static_cast<float> (height) - 8.0f));
    const float cx = area.getCentreX();
    const float cy = area.getCentreY();
    const float r = juce::jmin (area.getWidth(), area.getHeight()) / 2.0f;
    const float t = rotaryEndAngle - rotaryStartAngle;

    g.setColour (col::dim);
    // Whole steps alone don't make a choice knob; the limit of 6 keeps a long range such as 0 to
    // 100 on the plain scale. The tick count assumes the range starts at 0.
    const bool stepped = slider.getInterval() >= 1.0 && slider.getMaximum() <= 6.0;
    if (stepped)
    {
        // Choice knobs: one thick tick per position.
        const int n = static_cast<int> (slider.getMaximum());
        for (int i = 0; i <= n; ++i)
        {
            // A maximum of 5 gives six ticks; over a 270 degree travel they stand 54 degrees
            // apart. The test on n avoids dividing by zero when there is a single position.
            const float a = rotaryStartAngle + (n > 0 ? static_cast<float> (i) * t / static_cast<float> (n) : 0.0f);
            g.drawLine ({ velk::onCircle (cx, cy, 0.86f * r, a), velk::onCircle (cx, cy, 0.98f * r, a) }, 2.0f);
        }
    }
    else
    {
        for (int i = 0; i <= 10; ++i)
        {
            const float a = rotaryStartAngle + static_cast<float> (i) * t / 10.0f;
            // Ticks 0, 5 and 10 are longer, marking both ends and the middle.
            const float outer = (i % 5) == 0 ? 0.98f : 0.93f;
            g.drawLine ({ velk::onCircle (cx, cy, 0.86f * r, a), velk::onCircle (cx, cy, outer * r, a) }, 1.2f);
        }
    }

    const auto pointer = slider.getName() == "red" ? col::red : col::brass;
    // The position is spread evenly over the travel: with end angles of -135 and +135 degrees, 0.5
    // points straight up.
    velk::drawKnobBody (g, cx, cy, 0.74f * r, rotaryStartAngle + sliderPos * t, pointer, true);
}

void DrumloLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                          bool shouldDrawButtonAsHighlighted, bool)
{
    const bool on = button.getToggleState();
    const float bw = juce::jmax (0.0f, static_cast<float> (button.getWidth()) - 4.0f);
    const float bh = juce::jmax (0.0f, static_cast<float> (button.getHeight()) - 4.0f);
    // Width of the lamp's cell, at most 26. In a 120 x 30 button the lamp starts at 10.5, the text
    // at 28, and the text ends on the body's right edge at 118.
    const float s = juce::jmin (bw, 26.0f);
    const juce::Rectangle<float> body (2.0f, 2.0f, bw, bh);

    g.setColour (col::bg2);
    g.fillRoundedRectangle (body, 4.0f);
    g.setColour (shouldDrawButtonAsHighlighted ? col::dim : col::line);
    g.drawRoundedRectangle (body, 4.0f, 1.2f);

    const juce::Rectangle<float> lamp (2.0f + (s - 9.0f) / 2.0f, 2.0f + (bh - 9.0f) / 2.0f, 9.0f, 9.0f);
    if (on)
    {
        g.setColour (alpha (col::red, 0x59));
        // The halo goes down first, so the solid lamp is painted on top of it.
        g.fillEllipse (lamp.expanded (5.0f));
        g.setColour (col::red);
    }
    else
    {
        g.setColour (juce::Colour (0xffb8adab));
    }
    g.fillEllipse (lamp);

    g.setColour (on ? col::cream : col::dim);
    g.setFont (velk::panelFont (11.5f));
    g.drawText (button.getButtonText(), juce::Rectangle<float> (s + 2.0f, 2.0f, juce::jmax (0.0f, bw - s), bh),
                juce::Justification::centredLeft, true);
}

float GrMeter::angleFor (float g) noexcept
{
    // Written as a negated test so that NaN is caught together with negative values; both rest the
    // needle at 0 dB.
    if (! (g >= 0.0f))
        return kHalfScale;
    // The square root gives small reductions more room: 5 dB is a quarter of the range but
    // sqrt(0.25) = 0.5 already puts the needle upright.
    return kHalfScale - 2.0f * kHalfScale * std::sqrt (juce::jmin (g, 20.0f) / 20.0f);
}

void GrMeter::paint (juce::Graphics& g)
{
    const float W = static_cast<float> (getWidth());
    const float H = static_cast<float> (getHeight());
    const float w = juce::jmax (0.0f, W - 16.0f);
    const float h = juce::jmax (0.0f, H - 16.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff6d7279), 0.0f, 0.0f, juce::Colour (0xff3b3f45), 0.0f, H, false));
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, 6.0f);

    const juce::Rectangle<float> face (8.0f, 8.0f, w, h);
    g.setGradientFill (juce::ColourGradient (col::face, 0.0f, 8.0f, col::face.darker (0.15f), 0.0f, 8.0f + h, false));
    g.fillRoundedRectangle (face, 3.0f);

    const float px = 8.0f + w / 2.0f;
    // The pivot lies below the face, which keeps the arc shallow. With h = 174 it sits at y =
    // 242.9, under the face's lower edge at 182, and the top of the arc is at 68.9.
    const float py = 8.0f + 1.35f * h;

    juce::Path arc;
    arc.addCentredArc (px, py, h, h, 0.0f, -kHalfScale, kHalfScale, true);
    g.setColour (kMeterInk);
    g.strokePath (arc, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    g.setFont (velk::panelFont (11.0f));
    for (float m : kMarks)
    {
        const float a = angleFor (m);
        g.setColour (m >= 10.0f ? col::red : kMeterInk);
        g.drawLine ({ velk::onCircle (px, py, h, a), velk::onCircle (px, py, h + 8.0f, a) }, 1.4f);
        const auto at = velk::onCircle (px, py, h + 18.0f, a);
        const juce::Rectangle<int> box (static_cast<int> (at.x) - 11, static_cast<int> (at.y) - 6, 22, 13);
        g.drawFittedText (juce::String (static_cast<int> (m)), box, juce::Justification::centred, 1);
    }

    g.setColour (kMeterInk);
    g.setFont (velk::panelFont (10.0f));
    g.drawText ("GAIN REDUCTION  dB", juce::Rectangle<float> (8.0f, 8.0f + 0.55f * h, w, 14.0f),
                juce::Justification::centred, true);

    {
        juce::Graphics::ScopedSaveState clip (g);
        // Cuts off the needle between the face and its pivot. The saved state ends with this
        // scope, so the highlight below is drawn unclipped.
        g.reduceClipRegion (face.toNearestInt());
        const float a = angleFor (reduction);
        const auto tip = velk::onCircle (px, py, h + 8.0f, a);
        g.setColour (alpha (juce::Colours::black, 0x33));
        g.drawLine ({ { px + 2.0f, py + 1.0f }, tip.translated (2.0f, 1.0f) }, 2.0f);
        g.setColour (juce::Colour (0xff111111));
        g.drawLine ({ { px, py }, tip }, 1.6f);
    }

    // Painted last so that the shine lies over the needle as well as the scale.
    g.setGradientFill (juce::ColourGradient (alpha (juce::Colours::white, 0x2e), 0.0f, 8.0f,
                                             juce::Colours::white.withAlpha (0.0f), 0.0f, 8.0f + 0.5f * h, false));
    g.fillRoundedRectangle (8.0f, 8.0f, w, juce::jmax (0.0f, 0.45f * h), 3.0f);
}
