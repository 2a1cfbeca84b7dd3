#include "vu/VuLaw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr double kDeg = 3.14159265358979323846 / 180.0;
}

TEST(VuLaw, AngleAtReferencePoints)
{
    struct Case
    {
        float db;
        double degrees;
    };
    const Case cases[] = {
        { -40.0f, -46.93 }, { -25.01f, -46.93 }, { -20.0f, -44.0 }, { -10.0f, -29.50 },
        { -3.0f, -3.24 },   { 0.0f, 16.34 },     { 3.0f, 44.0 },    { 4.0f, 55.56 },
        { 12.0f, 55.56 },
    };
    for (const auto& tc : cases)
        EXPECT_NEAR(velk::vuAngle(tc.db), tc.degrees * kDeg, 0.006 * kDeg) << tc.db;

    EXPECT_NEAR(velk::vuAngle(0.0f), 0.285206497f, 1e-6f);
    EXPECT_FLOAT_EQ(velk::vuAngle(-30.0f), -0.819158316f);

    // The faces' scale arcs run from -20 dB to 0 dB and on to +3 dB.
    EXPECT_FLOAT_EQ(velk::vuScale::kScaleStart, -0.767944872f);
    EXPECT_FLOAT_EQ(velk::vuScale::kScaleZero, 0.285206497f);
    EXPECT_FLOAT_EQ(velk::vuScale::kScaleEnd, 0.767944872f);
}

// Each tick covers 40 % of the remaining linear distance, so after k ticks
// 0.6^k of it is left: 10 ticks bring the needle within 1 % of its target.
TEST(VuLaw, StepConvergesGeometrically)
{
    struct Case
    {
        float from, to;
    };
    for (const auto& tc : { Case { 0.0f, -20.0f }, Case { -24.0f, 3.0f }, Case { -6.0f, -6.0f } })
    {
        const double l0 = std::pow(10.0, tc.from / 20.0), lt = std::pow(10.0, tc.to / 20.0);
        float p = tc.from;
        for (int k = 1; k <= 10; ++k)
        {
            p = velk::vuStep(p, tc.to);
            const double expected = lt + (l0 - lt) * std::pow(0.6, k);
            EXPECT_NEAR(std::pow(10.0, p / 20.0), expected, 1e-5) << k;
        }
        EXPECT_LT(std::abs(std::pow(10.0, p / 20.0) - lt), 0.01 * std::abs(l0 - lt) + 1e-6);
    }
}

// Targets are held between -24 dB and +4 dB.
TEST(VuLaw, StepTargetsAreBounded)
{
    EXPECT_NEAR(velk::vuStep(0.0f, -30.0f), -4.08f, 0.005f);
    float p = 0.0f;
    for (int k = 0; k < 200; ++k)
        p = velk::vuStep(p, -90.0f);
    EXPECT_NEAR(p, -24.0f, 1e-3f);
    p = 0.0f;
    for (int k = 0; k < 200; ++k)
        p = velk::vuStep(p, 10.0f);
    EXPECT_NEAR(p, 4.0f, 1e-3f);
}

// A non-finite level never sticks: the needle rests or restarts at the target.
TEST(VuLaw, NonFiniteLevels)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_FLOAT_EQ(velk::vuAngle(nan), -0.819158316f);
    EXPECT_NEAR(velk::vuStep(0.0f, nan), -4.08f, 0.005f);
    for (float p : { nan, inf })
        EXPECT_NEAR(velk::vuStep(p, -6.0f), -6.0f, 1e-4f);
    // Minus infinity is plain silence: the needle rises from the floor.
    EXPECT_NEAR(velk::vuStep(-std::numeric_limits<float>::infinity(), 0.0f), 20.0f * std::log10(0.4f), 1e-4f);
}
