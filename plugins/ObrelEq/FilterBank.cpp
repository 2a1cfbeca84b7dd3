/*
 * Runs each channel through a cascade of six biquads, then applies output gain and a crossfade
 * with the dry input. Callers write `target`; controlUpdate glides the current values towards it
 * every 16 frames and has recompute redesign the sections when a value that feeds them or the
 * output gain moved, while snapToTargets jumps there at once. process handles one frame of
 * doubles, and processBlock gives the same results on float blocks, so both must count `countdown`
 * alike and keep their arithmetic in step. targetMagnitudeDb designs its own temporary sections
 * and touches no processor state.
 */
#include "FilterBank.h"

#include "meq/Cookbook.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <emmintrin.h>

namespace obrel
{
namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kDbToLn = 0.11512925464970228;      // ln 10 / 20
constexpr double kLnToDb = 8.685889638065035;        // 20 / ln 10
constexpr double kDisplayRate = 384000.0;

// First-order shelf matched to (G s + beta) / (s + beta): exact at DC and
// Nyquist, and equal to the prototype's magnitude at one matching frequency
// that rises with the shelf frequency.
void designAir (Biquad& s, double airDb, double fa, double fs)
{
    const double G = std::exp (airDb * kDbToLn);
    // With this beta the prototype's gain at fa is sqrt(G), half the shelf's dB value: 20 dB gives
    // G = 10, and the curve passes 10 dB at fa.
    const double beta = std::sqrt (G) * 2.0 * kPi * fa;

    const double wN = kPi * fs;
    const double HN = std::sqrt ((G * G * wN * wN + beta * beta) / (wN * wN + beta * beta));

    // Matching frequency as a fraction of fs. At 48 kHz a 10 kHz shelf gives about 0.34 - 0.116 =
    // 0.224, so the match sits near 10.7 kHz; the limits keep it clear of DC and Nyquist, where
    // the curve is already pinned.
    double r = 0.34 + 0.055 * std::log2 (fa / (0.9 * fs));
    r = r < 0.02 ? 0.02 : std::min (r, 0.45);
    const double theta = 2.0 * kPi * r;
    const double wm = theta * fs;
    const double c = std::cos (theta);

    const double M = (G * G * wm * wm + beta * beta) / (wm * wm + beta * beta);
    const double P = (1.0 + c) / 2.0;
    const double S = HN * HN * (1.0 - c) / 2.0;
    // Setting the digital squared magnitude at theta equal to M, with b0 + b1 = 1 + a1 and b0 - b1
    // = HN (1 - a1), leaves U a1^2 + B a1 + U = 0. The product of its roots is 1, so when they are
    // real and distinct exactly one lies inside the unit circle, and that is the stable pole taken
    // below.
    const double U = P + S - M;

    double a1 = 0.0;
    // At 0 dB, G, HN and M are all 1 and U vanishes; a1 then stays 0, which makes b0 = 1 and b1 =
    // 0, a plain pass-through, and avoids dividing by U.
    if (std::abs (U) >= 1e-15)
    {
        const double B = 2.0 * (P - S - M * c);
        const double D = B * B - 4.0 * U * U;
        if (D >= 0.0)
        {
            a1 = (std::sqrt (D) - B) / (2.0 * U);
            if (! (std::abs (a1) < 1.0))
                a1 = (-B - std::sqrt (D)) / (2.0 * U);
        }
        else
        {
            // No real root: fall back to the prototype's own pole mapped by exp(-beta / fs).
            a1 = -std::exp (-beta / fs);
        }
    }
    a1 = std::clamp (a1, -0.999999, 0.999999);

    // Solves the two end conditions for b0 and b1: their sum over 1 + a1 is the DC gain of 1,
    // their difference over 1 - a1 the Nyquist gain HN.
    s.b0 = ((1.0 + a1) + HN * (1.0 - a1)) / 2.0;
    s.b1 = ((1.0 + a1) - HN * (1.0 - a1)) / 2.0;
    s.b2 = 0.0;
    s.a1 = a1;
    s.a2 = 0.0;
}

// One glide step; true when the value moved.
bool step (double& current, double target, double coef) noexcept
{
    const double d = target - current;
    if (std::abs (d) > 1e-4)
    {
        current += d * coef;
        return true;
    }
    // The last stretch lands exactly on the target instead of creeping towards it.
    // updatesChangeNothing compares with ==, so it depends on this.
    if (d != 0.0)
    {
        current = target;
        return true;
    }
    return false;
}
} // namespace

void Processor::design (const std::array<double, 5>& gainDb, double airGainDb, double airFreqHz,
                        double fs, Biquad* s)
{
    meq::designPeak (s[0], 10.0, fs, 0.9, gainDb[0]);
    meq::designPeak (s[1], 40.0, fs, 0.8, gainDb[1]);
    meq::designPeak (s[2], 160.0, fs, 0.8, gainDb[2]);
    meq::designPeak (s[3], 650.0, fs, 0.8, gainDb[3]);
    meq::designShelf (s[4], true, 2500.0, fs, 0.55, gainDb[4]);
    designAir (s[5], airGainDb, airFreqHz, fs);
}

void Processor::snapToTargets()
{
    for (size_t i = 0; i < 5; ++i)
        gainDb[i] = std::clamp (target.gain[i], kMinDb, kMaxDb);

    if (target.air != 0)
    {
        airGainDb = std::clamp (target.airGain, 0.0, kAirMaxDb);
        airLogFreq = std::log (kAirFreq[std::clamp (target.air, 1, 5)]);
    }
    else
    {
        // airLogFreq keeps its value while the shelf is off, because there is no frequency to aim
        // for at choice 0.
        airGainDb = 0.0;
    }

    outputDb = target.output;
    mix = target.on ? 1.0 : 0.0;
    // Makes the very next frame run a control update, whichever of the two process paths comes
    // first.
    countdown = 0;
    recompute();
}

void Processor::recompute()
{
    design (gainDb, airGainDb, std::min (1.0e6, std::exp (airLogFreq)), sampleRate, sections.data());

    // Sections at practically 0 dB are skipped. Bands can cut as well as boost, hence the abs; the
    // air gain is never clamped below 0.
    for (size_t i = 0; i < 5; ++i)
        active[i] = std::abs (gainDb[i]) > 1e-4;
    active[5] = airGainDb > 1e-4;
    numActive = 0;
    for (int k = 0; k < kSections; ++k)
        if (active[size_t (k)])
            order[size_t (numActive++)] = k;

    outputGain = std::exp (outputDb * kDbToLn);

    for (auto& channel : filters)
        for (size_t k = 0; k < kSections; ++k)
        {
            // An inactive section is not run, so its history goes stale; clearing it lets the
            // section start from silence when it returns. Active sections are not cleared, so a
            // redesign in mid-glide does not interrupt them.
            auto& f = channel[k];
            if (! active[k])
                f.clear();
            f.copyCoefficients (sections[k]);
        }
}

void Processor::clearStates() noexcept
{
    for (auto& channel : filters)
        for (auto& f : channel)
            f.clear();
}

void Processor::controlUpdate() noexcept
{
    // `|=` evaluates every step; a short-circuiting || would stop the later values from gliding as
    // soon as an earlier one moved.
    bool changed = false;
    for (size_t i = 0; i < 5; ++i)
        changed |= step (gainDb[i], std::clamp (target.gain[i], kMinDb, kMaxDb), smoothCoef);

    double airGainTarget = 0.0;
    // With air off the target is the current frequency, so the shelf fades out where it stands and
    // only its gain moves. The glide is in log frequency, so equal steps are equal ratios.
    double airLogTarget = airLogFreq;
    if (target.air != 0)
    {
        airGainTarget = std::clamp (target.airGain, 0.0, kAirMaxDb);
        airLogTarget = std::log (kAirFreq[std::clamp (target.air, 1, 5)]);
    }
    changed |= step (airGainDb, airGainTarget, smoothCoef);
    changed |= step (airLogFreq, airLogTarget, smoothCoef);
    changed |= step (outputDb, target.output, smoothCoef);

    const double mixTarget = target.on ? 1.0 : 0.0;
    const double d = mixTarget - mix;
    // The crossfade moves at twice the coefficient of the other values and is left out of
    // `changed`, since no filter coefficient or gain in recompute depends on it.
    if (std::abs (d) > 1e-6)
        mix += 2.0 * smoothCoef * d;
    else
        mix = mixTarget;

    if (changed)
        recompute();
}

void Processor::process (double* frame, int numChannels) noexcept
{
    // From 0 the first frame updates and sets 16; the next 15 frames count down to 1, and the 17th
    // frame updates again, giving one update per 16 frames.
    if (countdown-- <= 1)
    {
        countdown = 16;
        controlUpdate();
    }

    // Fully off: the frame is left untouched and the filter states hold. The update above has
    // already run, so the values keep gliding and the mix can rise again.
    if (! (mix > 1e-6))
        return;

    // A non-finite sample leaves as it came but reaches the filters as 0, so
    // the samples after it are clean.
    const double x0 = frame[0];
    const bool finite0 = std::isfinite (x0);
    double y0 = finite0 ? x0 : 0.0;

    if (numChannels < 2)
    {
        for (size_t k = 0; k < kSections; ++k)
            if (active[k])
                y0 = filters[0][k].process (y0);
        if (finite0)
            frame[0] = x0 + (y0 * outputGain - x0) * mix;
        return;
    }

    // Both channels section by section: two independent chains side by side.
    const double x1 = frame[1];
    const bool finite1 = std::isfinite (x1);
    double y1 = finite1 ? x1 : 0.0;
    for (size_t k = 0; k < kSections; ++k)
        if (active[k])
        {
            y0 = filters[0][k].process (y0);
            y1 = filters[1][k].process (y1);
        }
    if (finite0)
        frame[0] = x0 + (y0 * outputGain - x0) * mix;
    if (finite1)
        frame[1] = x1 + (y1 * outputGain - x1) * mix;
}

// An update that would move nothing: every value at its target already.
bool Processor::updatesChangeNothing() const noexcept
{
    // Exact comparison is sound because step and the mix glide finish by assigning the target
    // itself, and the clamps and logs here are the same expressions as in controlUpdate.
    for (size_t i = 0; i < 5; ++i)
        if (gainDb[i] != std::clamp (target.gain[i], kMinDb, kMaxDb))
            return false;

    if (target.air != 0)
    {
        if (airGainDb != std::clamp (target.airGain, 0.0, kAirMaxDb)
            || airLogFreq != std::log (kAirFreq[std::clamp (target.air, 1, 5)]))
            return false;
    }
    else if (airGainDb != 0.0)
    {
        return false;
    }

    return outputDb == target.output && mix == (target.on ? 1.0 : 0.0);
}

namespace
{
// One section's coefficients in both lanes, and its two states with
// channel 0 in the low lane.
struct StereoSection
{
    __m128d b0, b1, b2, a1, a2;
};

// Biquad::process on both lanes, the same operations in the same order.
inline __m128d runSection (__m128d x, __m128d& z1, __m128d& z2, const StereoSection& c) noexcept
{
    // The old z1 feeds y, and the old z2 feeds the new z1, so z2 has to be overwritten last.
    const __m128d y = _mm_add_pd (_mm_mul_pd (c.b0, x), z1);
    z1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (c.b1, x), _mm_mul_pd (c.a1, y)), z2);
    z2 = _mm_sub_pd (_mm_mul_pd (c.b2, x), _mm_mul_pd (c.a2, y));
    return y;
}

// All ones in the lanes that hold a finite value (x - x is 0 only there).
inline __m128d finiteMask (__m128d x) noexcept
{
    // Infinity minus itself and NaN minus itself are NaN, which compares unequal to 0 and clears
    // the lane; ANDing with the mask then yields 0. Fast-math options that fold x - x to 0 would
    // defeat this.
    return _mm_cmpeq_pd (_mm_sub_pd (x, x), _mm_setzero_pd());
}

// Writes a frame out as floats, a value beyond float range as 0.
inline void storeFrame (__m128d y, float& left, float& right) noexcept
{
    // A double such as 1e39 becomes infinity in this conversion, which is why finiteness is tested
    // on the floats and not before.
    __m128 f = _mm_cvtpd_ps (y);
    f = _mm_and_ps (f, _mm_cmpeq_ps (_mm_sub_ps (f, f), _mm_setzero_ps()));
    left = _mm_cvtss_f32 (f);
    right = _mm_cvtss_f32 (_mm_shuffle_ps (f, f, 1));
}
} // namespace

// `count` must equal numActive, as only that many entries of `order` are current, and n must not
// exceed kMaxRun, the size of the local arrays. A fixed count lets the section loops be unrolled.
template <int count>
void Processor::runStereo (float* left, float* right, int n) noexcept
{
    // A non-finite sample reaches the sections as 0; its own output is not
    // finite and leaves as 0.
    __m128d in[kMaxRun], work[kMaxRun];
    for (int i = 0; i < n; ++i)
    {
        const __m128d x = _mm_set_pd (double (right[i]), double (left[i]));
        in[i] = x;
        work[i] = _mm_and_pd (x, finiteMask (x));
    }

    if constexpr (count > 0)
    {
        StereoSection c[count];
        __m128d z1[count], z2[count];
        #pragma GCC unroll 8
        for (int k = 0; k < count; ++k)
        {
            const Biquad& l = filters[0][size_t (order[size_t (k)])];
            const Biquad& r = filters[1][size_t (order[size_t (k)])];
            // Both lanes use channel 0's coefficients; recompute copies the same sections to both
            // channels, and only the states differ.
            c[k] = { _mm_set1_pd (l.b0), _mm_set1_pd (l.b1), _mm_set1_pd (l.b2),
                     _mm_set1_pd (l.a1), _mm_set1_pd (l.a2) };
            z1[k] = _mm_set_pd (r.z1, l.z1);
            z2[k] = _mm_set_pd (r.z2, l.z2);
        }

        // The cascade runs skewed: step t takes section k on frame t - k, so
        // the sections of one step are independent and overlap in the
        // pipeline, while each section still sees its frames in order.
        auto section = [&] (int k, int j) { work[j] = runSection (work[j], z1[k], z2[k], c[k]); };
        auto edgeStep = [&] (int t)
        {
            #pragma GCC unroll 8
            for (int k = 0; k < count; ++k)
                if (t - k >= 0 && t - k < n)
                    section (k, t - k);
        };

        // With 3 sections and 5 frames there are 7 steps: step 0 runs section 0 on frame 0, step 1
        // runs sections 0 and 1 on frames 1 and 0, steps 2 to 4 run all three, and steps 5 and 6
        // drain the rest. When n is below count the middle loop may not run at all, and edgeStep's
        // bounds check covers both ends.
        const int steps = n + count - 1;
        int t = 0;
        for (; t < count - 1 && t < steps; ++t)
            edgeStep (t);
        for (; t < n; ++t)
            #pragma GCC unroll 8
            for (int k = 0; k < count; ++k)
                section (k, t - k);
        for (; t < steps; ++t)
            edgeStep (t);

        #pragma GCC unroll 8
        // The states go back to the per-channel filters, so the next run, or process(), carries on
        // from the same history.
        for (int k = 0; k < count; ++k)
        {
            Biquad& l = filters[0][size_t (order[size_t (k)])];
            Biquad& r = filters[1][size_t (order[size_t (k)])];
            double a[2], b[2];
            _mm_storeu_pd (a, z1[k]);
            _mm_storeu_pd (b, z2[k]);
            l.z1 = a[0];
            r.z1 = a[1];
            l.z2 = b[0];
            r.z2 = b[1];
        }
    }

    // Gain and crossfade apply even with no active section. The formula keeps the order of
    // operations used in process().
    const __m128d g = _mm_set1_pd (outputGain);
    const __m128d m = _mm_set1_pd (mix);
    for (int i = 0; i < n; ++i)
    {
        const __m128d x = in[i];
        const __m128d y = _mm_add_pd (x, _mm_mul_pd (_mm_sub_pd (_mm_mul_pd (work[i], g), x), m));
        storeFrame (y, left[i], right[i]);
    }
}

void Processor::processBlock (float* left, float* right, int n, int numChannels) noexcept
{
    // Mono goes frame by frame through process(); `right` is not touched.
    if (numChannels < 2 || right == nullptr)
    {
        for (int i = 0; i < n; ++i)
        {
            double frame[2] = { left[i], 0.0 };
            process (frame, 1);
            const float y = static_cast<float> (frame[0]);
            left[i] = std::isfinite (y) ? y : 0.0f;
        }
        return;
    }

    // Runs of frames between control updates, as process() counts them.
    int i = 0;
    while (i < n)
    {
        // Setting 17 before subtracting the run matches process(), which is at 16 after the
        // updating frame: a full run of 16 leaves 1, so the next pass updates again.
        if (countdown <= 1)
        {
            controlUpdate();
            countdown = 17;
        }
        int m = std::min (n - i, countdown - 1);
        countdown -= m;

        // Updates that change nothing need not end the run; the counter is
        // left as they would leave it.
        if (updatesChangeNothing())
            while (i + m < n && m < kMaxRun)
            {
                // From countdown 0 with n = 100, the run grows 16, 32 and so on to 96, then takes
                // 4 more and leaves 13, just what process() would hold after 100 frames.
                const int more = std::min ({ n - i - m, 16, kMaxRun - m });
                countdown = 17 - more;
                m += more;
            }

        float* l = left + i;
        float* r = right + i;
        if (! (mix > 1e-6))
        {
            // Off: the frames pass as they came.
            for (int j = 0; j < m; ++j)
            {
                l[j] = std::isfinite (l[j]) ? l[j] : 0.0f;
                r[j] = std::isfinite (r[j]) ? r[j] : 0.0f;
            }
        }
        else
        {
            // numActive changes only in recompute, which cannot happen inside a run, so one
            // instantiation serves all m frames.
            switch (numActive)
            {
                case 0: runStereo<0> (l, r, m); break;
                case 1: runStereo<1> (l, r, m); break;
                case 2: runStereo<2> (l, r, m); break;
                case 3: runStereo<3> (l, r, m); break;
                case 4: runStereo<4> (l, r, m); break;
                case 5: runStereo<5> (l, r, m); break;
                default: runStereo<6> (l, r, m); break;
            }
        }
        i += m;
    }
}

double Processor::targetMagnitudeDb (const Params& p, double frequencyHz)
{
    Biquad s[kSections];
    const bool air = p.air != 0;
    // With air off the gain passed is 0 and the shelf is flat, so 10 kHz is only a valid
    // placeholder; entry 0 of the table would put a 0 into designAir's logarithm.
    const double airFreq = air ? kAirFreq[std::clamp (p.air, 1, 5)] : 10000.0;
    design (p.gain, air ? p.airGain : 0.0, airFreq, kDisplayRate, s);

    const double g = std::exp (p.output * kDbToLn);
    const double w = 2.0 * kPi * frequencyHz / kDisplayRate;
    const std::complex<double> z1 = std::polar (1.0, -w);
    const std::complex<double> z2 = z1 * z1;

    std::complex<double> h (g, 0.0);
    for (const auto& sec : s)
        h *= (sec.b0 + sec.b1 * z1 + sec.b2 * z2) / (1.0 + sec.a1 * z1 + sec.a2 * z2);

    // The floor keeps log away from 0 and limits the result to -240 dB.
    return std::log (std::max (std::abs (h), 1e-12)) * kLnToDb;
}
} // namespace obrel
