/*
 * Runs a mix bus chain one frame at a time on a pair of channels. prepare sets the rate-dependent
 * coefficients and then clears the states, so it has to come before process. Every 32 frames a
 * tick moves the smoothed settings towards their targets, redesigns the filters whose settings
 * moved and refreshes the cached constants that the per-frame code reads. Band and limiter
 * reductions gather as extremes until takeMeters collects them. Nothing here locks, so targets,
 * frames and meters need one thread or outside synchronisation.
 */
#include "Engine.h"

#include "dsp/OnePole.h"
#include "meq/Cookbook.h"

#include <algorithm>
#include <cmath>

namespace tirn
{
namespace
{

constexpr double kShelfD = 1.414;
constexpr double kSplitD = 1.41421356;
constexpr double kBandThreshold[3] = { -13.0, -16.0, -19.0 };
constexpr double kBandAttack[3] = { 0.012, 0.006, 0.003 };
constexpr double kBandRelease[3] = { 0.16, 0.11, 0.07 };
constexpr int kTickFrames = 32;
constexpr double kDbToLn = 0.11512925464970228;  // ln 10 / 20
constexpr double kLnToDb = 8.685889638065035;     // 20 / ln 10

// 10^(dB / 20).
double fromDb (double db) noexcept
{
    return std::exp (db * kDbToLn);
}

// The reduction a gain below 1 applies, in positive dB.
double reductionDb (double gain) noexcept
{
    // The floor of 1e-12 keeps the logarithm finite and so caps the result at 240 dB.
    return gain == 1.0 ? 0.0 : -kLnToDb * std::log (std::max (1.0e-12, gain));
}

// Fills a scratch section and copies over its coefficients alone, so a running filter carries on
// from its present state.
template <typename Design>
void design (StereoSection& section, Design&& d)
{
    Biquad s;
    d (s);
    section.take (s);
}
} // namespace

double tanhOf (double x) noexcept
{
    if (std::abs (x) < 0.125)
    {
        const double x2 = x * x;
        return x * (1.0 + x2 * (-1.0 / 3.0 + x2 * (2.0 / 15.0 + x2 * (-17.0 / 315.0
                   + x2 * (62.0 / 2835.0 + x2 * (-1382.0 / 155925.0 + x2 * (21844.0 / 6081075.0)))))));
    }
    return 1.0 - 2.0 / (std::exp (2.0 * x) + 1.0);
}

void Engine::prepare (double sampleRate, int lookaheadFrames, const Targets& initial, int ringDelayFrames)
{
    target = initial;
    target.externalKey = false;
    fs = sampleRate;
    lookahead = std::max (0, lookaheadFrames);
    delayFrames = std::max (lookahead, ringDelayFrames);

    for (auto& ring : delay)
        ring.assign (static_cast<size_t> (delayFrames), 0.0);
    delayIndex = 0;

    // The filter design below reads `current`, so it has to hold the initial settings by then;
    // starting on the target also means no glide at the start.
    current = target;

    const double smoothCoeff = velk::onePoleCoefficient (0.03, fs);
    // One tick has to move as far as 32 single-frame steps would, hence the power: a per-frame
    // coefficient of 0.001 becomes 1 - 0.999^32, about 0.0315.
    tickCoeff = 1.0 - std::pow (1.0 - smoothCoeff, kTickFrames);
    for (int b = 0; b < 3; ++b)
    {
        bandAttack[b] = velk::onePoleCoefficient (kBandAttack[b], fs);
        bandRelease[b] = velk::onePoleCoefficient (kBandRelease[b], fs);
    }
    limReleaseFast = velk::onePoleCoefficient (0.03, fs);
    limReleaseSlow = velk::onePoleCoefficient (0.4, fs);
    limMeanCoeff = velk::onePoleCoefficient (0.3, fs);
    // Over the look-ahead the gain covers 1 - e^-3, about 95 %, of the way to a fixed goal.
    // Without look-ahead there is no time to glide, so it jumps there in the same frame.
    limAttack = lookahead > 0 ? 1.0 - std::exp (-3.0 / static_cast<double> (lookahead)) : 1.0;

    updateFilters();
    reset();
}

void Engine::reset() noexcept
{
    for (auto& s : pre) s.clear();
    for (auto& s : tilt) s.clear();
    exciterHp.clear();
    for (auto& s : splitter) s.clear();
    sideHp.clear();
    for (auto& ring : delay)
        std::fill (ring.begin(), ring.end(), 0.0);
    delayIndex = 0;
    for (int b = 0; b < 3; ++b)
    {
        bandEnv[b] = 0.0;
        bandGrDb[b] = 0.0;
        bandGrMax[b] = 0.0;
    }
    limGain = 1.0;
    limGainMin = 1.0;
    limGrMean = 0.0;
    // Zero makes the next process call tick before it filters its frame.
    tickCounter = 0;
}

void Engine::updateFilters() noexcept
{
    const double fs_ = fs;
    // Keeps corner frequencies below half the sample rate: at 8 kHz the 5 kHz high-pass is
    // designed at 3.6 kHz.
    auto limited = [fs_] (double f) { return std::min (f, 0.45 * fs_); };

    design (exciterHp, [&] (Biquad& s) { meq::designHighPass (s, limited (5000.0), fs, kShelfD); });
    design (splitter[0], [&] (Biquad& s) { meq::designLowPass (s, limited (150.0), fs, kSplitD); });
    splitter[1] = splitter[0];
    design (splitter[2], [&] (Biquad& s) { meq::designHighPass (s, limited (150.0), fs, kSplitD); });
    splitter[3] = splitter[2];
    design (splitter[4], [&] (Biquad& s) { meq::designLowPass (s, limited (3500.0), fs, kSplitD); });
    splitter[5] = splitter[4];
    design (splitter[6], [&] (Biquad& s) { meq::designHighPass (s, limited (3500.0), fs, kSplitD); });
    splitter[7] = splitter[6];
    design (splitter[8], [&] (Biquad& s) { meq::designAllPass (s, limited (3500.0), fs, kSplitD); });
    meq::designHighPass (sideHp, limited (200.0), fs, kShelfD);

    // Forces a full redesign: the rate may have changed while the settings still compare equal.
    designedOnce = false;
    designControlled();
}

// The pre-EQ and the tilt depend on `current`; the rest only on the rate.
void Engine::designControlled() noexcept
{
    const double fs_ = fs;
    auto limited = [fs_] (double f) { return std::min (f, 0.45 * fs_); };
    // Input and output gain are not compared, as no filter depends on them; cacheControls picks
    // them up on each call.
    const bool preMoved = ! designedOnce || current.lowDb != designed.lowDb || current.midDb != designed.midDb
                          || current.highDb != designed.highDb;
    const bool tiltMoved = ! designedOnce || current.amount != designed.amount;

    if (preMoved)
    {
        design (pre[0], [&] (Biquad& s) { meq::designShelf (s, false, limited (100.0), fs, kShelfD / 2.0, current.lowDb); });
        design (pre[1], [&] (Biquad& s) { meq::designPeak (s, limited (1000.0), fs, 0.7, current.midDb); });
        design (pre[2], [&] (Biquad& s) { meq::designShelf (s, true, limited (10000.0), fs, kShelfD / 2.0, current.highDb); });
    }
    if (tiltMoved)
    {
        const double a = current.amount / 100.0;
        design (tilt[0], [&] (Biquad& s) { meq::designShelf (s, false, limited (70.0), fs, kShelfD / 2.0, 1.5 * a); });
        design (tilt[1], [&] (Biquad& s) { meq::designPeak (s, limited (350.0), fs, 0.8, -1.2 * a); });
        design (tilt[2], [&] (Biquad& s) { meq::designShelf (s, true, limited (9000.0), fs, kShelfD / 2.0, 2.0 * a); });
    }

    designed = current;
    designedOnce = true;
    cacheControls();
}

void Engine::cacheControls() noexcept
{
    const double a = current.amount / 100.0;
    k.a = a;
    k.active = a > 0.001;
    k.gIn = fromDb (current.inputDb);
    k.gOut = fromDb (current.outputDb);
    k.makeup = fromDb (2.5 * a);
    // The compressor's ratio is 1 + 1.2 a, and the slope is the share of each dB over threshold
    // that is removed: at 100 % the ratio is 2.2 and the slope about 0.545.
    k.slope = 1.0 - 1.0 / (1.0 + 1.2 * a);
    for (int b = 0; b < 3; ++b)
    {
        k.threshold[b] = kBandThreshold[b] - 2.0 * (a - 1.0);
        // Just below the knee's lower end: anything quieter gets no reduction.
        k.kneeFloor[b] = fromDb (k.threshold[b] - 5.0) * 0.999999;
    }
    k.drive = 1.0 + 0.9 * a;
    // The saturated share reaches 1 at an amount of about 167 % and stays there, as more would
    // overshoot the curve.
    k.blend = std::min (0.6 * a, 1.0);
    k.exciter = 0.18 * a;
    k.widen = 0.22 * a;
}

void Engine::tick() noexcept
{
    const double m = tickCoeff;
    current.inputDb += (target.inputDb - current.inputDb) * m;
    current.outputDb += (target.outputDb - current.outputDb) * m;
    current.amount += (target.amount - current.amount) * m;
    current.lowDb += (target.lowDb - current.lowDb) * m;
    current.midDb += (target.midDb - current.midDb) * m;
    current.highDb += (target.highDb - current.highDb) * m;
    current.externalKey = target.externalKey;
    designControlled();
    tickCounter = kTickFrames;
}

void Engine::split (Pair x, Pair* bands) noexcept
{
    const Pair lo = splitter[1].process (splitter[0].process (x));
    const Pair up = splitter[3].process (splitter[2].process (x));
    bands[0] = splitter[8].process (lo);
    bands[1] = splitter[5].process (splitter[4].process (up));
    bands[2] = splitter[7].process (splitter[6].process (up));
}

void Engine::process (double* frame, int numChannels) noexcept
{
    // tick reloads the counter with 32 after this decrement, so ticks come exactly 32 frames
    // apart.
    if (tickCounter-- <= 1)
        tick();

    const int n = std::min (2, std::max (0, numChannels));
    const bool stereo = n == 2;

    // A non-finite sample would stay in every recursive state for good.
    auto clean = [] (double v) { return std::isfinite (v) ? v : 0.0; };
    Pair x { n >= 1 ? clean (frame[0]) : 0.0, stereo ? clean (frame[1]) : 0.0 };
    x *= k.gIn;
    for (auto& s : pre) x = s.process (x);
    for (auto& s : tilt) x = s.process (x);
    Pair bands[3];
    split (x, bands);

    for (int b = 0; b < 3; ++b)
    {
        // The louder channel drives the envelope and both get the same gain, so the stereo image
        // does not shift.
        const double p = n == 0 ? 0.0 : (stereo ? std::max (std::abs (bands[b][0]), std::abs (bands[b][1]))
                                                : std::abs (bands[b][0]));
        bandEnv[b] += (p - bandEnv[b]) * (p > bandEnv[b] ? bandAttack[b] : bandRelease[b]);

        double gr = 0.0;
        if (k.active && bandEnv[b] > k.kneeFloor[b])
        {
            const double over = kLnToDb * std::log (std::max (1.0e-12, bandEnv[b])) - k.threshold[b];
            // A soft knee 10 dB wide. At 5 dB over, the square gives slope * 100 / 20 = 5 * slope,
            // just what the straight line gives, so the two meet without a step.
            if (over > 5.0)
                gr = k.slope * over;
            else if (over > -5.0)
                gr = k.slope * (over + 5.0) * (over + 5.0) / 20.0;
        }
        // Meters show the computed reduction, which is more than the gain below applies.
        bandGrDb[b] = gr;
        bandGrMax[b] = std::max (bandGrMax[b], gr);
        // 40 % of the first 8 dB is applied, every dB beyond in full.
        const double g = gr == 0.0 ? 1.0 : fromDb (0.6 * std::min (gr, 8.0) - gr);
        if (b == 0)
            x = bands[0] * g;
        else
            x += bands[b] * g;
    }

    if (k.active)
    {
        // Dividing by the drive keeps quiet signals at unity gain, so only louder ones are bent.
        const double y0 = x[0] + (tanhOf (k.drive * x[0]) / k.drive - x[0]) * k.blend;
        const double y1 = stereo ? x[1] + (tanhOf (k.drive * x[1]) / k.drive - x[1]) * k.blend : 0.0;
        const Pair h = exciterHp.process (Pair { y0, y1 });
        x[0] = y0 + k.exciter * tanhOf (3.0 * h[0]) / 3.0;
        x[1] = stereo ? y1 + k.exciter * tanhOf (3.0 * h[1]) / 3.0 : 0.0;
    }
    else
    {
        // The output is dropped; running the filter keeps its state up to date for when the amount
        // rises again.
        exciterHp.process (x);
    }
    x *= k.makeup;

    if (stereo)
    {
        double s = (x[0] - x[1]) * 0.5;
        const double m = (x[0] + x[1]) * 0.5;
        s = s + k.widen * sideHp.process (s);
        x = Pair { m + s, m - s };
    }

    const double p = n == 0 ? 0.0 : (stereo ? std::max (std::abs (x[0]), std::abs (x[1])) : std::abs (x[0]));
    // A peak of 1.2 asks for a gain of about 0.805.
    const double goal = p > kCeiling ? kCeiling / p : 1.0;

    const double grNow = reductionDb (limGain);
    limGrMean += (grNow - limGrMean) * limMeanCoeff;
    // A falling gain takes the attack. On the way back, a reduction more than 1 dB above its
    // running mean counts as a short peak and recovers with 30 ms; sustained reduction lets go
    // with 400 ms, which avoids pumping.
    const double coeff = limGain > goal ? limAttack : (grNow > limGrMean + 1.0 ? limReleaseFast : limReleaseSlow);
    limGain += (goal - limGain) * coeff;

    for (int c = 0; c < n; ++c)
    {
        double value = x[c];
        // Reading a slot before overwriting it delays the signal by exactly delayFrames, while the
        // gain was computed from the undelayed frame and so starts to fall ahead of the peak.
        if (delayFrames >= 1)
        {
            auto& ring = delay[c];
            value = ring[static_cast<size_t> (delayIndex)];
            ring[static_cast<size_t> (delayIndex)] = x[c];
        }
        // The clamp catches what the attack has not yet reached. It comes before the output gain,
        // so that gain moves the ceiling too.
        const double out = std::clamp (value * limGain, -kCeiling, kCeiling) * k.gOut;
        frame[c] = std::isfinite (out) ? out : 0.0;
    }
    if (delayFrames >= 1 && ++delayIndex == delayFrames)
        delayIndex = 0;

    limGainMin = std::min (limGainMin, limGain);
}

// Reading restarts the measurement, so two callers would each miss peaks the other took. bandGr
// needs room for three values.
void Engine::takeMeters (double* bandGr, double& limiterGr) noexcept
{
    for (int b = 0; b < 3; ++b)
    {
        bandGr[b] = bandGrMax[b];
        bandGrMax[b] = 0.0;
    }
    limiterGr = reductionDb (limGainMin);
    limGainMin = 1.0;
}
} // namespace tirn
