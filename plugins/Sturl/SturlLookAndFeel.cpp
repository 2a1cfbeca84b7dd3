/*
 * Draws the plug-in's toggles and rotary knobs and gives its selector a fixed look. The toggle and
 * the selector only pass palette-based looks to shared velk code, while the knob is built here in
 * layers: tick marks, track, value arc, then the body on top. The knob's radii are fractions of
 * one base radius, so its parts keep their proportions at any size.
 */
#include "SturlLookAndFeel.h"

namespace
{
using velk::onCircle;

const velk::LedSwitchLook kSwitch { col::btn, col::text, col::dim, 1.3f, 5.0f, 3.0f, 0.75f, 10.5f, 0.33f, true };

const velk::ChoiceSelector::Look kSelectorLook { { col::btn, col::text, col::dim, 1.2f, 5.0f, 3.0f, 0.8f, 11.0f, 0.32f },
                                                 3.0f, 2.0f, col::dim };

// Angles are in radians, clockwise from twelve o'clock as JUCE counts them; the caller sets the
// colour first.
void strokeArc (juce::Graphics& g, float cx, float cy, float radius, float from, float to)
{
    juce::Path arc;
    arc.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
    g.strokePath (arc, juce::PathStrokeType (2.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

void SturlLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                         bool shouldDrawButtonAsHighlighted, bool)
{
    velk::drawLedSwitch (g, button, shouldDrawButtonAsHighlighted, kSwitch);
}

void SturlLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float pos,
                                         float rotaryStartAngle, float rotaryEndAngle, juce::Slider&)
{
    const juce::Rectangle<float> area ((float) x + 5.0f, (float) y + 5.0f, juce::jmax ((float) width - 10.0f, 0.0f),
                                       juce::jmax ((float) height - 10.0f, 0.0f));
    const float R = juce::jmin (area.getWidth(), area.getHeight()) / 2.0f;
    const float cx = area.getCentreX();
    const float cy = area.getCentreY();
    const float span = rotaryEndAngle - rotaryStartAngle;
    const float a = rotaryStartAngle + pos * span;

    g.setColour (col::dim.withAlpha ((juce::uint8) 0xa6));
    // Eleven ticks span the travel; 0, 5 and 10 are heavier to mark both ends and the middle.
    for (int i = 0; i <= 10; ++i)
    {
        const float t = rotaryStartAngle + (float) i * span / 10.0f;
        g.drawLine ({ onCircle (cx, cy, 0.84f * R, t), onCircle (cx, cy, 0.93f * R, t) },
                    (i % 5 == 0) ? 1.6f : 1.0f);
    }

    g.setColour (col::track);
    strokeArc (g, cx, cy, 0.76f * R, rotaryStartAngle, rotaryEndAngle);
    // Rounded caps would leave a dot at the start even for a nearly empty arc.
    if (pos > 0.002f)
    {
        g.setColour (col::accent);
        strokeArc (g, cx, cy, 0.76f * R, rotaryStartAngle, a);
    }

    velk::drawKnobBody (g, cx, cy, 0.6f * R, a, col::accent, R > 34.0f);
}

Selector::Selector (juce::RangedAudioParameter& parameter, juce::StringArray items, juce::Colour colour)
    : velk::ChoiceSelector (parameter, std::move (items), colour, kSelectorLook)
{
}
