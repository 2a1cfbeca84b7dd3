/*
 * Draws the panel's knobs, buttons and LIVE switch from vector shapes sized to the bounds they are
 * given. Each draw method paints from back to front (shadow, body, highlight, outline, then
 * pointer or text), so the order of calls decides what stays visible. Angles are radians clockwise
 * from twelve o'clock, JUCE's convention for rotary sliders and centred arcs, so the same values
 * serve for ticks, arcs and the pointer. Construction leaves the JUCE V4 colours in place until
 * setPanelColours is called.
 */
#include "VelkLookAndFeel.h"

#include <cmath>

namespace
{
// Screen y grows downwards, hence the minus: angle 0 gives (cx, cy - radius), the top, and a
// quarter turn gives (cx + radius, cy), the right.
juce::Point<float> onCircle (float cx, float cy, float radius, float angle)
{
    return { cx + radius * std::sin (angle), cy - radius * std::cos (angle) };
}

void strokeArc (juce::Graphics& g, float cx, float cy, float radius, float from, float to, juce::Colour colour)
{
    juce::Path arc;
    // The final true starts a new sub-path at the arc's first point; without it a line would be
    // drawn in from the origin.
    arc.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
    g.setColour (colour);
    g.strokePath (arc, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::Rectangle<float> circle (float cx, float cy, float radius)
{
    return { cx - radius, cy - radius, 2.0f * radius, 2.0f * radius };
}
} // namespace

juce::Font VelkLookAndFeel::sans (float height, bool bold)
{
    return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain);
}

// Order in this list decides, not the order installed: with DejaVu Serif and Liberation Serif both
// present, Liberation Serif wins. The match is exact, case included, and with no match JUCE's own
// default serif name is returned.
juce::String VelkLookAndFeel::pickSerif (const juce::StringArray& installed)
{
    for (const char* family : { "Times New Roman", "Times", "Liberation Serif", "DejaVu Serif", "FreeSerif" })
        if (installed.contains (family, false))
            return family;
    return juce::Font::getDefaultSerifFontName();
}

const juce::String& VelkLookAndFeel::serifName()
{
    // Listing the typefaces is slow, so it happens on the first call only; a font installed later
    // is not noticed until the process restarts.
    static const juce::String name = pickSerif (juce::Font::findAllTypefaceNames());
    return name;
}

void VelkLookAndFeel::setPanelColours()
{
    setColour (juce::Slider::textBoxTextColourId, skorvin::colours::ink);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0x00000000));
    // The accent's RGB at alpha 0x4c, about 30 %, so selected digits stay readable on it.
    setColour (juce::Slider::textBoxHighlightColourId, juce::Colour (0x4cd9532b));
    setColour (juce::Label::textColourId, skorvin::colours::ink);
    setColour (juce::TextEditor::textColourId, skorvin::colours::ink);
    setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xfff4f4f2));
    setColour (juce::TextEditor::highlightColourId, juce::Colour (0x4cd9532b));
    setColour (juce::CaretComponent::caretColourId, skorvin::colours::ink);
}

// All radii derive from r, half the shorter side after a 2 px inset. A 104 px square gives r = 50:
// ticks from 43 out to 50, the track at 40.5, the body at 35 and the cap at 28. The track's inset
// is in pixels but the body is a fraction of r, so the gap between them narrows on smaller knobs.
void VelkLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float pos,
                                        float a0, float a1, juce::Slider&)
{
    const auto area = juce::Rectangle<float> ((float) x, (float) y, (float) width, (float) height).reduced (2.0f);
    const float w = juce::jmax (0.0f, area.getWidth()), h = juce::jmax (0.0f, area.getHeight());
    const float cx = area.getX() + w * 0.5f, cy = area.getY() + h * 0.5f;
    const float r = juce::jmin (w, h) * 0.5f;
    // The value's angle, linear in pos: from -2.4 to 2.4, a pos of 0.75 gives 1.2, right of the
    // top.
    const float av = a0 + pos * (a1 - a0);

    g.setColour (juce::Colour (0x8c55595f));
    for (int i = 0; i <= 10; ++i)
    {
        const float a = a0 + ((float) i / 10.0f) * (a1 - a0);
        // Ticks 0, 5 and 10 are major, marking the start, middle and end of travel; they reach 1.5
        // px further out.
        const bool major = i % 5 == 0;
        g.drawLine (juce::Line<float> (onCircle (cx, cy, major ? r : r - 1.5f, a), onCircle (cx, cy, r - 7.0f, a)),
                    major ? 1.4f : 0.9f);
    }

    // The grey track spans the full travel and the accent covers it up to the value, so it must be
    // stroked first.
    strokeArc (g, cx, cy, r - 9.5f, a0, a1, juce::Colour (0xffb9bcc0));
    strokeArc (g, cx, cy, r - 9.5f, a0, av, skorvin::colours::accent);

    const float k = 0.7f * r;
    g.setColour (juce::Colour (0x38000000));
    // Lower and slightly larger than the body painted over it, so only a crescent of shadow shows
    // beneath.
    g.fillEllipse (circle (cx, cy + 2.5f, k + 1.5f));

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff8d9196), cx, cy - k, juce::Colour (0xff5a5e63), cx, cy + k, false));
    g.fillEllipse (circle (cx, cy, k));

    g.setColour (juce::Colour (0x40000000));
    // Notches every 7.5 degrees on the rim. They do not depend on av, so only the pointer and the
    // accent arc move with the value.
    for (int i = 0; i < 48; ++i)
    {
        const float a = (float) i * juce::MathConstants<float>::twoPi / 48.0f;
        g.drawLine (juce::Line<float> (onCircle (cx, cy, k - 2.2f, a), onCircle (cx, cy, k, a)), 0.8f);
    }

    const float k2 = 0.8f * k;
    const auto cap = circle (cx, cy, k2);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xfff7f7f6), cx - k2, cy - k2, juce::Colour (0xffb7babe), cx + k2, cy + k2, false));
    g.fillEllipse (cap);

    for (float rho = 2.0f; rho < k2; rho += 1.6f)
    {
        // Picks brighter rings irregularly but repeatably, so the cap looks the same on every
        // repaint: rho 2.0 gives 14, remainder 2, faint; rho 11.6 gives 84, remainder 0, bright.
        g.setColour (juce::Colour (static_cast<int> (rho * 7.3f) % 3 == 0 ? 0x2effffffu : 0x0fffffffu));
        g.drawEllipse (circle (cx, cy, rho), 0.7f);
    }

    // A radial highlight: the first point is its centre, up and left, and it fades to clear at the
    // distance of the second point.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x8cffffff), cx - 0.5f * k2, cy - 0.7f * k2,
                                             juce::Colour (0x00ffffff), cx + 0.3f * k2, cy + 0.2f * k2, true));
    g.fillEllipse (cap);

    g.setColour (juce::Colour (0x40000000));
    g.drawEllipse (cap, 0.8f);

    g.setColour (skorvin::colours::ink);
    // Painted last so that no cap layer covers the pointer.
    g.drawLine (juce::Line<float> (onCircle (cx, cy, 0.3f * k2, av), onCircle (cx, cy, 0.88f * k2, av)), 2.6f);
}

juce::Label* VelkLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // The base class copies the slider's colours onto the new label, so the settings below must
    // follow this call. The slider takes ownership of the returned label.
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    label->setFont (sans (12.5f, true));
    label->setJustificationType (juce::Justification::centred);
    label->setColour (juce::Label::outlineColourId, juce::Colour (0x00000000));
    label->setColour (juce::Label::backgroundColourId, juce::Colour (0x00000000));
    label->setColour (juce::Label::textColourId, skorvin::colours::ink);
    return label;
}

void VelkLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                            bool highlighted, bool down)
{
    const float w = (float) button.getWidth(), h = (float) button.getHeight();
    // The inset leaves room for the outline and for the shadow, which is shifted down 1.5 px and
    // so ends exactly at the component's bottom edge.
    const juce::Rectangle<float> face (1.5f, 1.5f, juce::jmax (w - 3.0f, 0.0f), juce::jmax (h - 3.0f, 0.0f));

    g.setColour (juce::Colour (0x40000000));
    g.fillRoundedRectangle (face.translated (0.0f, 1.5f), 5.0f);

    // Pressing puts the darker shade at the top instead of the bottom, which makes the face look
    // sunken.
    g.setGradientFill (juce::ColourGradient (juce::Colour (down ? 0xffc4c7cbu : 0xfff2f2f1u), 1.5f, 1.5f,
                                             juce::Colour (down ? 0xffe4e5e6u : 0xffbfc2c6u), 1.5f, h - 1.5f, false));
    g.fillRoundedRectangle (face, 5.0f);

    g.setColour (juce::Colour (highlighted ? 0xb2d9532bu : 0x4c000000u));
    g.drawRoundedRectangle (face, 5.0f, 1.0f);
}

void VelkLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setColour (skorvin::colours::ink);
    g.setFont (sans (12.0f, true));
    g.drawText (button.getButtonText(), juce::Rectangle<float> (0.0f, 0.0f, (float) button.getWidth(), (float) button.getHeight()),
                juce::Justification::centred, true);
}

// Everything scales with s, the shorter side less 4 px: a 64 px square gives s = 60, a lens of
// 49.2, a cap of 39.6 and 12 px text. Those 4 px also keep the shadow, 2 px lower, inside the
// bounds.
void LiveButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const bool on = getToggleState();
    const float w = (float) getWidth(), h = (float) getHeight();
    const float s = juce::jmin (w, h) - 4.0f;
    const juce::Rectangle<float> outer (w * 0.5f - s * 0.5f, h * 0.5f - s * 0.5f, s, s);

    g.setColour (juce::Colour (0x40000000));
    g.fillEllipse (outer.translated (0.0f, 2.0f));

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xfffafafa), outer.getCentreX(), outer.getY(),
                                             juce::Colour (0xff9fa3a8), outer.getCentreX(), outer.getBottom(), false));
    g.fillEllipse (outer);

    const auto lens = outer.reduced (0.09f * s).withSizeKeepingCentre (juce::jmax (s - 0.18f * s, 0.0f),
                                                                         juce::jmax (s - 0.18f * s, 0.0f));
    if (on)
    {
        // The green at 40, 30, 20 and 10 % alpha on rings 0.9 px apart, so the glow fades
        // outwards; the solid lens ring is drawn over it afterwards.
        const juce::uint32 glow[] = { 0x663ddc6a, 0x4c3ddc6a, 0x333ddc6a, 0x1a3ddc6a };
        for (int i = 0; i < 4; ++i)
        {
            g.setColour (juce::Colour (glow[i]));
            g.drawEllipse (lens.expanded (0.9f * (float) (i + 1)), 1.6f);
        }
    }

    g.setColour (on ? skorvin::colours::liveGreen : juce::Colour (0xff6d7b70));
    g.drawEllipse (lens, 2.6f);

    const float s3 = juce::jmax (lens.getWidth() - 0.16f * s, 0.0f);
    auto cap = lens.withSizeKeepingCentre (s3, s3);
    // The caption is laid out in this rectangle too, so cap and text move down together while the
    // lens stays put.
    if (down)
        cap = cap.translated (0.0f, 1.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (down ? 0xffd8dadcu : 0xfff4f4f3u), cap.getCentreX(), cap.getY(),
                                             juce::Colour (down ? 0xffeeeeeeu : 0xffc1c4c8u), cap.getCentreX(), cap.getBottom(), false));
    g.fillEllipse (cap);

    g.setColour (juce::Colour (highlighted ? 0x59000000u : 0x33000000u));
    g.drawEllipse (cap, 0.8f);

    g.setColour (on ? skorvin::colours::ink : skorvin::colours::softInk);
    g.setFont (VelkLookAndFeel::sans (0.2f * s, true));
    g.drawText ("LIVE", cap, juce::Justification::centred, true);
}
