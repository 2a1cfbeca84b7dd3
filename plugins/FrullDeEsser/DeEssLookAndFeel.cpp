/*
 * Draws the de-esser's knobs and switches, using each control's text or name to pick its colour
 * and wording. The toggle path asks switchAccent and switchLabel and leaves the drawing to a
 * shared helper, while the rotary path lays out its own scale, track and value arc around a shared
 * knob body. No state is kept between calls, so the strings set in the editor are the link to
 * watch: renaming a control there changes how it looks here.
 */
#include "DeEssLookAndFeel.h"

#include "panel/PanelHelpers.h"

namespace
{
using velk::onCircle;

// Angles are in radians, clockwise from twelve o'clock, as JUCE arcs and rotary sliders define
// them.
void strokeArc (juce::Graphics& g, float cx, float cy, float radius, float from, float to, juce::Colour colour)
{
    juce::Path arc;
    arc.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
    g.setColour (colour);
    g.strokePath (arc, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

// The match is exact, and unlisted texts fall through to the LO-S blue, which is how "LO-S ON" and
// "FEMALE" get their colour.
juce::Colour DeEssLookAndFeel::switchAccent (const juce::String& buttonText)
{
    if (buttonText == "LIVE")
        return col::green;
    if (buttonText == "HI-S ON")
        return col::hi;
    if (buttonText == "ON")
        return col::red;
    return col::lo;
}

juce::Colour DeEssLookAndFeel::switchBodyOn (juce::Colour accent)
{
    return velk::ledSwitchOnFill (col::btn, accent);
}

juce::String DeEssLookAndFeel::switchLabel (const juce::String& buttonText, bool on)
{
    if (buttonText == "LIVE")
        return on ? "LIVE  0 ms" : "LIVE";
    // This switch names a choice rather than an on/off state, so its off position also needs a
    // label of its own.
    if (buttonText == "FEMALE")
        return on ? "FEMALE  7.6 kHz" : "MALE  6.4 kHz";
    return buttonText;
}

void DeEssLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                         bool shouldDrawButtonAsHighlighted, bool)
{
    velk::drawLedSwitch (g, button, switchAccent (button.getButtonText()),
                         switchLabel (button.getButtonText(), button.getToggleState()), shouldDrawButtonAsHighlighted,
                         { col::btn, col::text, col::dim, 1.4f, 6.0f, 4.0f, 0.8f, 11.0f });
}

void DeEssLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                         float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto accent = slider.getName() == "hi" ? col::hi : col::lo;
    // A 6 pixel margin is taken from each side, and the clamp keeps tiny bounds from giving a
    // negative radius. An area of 160 by 152 gives w = 148, h = 140 and R = 70.
    const float w = (float) juce::jmax (0, width - 12);
    const float h = (float) juce::jmax (0, height - 12);
    const float cx = (float) x + 6.0f + w * 0.5f;
    const float cy = (float) y + 6.0f + h * 0.5f;
    const float R = juce::jmin (w, h) * 0.5f;
    const float span = rotaryEndAngle - rotaryStartAngle;
    // sliderPos runs from 0 to 1 across the sweep. With the editor's range of -0.75 pi to 0.75 pi,
    // a position of 0.5 gives angle 0, straight up.
    const float angle = rotaryStartAngle + sliderPos * span;

    // Printed scale: majors at 0, 5 and 10, numbers at the even ticks.
    const auto scale = col::dim.withAlpha ((juce::uint8) 0xbf);
    g.setFont (velk::panelFont (10.0f));
    for (int i = 0; i <= 10; ++i)
    {
        const float a = rotaryStartAngle + (float) i * span / 10.0f;
        const bool major = i % 5 == 0;
        g.setColour (scale);
        g.drawLine (juce::Line<float> (onCircle (cx, cy, 0.9f * R, a), onCircle (cx, cy, major ? R : 0.96f * R, a)),
                    major ? 1.8f : 1.1f);
        if (i % 2 == 0)
        {
            const auto p = onCircle (cx, cy, 1.13f * R, a);
            g.drawText (juce::String (i), juce::Rectangle<float> (18.0f, 12.0f).withCentre (p),
                        juce::Justification::centred, true);
        }
    }

    strokeArc (g, cx, cy, 0.82f * R, rotaryStartAngle, rotaryEndAngle, col::track);
    // At the minimum there is no arc to show, and the rounded line caps could otherwise leave a
    // dot of accent colour.
    if (sliderPos > 0.0f)
        strokeArc (g, cx, cy, 0.82f * R, rotaryStartAngle, angle, accent);

    velk::drawKnobBody (g, cx, cy, 0.66f * R, angle, accent, true);
}
