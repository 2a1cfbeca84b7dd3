/*
 * Draws the panel's knobs and switches and fixes the look of the air selector. Toggle buttons go
 * to the shared velk LED switch drawing with one constant set of colours and sizes. Rotary sliders
 * are built up here in layers, from scale ticks through the value arc to the knob body, and each
 * slider tells the drawing where its arc starts through its "zero" property.
 */
#include "ObrelLookAndFeel.h"

namespace
{
using velk::onCircle;

// Angles are in radians, clockwise from twelve o'clock, as JUCE passes them for rotary sliders.
void strokeArc (juce::Graphics& g, float cx, float cy, float radius, float from, float to)
{
    juce::Path arc;
    arc.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
    g.strokePath (arc, juce::PathStrokeType (2.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// Reads the col:: colours during static initialisation. They are defined earlier in the same
// source file through the header, so they are ready by then.
const velk::LedSwitchLook kObrelSwitch { col::btn, col::text, col::dim, 1.3f, 5.0f, 3.0f, 0.75f, 10.5f, 0.33f, true };

const velk::ChoiceSelector::Look kAirLook { { col::btn, col::text, col::dim, 1.2f, 5.0f, 3.0f, 0.8f, 10.5f, 0.32f },
                                            2.0f, 1.0f, col::dim };
} // namespace

ObrelLookAndFeel::ObrelLookAndFeel()
{
    setColour (juce::Slider::textBoxTextColourId, col::text);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
}

void ObrelLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                         bool shouldDrawButtonAsHighlighted, bool)
{
    velk::drawLedSwitch (g, button, shouldDrawButtonAsHighlighted, kObrelSwitch);
}

void ObrelLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float pos,
                                         float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // Position of the arc's origin as a 0 to 1 share of the travel; a slider without the property
    // fills from its start.
    const double z = slider.getProperties().getWithDefault ("zero", 0.0);

    const juce::Rectangle<float> area ((float) x + 5.0f, (float) y + 5.0f, juce::jmax ((float) width - 10.0f, 0.0f),
                                       juce::jmax ((float) height - 10.0f, 0.0f));
    const float r = juce::jmin (area.getWidth(), area.getHeight()) / 2.0f;
    const float cx = area.getCentreX();
    const float cy = area.getCentreY();

    const float span = rotaryEndAngle - rotaryStartAngle;
    const float a = rotaryStartAngle + pos * span;
    const float az = rotaryStartAngle + (float) z * span;
    const auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId);

    g.setColour (col::dim.withAlpha ((juce::uint8) 0x99));
    for (int i = 0; i <= 10; ++i)
    {
        const float t = rotaryStartAngle + (float) i * span / 10.0f;
        g.drawLine ({ onCircle (cx, cy, 0.9f * r, t), onCircle (cx, cy, r, t) }, 1.0f);
    }

    // A zero mark is drawn only when it is away from the start of the travel. It reaches 1.04 r,
    // which the 5 px inset above leaves room for.
    if (z > 0.001)
    {
        g.setColour (col::text.withAlpha ((juce::uint8) 0xbf));
        g.drawLine ({ onCircle (cx, cy, 0.86f * r, az), onCircle (cx, cy, 1.04f * r, az) }, 2.2f);
    }

    g.setColour (col::track);
    strokeArc (g, cx, cy, 0.8f * r, rotaryStartAngle, rotaryEndAngle);

    // The arc runs from zero to the pointer on either side, so the angles are sorted first. Close
    // to zero it is skipped, since the rounded caps would still paint a blob.
    if (std::abs (a - az) > 0.01f)
    {
        g.setColour (fill);
        strokeArc (g, cx, cy, 0.8f * r, juce::jmin (a, az), juce::jmax (a, az));
    }

    velk::drawKnobBody (g, cx, cy, 0.64f * r, a, fill, r > 34.0f);
}

AirSelector::AirSelector (juce::RangedAudioParameter& parameter, juce::StringArray items, juce::Colour colour)
    : velk::ChoiceSelector (parameter, std::move (items), colour, kAirLook)
{
}
