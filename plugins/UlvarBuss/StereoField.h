#pragma once

#include "meq/Biquad.h"

namespace ulvar
{

// The chain's filter section: the suite's transposed direct form II biquad.
using Biquad = meq::Biquad;

// Width scales the side signal and Depth the mid signal: over the whole
// spectrum with a 30 ms glide, or inside one band through a shelf or peak
// whose gain is the amount in dB.
class StereoField
{
public:
    enum Band { full, low, loMid, hiMid, high };

    // Designs a band's section for an amount (linear, floored at 0.03); any
    // band but Low..High gives a pass-through. The states are left alone.
    static void bandFilter (Biquad& section, double sampleRate, int band, double amount) noexcept;

    // Sets the rate, redesigns both sections and clears their states; the
    // glided factors stay where they are.
    void prepare (double sampleRate) noexcept;

    // Takes new targets; the sections are redesigned only when a band changed
    // or an amount moved by more than 1e-6.
    void setTargets (int newWidthBand, int newDepthBand, double newWidth, double newDepth) noexcept;

    void clear() noexcept
    {
        midEq.clear();
        sideEq.clear();
    }

    void process (double& left, double& right) noexcept
    {
        widthS += ((widthBand != full ? 1.0 : width) - widthS) * kSmooth;
        depthS += ((depthBand != full ? 1.0 : depth) - depthS) * kSmooth;

        const double side = (left - right) * 0.5;
        const double mid = (left + right) * 0.5;
        const double s = widthBand != full ? sideEq.process (side) : side * widthS;
        const double m = depthBand != full ? midEq.process (mid) : mid * depthS;
        left = m + s;
        right = m - s;
    }

    double fs = 96000.0;
    double kSmooth = 0.001;
    double width = 1.0;
    double depth = 1.0;
    double widthS = 1.0;
    double depthS = 1.0;
    int widthBand = full;
    int depthBand = full;
    Biquad midEq;
    Biquad sideEq;

private:
    void redesign() noexcept;
};

} // namespace ulvar
