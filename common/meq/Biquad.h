#pragma once

#include <emmintrin.h>

namespace meq
{

// Second-order section in transposed direct form II. Coefficients are
// normalised by a0; a new section passes its input unchanged.
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;

    double process(double x) noexcept
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    void clear() noexcept { z1 = z2 = 0.0; }

    void setCoefficients(double nb0, double nb1, double nb2, double na1, double na2) noexcept
    {
        b0 = nb0; b1 = nb1; b2 = nb2; a1 = na1; a2 = na2;
    }

    // Takes another section's coefficients; this section's states stay.
    void copyCoefficients(const Biquad& other) noexcept
    {
        setCoefficients(other.b0, other.b1, other.b2, other.a1, other.a2);
    }

    // |H| at a frequency in Hz. Always evaluated at the display rate of
    // 96 kHz: callers that read magnitudes design at that rate.
    double magnitude(double frequency) const noexcept;

    static constexpr double kMagnitudeRate = 96000.0;
};

// One section's coefficients, each in both lanes of a register.
struct StereoCoefficients
{
    __m128d b0, b1, b2, a1, a2;

    static StereoCoefficients of(const Biquad& q) noexcept
    {
        return { _mm_set1_pd(q.b0), _mm_set1_pd(q.b1), _mm_set1_pd(q.b2), _mm_set1_pd(q.a1), _mm_set1_pd(q.a2) };
    }
};

// Biquad::process on both lanes, the same operations in the same order, so
// each lane gives a Biquad's bits.
inline __m128d processPair(__m128d x, __m128d& z1, __m128d& z2, const StereoCoefficients& c) noexcept
{
    const __m128d y = _mm_add_pd(_mm_mul_pd(c.b0, x), z1);
    z1 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(c.b1, x), _mm_mul_pd(c.a1, y)), z2);
    z2 = _mm_sub_pd(_mm_mul_pd(c.b2, x), _mm_mul_pd(c.a2, y));
    return y;
}

} // namespace meq
