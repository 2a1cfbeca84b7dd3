#pragma once

#include "dsp/FastMath.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <limits>

namespace ruxo
{

// How the program memory stretches the release. The limiting amplifier raises
// (1 - releaseCoef) to the power 1 / (1 + 1.2 * program); the channel strip
// divides releaseCoef by (1 + 1.2 * program) instead.
enum class ReleaseLaw
{
    Power,
    Divide
};

// FET-style peak compressor: stereo-linked detector, stepped ratio curves,
// dial-scaled attack and release (1..7, 7 fastest), program-dependent release,
// colour stage, output gain and dry/wet mix. One frame of one or two channels
// is processed in place. State is public so that the owner can take grPeak
// and tests can set up a precise situation.
class Compressor
{
public:
    explicit Compressor(ReleaseLaw law = ReleaseLaw::Power);

    void prepare(double sampleRate);
    void setParams(double inputDb, double outputDb, double attack, double release,
                   int ratioIndex, double mix, bool on);
    void reset();

    // frame must hold two elements; numChannels is 1 or 2. Always inlined, so
    // a loop over the frames keeps its constants in registers.
    [[gnu::always_inline]] inline void process(double* frame, int numChannels);

    // numFrames frames of two elements each, interleaved, as frame by frame.
    inline void process(double* frames, int numFrames, int numChannels);

    static double ruxoColour(double x, double d)
    {
        return (velk::fastTanh(4.0 * d * x + 0.15) - kColourTanh) / (kColourScale * d);
    }

    // Dial laws in seconds, before the all-buttons factors.
    static double attackTime(double dial);
    static double releaseTime(double dial);

    static constexpr double kRatio[5] = { 4.0, 8.0, 12.0, 20.0, 20.0 };
    static constexpr double kThr[5] = { -14.0, -12.0, -11.0, -10.0, -17.0 };
    static constexpr double kKnee[5] = { 8.0, 6.0, 5.0, 4.0, 12.0 };
    static constexpr double kAttackFactor[2] = { 1.0, 1.6 };
    static constexpr double kReleaseFactor[2] = { 1.0, 0.7 };
    static constexpr double kSlope[5] = { 1.0 - 1.0 / 4.0, 1.0 - 1.0 / 8.0, 1.0 - 1.0 / 12.0,
                                          1.0 - 1.0 / 20.0, 1.0 - 1.0 / 20.0 };

    // fastTanh (0.15), the colour curve's offset, and its slope there times 4.
    static constexpr double kColourTanh = 0x1.30eaa2f235454p-3;
    static constexpr double kColourScale = (1.0 - kColourTanh * kColourTanh) * 4.0;

    ReleaseLaw releaseLaw;

    double fs = 96000.0;
    double inputDb = 10.0;
    double outputDb = 0.0;
    double attack = 3.0;
    double release = 7.0;
    int ratioIndex = 0;
    double mix = 1.0;
    bool on = true;

    double env = 0.0;
    double gr = 0.0;
    double allEnv = 0.0;
    double program = 0.0;
    double grPeak = 0.0;

    double attackCoef = 0.0;
    double releaseCoef = 0.0;
    double detReleaseCoef = 0.0;
    double programUpCoef = 0.0;
    double programDownCoef = 0.0;
    double smoothCoef = 0.0;

    double curInputDb = 0.0;
    double curOutputDb = 0.0;
    double curMix = 1.0;

    double lpCoef = 0.0;
    double dcPole = 0.999;
    double lp[2] = { 0.0, 0.0 };
    double dcIn[2] = { 0.0, 0.0 };
    double dcOut[2] = { 0.0, 0.0 };

private:
    // Both channels' colour filter state, in registers while a run lasts.
    struct ChannelState
    {
        __m128d lp, dcIn, dcOut;
    };

    // A frame's stages: parameter smoothing, drive and detector; the curve;
    // the followers; the colour stage and mix.
    [[gnu::always_inline]] inline __m128d drive(const double* frame, int n, __m128d& dry);
    [[gnu::always_inline]] inline double curve(double envelope) const;
    [[gnu::always_inline]] inline double follow(double s, double& d);
    [[gnu::always_inline]] inline __m128d colour(__m128d x, __m128d dry, double g, double d, double outGain,
                                                 double wetMix, ChannelState& st) const;
    ChannelState loadChannels() const;
    void storeChannels(const ChannelState& st, int n);
    static void storeFrame(double* frame, __m128d out, int n);

    void updateTimeCoefs();
    void updateInputGain();
    void updateOutputGain();
    void updateLogKeep();

    // Per ratio, a detector level below which the curve is certainly flat:
    // just under the knee's foot, so the level in dB need not be taken.
    double kneeFoot[5] = {};

    // The all-buttons envelope's 4 ms attack.
    double allAttackCoef = 0.0;

    // Gains of the last smoothed input and output levels: once the smoothing
    // has settled they stay the same from frame to frame.
    double gInDb = std::numeric_limits<double>::quiet_NaN();
    double gIn = 1.0;
    double gOutDb = std::numeric_limits<double>::quiet_NaN();
    double gOut = 1.0;

    // Program-dependent release coefficient of the last program memory value
    // (which rests at 0 while the reduction stays at 6 dB or below).
    double cRProgram = std::numeric_limits<double>::quiet_NaN();
    double cRReleaseCoef = std::numeric_limits<double>::quiet_NaN();
    double cR = 0.0;
    double logKeep = 0.0;  // log (1 - releaseCoef), for the power law
};

namespace detail
{
inline __m128d splat(double v) noexcept { return _mm_set1_pd(v); }

// 0 where a lane is not finite, all ones where it is.
inline __m128d finiteMask(__m128d v) noexcept
{
    const __m128d a = _mm_andnot_pd(splat(-0.0), v);
    return _mm_cmple_pd(a, splat(std::numeric_limits<double>::max()));
}

// velk::fastTanh of both lanes, to the bit: its rational form when both lanes
// lie below 0.625, the scalar function otherwise.
inline __m128d tanhPair(__m128d x) noexcept
{
    const __m128d a = _mm_andnot_pd(splat(-0.0), x);
    if (_mm_movemask_pd(_mm_cmplt_pd(a, splat(0.625))) != 3)
    {
        alignas(16) double v[2];
        _mm_store_pd(v, x);
        return _mm_set_pd(velk::fastTanh(v[1]), velk::fastTanh(v[0]));
    }
    const __m128d z = x * x;
    const __m128d p = splat(1.0) + z * (splat(0.133333333333333333333) + z * (splat(0.00341880341880341880342)
                                                                            + z * splat(0.0000177600177600177600178)));
    const __m128d q = splat(1.0) + z * (splat(0.466666666666666666667) + z * (splat(0.0256410256410256410256)
                      + z * (splat(0.000310800310800310800311) + z * splat(4.93333826667160000493e-7))));
    return x * p / q;
}
} // namespace detail

inline __m128d Compressor::drive(const double* frame, int n, __m128d& dry)
{
    curInputDb += (inputDb - curInputDb) * smoothCoef;
    curOutputDb += (outputDb - curOutputDb) * smoothCoef;
    curMix += ((on ? mix : 0.0) - curMix) * smoothCoef;

    if (curInputDb != gInDb)
        updateInputGain();
    if (curOutputDb != gOutDb)
        updateOutputGain();

    // A non-finite sample counts as silence, so it never reaches the detector
    // or the colour filters. A finite one that overflows under the drive does
    // the same. A mono frame's second lane is silence throughout.
    const __m128d in = n == 2 ? _mm_loadu_pd(frame) : (n == 1 ? _mm_set_sd(frame[0]) : _mm_setzero_pd());
    const __m128d inOk = detail::finiteMask(in);
    dry = _mm_and_pd(in, inOk);
    const __m128d driven = in * detail::splat(gIn);
    const __m128d x = _mm_and_pd(driven, _mm_and_pd(inOk, detail::finiteMask(driven)));
    const __m128d ax = _mm_andnot_pd(detail::splat(-0.0), x);
    const double f = _mm_cvtsd_f64(_mm_max_sd(ax, _mm_unpackhi_pd(ax, ax)));

    if (f > env)
        env = f;
    else
        env += (f - env) * detReleaseCoef;
    return x;
}

inline double Compressor::curve(double envelope) const
{
    const int r = ratioIndex;
    if (! (envelope > kneeFoot[r]))
        return 0.0;

    const double level = velk::gainToDb(std::max(1e-12, envelope));
    const double o = level - kThr[r];
    const double w = kKnee[r];
    const double slope = kSlope[r];
    if (o > w / 2.0)
        return o * slope;
    if (o > -w / 2.0)
        return slope * (o + w / 2.0) * (o + w / 2.0) / (2.0 * w);
    return 0.0;
}

inline double Compressor::follow(double s, double& d)
{
    const int r = ratioIndex;

    // The program-dependent release coefficient, only when a follower
    // releases. The program moves every sample, the release coefficient
    // rarely: (1 - c)^(1 / stretch) as exp (log (1 - c) / stretch).
    const bool releasing = ! (s > gr) || (r == 4 && ! (s > allEnv));
    if (releasing && (program != cRProgram || releaseCoef != cRReleaseCoef))
    {
        if (releaseCoef != cRReleaseCoef)
            updateLogKeep();
        cRProgram = program;
        const double stretch = 1.0 + 1.2 * program;
        cR = releaseLaw == ReleaseLaw::Power ? 1.0 - velk::fastExp(logKeep / stretch)
                                             : releaseCoef / stretch;
    }

    gr += (s - gr) * (s > gr ? attackCoef : cR);

    double e = 0.0;
    if (r == 4)
    {
        const double c2 = s > allEnv ? allAttackCoef : cR;
        allEnv += (s - allEnv) * c2;
        gr = 0.6 * gr + 0.4 * 1.04 * allEnv;
        e = 0.45;
    }

    if (s > 6.0)
        program += (1.0 - program) * programUpCoef;
    else
        program += (0.0 - program) * programDownCoef;

    grPeak = std::max(grPeak, gr);

    d = std::max(1e-4, e + 0.004 * std::min(gr, 20.0) + 0.015);
    return velk::dbToGain(-gr);
}

inline __m128d Compressor::colour(__m128d x, __m128d dry, double g, double d, double outGain, double wetMix,
                                  ChannelState& st) const
{
    using detail::splat;
    const __m128d y = (detail::tanhPair(splat(4.0 * d) * (x * splat(g)) + splat(0.15)) - splat(kColourTanh))
                      / splat(kColourScale * d);
    st.lp = st.lp + (y - st.lp) * splat(lpCoef);
    const __m128d z = y + splat(0.35) * (detail::tanhPair(splat(1.2) * st.lp) / splat(1.2) - st.lp);
    const __m128d wet = (z - st.dcIn) + splat(dcPole) * st.dcOut;
    st.dcIn = z;
    st.dcOut = wet;
    const __m128d mixed = dry + (wet * splat(outGain) - dry) * splat(wetMix);
    return _mm_and_pd(mixed, detail::finiteMask(mixed));
}

inline Compressor::ChannelState Compressor::loadChannels() const
{
    return { _mm_loadu_pd(lp), _mm_loadu_pd(dcIn), _mm_loadu_pd(dcOut) };
}

inline void Compressor::storeChannels(const ChannelState& st, int n)
{
    if (n == 2)
    {
        _mm_storeu_pd(lp, st.lp);
        _mm_storeu_pd(dcIn, st.dcIn);
        _mm_storeu_pd(dcOut, st.dcOut);
    }
    else if (n == 1)
    {
        _mm_store_sd(lp, st.lp);
        _mm_store_sd(dcIn, st.dcIn);
        _mm_store_sd(dcOut, st.dcOut);
    }
}

inline void Compressor::storeFrame(double* frame, __m128d out, int n)
{
    if (n == 2)
        _mm_storeu_pd(frame, out);
    else if (n == 1)
        _mm_store_sd(frame, out);
}

inline void Compressor::process(double* frame, int numChannels)
{
    const int n = std::clamp(numChannels, 0, 2);
    __m128d dry;
    const __m128d x = drive(frame, n, dry);
    double d;
    const double g = follow(curve(env), d);
    ChannelState st = loadChannels();
    storeFrame(frame, colour(x, dry, g, d, gOut, curMix, st), n);
    storeChannels(st, n);
}

inline void Compressor::process(double* frames, int numFrames, int numChannels)
{
    // The same stages as frame by frame, each run over a run of frames, so
    // the work of neighbouring frames overlaps where only the followers'
    // short recurrences link them.
    constexpr int kRun = 32;
    alignas(16) double xs[2 * kRun], drys[2 * kRun];
    double levels[kRun], gains[kRun], ds[kRun], outGains[kRun], mixes[kRun];

    const int n = std::clamp(numChannels, 0, 2);
    for (int start = 0; start < numFrames; start += kRun)
    {
        const int m = std::min(kRun, numFrames - start);
        double* run = frames + 2 * start;

        for (int k = 0; k < m; ++k)
        {
            __m128d dry;
            _mm_store_pd(xs + 2 * k, drive(run + 2 * k, n, dry));
            _mm_store_pd(drys + 2 * k, dry);
            levels[k] = env;
            outGains[k] = gOut;
            mixes[k] = curMix;
        }
        for (int k = 0; k < m; ++k)
            levels[k] = curve(levels[k]);
        for (int k = 0; k < m; ++k)
            gains[k] = follow(levels[k], ds[k]);

        ChannelState st = loadChannels();
        for (int k = 0; k < m; ++k)
            storeFrame(run + 2 * k,
                       colour(_mm_load_pd(xs + 2 * k), _mm_load_pd(drys + 2 * k), gains[k], ds[k], outGains[k],
                              mixes[k], st),
                       n);
        storeChannels(st, n);
    }
}

} // namespace ruxo
