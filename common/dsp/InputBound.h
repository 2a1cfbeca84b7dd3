#pragma once

#include <algorithm>
#include <cmath>

namespace velk
{
// The largest input magnitude a model takes in: 100, that is +40 dBFS. A
// sample beyond it (up to float range) would leave detectors, envelopes and
// filter states holding it far longer than a +40 dBFS one; below it nothing
// changes.
constexpr double inputBound = 100.0;

// A finite sample clamped to +-inputBound.
inline double clampToInputBound (double x) noexcept
{
    return std::min (std::max (x, -inputBound), inputBound);
}

// A non-finite sample as 0, a finite one clamped to +-inputBound.
inline double boundedInput (double x) noexcept
{
    return std::isfinite (x) ? clampToInputBound (x) : 0.0;
}

// boundedInput on n samples in place. Where a model runs oversampled this is
// the place: clamped after the up-sampler, a burst comes out louder there than
// one at +40 dBFS, and overshoot from material below it would be clipped.
inline void boundInput (float* samples, int n) noexcept
{
    constexpr auto bound = static_cast<float> (inputBound);
    for (int i = 0; i < n; ++i)
    {
        const float s = samples[i];
        samples[i] = std::isfinite (s) ? std::clamp (s, -bound, bound) : 0.0f;
    }
}
} // namespace velk
