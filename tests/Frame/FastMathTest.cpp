// The fast transcendentals against the standard functions over the ranges
// the models use and beyond.

#include "dsp/FastMath.h"
#include "dsp/Lanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

TEST (FastMath, TanhWithinItsBound)
{
    std::mt19937_64 random (3);
    double worst = 0.0;
    auto check = [&] (double x)
    {
        const double expected = std::tanh (x);
        // std::tanh gives 0 at x = 0, where a relative error would divide by zero; the size of the
        // result stands in for it.
        const double error = expected == 0.0 ? std::abs (velk::fastTanh (x))
                                             : std::abs (velk::fastTanh (x) - expected) / std::abs (expected);
        worst = std::max (worst, error);
    };
    // Dense around the branch point and the small arguments, then log-spread.
    for (int i = -200000; i <= 200000; ++i)
        check (i * 5.0e-6);
    // Drawing the exponent rather than the value gives each decade from 1e-300 to 1e3 an equal
    // share; a uniform draw of x would hardly touch the small ones.
    std::uniform_real_distribution<double> exponent (-300.0, 3.0);
    for (int i = 0; i < 200000; ++i)
    {
        const double x = std::pow (10.0, exponent (random));
        check (x);
        check (-x);
    }
    // The first two values fall on either side of a comparison with 0.625. At 19 tanh is still
    // just short of 1 in double, at 40 it rounds to 1, and 1e300 would overflow a plain e^x.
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
        // The relative error is divided by an allowance that grows with the exponent, since a
        // rounding error in db / 20 is magnified by the power. At 400 dB the allowance is 1 + 400
        // / 20 = 21, so 2.1e-14 passes there against 1e-15 at 0 dB.
        worstGain = std::max (worstGain, std::abs (velk::dbToGain (db) - expected) / expected / (1.0 + std::abs (db) / 20.0));
    }
    for (int i = -3000; i <= 3000; ++i)
    {
        const double gain = std::pow (10.0, i * 0.1) * 1.000123;
        const double expected = 20.0 * std::log10 (gain);
        // The absolute part is needed because the decibels pass close to 0 around unity gain. At
        // 6000 dB the allowance is 1e-14 + 2.4e-12. The error is stored as a fraction of that
        // allowance, hence the limit of 1 below.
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
    // Equal infinities must leave here: their difference would be NaN.
    if (got == expected)
        return 0.0;
    // The step is taken away from zero, so for an expected 1.0 the unit is 2.2e-16, the gap above
    // it, not the smaller one below; for an expected 0 it is the smallest subnormal.
    const double ulp = std::nextafter (std::abs (expected), std::numeric_limits<double>::infinity()) - std::abs (expected);
    return std::abs (got - expected) / ulp;
}

TEST (FastMath, ExpAndLogWithinTwoUlp)
{
    std::mt19937_64 random (11);
    double worstExp = 0.0, worstLog = 0.0;
    // Within 708 of zero e^x stays a normal double, about 3.3e-308 to 3.0e307. The narrow range
    // adds arguments near 0, which the wide one hits about once in 350 draws.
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
            // (k + 0.5) * ln 2 lies midway between two whole multiples of ln 2, where rounding to
            // the nearest one tips over; k = 0 gives about 0.3466.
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
    // The neighbours of 1 have logarithms of about 2.2e-16 and -1.1e-16, so an absolute error that
    // is harmless elsewhere would be huge in ulp here.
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

static bool sameDouble (double a, double b)
{
    // Comparing bytes tells 0.0 from -0.0, which == would treat as equal. NaNs match whatever
    // their sign and payload bits, where == would reject even identical ones.
    return (std::isnan (a) && std::isnan (b)) || std::memcmp (&a, &b, sizeof a) == 0;
}

// The lane forms against the scalar functions,
// to the bit, across their ranges and at their edges and branch points.
TEST(FastMath, LaneFormsMatchTheScalarBits)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> xs = { 0.0, -0.0, 5e-324, 2.2250738585072014e-308, 2.225073858507201e-308, 1e-12,
                               0.5, 1.0, 1.4142135623730951, 1.4142135623730954, 0.625, 0.6249999999999999,
                               -0.625, 0.6250000000000001, 708.0, -708.0, 709.0, -709.0, 709.5, -745.0, 1e300,
                               -1e300, inf, -inf, nan, std::numeric_limits<double>::max() };
    for (double e = -300.0; e <= 300.0; e += 0.37)
    {
        xs.push_back(std::pow(10.0, e));
        xs.push_back(-std::pow(10.0, e / 100.0));
    }
    for (double v = -40.0; v <= 40.0; v += 0.0137)
        xs.push_back(v);

    using namespace velk::lanes;
    struct Law
    {
        const char* name;
        double (*scalar)(double);
        __m128d (*pair)(__m128d);
    };
    const Law laws[] = {
        { "exp", velk::fastExp, expPair },          { "log", velk::fastLog, logPair },
        { "tanh", velk::fastTanh, tanhPair },       { "gainToDb", velk::gainToDb, gainToDbPair },
        { "dbToGain", velk::dbToGain, dbToGainPair },
        { "1 - exp small", velk::oneMinusExpSmall, oneMinusExpSmallPair },
    };
    for (const auto& law : laws)
    {
        SCOPED_TRACE(law.name);
        for (size_t i = 0; i < xs.size(); ++i)
        {
            // Each value beside a neighbour, so both lanes and mixed branches are seen.
            const double lo = xs[i], hi = xs[(i * 7 + 3) % xs.size()];
            // _mm_store_pd needs 16-byte alignment, and _mm_set_pd takes the high lane first, so
            // lo comes back in got[0].
            alignas(16) double got[2];
            _mm_store_pd(got, law.pair(_mm_set_pd(hi, lo)));
            ASSERT_TRUE(sameDouble(got[0], law.scalar(lo))) << lo << ": " << got[0] << " vs " << law.scalar(lo);
            ASSERT_TRUE(sameDouble(got[1], law.scalar(hi))) << hi << ": " << got[1] << " vs " << law.scalar(hi);
        }
    }
}

// 1 - e^x over its whole range, against the standard
// function: within 2 ulp, down to the smallest arguments.
TEST(FastMath, OneMinusExpSmallWithinItsBound)
{
    using velk::kExpSmallLimit;
    std::vector<double> xs = { 0.0, -kExpSmallLimit, -1e-300, -5e-324 };
    for (double x = -kExpSmallLimit; x < 0.0; x += kExpSmallLimit / 4099.0)
        xs.push_back(x);
    for (double x = -kExpSmallLimit; x < -1e-300; x *= 0.93)
        xs.push_back(x);
    for (double x : xs)
    {
        // expm1 keeps the digits that 1 - exp(x) would lose: at -1e-300 exp rounds to 1 and the
        // difference to 0.
        const double expected = -std::expm1(x);
        const double got = velk::oneMinusExpSmall(x);
        // The bound is 0 for x = 0 and rounds to 0 for -5e-324, so both of those results must be
        // exact.
        EXPECT_LE(std::abs(got - expected), 4.5e-16 * std::abs(expected)) << x;
    }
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
        // Read as integers, positive floats count up in order but negative ones count backwards
        // from the sign bit. The subtraction maps -0 to 0 and the negative float nearest 0 to -1,
        // so neighbours differ by 1 on both sides of zero.
        ia = ia < 0 ? std::numeric_limits<std::int32_t>::min() - ia : ia;
        ib = ib < 0 ? std::numeric_limits<std::int32_t>::min() - ib : ib;
        // Widened first, as the difference of two values with opposite signs can exceed 32 bits.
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
        // nearest sets the smallest error a float can have here. The slack admits the other
        // neighbour when exact lies almost midway between two floats.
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
