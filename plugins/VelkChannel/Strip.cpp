#include "Strip.h"

#include "yorv/OutputGain.h"
#include "dsp/FastMath.h"
#include "dsp/Lanes.h"

#include <algorithm>
#include <cmath>

namespace strip
{

namespace
{
constexpr double kRampSeconds = 0.02;
constexpr double kMakeupSeconds = 0.03;
constexpr double kRunOnSeconds = 0.1;
constexpr double kRampSnap = 1e-6;

meq::Params bandsIn(meq::Params p)
{
    p.eqIn = true;
    return p;
}

brazz::Saturator::Settings saturatorSettings(const Params& p)
{
    brazz::Saturator::Settings s;
    s.drive = p.satDrive;
    s.punish = p.satPunish;
    s.style = p.satStyle;
    s.lowCut = p.satLowCut;
    s.thump = p.satThump;
    s.tone = p.satTone;
    s.highCut = p.satHighCut;
    s.steep = p.satSteep;
    s.outputDb = p.satOutputDb;
    s.autoGain = p.satAuto;
    s.mix = p.satMix;
    s.on = p.satOn;
    return s;
}

void moveRamp(double& ramp, bool on, double coef)
{
    const double target = on ? 1.0 : 0.0;
    ramp += (target - ramp) * coef;
    if (std::abs(ramp - target) <= kRampSnap)
        ramp = target;
}

// The frames of a run a module that keeps going for runOnLength frames after
// its switch goes off takes: all of them while it is on, then those left of
// its run-on. restart is set when an idle module starts again.
int runOnFrames(int& counter, int length, bool on, int count, bool& restart)
{
    restart = false;
    if (on)
    {
        restart = counter >= length;
        counter = 0;
        return count;
    }
    const int frames = std::min(count, std::max(0, length - counter));
    counter += frames;
    return frames;
}

constexpr int kMaxRun = 64;
} // namespace

Strip::Strip()
{
    setParams(params);
}

double Strip::makeupFor(double laGain)
{
    // The optical leveler's gain law in double; below the knob's range the
    // strip keeps its own rounded -30 dB.
    if (laGain < 0.0)
        return 0.0316227766;
    return std::pow(10.0, yorv::outputGainDb(laGain) / 20.0);
}

void Strip::setParams(const Params& p)
{
    params = p;
    eq.target = bandsIn(p.eqParams);
    ds.setParams(p.dsLo, p.dsHi, p.dsFemale, p.dsLoOn, p.dsHiOn, p.dsOn);
    comp.setParams(p.compInputDb, p.compOutputDb, p.compAttack, p.compRelease, p.compRatio, p.compMix, p.compOn);
    cell.setParams(p.laPeak, p.laLimit, p.laEmphasis);
    sat.setParams(saturatorSettings(p));
    makeupTarget = makeupFor(p.laGain);
}

void Strip::prepare(double sampleRate, int lookahead)
{
    fs = sampleRate;
    eq.prepare(fs, bandsIn(params.eqParams));
    ds.prepareWithLookahead(fs, lookahead);
    comp.prepare(fs);
    cell.prepare(fs);
    for (auto& t : tube)
        t.prepare(fs);
    sat.prepare(fs);

    makeup = makeupTarget;
    makeupCoef = 1.0 - std::exp(-1.0 / (kMakeupSeconds * fs));

    // Each module starts in the state its switch implies, without a fade.
    runOnLength = (int) (kRunOnSeconds * fs);
    compRunOn = params.compOn ? 0 : runOnLength;
    satRunOn = params.satOn ? 0 : runOnLength;

    eqRampCoef = laRampCoef = 1.0 - std::exp(-1.0 / (kRampSeconds * fs));
    eqRamp = params.eqOn ? 1.0 : 0.0;
    laRamp = params.laOn ? 1.0 : 0.0;

    reset();
}

void Strip::clearLeveler()
{
    cell.reset();
    for (auto& t : tube)
        t.reset();
}

void Strip::reset()
{
    eq.reset();
    ds.reset();
    comp.reset();
    clearLeveler();
    sat.reset();
    laGrPeak = 0.0;
    laGrPeakGain = 1.0;
    laGrPeakWritten = 0.0;
}

inline void Strip::processEq(double* frame, int n)
{
    moveRamp(eqRamp, params.eqOn, eqRampCoef);
    if (!params.eqOn && eqRamp <= 0.0)
    {
        // Stopped: the next start glides and redesigns from cleared sections.
        if (eqActive)
            eq.reset();
        eqActive = false;
        return;
    }

    const double dry[2] = { frame[0], frame[1] };
    eq.process(frame, n);
    if (eqRamp < 1.0)
        for (int i = 0; i < n; ++i)
            frame[i] = dry[i] + (frame[i] - dry[i]) * eqRamp;
    eqActive = true;
}

inline void Strip::processLeveler(double* frame, int n)
{
    moveRamp(laRamp, params.laOn, laRampCoef);
    makeup += (makeupTarget - makeup) * makeupCoef;

    if (!params.laOn && laRamp <= 0.0)
    {
        if (laActive)
            clearLeveler();
        laActive = false;
        return;
    }

    double side[2] = { frame[0], frame[1] };
    const double g = cell.process(side, n);
    raiseLevelerPeak(g);
    for (int i = 0; i < n; ++i)
    {
        const double y = tube[i].process(frame[i] * g * makeup);
        frame[i] += (y - frame[i]) * laRamp;
    }
    laActive = true;
}

void Strip::processEqRun(double* frames, int count, int n)
{
    // Switched in, the ramp only rises, so the equalizer runs on every frame;
    // once it is up, nothing is mixed.
    eqActive = true;
    if (eqRamp >= 1.0)
    {
        eq.process(frames, count, n);
        return;
    }
    double dry[2 * kMaxRun] = {};
    std::copy(frames, frames + 2 * count, dry);
    eq.process(frames, count, n);
    for (int k = 0; k < count; ++k)
    {
        moveRamp(eqRamp, true, eqRampCoef);
        if (eqRamp < 1.0)
            for (int i = 0; i < n; ++i)
                frames[2 * k + i] = dry[2 * k + i] + (frames[2 * k + i] - dry[2 * k + i]) * eqRamp;
    }
}

void Strip::processLevelerRun(double* frames, int count, int n)
{
    // Switched in, the ramp only rises, so the cell runs on every frame: the
    // cell over the run first, keeping its state in registers, then the rest.
    double gains[kMaxRun];
    cell.processFrames(
        count, n,
        [frames](int k, double* side) {
            side[0] = frames[2 * k];
            side[1] = frames[2 * k + 1];
        },
        [&gains](int k, const double*, double g) { gains[k] = g; });

    if (n == 2)
    {
        yorv::TubePair pair(tube);
        for (int k = 0; k < count; ++k)
        {
            moveRamp(laRamp, true, laRampCoef);
            makeup += (makeupTarget - makeup) * makeupCoef;
            raiseLevelerPeak(gains[k]);
            double* frame = frames + 2 * k;
            const __m128d x = velk::lanes::loadPair(frame);
            const __m128d y = pair.process(x * velk::lanes::splat(gains[k]) * velk::lanes::splat(makeup));
            velk::lanes::storePair(frame, x + (y - x) * velk::lanes::splat(laRamp));
        }
        pair.store(tube);
    }
    else
        for (int k = 0; k < count; ++k)
        {
            moveRamp(laRamp, true, laRampCoef);
            makeup += (makeupTarget - makeup) * makeupCoef;
            raiseLevelerPeak(gains[k]);
            double& x = frames[2 * k];
            x += (tube[0].process(x * gains[k] * makeup) - x) * laRamp;
        }
    laActive = true;
}

inline void Strip::raiseLevelerPeak(double gain)
{
    // A reader that took the peak leaves nothing known about it: any
    // reduction counts again.
    if (laGrPeak != laGrPeakWritten)
        laGrPeakGain = 1.0;
    if (gain < laGrPeakGain)
    {
        laGrPeak = std::max(laGrPeak, -velk::gainToDb(std::max(1e-12, gain)));
        laGrPeakGain = gain;
        laGrPeakWritten = laGrPeak;
    }
}

void Strip::process(double* frame, int numChannels)
{
    processRun(frame, 1, std::clamp(numChannels, 1, 2));
}

void Strip::process(double* frames, int count, int numChannels)
{
    const int n = std::clamp(numChannels, 1, 2);
    for (int done = 0; done < count; done += kMaxRun)
        processRun(frames + 2 * done, std::min(kMaxRun, count - done), n);
}

void Strip::processRun(double* frames, int count, int n)
{
    // A non-finite input sample enters every module as silence and leaves as 0,
    // so no filter, follower or delay line keeps it.
    bool bad[2 * kMaxRun];
    bool anyBad = false;
    for (int k = 0; k < count; ++k)
        for (int i = 0; i < n; ++i)
        {
            double& x = frames[2 * k + i];
            bad[2 * k + i] = !std::isfinite(x);
            if (bad[2 * k + i])
            {
                anyBad = true;
                x = 0.0;
            }
        }

    if (params.eqOn)
        processEqRun(frames, count, n);
    else
        for (int k = 0; k < count; ++k)
            processEq(frames + 2 * k, n);
    for (int k = 0; k < count; ++k)
        ds.process(frames + 2 * k, n);

    bool restart = false;
    const int compFrames = runOnFrames(compRunOn, runOnLength, params.compOn, count, restart);
    if (restart)
        comp.reset();
    if (compFrames > 0)
        comp.process(frames, compFrames, n);

    if (params.laOn)
        processLevelerRun(frames, count, n);
    else
        for (int k = 0; k < count; ++k)
            processLeveler(frames + 2 * k, n);

    const int satFrames = runOnFrames(satRunOn, runOnLength, params.satOn, count, restart);
    if (restart)
        sat.reset();
    if (satFrames > 0)
        sat.process(frames, satFrames, n);

    for (int k = 0; k < count; ++k)
        for (int i = 0; i < n; ++i)
        {
            double& y = frames[2 * k + i];
            if ((anyBad && bad[2 * k + i]) || !std::isfinite(y))
                y = 0.0;
        }
}

} // namespace strip
