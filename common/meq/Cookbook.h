#pragma once

#include "meq/Biquad.h"

#include <cmath>

namespace meq
{
// RBJ audio-EQ cookbook sections for a centre or corner frequency f0 at rate
// fs. `d` sets the bandwidth: alpha = sin(w0) / d (d = 2 Q). Gains in dB;
// shelves use their 2 sqrt(A) alpha term. Coefficients are normalised by a0
// and the section's state stays.
namespace cookbook
{
constexpr double kTwoPi = 6.283185307179586;

struct Angle
{
    double cosW, sinW;
};

inline Angle angleOf (double f0, double fs) noexcept
{
    const double w = kTwoPi * f0 / fs;
    return { std::cos (w), std::sin (w) };
}

inline void lowPass (Biquad& s, double f0, double fs, double d) noexcept
{
    const auto [c, sn] = angleOf (f0, fs);
    const double alpha = sn / d;
    const double a0 = 1.0 + alpha;
    s.setCoefficients ((1.0 - c) / 2.0 / a0, (1.0 - c) / a0, (1.0 - c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0);
}

inline void highPass (Biquad& s, double f0, double fs, double d) noexcept
{
    const auto [c, sn] = angleOf (f0, fs);
    const double alpha = sn / d;
    const double a0 = 1.0 + alpha;
    s.setCoefficients ((1.0 + c) / 2.0 / a0, -(1.0 + c) / a0, (1.0 + c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0);
}

inline void allPass (Biquad& s, double f0, double fs, double d) noexcept
{
    const auto [c, sn] = angleOf (f0, fs);
    const double alpha = sn / d;
    const double a0 = 1.0 + alpha;
    s.setCoefficients ((1.0 - alpha) / a0, -2.0 * c / a0, 1.0, -2.0 * c / a0, (1.0 - alpha) / a0);
}

inline void bell (Biquad& s, double f0, double fs, double d, double gainDb) noexcept
{
    const auto [c, sn] = angleOf (f0, fs);
    const double a = std::pow (10.0, gainDb / 40.0);
    const double alpha = sn / d;
    const double a0 = 1.0 + alpha / a;
    s.setCoefficients ((1.0 + alpha * a) / a0, -2.0 * c / a0, (1.0 - alpha * a) / a0, -2.0 * c / a0,
                       (1.0 - alpha / a) / a0);
}

// The low shelf, or with `high` its mirror image: the two differ only in the
// sign of the cos terms and of b1 and a1.
inline void shelf (Biquad& s, bool high, double f0, double fs, double d, double gainDb) noexcept
{
    const double m = high ? -1.0 : 1.0;
    const auto [cosW, sn] = angleOf (f0, fs);
    const double c = m * cosW;
    const double a = std::pow (10.0, gainDb / 40.0);
    const double t = 2.0 * std::sqrt (a) * (sn / d);
    const double a0 = (a + 1.0) + (a - 1.0) * c + t;
    s.setCoefficients (a * ((a + 1.0) - (a - 1.0) * c + t) / a0,
                       m * 2.0 * a * ((a - 1.0) - (a + 1.0) * c) / a0,
                       a * ((a + 1.0) - (a - 1.0) * c - t) / a0,
                       -m * 2.0 * ((a - 1.0) + (a + 1.0) * c) / a0,
                       ((a + 1.0) + (a - 1.0) * c - t) / a0);
}
} // namespace cookbook
} // namespace meq
