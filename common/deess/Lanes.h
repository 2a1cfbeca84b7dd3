#pragma once

// Two channels of a frame in the lanes of one SSE2 register.

#include "Band.h"
#include "dsp/Lanes.h"

#include <emmintrin.h>

namespace deess
{
namespace lanes
{
using velk::lanes::abs;
using velk::lanes::loadPair;
using velk::lanes::select;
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

// log10 of both lanes near std::log10: for ratios between 0.15 and 0.51
// (where the de-esser's trigger takes it) within log10Margin of it.
[[gnu::always_inline]] inline __m128d log10Near(__m128d x) noexcept
{
    return _mm_mul_pd(velk::lanes::logPair(x), _mm_set1_pd(0.43429448190325182765112891891661));
}

inline constexpr double log10Margin = 1e-15;

} // namespace lanes
} // namespace deess
