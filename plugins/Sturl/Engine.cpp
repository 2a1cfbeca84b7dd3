#include "Engine.h"

#include "meq/Cookbook.h"
#include "dsp/InputBound.h"
#include "dsp/FastMath.h"
#include "dsp/Lanes.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <limits>

namespace sturl
{
namespace
{
constexpr double kPi = 3.14159265358979323846;

struct Law
{
    double threshold;
    Processor::Stage one, two;
    int stages;
};

// Index 0 and anything outside 1..7 is "1:1".
const Law kLaws[8] = {
    { 0.0, { 0.0, 0.0, 0.0 }, { 0.0, 0.0, 0.0 }, 0 },
    { -30.0, { 0.0, 0.5, 20.0 }, { 0.0, 0.0, 0.0 }, 1 },
    { -28.0, { 0.0, 0.6666666666666667, 14.0 }, { 0.0, 0.0, 0.0 }, 1 },
    { -26.0, { 0.0, 0.75, 8.0 }, { 0.0, 0.0, 0.0 }, 1 },
    { -24.0, { 0.0, 0.6, 8.0 }, { 8.0, 0.2333333333, 8.0 }, 2 },
    { -22.0, { 0.0, 0.9, 5.0 }, { 0.0, 0.0, 0.0 }, 1 },
    { -20.0, { 0.0, 0.95, 1.0 }, { 0.0, 0.0, 0.0 }, 1 },
    { -16.0, { 0.0, 0.999, 0.5 }, { 0.0, 0.0, 0.0 }, 1 },
};
const Law kBrit { -26.0, { 0.0, 0.95, 0.5 }, { 10.0, -0.45, 6.0 }, 2 };

double dialGain (double v) noexcept
{
    return std::pow (10.0, (v - 5.0) * 5.0 / 20.0) * std::clamp (2.0 * v, 0.0, 1.0);
}

inline void raise (double& acc, double v) noexcept
{
    // A non-finite sample would hold a meter for good.
    if (v > acc && std::isfinite (v))
        acc = v;
}

constexpr double kDbToLn = 0.11512925464970228;  // ln 10 / 20
constexpr double kLnToDb = 8.685889638065035;     // 20 / ln 10

// tanh: a [7/6] Pade form near 0 (within 1e-15 for |x| <= 0.5), expm1 beyond.
struct TanhParts
{
    double num, den;  // tanh x = num / den
};

inline TanhParts tanhParts (double x) noexcept
{
    if (x <= 0.5 && x >= -0.5)
    {
        const double x2 = x * x;
        return { x * (135135.0 + x2 * (17325.0 + x2 * (378.0 + x2))),
                 135135.0 + x2 * (62370.0 + x2 * (3150.0 + 28.0 * x2)) };
    }
    if (x > 20.0)
        return { 1.0, 1.0 };
    if (x < -20.0)
        return { -1.0, 1.0 };
    const double e = std::expm1 (2.0 * x);
    return { e, e + 2.0 };
}

const double kTanh0168 = std::tanh (0.168);

inline double fastTanh (double x) noexcept
{
    const auto t = tanhParts (x);
    return t.num / t.den;
}

inline double colourCurve (int colour, double y) noexcept
{
    if (colour == 1)
    {
        return (fastTanh (0.3 * (y + 0.56)) - kTanh0168) / (0.3 * (1.0 - kTanh0168 * kTanh0168));
    }
    if (colour == 2)
        return fastTanh (0.9 * y) / 0.9;

    // tanh (0.1 y) / 0.1 + 0.002 y^2 / (0.25 y^2 + 1), over one division.
    const double y2 = y * y;
    const double q = 0.25 * y2 + 1.0;
    const auto t = tanhParts (0.1 * y);
    return (10.0 * t.num * q + 0.002 * y2 * t.den) / (t.den * q);
}

// The linear gain of a reduction in dB.
inline double gainFor (double reductionDb) noexcept
{
    return reductionDb > 0.0 ? velk::fastExp (-reductionDb * kDbToLn) : 1.0;
}

// raise() with the magnitudes of a run, two at a time: the largest finite one.
void raiseRun (double& acc, const double* v, int n) noexcept
{
    const __m128d largest = _mm_set1_pd (std::numeric_limits<double>::max());
    __m128d peak = _mm_setzero_pd();
    int i = 0;
    for (; i + 2 <= n; i += 2)
    {
        const __m128d m = _mm_andnot_pd (_mm_set1_pd (-0.0), _mm_loadu_pd (v + i));
        peak = _mm_max_pd (peak, _mm_and_pd (m, _mm_cmple_pd (m, largest)));
    }
    for (; i < n; ++i)
        raise (acc, std::abs (v[i]));
    alignas (16) double lanes[2];
    _mm_store_pd (lanes, peak);
    raise (acc, lanes[0]);
    raise (acc, lanes[1]);
}

// gainFor over a run, two at a time.
void gainRun (double* reductionDb, double* gain, int n) noexcept
{
    int i = 0;
    for (; i + 2 <= n; i += 2)
    {
        const __m128d g = _mm_loadu_pd (reductionDb + i);
        const __m128d e = velk::lanes::expPair (_mm_mul_pd (_mm_xor_pd (g, _mm_set1_pd (-0.0)), _mm_set1_pd (kDbToLn)));
        _mm_storeu_pd (gain + i, velk::lanes::select (_mm_cmpgt_pd (g, _mm_setzero_pd()), e, _mm_set1_pd (1.0)));
    }
    for (; i < n; ++i)
        gain[i] = gainFor (reductionDb[i]);
}

// The tanh Pade form alone, for an argument within its range.
inline double padeTanh (double x) noexcept
{
    const double x2 = x * x;
    return x * (135135.0 + x2 * (17325.0 + x2 * (378.0 + x2))) / (135135.0 + x2 * (62370.0 + x2 * (3150.0 + 28.0 * x2)));
}

// colourCurve over a run: every value first as if its tanh argument were in
// the Pade range (a loop without branches, so it vectorises), then the few
// outside it again through colourCurve.
void curveRun (int colour, const double* y, double* out, int n) noexcept
{
    const double scale = colour == 1 ? 0.3 : (colour == 2 ? 0.9 : 0.1);
    const double offset = colour == 1 ? 0.56 : 0.0;
    if (colour == 1)
    {
        for (int i = 0; i < n; ++i)
            out[i] = (padeTanh (0.3 * (y[i] + 0.56)) - kTanh0168) / (0.3 * (1.0 - kTanh0168 * kTanh0168));
    }
    else if (colour == 2)
    {
        for (int i = 0; i < n; ++i)
            out[i] = padeTanh (0.9 * y[i]) / 0.9;
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            const double v = y[i];
            const double y2 = v * v;
            const double q = 0.25 * y2 + 1.0;
            const double x = 0.1 * v;
            const double x2 = x * x;
            const double num = x * (135135.0 + x2 * (17325.0 + x2 * (378.0 + x2)));
            const double den = 135135.0 + x2 * (62370.0 + x2 * (3150.0 + 28.0 * x2));
            out[i] = (10.0 * num * q + 0.002 * y2 * den) / (den * q);
        }
    }
    for (int i = 0; i < n; ++i)
    {
        const double x = scale * (y[i] + offset);
        if (! (x <= 0.5 && x >= -0.5))
            out[i] = colourCurve (colour, y[i]);
    }
}
} // namespace

namespace
{
StageLanes lanesOf (const Processor::Stage& st) noexcept
{
    return { _mm_set1_pd (st.offset), _mm_set1_pd (st.slope), _mm_set1_pd (st.knee / 2.0),
             _mm_set1_pd (-st.knee / 2.0), _mm_set1_pd (2.0 * st.knee), st.knee <= 1e-9 };
}

inline __m128d contribution (const StageLanes& st, __m128d level) noexcept
{
    const __m128d x = level - st.offset;
    const __m128d above = st.slope * x;
    if (st.hard)
        return _mm_and_pd (_mm_cmpgt_pd (x, _mm_setzero_pd()), above);
    const __m128d k = x + st.half;
    const __m128d inKnee = st.slope * k * k / st.twiceKnee;
    const __m128d v = velk::lanes::select (_mm_cmpge_pd (x, st.half), above, inKnee);
    return _mm_andnot_pd (_mm_cmple_pd (x, st.minusHalf), v);
}

// Both lanes' static reduction, the stage knees as selects.
inline __m128d reductionPair (const LawLanes& law, __m128d e) noexcept
{
    using namespace velk::lanes;
    const __m128d level = logPair (_mm_max_pd (e, splat (1e-12))) * splat (kLnToDb) - law.threshold;
    __m128d sum = contribution (law.one, level);
    if (law.twoStages)
        sum = sum + contribution (law.two, level);
    const __m128d acts = _mm_and_pd (_mm_cmpgt_pd (e, law.quietBelow), _mm_cmpgt_pd (sum, _mm_setzero_pd()));
    return _mm_and_pd (acts, sum);
}
} // namespace

bool operator== (const Params& a, const Params& b) noexcept
{
    return a.input == b.input && a.attack == b.attack && a.release == b.release && a.output == b.output
           && a.ratio == b.ratio && a.colour == b.colour && a.audiohp == b.audiohp && a.dethp == b.dethp
           && a.band == b.band && a.link == b.link && a.brit == b.brit && a.mix == b.mix && a.on == b.on;
}

double attackSeconds (double dial) noexcept
{
    return dial < 0.0 ? 5e-5 : 5e-5 * std::pow (600.0, std::min (dial, 10.0) / 10.0);
}

double releaseSeconds (double dial) noexcept
{
    return dial < 0.0 ? 0.05 : 0.05 * std::pow (70.0, std::min (dial, 10.0) / 10.0);
}

void Processor::prepare (double rate)
{
    sampleRate = rate;
    dcCoef = std::exp (-2.0 * kPi * 8.0 / rate);
    glideCoef = 1.0 - std::exp (-1.0 / (0.02 * rate));
    update();
    inputGain = inputTarget;
    outputGain = outputTarget;
    mix = settings.mix;
    clearState();
}

void Processor::refresh()
{
    if (sampleRate == updatedRate && settings == updatedFor)
        return;
    update();
}

void Processor::update()
{
    updatedFor = settings;
    updatedRate = sampleRate;
    const auto& law = settings.brit ? kBrit : kLaws[settings.ratio >= 1 && settings.ratio <= 7 ? settings.ratio : 0];
    threshold = law.threshold;
    stage1 = law.one;
    stage2 = law.two;
    stageCount = law.stages;
    // Below the lower knee edge of every stage in use no stage contributes.
    double lowest = stage1.offset - stage1.knee / 2.0;
    if (stageCount >= 2)
        lowest = std::min (lowest, stage2.offset - stage2.knee / 2.0);
    quietBelow = std::exp ((threshold + lowest) * kDbToLn) * (1.0 - 1e-9);
    lawLanes = { _mm_set1_pd (threshold), _mm_set1_pd (quietBelow), lanesOf (stage1), lanesOf (stage2), stageCount >= 2 };

    if (settings.brit)
    {
        twoSpeed = false;
        linearRelease = false;
        drive = 1.4;
    }
    else
    {
        twoSpeed = settings.ratio == 5;
        linearRelease = settings.ratio == 7;
        drive = 1.0;
    }
    curveScale = 1.0 / (colourGain * drive);

    inputTarget = dialGain (settings.input);
    outputTarget = dialGain (settings.output);

    double ta = attackSeconds (settings.attack);
    if (settings.brit)
        ta = std::max (ta, 0.0004);
    else if (settings.ratio == 5)
        ta = std::max (ta, 0.001);
    const double tr = releaseSeconds (settings.release);
    const double ts = std::clamp (6.0 * tr, 0.5, 20.0);

    const double fs = sampleRate;
    attackCoef = std::exp (-1.0 / (ta * fs));
    releaseCoef = std::exp (-1.0 / (tr * fs));
    slowReleaseCoef = std::exp (-1.0 / (ts * fs));
    linearStep = 30.0 / (tr * fs);

    Section hp1, hp2, det, emph;
    const double K = std::tan (kPi * 45.36 / fs);
    hp1.b0 = 1.0 / (K + 1.0);
    hp1.b1 = -hp1.b0;
    hp1.a1 = (K - 1.0) / (K + 1.0);
    meq::designHighPass (hp2, 41.46, fs, 1.382);
    meq::designHighPass (det, 100.0, fs, 1.414);
    // Below Nyquist at every rate: at 0.45 fs where 6 kHz is beyond it.
    meq::designPeak (emph, std::min (6000.0, 0.45 * fs), fs, 1.0, 6.0);

    for (auto& ch : channels)
    {
        ch.audioHp1.copyCoefficients (hp1);
        ch.audioHp2.copyCoefficients (hp2);
        ch.detHp.copyCoefficients (det);
        ch.emphasis.copyCoefficients (emph);
    }
}

void Processor::clearState() noexcept
{
    for (auto& ch : channels)
    {
        ch.audioHp1.clear();
        ch.audioHp2.clear();
        ch.detHp.clear();
        ch.emphasis.clear();
        ch.dcIn = ch.dcOut = 0.0;
        ch.gr = ch.fast = ch.slow = 0.0;
    }
    grMax = inPeakL = inPeakR = outPeakL = outPeakR = drivePeak = 0.0;
}

double Processor::gainReduction (double e) const noexcept
{
    return reduction (e);
}

inline double Processor::reduction (double e) const noexcept
{
    if (stageCount == 0 || ! (e > quietBelow))
        return 0.0;
    return _mm_cvtsd_f64 (reductionPair (lawLanes, _mm_set1_pd (e)));
}

// reduction() over a run in place: the magnitudes below every knee are 0,
// the rest packed together and taken two at a time.
void Processor::reductionRun (double* e, int n) const noexcept
{
    double packed[kRun + 1];
    int at[kRun + 1];
    int m = 0;
    for (int i = 0; i < n; ++i)
    {
        packed[m] = e[i];
        at[m] = i;
        m += e[i] > quietBelow ? 1 : 0;
        e[i] = 0.0;
    }
    if (stageCount == 0 || m == 0)
        return;
    packed[m] = packed[m - 1];
    at[m] = at[m - 1];
    const LawLanes law = lawLanes;
    for (int j = 0; j < m; j += 2)
    {
        alignas (16) double r[2];
        _mm_store_pd (r, reductionPair (law, _mm_loadu_pd (packed + j)));
        e[at[j]] = r[0];
        e[at[j + 1]] = r[1];
    }
}

double Processor::curve (int colour, double y) noexcept
{
    return colourCurve (colour, y);
}

inline double Processor::ballistics (Channel& ch, double r) const noexcept
{
    // Selects, not branches: the rise or fall of the reduction is no guess.
    if (! twoSpeed)
    {
        const bool rising = r > ch.gr;
        const double eased = r + (ch.gr - r) * (rising ? attackCoef : releaseCoef);
        ch.gr = (linearRelease && ! rising) ? std::max (ch.gr - linearStep, r) : eased;
        return ch.gr;
    }
    ch.fast = r + (ch.fast - r) * (r > ch.fast ? attackCoef : releaseCoef);
    ch.slow = r + (ch.slow - r) * (r > ch.slow ? attackCoef : slowReleaseCoef);
    ch.gr = 0.55 * ch.fast + 0.45 * ch.slow;
    return ch.gr;
}

// ballistics() over a run in place, the followers held in registers.
void Processor::ballisticsRun (Channel& ch, double* r, int n) const noexcept
{
    Channel held;
    held.gr = ch.gr;
    held.fast = ch.fast;
    held.slow = ch.slow;
    for (int i = 0; i < n; ++i)
        r[i] = ballistics (held, r[i]);
    ch.gr = held.gr;
    ch.fast = held.fast;
    ch.slow = held.slow;
}

inline double Processor::output (Channel& ch, double a, double gain, double dry, double outGain, double wet) noexcept
{
    const double y = a * gain * (colourGain * drive);
    raise (drivePeak, std::abs (y));
    const double c = colourCurve (settings.colour, y) * curveScale;
    const double o = c - ch.dcIn + dcCoef * ch.dcOut;
    ch.dcIn = c;
    ch.dcOut = o;
    return (1.0 - wet) * dry + o * outGain * wet;
}

// The detector's path of one channel: its high pass and emphasis where they are on.
// Should a section's state overflow, both start again and the frame reads silence.
inline double Processor::detectorLevel (Channel& ch, double a) const noexcept
{
    if (settings.dethp)
        a = ch.detHp.process (a);
    if (settings.band)
        a = ch.emphasis.process (a);
    if (! std::isfinite (a))
    {
        ch.detHp.clear();
        ch.emphasis.clear();
        return 0.0;
    }
    return std::abs (a);
}

void Processor::process (double* frame, int n) noexcept
{
    inputGain += glideCoef * (inputTarget - inputGain);
    outputGain += glideCoef * (outputTarget - outputGain);
    mix += glideCoef * (settings.mix - mix);

    const bool stereo = n >= 2;
    if (! settings.on)
    {
        raise (inPeakL, std::abs (frame[0]));
        raise (outPeakL, std::abs (frame[0]));
        if (stereo)
        {
            raise (inPeakR, std::abs (frame[1]));
            raise (outPeakR, std::abs (frame[1]));
        }
        return;
    }

    // A non-finite sample reaches no state: the path takes 0 in its place,
    // and one beyond the input bound the bound (the dry share keeps it).
    const double dry0 = frame[0];
    const double dry1 = stereo ? frame[1] : 0.0;
    const double x0 = std::isfinite (dry0) ? dry0 : 0.0;
    const double x1 = std::isfinite (dry1) ? dry1 : 0.0;

    auto& c0 = channels[0];
    auto& c1 = channels[1];

    raise (inPeakL, std::abs (dry0));
    double a0 = velk::clampToInputBound (x0) * inputGain;
    if (settings.audiohp)
        a0 = c0.audioHp2.process (c0.audioHp1.process (a0));
    double d0 = detectorLevel (c0, a0);

    double a1 = 0.0, d1 = 0.0;
    if (stereo)
    {
        raise (inPeakR, std::abs (dry1));
        a1 = velk::clampToInputBound (x1) * inputGain;
        if (settings.audiohp)
            a1 = c1.audioHp2.process (c1.audioHp1.process (a1));
        d1 = detectorLevel (c1, a1);
    }

    const bool linked = stereo && settings.link;
    if (linked)
        d0 = d1 = std::max (d0, d1);

    const double g0 = ballistics (c0, reduction (d0));
    const double g1 = (! stereo || settings.link) ? g0 : ballistics (c1, reduction (d1));

    const double gain0 = gainFor (g0);
    raise (grMax, g0);
    const double y0 = output (c0, a0, gain0, x0, outputGain, mix);
    frame[0] = std::isfinite (dry0) ? y0 : dry0;
    raise (outPeakL, std::abs (frame[0]));

    if (stereo)
    {
        const double gain1 = g1 == g0 ? gain0 : gainFor (g1);
        raise (grMax, g1);
        const double y1 = output (c1, a1, gain1, x1, outputGain, mix);
        frame[1] = std::isfinite (dry1) ? y1 : dry1;
        raise (outPeakR, std::abs (frame[1]));
    }
}

void Processor::processFrames (double* left, double* right, int n) noexcept
{
    if (! settings.on)
    {
        for (int i = 0; i < n; ++i)
        {
            double frame[2] = { left[i], right != nullptr ? right[i] : 0.0 };
            process (frame, right != nullptr ? 2 : 1);
        }
        return;
    }
    for (int start = 0; start < n; start += kRun)
        processRun (left + start, right != nullptr ? right + start : nullptr, std::min (kRun, n - start));
}

// A glide's values over a run. Once a step leaves it where it is, every
// later step does too: the run is that value throughout.
void Processor::glideRun (double& value, double target, double* out, int n) const noexcept
{
    double v = value;
    if (v + glideCoef * (target - v) == v)
    {
        std::fill (out, out + n, v);
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        v += glideCoef * (target - v);
        out[i] = v;
    }
    value = v;
}

void Processor::processRun (double* left, double* right, int n) noexcept
{
    // The frame's steps one after another over the run: what each frame
    // carries to the next (glides, sections, followers) stays in order.
    const bool stereo = right != nullptr;
    const bool linked = stereo && settings.link;
    Run run;
    double* a0 = run.a[0];
    double* a1 = run.a[1];
    double* x0 = run.x[0];
    double* x1 = run.x[1];
    double* gain0 = run.gain[0];
    double* gain1 = run.gain[1];
    double* outGain = run.outGain;
    double* wet = run.wet;
    double r0[kRun], r1[kRun];

    auto& c0 = channels[0];
    auto& c1 = channels[1];
    raiseRun (inPeakL, left, n);
    if (stereo)
        raiseRun (inPeakR, right, n);
    double inGain[kRun];
    glideRun (inputGain, inputTarget, inGain, n);
    glideRun (outputGain, outputTarget, outGain, n);
    glideRun (mix, settings.mix, wet, n);
    for (int i = 0; i < n; ++i)
    {

        // A non-finite sample reaches no state: the path takes 0 in its place,
        // and one beyond the input bound the bound (the dry share keeps it).
        const double dry0 = left[i];
        x0[i] = std::isfinite (dry0) ? dry0 : 0.0;
        double a = velk::clampToInputBound (x0[i]) * inGain[i];
        if (settings.audiohp)
            a = c0.audioHp2.process (c0.audioHp1.process (a));
        a0[i] = a;
        double d0 = detectorLevel (c0, a);

        double d1 = 0.0;
        if (stereo)
        {
            const double dry1 = right[i];
            x1[i] = std::isfinite (dry1) ? dry1 : 0.0;
            a = velk::clampToInputBound (x1[i]) * inGain[i];
            if (settings.audiohp)
                a = c1.audioHp2.process (c1.audioHp1.process (a));
            a1[i] = a;
            d1 = detectorLevel (c1, a);
        }
        if (linked)
            d0 = d1 = std::max (d0, d1);
        r0[i] = d0;
        r1[i] = d1;
    }

    reductionRun (r0, n);
    if (stereo && ! linked)
        reductionRun (r1, n);

    // The reductions first (the followers run frame by frame), then their gains.
    ballisticsRun (c0, r0, n);
    if (stereo && ! linked)
        ballisticsRun (c1, r1, n);
    // The reductions are never negative: their largest finite one is the meter's.
    raiseRun (grMax, r0, n);
    if (stereo && ! linked)
        raiseRun (grMax, r1, n);
    gainRun (r0, gain0, n);
    if (stereo)
    {
        if (linked)
            std::copy (gain0, gain0 + n, gain1);
        else
            gainRun (r1, gain1, n);
    }

    finishRun (left, right, n, run);
}

void Processor::finishRun (double* left, double* right, int n, const Run& run) noexcept
{
    // output() over the run, the two channels side by side: drive, colour
    // curve, DC blocker, output and mix.
    const int count = right != nullptr ? 2 : 1;
    double y[2 * kRun], curved[2 * kRun];
    const double into = colourGain * drive;
    for (int k = 0; k < count; ++k)
        for (int i = 0; i < n; ++i)
            y[k * n + i] = run.a[k][i] * run.gain[k][i] * into;
    raiseRun (drivePeak, y, count * n);
    curveRun (settings.colour, y, curved, count * n);

    // The DC blockers' states held in locals over the run, not stored per frame.
    double dcIn[2] = { channels[0].dcIn, channels[1].dcIn };
    double dcOut[2] = { channels[0].dcOut, channels[1].dcOut };
    auto step = [this, &run] (double& in, double& out, double& frame, double c, double x, int i)
    {
        c *= curveScale;
        const double o = c - in + dcCoef * out;
        in = c;
        out = o;
        const double y = (1.0 - run.wet[i]) * x + o * run.outGain[i] * run.wet[i];
        frame = std::isfinite (frame) ? y : frame;
    };
    if (right == nullptr)
    {
        for (int i = 0; i < n; ++i)
            step (dcIn[0], dcOut[0], left[i], curved[i], run.x[0][i], i);
        raiseRun (outPeakL, left, n);
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            step (dcIn[0], dcOut[0], left[i], curved[i], run.x[0][i], i);
            step (dcIn[1], dcOut[1], right[i], curved[n + i], run.x[1][i], i);
        }
        raiseRun (outPeakL, left, n);
        raiseRun (outPeakR, right, n);
    }
    for (int k = 0; k < count; ++k)
    {
        channels[k].dcIn = dcIn[k];
        channels[k].dcOut = dcOut[k];
    }
}
} // namespace sturl
