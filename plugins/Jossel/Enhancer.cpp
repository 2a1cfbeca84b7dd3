#include "Enhancer.h"

#include "dsp/FastMath.h"
#include "dsp/InputBound.h"
#include "dsp/Lanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <limits>

namespace jossel
{
namespace
{
constexpr double kTwoPi = 6.283185307179586476925;
constexpr double kDbToNeper = 0.11512925464970228420;  // ln 10 / 20
constexpr double kPowerToDb = 4.34294481903251827651;   // 10 / ln 10

double coefficient (double seconds, double fs) noexcept
{
    return seconds > 0.0 ? 1.0 - std::exp (-1.0 / (seconds * fs)) : 1.0;
}

// 10^(-3/10) and 10^(3.0103/10): the RMS detector's offsets as power ratios.
constexpr double kPeakLessThree = 0.5011872336272722;
constexpr double kRmsPlusThree = 2.0000000199681045;

double finiteOrZero (double x) noexcept
{
    return std::isfinite (x) ? x : 0.0;
}

// tanh (x) - x for |x| >= 0.125, through one exponential (absolute error a
// few 1e-16).
inline double tanhLessXLarge (double x) noexcept
{
    return (1.0 - 2.0 / (velk::fastExp (2.0 * x) + 1.0)) - x;
}

// tanh (x) - x for |x| < 0.125 by its series (error below 1e-14).
inline double tanhLessXSmall (double x) noexcept
{
    const double x2 = x * x;
    return x * x2 * (-1.0 / 3.0 + x2 * (2.0 / 15.0 + x2 * (-17.0 / 315.0 + x2 * (62.0 / 2835.0
                     + x2 * (-1382.0 / 155925.0)))));
}

// Out of line, so that the small case, the common one for the low band, is
// not made to compute the large one too.
[[gnu::noinline]] double tanhLessXLargeCall (double x) noexcept
{
    return tanhLessXLarge (x);
}

// tanh (x) - x.
double tanhLessX (double x) noexcept
{
    if (std::abs (x) >= 0.125)
        return tanhLessXLargeCall (x);
    return tanhLessXSmall (x);
}

// tanhLessX on both lanes, each as the scalar form gives it.
inline __m128d tanhLessX (__m128d x) noexcept
{
    const __m128d magnitude = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffLL));
    const __m128d large = _mm_cmpge_pd (_mm_and_pd (x, magnitude), _mm_set1_pd (0.125));

    const __m128d x2 = _mm_mul_pd (x, x);
    __m128d p = _mm_add_pd (_mm_set1_pd (62.0 / 2835.0), _mm_mul_pd (x2, _mm_set1_pd (-1382.0 / 155925.0)));
    p = _mm_add_pd (_mm_set1_pd (-17.0 / 315.0), _mm_mul_pd (x2, p));
    p = _mm_add_pd (_mm_set1_pd (2.0 / 15.0), _mm_mul_pd (x2, p));
    p = _mm_add_pd (_mm_set1_pd (-1.0 / 3.0), _mm_mul_pd (x2, p));
    __m128d y = _mm_mul_pd (_mm_mul_pd (x, x2), p);

    if (_mm_movemask_pd (large) != 0)
    {
        const __m128d one = _mm_set1_pd (1.0);
        const __m128d big = _mm_sub_pd (_mm_sub_pd (one, _mm_div_pd (_mm_set1_pd (2.0),
                                                                     _mm_add_pd (velk::lanes::expPair (_mm_add_pd (x, x)), one))), x);
        y = _mm_or_pd (_mm_and_pd (large, big), _mm_andnot_pd (large, y));
    }
    return y;
}

} // namespace

double Enhancer::kneeReduction (double b) noexcept
{
    if (b > 3.0)
        return b - 1.5;
    if (b > -3.0)
        return (b + 3.0) * (b + 3.0) / 24.0;
    return 0.0;
}

void Enhancer::prepare (double sampleRate, bool withLookahead)
{
    fs = sampleRate;
    lookahead = withLookahead ? static_cast<int> (std::lround (0.003 * fs)) : 0;
    const auto length = static_cast<size_t> (std::max (lookahead, 1));
    delay.assign (2 * length, 0.0);

    glideCoef = coefficient (0.02, fs);
    warmthCoef = 1.0 - std::exp (-kTwoPi * 90.0 / fs);
    dcCoef = std::exp (-kTwoPi * 5.0 / fs);

    jumpGlides();
    // Settings that arrive after this (a host restoring a state once the
    // instance is prepared) are jumped to as well, at the first frame.
    glidesPending = true;

    updateTimes();
    reset();
}

void Enhancer::jumpGlides() noexcept
{
    smoothThreshold = threshold;
    smoothDepth = depth;
    smoothEngage = engage ? 1.0 : 0.0;
}

void Enhancer::updateTimes() noexcept
{
    const int i = std::clamp (timeIndex, 0, 5);
    openCoef = coefficient (0.0015, fs);
    if (peakMode)
    {
        const double t = kPeakReleases[i];
        closeCoef = coefficient (t - 0.016, fs);
        envelopeDecay = std::exp (-1.0 / (std::min (0.3 * t, 0.02) * fs));
        meanSquareCoef = coefficient (0.01, fs);
    }
    else
    {
        const double t = kRmsTimes[i];
        meanSquareCoef = coefficient (0.15 * t, fs);
        closeCoef = coefficient (0.38 * t, fs);
        envelopeDecay = std::exp (-1.0 / (0.01 * fs));
    }
}

void Enhancer::reset() noexcept
{
    std::fill (delay.begin(), delay.end(), 0.0);
    writePos = 0;
    meanSquare = 0.0;
    envelope = 0.0;
    gr = 0.0;
    grMax = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        warmth[ch] = dcIn[ch] = dcOut[ch] = 0.0;
    present = false;
}

void Enhancer::process (double* frame, int numChannels) noexcept
{
    // A fixed channel count lets the compiler unroll both channel loops.
    if (numChannels >= 2)
        processFrame<2> (frame);
    else if (numChannels == 1)
        processFrame<1> (frame);
    else
        processFrame<0> (frame);
}

template <int n>
void Enhancer::processFrame (double* frame) noexcept
{
    double in[2] = { 0.0, 0.0 };
    for (int ch = 0; ch < n; ++ch)
        in[ch] = velk::boundedInput (frame[ch]);

    if (glidesPending)
    {
        jumpGlides();
        glidesPending = false;
    }
    smoothThreshold += glideCoef * (threshold - smoothThreshold);
    smoothDepth += glideCoef * (depth - smoothDepth);
    smoothEngage += glideCoef * ((engage ? 1.0 : 0.0) - smoothEngage);

    // Linked detection: the larger channel decides.
    double p = 0.0, q = 0.0;
    for (int ch = 0; ch < n; ++ch)
    {
        p = std::max (p, std::abs (in[ch]));
        q = std::max (q, in[ch] * in[ch]);
    }

    envelope = p > envelope ? p : envelope * envelopeDecay;
    const double env = std::max (envelope, 1e-12);
    // The detected level as a power: the peak, or in RMS mode
    // max (peak level - 3, RMS level + 3.0103) taken on powers.
    double power = env * env;
    if (! peakMode)
    {
        meanSquare += (q - meanSquare) * meanSquareCoef;
        power = std::max (power * kPeakLessThree, std::max (meanSquare, 1e-24) * kRmsPlusThree);
    }

    const double t = smoothThreshold - 18.0;
    if (smoothThreshold != flatFor[0] || smoothDepth != flatFor[1])
    {
        // Outside these powers the curve is flat: 3 dB or more above the
        // threshold no reduction, depth + 1.5 dB or more below it all of it.
        flatFor[0] = smoothThreshold;
        flatFor[1] = smoothDepth;
        openAbove = velk::fastExp ((t + 3.0) / kPowerToDb);
        closedBelow = velk::fastExp ((t - smoothDepth - 1.5) / kPowerToDb);
    }

    double r;
    if (power > openAbove)
    {
        present = true;
        r = 0.0;
    }
    else if (power < closedBelow)
    {
        present = false;
        r = smoothDepth;
    }
    else
    {
        const double level = kPowerToDb * velk::fastLog (power);
        present = level > t;
        r = std::min (smoothDepth, kneeReduction (t - level));
    }

    gr += (r - gr) * (gr > r ? openCoef : closeCoef);

    const double applied = smoothEngage * gr;
    if (applied != lastApplied)
    {
        lastApplied = applied;
        const double x = applied * kDbToNeper;
        // A vanishing reduction (an opened gate settling) needs no exp: the
        // first-order term is exact to double precision there.
        lastGain = x < 1e-8 ? 1.0 - x : velk::fastExp (-x);
    }
    const double g = lastGain;
    grMax = std::max (grMax, applied);

    // The audio the gain acts on: the look-ahead's oldest frame, or this one.
    double src[2] = { in[0], in[1] };
    if (lookahead > 0)
    {
        double* slot = delay.data() + 2 * writePos;
        for (int ch = 0; ch < n; ++ch)
        {
            src[ch] = slot[ch];
            slot[ch] = in[ch];
        }
        if (++writePos >= lookahead)
            writePos = 0;
    }

    for (int ch = 0; ch < n; ++ch)
    {
        const double y = src[ch] * g;

        warmth[ch] += (y - warmth[ch]) * warmthCoef;
        const double w = y + 0.12 * tanhLessX (warmth[ch]);

        const double o = w - dcIn[ch] + dcCoef * dcOut[ch];
        dcIn[ch] = w;
        dcOut[ch] = o;
        frame[ch] = finiteOrZero (o);
    }
}
} // namespace jossel

namespace jossel
{
template <int n>
bool Enhancer::runFrames (float* left, float* right, int count) noexcept
{
    bool anyPresent = false;
    for (int i = 0; i < count; ++i)
    {
        double frame[2] = { left[i], right != nullptr ? right[i] : 0.0 };
        processFrame<n> (frame);
        anyPresent = anyPresent || present;
        const float l = static_cast<float> (frame[0]);
        left[i] = std::isfinite (l) ? l : 0.0f;
        if (right != nullptr)
        {
            const float r = static_cast<float> (frame[1]);
            right[i] = std::isfinite (r) ? r : 0.0f;
        }
    }
    return anyPresent;
}

// processFrame<2> on each frame without look-ahead, the state held in
// registers and the two channels' audio path in one vector.
template <bool gliding, bool peak>
bool Enhancer::runStereo (float* left, float* right, int count) noexcept
{
    double st = smoothThreshold, sd = smoothDepth, se = smoothEngage;
    const double thresholdTarget = threshold, depthTarget = depth, engageTarget = engage ? 1.0 : 0.0;
    const double k = glideCoef;
    double env = envelope, ms = meanSquare, reduction = gr, reductionMax = grMax;
    if constexpr (! gliding)
    {
        // Held settings: the flat powers need taking at most once.
        if (st != flatFor[0] || sd != flatFor[1])
        {
            const double t = st - 18.0;
            flatFor[0] = st;
            flatFor[1] = sd;
            openAbove = velk::fastExp ((t + 3.0) / kPowerToDb);
            closedBelow = velk::fastExp ((t - sd - 1.5) / kPowerToDb);
        }
    }
    double flatT = flatFor[0], flatD = flatFor[1], open = openAbove, closed = closedBelow;
    double applied0 = lastApplied, gain = lastGain;
    bool isPresent = present, anyPresent = false;
    const double decay = envelopeDecay, msCoef = meanSquareCoef, opening = openCoef, closing = closeCoef;

    __m128d warm = _mm_loadu_pd (warmth), dIn = _mm_loadu_pd (dcIn), dOut = _mm_loadu_pd (dcOut);
    const __m128d warmK = _mm_set1_pd (warmthCoef), dcK = _mm_set1_pd (dcCoef), amount = _mm_set1_pd (0.12);

    // Chunks in three passes: the detector frame by frame, the gains of two
    // frames at a time, then the audio path.
    constexpr int kChunk = 256;
    alignas (16) double reductions[kChunk];
    alignas (16) double gains[kChunk];
    __m128d inputs[kChunk];
    const __m128d bound = _mm_set1_pd (velk::inputBound);
    for (int start = 0; start < count; start += kChunk)
    {
        const int m = std::min (kChunk, count - start);
        float* l = left + start;
        float* rt = right + start;

        for (int i = 0; i < m; ++i)
        {
            __m128d x = _mm_set_pd (double (rt[i]), double (l[i]));
            x = _mm_and_pd (x, velk::lanes::finiteMask (x));
            x = _mm_max_pd (_mm_min_pd (x, bound), _mm_xor_pd (bound, _mm_set1_pd (-0.0)));
            inputs[i] = x;
            double in[2];
            _mm_storeu_pd (in, x);

            if constexpr (gliding)
            {
                st += k * (thresholdTarget - st);
                sd += k * (depthTarget - sd);
                se += k * (engageTarget - se);
            }

            const double p = std::max (std::max (0.0, std::abs (in[0])), std::abs (in[1]));
            const double q = std::max (std::max (0.0, in[0] * in[0]), in[1] * in[1]);

            env = p > env ? p : env * decay;
            const double e = std::max (env, 1e-12);
            double power = e * e;
            if constexpr (! peak)
            {
                ms += (q - ms) * msCoef;
                power = std::max (power * kPeakLessThree, std::max (ms, 1e-24) * kRmsPlusThree);
            }

            const double t = st - 18.0;
            if (gliding && (st != flatT || sd != flatD))
            {
                flatT = st;
                flatD = sd;
                open = velk::fastExp ((t + 3.0) / kPowerToDb);
                closed = velk::fastExp ((t - sd - 1.5) / kPowerToDb);
            }

            double r;
            if (power > open)
            {
                isPresent = true;
                r = 0.0;
            }
            else if (power < closed)
            {
                isPresent = false;
                r = sd;
            }
            else
            {
                const double level = kPowerToDb * velk::fastLog (power);
                isPresent = level > t;
                r = std::min (sd, kneeReduction (t - level));
            }
            anyPresent = anyPresent || isPresent;

            reduction += (r - reduction) * (reduction > r ? opening : closing);

            const double applied = se * reduction;
            reductions[i] = applied;
            if (applied != applied0)
                applied0 = applied;
            reductionMax = std::max (reductionMax, applied);
        }

        // The gain of each frame's reduction: equal reductions give equal
        // gains, so this is what the held gain of the frame step gives.
        const __m128d toNeper = _mm_set1_pd (kDbToNeper), tiny = _mm_set1_pd (1e-8), one = _mm_set1_pd (1.0);
        int i = 0;
        for (; i + 2 <= m; i += 2)
        {
            const __m128d a = _mm_mul_pd (_mm_load_pd (reductions + i), toNeper);
            const __m128d small = _mm_cmplt_pd (a, tiny);
            __m128d g = _mm_sub_pd (one, a);
            if (_mm_movemask_pd (small) != 3)  // an open gate needs no exp
                g = _mm_or_pd (_mm_and_pd (small, g),
                               _mm_andnot_pd (small, velk::lanes::expPair (_mm_xor_pd (a, _mm_set1_pd (-0.0)))));
            _mm_store_pd (gains + i, g);
        }
        for (; i < m; ++i)
        {
            const double a = reductions[i] * kDbToNeper;
            gains[i] = a < 1e-8 ? 1.0 - a : velk::fastExp (-a);
        }

        for (int f = 0; f < m; ++f)
        {
            const __m128d y = _mm_mul_pd (inputs[f], _mm_set1_pd (gains[f]));
            warm = _mm_add_pd (warm, _mm_mul_pd (_mm_sub_pd (y, warm), warmK));
            const __m128d w = _mm_add_pd (y, _mm_mul_pd (amount, tanhLessX (warm)));
            const __m128d o = _mm_add_pd (_mm_sub_pd (w, dIn), _mm_mul_pd (dcK, dOut));
            dIn = w;
            dOut = o;
            velk::lanes::storeFloats (o, l[f], rt[f]);
        }
    }
    if (applied0 != lastApplied)
    {
        const double a = applied0 * kDbToNeper;
        gain = a < 1e-8 ? 1.0 - a : velk::fastExp (-a);
    }

    smoothThreshold = st;
    smoothDepth = sd;
    smoothEngage = se;
    envelope = env;
    meanSquare = ms;
    gr = reduction;
    grMax = reductionMax;
    flatFor[0] = flatT;
    flatFor[1] = flatD;
    openAbove = open;
    closedBelow = closed;
    lastApplied = applied0;
    lastGain = gain;
    present = isPresent;
    _mm_storeu_pd (warmth, warm);
    _mm_storeu_pd (dcIn, dIn);
    _mm_storeu_pd (dcOut, dOut);
    return anyPresent;
}

bool Enhancer::processBlock (float* left, float* right, int n, int numChannels) noexcept
{
    if (numChannels >= 2 && right != nullptr && lookahead == 0 && n > 0)
    {
        // The first frame after prepare jumps the glides: it goes the long way.
        bool anyPresent = false;
        int i = 0;
        if (glidesPending)
        {
            anyPresent = runFrames<2> (left, right, 1);
            i = 1;
        }
        // A glide whose next step gives back its value bit for bit stays
        // where it is: while all three do, the block skips them.
        auto held = [k = glideCoef] (double current, double target)
        {
            const double next = current + k * (target - current);
            return std::memcmp (&next, &current, sizeof next) == 0;
        };
        const bool gliding = ! (held (smoothThreshold, threshold) && held (smoothDepth, depth)
                                && held (smoothEngage, engage ? 1.0 : 0.0));
        bool rest;
        if (gliding)
            rest = peakMode ? runStereo<true, true> (left + i, right + i, n - i)
                            : runStereo<true, false> (left + i, right + i, n - i);
        else
            rest = peakMode ? runStereo<false, true> (left + i, right + i, n - i)
                            : runStereo<false, false> (left + i, right + i, n - i);
        return rest || anyPresent;
    }
    if (numChannels >= 2)
        return runFrames<2> (left, right, n);
    if (numChannels == 1)
        return runFrames<1> (left, right, n);
    return runFrames<0> (left, right, n);
}
} // namespace jossel
