#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Knobs (the segmented Amount knob named "big", the small knobs with a track
// and value arc), the Live switch and the knob value boxes.
class TirnLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
    juce::Label* createSliderTextBox (juce::Slider& slider) override;

    // Whether segment i (0 to 39) of the Amount scale is lit at a position.
    static bool segmentLit (int i, float sliderPos) noexcept { return sliderPos >= (static_cast<float> (i) + 0.5f) / 40.0f; }
};

// Style, travel of +-144 degrees, value box and colours of one panel knob,
// which joins `parent`.
void setupKnob (juce::Slider& slider, juce::Component& parent, bool big);
