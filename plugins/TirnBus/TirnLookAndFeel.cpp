/*
 * Draws the rotary knobs, their value boxes and the Live switch, and sets up a slider to match.
 * The slider's name links the parts: setupKnob stores "big" or an empty name, and both
 * drawRotarySlider and createSliderTextBox read it back to choose the style. Renaming a slider
 * afterwards therefore changes its look. Sizes derive from the component's bounds, clamped so that
 * a tiny component yields empty shapes and not negative ones.
 */
#include "TirnLookAndFeel.h"

#include "TirnPalette.h"
#include "panel/PanelHelpers.h"

namespace
{
constexpr float kTravel = 2.5132742f;  // +-144 degrees

juce::Colour alpha (juce::Colour c, int a)
{
    // The cast picks JUCE's 8-bit overload, where 255 is opaque; the other overload takes a float
    // from 0 to 1.
    return c.withAlpha (static_cast<juce::uint8> (a));
}

void strokeArc (juce::Graphics& g, float cx, float cy, float radius, float from, float to,
                const juce::PathStrokeType& stroke)
{
    juce::Path arc;
    // The final true starts a new sub-path at the arc's first point; otherwise a line would lead
    // in from the path's origin.
    arc.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
    g.strokePath (arc, stroke);
}
} // namespace

void setupKnob (juce::Slider& slider, juce::Component& parent, bool big)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // Angles are in radians clockwise from twelve o'clock, so the middle of the travel points
    // straight up.
    velk::setRotaryRange (slider, -kTravel, kTravel);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, big ? 120 : 76, big ? 28 : 18);
    slider.setName (big ? "big" : "");
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    slider.setColour (juce::Slider::textBoxTextColourId, col::ink);
    parent.addAndMakeVisible (slider);
    // The value box was made before the slider had its name and the parent's
    // look and feel.
    slider.sendLookAndFeelChange();
}

void TirnLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                        float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const bool big = slider.getName() == "big";
    const float m = big ? 4.0f : 3.0f;
    const juce::Rectangle<float> area (static_cast<float> (x) + m, static_cast<float> (y) + m,
                                       juce::jmax (0.0f, static_cast<float> (width) - 2.0f * m),
                                       juce::jmax (0.0f, static_cast<float> (height) - 2.0f * m));
    const float r = juce::jmin (area.getWidth(), area.getHeight()) / 2.0f;
    const float cx = area.getCentreX();
    const float cy = area.getCentreY();
    const float span = rotaryEndAngle - rotaryStartAngle;
    const float a = rotaryStartAngle + sliderPos * span;

    if (big)
    {
        const juce::PathStrokeType stroke (0.07f * r, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
        for (int i = 0; i < 40; ++i)
        {
            // Each segment owns 7.2 of the 288 degrees and fills the middle 70 percent, which
            // leaves gaps of about 2.2 degrees.
            const float from = rotaryStartAngle + (static_cast<float> (i) + 0.15f) * span / 40.0f;
            const float to = rotaryStartAngle + (static_cast<float> (i) + 0.85f) * span / 40.0f;
            // At position 0.5, Amount 100 %, segments 0 to 19 are lit, all in ink. At 0.75, Amount
            // 150 %, 30 are lit and the last ten are orange.
            g.setColour (segmentLit (i, sliderPos) ? (i < 20 ? col::ink : col::orange) : col::track);
            strokeArc (g, cx, cy, 0.93f * r, from, to, stroke);
        }
        // A fixed dot at twelve o'clock marks the middle of the travel. It reaches 2 pixels beyond
        // the radius, which the margin of 4 absorbs.
        g.setColour (col::orange);
        g.fillEllipse (cx - 3.0f, cy - r - 2.0f, 6.0f, 6.0f);
    }
    else
    {
        const juce::PathStrokeType stroke (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
        g.setColour (col::track);
        strokeArc (g, cx, cy, 0.9f * r, rotaryStartAngle, rotaryEndAngle, stroke);

        // A range that spans zero grows its arc from zero, any other from the start. For -24 to 12
        // dB, zero lies at 2/3 of the travel, which is 48 degrees right of the top.
        float origin = rotaryStartAngle;
        if (slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0)
            origin += static_cast<float> (slider.valueToProportionOfLength (0.0)) * span;
        // Close to the origin nothing is drawn, since the rounded caps would leave a dot even on
        // an arc of no length.
        if (std::abs (a - origin) > 0.01f)
        {
            g.setColour (col::ink);
            strokeArc (g, cx, cy, 0.9f * r, juce::jmin (a, origin), juce::jmax (a, origin), stroke);
        }
    }

    velk::drawKnobBody (g, cx, cy, (big ? 0.74f : 0.66f) * r, a, col::orange, ! big);
}

void TirnLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                        bool shouldDrawButtonAsHighlighted, bool)
{
    const bool on = button.getToggleState();
    const float w = juce::jmax (0.0f, static_cast<float> (button.getWidth()) - 4.0f);
    const float h = juce::jmax (0.0f, static_cast<float> (button.getHeight()) - 4.0f);
    const juce::Rectangle<float> body (2.0f, 2.0f, w, h);

    g.setColour (on ? alpha (col::orange, 0x33) : col::well);
    g.fillRoundedRectangle (body, h / 2.0f);
    // Hovering only brightens the outline of the unlit switch; the lit one ignores it.
    g.setColour (on ? col::orange : alpha (col::soft, shouldDrawButtonAsHighlighted ? 0xff : 0xb2));
    g.drawRoundedRectangle (body, h / 2.0f, 1.5f);

    // The lamp is 0.34 h wide with 0.33 h above and below it, so it stays centred in the body at
    // any height.
    const float d = juce::jmax (0.0f, h - 0.66f * h);
    const juce::Rectangle<float> lamp (6.0f + 0.33f * h, 2.0f + 0.33f * h, d, d);
    if (on)
    {
        g.setColour (alpha (col::orange, 0x59));
        g.fillEllipse (lamp.expanded (4.0f));
        g.setColour (col::orange);
    }
    else
    {
        g.setColour (alpha (col::soft, 0x80));
    }
    g.fillEllipse (lamp);

    g.setColour (on ? col::orange : col::soft);
    g.setFont (velk::panelFont (11.0f));
    // The caption is fixed here; the button's own text is not read.
    g.drawText (on ? "LIVE  0 ms" : "LIVE",
                juce::Rectangle<float> (0.8f * h + 2.0f, 2.0f, juce::jmax (0.0f, w - 0.8f * h), h),
                juce::Justification::centred, true);
}

juce::Label* TirnLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    // Applied after the base class has built the label, so these settings win over its defaults.
    // The slider takes ownership of the label.
    label->setFont (velk::panelFont (slider.getName() == "big" ? 20.0f : 12.5f));
    label->setJustificationType (juce::Justification::centred);
    label->setColour (juce::Label::textColourId, col::ink);
    return label;
}
