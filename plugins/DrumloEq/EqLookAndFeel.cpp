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
    return col::out;
}

// Twelve o'clock in the angle convention of the knob: the multiple of 2 pi
// between its ends (0 for -135..+135 degrees, 2 pi once JUCE's non-negative
// angles have shifted them by a turn).
float topAngleBetween (float start, float end)
{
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
    return colourOfGroup (componentName.upToFirstOccurrenceOf (":", false, false));
}

bool EqLookAndFeel::isBipolar (const juce::String& componentName)
{
    return componentName.endsWith (":gain");
}

juce::Colour EqLookAndFeel::lampColour (const juce::Button& button)
{
    const auto text = button.getButtonText();
    if (text == "LIVE")
        return col::green;
    if (text == "EQ IN")
        return col::red;
    return colourOfGroup (button.getName());
}

juce::String EqLookAndFeel::labelFor (const juce::Button& button)
{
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
    // The body moved 29/256 of the way toward the lamp, rounding down.
    auto towards = [] (int from, int to)
    {
        return (juce::uint8) (from + (int) std::floor (29.0 * (to - from) / 256.0));
    };
    return juce::Colour (towards (col::btn.getRed(), lamp.getRed()),
                         towards (col::btn.getGreen(), lamp.getGreen()),
                         towards (col::btn.getBlue(), lamp.getBlue()),
                         (juce::uint8) 0x9f);
}

void EqLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                      float sliderPos, float startAngle, float endAngle,
                                      juce::Slider& slider)
{
    const float w = (float) juce::jmax (0, width - 10);
    const float h = (float) juce::jmax (0, height - 10);
    const float cx = (float) x + 5.0f + w / 2.0f;
    const float cy = (float) y + 5.0f + h / 2.0f;
    const float R = juce::jmin (w, h) / 2.0f;
    const float span = endAngle - startAngle;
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
    if (std::abs (v - origin) > 0.01f)
    {
        juce::Path arc;
        arc.addCentredArc (cx, cy, 0.8f * R, 0.8f * R, 0.0f, juce::jmin (v, origin), juce::jmax (v, origin), true);
        g.setColour (colour);
        g.strokePath (arc, arcStroke);
    }

    velk::drawKnobBody (g, cx, cy, 0.64f * R, v, colour, R > 34.0f);
}

void EqLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                      bool shouldDrawButtonAsHighlighted, bool /*shouldDrawButtonAsDown*/)
{
    const auto lamp = lampColour (button);
    const bool on = button.getToggleState();

    const juce::Rectangle<float> pill (2.0f, 2.0f,
                                       (float) juce::jmax (0, button.getWidth() - 4),
                                       (float) juce::jmax (0, button.getHeight() - 4));
    const float ph = pill.getHeight();

    g.setColour (on ? onFill (lamp) : col::btn);
    g.fillRoundedRectangle (pill, ph / 2.0f);

    if (on)
        g.setColour (lamp);
    else
        g.setColour (juce::Colour (shouldDrawButtonAsHighlighted ? 0xffaeb2b8 : 0xff9ea3aa));
    g.drawRoundedRectangle (pill, ph / 2.0f, 1.3f);

    const float d = juce::jmax (0.0f, ph - 2.0f * 0.33f * ph);
    const float lx = 5.0f + 0.33f * ph;
    const float ly = 2.0f + 0.33f * ph;
    if (on)
    {
        g.setColour (lamp.withAlpha ((juce::uint8) 0x59));
        g.fillEllipse (lx - 3.0f, ly - 3.0f, d + 6.0f, d + 6.0f);
        g.setColour (lamp);
    }
    else
    {
        g.setColour (juce::Colour (0xffb3b8be));
    }
    g.fillEllipse (lx, ly, d, d);

    const float labelX = 2.0f + 0.75f * ph;
    g.setColour (on ? col::text : col::dim);
    g.setFont (velk::panelFont (10.5f));
    g.drawText (labelFor (button),
                juce::Rectangle<float> (labelX, 2.0f, juce::jmax (0.0f, (float) button.getWidth() - 2.0f - labelX), ph),
                juce::Justification::centred, true);
}
