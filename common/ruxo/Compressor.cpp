/*
 * Derives the values the header's inline frame code reads: dial times, one-pole coefficients,
 * linear gains and knee feet. prepare must run before processing, because it sets the sample rate
 * and everything scaled by it. setParams stores gain and mix targets, which process then
 * approaches by smoothing. The gain and log updates record the value they were computed from, so
 * process repeats them only after a change.
 */
#include "ruxo/Compressor.h"
#include "dsp/OnePole.h"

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
    // Exponential from 0.8 ms at dial 1 to 0.8 ms * 0.025 = 20 µs at dial 7.
    return 0.0008 * std::pow(0.025, (std::min(dial, 7.0) - 1.0) / 6.0);
}

double Compressor::releaseTime(double dial)
{
    if (dial < 1.0)
        return 1.1;
    // Dial 7 gives 1.1 s / 22 = 50 ms.
    return 1.1 * std::pow(1.0 / 22.0, (std::min(dial, 7.0) - 1.0) / 6.0);
}

Compressor::Compressor(ReleaseLaw law) : releaseLaw(law)
{
    // 1e-9 (about 9e-9 dB) below the foot: far more than the level's rounding error.
    for (int r = 0; r < 5; ++r)
        kneeFoot[r] = std::pow(10.0, (kThr[r] - kKnee[r] / 2.0) / 20.0) * (1.0 - 1e-9);
}

void Compressor::updateInputGain()
{
    gInDb = curInputDb;
    gIn = std::pow(10.0, curInputDb / 20.0);
}

void Compressor::updateOutputGain()
{
    gOutDb = curOutputDb;
    gOut = std::pow(10.0, curOutputDb / 20.0);
}

void Compressor::updateLogKeep()
{
    logKeep = std::log(1.0 - releaseCoef);
    // The stretch is at least 1, so dividing by it only moves logKeep closer to 0; one test here
    // covers each program value.
    smallKeep = logKeep >= -velk::kExpSmallLimit;
    cRReleaseCoef = releaseCoef;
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

    // Start on the targets, so the first frames after prepare do not glide.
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
    // Must be compared before the members are overwritten below.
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

} // namespace ruxo
