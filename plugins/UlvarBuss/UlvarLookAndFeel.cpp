/*
 * Turns a control's name, text and state into the colours and labels that the shared velk drawing
 * helpers need. The draw methods work out geometry, colour and label, then leave the painting to
 * velk. A component name picks the colour through col::byName, while a toggle's button text picks
 * its label, so renaming either one changes how the control looks.
 */
#include "UlvarLookAndFeel.h"

#include "UlvarPalette.h"
#include "panel/PanelHelpers.h"

#include <cmath>

juce::Colour col::byName (const juce::String& name)
{
    // Without a colon the whole name is the key, so "comp" and "comp:bi" both give comp.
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

    // Keeps a 5 px margin and stops at zero for tiny bounds: 60 by 80 gives aw 50, ah 70 and r 25.
    const float aw = (float) juce::jmax (width - 10, 0);
    const float ah = (float) juce::jmax (height - 10, 0);
    const float r = juce::jmin (aw, ah) / 2.0f;
    const float cx = (float) x + 5.0f + aw / 2.0f;
    const float cy = (float) y + 5.0f + ah / 2.0f;
    const float a = start + sliderPos * (end - start);

    velk::drawScaledKnob (g, cx, cy, r, start, end, a, col::byName (name), name.endsWith (":bi"),
                          col::dim.withAlpha ((juce::uint8) 0x99), col::track);
}

void UlvarLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                         bool shouldDrawButtonAsHighlighted, bool)
{
    velk::drawLedSwitch (g, button, switchColour (button), switchLabel (button), shouldDrawButtonAsHighlighted,
                         { col::btn, col::text, col::dim, 1.3f, 5.0f, 3.0f, 0.75f, 10.5f });
}
