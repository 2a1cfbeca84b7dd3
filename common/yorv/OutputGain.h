#pragma once

#include <algorithm>
#include <cmath>

namespace yorv
{

// Gain knob (0..100) to make-up level: -30 dB at 0, 0 dB at 50, +30 dB at 100.
inline double outputGainDb (double knob) noexcept
{
    return (std::clamp (knob, 0.0, 100.0) - 50.0) * 0.6;
}

// Linear make-up target, computed in double and kept in single precision for the ramp.
inline float outputGainLinear (double knob) noexcept
{
    return static_cast<float> (std::pow (10.0, outputGainDb (knob) / 20.0));
}

} // namespace yorv
