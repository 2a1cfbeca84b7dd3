#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Needle meter for gain reduction or output level. It only draws: the editor
// moves the needle (vuStep) and writes level and mode before each repaint.
class RuxoVu : public juce::Component
{
public:
    void paint (juce::Graphics& g) override;

    float level = 0.0f; // needle level, dB, already smoothed
    int mode = 0;       // 0 gain reduction, 1 output +8, 2 output +4, 3 off

    static constexpr const char* modes[4] = { "GAIN REDUCTION", "OUTPUT  +8", "OUTPUT  +4", "OFF" };
    static constexpr int kMarks[11] = { -20, -10, -7, -5, -3, -2, -1, 0, 1, 2, 3 };
};
