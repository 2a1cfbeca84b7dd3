#pragma once

// Two doubles in the lanes of one SSE2 register: what the models use to run a
// frame's two channels, or two frames, at once. The lane forms of the fast
// transcendentals take the scalar forms' steps in the same order, so each lane
// gives the scalar function's bits.

#include "dsp/FastMath.h"

#include <emmintrin.h>
#include <limits>

namespace velk::lanes
{
[[gnu::always_inline]] inline __m128d splat(double v) noexcept { return _mm_set1_pd(v); }

// 0 where a lane is not finite, all ones where it is.
[[gnu::always_inline]] inline __m128d finiteMask(__m128d v) noexcept
{
    const __m128d a = _mm_andnot_pd(splat(-0.0), v);
    return _mm_cmple_pd(a, splat(std::numeric_limits<double>::max()));
}

// True where a lane's tanh takes the rational form (|x| < 0.625).
[[gnu::always_inline]] inline __m128d tanhRational(__m128d x) noexcept
{
    return _mm_cmplt_pd(_mm_andnot_pd(splat(-0.0), x), splat(0.625));
}

// velk::fastTanh's rational form divided by `over`, the two divisions as one,
// for lanes below 0.625. To the bit for over = 1.
[[gnu::always_inline]] inline __m128d tanhRationalOver(__m128d x, double over) noexcept
{
    const __m128d z = x * x;
    const __m128d p = splat(1.0) + z * (splat(0.133333333333333333333) + z * (splat(0.00341880341880341880342)
                                                                            + z * splat(0.0000177600177600177600178)));
    const __m128d q = splat(1.0) + z * (splat(0.466666666666666666667) + z * (splat(0.0256410256410256410256)
                      + z * (splat(0.000310800310800310800311) + z * splat(4.93333826667160000493e-7))));
    return x * p / (q * splat(over));
}

// velk::fastTanh of both lanes divided by `over`: the rational form when both
// lanes take it, the scalar function otherwise.
[[gnu::always_inline]] inline __m128d tanhOverPair(__m128d x, double over) noexcept
{
    if (_mm_movemask_pd(tanhRational(x)) != 3)
    {
        alignas(16) double v[2];
        _mm_store_pd(v, x);
        return _mm_set_pd(velk::fastTanh(v[1]) / over, velk::fastTanh(v[0]) / over);
    }
    return tanhRationalOver(x, over);
}

// velk::fastTanh of both lanes, to the bit.
[[gnu::always_inline]] inline __m128d tanhPair(__m128d x) noexcept { return tanhOverPair(x, 1.0); }

// oneMinusExpSmall of both lanes, to the bit.
[[gnu::always_inline]] inline __m128d oneMinusExpSmallPair(__m128d x) noexcept
{
    const __m128d q = splat(1.0) + x * (splat(1.0 / 2.0) + x * (splat(1.0 / 6.0) + x * (splat(1.0 / 24.0)
                      + x * (splat(1.0 / 120.0) + x * (splat(1.0 / 720.0) + x * (splat(1.0 / 5040.0)
                      + x * splat(1.0 / 40320.0)))))));
    return _mm_xor_pd(x * q, splat(-0.0));
}

// a > b ? yes : no without a branch.
[[gnu::always_inline]] inline double ifGreater(double a, double b, double yes, double no) noexcept
{
    const __m128d mask = _mm_cmpgt_sd(_mm_set_sd(a), _mm_set_sd(b));
    return _mm_cvtsd_f64(_mm_or_pd(_mm_and_pd(mask, _mm_set_sd(yes)), _mm_andnot_pd(mask, _mm_set_sd(no))));
}

[[gnu::always_inline]] inline __m128d select(__m128d mask, __m128d a, __m128d b) noexcept
{
    return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}

[[gnu::always_inline]] inline __m128d fromBits(__m128i b) noexcept { return _mm_castsi128_pd(b); }
[[gnu::always_inline]] inline __m128i bitsOf(__m128d x) noexcept { return _mm_castpd_si128(x); }
[[gnu::always_inline]] inline __m128i splatBits(long long b) noexcept { return _mm_set1_epi64x(b); }

// velk::fastExp of both lanes, to the bit: the same steps in the same order.
[[gnu::always_inline]] inline __m128d expPair(__m128d x) noexcept
{
    const __m128d above = _mm_cmpgt_pd(x, splat(709.0));
    const __m128d below = _mm_cmplt_pd(x, splat(-708.0));
    const __m128d xc = select(above, splat(709.0), select(below, splat(-708.0), x));
    const __m128d kd = xc * splat(1.4426950408889634074) + splat(6755399441055744.0);
    const __m128d k = kd - splat(6755399441055744.0);
    const __m128d r = (xc - k * splat(6.93147180369123816490e-01)) - k * splat(1.90821492927058770002e-10);

    const __m128d r2 = r * r;
    const __m128d r4 = r2 * r2;
    const __m128d r8 = r4 * r4;
    const __m128d p01 = splat(1.0) + r;
    const __m128d p23 = splat(0.5) + r * splat(1.0 / 6.0);
    const __m128d p45 = splat(1.0 / 24.0) + r * splat(1.0 / 120.0);
    const __m128d p67 = splat(1.0 / 720.0) + r * splat(1.0 / 5040.0);
    const __m128d p89 = splat(1.0 / 40320.0) + r * splat(1.0 / 362880.0);
    const __m128d p1011 = splat(1.0 / 3628800.0) + r * splat(1.0 / 39916800.0);
    const __m128d p1213 = splat(1.0 / 479001600.0) + r * splat(1.0 / 6227020800.0);
    const __m128d p = p01 + r2 * p23 + r4 * (p45 + r2 * p67) + r8 * (p89 + r2 * p1011 + r4 * p1213);

    const __m128d scale = fromBits(_mm_add_epi64(splatBits(0x3ff0000000000000ll), _mm_slli_epi64(bitsOf(kd), 52)));
    const __m128d y = p * scale;
    return select(above, splat(std::numeric_limits<double>::infinity()), _mm_andnot_pd(below, y));
}

// velk::fastLog of both lanes, to the bit.
[[gnu::always_inline]] inline __m128d logPair(__m128d x) noexcept
{
    const __m128d sub = _mm_cmplt_pd(x, splat(2.2250738585072014e-308));
    const __m128d xs = select(sub, x * splat(18014398509481984.0), x);
    const __m128i b = bitsOf(xs);

    const __m128d m1 = fromBits(_mm_or_si128(_mm_and_si128(b, splatBits(0x000fffffffffffffll)),
                                             splatBits(0x3ff0000000000000ll)));
    const __m128d high = _mm_cmpgt_pd(m1, splat(1.4142135623730951));
    const __m128d m = select(high, m1 * splat(0.5), m1);

    const __m128d biased = fromBits(_mm_or_si128(_mm_srli_epi64(b, 52), splatBits(0x4330000000000000ll)))
                           - splat(4503599627370496.0);
    const __m128d e = biased - splat(1023.0) + _mm_and_pd(high, splat(1.0)) - _mm_and_pd(sub, splat(54.0));

    const __m128d s = (m - splat(1.0)) / (m + splat(1.0));
    const __m128d z = s * s;
    const __m128d z2 = z * z;
    const __m128d z4 = z2 * z2;
    const __m128d q = (splat(1.0 / 3.0) + z * splat(1.0 / 5.0)) + z2 * (splat(1.0 / 7.0) + z * splat(1.0 / 9.0))
                      + z4 * ((splat(1.0 / 11.0) + z * splat(1.0 / 13.0)) + z2 * (splat(1.0 / 15.0) + z * splat(1.0 / 17.0))
                              + z4 * (splat(1.0 / 19.0) + z * splat(1.0 / 21.0)));
    const __m128d logM = splat(2.0) * s + splat(2.0) * s * z * q;
    const __m128d y = e * splat(6.93147180369123816490e-01) + (e * splat(1.90821492927058770002e-10) + logM);

    constexpr double inf = std::numeric_limits<double>::infinity();
    const __m128d ordinary = _mm_and_pd(_mm_cmpgt_pd(x, _mm_setzero_pd()), _mm_cmplt_pd(x, splat(inf)));
    const __m128d other = select(_mm_cmpeq_pd(x, _mm_setzero_pd()), splat(-inf),
                                 select(_mm_cmpeq_pd(x, splat(inf)), splat(inf),
                                        splat(std::numeric_limits<double>::quiet_NaN())));
    return select(ordinary, y, other);
}

// velk::gainToDb and velk::dbToGain of both lanes, to the bit.
[[gnu::always_inline]] inline __m128d gainToDbPair(__m128d gain) noexcept
{
    return logPair(gain) * splat(8.6858896380650365530225783783321);
}

[[gnu::always_inline]] inline __m128d dbToGainPair(__m128d db) noexcept
{
    return expPair(db * splat(0.11512925464970228420089957273422));
}

[[gnu::always_inline]] inline __m128d abs(__m128d x) noexcept
{
    return _mm_andnot_pd(splat(-0.0), x);
}

// Non-finite lanes to 0.
[[gnu::always_inline]] inline __m128d zeroNonFinite(__m128d x) noexcept
{
    return _mm_and_pd(finiteMask(x), x);
}

// Two doubles from and to memory of any alignment.
[[gnu::always_inline]] inline __m128d loadPair(const double* v) noexcept
{
    return _mm_loadu_pd(v);
}

[[gnu::always_inline]] inline void storePair(double* v, __m128d x) noexcept
{
    _mm_storeu_pd(v, x);
}
} // namespace velk::lanes
