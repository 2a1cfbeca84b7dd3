/*
 * Paints a bar meter from its public fields as a rounded well, a bar as wide as proportion() says,
 * and then the caption and the text from valueText() on top, keeping no state between repaints.
 */
#include "panel/MeterBar.h"

#include "panel/PanelHelpers.h"
#include "params/ParamHelpers.h"

namespace velk
{

float MeterBar::proportion() const noexcept
{
    const float t = (value - minValue) / (maxValue - minValue);
    // With the default limits, a value of -15 fills (-15 + 60) / 60 = 0.75 of the bar.
    return t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;   // also catches NaN
}

juce::String MeterBar::valueText() const
{
    if (gainReduction)
        return value > 0.05f ? "-" + fixed (value, 1) + " dB" : juce::String ("0.0 dB");
    return value <= minValue + silenceMargin ? juce::String ("-inf") : fixed (value, 1) + unit;
}

void MeterBar::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();

    g.setColour (well);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);

    const float W = juce::jmax (w - 4.0f, 0.0f);
    const float H = juce::jmax (h - 4.0f, 0.0f);
    const float t = proportion();

    if (t > 0.002f)
    {
        const float bw = t * W;
        // A gain-reduction bar keeps its right edge at 2 + W: with W = 100 and t = 0.25 it runs
        // from 77 to 102.
        const float x = gainReduction ? 2.0f + W - bw : 2.0f;
        g.setGradientFill (juce::ColourGradient (colour.brighter (0.25f), x, 2.0f,
                                                 colour.darker (0.2f), x, 2.0f + H, false));
        g.fillRoundedRectangle (x, 2.0f, bw, H, 3.0f);
    }

    // Both boxes are 5 units narrower than the bar, the caption's on the left and the reading's on
    // the right.
    const juce::Rectangle<float> captionArea (7.0f, 2.0f, juce::jmax (W - 5.0f, 0.0f), H);
    const juce::Rectangle<float> valueArea (2.0f, 2.0f, juce::jmax (W - 5.0f, 0.0f), H);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xd9));
    g.setFont (panelFont (9.5f));
    g.drawText (label, captionArea, juce::Justification::centredLeft, true);
    g.drawText (valueText(), valueArea, juce::Justification::centredRight, true);
}

} // namespace velk
