#include "ruxo/Compressor.h"
#include "dsp/OnePole.h"
#include "dsp/FastMath.h"

#include <algorithm>
#include <cmath>

namespace ruxo
{

namespace
{
constexpr double kTwoPi = 6.283185307179586476925286766559;
} // namespace

double Compressor::attackTime(double dial)
{
    if (dial < 1.0)
        return 0.0008;
    return 0.0008 * std::pow(0.025, (std::min(dial, 7.0) - 1.0) / 6.0);
}

double Compressor::releaseTime(double dial)
{
    if (dial < 1.0)
        return 1.1;
    return 1.1 * std::pow(1.0 / 22.0, (std::min(dial, 7.0) - 1.0) / 6.0);
}

double Compressor::ruxoColour(double x, double d)
{
    static const double tb = velk::fastTanh(0.15);
    return (velk::fastTanh(4.0 * d * x + 0.15) - tb) / ((1.0 - tb * tb) * 4.0 * d);
}

void Compressor::updateTimeCoefs()
{
    const int all = ratioIndex == 4 ? 1 : 0;
    attackCoef = velk::onePoleCoefficient(attackTime(attack) * kAttackFactor[all], fs);
    releaseCoef = velk::onePoleCoefficient(releaseTime(release) * kReleaseFactor[all], fs);
}

void Compressor::prepare(double sampleRate)
{
    fs = sampleRate;
    smoothCoef = velk::onePoleCoefficient(0.02, fs);
    detReleaseCoef = velk::onePoleCoefficient(0.002, fs);
    programUpCoef = velk::onePoleCoefficient(1.5, fs);
    programDownCoef = velk::onePoleCoefficient(4.0, fs);
    allAttackCoef = velk::onePoleCoefficient(0.004, fs);
    lpCoef = 1.0 - std::exp(-kTwoPi * 100.0 / fs);
    dcPole = std::exp(-kTwoPi * 6.0 / fs);

    curInputDb = inputDb;
    curOutputDb = outputDb;
    curMix = on ? mix : 0.0;

    updateTimeCoefs();
    reset();
}

void Compressor::setParams(double newInputDb, double newOutputDb, double newAttack,
                           double newRelease, int newRatioIndex, double newMix, bool newOn)
{
    const int r = std::clamp(newRatioIndex, 0, 4);
    const bool timesMoved = std::abs(newAttack - attack) > 1e-6
                            || std::abs(newRelease - release) > 1e-6
                            || r != ratioIndex;

    inputDb = newInputDb;
    outputDb = newOutputDb;
    attack = newAttack;
    release = newRelease;
    ratioIndex = r;
    mix = std::clamp(newMix, 0.0, 1.0);
    on = newOn;

    if (timesMoved)
        updateTimeCoefs();
}

void Compressor::reset()
{
    env = 0.0;
    gr = 0.0;
    allEnv = 0.0;
    program = 0.0;
    grPeak = 0.0;
    for (int i = 0; i < 2; ++i)
    {
        lp[i] = 0.0;
        dcIn[i] = 0.0;
        dcOut[i] = 0.0;
    }
}

void Compressor::process(double* frame, int numChannels)
{
    const int n = std::min(numChannels, 2);

    curInputDb += (inputDb - curInputDb) * smoothCoef;
    curOutputDb += (outputDb - curOutputDb) * smoothCoef;
    curMix += ((on ? mix : 0.0) - curMix) * smoothCoef;

    if (curInputDb != gInDb)
    {
        gInDb = curInputDb;
        gIn = std::pow(10.0, curInputDb / 20.0);
    }

    // A non-finite sample counts as silence, so it never reaches the detector
    // or the colour filters. A finite one that overflows under the drive does
    // the same.
    double dry[2] = { 0.0, 0.0 };
    double x[2] = { 0.0, 0.0 };
    double f = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double in = frame[i];
        if (std::isfinite(in))
        {
            dry[i] = in;
            const double driven = in * gIn;
            x[i] = std::isfinite(driven) ? driven : 0.0;
        }
        f = std::max(f, std::abs(x[i]));
    }

    if (f > env)
        env = f;
    else
        env += (f - env) * detReleaseCoef;

    const int r = ratioIndex;
    const double level = velk::gainToDb(std::max(1e-12, env));
    const double o = level - kThr[r];
    const double w = kKnee[r];
    const double slope = 1.0 - 1.0 / kRatio[r];
    double s = 0.0;
    if (o > w / 2.0)
        s = o * slope;
    else if (o > -w / 2.0)
        s = slope * (o + w / 2.0) * (o + w / 2.0) / (2.0 * w);

    if (program != cRProgram || releaseCoef != cRReleaseCoef)
    {
        // The program moves every sample, the release coefficient rarely:
        // (1 - c)^(1 / stretch) as exp (log (1 - c) / stretch).
        if (releaseCoef != cRReleaseCoef)
            logKeep = std::log(1.0 - releaseCoef);
        cRProgram = program;
        cRReleaseCoef = releaseCoef;
        const double stretch = 1.0 + 1.2 * program;
        cR = releaseLaw == ReleaseLaw::Power ? 1.0 - std::exp(logKeep / stretch)
                                             : releaseCoef / stretch;
    }

    gr += (s - gr) * (s > gr ? attackCoef : cR);

    double e = 0.0;
    if (r == 4)
    {
        const double c2 = s > allEnv ? allAttackCoef : cR;
        allEnv += (s - allEnv) * c2;
        gr = 0.6 * gr + 0.4 * 1.04 * allEnv;
        e = 0.45;
    }

    if (s > 6.0)
        program += (1.0 - program) * programUpCoef;
    else
        program += (0.0 - program) * programDownCoef;

    grPeak = std::max(grPeak, gr);

    const double g = velk::dbToGain(-gr);
    if (curOutputDb != gOutDb)
    {
        gOutDb = curOutputDb;
        gOut = std::pow(10.0, curOutputDb / 20.0);
    }
    const double d = std::max(1e-4, e + 0.004 * std::min(gr, 20.0) + 0.015);

    for (int i = 0; i < n; ++i)
    {
        const double y = ruxoColour(x[i] * g, d);
        lp[i] += (y - lp[i]) * lpCoef;
        const double z = y + 0.35 * (velk::fastTanh(1.2 * lp[i]) / 1.2 - lp[i]);
        const double wet = z - dcIn[i] + dcPole * dcOut[i];
        dcIn[i] = z;
        dcOut[i] = wet;

        const double out = dry[i] + (wet * gOut - dry[i]) * curMix;
        frame[i] = std::isfinite(out) ? out : 0.0;
    }
}

} // namespace ruxo
