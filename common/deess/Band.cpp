#include "Band.h"
#include "Lanes.h"
#include "dsp/OnePole.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace deess
{

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Band-to-full ratios safely below the window's -16 dB and above its -6 dB
// (the margins keep the logarithm's rounding on the right side).
constexpr double kNoCutRatio = 0.15848931924611134 * (1.0 - 1e-9);    // 10^(-16/20)
constexpr double kFullCutRatio = 0.50118723362727224 * (1.0 + 1e-9);  // 10^(-6/20)

void designBandPass(Section& s, double w, double f, double widthHz) noexcept
{
    const double q = f / widthHz;
    const double alpha = std::sin(w) / (2.0 * q);
    const double norm = 1.0 / (1.0 + alpha);
    s.b0 = alpha * norm;
    s.b2 = -alpha * norm;
    s.a1 = -2.0 * std::cos(w) * norm;
    s.a2 = (1.0 - alpha) * norm;
}


// A non-finite sample enters no state: it counts as silence.
double finiteOrZero(double x) noexcept
{
    return std::isfinite(x) ? x : 0.0;
}

void follow(double& env, double v, double attack, double release) noexcept
{
    env += (v - env) * (v > env ? attack : release);
}

// The trigger for a ratio inside the window.
double windowTrigger(double ratio) noexcept
{
    const double r = std::max(-120.0, 20.0 * std::log10(std::max(1e-12, ratio))) + 16.0;
    return std::clamp(r / 10.0, 0.0, 1.0);
}

} // namespace

void Band::design(double sampleRate, double centreHz, double detectorWidthHz, double cutWidthHz) noexcept
{
    fs = sampleRate;
    const double f = std::min(0.45 * sampleRate, centreHz);
    const double w = 2.0 * kPi * f / sampleRate;
    for (int c = 0; c < 2; ++c)
    {
        designBandPass(det[c], w, f, detectorWidthHz);
        designBandPass(cutA[c], w, f, cutWidthHz);
        designBandPass(cutB[c], w, f, cutWidthHz);
    }
}

void Band::setTimes(double sampleRate) noexcept
{
    attackCoef = velk::onePoleCoefficient(0.0008, sampleRate);
    releaseCoef = velk::onePoleCoefficient(0.030, sampleRate);
    cutUpCoef = velk::onePoleCoefficient(0.0005, sampleRate);
    cutDownCoef = velk::onePoleCoefficient(0.045, sampleRate);
}

void Band::process(const double* key, double* audio, int numChannels, double amountDb, bool enabled) noexcept
{
    const int nch = numChannels == 1 ? 1 : 2;

    // The ratio law is monotonic, so the loudest channel's ratio decides, and
    // outside the 10 dB window the target is known without a logarithm.
    double trigger = 0.0;
    if (numChannels > 0)
    {
        bool audible = false;
        double ratio = 0.0;
        for (int c = 0; c < nch; ++c)
        {
            const double k = finiteOrZero(key[c]);
            const double y = det[c].run(k);
            follow(bandEnv[c], std::abs(y), attackCoef, releaseCoef);
            follow(fullEnv[c], std::abs(k), attackCoef, releaseCoef);
            if (fullEnv[c] > 3e-4)
            {
                audible = true;
                ratio = std::max(ratio, bandEnv[c] / fullEnv[c]);
            }
        }
        if (audible && ratio > kNoCutRatio)
        {
            trigger = ratio > kFullCutRatio ? 1.0 : windowTrigger(ratio);
        }
    }

    const double target = trigger * (enabled ? depthFor(amountDb) : 0.0);
    cut += (target - cut) * (target > cut ? cutUpCoef : cutDownCoef);

    if (numChannels > 0)
    {
        for (int c = 0; c < nch; ++c)
        {
            double x = finiteOrZero(audio[c]);
            x -= cut * cutA[c].run(x);
            x -= cut * cutB[c].run(x);
            audio[c] = x;
        }
    }

    raisePeak();
}

namespace
{
using namespace lanes;

// The loudest channel's band-to-full ratio per frame for both bands, 0 where
// no channel is above the floor (which is never a cut). With sharedFull the
// two full-band followers are known to move alike, and one runs for both.
template <bool sharedFull>
void detectRun(Band& a, Band& b, const double* key, double* ratioA, double* ratioB, int n) noexcept
{
    SectionPair detA(a.det);
    SectionPair detB(b.det);
    __m128d bandA = loadPair(a.bandEnv);
    __m128d fullA = loadPair(a.fullEnv);
    __m128d bandB = loadPair(b.bandEnv);
    __m128d fullB = loadPair(b.fullEnv);
    const CoefPair coefA(_mm_set1_pd(a.attackCoef), _mm_set1_pd(a.releaseCoef));
    const CoefPair coefB(_mm_set1_pd(b.attackCoef), _mm_set1_pd(b.releaseCoef));
    const __m128d floor = _mm_set1_pd(3e-4);
    for (int i = 0; i < n; ++i)
    {
        const __m128d k = zeroNonFinite(_mm_loadu_pd(key + 2 * i));
        const __m128d level = abs(k);
        followPair(bandA, abs(detA.run(k)), coefA);
        followPair(bandB, abs(detB.run(k)), coefB);
        followPair(fullA, level, coefA);
        if (sharedFull)
            fullB = fullA;
        else
            followPair(fullB, level, coefB);
        const __m128d qA = _mm_and_pd(_mm_cmpgt_pd(fullA, floor), _mm_div_pd(bandA, fullA));
        const __m128d qB = _mm_and_pd(_mm_cmpgt_pd(fullB, floor), _mm_div_pd(bandB, fullB));
        _mm_store_sd(ratioA + i, _mm_max_sd(qA, _mm_unpackhi_pd(qA, qA)));
        _mm_store_sd(ratioB + i, _mm_max_sd(qB, _mm_unpackhi_pd(qB, qB)));
    }
    detA.storeStates(a.det);
    detB.storeStates(b.det);
    storePair(a.bandEnv, bandA);
    storePair(a.fullEnv, fullA);
    storePair(b.bandEnv, bandB);
    storePair(b.fullEnv, fullB);
}

bool sameBits(double x, double y) noexcept
{
    return std::memcmp(&x, &y, sizeof x) == 0;
}

void detect(Band& a, Band& b, const double* key, double* ratioA, double* ratioB, int n) noexcept
{
    // Both bands see the same key, so equal states and times stay equal.
    const bool shared = sameBits(a.fullEnv[0], b.fullEnv[0]) && sameBits(a.fullEnv[1], b.fullEnv[1])
                        && sameBits(a.attackCoef, b.attackCoef) && sameBits(a.releaseCoef, b.releaseCoef);
    if (shared)
        detectRun<true>(a, b, key, ratioA, ratioB, n);
    else
        detectRun<false>(a, b, key, ratioA, ratioB, n);
}

// The trigger per frame of both bands as bounds, a's and b's interleaved:
// equal outside the window, and inside it 2 log + 1.6 (the law there) of the
// near logarithm, widened by its margin and the law's rounding. The ratios
// inside the window are gathered, so their logarithms run two at a time.
void triggerBounds(const double* ratioA, const double* ratioB, double* low, double* high, int n) noexcept
{
    alignas(16) double inside[2 * Band::maxFrames + 1];
    int slot[2 * Band::maxFrames + 1];
    int m = 0;
    for (int i = 0; i < n; ++i)
    {
        for (int band = 0; band < 2; ++band)
        {
            const double r = band == 0 ? ratioA[i] : ratioB[i];
            const bool full = r > kFullCutRatio;
            const double t = full ? 1.0 : 0.0;
            low[2 * i + band] = t;
            high[2 * i + band] = t;
            slot[m] = 2 * i + band;
            inside[m] = r;
            m += (r > kNoCutRatio && ! full) ? 1 : 0;
        }
    }
    inside[m] = kFullCutRatio;

    const __m128d margin = _mm_set1_pd(2.0 * log10Margin + 1e-15);
    for (int j = 0; j < m; j += 2)
    {
        const __m128d t = _mm_add_pd(_mm_mul_pd(log10Near(_mm_load_pd(inside + j)), _mm_set1_pd(2.0)),
                                     _mm_set1_pd(1.6));
        const __m128d lo = _mm_sub_pd(t, margin);
        const __m128d hi = _mm_add_pd(t, margin);
        _mm_store_sd(low + slot[j], lo);
        _mm_store_sd(high + slot[j], hi);
        if (j + 1 < m)
        {
            _mm_storeh_pd(low + slot[j + 1], lo);
            _mm_storeh_pd(high + slot[j + 1], hi);
        }
    }
}

// The glide of one cut to the exact trigger of a ratio inside the window.
[[gnu::noinline]] double exactGlide(double cut, double ratio, double depth, double up, double down) noexcept
{
    const double target = windowTrigger(ratio) * depth;
    return cut + (target - cut) * (target > cut ? up : down);
}
} // namespace

void Band::processStereo(Band& a, Band& b, const double* key, double* audio, const double* amountDbA,
                         const double* amountDbB, bool enabledA, bool enabledB, int n) noexcept
{
    for (int done = 0; done < n; done += maxFrames)
        processStereoRun(a, b, key + 2 * done, audio + 2 * done, amountDbA + done, amountDbB + done, enabledA,
                         enabledB, std::min(maxFrames, n - done));
}

void Band::processStereoRun(Band& a, Band& b, const double* key, double* audio, const double* amountDbA,
                            const double* amountDbB, bool enabledA, bool enabledB, int n) noexcept
{
    double ratioA[maxFrames], ratioB[maxFrames];
    double low[2 * maxFrames], high[2 * maxFrames];   // trigger bounds, a's and b's interleaved
    double cuts[2 * maxFrames];                       // a's and b's depth, then cut, per frame

    detect(a, b, key, ratioA, ratioB, n);
    triggerBounds(ratioA, ratioB, low, high, n);
    for (int i = 0; i < n; ++i)
    {
        cuts[2 * i] = enabledA ? a.depthFor(amountDbA[i]) : 0.0;
        cuts[2 * i + 1] = enabledB ? b.depthFor(amountDbB[i]) : 0.0;
    }

    // Both cuts' glides in the lanes of one register. Each step of the glide
    // never decreases in the trigger, so where both bounds give the same cut
    // (and the same coefficient) the exact trigger gives it too; elsewhere
    // the trigger is computed exactly.
    __m128d cut = _mm_set_pd(b.cut, a.cut);
    const CoefPair coef(_mm_set_pd(b.cutUpCoef, a.cutUpCoef), _mm_set_pd(b.cutDownCoef, a.cutDownCoef));
    __m128d top = _mm_set_pd(b.meterCut, a.meterCut);
    if (a.peak != a.meterPeak)
        top = _mm_move_sd(top, _mm_set_sd(-std::numeric_limits<double>::infinity()));
    if (b.peak != b.meterPeak)
        top = _mm_unpacklo_pd(top, _mm_set_sd(-std::numeric_limits<double>::infinity()));
    const __m128d start = top;
    for (int i = 0; i < n; ++i)
    {
        const __m128d depth = _mm_loadu_pd(cuts + 2 * i);
        const __m128d targetLow = _mm_mul_pd(_mm_loadu_pd(low + 2 * i), depth);
        const __m128d targetHigh = _mm_mul_pd(_mm_loadu_pd(high + 2 * i), depth);
        const __m128d upLow = _mm_cmpgt_pd(targetLow, cut);
        const __m128d upHigh = _mm_cmpgt_pd(targetHigh, cut);
        const __m128d cutLow = _mm_add_pd(cut, _mm_mul_pd(_mm_sub_pd(targetLow, cut), coef.pick(upLow)));
        const __m128d cutHigh = _mm_add_pd(cut, _mm_mul_pd(_mm_sub_pd(targetHigh, cut), coef.pick(upHigh)));
        const __m128d differ = _mm_or_pd(_mm_cmpneq_pd(cutLow, cutHigh), _mm_xor_pd(upLow, upHigh));
        const int open = _mm_movemask_pd(differ);
        if (__builtin_expect(open != 0, 0))
        {
            alignas(16) double was[2], now[2];
            _mm_store_pd(was, cut);
            _mm_store_pd(now, cutLow);
            if (open & 1)
                now[0] = exactGlide(was[0], ratioA[i], cuts[2 * i], a.cutUpCoef, a.cutDownCoef);
            if (open & 2)
                now[1] = exactGlide(was[1], ratioB[i], cuts[2 * i + 1], b.cutUpCoef, b.cutDownCoef);
            cut = _mm_load_pd(now);
        }
        else
            cut = cutLow;
        _mm_storeu_pd(cuts + 2 * i, cut);
        top = _mm_max_pd(cut, top);
    }
    _mm_storel_pd(&a.cut, cut);
    _mm_storeh_pd(&b.cut, cut);

    SectionPair cutA1(a.cutA), cutA2(a.cutB), cutB1(b.cutA), cutB2(b.cutB);
    for (int i = 0; i < n; ++i)
    {
        const __m128d c = _mm_loadu_pd(cuts + 2 * i);
        __m128d x = zeroNonFinite(_mm_loadu_pd(audio + 2 * i));
        const __m128d cA = _mm_unpacklo_pd(c, c);
        x = _mm_sub_pd(x, _mm_mul_pd(cA, cutA1.run(x)));
        x = _mm_sub_pd(x, _mm_mul_pd(cA, cutA2.run(x)));
        x = zeroNonFinite(x);
        const __m128d cB = _mm_unpackhi_pd(c, c);
        x = _mm_sub_pd(x, _mm_mul_pd(cB, cutB1.run(x)));
        x = _mm_sub_pd(x, _mm_mul_pd(cB, cutB2.run(x)));
        _mm_storeu_pd(audio + 2 * i, x);
    }
    cutA1.storeStates(a.cutA);
    cutA2.storeStates(a.cutB);
    cutB1.storeStates(b.cutA);
    cutB2.storeStates(b.cutB);

    if (n <= 0)
        return;
    alignas(16) double tops[2], starts[2];
    _mm_store_pd(tops, top);
    _mm_store_pd(starts, start);
    a.raiseToTop(starts[0], tops[0]);
    b.raiseToTop(starts[1], tops[1]);
}

bool Band::secondChannelAtRest() const noexcept
{
    bool rest = bandEnv[1] == 0.0 && fullEnv[1] == 0.0;
    for (const Section* s : { &det[1], &cutA[1], &cutB[1] })
        rest = rest && s->z1 == 0.0 && s->z2 == 0.0;
    return rest;
}

void Band::raiseToTop(double from, double top) noexcept
{
    // raisePeakFor on each cut in turn: after the first, peak is the value
    // this band wrote, so only the cuts above all before them (from the
    // meter's cut, or from nothing once the owner took the peak) can raise it,
    // and the meter's law never decreases in the cut, so the top one decides.
    if (top > from)
    {
        peak = std::max(peak, -40.0 * std::log10(std::max(1e-12, 1.0 - top)));
        meterCut = top;
        meterPeak = peak;
    }
}

double Band::depthFor(double amountDb) noexcept
{
    if (amountDb != depthAmountDb)
    {
        depthAmountDb = amountDb;
        depth = 1.0 - std::pow(10.0, -amountDb / 40.0);
    }
    return depth;
}

void Band::raisePeak() noexcept
{
    raisePeakFor(cut);
}

void Band::raisePeakFor(double c) noexcept
{
    if (peak != meterPeak)   // the owner took the peak: nothing is known about it any more
        meterCut = -std::numeric_limits<double>::infinity();
    if (c > meterCut)
    {
        peak = std::max(peak, -40.0 * std::log10(std::max(1e-12, 1.0 - c)));
        meterCut = c;
        meterPeak = peak;
    }
}

void Band::clearState() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        det[c].clear();
        cutA[c].clear();
        cutB[c].clear();
        bandEnv[c] = 0.0;
        fullEnv[c] = 0.0;
    }
    cut = 0.0;
    peak = 0.0;
    meterCut = 0.0;
    meterPeak = 0.0;
}

} // namespace deess
