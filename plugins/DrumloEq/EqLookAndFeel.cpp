/*
 * Draws the rotary knobs and lamp switches, choosing their look from the component's name and text
 * instead of from subclasses. The part of a name before the colon selects the colour, and a
 * ":gain" ending makes the value arc grow from the centre. The style helpers keep no state, so the
 * drawing methods work each look out again on every call.
 */
#include "EqLookAndFeel.h"

#include "EqPalette.h"
#include "panel/PanelHelpers.h"

#include <cmath>

namespace
{

constexpr float kTwoPi = juce::MathConstants<float>::twoPi;

juce::Colour colourOfGroup (const juce::String& group)
{
    if (group == "lf")   return col::lf;
    if (group == "lmf")  return col::lmf;
    if (group == "hmf")  return col::hmf;
    if (group == "hf")   return col::hf;
    if (group == "filt") return col::filt;
    // Names outside the five groups end here, among them "out" and the empty name.
    return col::out;
}

// Twelve o'clock in the angle convention of the knob: the multiple of 2 pi
// between its ends (0 for -135..+135 degrees, 2 pi once JUCE's non-negative
// angles have shifted them by a turn).
float topAngleBetween (float start, float end)
{
    // Ends of 225 and 495 degrees average 360, which rounds to one turn; swapping the ends changes
    // nothing.
    return kTwoPi * std::round ((start + end) * 0.5f / kTwoPi);
}

} // namespace

EqLookAndFeel::EqLookAndFeel()
{
    setColour (juce::Slider::textBoxTextColourId, col::text);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
}

juce::Colour EqLookAndFeel::groupColour (const juce::String& componentName)
{
    // "lmf:gain" yields "lmf"; a name without a colon is used whole.
    return colourOfGroup (componentName.upToFirstOccurrenceOf (":", false, false));
}

bool EqLookAndFeel::isBipolar (const juce::String& componentName)
{
    return componentName.endsWith (":gain");
}

juce::Colour EqLookAndFeel::lampColour (const juce::Button& button)
{
    // The text is tested before the name, so these two switches get their lamp colour even when
    // they have no name.
    const auto text = button.getButtonText();
    if (text == "LIVE")
        return col::green;
    if (text == "EQ IN")
        return col::red;
    return colourOfGroup (button.getName());
}

juce::String EqLookAndFeel::labelFor (const juce::Button& button)
{
    // Only the drawn label changes with the state. The button's own text stays as it is, because
    // it is the key that is compared here and in lampColour.
    const auto text = button.getButtonText();
    const bool on = button.getToggleState();
    if (text == "LIVE" && on)
        return "LIVE  0 ms";
    if (text == "G MODE")
        return on ? "G  (BLACK)" : "E  (BROWN)";
    return text;
}

juce::Colour EqLookAndFeel::onFill (juce::Colour lamp)
{
    return velk::ledSwitchOnFill (col::btn, lamp);
}

void EqLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                      float sliderPos, float startAngle, float endAngle,
                                      juce::Slider& slider)
{
    // Leaves a margin of 5 pixels on each side and never goes negative. An area of 110 x 96 gives
    // 100 x 86, so R is 43.
    const float w = (float) juce::jmax (0, width - 10);
    const float h = (float) juce::jmax (0, height - 10);
    const float cx = (float) x + 5.0f + w / 2.0f;
    const float cy = (float) y + 5.0f + h / 2.0f;
    const float R = juce::jmin (w, h) / 2.0f;
    const float span = endAngle - startAngle;
    // The span is negative for a knob that turns the other way, and the angles below still come
    // out right.
    const float v = startAngle + sliderPos * span;

    const auto name = slider.getName();
    const auto colour = groupColour (name);
    const bool bipolar = isBipolar (name);

    // Scale.
    g.setColour (col::dim.withAlpha ((juce::uint8) 0x99));
    for (int k = 0; k <= 10; ++k)
    {
        const float a = startAngle + (float) k * span / 10.0f;
        float thickness = 1.0f;
        if (k == 0 || k == 10)
            thickness = 1.5f;
        else if (k == 5)
            thickness = bipolar ? 2.2f : 1.5f;
        g.drawLine (juce::Line<float> (velk::onCircle (cx, cy, 0.9f * R, a), velk::onCircle (cx, cy, R, a)), thickness);
    }

    // Track and value arc.
    const juce::PathStrokeType arcStroke (2.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    juce::Path track;
    track.addCentredArc (cx, cy, 0.8f * R, 0.8f * R, 0.0f, startAngle, endAngle, true);
    g.setColour (col::track);
    g.strokePath (track, arcStroke);

    const float origin = bipolar ? topAngleBetween (startAngle, endAngle) : startAngle;
    // Below 0.01 radian, about half a degree, the rounded stroke ends would still paint a dot, so
    // the arc is left out.
    if (std::abs (v - origin) > 0.01f)
    {
        juce::Path arc;
        // The value may lie on either side of the origin, so the ends are sorted. A bipolar knob
        // from -135 to +135 degrees at position 0.25 has v at -67.5, and the arc runs from there
        // to 0.
        arc.addCentredArc (cx, cy, 0.8f * R, 0.8f * R, 0.0f, juce::jmin (v, origin), juce::jmax (v, origin), true);
        g.setColour (colour);
        g.strokePath (arc, arcStroke);
    }

    velk::drawKnobBody (g, cx, cy, 0.64f * R, v, colour, R > 34.0f);
}

void EqLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                      bool shouldDrawButtonAsHighlighted, bool /*shouldDrawButtonAsDown*/)
{
    velk::drawLedSwitch (g, button, lampColour (button), labelFor (button), shouldDrawButtonAsHighlighted,
                         { col::btn, col::text, col::dim, 1.3f, 5.0f, 3.0f, 0.75f, 10.5f });
}
