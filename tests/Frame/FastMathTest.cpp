// The fast transcendentals against the standard functions over the ranges
// the models use and beyond.

#include "dsp/FastMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

TEST (FastMath, TanhWithinItsBound)
{
    std::mt19937_64 random (3);
    double worst = 0.0;
    auto check = [&] (double x)
    {
        const double expected = std::tanh (x);
        const double error = expected == 0.0 ? std::abs (velk::fastTanh (x))
                                             : std::abs (velk::fastTanh (x) - expected) / std::abs (expected);
        worst = std::max (worst, error);
    };
    // Dense around the branch point and the small arguments, then log-spread.
    for (int i = -200000; i <= 200000; ++i)
        check (i * 5.0e-6);
    std::uniform_real_distribution<double> exponent (-300.0, 3.0);
    for (int i = 0; i < 200000; ++i)
    {
        const double x = std::pow (10.0, exponent (random));
        check (x);
        check (-x);
    }
    for (const double x : { 0.625, std::nextafter (0.625, 0.0), 19.0, 40.0, 1.0e300 })
        check (x);
    EXPECT_LE (worst, 1.0e-15);

    EXPECT_EQ (velk::fastTanh (0.0), 0.0);
    EXPECT_EQ (velk::fastTanh (std::numeric_limits<double>::infinity()), 1.0);
    EXPECT_EQ (velk::fastTanh (-std::numeric_limits<double>::infinity()), -1.0);
    EXPECT_TRUE (std::isnan (velk::fastTanh (std::numeric_limits<double>::quiet_NaN())));
}

TEST (FastMath, DecibelsWithinTheirBounds)
{
    double worstGain = 0.0, worstDb = 0.0;
    for (int i = -400000; i <= 400000; ++i)
    {
        const double db = i * 1.0e-3;
        const double expected = std::pow (10.0, db / 20.0);
        worstGain = std::max (worstGain, std::abs (velk::dbToGain (db) - expected) / expected / (1.0 + std::abs (db) / 20.0));
    }
    for (int i = -3000; i <= 3000; ++i)
    {
        const double gain = std::pow (10.0, i * 0.1) * 1.000123;
        const double expected = 20.0 * std::log10 (gain);
        worstDb = std::max (worstDb, std::abs (velk::gainToDb (gain) - expected) / (1.0e-14 + 4.0e-16 * std::abs (expected)));
    }
    EXPECT_LE (worstGain, 1.0e-15);
    EXPECT_LE (worstDb, 1.0);
    EXPECT_EQ (velk::dbToGain (0.0), 1.0);
    EXPECT_EQ (velk::gainToDb (1.0), 0.0);
}
