/*
 * Equalizes audio one frame at a time: the driven input of a channel feeds parallel filter paths
 * that are summed, then a stereo stage and the output gain follow. A frame counter runs a control
 * tick once in 32 frames, which moves the current controls towards the targets and redesigns the
 * filters if anything changed. Both channels share one bass-compressor envelope, so they receive
 * the same gain and the image stays in place. prepare() has to come first, because the envelope
 * and glide coefficients are zero until it has seen the sample rate.
 */
#include "NubraEngine.h"

#include "meq/Cookbook.h"

#include <algorithm>
#include <cmath>

namespace nubra
{
namespace
{
constexpr double kDbToNeper = 0.11512925464970228420;  // ln 10 / 20

double dbToGain (double db) noexcept { return std::exp (db * kDbToNeper); }

// tanh through one exponential; its absolute error (a few 1e-16) is far
// below anything a sample can carry.
double fastTanh (double x) noexcept
{
    // Extreme inputs stay finite: a huge x makes the exponential infinite and the result 1, a very
    // negative x makes it 0 and the result -1.
    return 1.0 - 2.0 / (std::exp (2.0 * x) + 1.0);
}

double coefficient (double seconds, double fs) noexcept
{
    // One-pole step size: after the given time an envelope has covered about 63 % of a jump. For
    // 0.002 s at 88200 Hz this gives about 0.00565 per frame.
    return 1.0 - std::exp (-1.0 / (seconds * fs));
}

// A user-set frequency: at least 10 Hz, at most the ceiling.
double limited (double f, double ceiling) noexcept
{
    // The ceiling matters at low rates: at 44100 Hz it is 19845 Hz, so a tune of 22000 is designed
    // at 19845.
    return f < 10.0 ? 10.0 : std::min (ceiling, f);
}
} // namespace

double triode (double x, double k) noexcept
{
    // The bias of 0.3 makes the curve lopsided. Taking off tanh (0.3) restores 0 at 0, and
    // dividing by k times the slope there gives unit slope. With k = 2 the output runs from about
    // -0.71 to 0.39. k must not be zero.
    static const double tb = std::tanh (0.3);
    static const double slope = 1.0 - tb * tb;
    return (fastTanh (k * x + 0.3) - tb) / (k * slope);
}

namespace
{
// triode (x, k) for a fixed k, with the division taken once.
template <int kTimesTen>
double triodeAt (double x) noexcept
{
    // The template argument is ten times k, since it has to be an integer: 20 means k = 2 and 15
    // means k = 1.5.
    static const double tb = std::tanh (0.3);
    static const double scale = 1.0 / (kTimesTen / 10.0 * (1.0 - tb * tb));
    return (fastTanh (kTimesTen / 10.0 * x + 0.3) - tb) * scale;
}
} // namespace

bool Engine::Controls::operator== (const Controls& o) const noexcept
{
    // Equality is exact, without tolerance, so a control that is still gliding counts as changed
    // and the filters follow it to its last step.
    return drive == o.drive && bassSound == o.bassSound && bassComp == o.bassComp && tune == o.tune
           && process == o.process && lcFreq == o.lcFreq && intensity == o.intensity && expander == o.expander
           && mono == o.mono && output == o.output;
}

void Engine::prepare (double sampleRate, const Controls& targets)
{
    fs = sampleRate;
    target = targets;
    bassAtk = coefficient (0.015, fs);
    bassRel = coefficient (0.2, fs);
    lcAtk = coefficient (0.002, fs);
    lcRel = coefficient (0.08, fs);
    smoothCoef = coefficient (0.03, fs);
    // What remains of a distance after 32 single steps is (1 - smoothCoef) to the 32nd power. At
    // 88200 Hz one tick therefore covers about 1.2 % of the way.
    tickGlide = 1.0 - std::pow (1.0 - smoothCoef, 32.0);
    current = target;
    // No real rate equals zero, so the next call cannot take the early return and designs every
    // filter.
    designedRate = 0.0;
    updateFilters();
    reset();
    // Targets that arrive after this (a host restoring a state once the
    // instance is prepared) are jumped to as well, at the first tick.
    jumpPending = true;
}

// A pending jump survives this call, so a reset straight after prepare() still lets the first tick
// jump.
void Engine::reset() noexcept
{
    for (auto& ch : channel)
    {
        for (auto* b : { &ch.bassBoost, &ch.bassCut, &ch.tuneHpf, &ch.dip, &ch.lcBand })
            b->clear();
        ch.lcEnv = 0.0;
    }
    sideHpf.clear();
    monoHpf1.clear();
    monoHpf2.clear();
    bassEnv = 0.0;
    bassGrDb = 0.0;
    // Zero makes the next frame run a control tick before it is filtered.
    tick = 0;
}

void Engine::updateFilters() noexcept
{
    driveGain = dbToGain (current.drive);
    outputGain = dbToGain (current.output);

    if (designedRate == fs && designed == current)
        return;

    // Keeps the design frequencies below half the sample rate.
    const double N = 0.45 * fs;
    const double p = current.process / 10.0;
    // Process scales the bass shaping, so Bass Sound does nothing while Process is 0. Bass Sound
    // -5 with Process 10 gives k = 0.5: a boost of 4.5 at 60 Hz and a cut of 1 at 160 Hz.
    const double k = std::abs (current.bassSound / 10.0) * p;
    const bool soft = current.bassSound < 0.0;

    auto& c0 = channel[0];
    if (soft)
    {
        meq::designPeak (c0.bassBoost, std::min (N, 60.0), fs, 0.7, 9.0 * k);
        meq::designPeak (c0.bassCut, std::min (N, 160.0), fs, 0.9, -2.0 * k);
    }
    else
    {
        meq::designPeak (c0.bassBoost, std::min (N, 110.0), fs, 1.4, 9.0 * k);
        meq::designPeak (c0.bassCut, std::min (N, 35.0), fs, 0.8, -4.0 * k);
    }
    meq::designHighPass (c0.tuneHpf, limited (current.tune, N), fs, 1.0);
    meq::designPeak (c0.dip, std::min (N, 900.0), fs, 0.6, -4.5 * p);
    meq::designBandPass (c0.lcBand, limited (current.lcFreq, N), fs, 3.2);

    // Channel 1 takes the same coefficients and keeps its own state.
    auto& c1 = channel[1];
    c1.bassBoost.copyCoefficients (c0.bassBoost);
    c1.bassCut.copyCoefficients (c0.bassCut);
    c1.tuneHpf.copyCoefficients (c0.tuneHpf);
    c1.dip.copyCoefficients (c0.dip);
    c1.lcBand.copyCoefficients (c0.lcBand);

    meq::designHighPass (sideHpf, std::min (N, 150.0), fs, 1.414);
    if (current.mono > 1.0)
    {
        meq::designHighPass (monoHpf1, limited (current.mono, N), fs, 1.414);
        // Two equal high-passes in series cut twice as steeply as one.
        monoHpf2.copyCoefficients (monoHpf1);
    }

    designed = current;
    designedRate = fs;
}

void Engine::controlTick() noexcept
{
    if (jumpPending)
    {
        jumpPending = false;
        current = target;
        updateFilters();
        tick = 32;
        return;
    }

    const double b = tickGlide;
    // Moves a fixed share of the remaining distance, so steps shrink as the target nears.
    auto glide = [b] (double& c, double t) { c += (t - c) * b; };
    glide (current.drive, target.drive);
    glide (current.bassSound, target.bassSound);
    glide (current.bassComp, target.bassComp);
    glide (current.process, target.process);
    glide (current.intensity, target.intensity);
    glide (current.expander, target.expander);
    glide (current.output, target.output);
    auto glideLog = [b] (double& c, double t)
    {
        // Gliding in the logarithm gives equal ratios per tick. The test keeps a settled value
        // untouched, because exp (log (c)) may round to a neighbour and force a redesign. Both
        // frequencies must be above zero.
        if (c != t)
            c = std::exp (std::log (c) + (std::log (t) - std::log (c)) * b);
    };
    glideLog (current.tune, target.tune);
    glideLog (current.lcFreq, target.lcFreq);
    // Not glided: 0 means off, and its logarithm is not finite.
    current.mono = target.mono;
    updateFilters();
    tick = 32;
}

void Engine::process (double* frame, int numChannels) noexcept
{
    if (tick-- <= 1)
        controlTick();

    const int n = std::min (numChannels, 2);
    const double g = driveGain;
    const double p = current.process / 10.0;
    const double q = current.intensity / 10.0;

    // One channel's main path w and added bass beta. Plain locals, not
    // arrays: a pair stored apart and read back at once stalls the CPU.
    auto channelPath = [&] (Channel& ch, double in, double& w, double& beta)
    {
        // A single NaN would stay in the recursive filters from then on, so it enters as silence.
        const double e = (std::isfinite (in) ? in : 0.0) * g;

        const double h = ch.bassCut.process (ch.bassBoost.process (e));
        // Keeps just what the two bass filters add, so that the compressor can turn it down
        // without touching the main path.
        beta = h - e;

        const double hp = ch.tuneHpf.process (e);
        // The high-pass runs even with Process at 0, so its state is current when the knob comes
        // up.
        const double t = p != 0.0 ? triodeAt<20> (hp) : 0.0;

        const double a = ch.dip.process (e);

        const double l = ch.lcBand.process (e);
        const double al = std::abs (l);
        ch.lcEnv += (al - ch.lcEnv) * (al > ch.lcEnv ? lcAtk : lcRel);
        // Quiet bands are lifted more: an envelope of 0.02 or above gives factor 1, 0.005 gives 2,
        // and about 0.0022 or less gives 3. The floor of 1e-6 prevents a division by zero.
        const double lc = q != 0.0 ? 1.2 * q * std::clamp (std::sqrt (0.02 / std::max (ch.lcEnv, 1e-6)), 1.0, 3.0) * l
                                   : 0.0;

        w = a + 1.4 * p * t + lc;
    };

    double w0 = 0.0, w1 = 0.0, beta0 = 0.0, beta1 = 0.0;
    if (n >= 1)
        channelPath (channel[0], frame[0], w0, beta0);
    if (n >= 2)
        channelPath (channel[1], frame[1], w1, beta1);
    // The louder channel drives the compressor; with one channel beta1 stays 0.
    const double m = std::max (std::abs (beta0), std::abs (beta1));

    bassEnv += (m - bassEnv) * (m > bassEnv ? bassAtk : bassRel);
    double gc = 1.0;
    if (current.bassComp > 0.01)
    {
        // Bass Comp 10 gives threshold -30 dB, ratio 8 and slope 0.875. An envelope of 0.1 is -20
        // dB, so o = 10 and the reduction is 8.75 dB.
        const double kc = current.bassComp / 10.0;
        const double threshold = -6.0 - 24.0 * kc;
        const double ratio = 1.0 + 7.0 * kc;
        const double o = 20.0 * std::log10 (std::max (bassEnv, 1e-12)) - threshold;
        const double slope = 1.0 - 1.0 / ratio;
        // The knee is 8 dB wide and joins smoothly: at o = 4 both formulas give 4 * slope, at o =
        // -4 the curve reaches 0.
        if (o > 4.0)
            bassGrDb = o * slope;
        else if (o > -4.0)
            bassGrDb = slope * (o + 4.0) * (o + 4.0) / 16.0;
        else
            bassGrDb = 0.0;
        // The gain takes 65 % of the reduction, while bassGrDb keeps the full figure. For 8.75 dB
        // gc is about 0.52.
        gc = bassGrDb != 0.0 ? dbToGain (-0.65 * bassGrDb) : 1.0;
    }
    else
    {
        bassGrDb = 0.0;
    }

    double y0 = w0 + gc * beta0;
    double y1 = w1 + gc * beta1;

    if (numChannels == 2)
    {
        // The halves make M + S and M - S give back y0 and y1 exactly when nothing is changed.
        double S = (y0 - y1) / 2.0;
        double M = (y0 + y1) / 2.0;
        const double s = sideHpf.process (S);
        const double kx = current.expander / 10.0;
        if (kx > 0.0)
        {
            // The shaped side above 150 Hz is added to the untouched side, so the low side gains
            // little width. At full expander the middle drops to 0.92.
            S = S + triodeAt<15> (1.6 * kx * s);
            M = M * (1.0 - 0.08 * kx);
        }
        // Comes after the expander so that its products are filtered too. Without low side content
        // both channels carry the same bass.
        if (current.mono > 1.0)
            S = monoHpf2.process (monoHpf1.process (S));
        y0 = M + S;
        y1 = M - S;
    }

    auto finiteOrZero = [] (double x) { return std::isfinite (x) ? x : 0.0; };
    if (n >= 1)
        frame[0] = finiteOrZero (y0 * outputGain);
    if (n >= 2)
        frame[1] = finiteOrZero (y1 * outputGain);
}
} // namespace nubra
