#include "Equalizer.h"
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

// One section's coefficients, each in both lanes.
struct StereoCoefficients
{
    __m128d b0, b1, b2, a1, a2;
};

// Both channels' states of one section: channel 0 in the low lane.
struct StereoState
{
    __m128d z1, z2;
};

// Biquad::process on both lanes, the same operations in the same order.
inline __m128d runSection(__m128d x, StereoState& s, const StereoCoefficients& c) noexcept
{
    const __m128d y = _mm_add_pd(_mm_mul_pd(c.b0, x), s.z1);
    s.z1 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(c.b1, x), _mm_mul_pd(c.a1, y)), s.z2);
    s.z2 = _mm_sub_pd(_mm_mul_pd(c.b2, x), _mm_mul_pd(c.a2, y));
    return y;
}

// All ones in the lanes that hold a finite value (x - x is 0 only there).
inline __m128d finiteMask(__m128d x) noexcept
{
    return _mm_cmpeq_pd(_mm_sub_pd(x, x), _mm_setzero_pd());
}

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

void Equalizer::controlUpdate() noexcept
{
    // A glide at its fixed point with the same target gives the same values.
    if (settled && identical(target, settledTarget) && identical(current, settledAt))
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

template <bool filters, bool bands>
void Equalizer::runStereo(float* left, float* right, int n, double gain) noexcept
{
    constexpr int first = filters ? Curve::highPass1 : Curve::lf;
    constexpr int last = bands ? Curve::numSections : Curve::lf;

    // Both curves carry the same coefficients; only the states differ.
    StereoCoefficients c[Curve::numSections];
    StereoState s[Curve::numSections];
    for (int k = first; k < last; ++k)
    {
        const Biquad& q = curves[0].sections[k];
        c[k] = { _mm_set1_pd(q.b0), _mm_set1_pd(q.b1), _mm_set1_pd(q.b2), _mm_set1_pd(q.a1), _mm_set1_pd(q.a2) };
        const Biquad& l = curves[0].sections[k];
        const Biquad& r = curves[1].sections[k];
        s[k] = { _mm_set_pd(r.z1, l.z1), _mm_set_pd(r.z2, l.z2) };
    }
    const __m128d g = _mm_set1_pd(gain);

    for (int i = 0; i < n; ++i)
    {
        // A non-finite sample enters no state: it is taken as silence.
        __m128d x = _mm_set_pd(right[i], left[i]);
        x = _mm_and_pd(x, finiteMask(x));

        for (int k = first; k < last; ++k)
            x = runSection(x, s[k], c[k]);

        __m128d y = _mm_mul_pd(x, g);
        const __m128d finite = finiteMask(y);
        if (_mm_movemask_pd(finite) != 3)
        {
            // Only an overflowed or corrupted state gets here: that channel starts clean.
            const int ok = _mm_movemask_pd(finite);
            for (int ch = 0; ch < 2; ++ch)
                if ((ok & (1 << ch)) == 0)
                    curves[ch].clear();
            for (int k = first; k < last; ++k)
                s[k] = { _mm_and_pd(s[k].z1, finite), _mm_and_pd(s[k].z2, finite) };
            y = _mm_and_pd(y, finite);
        }

        // A value beyond float range becomes 0 on the way out.
        __m128 f = _mm_cvtpd_ps(y);
        f = _mm_and_ps(f, _mm_cmpeq_ps(_mm_sub_ps(f, f), _mm_setzero_ps()));
        left[i] = _mm_cvtss_f32(f);
        right[i] = _mm_cvtss_f32(_mm_shuffle_ps(f, f, 1));
    }

    for (int k = first; k < last; ++k)
    {
        double z1[2], z2[2];
        _mm_storeu_pd(z1, s[k].z1);
        _mm_storeu_pd(z2, s[k].z2);
        curves[0].sections[k].z1 = z1[0];
        curves[1].sections[k].z1 = z1[1];
        curves[0].sections[k].z2 = z2[0];
        curves[1].sections[k].z2 = z2[1];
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

    // Runs of frames between control updates, as process() counts them.
    int i = 0;
    while (i < n)
    {
        if (controlCounter <= 1)
        {
            controlUpdate();
            controlCounter = kControlInterval + 1;
        }
        const int m = std::min(n - i, controlCounter - 1);
        const double gain = target.phase ? -outputGain : outputGain;
        const bool filters = curves[0].filtersOn, bands = curves[0].eqOn;
        if (filters && bands)
            runStereo<true, true>(left + i, right + i, m, gain);
        else if (filters)
            runStereo<true, false>(left + i, right + i, m, gain);
        else if (bands)
            runStereo<false, true>(left + i, right + i, m, gain);
        else
            runStereo<false, false>(left + i, right + i, m, gain);
        controlCounter -= m;
        i += m;
    }
}

} // namespace meq
