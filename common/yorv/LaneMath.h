#pragma once

#include <emmintrin.h>

namespace yorv
{
// velk::fastExp and velk::fastLog on both lanes of a register, operation for
// operation, so each lane gives the same bits as the scalar function; written
// with masks so the compiler cannot turn a select into a branch that a
// feedback loop would mispredict.
namespace lanes
{
// Forces a per-sample helper inline, so a loop keeps its state in registers.
#define YORV_ALWAYS_INLINE inline __attribute__ ((always_inline))

YORV_ALWAYS_INLINE __m128d select (__m128d mask, __m128d ifSet, __m128d otherwise) noexcept
{
    return _mm_or_pd (_mm_and_pd (mask, ifSet), _mm_andnot_pd (mask, otherwise));
}

YORV_ALWAYS_INLINE __m128d splat (double x) noexcept { return _mm_set1_pd (x); }

// fastExp for every finite or infinite input (not NaN).
YORV_ALWAYS_INLINE __m128d exp (__m128d x) noexcept
{
    const __m128d log2e = splat (1.4426950408889634074);
    const __m128d ln2Hi = splat (6.93147180369123816490e-01);
    const __m128d ln2Lo = splat (1.90821492927058770002e-10);
    const __m128d shifter = splat (6755399441055744.0);
    const __m128d hi = splat (709.0), lo = splat (-708.0);

    const __m128d over = _mm_cmpgt_pd (x, hi);
    const __m128d under = _mm_cmplt_pd (x, lo);
    const __m128d xc = select (over, hi, select (under, lo, x));
    const __m128d kd = _mm_add_pd (_mm_mul_pd (xc, log2e), shifter);
    const __m128d k = _mm_sub_pd (kd, shifter);
    const __m128d r = _mm_sub_pd (_mm_sub_pd (xc, _mm_mul_pd (k, ln2Hi)), _mm_mul_pd (k, ln2Lo));

    const __m128d r2 = _mm_mul_pd (r, r);
    const __m128d r4 = _mm_mul_pd (r2, r2);
    const __m128d r8 = _mm_mul_pd (r4, r4);
    const __m128d p01 = _mm_add_pd (splat (1.0), r);
    const __m128d p23 = _mm_add_pd (splat (0.5), _mm_mul_pd (r, splat (1.0 / 6.0)));
    const __m128d p45 = _mm_add_pd (splat (1.0 / 24.0), _mm_mul_pd (r, splat (1.0 / 120.0)));
    const __m128d p67 = _mm_add_pd (splat (1.0 / 720.0), _mm_mul_pd (r, splat (1.0 / 5040.0)));
    const __m128d p89 = _mm_add_pd (splat (1.0 / 40320.0), _mm_mul_pd (r, splat (1.0 / 362880.0)));
    const __m128d p1011 = _mm_add_pd (splat (1.0 / 3628800.0), _mm_mul_pd (r, splat (1.0 / 39916800.0)));
    const __m128d p1213 = _mm_add_pd (splat (1.0 / 479001600.0), _mm_mul_pd (r, splat (1.0 / 6227020800.0)));
    const __m128d p = _mm_add_pd (
        _mm_add_pd (_mm_add_pd (p01, _mm_mul_pd (r2, p23)), _mm_mul_pd (r4, _mm_add_pd (p45, _mm_mul_pd (r2, p67)))),
        _mm_mul_pd (r8, _mm_add_pd (_mm_add_pd (p89, _mm_mul_pd (r2, p1011)), _mm_mul_pd (r4, p1213))));

    const __m128i bits = _mm_add_epi64 (_mm_set1_epi64x (0x3ff0000000000000ll),
                                        _mm_slli_epi64 (_mm_castpd_si128 (kd), 52));
    const __m128d y = _mm_mul_pd (p, _mm_castsi128_pd (bits));
    const __m128d inf = _mm_castsi128_pd (_mm_set1_epi64x (0x7ff0000000000000ll));
    return select (over, inf, _mm_andnot_pd (under, y));
}

// fastLog for positive normal finite inputs.
YORV_ALWAYS_INLINE __m128d logNormal (__m128d x) noexcept
{
    const __m128d ln2Hi = splat (6.93147180369123816490e-01);
    const __m128d ln2Lo = splat (1.90821492927058770002e-10);
    const __m128d one = splat (1.0);
    const __m128i b = _mm_castpd_si128 (x);

    const __m128d m1 = _mm_castsi128_pd (_mm_or_si128 (_mm_and_si128 (b, _mm_set1_epi64x (0x000fffffffffffffll)),
                                                       _mm_set1_epi64x (0x3ff0000000000000ll)));
    const __m128d high = _mm_cmpgt_pd (m1, splat (1.4142135623730951));
    const __m128d m = select (high, _mm_mul_pd (m1, splat (0.5)), m1);

    const __m128d biased = _mm_sub_pd (
        _mm_castsi128_pd (_mm_or_si128 (_mm_srli_epi64 (b, 52), _mm_set1_epi64x (0x4330000000000000ll))),
        splat (4503599627370496.0));
    const __m128d e = _mm_add_pd (_mm_sub_pd (biased, splat (1023.0)), _mm_and_pd (high, one));

    const __m128d s = _mm_div_pd (_mm_sub_pd (m, one), _mm_add_pd (m, one));
    const __m128d z = _mm_mul_pd (s, s);
    const __m128d z2 = _mm_mul_pd (z, z);
    const __m128d z4 = _mm_mul_pd (z2, z2);
    const auto pair = [z] (double a, double b) { return _mm_add_pd (splat (a), _mm_mul_pd (z, splat (b))); };
    const __m128d q = _mm_add_pd (
        _mm_add_pd (pair (1.0 / 3.0, 1.0 / 5.0), _mm_mul_pd (z2, pair (1.0 / 7.0, 1.0 / 9.0))),
        _mm_mul_pd (z4, _mm_add_pd (_mm_add_pd (pair (1.0 / 11.0, 1.0 / 13.0), _mm_mul_pd (z2, pair (1.0 / 15.0, 1.0 / 17.0))),
                                    _mm_mul_pd (z4, pair (1.0 / 19.0, 1.0 / 21.0)))));
    const __m128d s2 = _mm_mul_pd (splat (2.0), s);
    const __m128d logM = _mm_add_pd (s2, _mm_mul_pd (_mm_mul_pd (s2, z), q));
    return _mm_add_pd (_mm_mul_pd (e, ln2Hi), _mm_add_pd (_mm_mul_pd (e, ln2Lo), logM));
}
} // namespace lanes
} // namespace yorv
