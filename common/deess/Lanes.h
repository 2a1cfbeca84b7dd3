#pragma once

// Two channels of a frame in the lanes of one SSE2 register.

#include "Band.h"
#include "dsp/Lanes.h"

#include <cmath>
#include <emmintrin.h>

namespace deess
{
namespace lanes
{
using velk::lanes::abs;
using velk::lanes::loadPair;
using velk::lanes::storePair;
using velk::lanes::zeroNonFinite;

// A section's two channels in the lanes of registers, with the same
// arithmetic per lane as Section::run.
struct SectionPair
{
    __m128d b0, b2, a1, a2, z1, z2;

    explicit SectionPair(const Section* s) noexcept
        : b0(_mm_set_pd(s[1].b0, s[0].b0)),
          b2(_mm_set_pd(s[1].b2, s[0].b2)),
          a1(_mm_set_pd(s[1].a1, s[0].a1)),
          a2(_mm_set_pd(s[1].a2, s[0].a2)),
          z1(_mm_set_pd(s[1].z1, s[0].z1)),
          z2(_mm_set_pd(s[1].z2, s[0].z2))
    {
    }

    __m128d run(__m128d x) noexcept
    {
        const __m128d y = _mm_add_pd(_mm_mul_pd(b0, x), z1);
        z1 = _mm_sub_pd(z2, _mm_mul_pd(a1, y));
        z2 = _mm_sub_pd(_mm_mul_pd(b2, x), _mm_mul_pd(a2, y));
        return y;
    }

    void storeStates(Section* s) const noexcept
    {
        _mm_storel_pd(&s[0].z1, z1);
        _mm_storeh_pd(&s[1].z1, z1);
        _mm_storel_pd(&s[0].z2, z2);
        _mm_storeh_pd(&s[1].z2, z2);
    }
};

// Picks attack where mask is set, release elsewhere: release's bits, with
// those that differ from attack's flipped under the mask.
struct CoefPair
{
    __m128d release, toAttack;

    CoefPair(__m128d attack, __m128d releaseCoef) noexcept
        : release(releaseCoef), toAttack(_mm_xor_pd(attack, releaseCoef))
    {
    }

    __m128d pick(__m128d mask) const noexcept { return _mm_xor_pd(release, _mm_and_pd(mask, toAttack)); }
};

// env += (v - env) * (v > env ? attack : release), per lane.
inline void followPair(__m128d& env, __m128d v, const CoefPair& coef) noexcept
{
    env = _mm_add_pd(env, _mm_mul_pd(_mm_sub_pd(v, env), coef.pick(_mm_cmpgt_pd(v, env))));
}

// Per 1/64 of the mantissa range [1, 2): its centre c, 1 / c and log c.
struct LogTable
{
    static constexpr int size = 64;
    double centre[size];
    double inverse[size];
    double log[size];

    LogTable() noexcept
    {
        for (int k = 0; k < size; ++k)
        {
            centre[k] = 1.0 + (k + 0.5) / size;
            inverse[k] = 1.0 / centre[k];
            log[k] = std::log(centre[k]);
        }
    }
};

inline const LogTable logTable;

// log10 of both lanes near std::log10: for ratios between 0.15 and 0.51
// (where the de-esser's trigger takes it) within log10Margin of it. With x =
// m 2^e, m within 1/128 of a centre c, log m = log c + log1p ((m - c) / c),
// m - c exact and log1p by its series to r^7.
[[gnu::always_inline]] inline __m128d log10Near(__m128d x) noexcept
{
    const __m128i b = _mm_castpd_si128(x);
    const __m128d m = _mm_castsi128_pd(_mm_or_si128(_mm_and_si128(b, _mm_set1_epi64x(0x000fffffffffffffll)),
                                                    _mm_set1_epi64x(0x3ff0000000000000ll)));
    const __m128d e = _mm_sub_pd(_mm_castsi128_pd(_mm_or_si128(_mm_srli_epi64(b, 52),
                                                               _mm_set1_epi64x(0x4330000000000000ll))),
                                 _mm_set1_pd(4503599627370496.0 + 1023.0));
    const __m128i k = _mm_and_si128(_mm_srli_epi64(b, 46), _mm_set1_epi64x(LogTable::size - 1));
    const int k0 = _mm_cvtsi128_si32(k);
    const int k1 = _mm_extract_epi16(k, 4);
    const LogTable& t = logTable;
    const __m128d c = _mm_set_pd(t.centre[k1], t.centre[k0]);
    const __m128d r = _mm_mul_pd(_mm_sub_pd(m, c), _mm_set_pd(t.inverse[k1], t.inverse[k0]));

    const auto v = [](double d) { return _mm_set1_pd(d); };
    const __m128d r2 = r * r;
    const __m128d r4 = r2 * r2;
    const __m128d p = (v(-1.0 / 2.0) + r * v(1.0 / 3.0)) + r2 * (v(-1.0 / 4.0) + r * v(1.0 / 5.0))
                      + r4 * (v(-1.0 / 6.0) + r * v(1.0 / 7.0));
    const __m128d log1p = r + r2 * p;
    const __m128d y = e * v(6.93147180369123816490e-01)
                      + (e * v(1.90821492927058770002e-10) + (_mm_set_pd(t.log[k1], t.log[k0]) + log1p));
    return _mm_mul_pd(y, v(0.43429448190325182765112891891661));
}

inline constexpr double log10Margin = 1e-15;

} // namespace lanes
} // namespace deess
