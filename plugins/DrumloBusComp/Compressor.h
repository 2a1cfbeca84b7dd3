#pragma once

#include "meq/Biquad.h"

namespace buscomp
{
using Biquad = meq::Biquad;

static constexpr double kRatios[3] = { 2.0, 4.0, 10.0 };
static constexpr double kAttacks[6] = { 0.0001, 0.0003, 0.001, 0.003, 0.01, 0.03 };  // seconds
static constexpr double kReleases[5] = { 0.1, 0.3, 0.6, 1.2, -1.0 };  // seconds; the last marks Auto

struct Params
{
    double thresholdDb = 0.0;  // above -18 dBFS
    int ratioIndex = 1;
    int attackIndex = 3;
    int releaseIndex = 4;      // above 3: automatic release
    double makeupDb = 0.0;
    double hpfHz = 0.0;        // detector high-pass; 0 is off
    double mix = 1.0;          // wet share
    bool compIn = true;
};

// Feed-forward, stereo-linked VCA bus compressor at the host rate: stepped
// ratio, attack and release (or Auto), a soft knee, a fourth-order detector
// high-pass, a second harmonic that grows with the gain reduction, a DC
// blocker, mix and Comp In. No look-ahead, no latency.
class Compressor
{
public:
    // Called at the start of every block (and before prepare).
    void setParams (const Params& p) noexcept;

    // Rate, fixed coefficients and smoothed values; designs the filter and
    // clears every state.
    void prepare (double sampleRate) noexcept;

    // Designs the four detector sections for filterHz; their states stay.
    void updateFilter() noexcept;

    void process (double* frame, int numChannels) noexcept;

    // Target gain reduction (dB, 0 or more) for an overshoot in dB.
    static double staticCurve (double overshootDb, int ratioIndex) noexcept;

    // Largest gain reduction since the last call, dB.
    double takeMaxGr() noexcept
    {
        const double m = maxGr;
        maxGr = 0.0;
        return m;
    }

    double getGr() const noexcept { return gr; }
    double getFilterHz() const noexcept { return filterHz; }
    double getSmoothMix() const noexcept { return smoothMix; }

private:
    void updateKneeFloor() noexcept;

    double fs = 48000.0;
    Params params;
    double filterHz = 0.0;
    Biquad hp[2][2];
    double env = 0.0;
    double gr = 0.0;
    double slow = 0.0;
    double maxGr = 0.0;
    double attackCoef = 0.0;
    double releaseCoef = 0.0;
    double detectorCoef = 0.0;
    double autoFastCoef = 0.0;
    double slowFallCoef = 0.0;
    double slowRiseCoef = 0.0;
    double smoothCoef = 0.0;
    double smoothThreshold = 0.0;
    double smoothMakeup = 0.0;
    double smoothMix = 1.0;
    double dcIn[2] = { 0.0, 0.0 };
    double dcOut[2] = { 0.0, 0.0 };
    double kneeFloor = 0.0;    // envelope at or below which the target is 0
    double lastGainDb = 0.0;   // the gain last converted, and its value
    double lastGain = 1.0;
};
} // namespace buscomp
