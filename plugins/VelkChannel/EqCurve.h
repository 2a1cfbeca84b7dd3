#pragma once

#include "Strip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class VelkChannelProcessor;

// Response display of the equalizer module, designed afresh from the current
// parameters at every paint with the same code as the audio path.
class EqCurve : public juce::Component
{
public:
    explicit EqCurve (VelkChannelProcessor& processor);

    void paint (juce::Graphics& g) override;

    static constexpr int kNumPoints = 241;   // 20 Hz to 20 kHz, log spaced

    // The curve's points for a parameter snapshot in a display of width x height.
    static std::array<juce::Point<float>, kNumPoints> curvePoints (const strip::Params& params, int width, int height);

    VelkChannelProcessor& processor;
};
