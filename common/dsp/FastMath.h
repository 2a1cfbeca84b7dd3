#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace velk
{
namespace detail
{
inline std::uint64_t bitsOf (double x) noexcept
{
    std::uint64_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

inline double fromBits (std::uint64_t b) noexcept
{
    double x;
    std::memcpy (&x, &b, sizeof x);
    return x;
}
} // namespace detail

// e^x within 2 ulp of std::exp for |x| <= 708 (0 below -708, +inf above 709),
// NaN stays NaN. Branch-free and inline, so a loop over the two channels of a
// frame vectorises: x = k ln 2 + r with |r| <= ln 2 / 2, e^r by its series to
// r^13 in Estrin's order, 2^k put into the exponent bits directly.
inline double fastExp (double x) noexcept
{
    constexpr double log2e = 1.4426950408889634074;
    constexpr double ln2Hi = 6.93147180369123816490e-01;
    constexpr double ln2Lo = 1.90821492927058770002e-10;
    constexpr double shifter = 6755399441055744.0; // 1.5 * 2^52: rounds to an integer in the low bits

    const double xc = x > 709.0 ? 709.0 : (x < -708.0 ? -708.0 : x);
    const double kd = xc * log2e + shifter;
    const double k = kd - shifter;
    const double r = (xc - k * ln2Hi) - k * ln2Lo;

    const double r2 = r * r;
    const double r4 = r2 * r2;
    const double r8 = r4 * r4;
    const double p01 = 1.0 + r;
    const double p23 = 0.5 + r * (1.0 / 6.0);
    const double p45 = 1.0 / 24.0 + r * (1.0 / 120.0);
    const double p67 = 1.0 / 720.0 + r * (1.0 / 5040.0);
    const double p89 = 1.0 / 40320.0 + r * (1.0 / 362880.0);
    const double p1011 = 1.0 / 3628800.0 + r * (1.0 / 39916800.0);
    const double p1213 = 1.0 / 479001600.0 + r * (1.0 / 6227020800.0);
    const double p = p01 + r2 * p23 + r4 * (p45 + r2 * p67) + r8 * (p89 + r2 * p1011 + r4 * p1213);

    const double scale = detail::fromBits (0x3ff0000000000000ull + (detail::bitsOf (kd) << 52));
    const double y = p * scale;
    return x > 709.0 ? std::numeric_limits<double>::infinity() : (x < -708.0 ? 0.0 : y);
}

// Natural logarithm within 2 ulp of std::log for every positive finite double
// (subnormals included); 0 gives -inf, +inf gives +inf, negatives and NaN give
// NaN. Branch-free and inline like fastExp: x = m 2^e with m in [sqrt 1/2,
// sqrt 2), log m = 2 atanh ((m - 1) / (m + 1)) by its series.
inline double fastLog (double x) noexcept
{
    constexpr double ln2Hi = 6.93147180369123816490e-01;
    constexpr double ln2Lo = 1.90821492927058770002e-10;
    constexpr double twoTo54 = 18014398509481984.0;

    const bool sub = x < 2.2250738585072014e-308;
    const double xs = sub ? x * twoTo54 : x;
    const std::uint64_t b = detail::bitsOf (xs);

    // Mantissa in [1, 2), then halved when above sqrt 2.
    const double m1 = detail::fromBits ((b & 0x000fffffffffffffull) | 0x3ff0000000000000ull);
    const bool high = m1 > 1.4142135623730951;
    const double m = high ? m1 * 0.5 : m1;

    // The biased exponent read as a double through 2^52 + e.
    const double biased = detail::fromBits ((b >> 52) | 0x4330000000000000ull) - 4503599627370496.0;
    const double e = biased - 1023.0 + (high ? 1.0 : 0.0) - (sub ? 54.0 : 0.0);

    const double s = (m - 1.0) / (m + 1.0);
    const double z = s * s;
    const double z2 = z * z;
    const double z4 = z2 * z2;
    const double q = (1.0 / 3.0 + z * (1.0 / 5.0)) + z2 * (1.0 / 7.0 + z * (1.0 / 9.0))
                     + z4 * ((1.0 / 11.0 + z * (1.0 / 13.0)) + z2 * (1.0 / 15.0 + z * (1.0 / 17.0))
                             + z4 * (1.0 / 19.0 + z * (1.0 / 21.0)));
    const double logM = 2.0 * s + 2.0 * s * z * q;
    const double y = e * ln2Hi + (e * ln2Lo + logM);

    constexpr double inf = std::numeric_limits<double>::infinity();
    const bool ordinary = x > 0.0 && x < inf;
    return ordinary ? y : (x == 0.0 ? -inf : (x == inf ? inf : std::numeric_limits<double>::quiet_NaN()));
}

// tanh within 1e-15 relative of std::tanh for every double (a few units in
// the last place), at about half its cost: a [7/8] Pade form below 0.625,
// (1 - e^-2|x|) / (1 + e^-2|x|) above. NaN stays NaN.
inline double fastTanh (double x) noexcept
{
    const double a = std::abs (x);
    if (a < 0.625)
    {
        const double z = x * x;
        const double p = 1.0 + z * (0.133333333333333333333 + z * (0.00341880341880341880342 + z * 0.0000177600177600177600178));
        const double q = 1.0 + z * (0.466666666666666666667 + z * (0.0256410256410256410256
                                   + z * (0.000310800310800310800311 + z * 4.93333826667160000493e-7)));
        return x * p / q;
    }
    const double t = fastExp (-2.0 * a);
    return std::copysign ((1.0 - t) / (1.0 + t), x);
}

// 10^(db / 20) through exp: within 1e-15 * (1 + |db| / 20) relative of
// std::pow (10, db / 20).
inline double dbToGain (double db) noexcept
{
    return fastExp (db * 0.11512925464970228420089957273422);
}

// 20 log10 (gain) through log: within 1e-14 dB + 4e-16 relative of it for
// every positive gain.
inline double gainToDb (double gain) noexcept
{
    return fastLog (gain) * 8.6858896380650365530225783783321;
}

// 1 - e^x for -1/64 <= x <= 0 by its series to x^8 (Horner), within 2 ulp
// of -expm1 (x): none of the cancellation of 1 - exp (x) near 0. A lane form
// is in Lanes.h.
constexpr double kExpSmallLimit = 1.0 / 64.0;

inline double oneMinusExpSmall(double x) noexcept
{
    const double q = 1.0 + x * (1.0 / 2.0 + x * (1.0 / 6.0 + x * (1.0 / 24.0 + x * (1.0 / 120.0
                     + x * (1.0 / 720.0 + x * (1.0 / 5040.0 + x * (1.0 / 40320.0)))))));
    return -(x * q);
}

// log10 of a float, rounded to float: for every positive finite float within
// half an ulp (and 1e-15 relative) of std::log10 of the double, two ulp at
// most from std::log10 of the float. 0 gives -inf, +inf gives +inf, negatives
// and NaN give NaN; branch-free, so a loop over bins vectorises.
inline float fastLog10 (float x) noexcept
{
    return (float) (fastLog ((double) x) * 0.43429448190325182765112891891661);
}
} // namespace velk
