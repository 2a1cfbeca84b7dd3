#include "Band.h"
#include "dsp/OnePole.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace deess
{

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Band-to-full ratios safely below the window's -16 dB and above its -6 dB
// (the margins keep the logarithm's rounding on the right side).
constexpr double kNoCutRatio = 0.15848931924611134 * (1.0 - 1e-9);    // 10^(-16/20)
constexpr double kFullCutRatio = 0.50118723362727224 * (1.0 + 1e-9);  // 10^(-6/20)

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
    attackCoef = velk::onePoleCoefficient(0.0008, sampleRate);
    releaseCoef = velk::onePoleCoefficient(0.030, sampleRate);
    cutUpCoef = velk::onePoleCoefficient(0.0005, sampleRate);
    cutDownCoef = velk::onePoleCoefficient(0.045, sampleRate);
}

void Band::process(const double* key, double* audio, int numChannels, double amountDb, bool enabled) noexcept
{
    const int nch = numChannels == 1 ? 1 : 2;

    // The ratio law is monotonic, so the loudest channel's ratio decides, and
    // outside the 10 dB window the target is known without a logarithm.
    double trigger = 0.0;
    if (numChannels > 0)
    {
        bool audible = false;
        double ratio = 0.0;
        for (int c = 0; c < nch; ++c)
        {
            const double k = finiteOrZero(key[c]);
            const double y = det[c].run(k);
            follow(bandEnv[c], std::abs(y), attackCoef, releaseCoef);
            follow(fullEnv[c], std::abs(k), attackCoef, releaseCoef);
            if (fullEnv[c] > 3e-4)
            {
                audible = true;
                ratio = std::max(ratio, bandEnv[c] / fullEnv[c]);
            }
        }
        if (audible && ratio > kNoCutRatio)
        {
            if (ratio > kFullCutRatio)
                trigger = 1.0;
            else
            {
                const double r = std::max(-120.0, 20.0 * std::log10(std::max(1e-12, ratio))) + 16.0;
                trigger = std::clamp(r / 10.0, 0.0, 1.0);
            }
        }
    }

    const double target = trigger * (enabled ? depthFor(amountDb) : 0.0);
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

    raisePeak();
}

double Band::depthFor(double amountDb) noexcept
{
    if (amountDb != depthAmountDb)
    {
        depthAmountDb = amountDb;
        depth = 1.0 - std::pow(10.0, -amountDb / 40.0);
    }
    return depth;
}

void Band::raisePeak() noexcept
{
    if (peak != meterPeak)   // the owner took the peak: nothing is known about it any more
        meterCut = -std::numeric_limits<double>::infinity();
    if (cut > meterCut)
    {
        peak = std::max(peak, -40.0 * std::log10(std::max(1e-12, 1.0 - cut)));
        meterCut = cut;
        meterPeak = peak;
    }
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
    meterCut = 0.0;
    meterPeak = 0.0;
}

} // namespace deess
