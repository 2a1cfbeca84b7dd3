/*
 * Draws the knobs, lamp switches and push buttons from plain shapes, with sizes derived from each
 * component's bounds. Layers are painted from back to front, so the order of the calls decides
 * what covers what. A knob's style hangs on the slider's name and a switch's lamp colour on its
 * button text, so the code that creates those components must set them exactly.
 */
#include "RuxoLookAndFeel.h"

#include "RuxoPalette.h"
#include "panel/PanelHelpers.h"

#include <cmath>

namespace
{
constexpr float kTwoPi = juce::MathConstants<float>::twoPi;

using velk::onCircle;

// Angles are in radians, clockwise from twelve o'clock, as JUCE's rotary sliders give them, so
// slider angles can be passed straight in.
void strokeArc (juce::Graphics& g, float cx, float cy, float radius, float from, float to, float thickness)
{
    juce::Path arc;
    arc.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
    g.strokePath (arc, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void fillCircle (juce::Graphics& g, float cx, float cy, float radius)
{
    g.fillEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);
}

void drawCentred (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, float height)
{
    g.setFont (velk::panelFont (height));
    g.drawText (text, box, juce::Justification::centred, true);
}
} // namespace

juce::Colour RuxoLookAndFeel::litBody (juce::Colour lamp)
{
    return velk::ledSwitchOnFill (col::btn, lamp);
}

void RuxoLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                        float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // An exact, case-sensitive match on the component name; any other name gets the plain knob.
    const bool seven = slider.getName() == "seven";
    const float span = rotaryEndAngle - rotaryStartAngle;

    // Leaves 6 px on each side. The clamp stops a very small slider from giving a negative size.
    const juce::Rectangle<float> area (static_cast<float> (x) + 6.0f, static_cast<float> (y) + 6.0f,
                                       juce::jmax (0.0f, static_cast<float> (width) - 12.0f),
                                       juce::jmax (0.0f, static_cast<float> (height) - 12.0f));
    const float cx = area.getCentreX();
    const float cy = area.getCentreY();
    // The smaller dial leaves room for its numbers: they sit at 1.14 r, and 1.14 * 0.84 is about
    // 0.96 of the half size, so their centres stay inside the area.
    const float r = juce::jmin (area.getWidth(), area.getHeight()) / 2.0f * (seven ? 0.84f : 1.0f);

    // These are intervals, and the loop includes both ends, so there are 7 or 11 ticks. On the
    // seven-step dial i = 3 falls halfway round and is labelled 4.
    const int ticks = seven ? 6 : 10;
    const auto tickColour = col::dim.withAlpha (static_cast<juce::uint8> (0xcc));
    g.setColour (tickColour);
    for (int i = 0; i <= ticks; ++i)
    {
        const float a = rotaryStartAngle + static_cast<float> (i) * span / static_cast<float> (ticks);
        g.drawLine ({ onCircle (cx, cy, 0.9f * r, a), onCircle (cx, cy, r, a) }, 1.6f);
        if (seven)
        {
            const auto c = onCircle (cx, cy, 1.14f * r, a);
            drawCentred (g, juce::String (i + 1), { c.x - 8.0f, c.y - 6.0f, 16.0f, 12.0f }, 10.5f);
        }
    }

    // sliderPos is a proportion from 0 to 1, so 0 lands on the start angle and 1 on the end angle.
    const float value = rotaryStartAngle + sliderPos * span;
    g.setColour (col::track);
    strokeArc (g, cx, cy, 0.82f * r, rotaryStartAngle, rotaryEndAngle, 3.0f);
    g.setColour (col::accent);
    strokeArc (g, cx, cy, 0.82f * r, rotaryStartAngle, value, 3.0f);

    // Large knobs fill more of their dial: r = 60 gives 42, while r = 50 gives 32.
    const float kr = r * (r > 55.0f ? 0.70f : 0.64f);

    // The shadow goes down before the body, which hides all but the part that sticks out at the
    // lower right.
    g.setColour (juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x47)));
    fillCircle (g, cx + 1.5f, cy + 4.0f, kr);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff9aa0a7), cx, cy - kr,
                                             juce::Colour (0xff5f646b), cx, cy + kr, false));
    fillCircle (g, cx, cy, kr);

    g.setColour (juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x2e)));
    // Grip lines every 9 degrees around the rim. The cap drawn next reaches only 0.8 kr, so it
    // does not cover them.
    for (int i = 0; i < 40; ++i)
    {
        const float a = static_cast<float> (i) * kTwoPi / 40.0f;
        g.drawLine ({ onCircle (cx, cy, 0.88f * kr, a), onCircle (cx, cy, kr, a) }, 1.0f);
    }

    const float cr = 0.8f * kr;
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xfff3f4f6), cx - 0.5f * cr, cy - cr,
                                             juce::Colour (0xffaab0b7), cx + 0.4f * cr, cy + cr, false));
    fillCircle (g, cx, cy, cr);

    g.setColour (juce::Colours::white.withAlpha (static_cast<juce::uint8> (0x1a)));
    for (float ring : { 0.25f, 0.37f, 0.49f, 0.61f, 0.73f, 0.85f })
        g.drawEllipse (cx - ring * cr, cy - ring * cr, 2.0f * ring * cr, 2.0f * ring * cr, 0.8f);
    g.setColour (juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x33)));
    g.drawEllipse (cx - cr, cy - cr, 2.0f * cr, 2.0f * cr, 1.0f);

    juce::Path pointer;
    // Built upright around the origin, where negative y is up, covering 0.96 to 0.46 of the cap
    // radius. It must be rotated before it is moved to the centre, or it would swing around the
    // component's corner.
    pointer.addRoundedRectangle (-1.8f, -0.96f * cr, 3.6f, 0.5f * cr, 1.6f);
    pointer.applyTransform (juce::AffineTransform::rotation (value).translated (cx, cy));
    g.setColour (col::accent);
    g.fillPath (pointer);
}

void RuxoLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                        bool shouldDrawButtonAsHighlighted, bool)
{
    const bool isLive = button.getButtonText() == "LIVE";
    // Only the drawn label changes. The button keeps its text "LIVE", so the test above still
    // holds at the next repaint.
    const auto label = (isLive && button.getToggleState()) ? juce::String ("LIVE  0 ms") : button.getButtonText();
    velk::drawLedSwitch (g, button, isLive ? col::green : col::red, label, shouldDrawButtonAsHighlighted,
                         { col::btn, col::text, col::dim, 1.4f, 6.0f, 4.0f, 0.8f, 11.0f });
}

void RuxoLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                            bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The face is 4 px smaller than the button, which leaves room for the shadow and for the
    // downward shift when pressed.
    const float w = juce::jmax (0.0f, static_cast<float> (button.getWidth()) - 4.0f);
    const float h = juce::jmax (0.0f, static_cast<float> (button.getHeight()) - 4.0f);
    const bool on = button.getToggleState();

    g.setColour (juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x40)));
    // With the button up, the shadow ends exactly at the bottom edge, as 4 + (height - 4) =
    // height. A button that is on sits closer to it.
    g.fillRoundedRectangle (2.0f, on ? 2.5f : 4.0f, w, h, 4.0f);

    // A held or selected button sinks by 1.5 px, and its lower edge still ends half a pixel inside
    // the component.
    const float fy = (on || shouldDrawButtonAsDown) ? 3.5f : 2.0f;
    g.setGradientFill (juce::ColourGradient (juce::Colour (on ? 0xffd6e3f3 : 0xfff4f5f7), 0.0f, fy,
                                             juce::Colour (on ? 0xffa9bfdb : 0xffb9bec5), 0.0f, fy + h, false));
    g.fillRoundedRectangle (2.0f, fy, w, h, 4.0f);

    if (on)
    {
        g.setColour (col::accent);
        g.drawRoundedRectangle (2.0f, fy, w, h, 4.0f, 1.6f);
    }
    else
    {
        // Hovering only darkens the outline of a button that is off; a selected one keeps its
        // accent outline.
        g.setColour (juce::Colours::black.withAlpha (static_cast<juce::uint8> (shouldDrawButtonAsHighlighted ? 0x59 : 0x38)));
        g.drawRoundedRectangle (2.0f, fy, w, h, 4.0f, 1.0f);
    }
}

void RuxoLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const bool on = button.getToggleState();
    g.setColour (on ? col::accent.darker (0.3f) : col::text);
    // The label drops by the same 1.5 px as the face of a selected button, so the two move
    // together.
    drawCentred (g, button.getButtonText(),
                 { 0.0f, on ? 1.5f : 0.0f, static_cast<float> (button.getWidth()), static_cast<float> (button.getHeight()) },
                 12.0f);
}
