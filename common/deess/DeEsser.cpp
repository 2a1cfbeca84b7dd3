#include "DeEsser.h"
#include "dsp/OnePole.h"

#include <algorithm>
#include <cmath>

namespace deess
{

namespace
{
constexpr double kLookaheadSeconds = 0.0015;
constexpr double kSmoothSeconds = 0.02;
constexpr double kIdleMix = 1e-7;
constexpr int kMaxOffCount = 1 << 30;

constexpr double kMaleHz = 6400.0;
constexpr double kFemaleHz = 7600.0;
constexpr double kLoDetectorWidth = 1440.0;
constexpr double kLoCutWidth = 2304.0;
constexpr double kHiHz = 11200.0;
constexpr double kHiDetectorWidth = 3000.0;
constexpr double kHiCutWidth = 4800.0;
} // namespace

int DeEsser::lookaheadFor(double sampleRate) noexcept
{
    return (int) std::lround(kLookaheadSeconds * sampleRate);
}

void DeEsser::prepare(double sampleRate, bool useLookahead)
{
    prepareWithLookahead(sampleRate, useLookahead ? lookaheadFor(sampleRate) : 0);
}

void DeEsser::prepareWithLookahead(double sampleRate, int lookaheadSamples)
{
    fs = sampleRate;
    lookahead = std::max(0, lookaheadSamples);
    for (auto& line : delay)
        line.assign((size_t) std::max(1, lookahead), 0.0);

    designLo(sampleRate);
    loBand.setTimes(sampleRate);
    hiBand.design(sampleRate, kHiHz, kHiDetectorWidth, kHiCutWidth);
    hiBand.setTimes(sampleRate);

    smoothCoef = velk::onePoleCoefficient(kSmoothSeconds, sampleRate);
    curLo = lo;
    curHi = hi;
    mix = on ? 1.0 : 0.0;
    curFemale = female;
    reset();
}

void DeEsser::designLo(double sampleRate) noexcept
{
    loBand.design(sampleRate, female ? kFemaleHz : kMaleHz, kLoDetectorWidth, kLoCutWidth);
}

void DeEsser::setParams(double newLo, double newHi, bool newFemale, bool newLoOn, bool newHiOn, bool newOn) noexcept
{
    lo = newLo;
    hi = newHi;
    female = newFemale;
    loOn = newLoOn;
    hiOn = newHiOn;
    on = newOn;
    if (female != curFemale)
    {
        designLo(loBand.fs);
        curFemale = female;
    }
}

void DeEsser::reset() noexcept
{
    for (auto& line : delay)
        std::fill(line.begin(), line.end(), 0.0);
    writePos = 0;
    loBand.clearState();
    hiBand.clearState();
    offCount = 0;
}

void DeEsser::passThroughDelay(double* frame, int numChannels) noexcept
{
    if (lookahead <= 0)
        return;
    for (int c = 0; c < numChannels; ++c)
        std::swap(frame[c], delay[c][(size_t) writePos]);
    if (++writePos == lookahead)
        writePos = 0;
}

void DeEsser::process(double* frame, int numChannels) noexcept
{
    numChannels = std::min(numChannels, 2);

    // A non-finite input would otherwise stay in the delay line and the filters.
    for (int c = 0; c < numChannels; ++c)
        if (! std::isfinite(frame[c]))
            frame[c] = 0.0;

    curLo += (lo - curLo) * smoothCoef;
    curHi += (hi - curHi) * smoothCoef;
    mix += ((on ? 1.0 : 0.0) - mix) * smoothCoef;

    if (whenOff == WhenOff::stopBands)
    {
        if (! on && mix < kIdleMix)
        {
            mix = 0.0;
            passThroughDelay(frame, numChannels);
            offCount = std::min(offCount + 1, kMaxOffCount);
            return;
        }
        if (offCount > 0)
        {
            loBand.clearState();
            hiBand.clearState();
            offCount = 0;
        }
    }

    double key[2] = { 0.0, 0.0 };
    double dry[2] = { 0.0, 0.0 };
    if (lookahead > 0)
    {
        for (int c = 0; c < numChannels; ++c)
        {
            key[c] = frame[c];
            dry[c] = delay[c][(size_t) writePos];
            delay[c][(size_t) writePos] = frame[c];
        }
        if (++writePos == lookahead)
            writePos = 0;
    }
    else
    {
        for (int c = 0; c < numChannels; ++c)
            key[c] = dry[c] = frame[c];
    }

    double wet[2] = { dry[0], dry[1] };
    loBand.process(key, wet, numChannels, 2.0 * curLo, on && loOn);
    hiBand.process(key, wet, numChannels, 2.0 * curHi, on && hiOn);

    for (int c = 0; c < numChannels; ++c)
    {
        const double out = dry[c] + (wet[c] - dry[c]) * mix;
        frame[c] = std::isfinite(out) ? out : 0.0;
    }
}

namespace
{
float finiteOrZero(float x) noexcept
{
    return std::isfinite(x) ? x : 0.0f;
}
} // namespace

void DeEsser::processBlock(float* left, float* right, int n) noexcept
{
    if (right != nullptr && whenOff == WhenOff::keepBands)
    {
        for (int done = 0; done < n; done += Band::maxFrames)
            processStereoRun(left + done, right + done, std::min(Band::maxFrames, n - done));
        return;
    }

    const int numChannels = right != nullptr ? 2 : 1;
    double frame[2] = { 0.0, 0.0 };
    for (int i = 0; i < n; ++i)
    {
        frame[0] = left[i];
        frame[1] = right != nullptr ? right[i] : 0.0;
        process(frame, numChannels);
        left[i] = finiteOrZero(static_cast<float>(frame[0]));
        if (right != nullptr)
            right[i] = finiteOrZero(static_cast<float>(frame[1]));
    }
}

// process for n <= Band::maxFrames stereo frames, a stage at a time: the
// glides and the delay, then each band's detector, trigger, cut and cut
// filters over all frames, then the crossfade.
void DeEsser::processStereoRun(float* left, float* right, int n) noexcept
{
    constexpr int maxFrames = Band::maxFrames;
    double key[2 * maxFrames];
    double dry[2 * maxFrames];
    double wet[2 * maxFrames];
    double loDb[maxFrames];
    double hiDb[maxFrames];
    double mixes[maxFrames];
    double ratio[maxFrames];
    double trigger[maxFrames];
    double cuts[maxFrames];

    const double onTarget = on ? 1.0 : 0.0;
    double* line0 = delay[0].data();
    double* line1 = delay[1].data();
    for (int i = 0; i < n; ++i)
    {
        double x0 = left[i];
        double x1 = right[i];
        x0 = std::isfinite(x0) ? x0 : 0.0;
        x1 = std::isfinite(x1) ? x1 : 0.0;

        curLo += (lo - curLo) * smoothCoef;
        curHi += (hi - curHi) * smoothCoef;
        mix += (onTarget - mix) * smoothCoef;
        loDb[i] = 2.0 * curLo;
        hiDb[i] = 2.0 * curHi;
        mixes[i] = mix;

        key[2 * i] = x0;
        key[2 * i + 1] = x1;
        if (lookahead > 0)
        {
            dry[2 * i] = line0[writePos];
            dry[2 * i + 1] = line1[writePos];
            line0[writePos] = x0;
            line1[writePos] = x1;
            if (++writePos == lookahead)
                writePos = 0;
        }
        else
        {
            dry[2 * i] = x0;
            dry[2 * i + 1] = x1;
        }
        wet[2 * i] = dry[2 * i];
        wet[2 * i + 1] = dry[2 * i + 1];
    }

    loBand.detectStereo(key, ratio, n);
    Band::triggerFor(ratio, trigger, n);
    loBand.glideCut(trigger, loDb, on && loOn, cuts, n);
    loBand.cutStereo(cuts, wet, n);

    hiBand.detectStereo(key, ratio, n);
    Band::triggerFor(ratio, trigger, n);
    hiBand.glideCut(trigger, hiDb, on && hiOn, cuts, n);
    hiBand.cutStereo(cuts, wet, n);

    for (int i = 0; i < n; ++i)
    {
        for (int c = 0; c < 2; ++c)
        {
            const double d = dry[2 * i + c];
            const double out = d + (wet[2 * i + c] - d) * mixes[i];
            wet[2 * i + c] = std::isfinite(out) ? out : 0.0;
        }
        left[i] = finiteOrZero(static_cast<float>(wet[2 * i]));
        right[i] = finiteOrZero(static_cast<float>(wet[2 * i + 1]));
    }
}

} // namespace deess
