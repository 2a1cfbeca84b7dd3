/*
 * Draws the panel's toggle buttons and rotary sliders from plain shapes and gradients, with no
 * images. A toggle button goes to one of two helpers according to its text, and a rotary slider
 * changes its look with its size and step interval. Nothing is kept between calls, so the look
 * depends on the arguments and the component's current state alone. In each routine the order of
 * the fills matters, because later shapes cover earlier ones.
 */
#include "YorvLookAndFeel.h"

#include "YorvPalette.h"
#include "panel/PanelHelpers.h"

#include <cmath>

namespace
{
juce::Colour blackAlpha (int alpha)
{
    // The cast selects the withAlpha overload that takes 0 to 255; the other one takes a float
    // from 0 to 1.
    return juce::Colours::black.withAlpha (static_cast<juce::uint8> (alpha));
}

void fillCircle (juce::Graphics& g, float cx, float cy, float r)
{
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
}

void drawLivePill (juce::Graphics& g, juce::ToggleButton& button, bool over)
{
    const bool on = button.getToggleState();
    // The 2 px inset on each side leaves room for the outline, which reaches 0.75 px outside the
    // box.
    const float w = juce::jmax (0.0f, static_cast<float> (button.getWidth()) - 4.0f);
    const float h = juce::jmax (0.0f, static_cast<float> (button.getHeight()) - 4.0f);
    const juce::Rectangle<float> box (2.0f, 2.0f, w, h);
    const juce::Colour red (0xffd2461f);

    g.setColour (on ? juce::Colour (0x33d2461f) : juce::Colour (0xffe1e4e7));
    g.fillRoundedRectangle (box, h / 2.0f);
    g.setColour (on ? red : (over ? juce::Colour (0xff4a4844) : juce::Colour (0xb24a4844)));
    g.drawRoundedRectangle (box, h / 2.0f, 1.5f);

    // The lamp is a circle a third of the pill high, centred vertically. A button 26 px high gives
    // h = 22, d = 7.26 and a lamp 7.48 px wide from y = 9.26, so its middle is at y = 13.
    const float d = 0.33f * h;
    const float s = juce::jmax (0.0f, h - 2.0f * d);
    const juce::Rectangle<float> lamp (6.0f + d, 2.0f + d, s, s);
    if (on)
    {
        g.setColour (juce::Colour (0x59d2461f));
        // The glow reaches 4 px past the lamp and goes first, so that the solid lamp stays on top
        // of it.
        g.fillEllipse (lamp.expanded (4.0f));
        g.setColour (red);
        g.fillEllipse (lamp);
    }
    else
    {
        g.setColour (juce::Colour (0x804a4844));
        g.fillEllipse (lamp);
    }

    g.setFont (velk::panelFont (11.0f));
    g.setColour (on ? red : juce::Colour (0xff4a4844));
    g.drawText (on ? "LIVE  0 ms" : "LIVE",
                juce::Rectangle<float> (2.0f + 0.8f * h, 2.0f, juce::jmax (0.0f, w - 0.8f * h), h),
                juce::Justification::centred, true);
}

// The sizes are fixed pixels around the button's centre and do not scale. The ball reaches 36.5 px
// up or down, so the button needs about 74 px of height to show it whole in both positions.
void drawLever (juce::Graphics& g, juce::ToggleButton& button)
{
    const float cx = static_cast<float> (button.getWidth()) / 2.0f;
    const float cy = static_cast<float> (button.getHeight()) / 2.0f;

    g.setColour (juce::Colour (0xff8f8b84));
    fillCircle (g, cx, cy, 16.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xfff2f1ed), cx - 12.0f, cy - 12.0f,
                                             juce::Colour (0xff77746e), cx + 12.0f, cy + 12.0f, false));
    fillCircle (g, cx, cy, 12.0f);

    // Up for limit, down for compress.
    const float t = button.getToggleState() ? -30.0f : 30.0f;
    // Arm and ball share this left-to-right gradient. It runs over the 10 px of the arm's tip, and
    // the wider ball keeps the end colours in its outer 1.5 px.
    const juce::ColourGradient chrome (juce::Colour (0xffffffff), cx - 5.0f, cy,
                                       juce::Colour (0xff8a8781), cx + 5.0f, cy, false);
    juce::Path lever;
    lever.startNewSubPath (cx - 3.5f, cy);
    lever.lineTo (cx + 3.5f, cy);
    lever.lineTo (cx + 5.0f, cy + t);
    lever.lineTo (cx - 5.0f, cy + t);
    lever.closeSubPath();
    g.setGradientFill (chrome);
    g.fillPath (lever);

    const juce::Rectangle<float> ball (cx - 6.5f, cy + t - 6.5f, 13.0f, 13.0f);
    g.setGradientFill (chrome);
    g.fillEllipse (ball);
    g.setColour (blackAlpha (0x66));
    g.drawEllipse (ball, 0.8f);
}
} // namespace

void YorvLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                        bool shouldDrawButtonAsHighlighted, bool)
{
    // The text is the only thing that tells the two kinds apart, so renaming the LIVE button would
    // turn it into a lever.
    if (button.getButtonText() == "LIVE")
        drawLivePill (g, button, shouldDrawButtonAsHighlighted);
    else
        drawLever (g, button);
}

void YorvLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                        float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const juce::Rectangle<float> area (static_cast<float> (x + 4), static_cast<float> (y + 4),
                                       static_cast<float> (juce::jmax (0, width - 8)),
                                       static_cast<float> (juce::jmax (0, height - 8)));
    const float cx = area.getCentreX();
    const float cy = area.getCentreY();
    const float r = juce::jmin (area.getWidth(), area.getHeight()) / 2.0f;
    const float span = rotaryEndAngle - rotaryStartAngle;
    // sliderPos is the share of the travel from 0 to 1, so 0.5 gives the angle midway between
    // start and end.
    const float v = rotaryStartAngle + sliderPos * span;

    float k;
    // Strictly above 50: a square component of 108 px loses 8 px to the border, has r = 50 and
    // gets no scale.
    if (r > 50.0f)
    {
        // The scale marks the travel from 0 to 100, whatever the slider's range.
        g.setColour (colours::ink);
        g.setFont (velk::panelFont (11.0f));
        for (int j = 0; j <= 100; j += 5)
        {
            const float a = rotaryStartAngle + static_cast<float> (j) * span / 100.0f;
            // Steps of 5 give 21 ticks, of which the 11 at multiples of ten are longer and
            // numbered.
            const bool major = j % 10 == 0;
            const float outer = (major ? 0.88f : 0.85f) * r;
            g.drawLine ({ velk::onCircle (cx, cy, 0.8f * r, a), velk::onCircle (cx, cy, outer, a) }, major ? 1.6f : 1.0f);
            if (major)
            {
                const auto p = velk::onCircle (cx, cy, 0.97f * r, a);
                g.drawFittedText (juce::String (j), static_cast<int> (p.x) - 8, static_cast<int> (p.y) - 6, 16, 12,
                                  juce::Justification::centred, 1);
            }
        }
        // Smaller than the 0.8 r where the ticks begin, so the body does not cover the scale.
        k = 0.70f;
    }
    else
    {
        // The stepped selector has a smaller body.
        k = slider.getInterval() >= 1.0 ? 0.66f : 0.72f;
    }

    const float kr = k * r;
    g.setColour (blackAlpha (0x59));
    // The shadow is the body's own circle moved down and right, drawn first so that only its rim
    // shows.
    fillCircle (g, cx + 2.5f, cy + 4.0f, kr);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffeeeeea), cx - kr, cy - kr,
                                             juce::Colour (0xff6e6c68), cx + kr, cy + kr, false));
    fillCircle (g, cx, cy, kr);

    const float cr = 0.84f * kr;
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a3936), cx - 0.4f * cr, cy - 0.6f * cr,
                                             juce::Colour (0xff070707), cx + 0.5f * cr, cy + cr, true));
    fillCircle (g, cx, cy, cr);

    g.setColour (juce::Colours::white.withAlpha (static_cast<juce::uint8> (0x0f)));
    g.drawEllipse (cx - 0.8f * cr, cy - 0.8f * cr, 1.6f * cr, 1.6f * cr, 1.0f);

    juce::Path pointer;
    // The pointer is built upright around the origin, from 0.40 to 0.95 of the cap's radius,
    // because y grows downwards. It has to be rotated before it is moved to the centre; the other
    // order would swing it around the component's corner.
    pointer.addRoundedRectangle (-1.8f, -0.95f * cr, 3.6f, 0.55f * cr, 1.5f);
    pointer.applyTransform (juce::AffineTransform::rotation (v).translated (cx, cy));
    g.setColour (juce::Colour (0xfff4f0e6));
    g.fillPath (pointer);
}
