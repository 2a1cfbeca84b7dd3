#pragma once

#include "meq/Curve.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cmath>

namespace velk
{

// Geometry of a response screen of w x h: the face inset 4 px on every side,
// 20 Hz to 20 kHz log spaced across it, +/-20 dB over half its height less 10 px.
struct ResponseAxes
{
    ResponseAxes (int w, int h)
        : faceW ((float) juce::jmax (0, w - 8)),
          faceH ((float) juce::jmax (0, h - 8)),
          mid (faceH / 2.0f + 4.0f),
          half (faceH / 2.0f - 10.0f)
    {
    }

    float x (double f) const
    {
        return 12.0f + (faceW - 16.0f) * (float) (std::log (f / 20.0) / std::log (1000.0));
    }

    float y (float db) const { return mid - (db / 20.0f) * half; }

    float faceW, faceH, mid, half;
};

// The level a magnitude is plotted at: zero and NaN land on the floor (std::max
// would let NaN through), and the plot is held within +/-24 dB.
inline float responseLevel (double magnitude)
{
    const double m = magnitude > 1.0e-6 ? magnitude : 1.0e-6;
    return juce::jlimit (-24.0f, 24.0f, (float) (20.0 * std::log10 (m)));
}

// N points from 20 Hz to 20 kHz, log spaced, of a designed curve; without a
// curve the line lies at 0 dB. Curves read their magnitudes at 96 kHz, so
// design them at that rate.
template <size_t N>
std::array<juce::Point<float>, N> responsePoints (const ResponseAxes& axes, const meq::Curve* curve)
{
    std::array<juce::Point<float>, N> points;
    for (size_t i = 0; i < N; ++i)
    {
        const double f = 20.0 * std::pow (1000.0, (double) i / (double) (N - 1));
        points[i] = { axes.x (f), axes.y (curve != nullptr ? responseLevel (curve->magnitude (f)) : 0.0f) };
    }
    return points;
}

// The screen's bezel over (0, 0, w, h) and its lit face.
void drawResponseFace (juce::Graphics& g, int w, int h, juce::Colour face);

// The curve through the points, stroked over its fill down to the 0 dB line;
// `opacity` scales both.
void drawResponseCurve (juce::Graphics& g, const ResponseAxes& axes, const juce::Point<float>* points,
                        size_t numPoints, juce::Colour colour, float opacity);

} // namespace velk
