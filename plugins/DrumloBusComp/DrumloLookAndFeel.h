#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Knurled knobs (a stepped scale on the choice knobs, a red pointer on the
// slider named "red") and LED switches.
class DrumloLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
};

// The needle gain-reduction meter.
class GrMeter : public juce::Component
{
public:
    void paint (juce::Graphics& g) override;

    // Needle angle (radians clockwise from twelve o'clock) for a reduction in
    // dB: 0 dB at +38 degrees, 20 dB and more at -38, square-root spread.
    static float angleFor (float reductionDb) noexcept;

    float reduction = 0.0f;  // positive dB
};
