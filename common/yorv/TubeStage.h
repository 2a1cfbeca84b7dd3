#pragma once

#include "Biquad.h"
#include "dsp/FastMath.h"
#include "LaneMath.h"

#include <cmath>
#include <emmintrin.h>

namespace yorv
{

// Output tube stage for one channel: the band below 120 Hz saturated on its own, the sum
// through a biased tanh normalised to unity small-signal gain, an 8 Hz DC blocker and,
// above 60 kHz, a 21 kHz low-pass.
struct TubeStage
{
    static constexpr double kTanhBias = 0.24491866240370913; // tanh(0.25)
    static constexpr double kSlope = 1.0 - kTanhBias * kTanhBias; // slope of tanh there

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // tanh's rational form, numerator and denominator, in z = x^2 (|x| < 0.625).
    static double tanhP (double z) noexcept
    {
        return 1.0 + z * (0.133333333333333333333 + z * (0.00341880341880341880342 + z * 0.0000177600177600177600178));
    }
    static double tanhQ (double z) noexcept
    {
        return 1.0 + z * (0.466666666666666666667 + z * (0.0256410256410256410256
                                                         + z * (0.000310800310800310800311 + z * 4.93333826667160000493e-7)));
    }

    // tanh (x) / 0.6 for x = 0.6 lp: one division in the rational range.
    static double soft (double x) noexcept
    {
        if (std::abs (x) < 0.625)
        {
            const double z = x * x;
            return x * tanhP (z) / (tanhQ (z) * 0.6);
        }
        return velk::fastTanh (x) / 0.6;
    }

    // (tanh (0.25 + d) - tanh 0.25) / (0.1 kSlope), as tanh d / (0.1 (1 + kTanhBias tanh d)):
    // one division, with tanh d = d p / q or s (1 - t) / (1 + t), t = e^-2|d|.
    static double bias (double d) noexcept
    {
        if (std::abs (d) < 0.625)
        {
            const double z = d * d;
            const double n = d * tanhP (z);
            return n / ((tanhQ (z) + kTanhBias * n) * 0.1);
        }
        const double t = velk::fastExp (-2.0 * std::abs (d));
        const double n = std::copysign (1.0 - t, d);
        return n / (((1.0 + t) + kTanhBias * n) * 0.1);
    }

    double process (double x) noexcept
    {
        // A non-finite sample would stay in the pre low-pass and the DC blocker for good.
        if (! std::isfinite (x))
            x = 0.0;

        lp += lpCoef * (x - lp);
        const double hi = x - lp;

        const double v = soft (0.6 * lp) + hi;
        const double w = bias (0.1 * v);

        double y = w - dcIn + dcPole * dcOut;
        dcIn = w;
        dcOut = y;

        if (lpfOn)
            y = lpf.process (y);
        return y;
    }

    double dcPole = 0.999;
    double dcIn = 0.0;
    double dcOut = 0.0;
    bool lpfOn = true;
    double lpCoef = 1.0;
    double lp = 0.0;
    Biquad lpf;
};

// Two stages prepared alike, run side by side in one register per state: the same
// arithmetic as TubeStage::process on each lane. Takes the stages' state when made
// and gives it back with store().
class TubePair
{
public:
    explicit TubePair (const TubeStage (&t)[2]) noexcept
        : dcPole (_mm_set1_pd (t[0].dcPole)), lpCoef (_mm_set1_pd (t[0].lpCoef)), lpfOn (t[0].lpfOn),
          b0 (_mm_set1_pd (t[0].lpf.b0)), b1 (_mm_set1_pd (t[0].lpf.b1)), b2 (_mm_set1_pd (t[0].lpf.b2)),
          a1 (_mm_set1_pd (t[0].lpf.a1)), a2 (_mm_set1_pd (t[0].lpf.a2)),
          dcIn (_mm_set_pd (t[1].dcIn, t[0].dcIn)), dcOut (_mm_set_pd (t[1].dcOut, t[0].dcOut)),
          lp (_mm_set_pd (t[1].lp, t[0].lp)), z1 (_mm_set_pd (t[1].lpf.z1, t[0].lpf.z1)),
          z2 (_mm_set_pd (t[1].lpf.z2, t[0].lpf.z2))
    {
    }

    void store (TubeStage (&t)[2]) const noexcept
    {
        _mm_storel_pd (&t[0].dcIn, dcIn);
        _mm_storeh_pd (&t[1].dcIn, dcIn);
        _mm_storel_pd (&t[0].dcOut, dcOut);
        _mm_storeh_pd (&t[1].dcOut, dcOut);
        _mm_storel_pd (&t[0].lp, lp);
        _mm_storeh_pd (&t[1].lp, lp);
        _mm_storel_pd (&t[0].lpf.z1, z1);
        _mm_storeh_pd (&t[1].lpf.z1, z1);
        _mm_storel_pd (&t[0].lpf.z2, z2);
        _mm_storeh_pd (&t[1].lpf.z2, z2);
    }

    YORV_ALWAYS_INLINE __m128d process (__m128d x) noexcept
    {
        const __m128d zero = _mm_setzero_pd();
        x = _mm_and_pd (_mm_cmpeq_pd (_mm_sub_pd (x, x), zero), x);

        lp = _mm_add_pd (lp, _mm_mul_pd (lpCoef, _mm_sub_pd (x, lp)));
        const __m128d hi = _mm_sub_pd (x, lp);

        const __m128d v = _mm_add_pd (soft2 (_mm_mul_pd (k (kSixTenths), lp)), hi);
        const __m128d w = bias2 (_mm_mul_pd (k (kTenth), v));

        __m128d y = _mm_add_pd (_mm_sub_pd (w, dcIn), _mm_mul_pd (dcPole, dcOut));
        dcIn = w;
        dcOut = y;

        if (lpfOn)
        {
            const __m128d out = _mm_add_pd (_mm_mul_pd (b0, y), z1);
            z1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (b1, y), _mm_mul_pd (a1, out)), z2);
            z2 = _mm_sub_pd (_mm_mul_pd (b2, y), _mm_mul_pd (a2, out));
            y = out;
        }
        return y;
    }

private:
    // TubeStage::soft and TubeStage::bias on both lanes: the rational form when both
    // lanes take it, else lane by lane.
    YORV_ALWAYS_INLINE static __m128d soft2 (__m128d x) noexcept
    {
        if (_mm_movemask_pd (velk::lanes::tanhRational (x)) != 3)
            return byLane (x, TubeStage::soft);
        const __m128d z = _mm_mul_pd (x, x);
        return _mm_div_pd (_mm_mul_pd (x, p2 (z)), _mm_mul_pd (q2 (z), k (kSixTenths)));
    }

    YORV_ALWAYS_INLINE static __m128d bias2 (__m128d d) noexcept
    {
        if (_mm_movemask_pd (velk::lanes::tanhRational (d)) != 3)
            return byLane (d, TubeStage::bias);
        const __m128d z = _mm_mul_pd (d, d);
        const __m128d n = _mm_mul_pd (d, p2 (z));
        return _mm_div_pd (n, _mm_mul_pd (_mm_add_pd (q2 (z), _mm_mul_pd (k (kBias), n)), k (kTenth)));
    }

    template <typename F>
    static __m128d byLane (__m128d x, F f) noexcept
    {
        alignas (16) double lane[2];
        _mm_store_pd (lane, x);
        return _mm_set_pd (f (lane[1]), f (lane[0]));
    }

    YORV_ALWAYS_INLINE static __m128d p2 (__m128d z) noexcept
    {
        return _mm_add_pd (k (kOne), _mm_mul_pd (z, _mm_add_pd (k (kP1), _mm_mul_pd (z, _mm_add_pd (k (kP2), _mm_mul_pd (z, k (kP3)))))));
    }

    YORV_ALWAYS_INLINE static __m128d q2 (__m128d z) noexcept
    {
        return _mm_add_pd (k (kOne), _mm_mul_pd (z, _mm_add_pd (k (kQ1), _mm_mul_pd (z, _mm_add_pd (k (kQ2),
                               _mm_mul_pd (z, _mm_add_pd (k (kQ3), _mm_mul_pd (z, k (kQ4)))))))));
    }

    // The constants as data in pairs: GCC 12 makes a literal pair from a scalar and a
    // shuffle at each use, where a pair in memory is an operand of the arithmetic.
    enum Constant { kOne, kP1, kP2, kP3, kQ1, kQ2, kQ3, kQ4, kSixTenths, kTenth, kBias, kCount };
    struct alignas (16) Pair
    {
        double lo, hi;
    };
    static inline Pair constants[kCount] = {
        { 1.0, 1.0 },
        { 0.133333333333333333333, 0.133333333333333333333 },
        { 0.00341880341880341880342, 0.00341880341880341880342 },
        { 0.0000177600177600177600178, 0.0000177600177600177600178 },
        { 0.466666666666666666667, 0.466666666666666666667 },
        { 0.0256410256410256410256, 0.0256410256410256410256 },
        { 0.000310800310800310800311, 0.000310800310800310800311 },
        { 4.93333826667160000493e-7, 4.93333826667160000493e-7 },
        { 0.6, 0.6 },
        { 0.1, 0.1 },
        { TubeStage::kTanhBias, TubeStage::kTanhBias },
    };
    YORV_ALWAYS_INLINE static __m128d k (Constant c) noexcept { return _mm_load_pd (&constants[c].lo); }

    __m128d dcPole, lpCoef;
    bool lpfOn;
    __m128d b0, b1, b2, a1, a2;
    __m128d dcIn, dcOut, lp, z1, z2;
};

} // namespace yorv
