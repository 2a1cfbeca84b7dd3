#pragma once

#include "FilterBank.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ObrelProcessor;

// The equalizer's designed response over 5 Hz to 40 kHz and -6 to +24 dB,
// with the air shelf's own share and the five band points. It paints what the
// parameters set; its owner repaints it when they change.
class ResponseDisplay : public juce::Component
{
public:
    explicit ResponseDisplay (ObrelProcessor& processor);

    void paint (juce::Graphics& g) override;

    // The plot's mapping for a display of w x h.
    struct Axes
    {
        Axes (int w, int h);
        float x (double f) const;
        float y (double db) const;
        float pw, ph;
    };

    static constexpr int kNumPoints = 301;

    // The traced curve of a record: 301 points, 5 Hz to 40 kHz.
    static juce::Path curve (const Axes& axes, const obrel::Params& params);

private:
    ObrelProcessor& processor;
};
