#pragma once

#include "meq/Biquad.h"

#include <vector>

namespace tirn
{
using Biquad = meq::Biquad;

// tanh to within a few units of double precision at a fraction of libm's
// cost: an odd series near 0, where the exponential form would cancel, and
// 1 - 2 / (e^2x + 1) elsewhere (exactly +-1 for large |x|).
double tanhOf (double x) noexcept;

// The mix bus finisher's signal path, one frame of one or two channels at a
// time: input gain, pre-EQ, tone tilt, a linked three-band compressor (Linkwitz-
// Riley split at 150 Hz and 3.5 kHz), saturation with a 5 kHz exciter, make-up,
// side widening and a look-ahead peak limiter at -0.3 dBFS, then output gain.
// Almost everything follows the Amount macro (0 to 200 %).
// One second-order section run on two channels at once: shared coefficients
// (normalised by a0), a state pair per channel, transposed direct form II.
struct StereoSection
{
    using Pair = double __attribute__ ((vector_size (16)));

    Pair b0 { 1.0, 1.0 }, b1 {}, b2 {}, a1 {}, a2 {};
    Pair z1 {}, z2 {};

    Pair process (Pair x) noexcept
    {
        const Pair y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    void clear() noexcept { z1 = z2 = Pair {}; }

    // Takes a designed section's coefficients for both channels; states stay.
    void take (const Biquad& s) noexcept
    {
        b0 = Pair { s.b0, s.b0 };
        b1 = Pair { s.b1, s.b1 };
        b2 = Pair { s.b2, s.b2 };
        a1 = Pair { s.a1, s.a1 };
        a2 = Pair { s.a2, s.a2 };
    }
};

class Engine
{
public:
    using Pair = StereoSection::Pair;

    struct Targets
    {
        double inputDb = 0.0;
        double outputDb = 0.0;
        double amount = 100.0;  // percent
        double lowDb = 0.0;
        double midDb = 0.0;
        double highDb = 0.0;
        bool externalKey = false;
    };

    static constexpr double kCeiling = 0.9660508789898133;  // -0.3 dBFS

    // Takes `initial` as both target and current value; sizes the rings,
    // which delay the limited signal by ringDelayFrames (at least the look-ahead;
    // by default the look-ahead itself; 0: no ring). Allocates; call outside
    // rendering.
    void prepare (double sampleRate, int lookaheadFrames, const Targets& initial, int ringDelayFrames = 0);

    // Clears every filter, envelope, limiter and ring state; targets,
    // smoothed values and coefficients stay.
    void reset() noexcept;

    // Designs every section from `current` and the rate; states stay.
    void updateFilters() noexcept;

    // One frame of one or two channels, in place. A mono frame runs channel
    // 0 and skips the widening.
    void process (double* frame, int numChannels) noexcept;

    // Largest band and limiter reductions (positive dB) since the last call.
    void takeMeters (double* bandGr, double& limiterGr) noexcept;

    // The computed reduction of each band at the last frame, dB.
    double bandGrDb[3] = { 0.0, 0.0, 0.0 };

    Targets target;
    Targets current;

    double getRate() const noexcept { return fs; }
    int getLookahead() const noexcept { return lookahead; }
    int getDelay() const noexcept { return delayFrames; }

    // The most the last frame's output could reach: the ceiling times the
    // output gain.
    double outputCeiling() const noexcept { return kCeiling * k.gOut; }
    double getLimiterGain() const noexcept { return limGain; }

private:
    void tick() noexcept;
    void designControlled() noexcept;  // the sections `current` moves
    void cacheControls() noexcept;

    // Low, mid and high bands of x through the 150 Hz / 3.5 kHz split; the
    // low band passes the 3.5 kHz all-pass so the three sum to an all-pass.
    void split (Pair x, Pair* bands) noexcept;

    double fs = 88200.0;
    StereoSection pre[3];    // low shelf 100 Hz, bell 1 kHz, high shelf 10 kHz
    StereoSection tilt[3];   // low shelf 70 Hz, bell 350 Hz, high shelf 9 kHz
    StereoSection exciterHp; // 5 kHz high-pass
    StereoSection splitter[9];  // LP 150 x2, HP 150 x2, LP 3.5k x2, HP 3.5k x2, AP 3.5k
    Biquad sideHp;              // 200 Hz high-pass of the side signal
    std::vector<double> delay[2];  // look-ahead rings, one slot per frame of delay
    int delayIndex = 0;
    int delayFrames = 0;

    double tickCoeff = 0.0;
    double bandEnv[3] = { 0.0, 0.0, 0.0 };
    double bandAttack[3] = { 0.0, 0.0, 0.0 };
    double bandRelease[3] = { 0.0, 0.0, 0.0 };
    double limGain = 1.0;
    double limGrMean = 0.0;
    double limGainMin = 1.0;  // lowest limiter gain since the meters were taken
    double bandGrMax[3] = { 0.0, 0.0, 0.0 };
    double limReleaseFast = 0.0;
    double limReleaseSlow = 0.0;
    double limMeanCoeff = 0.0;
    double limAttack = 0.0;
    int lookahead = 1;
    int tickCounter = 0;

    // What the sections were last designed for, so a settled glide skips it.
    Targets designed;
    bool designedOnce = false;

    // Per-tick values derived from `current`.
    struct Controls
    {
        double a = 1.0;
        double gIn = 1.0, gOut = 1.0, makeup = 1.0;
        double threshold[3] = { 0.0, 0.0, 0.0 };  // dBFS
        double kneeFloor[3] = { 0.0, 0.0, 0.0 };  // linear level just below threshold - 5 dB
        double slope = 0.0;
        double drive = 1.0, blend = 0.0, exciter = 0.0, widen = 0.0;
        bool active = true;
    } k;
};
} // namespace tirn
