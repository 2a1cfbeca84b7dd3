#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <vector>

class VelkSkorvinProcessor;

// The suppressor's screen: the input spectrum on a log frequency axis from
// 20 Hz to 20 kHz, falling slowly, the ranges outside the detection limits
// shaded, and the summed response of the active notches with a marker each.
class SpectrumView : public juce::Component,
                     private juce::Timer
{
public:
    explicit SpectrumView (VelkSkorvinProcessor& processor);
    ~SpectrumView() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The level of plot column i of a plot `width` wide: the largest bin it
    // spans, or the value interpolated at its centre when it spans fewer than
    // two bins. binHz is the spacing of the bins.
    static float columnLevel (const std::vector<float>& bins, double binHz, int column, double width);
    // A column rises at once and falls by 2.5 dB per tick.
    static float ballistics (float shown, float fresh) noexcept { return fresh > shown ? fresh : std::max (shown - 2.5f, fresh); }
    // "440", "1.25k".
    static juce::String markerLabel (double frequency);
    // Which of the markers at these x positions (ascending) carry a label: a
    // label needs 46 px from the last one drawn.
    static std::vector<bool> labelled (const std::vector<float>& xs);

    const std::vector<float>& shownColumns() const noexcept { return columns; }
    juce::Rectangle<float> plotArea() const noexcept { return plot; }

    // One tick of the 30 Hz timer: the snapshot onto the columns.
    void timerCallback() override;

private:
    float xOf (double f) const noexcept;

    VelkSkorvinProcessor& processor;
    std::vector<float> bins;
    std::vector<float> columns;
    juce::Rectangle<float> plot;
};
