#pragma once

#include "Biquad.h"

namespace yorv
{

// Output tube stage for one channel: the band below 120 Hz saturated on its own, the sum
// through a biased tanh normalised to unity small-signal gain, an 8 Hz DC blocker and,
// above 60 kHz, a 21 kHz low-pass.
struct TubeStage
{
    static constexpr double kTanhBias = 0.24491866240370913; // tanh(0.25)
    static constexpr double kSlope = 1.0 - kTanhBias * kTanhBias; // slope of tanh there

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    double process (double x) noexcept;

    double dcPole = 0.999;
    double dcIn = 0.0;
    double dcOut = 0.0;
    bool lpfOn = true;
    double lpCoef = 1.0;
    double lp = 0.0;
    Biquad lpf;
};

} // namespace yorv
