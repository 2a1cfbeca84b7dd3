#include "Equalizer.h"
#include "dsp/Lanes.h"
#include "dsp/OnePole.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace meq
{
namespace
{

double glideLinear(double cur, double tgt, double k) noexcept
{
    return cur + k * (tgt - cur);
}

double glideLog(double cur, double tgt, double k) noexcept
{
    const double lc = std::log(cur);
    return std::exp(lc + k * (std::log(tgt) - lc));
}

bool sameBits(double a, double b) noexcept
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Every field equal, zeros told apart by sign.
bool identical(const Params& a, const Params& b) noexcept
{
    return sameBits(a.hpf, b.hpf) && sameBits(a.lpf, b.lpf) && a.filters == b.filters
        && sameBits(a.lfGain, b.lfGain) && sameBits(a.lfFreq, b.lfFreq) && a.lfBell == b.lfBell
        && sameBits(a.lmfGain, b.lmfGain) && sameBits(a.lmfFreq, b.lmfFreq) && sameBits(a.lmfQ, b.lmfQ)
        && a.lmfDiv3 == b.lmfDiv3 && sameBits(a.hmfGain, b.hmfGain) && sameBits(a.hmfFreq, b.hmfFreq)
        && sameBits(a.hmfQ, b.hmfQ) && a.hmfX3 == b.hmfX3 && sameBits(a.hfGain, b.hfGain)
        && sameBits(a.hfFreq, b.hfFreq) && a.hfBell == b.hfBell && a.mode == b.mode && a.eqIn == b.eqIn
        && a.phase == b.phase && sameBits(a.output, b.output);
}

// Both channels' states of one section: channel 0 in the low lane.
struct StereoState
{
    __m128d z1, z2;
};

// Both lanes' states of one section.
inline StereoState loadState(const Biquad& left, const Biquad& right) noexcept
{
    return { _mm_set_pd(right.z1, left.z1), _mm_set_pd(right.z2, left.z2) };
}

inline void storeState(const StereoState& s, Biquad& left, Biquad& right) noexcept
{
    double z1[2], z2[2];
    _mm_storeu_pd(z1, s.z1);
    _mm_storeu_pd(z2, s.z2);
    left.z1 = z1[0];
    right.z1 = z1[1];
    left.z2 = z2[0];
    right.z2 = z2[1];
}

// Stereo frames as two float planes: a result beyond float range is written as 0.
struct FloatPlanes
{
    float* left;
    float* right;

    __m128d load(int i) const noexcept { return _mm_set_pd(right[i], left[i]); }
    void store(int i, __m128d y) const noexcept { velk::lanes::storeFloats(y, left[i], right[i]); }
    FloatPlanes from(int i) const noexcept { return { left + i, right + i }; }
};

// Stereo frames as interleaved doubles.
struct DoubleFrames
{
    double* frames;

    __m128d load(int i) const noexcept { return _mm_loadu_pd(frames + 2 * i); }
    void store(int i, __m128d y) const noexcept { _mm_storeu_pd(frames + 2 * i, y); }
    DoubleFrames from(int i) const noexcept { return { frames + 2 * i }; }
};

} // namespace

void Equalizer::prepare(double newSampleRate, const Params& params) noexcept
{
    sampleRate = newSampleRate;
    target = params;
    current = params;
    // One update every 32 frames gives a 20 ms time constant.
    smoothing = velk::onePoleCoefficient(0.02, sampleRate, kControlInterval);
    settled = false;
    designCurves();
    for (auto& c : curves)
        c.clear();
    controlCounter = 0;
}

void Equalizer::reset() noexcept
{
    for (auto& c : curves)
        c.clear();
    controlCounter = 0;
}

// A glide at its fixed point with the same target gives the same values.
bool Equalizer::updatesChangeNothing() const noexcept
{
    return settled && identical(target, settledTarget) && identical(current, settledAt);
}

void Equalizer::controlUpdate() noexcept
{
    if (updatesChangeNothing())
        return;
    const Params before = current;

    const double k = smoothing;
    Params& c = current;
    const Params& t = target;

    c.lfGain = glideLinear(c.lfGain, t.lfGain, k);
    c.lmfGain = glideLinear(c.lmfGain, t.lmfGain, k);
    c.hmfGain = glideLinear(c.hmfGain, t.hmfGain, k);
    c.hfGain = glideLinear(c.hfGain, t.hfGain, k);
    c.output = glideLinear(c.output, t.output, k);

    c.hpf = glideLog(c.hpf, t.hpf, k);
    c.lpf = glideLog(c.lpf, t.lpf, k);
    c.lfFreq = glideLog(c.lfFreq, t.lfFreq, k);
    c.lmfFreq = glideLog(c.lmfFreq, t.lmfFreq, k);
    c.hmfFreq = glideLog(c.hmfFreq, t.hmfFreq, k);
    c.hfFreq = glideLog(c.hfFreq, t.hfFreq, k);
    c.lmfQ = glideLog(c.lmfQ, t.lmfQ, k);
    c.hmfQ = glideLog(c.hmfQ, t.hmfQ, k);

    // Switches jump; polarity is read from the target every frame instead.
    c.filters = t.filters;
    c.lfBell = t.lfBell;
    c.hfBell = t.hfBell;
    c.lmfDiv3 = t.lmfDiv3;
    c.hmfX3 = t.hmfX3;
    c.mode = t.mode;
    c.eqIn = t.eqIn;

    settled = identical(c, before);
    if (settled)
    {
        settledAt = c;
        settledTarget = t;
    }

    // Once the glide has settled the values stop moving: nothing to redesign.
    if (sameDesign(c, designedFrom))
        return;
    designCurves();
}

void Equalizer::designCurves() noexcept
{
    // Both channels run the same curve: design it once and copy the
    // coefficients, leaving each channel's section states its own.
    curves[0].design(sampleRate, current);
    curves[1].copyDesign(curves[0]);
    outputGain = std::pow(10.0, current.output / 20.0);
    designedFrom = current;
}

void Equalizer::process(double* frame, int numChannels) noexcept
{
    if (controlCounter-- <= 1)
    {
        controlUpdate();
        controlCounter = kControlInterval;
    }

    const double gain = target.phase ? -outputGain : outputGain;
    const int n = numChannels < 2 ? numChannels : 2;

    if (n == 2)
    {
        // Both channels in one vector pass, each lane as below.
        __m128d x = _mm_set_pd(frame[1], frame[0]);
        x = _mm_and_pd(x, velk::lanes::finiteMask(x));
        const int first = curves[0].filtersOn ? Curve::highPass1 : Curve::lf;
        const int last = curves[0].eqOn ? Curve::numSections : Curve::lf;
        for (int k = first; k < last; ++k)
        {
            Biquad &l = curves[0].sections[k], &r = curves[1].sections[k];
            StereoState st = loadState(l, r);
            x = processPair(x, st.z1, st.z2, StereoCoefficients::of(l));
            storeState(st, l, r);
        }
        __m128d y = _mm_mul_pd(x, _mm_set1_pd(gain));
        const __m128d ok = velk::lanes::finiteMask(y);
        const int okLanes = _mm_movemask_pd(ok);
        if (okLanes != 3)
        {
            for (int ch = 0; ch < 2; ++ch)
                if ((okLanes & (1 << ch)) == 0)
                    curves[ch].clear();
            y = _mm_and_pd(y, ok);
        }
        _mm_storeu_pd(frame, y);
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        // A non-finite sample enters no state: it is taken as silence.
        double x = frame[i];
        if (!std::isfinite(x))
            x = 0.0;

        const double y = curves[i].process(x) * gain;
        if (std::isfinite(y))
        {
            frame[i] = y;
        }
        else
        {
            // Only an overflowed or corrupted state gets here: start clean.
            frame[i] = 0.0;
            curves[i].clear();
        }
    }
}

namespace
{

// Sections [first, last) of both curves over n frames in place; their end
// states go to `end`, the curves keep theirs. The cascade runs skewed: step t
// takes section k on frame t - k, so the sections of one step are independent
// and overlap in the pipeline, while each section still sees its frames in
// order.
template <int first, int last>
[[gnu::always_inline]] inline void runSections(const Curve (&curves)[2], __m128d* frames, int n, StereoState* end) noexcept
{
    constexpr int count = last - first;
    StereoCoefficients c[count];
    __m128d z1[count];
    StereoState* s = end + first;
    // The section loops are unrolled early, so that the z1s become registers.
    #pragma GCC unroll 8
    for (int k = 0; k < count; ++k)
    {
        // Both curves carry the same coefficients; only the states differ.
        c[k] = StereoCoefficients::of(curves[0].sections[first + k]);
        s[k] = loadState(curves[0].sections[first + k], curves[1].sections[first + k]);
        z1[k] = s[k].z1;
    }

    // z1 closes each section's tightest loop and is kept in a register; z2
    // has the slack to go through memory.
    auto section = [&](int k, int j) { frames[j] = processPair(frames[j], z1[k], s[k].z2, c[k]); };

    // Filling and draining steps skip the sections that have no frame.
    auto edgeStep = [&](int t) {
        #pragma GCC unroll 8
        for (int k = 0; k < count; ++k)
            if (t - k >= 0 && t - k < n)
                section(k, t - k);
    };

    const int steps = n + count - 1;
    int t = 0;
    for (; t < count - 1 && t < steps; ++t)
        edgeStep(t);
    for (; t < n; ++t) // every section busy
        #pragma GCC unroll 8
        for (int k = 0; k < count; ++k)
            section(k, t - k);
    for (; t < steps; ++t)
        edgeStep(t);

    #pragma GCC unroll 8
    for (int k = 0; k < count; ++k)
        s[k].z1 = z1[k];
}

} // namespace

template <bool filters, bool bands, typename Frames>
void Equalizer::runStereo(Frames frames, int n, double gain) noexcept
{
    constexpr int first = filters ? Curve::highPass1 : Curve::lf;
    constexpr int last = bands ? Curve::numSections : Curve::lf;

    // A non-finite sample enters no state: it is taken as silence.
    __m128d in[kMaxRun], work[kMaxRun];
    for (int i = 0; i < n; ++i)
    {
        const __m128d x = frames.load(i);
        in[i] = work[i] = _mm_and_pd(x, velk::lanes::finiteMask(x));
    }

    StereoState end[Curve::numSections];
    if constexpr (filters || bands)
        runSections<first, last>(curves, work, n, end);

    const __m128d g = _mm_set1_pd(gain);
    __m128d finite = _mm_cmpeq_pd(g, g);
    for (int i = 0; i < n; ++i)
    {
        const __m128d out = _mm_mul_pd(work[i], g);
        finite = _mm_and_pd(finite, velk::lanes::finiteMask(out));
        frames.store(i, out);
    }

    if (_mm_movemask_pd(finite) == 3)
    {
        for (int k = first; k < last; ++k)
            storeState(end[k], curves[0].sections[k], curves[1].sections[k]);
        return;
    }

    // Only an overflowed or corrupted state gets here: the run again frame by
    // frame from the states it started with, and a channel whose result is
    // not finite starts clean from the next frame on.
    StereoCoefficients c[Curve::numSections];
    StereoState s[Curve::numSections];
    for (int k = first; k < last; ++k)
    {
        c[k] = StereoCoefficients::of(curves[0].sections[k]);
        s[k] = loadState(curves[0].sections[k], curves[1].sections[k]);
    }
    for (int i = 0; i < n; ++i)
    {
        __m128d x = in[i];
        for (int k = first; k < last; ++k)
            x = processPair(x, s[k].z1, s[k].z2, c[k]);
        __m128d out = _mm_mul_pd(x, g);
        const __m128d ok = velk::lanes::finiteMask(out);
        const int okLanes = _mm_movemask_pd(ok);
        if (okLanes != 3)
        {
            for (int ch = 0; ch < 2; ++ch)
                if ((okLanes & (1 << ch)) == 0)
                    curves[ch].clear();
            for (int k = first; k < last; ++k)
                s[k] = { _mm_and_pd(s[k].z1, ok), _mm_and_pd(s[k].z2, ok) };
            out = _mm_and_pd(out, ok);
        }
        frames.store(i, out);
    }
    for (int k = first; k < last; ++k)
        storeState(s[k], curves[0].sections[k], curves[1].sections[k]);
}

// process() on each frame but for the control updates.
template <typename Frames>
void Equalizer::runFrames(Frames frames, int n, double gain) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        double lanes[2];
        _mm_storeu_pd(lanes, frames.load(i));
        for (int ch = 0; ch < 2; ++ch)
        {
            double x = lanes[ch];
            if (!std::isfinite(x))
                x = 0.0;
            double y = curves[ch].process(x) * gain;
            if (!std::isfinite(y))
            {
                y = 0.0;
                curves[ch].clear();
            }
            lanes[ch] = y;
        }
        frames.store(i, _mm_loadu_pd(lanes));
    }
}

void Equalizer::processBlock(float* left, float* right, int n, int numChannels) noexcept
{
    if (numChannels < 2 || right == nullptr)
    {
        for (int i = 0; i < n; ++i)
        {
            double frame[2] = { left[i], 0.0 };
            process(frame, 1);
            const float y = static_cast<float>(frame[0]);
            left[i] = std::isfinite(y) ? y : 0.0f;
        }
        return;
    }

    runBlock(FloatPlanes { left, right }, n);
}

void Equalizer::process(double* frames, int n, int numChannels) noexcept
{
    if (numChannels < 2)
    {
        for (int i = 0; i < n; ++i)
            process(frames + 2 * i, numChannels);
        return;
    }
    runBlock(DoubleFrames { frames }, n);
}

template <typename Frames>
void Equalizer::runBlock(Frames frames, int n) noexcept
{
    // Runs of frames between control updates, as process() counts them.
    int i = 0;
    while (i < n)
    {
        if (controlCounter <= 1)
        {
            controlUpdate();
            controlCounter = kControlInterval + 1;
        }
        int m = std::min(n - i, controlCounter - 1);
        controlCounter -= m;

        // Updates that change nothing need not end the run; the counter is
        // left as they would leave it.
        if (updatesChangeNothing())
            while (i + m < n && m < kMaxRun)
            {
                const int more = std::min({ n - i - m, kControlInterval, kMaxRun - m });
                controlCounter = kControlInterval + 1 - more;
                m += more;
            }

        const double gain = target.phase ? -outputGain : outputGain;
        const bool filters = curves[0].filtersOn, bands = curves[0].eqOn;
        if (m < kMinVectorRun)
            runFrames(frames.from(i), m, gain);
        else if (filters && bands)
            runStereo<true, true>(frames.from(i), m, gain);
        else if (filters)
            runStereo<true, false>(frames.from(i), m, gain);
        else if (bands)
            runStereo<false, true>(frames.from(i), m, gain);
        else
            runStereo<false, false>(frames.from(i), m, gain);
        i += m;
    }
}

} // namespace meq
