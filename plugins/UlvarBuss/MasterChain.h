#pragma once

#include "StereoField.h"
#include "UlvarParams.h"

#include <limits>

namespace ulvar
{

// The master chain for one or two channels in double precision: stereo field
// (when placed first), compressor with parallel blend, transformer colour,
// limiter with soft clipper, stereo field (when placed last), output gain and
// the on/off crossfade against the untouched input.
class Processor
{
public:
    // Sets every coefficient for the rate, puts the smoothers on their
    // targets and clears every state. Call setParams first.
    void prepare (double sampleRate) noexcept;

    // Takes the block's parameters; filters are redesigned only on change.
    void setParams (const Params& params) noexcept;

    // Clears the signal states and the meter maxima; coefficients, designs
    // and smoothers stay.
    void reset() noexcept;

    // Designs the transformer's tone sections and drive from p.
    void designColour() noexcept;

    // One frame of numChannels (1 or 2) samples, in place.
    void process (double* frame, int numChannels) noexcept;

    // Largest gain reductions (dB) since the owner last took them.
    double grCompMax = 0.0;
    double grLimMax = 0.0;

    // The most the last frame's output could reach with the limiter in and
    // the chain on: the ceiling times the output gain and the stereo field's
    // lift when the field runs last; none otherwise.
    double outputCeiling (int numChannels) const noexcept
    {
        // Nearly off, the untouched input is mixed in: no ceiling then.
        if (! p.limitOn || onS < 1.0 - 1e-6)
            return std::numeric_limits<double>::infinity();
        const double lift = numChannels >= 2 && ! p.fieldPre ? field.lift() : 1.0;
        return ceiling * outGain * lift;
    }

    // Smoothed compressor gain reduction of detector 0 or 1, dB.
    double gainReduction (int detector) const noexcept { return gr[detector]; }

private:
    void compress (double s0, double s1, bool stereo, double& y0, double& y1) noexcept;
    double colour (double y, int channel) noexcept;
    void limit (double& y0, double& y1, bool stereo) noexcept;
    void updateTimeConstants() noexcept;

    double fs = 96000.0;
    double kSmooth = 0.01;
    double kRms = 0.001;
    double kLow = 0.01;
    double dcPole = 0.999;
    double drive = 1.0;
    double limAttackA = 1.0, limReleaseA = 0.001;
    double limReleaseB = 0.0001, limAttackB = 0.001;
    double limEnv[2] = { 0.0, 0.0 };
    double ms[2] = { 0.0, 0.0 };
    double gr[2] = { 0.0, 0.0 };
    double fbMem[2] = { 0.0, 0.0 };
    double low[2] = { 0.0, 0.0 };
    double dcX[2] = { 0.0, 0.0 };
    double dcY[2] = { 0.0, 0.0 };
    double gainS = 0.0;
    double wetS = 1.0;
    double outS = 0.0;
    double onS = 1.0;
    Biquad detHpf[2];
    Biquad colourEq[2];
    StereoField field;
    Params p;

    // Derived from p and fs whenever either changes.
    double attackCoef = 0.001;
    double releaseCoef = 0.0001;
    double shaperGain = 1.0;   // the transformer's k
    double shaperNorm = 1.0;   // 1 / ((1 - tanh^2 (bias)) k)
    double ceiling = 0.891;    // 10^(limit / 20)
    double makeUpDb = 0.0, makeUp = 1.0;   // gainS and its gain, last computed
    double outDb = 0.0, outGain = 1.0;     // outS and its gain, last computed
};

} // namespace ulvar
