/*
 * Runs the equalizer on audio: a chain of second-order sections per band, level detectors for the
 * dynamic bands and a smoothed output gain. setParams stores a target; controlTick, due every
 * controlInterval samples, glides the working values towards it, adds the dynamic offsets and
 * redesigns what changed, and buildPasses lays the result out for block processing. processStereo
 * takes float blocks and process takes single double frames, sharing coefficients, filter states
 * and countdown. In both, the detectors hear the input, then come the left/right bands, the
 * mid/side bands and the gain. prepare has to run first, as it sets the rate and smoothing.
 */
#include "Engine.h"

#include "meq/Cookbook.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dravo
{
namespace
{
// One transposed direct form II section.
inline double run (const Biquad& c, double* s, double x) noexcept
{
    // The order of the updates matters: s[0] takes the old s[1], which is overwritten only
    // afterwards. The coefficients are taken as already divided by a0.
    const double y = c.b0 * x + s[0];
    s[0] = c.b1 * x - c.a1 * y + s[1];
    s[1] = c.b2 * x - c.a2 * y;
    return y;
}

// A cascade on one channel; s[k][j][channel] is state j of section k.
inline double runCascade (const Biquad* c, double (*s)[2][2], int channel, int n, double x) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        const double y = c[k].b0 * x + s[k][0][channel];
        s[k][0][channel] = c[k].b1 * x - c[k].a1 * y + s[k][1][channel];
        s[k][1][channel] = c[k].b2 * x - c[k].a2 * y;
        x = y;
    }
    return x;
}

// The same cascade on both channels at once, with the same arithmetic.
inline void runCascadeStereo (const Biquad* c, double (*s)[2][2], int n, double& l, double& r) noexcept
{
#if defined(__SSE2__)
    // _mm_set_pd takes the high lane first, so the left channel sits in the low lane, matching
    // channel 0 in s[k][j].
    __m128d x = _mm_set_pd (r, l);
    for (int k = 0; k < n; ++k)
    {
        const __m128d s0 = _mm_loadu_pd (s[k][0]);
        const __m128d s1 = _mm_loadu_pd (s[k][1]);
        const __m128d y = _mm_add_pd (_mm_mul_pd (_mm_set1_pd (c[k].b0), x), s0);
        _mm_storeu_pd (s[k][0], _mm_add_pd (_mm_sub_pd (_mm_mul_pd (_mm_set1_pd (c[k].b1), x),
                                                        _mm_mul_pd (_mm_set1_pd (c[k].a1), y)), s1));
        _mm_storeu_pd (s[k][1], _mm_sub_pd (_mm_mul_pd (_mm_set1_pd (c[k].b2), x), _mm_mul_pd (_mm_set1_pd (c[k].a2), y)));
        x = y;
    }
    l = _mm_cvtsd_f64 (x);
    r = _mm_cvtsd_f64 (_mm_unpackhi_pd (x, x));
#else
    l = runCascade (c, s, 0, n, l);
    r = runCascade (c, s, 1, n, r);
#endif
}

bool differs (double a, double b, double eps) noexcept { return std::abs (a - b) > eps; }

bool sameBand (const BandParams& a, const BandParams& b) noexcept
{
    return a.on == b.on && a.type == b.type && a.freq == b.freq && a.gain == b.gain && a.q == b.q
           && a.slope == b.slope && a.place == b.place && a.dyn == b.dyn && a.thr == b.thr;
}

// G sections of a pass over n interleaved frames in place, their states held
// in registers; each section does what runCascadeStereo does per frame.
template <int G, typename Section>
inline void runGroup (const Section* sec, double* states, double* frames, int n) noexcept
{
#if defined(__SSE2__)
    __m128d s0[G], s1[G];
    for (int g = 0; g < G; ++g)
    {
        // A section owns four doubles in states: state 0 for both channels, then state 1 for both.
        // That is the layout of one section in bandState, so section index 5 starts at double 20.
        s0[g] = _mm_loadu_pd (states + 4 * sec[g].state);
        s1[g] = _mm_loadu_pd (states + 4 * sec[g].state + 2);
    }
    for (int t = 0; t < n; ++t)
    {
        // An aligned load: frames must lie on a 16-byte boundary, as the alignas buffer in
        // processStereo does.
        __m128d x = _mm_load_pd (frames + 2 * t);
        for (int g = 0; g < G; ++g)
        {
            const Section& c = sec[g];
            const __m128d y = _mm_add_pd (_mm_mul_pd (_mm_loadu_pd (c.b0), x), s0[g]);
            s0[g] = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (_mm_loadu_pd (c.b1), x), _mm_mul_pd (_mm_loadu_pd (c.a1), y)),
                                s1[g]);
            s1[g] = _mm_sub_pd (_mm_mul_pd (_mm_loadu_pd (c.b2), x), _mm_mul_pd (_mm_loadu_pd (c.a2), y));
            x = y;
        }
        _mm_store_pd (frames + 2 * t, x);
    }
    for (int g = 0; g < G; ++g)
    {
        _mm_storeu_pd (states + 4 * sec[g].state, s0[g]);
        _mm_storeu_pd (states + 4 * sec[g].state + 2, s1[g]);
    }
#else
    for (int g = 0; g < G; ++g)
    {
        const Section& c = sec[g];
        double* s = states + 4 * c.state;
        for (int t = 0; t < n; ++t)
            for (int ch = 0; ch < 2; ++ch)
            {
                const double x = frames[2 * t + ch];
                const double y = c.b0[ch] * x + s[ch];
                s[ch] = c.b1[ch] * x - c.a1[ch] * y + s[2 + ch];
                s[2 + ch] = c.b2[ch] * x - c.a2[ch] * y;
                frames[2 * t + ch] = y;
            }
    }
#endif
}

// A frame of two floats as doubles.
inline void readFrame (const float* l, const float* r, double* frame) noexcept
{
#if defined(__SSE2__)
    _mm_store_pd (frame, _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (l), _mm_load_ss (r))));
#else
    frame[0] = *l;
    frame[1] = *r;
#endif
}

// frame * gain as floats; 0 where beyond float range or not finite.
inline void writeFrame (const double* frame, double gain, float* l, float* r) noexcept
{
#if defined(__SSE2__)
    const __m128d v = _mm_mul_pd (_mm_load_pd (frame), _mm_set1_pd (gain));
    // Clearing the sign bit gives the magnitude. A NaN fails the comparison just as infinity does,
    // so the mask turns both to 0 before the conversion to float.
    const __m128d magnitude = _mm_andnot_pd (_mm_set1_pd (-0.0), v);
    const __m128d inRange = _mm_cmple_pd (magnitude, _mm_set1_pd (std::numeric_limits<float>::max()));
    const __m128 f = _mm_cvtpd_ps (_mm_and_pd (v, inRange));
    _mm_store_ss (l, f);
    _mm_store_ss (r, _mm_shuffle_ps (f, f, 1));
#else
    constexpr double top = std::numeric_limits<float>::max();
    const double a = frame[0] * gain, b = frame[1] * gain;
    *l = std::abs (a) <= top ? static_cast<float> (a) : 0.0f;
    *r = std::abs (b) <= top ? static_cast<float> (b) : 0.0f;
#endif
}

template <typename Section>
void runPass (const Section* sec, int count, double* states, double* frames, int n) noexcept
{
    // Groups of four, then one group for the rest: 7 sections run as 4 and 3. Each group finishes
    // the chunk in place before the next reads it. With a count of 0 the frames stay as they are.
    int k = 0;
    for (; count - k >= 4; k += 4)
        runGroup<4> (sec + k, states, frames, n);
    switch (count - k)
    {
        case 3: runGroup<3> (sec + k, states, frames, n); break;
        case 2: runGroup<2> (sec + k, states, frames, n); break;
        case 1: runGroup<1> (sec + k, states, frames, n); break;
        default: break;
    }
}
} // namespace

void zeroNonFinite (float* x, int n) noexcept
{
    constexpr float top = std::numeric_limits<float>::max();
    int i = 0;
#if defined(__SSE2__)
    const __m128 sign = _mm_set1_ps (-0.0f), limit = _mm_set1_ps (top);
    for (; i + 4 <= n; i += 4)
    {
        const __m128 v = _mm_loadu_ps (x + i);
        _mm_storeu_ps (x + i, _mm_and_ps (v, _mm_cmple_ps (_mm_andnot_ps (sign, v), limit)));
    }
#endif
    for (; i < n; ++i)
        x[i] = std::abs (x[i]) <= top ? x[i] : 0.0f;
}

Engine::Engine() = default;

bool Engine::isDynamic (const BandParams& b) noexcept
{
    // Cuts, notch and band pass are left out, so their offset goal is 0. Below 0.05 dB the range
    // counts as off, the limit at which dynText shows OFF.
    const bool gainShape = b.type == bell || b.type == lowShelf || b.type == highShelf || b.type == tiltShelf;
    return gainShape && std::abs (b.dyn) > 0.05;
}

void Engine::prepare (double rate)
{
    sampleRate = rate;
    // 16 samples at 48 kHz and 32 at 96 kHz, but never below 8, so the control rate stays near 3
    // kHz at common rates.
    controlInterval = std::max (8, static_cast<int> (std::lround (16.0 * rate / 48000.0)));
    const double n = controlInterval;
    // The time constants of 25 ms for the glides and 10 ms for the dynamic offset are applied once
    // per tick, hence n; attack (5 ms) and release (120 ms) act on each sample. At 48 kHz
    // glideCoeff is 1 - exp (-16 / 1200), about 0.0132.
    glideCoeff = 1.0 - std::exp (-n / (0.025 * rate));
    attackCoeff = 1.0 - std::exp (-1.0 / (0.005 * rate));
    releaseCoeff = 1.0 - std::exp (-1.0 / (0.12 * rate));
    offsetCoeff = 1.0 - std::exp (-n / (0.01 * rate));

    for (int i = 0; i < kNumBands; ++i)
    {
        // Starts at the target instead of gliding to it. Clearing designed makes the next tick
        // treat the band as changed, which also designs a dynamic band's detector for the new
        // rate.
        current[i] = target.bands[(size_t) i];
        designed[i] = false;
    }
    outputDb = target.output + (target.autoGain ? autoGainDb : 0.0);
    countdown = 0;
    settled = false;
    std::memset (bandState, 0, sizeof (bandState));
    std::memset (detectorState, 0, sizeof (detectorState));
    std::fill (std::begin (dynOffsetDb), std::end (dynOffsetDb), 0.0);
    std::fill (std::begin (envelope), std::end (envelope), 0.0);
}

void Engine::setParams (const Params& p)
{
    // Auto gain depends on the static curve alone, so changes of dyn, thr or output don't trigger
    // its recomputation.
    bool recompute = differs (p.gainScale, target.gainScale, 1e-9) || p.autoGain != target.autoGain;
    for (int i = 0; i < kNumBands && ! recompute; ++i)
    {
        const auto& a = p.bands[(size_t) i];
        const auto& b = target.bands[(size_t) i];
        recompute = a.on != b.on || a.type != b.type || a.slope != b.slope || a.place != b.place
                    || differs (a.freq, b.freq, 1e-6) || differs (a.gain, b.gain, 1e-6) || differs (a.q, b.q, 1e-6);
    }

    if (settled)
    {
        // Output and auto gain are not compared, because controlTick doesn't use them; the
        // processing loops ramp the output level. This block can clear settled but never set it.
        bool same = p.gainScale == target.gainScale;
        for (int i = 0; i < kNumBands && same; ++i)
            same = sameBand (p.bands[(size_t) i], target.bands[(size_t) i]);
        settled = same;
    }

    // After the comparisons, which need the old target, and before computeAutoGain, which reads
    // the new one.
    target = p;

    if (recompute)
        computeAutoGain();
}

// The mean level of the static response over 48 log-spaced frequencies,
// counted on the left and mid bands, negated.
void Engine::computeAutoGain() noexcept
{
    if (! target.autoGain)
    {
        autoGainDb = 0.0;
        return;
    }

    double product[48];
    std::fill (std::begin (product), std::end (product), 1.0);
    for (const auto& band : target.bands)
    {
        if (! band.on || band.place == right || band.place == side)
            continue;
        Biquad sections[kMaxSections];
        // Uses the target gains without the dynamic offset, at a fixed rate, so the result depends
        // neither on the signal nor on the session's sample rate.
        const int n = design (band, band.gain * target.gainScale, kMagnitudeRate, sections);
        for (int k = 0; k < 48; ++k)
        {
            // Centres of 48 equal log steps from 20 Hz to 20 kHz; the first is about 21.5 Hz.
            // Multiplying magnitudes adds the bands' decibels, so one logarithm per frequency is
            // enough.
            const double f = 20.0 * std::pow (1000.0, (k + 0.5) / 48.0);
            product[k] *= cascadeMagnitude (sections, n, f, kMagnitudeRate);
        }
    }

    double sum = 0.0;
    for (double m : product)
        sum += 20.0 * std::log10 (std::max (m, 1e-12));
    // A mean of +3 dB gives -3 dB. The limit holds the correction within 24 dB even for extreme
    // curves.
    autoGainDb = std::clamp (-sum / 48.0, -24.0, 24.0);
}

// Clears the signal memory but keeps the target, the glided values and the designs. The next
// sample runs a tick, which redesigns a band whose coefficients still contain a dropped offset.
void Engine::reset() noexcept
{
    std::memset (bandState, 0, sizeof (bandState));
    std::memset (detectorState, 0, sizeof (detectorState));
    std::fill (std::begin (dynOffsetDb), std::end (dynOffsetDb), 0.0);
    std::fill (std::begin (envelope), std::end (envelope), 0.0);
    countdown = 0;
    settled = false;
}

void Engine::designDetector (int i) noexcept
{
    const auto& b = current[i];
    const double fd = b.freq < 10.0 ? 10.0 : std::min (b.freq, 0.45 * sampleRate);
    meq::Biquad s;
    // The detector listens where the shape acts: a bell hears a band around its frequency at twice
    // its clamped q, a low shelf the lows, and a high shelf or tilt the highs.
    if (b.type == bell)
        meq::designBandPass (s, fd, sampleRate, 2.0 * std::clamp (b.q, 0.3, 20.0));
    else if (b.type == lowShelf)
        meq::designLowPass (s, fd, sampleRate, 1.41421356);
    else
        meq::designHighPass (s, fd, sampleRate, 1.41421356);
    detector[i] = coefficientsOf (s);
}

void Engine::controlTick() noexcept
{
    if (settled)
        return;

    bool moved = false;
    bool redesigned = false;
    hasMidSide = false;
    anyDynamic = false;
    numLeftRight = 0;

    for (int i = 0; i < kNumBands; ++i)
    {
        const auto& t = target.bands[(size_t) i];
        auto& c = current[i];
        redesigned |= active[i] != t.on;
        active[i] = t.on;
        if (! t.on)
        {
            designed[i] = false;
            continue;
        }

        bool changed = false;
        // Shape, slope and placement are not glided. The band jumps to its target, and the states
        // are cleared because they belong to a different filter or channel.
        if (! designed[i] || t.type != c.type || t.slope != c.slope || t.place != c.place)
        {
            c = t;
            dynOffsetDb[i] = 0.0;
            envelope[i] = 0.0;
            std::memset (bandState[i], 0, sizeof (bandState[i]));
            std::memset (detectorState[i], 0, sizeof (detectorState[i]));
            changed = true;
        }

        // Moves a fixed fraction of the log ratio, so steps are even in octaves: from 1000 to 2000
        // Hz the first step at 48 kHz reaches about 1009 Hz. Both values must be positive.
        // Snapping below 1e-5 lets the value equal its goal, which the engine needs in order to
        // settle.
        const auto glideLog = [&] (double& value, double goal)
        {
            if (value == goal)
                return;
            const double d = std::log (goal / value);
            value = std::abs (d) > 1e-5 ? std::exp (std::log (value) + d * glideCoeff) : goal;
            changed = true;
        };
        glideLog (c.freq, t.freq);
        glideLog (c.q, t.q);
        if (c.gain != t.gain)
        {
            c.gain = std::abs (t.gain - c.gain) > 1e-4 ? c.gain + (t.gain - c.gain) * glideCoeff : t.gain;
            changed = true;
        }
        c.dyn = t.dyn;
        c.thr = t.thr;
        c.on = true;

        double v = 0.0;
        const bool dynamic = isDynamic (c);
        if (dynamic)
        {
            dynActive[i] = true;
            anyDynamic = true;
            if (changed || ! detectorReady[i])
            {
                designDetector (i);
                detectorReady[i] = true;
            }
            // The envelope follows the mean square. A full-scale sine has 0.5, which the factor 2
            // turns into 0 dB; the small term puts silence at -200 dB.
            const double level = 10.0 * std::log10 (2.0 * envelope[i] + 1e-20);
            // Full action comes 12 dB above the threshold: with thr -30, a level of -24, dyn 6 and
            // scale 1 the goal is 0.5 * 6 = 3 dB.
            v = std::clamp ((level - c.thr) / 12.0, 0.0, 1.0) * c.dyn * target.gainScale;
        }
        else
        {
            dynActive[i] = false;
            detectorReady[i] = false;
        }

        double w = dynOffsetDb[i];
        bool redesign = false;
        // Within 0.001 dB the offset rests and asks for no redesign. Once the band is static its
        // goal is 0, and the branch below removes the last remainder so that the offset is exactly
        // 0.
        if (std::abs (v - w) > 0.001)
        {
            w += (v - w) * offsetCoeff;
            redesign = true;
        }
        else if (w != 0.0 && ! dynamic)
        {
            w = 0.0;
            redesign = true;
        }
        dynOffsetDb[i] = w;

        const double effective = c.gain * target.gainScale + w;
        // The comparison with designedGainDb catches a new gain scale, which alters the effective
        // gain without setting changed.
        if (redesign || changed || std::abs (effective - designedGainDb[i]) > 1e-4)
        {
            numSections[i] = design (c, effective, sampleRate, coeffs[i]);
            designedGainDb[i] = effective;
            designed[i] = true;
            redesigned = true;
        }
        // A dynamic band counts as moving, so the engine never settles while one is on: its
        // envelope has to be read on each tick.
        moved |= changed || redesign || dynamic;

        if (c.place == mid || c.place == side)
            hasMidSide = true;
        else
            leftRightBands[numLeftRight++] = i;
    }

    if (redesigned)
        buildPasses();
    settled = ! moved && ! redesigned;
}

void Engine::buildPasses() noexcept
{
    const auto put = [this] (Section& d, int i, int k, bool lane0, bool lane1)
    {
        const Biquad& c = coeffs[i][k];
        // The other lane of a one-sided band gets this default section, which has to pass its
        // channel unchanged. One two-lane pass can then serve stereo, left and right bands alike.
        const Biquad through;
        const Biquad* lanes[2] = { lane0 ? &c : &through, lane1 ? &c : &through };
        for (int ch = 0; ch < 2; ++ch)
        {
            d.b0[ch] = lanes[ch]->b0;
            d.b1[ch] = lanes[ch]->b1;
            d.b2[ch] = lanes[ch]->b2;
            d.a1[ch] = lanes[ch]->a1;
            d.a2[ch] = lanes[ch]->a2;
        }
        // Points at bandState[i][k], the states that process uses too, so a rebuild or a change
        // between the two paths keeps the filter memory.
        d.state = i * kMaxSections + k;
    };

    numLrSections = 0;
    for (int j = 0; j < numLeftRight; ++j)
    {
        const int i = leftRightBands[j];
        const int place = current[i].place;
        for (int k = 0; k < numSections[i]; ++k)
            put (lrPass[numLrSections++], i, k, place != right, place != left);
    }

    numMsSections = 0;
    for (int i = 0; i < kNumBands && hasMidSide; ++i)
    {
        const int place = current[i].place;
        if (active[i] && (place == mid || place == side))
            for (int k = 0; k < numSections[i]; ++k)
                put (msPass[numMsSections++], i, k, place == mid, place == side);
    }
}

void Engine::runDetectors (const double* frames, int n) noexcept
{
    for (int i = 0; i < kNumBands; ++i)
    {
        if (! dynActive[i])
            continue;
        const auto& d = detector[i];
        double env = envelope[i];
        const auto follow = [&] (double e)
        {
            env += (e - env) * (e > env ? attackCoeff : releaseCoeff);
        };
        const auto runOne = [&] (double* s, auto input)
        {
            double s0 = s[0], s1 = s[1];
            for (int t = 0; t < n; ++t)
            {
                const double x = input (frames + 2 * t);
                const double y = d.b0 * x + s0;
                s0 = d.b1 * x - d.a1 * y + s1;
                s1 = d.b2 * x - d.a2 * y;
                follow (y * y);
            }
            s[0] = s0;
            s[1] = s1;
        };

        switch (current[i].place)
        {
            case stereo:
            {
                double* sl = detectorState[i][0];
                double* sr = detectorState[i][1];
#if defined(__SSE2__)
                const __m128d b0 = _mm_set1_pd (d.b0), b1 = _mm_set1_pd (d.b1), b2 = _mm_set1_pd (d.b2);
                const __m128d a1 = _mm_set1_pd (d.a1), a2 = _mm_set1_pd (d.a2);
                // detectorState is ordered by channel and then state, the reverse of bandState, so
                // the lanes are gathered by hand.
                __m128d s0 = _mm_set_pd (sr[0], sl[0]);
                __m128d s1 = _mm_set_pd (sr[1], sl[1]);
                for (int t = 0; t < n; ++t)
                {
                    const __m128d x = _mm_load_pd (frames + 2 * t);
                    const __m128d y = _mm_add_pd (_mm_mul_pd (b0, x), s0);
                    s0 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (b1, x), _mm_mul_pd (a1, y)), s1);
                    s1 = _mm_sub_pd (_mm_mul_pd (b2, x), _mm_mul_pd (a2, y));
                    const __m128d yy = _mm_mul_pd (y, y);
                    // The louder channel drives the envelope, so a stereo band moves both channels
                    // by one offset.
                    follow (std::max (_mm_cvtsd_f64 (yy), _mm_cvtsd_f64 (_mm_unpackhi_pd (yy, yy))));
                }
                sl[0] = _mm_cvtsd_f64 (s0);
                sr[0] = _mm_cvtsd_f64 (_mm_unpackhi_pd (s0, s0));
                sl[1] = _mm_cvtsd_f64 (s1);
                sr[1] = _mm_cvtsd_f64 (_mm_unpackhi_pd (s1, s1));
#else
                for (int t = 0; t < n; ++t)
                {
                    const double yl = run (d, sl, frames[2 * t]);
                    const double yr = run (d, sr, frames[2 * t + 1]);
                    follow (std::max (yl * yl, yr * yr));
                }
#endif
                break;
            }
            case left:  runOne (detectorState[i][0], [] (const double* f) { return f[0]; }); break;
            case right: runOne (detectorState[i][1], [] (const double* f) { return f[1]; }); break;
            // Mid borrows slot 0 and side slot 1, with the scaling used in process: equal channels
            // of 0.4 give mid 0.4 and side 0.
            case mid:   runOne (detectorState[i][0], [] (const double* f) { return 0.5 * (f[0] + f[1]); }); break;
            case side:  runOne (detectorState[i][1], [] (const double* f) { return 0.5 * (f[0] - f[1]); }); break;
            default: break;
        }
        envelope[i] = env;
    }
}

void Engine::processStereo (float* left, float* right, int n) noexcept
{
    constexpr int kChunk = 64;
    alignas (16) double frames[2 * kChunk];
    double* states = &bandState[0][0][0][0];
    const double goal = target.output + (target.autoGain ? autoGainDb : 0.0);

    const auto updateGain = [this]
    {
        if (outputDb != gainDb)
        {
            gainDb = outputDb;
            gain = std::exp (outputDb * (std::log (10.0) / 20.0));
        }
    };

    for (int start = 0; start < n;)
    {
        // The extra 1 matches the post-decrement in process, so ticks stay controlInterval samples
        // apart even if the two are mixed. With an interval of 16 the countdown becomes 17, and at
        // most 16 frames run before the next tick.
        if (countdown <= 1)
        {
            controlTick();
            countdown = controlInterval + 1;
        }
        const int len = std::min ({ countdown - 1, n - start, kChunk });
        countdown -= len;
        float* l = left + start;
        float* r = right + start;

        // No band on and unity gain: only the range guard acts.
        if (numLrSections == 0 && ! hasMidSide && ! anyDynamic && gain == 1.0 && outputDb == gainDb
            && outputDb + (goal - outputDb) * 0.0005 == outputDb)
        {
            outputDb += (goal - outputDb) * 0.0005;
            zeroNonFinite (l, len);
            zeroNonFinite (r, len);
            start += len;
            continue;
        }

        for (int t = 0; t < len; ++t)
            readFrame (l + t, r + t, frames + 2 * t);

        // Before the passes, because the detectors measure the unprocessed input.
        if (anyDynamic)
            runDetectors (frames, len);

        runPass (lrPass, numLrSections, states, frames, len);

        if (hasMidSide)
        {
            // The mid/side bands work on the output of the left/right bands. Left 1 and right 0.5
            // become 0.75 and 0.25, and the sum and difference below restore them.
            for (int t = 0; t < len; ++t)
            {
                const double a = frames[2 * t], b = frames[2 * t + 1];
                frames[2 * t] = 0.5 * (a + b);
                frames[2 * t + 1] = 0.5 * (a - b);
            }
            runPass (msPass, numMsSections, states, frames, len);
            for (int t = 0; t < len; ++t)
            {
                const double m = frames[2 * t], s = frames[2 * t + 1];
                frames[2 * t] = m + s;
                frames[2 * t + 1] = m - s;
            }
        }

        // Once the output level stops moving, one gain serves the chunk.
        if (outputDb + (goal - outputDb) * 0.0005 == outputDb)
        {
            // The test uses the rounded sum rather than outputDb == goal, since a step this small
            // can be lost to rounding just before the goal is reached.
            outputDb += (goal - outputDb) * 0.0005;
            updateGain();
            for (int t = 0; t < len; ++t)
                writeFrame (frames + 2 * t, gain, l + t, r + t);
        }
        else
        {
            for (int t = 0; t < len; ++t)
            {
                // A time constant of 2000 samples, about 42 ms at 48 kHz; it isn't scaled with the
                // rate.
                outputDb += (goal - outputDb) * 0.0005;
                updateGain();
                writeFrame (frames + 2 * t, gain, l + t, r + t);
            }
        }
        start += len;
    }
}

// Handles one frame in place. With a single channel, stereo, left and mid bands act on it, while
// right and side bands leave it alone.
void Engine::process (double* frame, int numChannels) noexcept
{
    if (countdown-- <= 1)
    {
        controlTick();
        countdown = controlInterval;
    }

    const double goal = target.output + (target.autoGain ? autoGainDb : 0.0);
    outputDb += (goal - outputDb) * 0.0005;

    const bool two = numChannels >= 2;
    double l = frame[0];
    double r = two ? frame[1] : 0.0;

    if (anyDynamic)
    {
        const double m = two ? 0.5 * (l + r) : l;
        const double s = two ? 0.5 * (l - r) : 0.0;
        for (int i = 0; i < kNumBands; ++i)
        {
            if (! dynActive[i])
                continue;
            const auto& d = detector[i];
            // Stays 0 for a right band on a mono signal, so its envelope just decays.
            double e = 0.0;
            switch (current[i].place)
            {
                case stereo:
                {
                    const double yl = run (d, detectorState[i][0], l);
                    e = yl * yl;
                    if (two)
                    {
                        const double yr = run (d, detectorState[i][1], r);
                        e = std::max (e, yr * yr);
                    }
                    break;
                }
                case left:  { const double y = run (d, detectorState[i][0], l); e = y * y; break; }
                case right:
                    if (two)
                    {
                        const double y = run (d, detectorState[i][1], r);
                        e = y * y;
                    }
                    break;
                case mid:   { const double y = run (d, detectorState[i][0], m); e = y * y; break; }
                case side:  { const double y = run (d, detectorState[i][1], s); e = y * y; break; }
                default: break;
            }
            envelope[i] += (e - envelope[i]) * (e > envelope[i] ? attackCoeff : releaseCoeff);
        }
    }

    for (int k = 0; k < numLeftRight; ++k)
    {
        const int i = leftRightBands[k];
        const int place = current[i].place;
        const int n = numSections[i];
        if (place == stereo && two)
            runCascadeStereo (coeffs[i], bandState[i], n, l, r);
        else if (place == stereo || place == left)
            l = runCascade (coeffs[i], bandState[i], 0, n, l);
        else if (two)
            r = runCascade (coeffs[i], bandState[i], 1, n, r);
    }

    if (hasMidSide)
    {
        if (two)
        {
            double m = 0.5 * (l + r);
            double s = 0.5 * (l - r);
            for (int i = 0; i < kNumBands; ++i)
            {
                if (! active[i])
                    continue;
                if (current[i].place == mid)
                    m = runCascade (coeffs[i], bandState[i], 0, numSections[i], m);
                else if (current[i].place == side)
                    s = runCascade (coeffs[i], bandState[i], 1, numSections[i], s);
            }
            l = m + s;
            r = m - s;
        }
        else
        {
            for (int i = 0; i < kNumBands; ++i)
                if (active[i] && current[i].place == mid)
                    l = runCascade (coeffs[i], bandState[i], 0, numSections[i], l);
        }
    }

    if (outputDb != gainDb)
    {
        gainDb = outputDb;
        gain = std::exp (outputDb * (std::log (10.0) / 20.0));
    }
    l *= gain;
    // Unlike writeFrame, this stays in double, so only NaN and infinities become 0 and large
    // finite values pass.
    frame[0] = std::isfinite (l) ? l : 0.0;
    if (two)
    {
        r *= gain;
        frame[1] = std::isfinite (r) ? r : 0.0;
    }
}
} // namespace dravo
