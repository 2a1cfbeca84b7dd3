/*
 * Draws the knobs, switches and value boxes from what the component reports at paint time, keeping
 * no state of its own. Variants are chosen by text: a slider's component name selects the arc's
 * colour and starting point, and a button's text selects the pill or the ON/BYPASS switch. The
 * editor sets those strings, so changing one there changes the drawing here.
 */
#include "NubraLookAndFeel.h"

#include "panel/PanelHelpers.h"

namespace
{
void strokeArc (juce::Graphics& g, float cx, float cy, float radius, float from, float to)
{
    juce::Path arc;
    // Angles are radians clockwise from 12 o'clock.
    arc.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
    g.strokePath (arc, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

bool NubraLookAndFeel::isBipolar (const juce::Slider& slider)
{
    // The name alone is not enough: the range must also have values on both sides of zero. A drive
    // range of -20 to 6 without the name fills from its start.
    return slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0 && slider.getName() == "bipolar";
}

void NubraLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                         float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    using velk::onCircle;

    const juce::Rectangle<float> area ((float) x + 6.0f, (float) y + 6.0f, (float) juce::jmax (0, width - 12),
                                       (float) juce::jmax (0, height - 12));
    const float cx = area.getCentreX();
    const float cy = area.getCentreY();
    // At a width of 94 and at least that height R is 41, and the long ticks at 1.12 R reach about
    // 46, still within the 6 pixel margin.
    const float R = juce::jmin (area.getWidth(), area.getHeight()) * 0.5f;
    const auto arcColour = slider.getName() == "stereo" ? col::teal : col::gold;

    g.setColour (col::line);
    strokeArc (g, cx, cy, 0.92f * R, rotaryStartAngle, rotaryEndAngle);

    // Negative for a knob whose travel runs from right to left. The angle still comes out right,
    // and jmin and jmax below put the arc's ends in order.
    const float span = rotaryEndAngle - rotaryStartAngle;
    const float a = rotaryStartAngle + sliderPos * span;
    const float reference = isBipolar (slider) ? (rotaryStartAngle + rotaryEndAngle) * 0.5f : rotaryStartAngle;
    // With rounded ends even an arc of no length would leave a dot, so a knob at its reference
    // gets none.
    if (std::abs (a - reference) > 0.01f)
    {
        g.setColour (arcColour);
        strokeArc (g, cx, cy, 0.92f * R, juce::jmin (a, reference), juce::jmax (a, reference));
    }

    g.setColour (col::dim.withAlpha ((juce::uint8) 0x99));
    // Eleven ticks mark tenths of the travel, with longer ones at both ends and the middle.
    for (int i = 0; i <= 10; ++i)
    {
        const float t = rotaryStartAngle + (float) i * span / 10.0f;
        const bool major = i == 0 || i == 5 || i == 10;
        g.drawLine (juce::Line<float> (onCircle (cx, cy, 1.02f * R, t), onCircle (cx, cy, (major ? 1.12f : 1.07f) * R, t)),
                    1.0f);
    }

    velk::drawKnobBody (g, cx, cy, 0.72f * R, a, col::text, false);
}

void NubraLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                         bool shouldDrawButtonAsHighlighted, bool)
{
    const bool on = button.getToggleState();
    // The extended caption is passed to the drawing call and not set on the button, so this test
    // keeps matching while it is on.
    if (button.getButtonText() == "LIVE")
    {
        velk::LedSwitchLook look { col::section, col::teal, col::dim, 1.5f, 6.0f, 4.0f, 0.8f, 11.0f };
        look.onTween = 256;  // the lamp colour itself
        look.onAlpha = 0x33;
        look.offOutline = col::dim.withAlpha ((juce::uint8) 0xb2);
        look.hoverOutline = col::dim;
        look.offLed = col::dim.withAlpha ((juce::uint8) 0x80);
        velk::drawLedSwitch (g, button, col::teal, on ? "LIVE  0 ms" : "LIVE", shouldDrawButtonAsHighlighted, look);
        return;
    }

    // The inset of 2 pixels a side leaves room for the 1.5 pixel outline.
    const float bw = juce::jmax (0.0f, (float) button.getWidth() - 4.0f);
    const float bh = juce::jmax (0.0f, (float) button.getHeight() - 4.0f);
    const juce::Rectangle<float> r (2.0f, 2.0f, bw, bh);

    g.setColour (on ? col::gold.withAlpha ((juce::uint8) 0x2e) : col::section);
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour (on ? col::gold : (shouldDrawButtonAsHighlighted ? col::dim : col::line));
    g.drawRoundedRectangle (r, 6.0f, 1.5f);
    g.setColour (on ? col::gold : col::dim);
    g.setFont (velk::panelFont (13.0f));
    g.drawText (on ? "ON" : "BYPASS", r, juce::Justification::centred, true);
}

juce::Label* NubraLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // The base class copies the slider's text colour into the label, so the colour has to be set
    // after this call to take effect.
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    label->setFont (juce::Font (12.0f));
    label->setColour (juce::Label::textColourId, col::dim);
    label->setJustificationType (juce::Justification::centred);
    return label;
}
