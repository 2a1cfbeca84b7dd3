#include "UlvarLookAndFeel.h"

#include "UlvarPalette.h"
#include "panel/PanelHelpers.h"

#include <cmath>

juce::Colour col::byName (const juce::String& name)
{
    const auto key = name.upToFirstOccurrenceOf (":", false, false);
    if (key == "comp")  return comp;
    if (key == "lim")   return lim;
    if (key == "tx")    return tx;
    if (key == "blue")  return blue;
    if (key == "red")   return red;
    if (key == "field") return field;
    if (key == "green") return green;
    return out;
}

namespace
{
juce::Path arc (float cx, float cy, float radius, float from, float to)
{
    juce::Path p;
    p.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
    return p;
}
} // namespace

juce::String UlvarLookAndFeel::switchLabel (const juce::Button& button)
{
    const auto text = button.getButtonText();
    const bool on = button.getToggleState();
    if (text == "LIVE")
        return on ? "LIVE  0 ms" : "LIVE";
    if (text == "FB")
        return on ? "FEEDBACK" : "FEED-FWD";
    return text;
}

juce::Colour UlvarLookAndFeel::switchColour (const juce::Button& button)
{
    return button.getButtonText() == "LIVE" ? col::green : col::byName (button.getName());
}

void UlvarLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                         float start, float end, juce::Slider& slider)
{
    const auto name = slider.getName();
    const bool bipolar = name.endsWith (":bi");
    const auto k = col::byName (name);

    const float aw = (float) juce::jmax (width - 10, 0);
    const float ah = (float) juce::jmax (height - 10, 0);
    const float r = juce::jmin (aw, ah) / 2.0f;
    const float cx = (float) x + 5.0f + aw / 2.0f;
    const float cy = (float) y + 5.0f + ah / 2.0f;
    const float a = start + sliderPos * (end - start);

    g.setColour (col::dim.withAlpha ((juce::uint8) 0x99));
    for (int i = 0; i <= 10; ++i)
    {
        const float ai = start + (float) i * (end - start) / 10.0f;
        float thickness = 1.0f;
        if (i == 0 || i == 10)
            thickness = 1.5f;
        else if (i == 5)
            thickness = bipolar ? 2.2f : 1.5f;
        g.drawLine (juce::Line<float> (velk::onCircle (cx, cy, 0.9f * r, ai), velk::onCircle (cx, cy, r, ai)), thickness);
    }

    const juce::PathStrokeType stroke (2.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.setColour (col::track);
    g.strokePath (arc (cx, cy, 0.8f * r, start, end), stroke);

    const float origin = bipolar ? (start + end) / 2.0f : start;
    if (std::abs (a - origin) > 0.01f)
    {
        g.setColour (k);
        g.strokePath (arc (cx, cy, 0.8f * r, juce::jmin (a, origin), juce::jmax (a, origin)), stroke);
    }

    velk::drawKnobBody (g, cx, cy, 0.64f * r, a, k, r > 34.0f);
}

void UlvarLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                         bool shouldDrawButtonAsHighlighted, bool)
{
    velk::drawLedSwitch (g, button, switchColour (button), switchLabel (button), shouldDrawButtonAsHighlighted,
                         { col::btn, col::text, col::dim, 1.3f, 5.0f, 3.0f, 0.75f, 10.5f });
}
