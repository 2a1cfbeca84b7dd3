#include "Band.h"

#include <algorithm>
#include <cmath>

namespace deess
{

namespace
{
constexpr double kPi = 3.14159265358979323846;

void designBandPass(Section& s, double w, double f, double widthHz) noexcept
{
    const double q = f / widthHz;
    const double alpha = std::sin(w) / (2.0 * q);
    const double norm = 1.0 / (1.0 + alpha);
    s.b0 = alpha * norm;
    s.b2 = -alpha * norm;
    s.a1 = -2.0 * std::cos(w) * norm;
    s.a2 = (1.0 - alpha) * norm;
}

double onePole(double seconds, double sampleRate) noexcept
{
    return 1.0 - std::exp(-1.0 / (seconds * sampleRate));
}

// A non-finite sample enters no state: it counts as silence.
double finiteOrZero(double x) noexcept
{
    return std::isfinite(x) ? x : 0.0;
}

void follow(double& env, double v, double attack, double release) noexcept
{
    env += (v - env) * (v > env ? attack : release);
}
} // namespace

void Band::design(double sampleRate, double centreHz, double detectorWidthHz, double cutWidthHz) noexcept
{
    fs = sampleRate;
    const double f = std::min(0.45 * sampleRate, centreHz);
    const double w = 2.0 * kPi * f / sampleRate;
    for (int c = 0; c < 2; ++c)
    {
        designBandPass(det[c], w, f, detectorWidthHz);
        designBandPass(cutA[c], w, f, cutWidthHz);
        designBandPass(cutB[c], w, f, cutWidthHz);
    }
}

void Band::setTimes(double sampleRate) noexcept
{
    attackCoef = onePole(0.0008, sampleRate);
    releaseCoef = onePole(0.030, sampleRate);
    cutUpCoef = onePole(0.0005, sampleRate);
    cutDownCoef = onePole(0.045, sampleRate);
}

void Band::process(const double* key, double* audio, int numChannels, double amountDb, bool enabled) noexcept
{
    const int nch = numChannels == 1 ? 1 : 2;

    double r = -104.0;
    if (numChannels > 0)
    {
        double best = -120.0;
        for (int c = 0; c < nch; ++c)
        {
            const double k = finiteOrZero(key[c]);
            const double y = det[c].run(k);
            follow(bandEnv[c], std::abs(y), attackCoef, releaseCoef);
            follow(fullEnv[c], std::abs(k), attackCoef, releaseCoef);
            double rc = -120.0;
            if (fullEnv[c] > 3e-4)
                rc = std::max(-120.0, 20.0 * std::log10(std::max(1e-12, bandEnv[c] / fullEnv[c])));
            best = std::max(best, rc);
        }
        r = best + 16.0;
    }

    const double depth = enabled ? 1.0 - std::pow(10.0, -amountDb / 40.0) : 0.0;
    const double target = std::clamp(r / 10.0, 0.0, 1.0) * depth;
    cut += (target - cut) * (target > cut ? cutUpCoef : cutDownCoef);

    if (numChannels > 0)
    {
        for (int c = 0; c < nch; ++c)
        {
            double x = finiteOrZero(audio[c]);
            x -= cut * cutA[c].run(x);
            x -= cut * cutB[c].run(x);
            audio[c] = x;
        }
    }

    peak = std::max(peak, -40.0 * std::log10(std::max(1e-12, 1.0 - cut)));
}

void Band::clearState() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        det[c].clear();
        cutA[c].clear();
        cutB[c].clear();
        bandEnv[c] = 0.0;
        fullEnv[c] = 0.0;
    }
    cut = 0.0;
    peak = 0.0;
}

} // namespace deess
