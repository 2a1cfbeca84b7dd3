#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velk
{

// A passive horizontal bar meter: the owner sets its look once, writes `value`
// from its timer and repaints it. A gain-reduction bar grows from the right.
class MeterBar : public juce::Component
{
public:
    juce::String label;
    juce::Colour colour;
    float minValue = -60.0f;
    float maxValue = 0.0f;
    bool gainReduction = false;
    float value = -100.0f;   // dB
    juce::String unit { " dB" };   // after a level value
    float silenceMargin = 0.01f;   // a level this close to minValue reads "-inf"

    static inline const juce::Colour well { 0xff2c2f34 };

    void paint (juce::Graphics& g) override;

    // Share of the bar that `value` fills, 0 to 1.
    float proportion() const noexcept;
    // The text at the right end of the bar.
    juce::String valueText() const;
};

} // namespace velk
