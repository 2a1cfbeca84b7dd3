#pragma once

#include "Biquad.h"
#include "dsp/InputBound.h"
#include "dsp/FastMath.h"
#include "LaneMath.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>

namespace yorv
{

// Optical-cell style leveler. The detector listens to the cell's own previous output
// (feedback), through a 30 Hz high-pass and a 3 kHz emphasis shelf; its peak, raised to
// the law's exponent, sets a reduction followed by a fast and a slow element whose
// release lengthens with a program memory. Stereo detection is linked.
class OpticalCell
{
public:
    // Per-block targets: peak reduction 0..100, limit law, HF emphasis 0..100.
    void setParams (double peak, bool limit, double emphasis) noexcept;

    // Sets the rate, the coefficients and the filters, and clears the state.
    void prepare (double sampleRate) noexcept;

    // Clears the dynamic state and snaps the smoothed values; coefficients stay.
    void reset() noexcept;

    // One frame of 1 or 2 channels in place; returns the linear gain applied to it.
    double process (double* frame, int numChannels) noexcept
    {
        State s (*this);
        const double gain = numChannels > 1 ? s.step<2> (frame) : s.step<1> (frame);
        s.store (*this);
        return gain;
    }

    // n frames of 1 or 2 channels: get (i, frame) fills frame[0..1], then
    // put (i, frame, gain) takes the result. The state stays in registers.
    template <typename Get, typename Put>
    void processFrames (int n, int numChannels, Get&& get, Put&& put) noexcept
    {
        State s (*this);
        double frame[2] = { 0.0, 0.0 };
        if (numChannels > 1 && exponent == exponentTarget && drive == driveTarget)
        {
            // Drive and exponent at their targets stay there for the whole block.
            attackFor (exponent);
            for (int i = 0; i < n; ++i)
            {
                get (i, frame);
                put (i, frame, s.step<2, true> (frame));
            }
        }
        else if (numChannels > 1)
        {
            for (int i = 0; i < n; ++i)
            {
                get (i, frame);
                put (i, frame, s.step<2> (frame));
            }
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                get (i, frame);
                put (i, frame, s.step<1> (frame));
            }
        }
        s.store (*this);
    }

    // Static reduction in dB for a detector level u (drive times envelope).
    static double lawDb (double u, double exponent) noexcept
    {
        if (u <= 1e-9)
            return 0.0;
        return velk::gainToDb (1.0 + std::min (power (u, exponent), 100000.0));
    }

    double fs = 44100.0;
    double envAttackCoef = 0.0;
    double envReleaseCoef = 0.0;
    double fastReleaseCoef = 0.0;
    double memoryUpCoef = 0.0;
    double memoryDownCoef = 0.0;
    double driveCoef = 0.0;
    double exponentCoef = 0.0;
    double drive = 0.0;
    double driveTarget = 0.0;
    double exponent = 2.0;
    double exponentTarget = 2.0;
    double env = 0.0;
    double fastGr = 0.0;
    double slowGr = 0.0;
    double memory = 0.0;
    double prevOut[2] = { 0.0, 0.0 };
    double lastIn[2] = { 0.0, 0.0 };   // the last input, finite, as heard, and the gain it got:
    double lastGain[2] = { 1.0, 1.0 }; // their product is prevOut
    int untilExact = 0;                // frames left until the gain is computed afresh
    static constexpr int kExactEvery = 32;
    double emphasisDesigned = -1.0;
    double peakSet = -1.0;  // the peak reduction driveTarget was computed for

    Biquad hpf[2];   // sidechain 30 Hz high-pass per channel
    Biquad shelf[2]; // sidechain 3 kHz emphasis shelf per channel

private:
    // u^e for u > 0: the compress law's square exactly, otherwise exp (e log u).
    static double power (double u, double e) noexcept
    {
        return e == 2.0 ? u * u : velk::fastExp (e * velk::fastLog (u));
    }

    // The attack of the two elements, 1/N per sample with N = (exponent + 1) x 10 ms,
    // kept until the exponent moves.
    YORV_ALWAYS_INLINE double attackFor (double e) noexcept
    {
        if (e != attackExponent)
        {
            attackExponent = e;
            attackCoef = 1.0 / ((e + 1.0) * 0.01 * fs);
        }
        return attackCoef;
    }

    // The dynamic state as locals, both channels' filter states in one register each.
    struct State
    {
        explicit State (OpticalCell& c) noexcept
            : cell (c), drive (c.drive), exponent (c.exponent), env (c.env), fastGr (c.fastGr),
              slowGr (c.slowGr), memory (c.memory),
              prev (_mm_set_pd (c.prevOut[1], c.prevOut[0])),
              lastIn (_mm_set_pd (c.lastIn[1], c.lastIn[0])),
              lastGain (_mm_set_pd (c.lastGain[1], c.lastGain[0])), gainBoth (_mm_set1_pd (c.lastGain[0])),
              untilExact (c.untilExact),
              hz1 (_mm_set_pd (c.hpf[1].z1, c.hpf[0].z1)), hz2 (_mm_set_pd (c.hpf[1].z2, c.hpf[0].z2)),
              sz1 (_mm_set_pd (c.shelf[1].z1, c.shelf[0].z1)), sz2 (_mm_set_pd (c.shelf[1].z2, c.shelf[0].z2)),
              hp (c.hpf[0]), sf (c.shelf[0]), leadCoef (_mm_set1_pd (c.shelf[0].b0 * c.hpf[0].b0)),
              envAttack (_mm_set1_pd (c.envAttackCoef)), envRelease (_mm_set1_pd (c.envReleaseCoef)),
              memoryUp (_mm_set1_pd (c.memoryUpCoef)), memoryDown (_mm_set1_pd (c.memoryDownCoef)),
              fastRelease (_mm_set1_pd (c.fastReleaseCoef)), fastReleaseStep (_mm_set1_pd (-0.65 * c.fastReleaseCoef))
        {
        }

        void store (OpticalCell& c) const noexcept
        {
            c.drive = drive;
            c.exponent = exponent;
            c.env = env;
            c.fastGr = fastGr;
            c.slowGr = slowGr;
            c.memory = memory;
            c.untilExact = untilExact;
            _mm_storeu_pd (c.prevOut, prev);
            _mm_storeu_pd (c.lastIn, lastIn);
            _mm_storeu_pd (c.lastGain, lastGain);
            _mm_storel_pd (&c.hpf[0].z1, hz1);
            _mm_storeh_pd (&c.hpf[1].z1, hz1);
            _mm_storel_pd (&c.hpf[0].z2, hz2);
            _mm_storeh_pd (&c.hpf[1].z2, hz2);
            _mm_storel_pd (&c.shelf[0].z1, sz1);
            _mm_storeh_pd (&c.shelf[1].z1, sz1);
            _mm_storel_pd (&c.shelf[0].z2, sz2);
            _mm_storeh_pd (&c.shelf[1].z2, sz2);
        }

        // A section's coefficients in both lanes, set up once for the loop: the sample
        // stores could alias the cell's, which would be loaded and spread every frame.
        struct Coefficients
        {
            explicit Coefficients (const Biquad& q) noexcept
                : b0 (_mm_set1_pd (q.b0)), b1 (_mm_set1_pd (q.b1)), b2 (_mm_set1_pd (q.b2)),
                  a1 (_mm_set1_pd (q.a1)), a2 (_mm_set1_pd (q.a2))
            {
            }
            __m128d b0, b1, b2, a1, a2;
        };

        // Transposed direct form II on both lanes with one channel's coefficients.
        YORV_ALWAYS_INLINE static __m128d section (const Coefficients& q, __m128d x, __m128d& z1, __m128d& z2) noexcept
        {
            const __m128d y = _mm_add_pd (_mm_mul_pd (q.b0, x), z1);
            z1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (q.b1, x), _mm_mul_pd (q.a1, y)), z2);
            z2 = _mm_sub_pd (_mm_mul_pd (q.b2, x), _mm_mul_pd (q.a2, y));
            return y;
        }

        // g e^y for |y| <= 0.01 by the series of e^y to y^6 (the remainder is below
        // 3e-18), g taken into its coefficients.
        YORV_ALWAYS_INLINE static __m128d scaledExpSmall (__m128d g, __m128d y) noexcept
        {
            const __m128d y2 = _mm_mul_pd (y, y);
            const __m128d y4 = _mm_mul_pd (y2, y2);
            const __m128d p01 = _mm_add_pd (g, _mm_mul_pd (y, g));
            const __m128d p23 = _mm_add_pd (_mm_mul_pd (g, lanes::splat (0.5)), _mm_mul_pd (y, _mm_mul_pd (g, lanes::splat (1.0 / 6.0))));
            const __m128d p46 = _mm_add_pd (_mm_add_pd (_mm_mul_pd (g, lanes::splat (1.0 / 24.0)),
                                                        _mm_mul_pd (y, _mm_mul_pd (g, lanes::splat (1.0 / 120.0)))),
                                            _mm_mul_pd (y2, _mm_mul_pd (g, lanes::splat (1.0 / 720.0))));
            return _mm_add_pd (_mm_add_pd (p01, _mm_mul_pd (y2, p23)), _mm_mul_pd (y4, p46));
        }

        template <int N, bool settled = false>
        YORV_ALWAYS_INLINE double step (double* frame) noexcept
        {
            using namespace lanes;

            // In mono the second lane's filters and inputs hold their state.
            const __m128d live = N == 2 ? _mm_castsi128_pd (_mm_set1_epi32 (-1))
                                        : _mm_castsi128_pd (_mm_set_epi32 (0, 0, -1, -1));

            // The detector hears the previous output, last input times last gain. Its
            // level is taken straight from the gain through the two sections' leading
            // taps, (b0 b0' x) g + (b0' z1 + z1'), so the loop waits on one multiply
            // and add; the sections' states run on from the output as it is.
            const __m128d lead = _mm_mul_pd (leadCoef, lastIn);
            const __m128d rest = _mm_add_pd (_mm_mul_pd (sf.b0, hz1), sz1);
            const __m128d level = _mm_add_pd (_mm_mul_pd (lead, lastGain), rest);

            const __m128d hz1In = hz1, hz2In = hz2, sz1In = sz1, sz2In = sz2;
            section (sf, section (hp, prev, hz1, hz2), sz1, sz2);
            if (N == 1)
            {
                hz1 = select (live, hz1, hz1In);
                hz2 = select (live, hz2, hz2In);
                sz1 = select (live, sz1, sz1In);
                sz2 = select (live, sz2, sz2In);
            }

            // max (0, |s0|, |s1|), a NaN lane counting as 0 as std::max has it.
            const __m128d mag = _mm_andnot_pd (splat (-0.0), level);
            const __m128d positive = _mm_max_pd (mag, _mm_setzero_pd());
            const __m128d m = N == 2 ? positive : _mm_and_pd (live, positive);
            __m128d d = _mm_max_pd (m, _mm_shuffle_pd (m, m, 1));
            const double det = _mm_cvtsd_f64 (d);

            // The sidechain input is always finite, but an overflow in the filters must not
            // stay in the loop: both channels' filters start again.
            if (! std::isfinite (det))
            {
                hz1 = hz2 = sz1 = sz2 = _mm_setzero_pd();
                d = _mm_setzero_pd();
            }

            if (! settled)
            {
                exponent += cell.exponentCoef * (cell.exponentTarget - exponent);
                drive += cell.driveCoef * (cell.driveTarget - drive);
            }

            const double fg = fastGr, sg = slowGr;
            const double a = settled ? cell.attackCoef : cell.attackFor (exponent);
            const double rs = 1.0 / (cell.fs * (0.5 + 5.5 * memory));

            // From here on the loop's selects are masks, not branches: each of them
            // waits on the feedback and would be mispredicted half the time.
            // The level u = drive env is stepped alongside env, so the loop does not wait
            // on the multiply by drive.
            __m128d e = splat (env);
            const __m128d rising = _mm_cmpgt_pd (d, e);
            const __m128d toGo = _mm_sub_pd (d, e);
            const __m128d dv = splat (drive);
            const __m128d u = _mm_add_pd (_mm_mul_pd (dv, e), _mm_mul_pd (select (rising, _mm_mul_pd (dv, envAttack),
                                                                                  _mm_mul_pd (dv, envRelease)),
                                                                          toGo));
            e = _mm_add_pd (e, _mm_mul_pd (select (rising, envAttack, envRelease), toGo));
            env = _mm_cvtsd_f64 (e);

            // The law of lawDb: t = 20 log10 (1 + min (u^e, 1e5)), 0 for u <= 1e-9.
            const __m128d up = exponent == 2.0 ? _mm_mul_pd (u, u)
                                               : lanes::expPair (_mm_mul_pd (splat (exponent), logQuick (u)));
            const __m128d logLaw = _mm_and_pd (_mm_cmpgt_pd (u, splat (1e-9)),
                                               logQuick (_mm_add_pd (splat (1.0), _mm_min_pd (up, splat (100000.0)))));
            const __m128d t = _mm_mul_pd (logLaw, splat (8.6858896380650365530225783783321));

            const __m128d fgv = splat (fg), sgv = splat (sg);
            const __m128d fastStep = _mm_mul_pd (select (_mm_cmpgt_pd (t, fgv), splat (a), fastRelease),
                                                 _mm_sub_pd (t, fgv));
            const __m128d slowStep = _mm_mul_pd (select (_mm_cmpgt_pd (t, sgv), splat (a), splat (rs)), _mm_sub_pd (t, sgv));
            const __m128d fv = _mm_add_pd (fgv, fastStep), sv = _mm_add_pd (sgv, slowStep);
            fastGr = _mm_cvtsd_f64 (fv);
            slowGr = _mm_cvtsd_f64 (sv);

            // The gain e^-k (0.65 r_fast + 0.35 r_slow): exactly every kExactEvery frames,
            // in between the last gain times e^-k (0.65 d_fast + 0.35 d_slow) of the two
            // steps just taken, whose argument is small. The rounding this gathers stays
            // below 1e-13 of the gain; a gain above 1 could only be rounding. k d is the
            // step in nepers, taken from the law's log before its scaling to dB, so the
            // loop does not wait on that multiply.
            constexpr double k = 0.11512925464970228420089957273422;
            const __m128d fN = splat (fg * k), sN = splat (sg * k);
            const __m128d cf = select (_mm_cmpgt_pd (logLaw, fN), splat (-0.65 * a), fastReleaseStep);
            const __m128d cs = select (_mm_cmpgt_pd (logLaw, sN), splat (-0.35 * a), splat (-0.35 * rs));
            const __m128d stepArg = _mm_add_pd (_mm_mul_pd (cf, _mm_sub_pd (logLaw, fN)), _mm_mul_pd (cs, _mm_sub_pd (logLaw, sN)));
            __m128d g;
            if (untilExact > 0 && std::abs (_mm_cvtsd_f64 (stepArg)) <= 0.01)
            {
                --untilExact;
                g = _mm_min_pd (scaledExpSmall (gainBoth, stepArg), splat (1.0));
            }
            else
            {
                untilExact = kExactEvery - 1;
                const __m128d gr = _mm_add_pd (_mm_mul_pd (splat (0.65), fv), _mm_mul_pd (splat (0.35), sv));
                g = lanes::expPair (_mm_mul_pd (_mm_xor_pd (gr, splat (-0.0)), splat (0.11512925464970228420089957273422)));
            }
            gainBoth = g;
            const double gain = _mm_cvtsd_f64 (g);

            const __m128d mem = splat (memory);
            memory = _mm_cvtsd_f64 (select (_mm_cmpgt_pd (t, splat (3.0)),
                                            _mm_mul_pd (memoryUp, _mm_sub_pd (splat (1.0), mem)),
                                            _mm_mul_pd (memoryDown, _mm_sub_pd (_mm_setzero_pd(), mem))))
                     + memory;

            // A non-finite input leaves as 0 and feeds the detector as 0; times a gain in
            // (0, 1], a finite one stays finite. Where the output goes beyond the input bound,
            // the detector hears an input at the bound times the gain: a burst near float
            // range reaches it as one at +40 dBFS would.
            const __m128d x = N == 2 ? _mm_loadu_pd (frame) : _mm_set_sd (frame[0]);
            const __m128d in = _mm_and_pd (_mm_cmpeq_pd (_mm_sub_pd (x, x), _mm_setzero_pd()), x);
            const __m128d out = _mm_mul_pd (in, g);
            const __m128d bound = splat (velk::inputBound);
            const __m128d over = _mm_cmpgt_pd (_mm_andnot_pd (splat (-0.0), out), bound);
            const __m128d heardIn = select (over, _mm_max_pd (_mm_min_pd (in, bound), _mm_sub_pd (_mm_setzero_pd(), bound)), in);
            const __m128d heard = select (over, _mm_mul_pd (heardIn, g), out);
            if (N == 2)
            {
                _mm_storeu_pd (frame, out);
                prev = heard;
                lastIn = heardIn;
                lastGain = g;
            }
            else
            {
                // The second lane keeps its output, as input times a gain of 1.
                _mm_store_sd (frame, out);
                prev = _mm_move_sd (prev, heard);
                lastIn = _mm_move_sd (prev, heardIn);
                lastGain = _mm_move_sd (splat (1.0), g);
            }
            return gain;
        }

        OpticalCell& cell;
        double drive, exponent, env, fastGr, slowGr, memory;
        __m128d prev, lastIn, lastGain, gainBoth;
        int untilExact;
        __m128d hz1, hz2, sz1, sz2;
        const Coefficients hp, sf;
        const __m128d leadCoef, envAttack, envRelease, memoryUp, memoryDown, fastRelease, fastReleaseStep;
    };

    void designShelves (double emphasis) noexcept;
    void clearDetector() noexcept;

    double attackExponent = -1.0;
    double attackCoef = 0.0;
};

} // namespace yorv
