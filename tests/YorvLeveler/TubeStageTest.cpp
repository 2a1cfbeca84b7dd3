/*
 * Feeds yorv::TubeStage one sample at a time and checks its bent curve, its DC blocker and the
 * low-pass that depends on the sample rate. The stage carries filter state from sample to sample,
 * so tests prepare new stages and either skip the settling time or look at the very first output
 * on purpose. Reset and bad input are checked by running two stages side by side and demanding
 * equal results.
 */
#include "yorv/TubeStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr double kPi = 3.14159265358979323846;

struct Peaks
{
    // Starts beyond any real output, so the first sample measured replaces both.
    double max = -1e300, min = 1e300;
};

// Steady peaks of a sine through the stage (the first half second is skipped).
Peaks sinePeaks (double fs, double amplitude, double freq)
{
    yorv::TubeStage t;
    t.prepare (fs);
    Peaks p;
    for (int i = 0; i < static_cast<int> (fs); ++i)
    {
        const double y = t.process (amplitude * std::sin (2.0 * kPi * freq * i / fs));
        // The DC blocker needs time to remove the offset that the uneven curve creates; peaks
        // taken earlier would include it.
        if (i > fs / 2)
        {
            p.max = std::max (p.max, y);
            p.min = std::min (p.min, y);
        }
    }
    return p;
}
} // namespace

TEST (YorvTubeStage, CurveConstants)
{
    EXPECT_EQ (yorv::TubeStage::kTanhBias, std::tanh (0.25));
    // The slope of tanh at the bias of 0.25, which is 1 - tanh squared, about 0.94.
    EXPECT_EQ (yorv::TubeStage::kSlope, 1.0 - std::tanh (0.25) * std::tanh (0.25));
}

TEST (YorvTubeStage, UnitySmallSignalGain)
{
    const auto p = sinePeaks (48000.0, 0.01, 1000.0);
    EXPECT_NEAR (p.max, 0.01, 1e-5);
    EXPECT_NEAR (p.min, -0.01, 1e-5);
}

TEST (YorvTubeStage, LargeSineIsShapedAsymmetrically)
{
    const auto p = sinePeaks (48000.0, 4.0, 1000.0);
    // The positive half is pressed down more than the negative one, which is the asymmetry meant
    // here.
    EXPECT_NEAR (p.max, 3.66, 0.01);
    EXPECT_NEAR (p.min, -4.01, 0.01);
}

TEST (YorvTubeStage, CurveTendsToItsAsymptotes)
{
    // First sample after prepare at 44.1 kHz: no low-pass, the DC blocker passes it whole.
    struct Case { double x; double y; };
    // The limits are 10 * (1 - kTanhBias) / kSlope = 8.0327 and 10 * (-1 - kTanhBias) / kSlope =
    // -13.2436, and zero input gives zero despite the bias.
    const Case cases[] = { { 1e9, 8.0327 }, { -1e9, -13.2436 }, { 0.0, 0.0 } };
    for (const auto& c : cases)
    {
        yorv::TubeStage t;
        t.prepare (44100.0);
        EXPECT_NEAR (t.process (c.x), c.y, 1e-4) << c.x;
    }
}

TEST (YorvTubeStage, DcIsBlocked)
{
    yorv::TubeStage t;
    t.prepare (48000.0);
    const double first = t.process (0.5);
    // The first sample passes nearly whole; the constant level has to fade within the following
    // second.
    EXPECT_GT (first, 0.45);
    double y = first;
    for (int i = 0; i < 48000; ++i)
        y = t.process (0.5);
    EXPECT_LT (std::abs (y), 1e-6);
}

TEST (YorvTubeStage, LowPassRunsOnlyAbove60kHz)
{
    struct Case { double fs; bool on; };
    // 60 kHz itself is still off, so the comparison is strict.
    const Case cases[] = { { 44100.0, false }, { 48000.0, false }, { 60000.0, false },
                           { 88200.0, true }, { 96000.0, true } };
    for (const auto& c : cases)
    {
        yorv::TubeStage t;
        t.prepare (c.fs);
        EXPECT_EQ (t.lpfOn, c.on) << c.fs;
    }

    // At 96 kHz a 35 kHz tone is cut, a 1 kHz tone passes.
    EXPECT_LT (sinePeaks (96000.0, 0.01, 35000.0).max, 0.005);
    EXPECT_NEAR (sinePeaks (96000.0, 0.01, 1000.0).max, 0.01, 1e-4);
}

TEST (YorvTubeStage, ResetMatchesAFreshStage)
{
    yorv::TubeStage used, fresh;
    // At 96 kHz the low-pass runs, so its memory must be cleared by reset as well.
    used.prepare (96000.0);
    fresh.prepare (96000.0);
    for (int i = 0; i < 5000; ++i)
        used.process (3.0 * std::sin (i * 0.01));
    used.reset();
    for (int i = 0; i < 5000; ++i)
    {
        const double x = 2.0 * std::sin (i * 0.03);
        ASSERT_EQ (used.process (x), fresh.process (x));
    }
}

TEST (YorvTubeStage, NonFiniteInputIsTakenAsSilence)
{
    const double bad[] = { std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity() };
    for (double b : bad)
    {
        yorv::TubeStage hit, ref;
        hit.prepare (96000.0);
        ref.prepare (96000.0);
        for (int i = 0; i < 10000; ++i)
        {
            const double x = 0.8 * std::sin (i * 0.05);
            const double ya = hit.process (i == 100 ? b : x);
            const double yr = ref.process (i == 100 ? 0.0 : x);
            // Needed besides the equality check, because two equal infinities would pass that one.
            ASSERT_TRUE (std::isfinite (ya)) << i;
            ASSERT_EQ (ya, yr) << i;
        }
    }
}
