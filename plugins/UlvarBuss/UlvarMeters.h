#pragma once

#include "panel/MeterBar.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The compressor's gain-reduction needle on a square-root scale (0 to 20 dB).
// The editor writes `value` and repaints.
class GrMeter : public juce::Component
{
public:
    float value = 0.0f;   // dB of gain reduction

    // Needle angle, radians clockwise from twelve o'clock: +0.8 at 0 dB (and
    // below), 0 at 5 dB, -0.8 at 20 dB and above.
    static float angleFor (float db) noexcept;

    void paint (juce::Graphics& g) override;
};

// The LIMITER and OUTPUT bars are the suite's bar meter.
using Bar = velk::MeterBar;

namespace ulvarmeters
{
// A 0..12 dB gain-reduction bar growing from the right.
void makeReductionBar (Bar& bar, const juce::String& label, juce::Colour colour);
// A -60..0 dBFS level bar growing from the left.
void makeLevelBar (Bar& bar, const juce::String& label, juce::Colour colour);
} // namespace ulvarmeters
