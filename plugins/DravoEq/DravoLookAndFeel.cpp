/*
 * Paints the panel's rotary sliders and toggle buttons. Both drawing methods read the component's
 * state, colours and optional properties on each call, and dim disabled controls by lowering alpha
 * through faded. The knob is built from ticks, track, value arc and body around one centre; the
 * button is a pill with an optional lamp and a caption supplied by switchText.
 */
#include "DravoLookAndFeel.h"

#include "panel/PanelHelpers.h"

#include <cmath>

namespace
{
// The colour with its alpha multiplied by m, rounded, at most 255.
juce::Colour faded (juce::Colour c, float m)
{
    // Limited before the cast, since a uint8 would wrap above 255. An alpha of 0x98 (152) with m =
    // 0.4 gives 61.
    const int a = juce::jmin (255, (int) std::lround ((float) c.getAlpha() * m));
    return c.withAlpha ((juce::uint8) a);
}

juce::Path arc (float cx, float cy, float r, float from, float to)
{
    juce::Path p;
    // Angles are in radians, clockwise from twelve o'clock. The final true starts a new subpath,
    // so no stray line leads to the arc.
    p.addCentredArc (cx, cy, r, r, 0.0f, from, to, true);
    return p;
}
} // namespace

DravoLookAndFeel::~DravoLookAndFeel() = default;

juce::String DravoLookAndFeel::switchText (const juce::Button& button)
{
    const auto text = button.getButtonText();
    // Only the drawn caption changes; the button keeps its own text, which must be exactly "LIVE"
    // to match.
    return text == "LIVE" && button.getToggleState() ? juce::String ("LIVE  0 ms") : text;
}

juce::Colour DravoLookAndFeel::onFill (juce::Colour lamp)
{
    // Moves each channel 38/256 of the way to the lamp colour. floor rounds down in both
    // directions: 40 towards 240 gives 69, 40 towards 0 gives 34.
    auto towards = [] (int from, int to) { return (juce::uint8) (from + (int) std::floor ((to - from) * 38.0 / 256.0)); };
    return juce::Colour (towards (col::btn.getRed(), lamp.getRed()), towards (col::btn.getGreen(), lamp.getGreen()),
                         towards (col::btn.getBlue(), lamp.getBlue()), (juce::uint8) 0x98);
}

void DravoLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                         float startAngle, float endAngle, juce::Slider& slider)
{
    const juce::Rectangle<float> inner ((float) x + 4.0f, (float) y + 4.0f, (float) juce::jmax (0, width - 8),
                                        (float) juce::jmax (0, height - 8));
    const float r = 0.5f * juce::jmin (inner.getWidth(), inner.getHeight());
    const float cx = inner.getCentreX();
    const float cy = inner.getCentreY();
    const float a = startAngle + sliderPos * (endAngle - startAngle);
    const bool enabled = slider.isEnabled();
    const auto fill = faded (slider.findColour (juce::Slider::rotarySliderFillColourId), enabled ? 1.0f : 0.35f);
    // A slider opts in through its "bipolar" property; the middle tick is then thicker and the
    // value arc grows from the centre of the travel.
    const bool bipolar = (bool) slider.getProperties().getWithDefault ("bipolar", false);

    g.setColour (col::dim.withAlpha ((juce::uint8) (enabled ? 0x99 : 0x40)));
    for (int i = 0; i <= 10; ++i)
    {
        const float phi = startAngle + (float) i * (endAngle - startAngle) / 10.0f;
        g.drawLine (juce::Line<float> (velk::onCircle (cx, cy, 0.9f * r, phi), velk::onCircle (cx, cy, r, phi)),
                    i == 5 && bipolar ? 2.0f : 1.0f);
    }

    const juce::PathStrokeType stroke (2.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.setColour (col::track.withAlpha ((juce::uint8) (enabled ? 0xff : 0x66)));
    g.strokePath (arc (cx, cy, 0.8f * r, startAngle, endAngle), stroke);

    const float origin = bipolar ? 0.5f * (startAngle + endAngle) : startAngle;
    // Within 0.01 radians of the origin no arc is drawn, as its rounded ends would still show as a
    // dot.
    if (std::abs (a - origin) > 0.01f)
    {
        g.setColour (fill);
        // Sorting the two angles makes the arc run forwards when a bipolar value lies below the
        // centre.
        g.strokePath (arc (cx, cy, 0.8f * r, juce::jmin (a, origin), juce::jmax (a, origin)), stroke);
    }

    velk::drawKnobBody (g, cx, cy, 0.62f * r, a, enabled ? fill : col::track, false);
}

void DravoLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool)
{
    const float w = juce::jmax (0.0f, (float) button.getWidth() - 3.0f);
    const float h = juce::jmax (0.0f, (float) button.getHeight() - 3.0f);
    // The 1.5 pixel inset on each side keeps the outline, at most 1.5 wide, inside the component.
    const juce::Rectangle<float> body (1.5f, 1.5f, w, h);

    const bool on = button.getToggleState();
    const auto tick = button.findColour (juce::ToggleButton::tickColourId);
    // Buttons show a lamp unless their "led" property is false.
    const bool led = (bool) button.getProperties().getWithDefault ("led", true);
    const float m = button.isEnabled() ? 1.0f : 0.4f;

    g.setColour (faded (on ? onFill (tick) : col::btn, m));
    g.fillRoundedRectangle (body, h / 2.0f);

    g.setColour (faded (on ? tick : juce::Colour (highlighted ? 0xffaeb2b8 : 0xff9ea3aa), m));
    g.drawRoundedRectangle (body, h / 2.0f, on ? 1.5f : 1.1f);

    auto textArea = body;
    if (led)
    {
        const float e = 0.33f * h;
        const float s = juce::jmax (0.0f, h - 0.66f * h);
        // The lamp is 0.34 h across and centred vertically; the extra 3 pixels on the left make
        // room for the halo.
        const juce::Rectangle<float> lamp (1.5f + e + 3.0f, 1.5f + e, s, s);
        if (on)
        {
            g.setColour (tick.withAlpha ((juce::uint8) 0x59));
            g.fillEllipse (lamp.expanded (3.0f));
        }
        g.setColour (faded (on ? tick : juce::Colour (0xffb3b8be), m));
        g.fillEllipse (lamp);
        // The caption is centred in what remains to the right: with h = 20 the area starts at x =
        // 15.5.
        textArea = { 1.5f + 0.7f * h, 1.5f, juce::jmax (0.0f, w - 0.7f * h), h };
    }

    g.setColour (faded (on ? col::text : col::dim, m));
    // h is already 3 less than the button's height, so buttons under 26 pixels tall get the
    // smaller font.
    g.setFont (velk::panelFont (h < 23.0f ? 9.5f : 10.5f));
    g.drawText (switchText (button), textArea, juce::Justification::centred, true);
}
