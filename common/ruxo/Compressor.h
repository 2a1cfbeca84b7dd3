#pragma once

#include "dsp/InputBound.h"
#include "dsp/FastMath.h"
#include "dsp/Lanes.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <limits>
#include <type_traits>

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
// colour stage, output gain and dry/wet mix. One frame of one or two channels,
// or a block of such frames, is processed in place. State is public so that the owner can take grPeak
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

    // numFrames frames of two elements each, interleaved: the results of
    // processing them frame by frame, to the bit.
    inline void process(double* frames, int numFrames, int numChannels);

    static double ruxoColour(double x, double d)
    {
        return (velk::fastTanh(4.0 * d * x + 0.15) - kColourTanh) * (1.0 / (kColourScale * d));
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
    // The followers' state, in registers while a run lasts.
    struct Followers
    {
        double gr, allEnv, grPeak;
    };

    // Both channels' colour filter state, likewise.
    struct ChannelState
    {
        __m128d lp, dcIn, dcOut;
    };

    // A frame's stages: parameter smoothing (idle once settled), drive and
    // detector; the curve (also two frames at once); the followers with a
    // given release coefficient, giving the colour depth; the program memory;
    // the colour stage and mix (also in parts, for the block path).
    [[gnu::always_inline]] inline void smooth();
    bool settled() const;
    [[gnu::always_inline]] inline __m128d drive(const double* frame, int n, __m128d& dry, double& envelope) const;
    [[gnu::always_inline]] inline double curve(double envelope) const;
    [[gnu::always_inline]] inline __m128d curvePair(__m128d envelopes) const;
    [[gnu::always_inline]] inline double follow(double s, double release, Followers& fl) const;
    [[gnu::always_inline]] inline void advanceProgram(double s, double& memory) const;
    inline void updateReleaseCoef();
    [[gnu::always_inline]] inline __m128d releaseCoefPair(__m128d programs) const;
    [[gnu::always_inline]] inline __m128d colour(__m128d x, __m128d dry, double g, double d, double depthInv,
                                                 double outGain, double wetMix, ChannelState& st) const;
    [[gnu::always_inline]] static inline __m128d colourArg(__m128d x, double g, double d);
    [[gnu::always_inline]] static inline __m128d colourOut(__m128d t, double depthInv);
    [[gnu::always_inline]] inline __m128d finish(__m128d y, __m128d lowPassed, __m128d saturated, __m128d dry,
                                                 double outGain, double wetMix, ChannelState& st) const;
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
    bool smallKeep = false; // logKeep within oneMinusExpSmall's range
};


inline void Compressor::smooth()
{
    curInputDb += (inputDb - curInputDb) * smoothCoef;
    curOutputDb += (outputDb - curOutputDb) * smoothCoef;
    curMix += ((on ? mix : 0.0) - curMix) * smoothCoef;

    if (curInputDb != gInDb)
        updateInputGain();
    if (curOutputDb != gOutDb)
        updateOutputGain();
}

inline bool Compressor::settled() const
{
    return curInputDb == inputDb && curOutputDb == outputDb && curMix == (on ? mix : 0.0) && gInDb == curInputDb
           && gOutDb == curOutputDb;
}

inline __m128d Compressor::drive(const double* frame, int n, __m128d& dry, double& envelope) const
{
    // A non-finite sample counts as silence, so it never reaches the detector
    // or the colour filters. A finite one that overflows under the drive does
    // the same. A mono frame's second lane is silence throughout. The detector
    // hears the input's magnitude at most at the input bound, times the drive.
    const __m128d in = n == 2 ? _mm_loadu_pd(frame) : (n == 1 ? _mm_set_sd(frame[0]) : _mm_setzero_pd());
    const __m128d inOk = velk::lanes::finiteMask(in);
    dry = _mm_and_pd(in, inOk);
    const __m128d driven = in * velk::lanes::splat(gIn);
    const __m128d ok = _mm_and_pd(inOk, velk::lanes::finiteMask(driven));
    const __m128d x = _mm_and_pd(driven, ok);
    const __m128d ad = _mm_andnot_pd(velk::lanes::splat(-0.0), _mm_and_pd(in, ok));
    const __m128d peak = _mm_min_sd(_mm_max_sd(ad, _mm_unpackhi_pd(ad, ad)), _mm_set_sd(velk::inputBound));
    const double f = _mm_cvtsd_f64(_mm_mul_sd(peak, _mm_set_sd(gIn)));

    envelope = velk::lanes::ifGreater(f, envelope, f, envelope + (f - envelope) * detReleaseCoef);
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
        return slope * (o + w / 2.0) * (o + w / 2.0) * (1.0 / (2.0 * w));
    return 0.0;
}

inline __m128d Compressor::curvePair(__m128d envelopes) const
{
    using velk::lanes::splat;
    const int r = ratioIndex;
    if (_mm_movemask_pd(_mm_cmpgt_pd(envelopes, splat(kneeFoot[r]))) == 0)
        return _mm_setzero_pd();

    const __m128d level = velk::lanes::gainToDbPair(_mm_max_pd(envelopes, splat(1e-12)));
    const __m128d o = level - splat(kThr[r]);
    const double w = kKnee[r];
    const __m128d slope = splat(kSlope[r]);
    const __m128d knee = slope * (o + splat(w / 2.0)) * (o + splat(w / 2.0)) * splat(1.0 / (2.0 * w));
    return velk::lanes::select(_mm_cmpgt_pd(o, splat(w / 2.0)), o * slope,
                          _mm_and_pd(_mm_cmpgt_pd(o, splat(-w / 2.0)), knee));
}

inline void Compressor::updateReleaseCoef()
{
    if (releaseCoef != cRReleaseCoef)
        updateLogKeep();
    cRProgram = program;
    const double stretch = 1.0 + 1.2 * program;
    if (releaseLaw == ReleaseLaw::Divide)
        cR = releaseCoef / stretch;
    else
        cR = smallKeep ? velk::oneMinusExpSmall(logKeep / stretch) : 1.0 - velk::fastExp(logKeep / stretch);
}

inline __m128d Compressor::releaseCoefPair(__m128d programs) const
{
    using velk::lanes::splat;
    const __m128d stretch = splat(1.0) + splat(1.2) * programs;
    if (releaseLaw == ReleaseLaw::Divide)
        return splat(releaseCoef) / stretch;
    const __m128d x = splat(logKeep) / stretch;
    return smallKeep ? velk::lanes::oneMinusExpSmallPair(x) : splat(1.0) - velk::lanes::expPair(x);
}

inline double Compressor::follow(double s, double release, Followers& fl) const
{
    const double towards = s - fl.gr;
    fl.gr = velk::lanes::ifGreater(s, fl.gr, fl.gr + towards * attackCoef, fl.gr + towards * release);

    double e = 0.0;
    if (ratioIndex == 4)
    {
        const double allTowards = s - fl.allEnv;
        fl.allEnv = velk::lanes::ifGreater(s, fl.allEnv, fl.allEnv + allTowards * allAttackCoef,
                                      fl.allEnv + allTowards * release);
        fl.gr = 0.6 * fl.gr + 0.4 * 1.04 * fl.allEnv;
        e = 0.45;
    }

    fl.grPeak = std::max(fl.grPeak, fl.gr);
    return std::max(1e-4, e + 0.004 * std::min(fl.gr, 20.0) + 0.015);
}

inline void Compressor::advanceProgram(double s, double& memory) const
{
    memory += (velk::lanes::ifGreater(s, 6.0, 1.0, 0.0) - memory) * velk::lanes::ifGreater(s, 6.0, programUpCoef, programDownCoef);
}

inline __m128d Compressor::colourArg(__m128d x, double g, double d)
{
    return velk::lanes::splat(4.0 * d) * (x * velk::lanes::splat(g)) + velk::lanes::splat(0.15);
}

inline __m128d Compressor::colourOut(__m128d t, double depthInv)
{
    return (t - velk::lanes::splat(kColourTanh)) * velk::lanes::splat(depthInv);
}

inline __m128d Compressor::finish(__m128d y, __m128d lowPassed, __m128d saturated, __m128d dry, double outGain,
                                  double wetMix, ChannelState& st) const
{
    using velk::lanes::splat;
    const __m128d z = y + splat(0.35) * (saturated - lowPassed);
    const __m128d wet = (z - st.dcIn) + splat(dcPole) * st.dcOut;
    st.dcIn = z;
    st.dcOut = wet;
    const __m128d mixed = dry + (wet * splat(outGain) - dry) * splat(wetMix);
    return _mm_and_pd(mixed, velk::lanes::finiteMask(mixed));
}

inline __m128d Compressor::colour(__m128d x, __m128d dry, double g, double d, double depthInv, double outGain,
                                  double wetMix, ChannelState& st) const
{
    using velk::lanes::splat;
    const __m128d y = colourOut(velk::lanes::tanhPair(colourArg(x, g, d)), depthInv);
    st.lp = st.lp + (y - st.lp) * splat(lpCoef);
    return finish(y, st.lp, velk::lanes::tanhOverPair(splat(1.2) * st.lp, 1.2), dry, outGain, wetMix, st);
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
    smooth();
    __m128d dry;
    const __m128d x = drive(frame, n, dry, env);
    const double s = curve(env);

    // The program-dependent release coefficient, only when a follower
    // releases. The program moves every sample, the release coefficient
    // rarely: (1 - c)^(1 / stretch) as exp (log (1 - c) / stretch).
    const bool releasing = ! (s > gr) || (ratioIndex == 4 && ! (s > allEnv));
    if (releasing && (program != cRProgram || releaseCoef != cRReleaseCoef))
        updateReleaseCoef();

    Followers fl { gr, allEnv, grPeak };
    const double d = follow(s, cR, fl);
    gr = fl.gr;
    allEnv = fl.allEnv;
    grPeak = fl.grPeak;
    advanceProgram(s, program);
    const double g = velk::dbToGain(-gr);
    ChannelState st = loadChannels();
    storeFrame(frame, colour(x, dry, g, d, 1.0 / (kColourScale * d), gOut, curMix, st), n);
    storeChannels(st, n);
}

inline void Compressor::process(double* frames, int numFrames, int numChannels)
{
    // The same stages as frame by frame, each run over a run of frames, so
    // the work of neighbouring frames overlaps where only the followers'
    // short recurrences link them; the level and gain laws take two frames
    // at a time.
    constexpr int kRun = 32;
    alignas(16) double xs[2 * kRun], drys[2 * kRun], args[2 * kRun], ys[2 * kRun], lps[2 * kRun];
    alignas(16) double levels[kRun], gains[kRun], programs[kRun], releases[kRun];
    alignas(16) double ds[kRun], depthInvs[kRun];
    double outGains[kRun], mixes[kRun];

    const int n = std::clamp(numChannels, 0, 2);
    for (int start = 0; start < numFrames; start += kRun)
    {
        const int m = std::min(kRun, numFrames - start);
        double* run = frames + 2 * start;

        // While the parameters rest their smoothing leaves them as they are.
        const bool still = settled();
        double envelope = env;
        for (int k = 0; k < m; ++k)
        {
            if (! still)
                smooth();
            __m128d dry;
            _mm_store_pd(xs + 2 * k, drive(run + 2 * k, n, dry, envelope));
            _mm_store_pd(drys + 2 * k, dry);
            levels[k] = envelope;
            outGains[k] = gOut;
            mixes[k] = curMix;
        }
        env = envelope;
        if (m % 2 != 0)
            levels[m] = gains[m] = 0.0;

        // The curve, the program memory's course and the release coefficient
        // of each of its values (unless it rests at the one already known).
        if (releaseCoef != cRReleaseCoef)
        {
            updateLogKeep();
            cRProgram = std::numeric_limits<double>::quiet_NaN();
        }
        double memory = program;
        for (int k = 0; k < m; k += 2)
        {
            _mm_store_pd(levels + k, curvePair(_mm_load_pd(levels + k)));
            programs[k] = memory;
            advanceProgram(levels[k], memory);
            programs[k + 1] = memory;
            if (k + 1 < m)
                advanceProgram(levels[k + 1], memory);
            const __m128d p = _mm_load_pd(programs + k);
            const bool known = _mm_movemask_pd(_mm_cmpeq_pd(p, velk::lanes::splat(cRProgram))) == 3;
            _mm_store_pd(releases + k, known ? velk::lanes::splat(cR) : releaseCoefPair(p));
        }
        program = memory;
        cRProgram = programs[m - 1];
        cR = releases[m - 1];

        Followers fl { gr, allEnv, grPeak };
        for (int k = 0; k < m; ++k)
        {
            ds[k] = follow(levels[k], releases[k], fl);
            gains[k] = -fl.gr;
        }
        gr = fl.gr;
        allEnv = fl.allEnv;
        grPeak = fl.grPeak;
        if (m % 2 != 0)
            ds[m] = 1.0;
        for (int k = 0; k < m; k += 2)
        {
            _mm_store_pd(gains + k, velk::lanes::dbToGainPair(_mm_load_pd(gains + k)));
            _mm_store_pd(depthInvs + k, velk::lanes::splat(1.0) / (velk::lanes::splat(kColourScale) * _mm_load_pd(ds + k)));
        }

        // The colour stage in three sweeps: the curve's arguments, the curve
        // and low-pass, the saturator and the rest. A sweep whose tanh
        // arguments all take the rational form skips the per-frame test.
        ChannelState st = loadChannels();
        __m128d rational = _mm_castsi128_pd(_mm_set1_epi32(-1));
        for (int k = 0; k < m; ++k)
        {
            const __m128d u = colourArg(_mm_load_pd(xs + 2 * k), gains[k], ds[k]);
            rational = _mm_and_pd(rational, velk::lanes::tanhRational(u));
            _mm_store_pd(args + 2 * k, u);
        }
        auto curveAndLowPass = [&](auto allRational)
        {
            __m128d ok = _mm_castsi128_pd(_mm_set1_epi32(-1));
            for (int k = 0; k < m; ++k)
            {
                const __m128d u = _mm_load_pd(args + 2 * k);
                const __m128d t = allRational ? velk::lanes::tanhRationalOver(u, 1.0) : velk::lanes::tanhPair(u);
                const __m128d y = colourOut(t, depthInvs[k]);
                st.lp = st.lp + (y - st.lp) * velk::lanes::splat(lpCoef);
                const __m128d v = velk::lanes::splat(1.2) * st.lp;
                ok = _mm_and_pd(ok, velk::lanes::tanhRational(v));
                _mm_store_pd(ys + 2 * k, y);
                _mm_store_pd(lps + 2 * k, st.lp);
                _mm_store_pd(args + 2 * k, v);
            }
            return _mm_movemask_pd(ok) == 3;
        };
        const bool lpRational = _mm_movemask_pd(rational) == 3 ? curveAndLowPass(std::true_type {})
                                                                : curveAndLowPass(std::false_type {});
        auto saturateAndMix = [&](auto allRational)
        {
            for (int k = 0; k < m; ++k)
            {
                const __m128d v = _mm_load_pd(args + 2 * k);
                const __m128d sat = allRational ? velk::lanes::tanhRationalOver(v, 1.2) : velk::lanes::tanhOverPair(v, 1.2);
                storeFrame(run + 2 * k,
                           finish(_mm_load_pd(ys + 2 * k), _mm_load_pd(lps + 2 * k), sat, _mm_load_pd(drys + 2 * k),
                                  outGains[k], mixes[k], st),
                           n);
            }
        };
        if (lpRational)
            saturateAndMix(std::true_type {});
        else
            saturateAndMix(std::false_type {});
        storeChannels(st, n);
    }
}

} // namespace ruxo
