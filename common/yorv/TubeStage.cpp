/*
 * Turns the sample rate into one-pole and low-pass coefficients, then clears the running state.
 */
#include "TubeStage.h"
#include "dsp/FastMath.h"
#include "meq/Cookbook.h"

#include <cmath>

namespace yorv
{

namespace
{
constexpr double kPi = 3.14159265358979323846;
}

void TubeStage::prepare (double sampleRate) noexcept
{
    const double fs = sampleRate;
    dcPole = std::exp (-2.0 * kPi * 8.0 / fs);
    lpCoef = 1.0 - std::exp (-2.0 * kPi * 120.0 / fs);
    lpfOn = fs > 60000.0;
    if (lpfOn)
    {
        // Low-pass at 21 kHz, Q 0.6.
        meq::designLowPass (lpf, 21000.0, fs, 1.2);
    }
    // State built up under the former coefficients is dropped, so a rate change starts from
    // silence.
    reset();
}

void TubeStage::reset() noexcept
{
    dcIn = dcOut = lp = 0.0;
    lpf.clear();
}

} // namespace yorv
