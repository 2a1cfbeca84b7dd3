#include "Band.h"
#include "dsp/OnePole.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <emmintrin.h>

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

// A section's two channels in the lanes of registers, with the same
// arithmetic per lane as Section::run.
struct SectionPair
{
    __m128d b0, b2, a1, a2, z1, z2;

    explicit SectionPair(const Section* s) noexcept
        : b0(_mm_set_pd(s[1].b0, s[0].b0)),
          b2(_mm_set_pd(s[1].b2, s[0].b2)),
          a1(_mm_set_pd(s[1].a1, s[0].a1)),
          a2(_mm_set_pd(s[1].a2, s[0].a2)),
          z1(_mm_set_pd(s[1].z1, s[0].z1)),
          z2(_mm_set_pd(s[1].z2, s[0].z2))
    {
    }

    __m128d run(__m128d x) noexcept
    {
        const __m128d y = _mm_add_pd(_mm_mul_pd(b0, x), z1);
        z1 = _mm_sub_pd(z2, _mm_mul_pd(a1, y));
        z2 = _mm_sub_pd(_mm_mul_pd(b2, x), _mm_mul_pd(a2, y));
        return y;
    }

    void storeStates(Section* s) const noexcept
    {
        _mm_storel_pd(&s[0].z1, z1);
        _mm_storeh_pd(&s[1].z1, z1);
        _mm_storel_pd(&s[0].z2, z2);
        _mm_storeh_pd(&s[1].z2, z2);
    }
};

__m128d absPair(__m128d x) noexcept
{
    return _mm_andnot_pd(_mm_set1_pd(-0.0), x);
}

void followPair(__m128d& env, __m128d v, __m128d attack, __m128d release) noexcept
{
    const __m128d rising = _mm_cmpgt_pd(v, env);
    const __m128d coef = _mm_or_pd(_mm_and_pd(rising, attack), _mm_andnot_pd(rising, release));
    env = _mm_add_pd(env, _mm_mul_pd(_mm_sub_pd(v, env), coef));
}

__m128d loadPair(const double* v) noexcept
{
    return _mm_set_pd(v[1], v[0]);
}

void storePair(double* v, __m128d x) noexcept
{
    _mm_storel_pd(&v[0], x);
    _mm_storeh_pd(&v[1], x);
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

void Band::detectStereo(const double* key, double* ratio, int n) noexcept
{
    SectionPair d(det);
    __m128d band = loadPair(bandEnv);
    __m128d full = loadPair(fullEnv);
    const __m128d attack = _mm_set1_pd(attackCoef);
    const __m128d release = _mm_set1_pd(releaseCoef);
    const __m128d floor = _mm_set1_pd(3e-4);
    const __m128d largest = _mm_set1_pd(std::numeric_limits<double>::max());
    for (int i = 0; i < n; ++i)
    {
        __m128d k = _mm_loadu_pd(key + 2 * i);
        k = _mm_and_pd(_mm_cmple_pd(absPair(k), largest), k);   // non-finite to 0
        const __m128d y = d.run(k);
        followPair(band, absPair(y), attack, release);
        followPair(full, absPair(k), attack, release);
        // Channels at or below the floor count as 0, which is never a cut.
        const __m128d q = _mm_and_pd(_mm_cmpgt_pd(full, floor), _mm_div_pd(band, full));
        _mm_store_sd(ratio + i, _mm_max_sd(q, _mm_unpackhi_pd(q, q)));
    }
    d.storeStates(det);
    storePair(bandEnv, band);
    storePair(fullEnv, full);
}

void Band::triggerFor(const double* ratio, double* trigger, int n) noexcept
{
    // The ratios inside the window are gathered first, so the logarithms run
    // in one loop without a branch per frame.
    int inWindow[maxFrames];
    int m = 0;
    for (int i = 0; i < n; ++i)
    {
        const double r = ratio[i];
        const bool full = r > kFullCutRatio;
        trigger[i] = full ? 1.0 : 0.0;
        inWindow[m] = i;
        m += (r > kNoCutRatio && ! full) ? 1 : 0;
    }
    for (int j = 0; j < m; ++j)
        trigger[inWindow[j]] = windowTrigger(ratio[inWindow[j]]);
}

void Band::glideCut(const double* trigger, const double* amountDb, bool enabled, double* cuts, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const double target = trigger[i] * (enabled ? depthFor(amountDb[i]) : 0.0);
        cut += (target - cut) * (target > cut ? cutUpCoef : cutDownCoef);
        cuts[i] = cut;
        raisePeak();
    }
}

void Band::cutStereo(const double* cuts, double* audio, int n) noexcept
{
    SectionPair a(cutA);
    SectionPair b(cutB);
    const __m128d largest = _mm_set1_pd(std::numeric_limits<double>::max());
    for (int i = 0; i < n; ++i)
    {
        __m128d x = _mm_loadu_pd(audio + 2 * i);
        x = _mm_and_pd(_mm_cmple_pd(absPair(x), largest), x);   // non-finite to 0
        const __m128d c = _mm_set1_pd(cuts[i]);
        x = _mm_sub_pd(x, _mm_mul_pd(c, a.run(x)));
        x = _mm_sub_pd(x, _mm_mul_pd(c, b.run(x)));
        _mm_storeu_pd(audio + 2 * i, x);
    }
    a.storeStates(cutA);
    b.storeStates(cutB);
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
    if (peak != meterPeak)   // the owner took the peak: nothing is known about it any more
        meterCut = -std::numeric_limits<double>::infinity();
    if (cut > meterCut)
    {
        peak = std::max(peak, -40.0 * std::log10(std::max(1e-12, 1.0 - cut)));
        meterCut = cut;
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
