#pragma once

#include <cmath>

namespace velk
{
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
    const double t = std::exp (-2.0 * a);
    return std::copysign ((1.0 - t) / (1.0 + t), x);
}

// 10^(db / 20) through exp: within 1e-15 * (1 + |db| / 20) relative of
// std::pow (10, db / 20).
inline double dbToGain (double db) noexcept
{
    return std::exp (db * 0.11512925464970228420089957273422);
}

// 20 log10 (gain) through log: within 1e-14 dB + 4e-16 relative of it for
// every positive gain.
inline double gainToDb (double gain) noexcept
{
    return std::log (gain) * 8.6858896380650365530225783783321;
}
} // namespace velk
