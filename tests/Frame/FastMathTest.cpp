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

// Error in units of the last place of the standard function's result.
static double ulpError (double got, double expected)
{
    if (got == expected)
        return 0.0;
    const double ulp = std::nextafter (std::abs (expected), std::numeric_limits<double>::infinity()) - std::abs (expected);
    return std::abs (got - expected) / ulp;
}

TEST (FastMath, ExpAndLogWithinTwoUlp)
{
    std::mt19937_64 random (11);
    double worstExp = 0.0, worstLog = 0.0;
    std::uniform_real_distribution<double> wide (-708.0, 708.0), narrow (-2.0, 2.0);
    for (int i = 0; i < 400000; ++i)
    {
        for (const double x : { wide (random), narrow (random) })
            worstExp = std::max (worstExp, ulpError (velk::fastExp (x), std::exp (x)));
    }
    // Arguments either side of the reduction's half-way points.
    for (int k = -40; k <= 40; ++k)
        for (const double d : { -1.0e-12, 0.0, 1.0e-12 })
        {
            const double x = (k + 0.5) * 0.69314718055994530942 + d;
            worstExp = std::max (worstExp, ulpError (velk::fastExp (x), std::exp (x)));
        }

    std::uniform_real_distribution<double> exponent (-320.0, 308.0), near1 (0.5, 2.0);
    for (int i = 0; i < 400000; ++i)
    {
        for (const double x : { std::pow (10.0, exponent (random)), near1 (random) })
            if (x > 0.0 && std::isfinite (x))
                worstLog = std::max (worstLog, ulpError (velk::fastLog (x), std::log (x)));
    }
    for (const double x : { 1.0, std::nextafter (1.0, 2.0), std::nextafter (1.0, 0.0), 1.4142135623730951,
                            std::nextafter (1.4142135623730951, 2.0), std::numeric_limits<double>::min(),
                            std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max() })
        worstLog = std::max (worstLog, ulpError (velk::fastLog (x), std::log (x)));

    EXPECT_LE (worstExp, 2.0);
    EXPECT_LE (worstLog, 2.0);

    constexpr double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ (velk::fastExp (0.0), 1.0);
    EXPECT_EQ (velk::fastExp (-1000.0), 0.0);
    EXPECT_EQ (velk::fastExp (-inf), 0.0);
    EXPECT_EQ (velk::fastExp (1000.0), inf);
    EXPECT_TRUE (std::isnan (velk::fastExp (nan)));
    EXPECT_EQ (velk::fastLog (1.0), 0.0);
    EXPECT_EQ (velk::fastLog (0.0), -inf);
    EXPECT_EQ (velk::fastLog (inf), inf);
    EXPECT_TRUE (std::isnan (velk::fastLog (-1.0)));
    EXPECT_TRUE (std::isnan (velk::fastLog (nan)));
}

TEST (FastMath, Log10OfAFloatWithinHalfAnUlp)
{
    // A sweep of positive finite floats, subnormals included, every 211th bit
    // pattern: never further from std::log10 of the double than the nearest
    // float is but for 1e-15 relative, and no more than two floats from
    // std::log10 of the float (whose own error reaches about two ulp).
    const auto floatsApart = [] (float a, float b)
    {
        std::int32_t ia, ib;
        std::memcpy (&ia, &a, sizeof a);
        std::memcpy (&ib, &b, sizeof b);
        ia = ia < 0 ? std::numeric_limits<std::int32_t>::min() - ia : ia;
        ib = ib < 0 ? std::numeric_limits<std::int32_t>::min() - ib : ib;
        return std::abs ((long long) ia - ib);
    };
    int farFromExact = 0;
    long long farthestFromStd = 0;
    for (std::uint32_t bits = 1; bits < 0x7f800000u; bits += 211)
    {
        float x;
        std::memcpy (&x, &bits, sizeof x);
        const float got = velk::fastLog10 (x);
        const double exact = std::log10 ((double) x);
        const auto nearest = (float) exact;
        if (std::abs (got - exact) > std::abs (nearest - exact) + 1.0e-15 * std::abs (exact))
            ++farFromExact;
        farthestFromStd = std::max (farthestFromStd, floatsApart (got, std::log10 (x)));
    }
    EXPECT_EQ (farFromExact, 0);
    EXPECT_LE (farthestFromStd, 2);

    constexpr float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ (velk::fastLog10 (1.0f), 0.0f);
    EXPECT_EQ (velk::fastLog10 (10.0f), 1.0f);
    EXPECT_EQ (velk::fastLog10 (0.0f), -inf);
    EXPECT_EQ (velk::fastLog10 (inf), inf);
    EXPECT_TRUE (std::isnan (velk::fastLog10 (-1.0f)));
}
