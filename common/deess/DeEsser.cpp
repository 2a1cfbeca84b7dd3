/*
 * Reduces sibilance in one or two channels with a low and a high band in series, each driven by
 * the undelayed input while the cut lands on audio delayed by the look-ahead. The result is
 * crossfaded against that delayed dry signal by a gliding on/off mix, so switching off fades out
 * and keeps the latency. Audio can go frame by frame or in blocks; blocks use a staged stereo path
 * where it applies, and both paths share the glides, delay lines and band states. Preparing sets
 * the rate, sizes the delay and clears the state, so it comes before processing.
 */
#include "DeEsser.h"
#include "Lanes.h"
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
// Caps the count of idle frames far below the int limit, so a long bypass can't overflow it.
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
    // Rounds to the nearest sample: 0.0015 s at 48 kHz is 72, and at 44.1 kHz 66.15 becomes 66.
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
    // At least one element even without look-ahead, so the lines are never empty.
    for (auto& line : delay)
        line.assign((size_t) std::max(1, lookahead), 0.0);

    designLo(sampleRate);
    loBand.setTimes(sampleRate);
    hiBand.design(sampleRate, kHiHz, kHiDetectorWidth, kHiCutWidth);
    hiBand.setTimes(sampleRate);

    smoothCoef = velk::onePoleCoefficient(kSmoothSeconds, sampleRate);
    // The glides start on their targets, so settings made before preparing apply at once, without
    // a fade-in.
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
    // Redesign only on a change of voice. The design replaces coefficients but keeps filter
    // states, so this works mid-stream without clearing the band.
    if (female != curFemale)
    {
        designLo(loBand.fs);
        curFemale = female;
    }
}

// Clears the audio history, followers and cuts. Parameters, coefficients and the current glide
// values stay.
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
    // The slot at writePos holds the sample from lookahead frames ago, so one swap delivers it and
    // stores the new one. Both channels share writePos, which therefore moves once per frame,
    // after the loop.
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
        // The bands stop only once the fade-out has practically ended; until then they run on, so
        // the crossfade has a wet signal to leave.
        if (! on && mix < kIdleMix)
        {
            mix = 0.0;
            passThroughDelay(frame, numChannels);
            offCount = std::min(offCount + 1, kMaxOffCount);
            return;
        }
        // First frame after an idle stretch: the filters and followers still hold audio from
        // before it, so they start again from zero.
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
        // The detectors get the new sample and the cut the one from lookahead frames ago, so a cut
        // can begin before the sibilance reaches the output. Read the slot before overwriting it.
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
    // Each band applies its amount over two equal stages. With curLo at 3 the band gets 6 dB: each
    // stage scales the centre by 10^(-6/40), about 0.708, and both together by about 0.501, which
    // is -6 dB.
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
    // The staged path always runs two channels. For mono that matches only if the second one is
    // all zero: leftover state there would move on and could decide the shared cut, as the loudest
    // channel's ratio wins. Stopping the bands is decided per frame, so that mode takes the loop
    // below.
    if (whenOff == WhenOff::keepBands && (right != nullptr || secondChannelAtRest()))
    {
        for (int done = 0; done < n; done += Band::maxFrames)
            processStereoRun(left + done, right != nullptr ? right + done : nullptr, std::min(Band::maxFrames, n - done));
        return;
    }

    const int numChannels = right != nullptr ? 2 : 1;
    double frame[2] = { 0.0, 0.0 };
    for (int i = 0; i < n; ++i)
    {
        frame[0] = left[i];
        frame[1] = right != nullptr ? right[i] : 0.0;
        process(frame, numChannels);
        // A finite double beyond the float range turns infinite in the cast, hence a second check
        // here.
        left[i] = finiteOrZero(static_cast<float>(frame[0]));
        if (right != nullptr)
            right[i] = finiteOrZero(static_cast<float>(frame[1]));
    }
}

bool DeEsser::secondChannelAtRest() const noexcept
{
    if (! loBand.secondChannelAtRest() || ! hiBand.secondChannelAtRest())
        return false;
    // Old samples in the second delay line would later feed its cut filters, so they count as
    // state too.
    if (lookahead > 0)
        for (const double x : delay[1])
            if (x != 0.0)
                return false;
    return true;
}

// process for n <= Band::maxFrames frames of two channels (right nullptr
// reads as silence and is not written), a stage at a time: the
// glides and the delay, then both bands, then the crossfade.
void DeEsser::processStereoRun(float* left, float* right, int n) noexcept
{
    using namespace lanes;
    double* key = run.key;
    double* dry = run.dry;
    double* wet = run.wet;

    // A glide whose step no longer changes it has settled for the whole run.
    const double onTarget = on ? 1.0 : 0.0;
    double gLo = curLo, gHi = curHi, gMix = mix;
    const double c = smoothCoef;
    if (gLo + (lo - gLo) * c == gLo && gHi + (hi - gHi) * c == gHi && gMix + (onTarget - gMix) * c == gMix)
    {
        for (int i = 0; i < n; ++i)
        {
            run.loDb[i] = 2.0 * gLo;
            run.hiDb[i] = 2.0 * gHi;
            run.mix[i] = gMix;
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            gLo += (lo - gLo) * c;
            gHi += (hi - gHi) * c;
            gMix += (onTarget - gMix) * c;
            run.loDb[i] = 2.0 * gLo;
            run.hiDb[i] = 2.0 * gHi;
            run.mix[i] = gMix;
        }
    }
    curLo = gLo;
    curHi = gHi;
    mix = gMix;

    // _mm_set_pd takes the high lane first, so left lands at the even index and right at the odd
    // one.
    for (int i = 0; i < n; ++i)
        _mm_storeu_pd(key + 2 * i, zeroNonFinite(_mm_set_pd(right != nullptr ? right[i] : 0.0f, left[i])));

    if (lookahead > 0)
    {
        double* line0 = delay[0].data();
        double* line1 = delay[1].data();
        // In stretches up to the end of the line.
        for (int i = 0; i < n;)
        {
            // With a look-ahead of 72, writePos at 50 and 64 frames, the first stretch is 22 and
            // wraps to 0; the second is 42 and leaves writePos at 42.
            const int stretch = std::min(n - i, lookahead - writePos);
            double* const d0 = line0 + writePos;
            double* const d1 = line1 + writePos;
            const double* const k = key + 2 * i;
            double* const out = dry + 2 * i;
            for (int j = 0; j < stretch; ++j)
            {
                out[2 * j] = d0[j];
                out[2 * j + 1] = d1[j];
                d0[j] = k[2 * j];
                d1[j] = k[2 * j + 1];
            }
            i += stretch;
            writePos += stretch;
            if (writePos == lookahead)
                writePos = 0;
        }
    }
    else
        dry = key;   // no look-ahead: the dry frames are the key
    // The bands cut in place, so they work on a copy; dry, which may be the key itself, must stay
    // intact for the detectors and the crossfade.
    std::copy(dry, dry + 2 * n, wet);

    Band::processStereo(loBand, hiBand, key, wet, run.loDb, run.hiDb, on && loOn, on && hiOn, n);

    // The crossfade; a result not finite as a double or as a float is 0.
    const __m128 largest = _mm_set1_ps(std::numeric_limits<float>::max());
    const __m128 sign = _mm_set1_ps(-0.0f);
    for (int i = 0; i < n; ++i)
    {
        const __m128d d = _mm_loadu_pd(dry + 2 * i);
        const __m128d out = zeroNonFinite(_mm_add_pd(d, _mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(wet + 2 * i), d),
                                                                   _mm_set1_pd(run.mix[i]))));
        __m128 f = _mm_cvtpd_ps(out);
        // Clearing the sign bit gives the magnitude. The comparison fails for infinity and NaN,
        // and its all-zero mask then turns that lane into 0.
        f = _mm_and_ps(_mm_cmple_ps(_mm_andnot_ps(sign, f), largest), f);
        left[i] = _mm_cvtss_f32(f);
        if (right != nullptr)
            right[i] = _mm_cvtss_f32(_mm_shuffle_ps(f, f, 1));
    }
}

} // namespace deess
