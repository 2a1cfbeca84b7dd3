#include "Engine.h"

#include "dsp/OnePole.h"
#include "meq/Cookbook.h"

#include <algorithm>
#include <cmath>

namespace tirn
{
namespace
{
namespace cb = meq::cookbook;

constexpr double kShelfD = 1.414;
constexpr double kSplitD = 1.41421356;
constexpr double kBandThreshold[3] = { -13.0, -16.0, -19.0 };
constexpr double kBandAttack[3] = { 0.012, 0.006, 0.003 };
constexpr double kBandRelease[3] = { 0.16, 0.11, 0.07 };
constexpr int kTickFrames = 32;

double toDb (double gain) noexcept
{
    return gain == 1.0 ? 0.0 : -20.0 * std::log10 (std::max (1.0e-12, gain));
}
} // namespace

void Engine::prepare (double sampleRate, int lookaheadFrames, const Targets& initial)
{
    target = initial;
    target.externalKey = false;
    fs = sampleRate;
    lookahead = std::max (0, lookaheadFrames);

    for (auto& c : ch)
    {
        c.delay.assign (static_cast<size_t> (lookahead + 1), 0.0);
        c.delayIndex = 0;
    }

    current = target;

    smoothCoeff = velk::onePoleCoefficient (0.03, fs);
    tickCoeff = 1.0 - std::pow (1.0 - smoothCoeff, kTickFrames);
    for (int b = 0; b < 3; ++b)
    {
        bandAttack[b] = velk::onePoleCoefficient (kBandAttack[b], fs);
        bandRelease[b] = velk::onePoleCoefficient (kBandRelease[b], fs);
    }
    limReleaseFast = velk::onePoleCoefficient (0.03, fs);
    limReleaseSlow = velk::onePoleCoefficient (0.4, fs);
    limMeanCoeff = velk::onePoleCoefficient (0.3, fs);
    limAttack = lookahead > 0 ? 1.0 - std::exp (-3.0 / static_cast<double> (lookahead)) : 1.0;

    updateFilters();
    reset();
}

void Engine::reset() noexcept
{
    for (auto& c : ch)
    {
        for (auto& s : c.pre) s.clear();
        for (auto& s : c.tilt) s.clear();
        c.exciterHp.clear();
        for (auto& s : c.split) s.clear();
        std::fill (c.delay.begin(), c.delay.end(), 0.0);
        c.delayIndex = 0;
    }
    sideHp.clear();
    for (int b = 0; b < 3; ++b)
    {
        bandEnv[b] = 0.0;
        bandGrDb[b] = 0.0;
        bandGrMax[b] = 0.0;
    }
    limGain = 1.0;
    limGainMin = 1.0;
    limGrMean = 0.0;
    tickCounter = 0;
}

void Engine::updateFilters() noexcept
{
    auto limited = [this] (double f) { return std::min (f, 0.45 * fs); };

    Channel& c0 = ch[0];
    cb::highPass (c0.exciterHp, limited (5000.0), fs, kShelfD);
    cb::lowPass (c0.split[0], limited (150.0), fs, kSplitD);
    c0.split[1].copyCoefficients (c0.split[0]);
    cb::highPass (c0.split[2], limited (150.0), fs, kSplitD);
    c0.split[3].copyCoefficients (c0.split[2]);
    cb::lowPass (c0.split[4], limited (3500.0), fs, kSplitD);
    c0.split[5].copyCoefficients (c0.split[4]);
    cb::highPass (c0.split[6], limited (3500.0), fs, kSplitD);
    c0.split[7].copyCoefficients (c0.split[6]);
    cb::allPass (c0.split[8], limited (3500.0), fs, kSplitD);
    cb::highPass (sideHp, limited (200.0), fs, kShelfD);

    ch[1].exciterHp.copyCoefficients (c0.exciterHp);
    for (int i = 0; i < 9; ++i)
        ch[1].split[i].copyCoefficients (c0.split[i]);

    designedOnce = false;
    designControlled();
}

// The pre-EQ and the tilt depend on `current`; the rest only on the rate.
void Engine::designControlled() noexcept
{
    auto limited = [this] (double f) { return std::min (f, 0.45 * fs); };
    Channel& c0 = ch[0];
    const bool preMoved = ! designedOnce || current.lowDb != designed.lowDb || current.midDb != designed.midDb
                          || current.highDb != designed.highDb;
    const bool tiltMoved = ! designedOnce || current.amount != designed.amount;

    if (preMoved)
    {
        cb::shelf (c0.pre[0], false, limited (100.0), fs, kShelfD, current.lowDb);
        cb::bell (c0.pre[1], limited (1000.0), fs, 1.4, current.midDb);
        cb::shelf (c0.pre[2], true, limited (10000.0), fs, kShelfD, current.highDb);
        for (int i = 0; i < 3; ++i)
            ch[1].pre[i].copyCoefficients (c0.pre[i]);
    }
    if (tiltMoved)
    {
        const double a = current.amount / 100.0;
        cb::shelf (c0.tilt[0], false, limited (70.0), fs, kShelfD, 1.5 * a);
        cb::bell (c0.tilt[1], limited (350.0), fs, 1.6, -1.2 * a);
        cb::shelf (c0.tilt[2], true, limited (9000.0), fs, kShelfD, 2.0 * a);
        for (int i = 0; i < 3; ++i)
            ch[1].tilt[i].copyCoefficients (c0.tilt[i]);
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
    k.gIn = std::pow (10.0, current.inputDb / 20.0);
    k.gOut = std::pow (10.0, current.outputDb / 20.0);
    k.makeup = std::pow (10.0, 2.5 * a / 20.0);
    k.slope = 1.0 - 1.0 / (1.0 + 1.2 * a);
    for (int b = 0; b < 3; ++b)
    {
        k.threshold[b] = kBandThreshold[b] - 2.0 * (a - 1.0);
        // Just below the knee's lower end: anything quieter gets no reduction.
        k.kneeFloor[b] = std::pow (10.0, (k.threshold[b] - 5.0) / 20.0) * 0.999999;
    }
    k.drive = 1.0 + 0.9 * a;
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

void Engine::split (Channel& c, double x, double* out) noexcept
{
    const double lo = c.split[1].process (c.split[0].process (x));
    const double up = c.split[3].process (c.split[2].process (x));
    out[0] = c.split[8].process (lo);
    out[1] = c.split[5].process (c.split[4].process (up));
    out[2] = c.split[7].process (c.split[6].process (up));
}

void Engine::process (double* frame, int numChannels) noexcept
{
    if (tickCounter-- <= 1)
        tick();

    const int n = std::min (2, std::max (0, numChannels));
    double bands[2][3] = { { 0.0, 0.0, 0.0 }, { 0.0, 0.0, 0.0 } };
    double peak[3] = { 0.0, 0.0, 0.0 };

    for (int c = 0; c < n; ++c)
    {
        // A non-finite sample would stay in every recursive state for good.
        double x = std::isfinite (frame[c]) ? frame[c] * k.gIn : 0.0;
        auto& chan = ch[c];
        for (auto& s : chan.pre) x = s.process (x);
        for (auto& s : chan.tilt) x = s.process (x);
        split (chan, x, bands[c]);
        for (int b = 0; b < 3; ++b)
            peak[b] = std::max (peak[b], std::abs (bands[c][b]));
    }

    double gain[3];
    for (int b = 0; b < 3; ++b)
    {
        const double p = peak[b];
        bandEnv[b] += (p - bandEnv[b]) * (p > bandEnv[b] ? bandAttack[b] : bandRelease[b]);

        double gr = 0.0;
        if (k.active && bandEnv[b] > k.kneeFloor[b])
        {
            const double over = 20.0 * std::log10 (std::max (1.0e-12, bandEnv[b])) - k.threshold[b];
            if (over > 5.0)
                gr = k.slope * over;
            else if (over > -5.0)
                gr = k.slope * (over + 5.0) * (over + 5.0) / 20.0;
        }
        bandGrDb[b] = gr;
        bandGrMax[b] = std::max (bandGrMax[b], gr);
        // 40 % of the first 8 dB is applied, every dB beyond in full.
        gain[b] = gr == 0.0 ? 1.0 : std::pow (10.0, (0.6 * std::min (gr, 8.0) - gr) / 20.0);
    }

    double y[2] = { 0.0, 0.0 };
    for (int c = 0; c < n; ++c)
    {
        double v = bands[c][0] * gain[0] + bands[c][1] * gain[1] + bands[c][2] * gain[2];
        if (k.active)
        {
            v += (std::tanh (k.drive * v) / k.drive - v) * k.blend;
            const double h = ch[c].exciterHp.process (v);
            v += k.exciter * std::tanh (3.0 * h) / 3.0;
        }
        else
        {
            ch[c].exciterHp.process (v);
        }
        y[c] = v * k.makeup;
    }

    if (n == 2)
    {
        double s = (y[0] - y[1]) * 0.5;
        const double m = (y[0] + y[1]) * 0.5;
        s = s + k.widen * sideHp.process (s);
        y[0] = m + s;
        y[1] = m - s;
    }

    double p = 0.0;
    for (int c = 0; c < n; ++c)
        p = std::max (p, std::abs (y[c]));
    const double goal = p > kCeiling ? kCeiling / p : 1.0;

    const double grNow = toDb (limGain);
    limGrMean += (grNow - limGrMean) * limMeanCoeff;
    const double coeff = limGain > goal ? limAttack : (grNow > limGrMean + 1.0 ? limReleaseFast : limReleaseSlow);
    limGain += (goal - limGain) * coeff;

    for (int c = 0; c < n; ++c)
    {
        double value = y[c];
        if (lookahead >= 1)
        {
            auto& chan = ch[c];
            value = chan.delay[static_cast<size_t> (chan.delayIndex)];
            chan.delay[static_cast<size_t> (chan.delayIndex)] = y[c];
            if (++chan.delayIndex > lookahead)
                chan.delayIndex = 0;
        }
        const double out = std::clamp (value * limGain, -kCeiling, kCeiling) * k.gOut;
        frame[c] = std::isfinite (out) ? out : 0.0;
    }

    limGainMin = std::min (limGainMin, limGain);
}

void Engine::takeMeters (double* bandGr, double& limiterGr) noexcept
{
    for (int b = 0; b < 3; ++b)
    {
        bandGr[b] = bandGrMax[b];
        bandGrMax[b] = 0.0;
    }
    limiterGr = toDb (limGainMin);
    limGainMin = 1.0;
}
} // namespace tirn
