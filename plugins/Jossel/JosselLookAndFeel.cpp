/*
 * Draws the panel's knobs and switches, handing the final strokes to the shared velk helpers. The
 * text a button is constructed with acts as its key, selecting both the LED colour and the words
 * shown. A slider's range alone decides whether it looks like a selector or a continuous knob.
 */
#include "JosselLookAndFeel.h"

#include "panel/PanelHelpers.h"

// A range of 0 to 5 in steps of 1 passes; depth's 0 to 20 in steps of 0.1 fails both tests.
bool JosselLookAndFeel::isStepped (const juce::Slider& slider)
{
    return slider.getMaximum() <= 5.0 && slider.getInterval() >= 1.0;
}

// The comparisons are exact and case-sensitive, so renaming a button in the editor drops it
// through to its plain text.
juce::String JosselLookAndFeel::switchLabel (const juce::String& buttonText, bool on)
{
    if (buttonText == "LIVE")
        return on ? "LIVE  0 ms" : "LIVE";
    if (buttonText == "PEAK")
        return on ? "DETECTOR : PEAK" : "DETECTOR : RMS";
    return buttonText;
}

void JosselLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                          bool shouldDrawButtonAsHighlighted, bool)
{
    const auto& text = button.getButtonText();
    velk::LedSwitchLook look { col::btn, col::text, col::dim, 1.4f, 6.0f, 4.0f, 0.8f, 11.0f };
    look.onTween = 24;
    look.onAlpha = 0xaa;
    look.offOutline = col::line;
    look.hoverOutline = col::line.brighter (0.4f);
    velk::drawLedSwitch (g, button, text == "LIVE" ? col::green : col::copper,
                         switchLabel (text, button.getToggleState()), shouldDrawButtonAsHighlighted, look);
}

void JosselLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    using velk::onCircle;

    const juce::Rectangle<float> area ((float) x + 6.0f, (float) y + 6.0f, (float) juce::jmax (0, width - 12),
                                       (float) juce::jmax (0, height - 12));
    const float cx = area.getCentreX();
    const float cy = area.getCentreY();
    const float R = juce::jmin (area.getWidth(), area.getHeight()) * 0.5f;
    const float span = rotaryEndAngle - rotaryStartAngle;
    const float angle = rotaryStartAngle + sliderPos * span;
    const bool stepped = isStepped (slider);

    // Five gaps give six ticks, 54 degrees apart over a 270 degree sweep, which is the spacing the
    // editor uses for its preset letters.
    const int steps = stepped ? 5 : 10;
    g.setColour (col::dim.withAlpha ((juce::uint8) 0xb2));
    for (int i = 0; i <= steps; ++i)
    {
        const float a = rotaryStartAngle + (float) i * span / (float) steps;
        g.drawLine (juce::Line<float> (onCircle (cx, cy, 0.88f * R, a), onCircle (cx, cy, 0.99f * R, a)),
                    stepped ? 2.0f : 1.2f);
    }

    if (! stepped)
    {
        juce::Path arc;
        arc.addCentredArc (cx, cy, 0.8f * R, 0.8f * R, 0.0f, rotaryStartAngle, angle, true);
        g.setColour (col::copper.withAlpha ((juce::uint8) 0xd9));
        g.strokePath (arc, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // Drawn last, at 0.66 R, so the body sits inside the arc at 0.8 R.
    velk::drawKnobBody (g, cx, cy, 0.66f * R, angle, col::copper, true);
}
