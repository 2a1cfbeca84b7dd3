#pragma once

#include "meq/Biquad.h"

#include <algorithm>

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

    // Sets the rate, redesigns both sections, clears their states and puts
    // the glided factors on their targets.
    void prepare (double sampleRate) noexcept;

    // Takes new targets; the sections are redesigned only when a band changed
    // or an amount moved by more than 1e-6.
    void setTargets (int newWidthBand, int newDepthBand, double newWidth, double newDepth) noexcept;

    void clear() noexcept
    {
        midEq.clear();
        sideEq.clear();
    }

    // The most the stage raises the peak of a pair within a bound (at least
    // 1): the larger of the factors, or of the amounts in a band.
    double lift() const noexcept
    {
        return std::max ({ 1.0, widthBand != full ? width : widthS, depthBand != full ? depth : depthS });
    }

    void process (double& left, double& right) noexcept
    {
        widthS += (widthGoal() - widthS) * kSmooth;
        depthS += (depthGoal() - depthS) * kSmooth;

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
    // Where the glided factors head: the amount on the full band, unity in a band.
    double widthGoal() const noexcept { return widthBand != full ? 1.0 : width; }
    double depthGoal() const noexcept { return depthBand != full ? 1.0 : depth; }

    void redesign() noexcept;
};

} // namespace ulvar
