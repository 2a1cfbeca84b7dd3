#pragma once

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

} // namespace meq
