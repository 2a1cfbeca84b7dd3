/*
 * Saturates audio in place, one frame at a time, with a crossfade between the dry input and the
 * processed signal. The wet path runs low cut, two tone shelves, style pre-filter, drive, curve,
 * post-filter, DC blocker and high cut, then output gain. setParams() stores targets and redesigns
 * filters when needed, prepare() derives the rate-dependent coefficients and must run before
 * process(), and advance() glides the gains once per frame. Mono goes through run() and stereo
 * through runPairs(), which repeats the same arithmetic on two lanes, so a change to one has to be
 * made in the other.
 */
#include "BrazzSaturator.h"
#include "meq/Cookbook.h"
#include "dsp/FastMath.h"
#include "dsp/Lanes.h"

#include <algorithm>
#include <cmath>

namespace brazz
{

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Bias terms of the asymmetric curves, computed once at load.
const double kTanh004 = velk::fastTanh(0.04);
const double kTanh018 = velk::fastTanh(0.18);
const double kTanh032 = velk::fastTanh(0.32);
// Each norm is the slope of its biased tanh at zero, for example 0.8 * (1 - tanh(0.04)^2).
// Subtracting the bias term and dividing by the norm makes a curve pass through zero with a
// small-signal gain of about 1.
const double kTapeNorm = 0.8 * (1.0 - kTanh004 * kTanh004);
const double kDrumloNorm = 1.0 - kTanh018 * kTanh018;
const double kTriodeNorm = 0.9 * (1.0 - kTanh032 * kTanh032);

// Amplitude of the make-up test sine: about -18 dBFS RMS.
constexpr double kTestAmplitude = 0.17803893883878955;
constexpr int kTestPoints = 64;
// Frames between make-up checks, about 5.3 ms at 48 kHz.
constexpr int kMeasurePeriod = 256;

enum class Kind { lowShelf, highShelf, bell };

struct StyleFilter
{
    Kind kind;
    // q counts for bells alone; design() gives the shelves a fixed 0.7071, hence the 0.0 entries.
    double freq, gainDb, q;
};

struct StyleFilters
{
    StyleFilter pre, post;
};

// Rows are indexed by styleIndex(), so their order must match the style numbers and the shapeOf
// branches.
static constexpr StyleFilters kStyleFilters[5] = {
    { { Kind::highShelf, 9000.0, -1.5, 0.0 }, { Kind::lowShelf, 60.0, 0.8, 0.0 } },    // Tape
    { { Kind::lowShelf, 120.0, 2.5, 0.0 }, { Kind::highShelf, 12000.0, 1.5, 0.0 } },   // Drumlo
    { { Kind::bell, 90.0, 2.5, 0.8 }, { Kind::bell, 2800.0, 1.2, 1.0 } },              // Germanium
    { { Kind::bell, 1500.0, 1.0, 0.6 }, { Kind::highShelf, 10000.0, -1.0, 0.0 } },     // Triode
    { { Kind::bell, 1200.0, 2.0, 0.7 }, { Kind::highShelf, 8000.0, -1.5, 0.0 } },      // Pentode
};

// Negative indices also land on 4, so the result is a valid row of kStyleFilters.
int styleIndex(int style)
{
    return (style >= 0 && style <= 3) ? style : 4;
}

void setUnity(Biquad& f)
{
    f.setCoefficients(1.0, 0.0, 0.0, 0.0, 0.0);
}

} // namespace

void Saturator::Channel::clear()
{
    for (Biquad* f : { &lowCutFilter, &lowShelf, &highShelf, &preFilter, &postFilter,
                       &highCutFilter, &steepFilter1, &steepFilter2 })
        f->clear();
    dcIn = dcOut = 0.0;
}

namespace
{
// The transfer curves, chosen at compile time so the sample loop has no style branch. Styles 0, 1
// and 3 are biased tanh curves, which bend the two polarities differently. Style 2 uses the
// exponents 2.2 and 1/2.2, so its first term tends to 1 for large x; at x = 1 it gives 0.730 plus
// 0.030 from the second term.
template <int Style>
inline double shapeOf(double x)
{
    if constexpr (Style == 0)
        return (velk::fastTanh(0.8 * x + 0.04) - kTanh004) / kTapeNorm;
    else if constexpr (Style == 1)
    {
        // With tanh limited to 1 either way, f runs from about -1.22 to 0.85, and the division
        // below brings that to about -1.09 and 0.80.
        const double f = (velk::fastTanh(x + 0.18) - kTanh018) / kDrumloNorm;
        return f / (1.0 + 0.08 * f * f);
    }
    else if constexpr (Style == 2)
        return x / std::pow(1.0 + std::pow(std::abs(x), 2.2), 0.45454545454545453) + 0.06 * x / (1.0 + x * x);
    else if constexpr (Style == 3)
        return (velk::fastTanh(0.9 * x + 0.32) - kTanh032) / kTriodeNorm;
    else
    {
        // u levels off near 0.77 and the cubic term lifts that to about 0.93. The curve is odd, so
        // both polarities are treated alike.
        const double u = velk::fastTanh(1.3 * x) / 1.3;
        return std::clamp(u * (1.0 + 0.35 * u * u), -1.0, 1.0);
    }
}

// A section that passes its input unchanged and holds no state leaves the
// sample as it is.
inline double runSection(Biquad& f, bool passes, double x)
{
    // The state test matters after a redesign to unity: a section still holding state is run until
    // it has drained, as skipping it at once would cut off its tail.
    return passes && f.z1 == 0.0 && f.z2 == 0.0 ? x : f.process(x);
}

// shapeOf on both lanes, to the bit.
template <int Style>
inline __m128d shapePair(__m128d x)
{
    using velk::lanes::splat;
    // The operations keep the order used in shapeOf; regrouping them could change the rounding and
    // break the match with it.
    if constexpr (Style == 0)
        return (velk::lanes::tanhPair(splat(0.8) * x + splat(0.04)) - splat(kTanh004)) / splat(kTapeNorm);
    else if constexpr (Style == 1)
    {
        const __m128d f = (velk::lanes::tanhPair(x + splat(0.18)) - splat(kTanh018)) / splat(kDrumloNorm);
        return f / (splat(1.0) + splat(0.08) * f * f);
    }
    else if constexpr (Style == 3)
        return (velk::lanes::tanhPair(splat(0.9) * x + splat(0.32)) - splat(kTanh032)) / splat(kTriodeNorm);
    else
    {
        // Styles 2 and 4 go through the scalar curve lane by lane. _mm_set_pd takes the high lane
        // first, so v[1] stays the right channel.
        double v[2];
        velk::lanes::storePair(v, x);
        return _mm_set_pd(shapeOf<Style>(v[1]), shapeOf<Style>(v[0]));
    }
}

// One section of both channels, its states in registers.
struct SectionPair
{
    meq::StereoCoefficients c;
    __m128d z1, z2;
    bool passes;

    void load(const Biquad& l, const Biquad& r, bool passesUnchanged)
    {
        // The left filter's coefficients serve both lanes, which holds because design() gives both
        // channels the same ones.
        c = meq::StereoCoefficients::of(l);
        z1 = _mm_set_pd(r.z1, l.z1);
        z2 = _mm_set_pd(r.z2, l.z2);
        passes = passesUnchanged;
    }

    // Writes back the states but not the coefficients: low lane to the left channel, high lane to
    // the right.
    void store(Biquad& l, Biquad& r) const
    {
        _mm_storel_pd(&l.z1, z1);
        _mm_storeh_pd(&r.z1, z1);
        _mm_storel_pd(&l.z2, z2);
        _mm_storeh_pd(&r.z2, z2);
    }

    // runSection on both channels: skipped only where both would skip it (a
    // section that passes its input and holds no state gives its input back
    // when run, and keeps no state).
    __m128d run(__m128d x)
    {
        const __m128d zero = _mm_setzero_pd();
        // A mask of 3 means that both lanes have z1 and z2 at zero; if one channel still holds
        // state, both are run.
        if (passes && _mm_movemask_pd(_mm_and_pd(_mm_cmpeq_pd(z1, zero), _mm_cmpeq_pd(z2, zero))) == 3)
            return x;
        return meq::processPair(x, z1, z2, c);
    }

    // A lane whose mask is all ones keeps its state, and one whose mask is all zeros is reset to
    // 0.0, so one channel can restart without disturbing the other.
    void keep(__m128d mask)
    {
        z1 = _mm_and_pd(z1, mask);
        z2 = _mm_and_pd(z2, mask);
    }
};

// Equal numerator and denominator cancel to a gain of exactly 1. The comparison is exact, so a
// section that is merely close to flat still runs.
bool passesUnchanged(const Biquad& f)
{
    return f.b0 == 1.0 && f.b1 == f.a1 && f.b2 == f.a2;
}
} // namespace

// Maps a runtime style to its compiled curve. measureAutoGain() uses it, so the make-up is
// measured on the curve the audio passes through.
double Saturator::shape(int style, double x)
{
    switch (styleIndex(style))
    {
        case 0: return shapeOf<0>(x);
        case 1: return shapeOf<1>(x);
        case 2: return shapeOf<2>(x);
        case 3: return shapeOf<3>(x);
        default: return shapeOf<4>(x);
    }
}

void Saturator::setParams(const Settings& s)
{
    // Drive, punish, output, mix, autoGain and on need no redesign: advance() reads them from here
    // as glide targets.
    settings = s;
    // Compared with what was last designed, not with the last call, so that a
    // slow automation ramp made of sub-threshold steps still reaches the filters.
    const bool redesign = s.style != designed.style || s.thump != designed.thump
                          || s.steep != designed.steep
                          || std::abs(s.lowCut - designed.lowCut) > 0.01
                          || std::abs(s.highCut - designed.highCut) > 0.1
                          || std::abs(s.tone - designed.tone) > 0.0001;
    if (redesign)
    {
        // Must come before design(), which reads designed and not settings. With lowCut rising
        // 0.004 Hz per call, the third call differs by 0.012 and redesigns.
        designed = s;
        design();
    }
}

void Saturator::design()
{
    // Caps corner frequencies just below half the sample rate, where the tangent used for the high
    // cut would blow up. At 44.1 kHz the cap is 21609 Hz.
    const double B = 0.49 * fs;

    for (Channel& c : ch)
    {
        if (designed.lowCut <= 10.5)
            setUnity(c.lowCutFilter);
        else
        {
            meq::designHighPass(c.lowCutFilter, std::min(designed.lowCut, B), fs, designed.thump ? 3.8 : 1.4142);
        }

        // Opposite shelf gains tilt the spectrum: tone 0.5 gives -3 dB below and +3 dB above, and
        // tone 0 asks for 0 dB from both.
        meq::designShelf(c.lowShelf, false, std::min(250.0, B), fs, 0.7071, -6.0 * designed.tone);
        meq::designShelf(c.highShelf, true, std::min(2500.0, B), fs, 0.7071, 6.0 * designed.tone);

        const StyleFilters& sf = kStyleFilters[styleIndex(designed.style)];
        for (int k = 0; k < 2; ++k)
        {
            const StyleFilter& def = k == 0 ? sf.pre : sf.post;
            Biquad& f = k == 0 ? c.preFilter : c.postFilter;
            const double f0 = std::min(def.freq, B);
            switch (def.kind)
            {
                case Kind::lowShelf: meq::designShelf(f, false, f0, fs, 0.7071, def.gainDb); break;
                case Kind::highShelf: meq::designShelf(f, true, f0, fs, 0.7071, def.gainDb); break;
                case Kind::bell: meq::designPeak(f, f0, fs, def.q, def.gainDb); break;
            }
        }

        if (designed.highCut >= 21900.0)
        {
            setUnity(c.highCutFilter);
            setUnity(c.steepFilter1);
            setUnity(c.steepFilter2);
        }
        else
        {
            const double f = std::min(designed.highCut, B);
            const double K = std::tan(kPi * f / fs);
            // A bilinear one-pole low pass written into a second-order section. At f = fs / 4, K
            // is 1, so b0 = b1 = 0.5 and a1 = 0; the gain at DC is 1 for any K.
            c.highCutFilter.b0 = c.highCutFilter.b1 = K / (1.0 + K);
            c.highCutFilter.a1 = (K - 1.0) / (K + 1.0);
            c.highCutFilter.b2 = c.highCutFilter.a2 = 0.0;
            // 1.236 and 3.236 are twice 0.618 and 1.618, the Q values of a fifth-order
            // Butterworth's pole pairs; the one-pole section above supplies the fifth pole. Both
            // are designed even with steep off, when processing leaves them out.
            meq::designLowPass(c.steepFilter1, f, fs, 1.236);
            meq::designLowPass(c.steepFilter2, f, fs, 3.236);
        }
    }

    const Channel& c = ch[0];
    // Channel 0 speaks for both, as the loop designs them alike. The values must follow the member
    // order of Passes.
    passes = { passesUnchanged(c.lowCutFilter), passesUnchanged(c.lowShelf), passesUnchanged(c.highShelf),
               passesUnchanged(c.preFilter), passesUnchanged(c.postFilter), passesUnchanged(c.highCutFilter),
               passesUnchanged(c.steepFilter1), passesUnchanged(c.steepFilter2) };
}

double Saturator::DbGain::operator() (double newDb)
{
    // The initial pair, 0 dB and gain 1, is already consistent, so a first call with 0 dB needs no
    // pow.
    if (newDb != db)
    {
        db = newDb;
        gain = std::pow(10.0, db / 20.0);
    }
    return gain;
}

double Saturator::driveTargetDb() const
{
    // Drive 3 gives 9 dB, and drive 10 with punish gives 50 dB.
    return 3.0 * std::clamp(settings.drive, 0.0, 10.0) + (settings.punish ? 20.0 : 0.0);
}

void Saturator::prepare(double sampleRate)
{
    fs = sampleRate;
    // Time constant of 20 ms: the coefficient is about 0.00104 at 48 kHz.
    smoothCoef = 1.0 - std::exp(-1.0 / (0.02 * fs));
    designed = settings;
    // The smoothed values start at their targets, so nothing glides in after prepare(). The drive
    // has to be set before measureAutoGain(), which reads curDriveDb.
    curDriveDb = driveTargetDb();
    curOutputDb = settings.outputDb;
    curMix = settings.on ? settings.mix : 0.0;
    // The automatic gain starts where it settles: gliding from 0 dB would let
    // the first 20 ms through up to the curve's full gain, and a fresh
    // instance would sound unlike a prepared-again one.
    measureAutoGain();
    autoDb = autoDbTarget;
    design();
    // Pole of the DC blocker for a corner near 8 Hz, about 0.99895 at 48 kHz.
    dcPole = std::exp(-2.0 * kPi * 8.0 / fs);
    meterCoef = 1.0 - std::exp(-1.0 / (0.3 * fs));
    reset();
}

// Clears the audio memory and the meter; the smoothed gains and the filter designs stay as they
// are.
void Saturator::reset()
{
    for (Channel& c : ch)
        c.clear();
    meterMs = 0.0;
}

// Finds the gain that gives a test sine the same energy after drive and curve as before. A curve
// that stayed linear at 12 dB of drive would give a target of -12 dB. The filters take no part in
// the measurement.
void Saturator::measureAutoGain()
{
    if (!settings.autoGain)
    {
        autoDbTarget = 0.0;
        // styleIndex() never returns -1, so switching the automatic gain on again forces a fresh
        // measurement.
        measuredStyle = -1;
        return;
    }
    const int style = styleIndex(settings.style);
    // While the drive glides, curDriveDb keeps changing and each check measures again; once it has
    // settled, the check ends here.
    if (style == measuredStyle && curDriveDb == measuredDriveDb)
        return;
    measuredStyle = style;
    measuredDriveDb = curDriveDb;

    const double g = std::pow(10.0, curDriveDb / 20.0);
    double S = 0.0, F = 0.0;
    for (int i = 0; i < kTestPoints; ++i)
    {
        const double s = kTestAmplitude * std::sin((i + 0.5) * 2.0 * kPi / kTestPoints);
        const double f = shape(style, s * g);
        S += s * s;
        F += f * f;
    }
    // The floor keeps the logarithm finite if the curve returns silence.
    autoDbTarget = -10.0 * std::log10(std::max(1e-20, F) / S);
}

inline void Saturator::advance(double& gD, double& gO)
{
    // Switching off fades the wet share to 0 while the wet path keeps running, so the change has
    // no hard step.
    const double wetTarget = settings.on ? settings.mix : 0.0;
    curDriveDb += (driveTargetDb() - curDriveDb) * smoothCoef;
    curOutputDb += (settings.outputDb - curOutputDb) * smoothCoef;
    curMix += (wetTarget - curMix) * smoothCoef;

    // The countdown starts at 0, so the first frame measures, and then one frame in 256 does.
    if (autoCountdown-- <= 1)
    {
        measureAutoGain();
        autoCountdown = kMeasurePeriod;
    }
    autoDb += (autoDbTarget - autoDb) * smoothCoef;

    gD = driveGain(curDriveDb);
    // Output and make-up are added in dB, so one conversion covers both.
    gO = outputGain(curOutputDb + autoDb);
}

void Saturator::process(double* frame, int numChannels)
{
    process(frame, 1, numChannels);
}

void Saturator::process(double* frames, int count, int numChannels)
{
    // Channels past the second are ignored. Frames are two elements apart even in mono, where the
    // second element is left untouched.
    const int n = std::min(numChannels, 2);
    if (n == 2)
    {
        switch (styleIndex(settings.style))
        {
            case 0: runPairs<0>(frames, count); break;
            case 1: runPairs<1>(frames, count); break;
            case 2: runPairs<2>(frames, count); break;
            case 3: runPairs<3>(frames, count); break;
            default: runPairs<4>(frames, count); break;
        }
        return;
    }

    for (int k = 0; k < count; ++k)
    {
        double gD, gO;
        advance(gD, gO);
        double* frame = frames + 2 * k;
        switch (styleIndex(settings.style))
        {
            case 0: run<0>(frame, n, gD, gO); break;
            case 1: run<1>(frame, n, gD, gO); break;
            case 2: run<2>(frame, n, gD, gO); break;
            case 3: run<3>(frame, n, gD, gO); break;
            default: run<4>(frame, n, gD, gO); break;
        }
    }
}

template <int Style>
void Saturator::run(double* frame, int n, double gD, double gO)
{
    for (int i = 0; i < n; ++i)
    {
        Channel& c = ch[i];
        // A non-finite sample enters the filters as silence and leaves as 0.
        const bool badInput = !std::isfinite(frame[i]);
        const double x = badInput ? 0.0 : frame[i];

        double v = runSection(c.lowCutFilter, passes.lowCut, x);
        v = runSection(c.lowShelf, passes.lowShelf, v);
        v = runSection(c.highShelf, passes.highShelf, v);
        v = runSection(c.preFilter, passes.pre, v);

        const double d = v * gD;
        // Mean square of the driven signal ahead of the curve. All processed channels feed the
        // same meter, one after the other.
        meterMs += (d * d - meterMs) * meterCoef;

        const double w = runSection(c.postFilter, passes.post, shapeOf<Style>(d));
        // The DC blocker removes the offset that the asymmetric curves create: a step of w from 0
        // to 1 comes out as 1, dcPole, dcPole squared and so on.
        double e = w - c.dcIn + dcPole * c.dcOut;
        c.dcIn = w;
        c.dcOut = e;

        e = runSection(c.highCutFilter, passes.highCut, e);
        if (designed.steep)
            e = runSection(c.steepFilter2, passes.steep2, runSection(c.steepFilter1, passes.steep1, e));

        // A finite but huge input can still overflow the sections: start them afresh.
        if (!std::isfinite(e))
        {
            c.clear();
            e = 0.0;
        }
        // An infinite or NaN mean square could never decay through the smoothing, so it restarts
        // from 0.
        if (!std::isfinite(meterMs))
            meterMs = 0.0;

        // With curMix at 0 and a finite wet signal this returns x exactly.
        const double y = x + (e * gO - x) * curMix;
        frame[i] = (badInput || !std::isfinite(y)) ? 0.0 : y;
    }
}

template <int Style>
void Saturator::runPairs(double* frames, int count)
{
    using velk::lanes::splat;
    Channel& l = ch[0];
    Channel& r = ch[1];
    SectionPair lowCut, lowShelf, highShelf, pre, post, highCut, steep1, steep2;
    // States stay in registers for the whole block and return to ch after the loop, so ch is out
    // of date while the loop runs.
    lowCut.load(l.lowCutFilter, r.lowCutFilter, passes.lowCut);
    lowShelf.load(l.lowShelf, r.lowShelf, passes.lowShelf);
    highShelf.load(l.highShelf, r.highShelf, passes.highShelf);
    pre.load(l.preFilter, r.preFilter, passes.pre);
    post.load(l.postFilter, r.postFilter, passes.post);
    highCut.load(l.highCutFilter, r.highCutFilter, passes.highCut);
    steep1.load(l.steepFilter1, r.steepFilter1, passes.steep1);
    steep2.load(l.steepFilter2, r.steepFilter2, passes.steep2);
    __m128d dcIn = _mm_set_pd(r.dcIn, l.dcIn);
    __m128d dcOut = _mm_set_pd(r.dcOut, l.dcOut);
    const bool steep = designed.steep;

    for (int k = 0; k < count; ++k)
    {
        double gD, gO;
        advance(gD, gO);
        double* frame = frames + 2 * k;

        // A non-finite sample enters the filters as silence and leaves as 0.
        const __m128d in = velk::lanes::loadPair(frame);
        // The mask is all ones in a finite lane and zero otherwise, so the AND turns a bad sample
        // into 0.0.
        const __m128d inOk = velk::lanes::finiteMask(in);
        const __m128d x = _mm_and_pd(in, inOk);

        const __m128d v = pre.run(highShelf.run(lowShelf.run(lowCut.run(x))));
        const __m128d d = v * splat(gD);
        const __m128d w = post.run(shapePair<Style>(d));
        __m128d e = w - dcIn + splat(dcPole) * dcOut;
        dcIn = w;
        dcOut = e;

        e = highCut.run(e);
        if (steep)
            e = steep2.run(steep1.run(e));

        // The meter takes the left channel, then the right, as run() does.
        double ds[2];
        velk::lanes::storePair(ds, d);
        for (int i = 0; i < 2; ++i)
        {
            meterMs += (ds[i] * ds[i] - meterMs) * meterCoef;
            if (!std::isfinite(meterMs))
                meterMs = 0.0;
        }

        // A finite but huge input can still overflow the sections: start
        // that channel's afresh.
        const __m128d eOk = velk::lanes::finiteMask(e);
        if (_mm_movemask_pd(eOk) != 3)
        {
            // Resets the failing lane of all eight sections and of the DC blocker, the counterpart
            // of Channel::clear() in run().
            for (SectionPair* f : { &lowCut, &lowShelf, &highShelf, &pre, &post, &highCut, &steep1, &steep2 })
                f->keep(eOk);
            dcIn = _mm_and_pd(dcIn, eOk);
            dcOut = _mm_and_pd(dcOut, eOk);
            e = _mm_and_pd(e, eOk);
        }

        const __m128d y = x + (e * splat(gO) - x) * splat(curMix);
        // A lane is written as 0 if its input or its result was not finite; the other lane is
        // unaffected.
        velk::lanes::storePair(frame, _mm_and_pd(y, _mm_and_pd(inOk, velk::lanes::finiteMask(y))));
    }

    lowCut.store(l.lowCutFilter, r.lowCutFilter);
    lowShelf.store(l.lowShelf, r.lowShelf);
    highShelf.store(l.highShelf, r.highShelf);
    pre.store(l.preFilter, r.preFilter);
    post.store(l.postFilter, r.postFilter);
    highCut.store(l.highCutFilter, r.highCutFilter);
    steep1.store(l.steepFilter1, r.steepFilter1);
    steep2.store(l.steepFilter2, r.steepFilter2);
    _mm_storel_pd(&l.dcIn, dcIn);
    _mm_storeh_pd(&r.dcIn, dcIn);
    _mm_storel_pd(&l.dcOut, dcOut);
    _mm_storeh_pd(&r.dcOut, dcOut);
}

} // namespace brazz
