#pragma once

#include <algorithm>
#include <cmath>

namespace velk
{
// The loudest input a detector or level law takes at face value: +40 dBFS.
// A louder sample is heard as one at this level, so a burst near float range
// costs no more gain reduction, and no longer a release, than one at +40 dBFS.
constexpr double kDetectorCeiling = 100.0;

inline double toDetectorRange (double x) noexcept
{
    return std::clamp (x, -kDetectorCeiling, kDetectorCeiling);
}

// Samples going into an oversampler, in place: a non-finite one becomes 0
// and one beyond the ceiling the ceiling. The oversampler's filters ring for
// longer than a burst lasts, and would hand the detectors a longer one.
inline void limitForOversampler (float* samples, int n) noexcept
{
    constexpr float ceiling = static_cast<float> (kDetectorCeiling);
    for (int i = 0; i < n; ++i)
    {
        const float s = samples[i];
        samples[i] = std::isfinite (s) ? std::clamp (s, -ceiling, ceiling) : 0.0f;
    }
}
} // namespace velk
