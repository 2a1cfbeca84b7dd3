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
    reset();
}

void TubeStage::reset() noexcept
{
    dcIn = dcOut = lp = 0.0;
    lpf.clear();
}

double TubeStage::process (double x) noexcept
{
    // A non-finite sample would stay in the pre low-pass and the DC blocker for good.
    if (! std::isfinite (x))
        x = 0.0;

    lp += lpCoef * (x - lp);
    const double hi = x - lp;

    const double v = velk::fastTanh (0.6 * lp) / 0.6 + hi;
    const double w = (velk::fastTanh (0.1 * v + 0.25) - kTanhBias) / (0.1 * kSlope);

    double y = w - dcIn + dcPole * dcOut;
    dcIn = w;
    dcOut = y;

    if (lpfOn)
        y = lpf.process (y);
    return y;
}

} // namespace yorv
