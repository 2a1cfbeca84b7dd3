#include "Enhancer.h"

#include "dsp/FastMath.h"

#include <algorithm>
#include <cmath>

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

// tanh (x) - x. Small arguments, the common case for the low band, take its
// series (error below 1e-14); larger ones tanh through one exponential
// (absolute error a few 1e-16).
double tanhLessX (double x) noexcept
{
    if (std::abs (x) >= 0.125)
        return (1.0 - 2.0 / (std::exp (2.0 * x) + 1.0)) - x;
    const double x2 = x * x;
    return x * x2 * (-1.0 / 3.0 + x2 * (2.0 / 15.0 + x2 * (-17.0 / 315.0 + x2 * (62.0 / 2835.0
                     + x2 * (-1382.0 / 155925.0)))));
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
[[gnu::always_inline]] inline void Enhancer::processFrame (double* frame) noexcept
{
    double in[2] = { 0.0, 0.0 };
    for (int ch = 0; ch < n; ++ch)
        in[ch] = finiteOrZero (frame[ch]);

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
        openAbove = std::exp ((t + 3.0) / kPowerToDb);
        closedBelow = std::exp ((t - smoothDepth - 1.5) / kPowerToDb);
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
        const double level = kPowerToDb * std::log (power);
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
        lastGain = x < 1e-8 ? 1.0 - x : std::exp (-x);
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

bool Enhancer::processBlock (float* left, float* right, int n, int numChannels) noexcept
{
    if (numChannels >= 2)
        return runFrames<2> (left, right, n);
    if (numChannels == 1)
        return runFrames<1> (left, right, n);
    return runFrames<0> (left, right, n);
}
} // namespace jossel
