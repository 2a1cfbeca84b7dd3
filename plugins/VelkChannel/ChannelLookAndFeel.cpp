/*
 * Styles knobs and switches from strings on the controls themselves. The component name carries
 * colour group, arc type and size, read by col::byName, isBipolar and isBig, while a switch's
 * button text and toggle state pick its label. The draw methods gather these and let velk paint;
 * the numerals around a big knob are the one thing drawn here.
 */
#include "ChannelLookAndFeel.h"

#include "ChannelPalette.h"
#include "panel/PanelHelpers.h"

#include <cmath>

namespace
{

using velk::onCircle;

} // namespace

// Checks each ":bi" in turn: in "tx:big:bi" the first is followed by 'g' and skipped, the second
// ends the name and counts.
bool ChannelLookAndFeel::isBipolar (const juce::String& name)
{
    // ":bi" but not the start of ":big".
    for (int i = name.indexOf (":bi"); i >= 0; i = name.indexOf (i + 1, ":bi"))
        if (name[i + 3] != 'g')
            return true;
    return false;
}

bool ChannelLookAndFeel::isBig (const juce::String& name)
{
    return name.contains (":big");
}

juce::Colour ChannelLookAndFeel::switchColour (const juce::Button& button)
{
    return button.getButtonText() == "LIVE" ? col::green : col::byName (button.getName());
}

// The button text acts as a key and is not altered; text without a case here is shown as it is.
juce::String ChannelLookAndFeel::switchLabel (const juce::Button& button)
{
    const auto text = button.getButtonText();
    const bool on = button.getToggleState();
    if (text == "LIVE")
        return on ? "LIVE  0 ms" : "LIVE";
    if (text == "G MODE")
        return on ? "G  (BLACK)" : "E  (BROWN)";
    if (text == "VOICE")
        return on ? "FEMALE  7.6 kHz" : "MALE  6.4 kHz";
    if (text == "LIMIT")
        return on ? "LIMIT" : "COMPRESS";
    return text;
}

juce::Colour ChannelLookAndFeel::onFill (juce::Colour lamp)
{
    return velk::ledSwitchOnFill (col::btn, lamp);
}

void ChannelLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                           float start, float end, juce::Slider& slider)
{
    const auto name = slider.getName();
    const bool bipolar = isBipolar (name);
    const bool big = isBig (name);

    const float aw = (float) juce::jmax (width - 10, 0);
    const float ah = (float) juce::jmax (height - 10, 0);
    const float cx = (float) x + 5.0f + aw / 2.0f;
    const float cy = (float) y + 5.0f + ah / 2.0f;
    // The smaller factor leaves room for numerals: 110 by 110 gives r = 42 with numerals centred
    // 47.5 px out, against r = 50 for a normal knob.
    const float r = juce::jmin (aw, ah) * (big ? 0.42f : 0.5f);
    const auto group = col::byName (name);
    const float a = start + sliderPos * (end - start);

    velk::drawScaledKnob (g, cx, cy, r, start, end, a, group, bipolar, col::dim.withAlpha ((juce::uint8) 0x99),
                          col::track);

    // Numerals around a big knob.
    if (big)
    {
        g.setFont (velk::panelFont (9.5f));
        g.setColour (col::dim);
        // Numerals split the sweep into ten equal steps from start to end, whatever the slider's
        // value range, so 5 sits at the middle.
        for (int i = 0; i <= 10; ++i)
        {
            const auto p = onCircle (cx, cy, 1.13f * r, start + (float) i * (end - start) / 10.0f);
            g.drawText (juce::String (i), juce::Rectangle<float> (p.x - 9.0f, p.y - 6.0f, 18.0f, 12.0f),
                        juce::Justification::centred, true);
        }
    }
}

void ChannelLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                           bool shouldDrawButtonAsHighlighted, bool /*shouldDrawButtonAsDown*/)
{
    velk::drawLedSwitch (g, button, switchColour (button), switchLabel (button), shouldDrawButtonAsHighlighted,
                         { col::btn, col::text, col::dim, 1.3f, 5.0f, 3.0f, 0.75f, 10.5f });
}
