/*
 * Derives one gain reduction from the louder channel and applies it to both. setParams and prepare
 * set the coefficients and the detector filter; process then runs once per sample frame, from
 * bounded input through high-pass, envelope, staticCurve and attack/release smoothing to gain,
 * harmonic, DC blocker and mix. prepare leaves the attack and release coefficients alone, so after
 * a rate change setParams has to run again before process.
 */
#include "Compressor.h"

#include "dsp/InputBound.h"
#include "meq/Cookbook.h"

#include <algorithm>
#include <cmath>

namespace buscomp
{
namespace
{
constexpr double kLn10Over20 = 0.11512925464970228;
constexpr double kLnToDb = 8.685889638065035;  // 20 / ln 10

// Share of the remaining distance a one-pole smoother covers per sample. For 0.0003 s at 48 kHz it
// is 1 - exp(-1 / 14.4), about 0.067. The lower limit on the time avoids a division by zero.
double coefficient (double seconds, double fs) noexcept
{
    return 1.0 - std::exp (-1.0 / (std::max (1.0e-6, seconds) * fs));
}

int clampIndex (int i, int last) noexcept
{
    return std::clamp (i, 0, last);
}
} // namespace

void Compressor::setParams (const Params& p) noexcept
{
    if (std::abs (p.hpfHz - params.hpfHz) > 0.01)
    {
        filterHz = p.hpfHz;
        updateFilter();
    }
    params = p;
    updateKneeFloor();
    attackCoef = coefficient (kAttacks[clampIndex (p.attackIndex, 5)], fs);
    if (p.releaseIndex <= 3)
        releaseCoef = coefficient (kReleases[clampIndex (p.releaseIndex, 4)], fs);
}

void Compressor::prepare (double sampleRate) noexcept
{
    fs = sampleRate;
    detectorCoef = coefficient (0.0003, fs);
    autoFastCoef = coefficient (0.08, fs);
    slowFallCoef = coefficient (1.5, fs);
    slowRiseCoef = coefficient (0.4, fs);
    smoothCoef = coefficient (0.02, fs);

    // The smoothers start on their targets, so nothing glides in from old values.
    filterHz = params.hpfHz;
    smoothMix = params.compIn ? params.mix : 0.0;
    smoothThreshold = params.thresholdDb;
    smoothMakeup = params.makeupDb;
    updateKneeFloor();
    updateFilter();

    for (auto& channel : hp)
        for (auto& s : channel)
            s.clear();
    env = gr = slow = maxGr = 0.0;
    dcIn[0] = dcIn[1] = dcOut[0] = dcOut[1] = 0.0;
}

// The envelope below which no threshold this block can reach gives any
// reduction: the smoothed threshold moves from where it stands toward the
// parameter, so the lower of the two bounds it.
void Compressor::updateKneeFloor() noexcept
{
    // Ratio 4 gives a 3 dB knee; with the threshold at 0 the floor lies at -19.5 dB, an envelope
    // of about 0.106.
    const double w = 6.0 / std::sqrt (kRatios[clampIndex (params.ratioIndex, 2)]);
    const double lowest = std::min (smoothThreshold, params.thresholdDb) - 18.0 - w / 2.0;
    kneeFloor = std::exp (lowest * kLn10Over20) * 0.999999;
}

void Compressor::updateFilter() noexcept
{
    if (filterHz > 1.0)
    {
        const double f = filterHz < 5.0 ? 5.0 : std::min (filterHz, 0.45 * fs);
        // Q 0.5412 and 1.3065: a fourth-order Butterworth high-pass together.
        meq::designHighPass (hp[0][0], f, fs, 1.0824);
        meq::designHighPass (hp[0][1], f, fs, 2.613);
    }
    else
    {
        hp[0][0].setCoefficients (1.0, 0.0, 0.0, 0.0, 0.0);
        hp[0][1].setCoefficients (1.0, 0.0, 0.0, 0.0, 0.0);
    }
    hp[1][0].copyCoefficients (hp[0][0]);
    hp[1][1].copyCoefficients (hp[0][1]);
}

double Compressor::staticCurve (double o, int ratioIndex) noexcept
{
    const double r = kRatios[clampIndex (ratioIndex, 2)];
    const double w = 6.0 / std::sqrt (r);
    const double s = 1.0 - 1.0 / r;
    // For ratio 4, s is 0.75 and w is 3: the parabola gives 0.28 dB at o = 0 and 1.125 dB at o =
    // 1.5, where the straight line takes over without a step.
    if (o > w / 2.0)
        return s * o;
    if (o > -w / 2.0)
        return s * (o + w / 2.0) * (o + w / 2.0) / (2.0 * w);
    return 0.0;
}

void Compressor::process (double* frame, int numChannels) noexcept
{
    const int n = std::clamp (numChannels, 0, 2);

    smoothThreshold += (params.thresholdDb - smoothThreshold) * smoothCoef;
    smoothMakeup += (params.makeupDb - smoothMakeup) * smoothCoef;
    // With compIn off the output switches to the input at once, while this share falls to 0, so
    // that switching back fades the wet path in.
    const double m = params.compIn ? params.mix : 0.0;
    smoothMix += (m - smoothMix) * smoothCoef;

    // A non-finite sample would stay in the filter and DC-blocker states for
    // good, and one beyond +40 dBFS hold them for seconds: the detector and the
    // wet path take the bounded sample, the dry path the input.
    double x[2] = { 0.0, 0.0 };
    for (int c = 0; c < n; ++c)
        x[c] = std::isfinite (frame[c]) ? frame[c] : 0.0;

    double det = 0.0;
    const bool filtered = filterHz > 1.0;
    for (int c = 0; c < n; ++c)
    {
        const double b = velk::clampToInputBound (x[c]);
        const double v = filtered ? hp[c][1].process (hp[c][0].process (b)) : b;
        det = std::max (det, std::abs (v));
    }

    if (det > env)
        env = det;
    else
        env += (det - env) * detectorCoef;

    double t = 0.0;
    if (env > kneeFloor)
    {
        // An envelope of 0.5 is -6 dB; at threshold 0 that is 12 dB over, and ratio 4 asks for
        // about 9 dB.
        const double o = kLnToDb * std::log (std::max (env, 1.0e-12)) - (smoothThreshold - 18.0);
        t = staticCurve (o, params.ratioIndex);
    }

    if (params.releaseIndex <= 3)
    {
        gr += (t - gr) * (t > gr ? attackCoef : releaseCoef);
    }
    else
    {
        const double fast = gr + (t - gr) * (t > gr ? attackCoef : autoFastCoef);
        slow += (t - slow) * (t > slow ? slowRiseCoef : slowFallCoef);
        // Auto release: a short peak hardly lifts slow, so gr falls back at the fast rate; long
        // reduction lifts slow, which then holds gr up and lets it go over seconds.
        gr = fast < t ? fast : std::max (fast, slow);
    }
    maxGr = std::max (maxGr, gr);

    const double gainDb = smoothMakeup - gr;
    if (gainDb != lastGainDb)
    {
        lastGainDb = gainDb;
        lastGain = std::exp (gainDb * kLn10Over20);
    }
    const double g = lastGain;
    const double k = 0.004 + 0.0008 * gr;

    for (int c = 0; c < n; ++c)
    {
        double y = g * velk::clampToInputBound (x[c]);
        // Squaring adds a constant offset along with the second harmonic, which is why the DC
        // blocker has to come after it.
        y = y + k * y * y;
        const double d = y - dcIn[c] + 0.9995 * dcOut[c];
        dcIn[c] = y;
        dcOut[c] = d;
        const double out = params.compIn ? x[c] + (d - x[c]) * smoothMix : x[c];
        frame[c] = std::isfinite (out) ? out : 0.0;
    }
}
} // namespace buscomp
