#pragma once

#include "meq/Biquad.h"

namespace nubra
{
using Biquad = meq::Biquad;

// The biased tanh shaper: 0 at 0 with unit slope; k sets how early it saturates.
double triode (double x, double k) noexcept;

// The program equalizer: drive, bass shaping with a compressor on the added
// bass, the 900 Hz dip and the high-passed saturation set by Process, the
// level-dependent LC-EQ band, then (stereo) the side expander and the mono
// maker, and the output gain. Controls glide at a 32-frame control rate.
class Engine
{
public:
    struct Controls
    {
        double drive = 0.0;      // dB
        double bassSound = 0.0;  // -10 (soft) ... 10 (tight)
        double bassComp = 0.0;   // 0 ... 10
        double tune = 22000.0;   // Hz
        double process = 0.0;    // 0 ... 10
        double lcFreq = 5000.0;  // Hz
        double intensity = 0.0;  // 0 ... 10
        double expander = 0.0;   // 0 ... 10
        double mono = 0.0;       // Hz, 0 = off
        double output = 0.0;     // dB

        bool operator== (const Controls& o) const noexcept;
    };

    Controls target;  // written by the processor every block

    // Sets the rate and the targets, jumps the controls to them, designs the
    // filters and clears the state.
    void prepare (double sampleRate, const Controls& targets);

    // Clears filter states, envelopes and the control tick; keeps the rate,
    // controls and coefficients.
    void reset() noexcept;

    // Designs every section from the current controls.
    void updateFilters() noexcept;

    // Transforms one frame of one or two channels in place.
    void process (double* frame, int numChannels) noexcept;

    // Bass-compressor gain reduction (dB) of the last frame.
    double bassGainReduction() const noexcept { return bassGrDb; }
    const Controls& currentControls() const noexcept { return current; }
    double sampleRate() const noexcept { return fs; }

private:
    struct Channel
    {
        Biquad bassBoost, bassCut, tuneHpf, dip, lcBand;
        double lcEnv = 0.0;
    };

    void controlTick() noexcept;

    double fs = 88200.0;
    Controls current;
    Channel channel[2];
    Biquad sideHpf, monoHpf1, monoHpf2;
    double bassAtk = 0.0, bassRel = 0.0;
    double lcAtk = 0.0, lcRel = 0.0;
    double smoothCoef = 0.0;
    double tickGlide = 0.0;  // 32 frames of smoothCoef at once
    double bassEnv = 0.0;
    double bassGrDb = 0.0;
    int tick = 0;
    bool jumpPending = false;  // the first tick after prepare jumps to the targets

    // What the filters were last designed for, so an unchanged tick skips it.
    Controls designed;
    double designedRate = 0.0;
    // Gains of the current drive and output.
    double driveGain = 1.0, outputGain = 1.0;
};
} // namespace nubra
