/*
 * Sets up the optical leveler around the per-sample step in its header. setParams stores targets
 * for drive and exponent, which step glides toward, and redesigns the emphasis shelves at once.
 * prepare derives the coefficients that depend on the rate and ends in reset, which snaps drive
 * and exponent to their targets, so setParams has to run before prepare for a start without a
 * glide.
 */
#include "OpticalCell.h"
#include "dsp/OnePole.h"
#include "dsp/FastMath.h"
#include "meq/Cookbook.h"

#include <algorithm>
#include <cmath>

namespace yorv
{

namespace
{
constexpr double kPi = 3.14159265358979323846;
} // namespace

void OpticalCell::setParams (double peak, bool limit, double emphasis) noexcept
{
    const double p = std::clamp (peak, 0.0, 100.0);
    if (p != peakSet)
    {
        peakSet = p;
        // The p / 3 factor fades the drive in from 0; without it the drive would jump to 10^-0.3 =
        // 0.5 just above p = 0. At p = 50 it is 10^(22 / 20) = 12.6.
        driveTarget = p <= 0.0 ? 0.0
                               : std::min (p / 3.0, 1.0) * std::pow (10.0, (0.56 * p - 6.0) / 20.0);
    }

    exponentTarget = limit ? 7.0 : 2.0;

    const double e = std::clamp (emphasis, 0.0, 100.0);
    if (std::abs (e - emphasisDesigned) > 1e-6)
    {
        designShelves (e);
        emphasisDesigned = e;
    }
}

void OpticalCell::designShelves (double emphasis) noexcept
{
    // RBJ high shelf, slope 1, 0 to +12 dB.
    const double A = std::pow (10.0, 0.12 * emphasis / 40.0);
    const double w0 = 2.0 * kPi * 3000.0 / fs;
    const double cw = std::cos (w0);
    const double alpha = std::sin (w0) / 2.0 * std::sqrt (2.0);
    const double sa = 2.0 * std::sqrt (A) * alpha;

    const double b0 = A * ((A + 1.0) + (A - 1.0) * cw + sa);
    const double b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cw);
    const double b2 = A * ((A + 1.0) + (A - 1.0) * cw - sa);
    const double a0 = (A + 1.0) - (A - 1.0) * cw + sa;
    const double a1 = 2.0 * ((A - 1.0) - (A + 1.0) * cw);
    const double a2 = (A + 1.0) - (A - 1.0) * cw - sa;

    // Both channels must get the same coefficients, as step runs both lanes on those of channel 0.
    for (auto& s : shelf)
        s.setCoefficients (b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0);
}

void OpticalCell::prepare (double sampleRate) noexcept
{
    fs = sampleRate;
    // Matches no exponent in use, so attackFor computes its coefficient again at the new rate.
    attackExponent = -1.0;
    envAttackCoef = velk::onePoleCoefficient (0.0005, fs);
    envReleaseCoef = velk::onePoleCoefficient (0.01, fs);
    fastReleaseCoef = velk::onePoleCoefficient (0.05, fs);
    memoryUpCoef = velk::onePoleCoefficient (2.0, fs);
    memoryDownCoef = velk::onePoleCoefficient (8.0, fs);
    driveCoef = velk::onePoleCoefficient (0.02, fs);
    exponentCoef = velk::onePoleCoefficient (0.05, fs);

    // High-pass at 30 Hz, Q 0.707.
    for (auto& h : hpf)
        meq::designHighPass (h, 30.0, fs, 1.414);

    // The shelves depend on the rate too; setParams ran just before, so this is the
    // current emphasis.
    if (emphasisDesigned >= 0.0)
        designShelves (emphasisDesigned);

    reset();
}

void OpticalCell::clearDetector() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        hpf[c].clear();
        shelf[c].clear();
    }
}

void OpticalCell::reset() noexcept
{
    env = fastGr = slowGr = memory = 0.0;
    prevOut[0] = prevOut[1] = 0.0;
    lastIn[0] = lastIn[1] = 0.0;
    lastGain[0] = lastGain[1] = 1.0;
    // Makes the next frame compute its gain from fastGr and slowGr instead of stepping on from the
    // last gain.
    untilExact = 0;
    clearDetector();
    drive = driveTarget;
    exponent = exponentTarget;
}

} // namespace yorv
