#pragma once

#include "meq/Params.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class DrumloEqProcessor;

// Response screen: the magnitude of the current settings from 20 Hz to 20 kHz
// over +/-20 dB, designed with the model's own curve code.
class EqDisplay : public juce::Component
{
public:
    explicit EqDisplay (DrumloEqProcessor& processor);

    void paint (juce::Graphics& g) override;

    static constexpr int kNumPoints = 301;

    // The plotted curve of a record for a display of this size (20 Hz first).
    static std::array<juce::Point<float>, kNumPoints> curvePoints (const meq::Params& params,
                                                                    int width, int height);

private:
    DrumloEqProcessor& processor;
};
