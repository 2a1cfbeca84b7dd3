/*
 * Evaluates a section's gain from its coefficients alone; the filter states play no part.
 */
#include "Biquad.h"

#include <cmath>
#include <complex>

namespace meq
{
namespace
{
constexpr double kPi = 3.14159265358979323846;
}

double Biquad::magnitude(double frequency) const noexcept
{
    const double w = 2.0 * kPi * frequency / kMagnitudeRate;
    // These locals are unit delays and hide the state members z1 and z2.
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = std::polar(1.0, -2.0 * w);
    const std::complex<double> h = (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
    return std::hypot(h.real(), h.imag());
}

} // namespace meq
