#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Needle meter. It only draws: the editor moves the needle (vuStep) and writes level and
// the caption choice before each repaint.
class VuMeter : public juce::Component
{
public:
    void paint (juce::Graphics& g) override;

    float level = -20.0f;       // needle level, dB, already smoothed
    bool gainReduction = true;  // caption: gain reduction, else output

    static constexpr int kMarks[11] = { -20, -10, -7, -5, -3, -2, -1, 0, 1, 2, 3 };
    static constexpr int kMinorMarks[3] = { -19, -16, -13 };
};
