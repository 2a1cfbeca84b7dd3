/*
 * Designs the two band sections and manages the targets that process() in the header glides
 * towards. prepare() and setTargets() both end in redesign(), so the sections match the stored
 * bands, amounts and rate.
 */
#include "StereoField.h"

#include "meq/Cookbook.h"

#include <algorithm>
#include <cmath>

namespace ulvar
{

void StereoField::bandFilter (Biquad& section, double sampleRate, int band, double amount) noexcept
{
    // An amount of 2 gives about +6 dB, and 0 becomes 0.03, about -30.5 dB, as the logarithm needs
    // a positive value.
    const double gainDb = 20.0 * std::log10 (std::max (std::max (amount, 0.03), 1e-12));
    // Below Nyquist at every rate: a section designed beyond it is unstable.
    const auto f = [sampleRate] (double hz) { return std::min (hz, 0.45 * sampleRate); };
    switch (band)
    {
        case low:   meq::designShelf (section, false, f (150.0), sampleRate, 0.7071, gainDb); break;
        case loMid: meq::designPeak (section, f (500.0), sampleRate, 0.8, gainDb); break;
        case hiMid: meq::designPeak (section, f (2500.0), sampleRate, 0.8, gainDb); break;
        case high:  meq::designShelf (section, true, f (7000.0), sampleRate, 0.7071, gainDb); break;
        default:    section.setCoefficients (1.0, 0.0, 0.0, 0.0, 0.0); break;
    }
}

void StereoField::prepare (double sampleRate) noexcept
{
    // First, since the glide coefficient and the designs below read it.
    fs = sampleRate;
    kSmooth = 1.0 - std::exp (-1.0 / (0.03 * fs));
    widthS = widthGoal();
    depthS = depthGoal();
    redesign();
    clear();
}

void StereoField::setTargets (int newWidthBand, int newDepthBand, double newWidth, double newDepth) noexcept
{
    // Compared with the last accepted targets, not the last call, so a slow drift still adds up
    // until it passes the threshold.
    if (newWidthBand == widthBand && newDepthBand == depthBand
        && std::abs (newWidth - width) <= 1e-6 && std::abs (newDepth - depth) <= 1e-6)
        return;

    widthBand = newWidthBand;
    depthBand = newDepthBand;
    width = newWidth;
    depth = newDepth;
    redesign();
}

void StereoField::redesign() noexcept
{
    bandFilter (sideEq, fs, widthBand, width);
    bandFilter (midEq, fs, depthBand, depth);
}

} // namespace ulvar
