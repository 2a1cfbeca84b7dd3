#pragma once

#include <cmath>

namespace velk
{
// Coefficient of a one-pole follower with time constant `seconds`, applied
// once every `everyFrames` frames at `sampleRate`: 1 - exp(-N / (tau * fs)).
// A zero or negative time constant follows at once.
inline double onePoleCoefficient (double seconds, double sampleRate, double everyFrames = 1.0) noexcept
{
    if (seconds <= 0.0)
        return 1.0;
    return 1.0 - std::exp (-everyFrames / (seconds * sampleRate));
}
} // namespace velk
