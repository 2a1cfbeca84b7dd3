#include "Enhancer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 48000.0;

double dbToGain (double db) { return std::pow (10.0, db / 20.0); }

jossel::Enhancer makeEngine (bool lookahead, bool peak, int preset = 2, double depth = 10.0)
{
    jossel::Enhancer e;
    e.peakMode = peak;
    e.timeIndex = preset;
    e.depth = depth;
    e.prepare (kRate, lookahead);
    return e;
}

// Runs n frames of a constant (DC) level on one channel.
void runConstant (jossel::Enhancer& e, double value, int n)
{
    for (int i = 0; i < n; ++i)
    {
        double frame[2] = { value, 0.0 };
        e.process (frame, 1);
    }
}
} // namespace

TEST (JosselEnhancer, StaticCurveBelowAndAboveThreshold)
{
    // Threshold -6 dBu = -24 dBFS. Distance below it -> reduction (depth 10).
    struct Case
    {
        double below, reduction;
        bool present;
    };
    for (const Case c : { Case { -10.0, 0.0, true }, Case { -3.0, 0.0, true }, Case { -1.0, 4.0 / 24.0, true },
                          Case { 0.0, 0.375, false }, Case { 3.0, 1.5, false }, Case { 10.0, 8.5, false },
                          Case { 30.0, 10.0, false } })
    {
        SCOPED_TRACE (c.below);
        auto e = makeEngine (false, true, 0);
        runConstant (e, dbToGain (-24.0 - c.below), (int) kRate);
        // A held peak decays every other frame, a ripple of 0.03 dB.
        EXPECT_NEAR (e.gainReduction(), c.reduction, 0.02);
        if (c.below != 0.0)  // exactly at the threshold rounding decides
            EXPECT_EQ (e.isPresent(), c.present);
    }
    EXPECT_DOUBLE_EQ (jossel::Enhancer::kneeReduction (3.0), 1.5);
    EXPECT_DOUBLE_EQ (jossel::Enhancer::kneeReduction (-3.0), 0.0);
}

TEST (JosselEnhancer, RmsReadsASquareThreeDecibelsAboveItsPeak)
{
    // A square wave 10 dB below the threshold: peak detection sees -34 dBFS,
    // RMS detection its mean square plus 3.01 dB, so 3 dB less to expand.
    const double amp = dbToGain (-34.0);
    for (const bool peak : { true, false })
    {
        SCOPED_TRACE (peak ? "peak" : "rms");
        auto e = makeEngine (false, peak, 0);
        for (int i = 0; i < (int) kRate * 4; ++i)
        {
            double frame[2] = { (i / 24) % 2 == 0 ? amp : -amp, 0.0 };
            e.process (frame, 1);
        }
        EXPECT_NEAR (e.gainReduction(), peak ? 8.5 : 10.0 - 3.0103 - 1.5, 0.01);
    }

    // A sine reads its amplitude in RMS mode: full scale is about 0 dBFS, so
    // 1 dB above a -1 dBFS threshold.
    auto e = makeEngine (false, false, 2, 20.0);
    e.threshold = 18.0 - 1.0;
    e.prepare (kRate, false);
    for (int i = 0; i < (int) kRate * 4; ++i)
    {
        double frame[2] = { std::sin (2.0 * kPi * 1000.0 * i / kRate), 0.0 };
        e.process (frame, 1);
    }
    EXPECT_TRUE (e.isPresent());
    EXPECT_NEAR (e.gainReduction(), 4.0 / 24.0, 0.01);
}

TEST (JosselEnhancer, LookaheadActsOnTheAudioBeforeItArrives)
{
    // Quiet (fully expanded) then a loud step. The Studio engine opens during
    // its 3 ms look-ahead, so the step leaves the line almost at unity gain;
    // the Live engine meets the step with the full reduction.
    const int step = 24000;
    const double quiet = dbToGain (-60.0), loud = dbToGain (-6.0);
    for (const bool lookahead : { true, false })
    {
        SCOPED_TRACE (lookahead ? "studio" : "live");
        auto e = makeEngine (lookahead, true, 0);
        const int delay = e.lookaheadSamples();
        EXPECT_EQ (delay, lookahead ? 144 : 0);

        std::vector<double> out;
        for (int i = 0; i < step + 400; ++i)
        {
            double frame[2] = { i < step ? quiet : loud, 0.0 };
            e.process (frame, 1);
            out.push_back (frame[0]);
        }
        // The DC blocker has all but removed the quiet part; the step's own
        // height tells the gain it was given.
        const double jump = out[(size_t) (step + delay)] - out[(size_t) (step + delay - 1)];
        const double gainDb = 20.0 * std::log10 (jump / (loud - quiet));
        if (lookahead)
            EXPECT_GT (gainDb, -2.0);
        else
            EXPECT_NEAR (gainDb, -10.0, 0.2);  // one opening step taken
        if (lookahead)
            EXPECT_LT (std::abs (out[(size_t) (step + delay - 1)]), 2e-3);  // nothing of the step before
    }
}

TEST (JosselEnhancer, StereoChannelsShareOneGain)
{
    // Left loud, right quiet: the right channel is not expanded on its own.
    auto linked = makeEngine (false, true, 0);
    auto alone = makeEngine (false, true, 0);
    const double loud = dbToGain (-10.0), quiet = dbToGain (-50.0);
    double l = 0.0, r = 0.0, solo = 0.0;
    for (int i = 0; i < (int) kRate; ++i)
    {
        const double s = std::sin (2.0 * kPi * 1000.0 * i / kRate);
        double frame[2] = { loud * s, quiet * s };
        linked.process (frame, 2);
        double mono[2] = { quiet * s, 0.0 };
        alone.process (mono, 1);
        if (i > (int) kRate / 2)
        {
            l = std::max (l, std::abs (frame[0]));
            r = std::max (r, std::abs (frame[1]));
            solo = std::max (solo, std::abs (mono[0]));
        }
    }
    EXPECT_NEAR (20.0 * std::log10 (r / l), -40.0, 0.05);
    EXPECT_NEAR (20.0 * std::log10 (solo / quiet), -10.0, 0.1);
}

TEST (JosselEnhancer, PresetsSetHowFastTheExpanderCloses)
{
    // Peak mode: after a loud second the input falls silent; "A" closes in a
    // few milliseconds, "F" over tens of seconds.
    struct Case
    {
        int preset;
        double after50ms;  // bounds on the reduction 50 ms into the silence
        bool nearlyFull;
    };
    for (const Case c : { Case { 0, 9.0, true }, Case { 2, 1.5, false }, Case { 5, 0.1, false } })
    {
        SCOPED_TRACE (c.preset);
        auto e = makeEngine (false, true, c.preset);
        runConstant (e, 0.5, (int) kRate);
        runConstant (e, 0.0, (int) (0.05 * kRate));
        if (c.nearlyFull)
            EXPECT_GT (e.gainReduction(), c.after50ms);
        else
            EXPECT_LT (e.gainReduction(), c.after50ms);
    }
}

TEST (JosselEnhancer, EngageOffGlidesOutAndTheMeterFollows)
{
    auto e = makeEngine (false, true, 0);
    runConstant (e, dbToGain (-60.0), (int) kRate);
    EXPECT_NEAR (e.takeGainReductionMax(), 10.0, 1e-6);

    // The meter holds the largest value since it was taken: 10 ms into the
    // 20 ms glide it reads 10 dB * exp (-1/2).
    e.engage = false;
    runConstant (e, dbToGain (-60.0), (int) (0.01 * kRate));
    e.takeGainReductionMax();
    runConstant (e, dbToGain (-60.0), (int) (0.01 * kRate));
    EXPECT_NEAR (e.takeGainReductionMax(), 10.0 * std::exp (-0.5), 0.05);
    runConstant (e, dbToGain (-60.0), (int) (0.3 * kRate));
    e.takeGainReductionMax();
    runConstant (e, dbToGain (-60.0), (int) (0.01 * kRate));
    EXPECT_LT (e.takeGainReductionMax(), 1e-4);
    EXPECT_EQ (e.takeGainReductionMax(), 0.0);  // taking it clears it
}

TEST (JosselEnhancer, WarmthSaturatesLowsOnlyAndTheDcBlockerRemovesOffsets)
{
    auto peakOut = [] (double hz, double amp)
    {
        jossel::Enhancer e;
        e.engage = false;
        e.prepare (kRate, false);
        double peak = 0.0;
        for (int i = 0; i < (int) kRate; ++i)
        {
            double frame[2] = { amp * std::sin (2.0 * kPi * hz * i / kRate), 0.0 };
            e.process (frame, 1);
            if (i > (int) kRate / 2)
                peak = std::max (peak, std::abs (frame[0]));
        }
        return peak / amp;
    };
    // Against the same tone 40 dB down, which the saturation leaves alone.
    EXPECT_LT (peakOut (50.0, 1.0) / peakOut (50.0, 0.01), 0.99);           // a loud bass is rounded
    EXPECT_NEAR (peakOut (5000.0, 1.0) / peakOut (5000.0, 0.01), 1.0, 2e-3);  // the highs are not

    jossel::Enhancer e;
    e.engage = false;
    e.prepare (kRate, false);
    double frame[2] = { 0.0, 0.0 };
    for (int i = 0; i < (int) kRate; ++i)
    {
        frame[0] = 0.3;
        e.process (frame, 1);
    }
    EXPECT_NEAR (frame[0], 0.0, 1e-6);
}

TEST (JosselEnhancer, NonFiniteInputLeavesNoTrace)
{
    for (const bool lookahead : { false, true })
    {
        SCOPED_TRACE (lookahead ? "studio" : "live");
        auto hit = makeEngine (lookahead, false);
        auto clean = makeEngine (lookahead, false);
        const double bad[3] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity() };
        double worst = 0.0;
        for (int i = 0; i < (int) kRate; ++i)
        {
            const double s = 0.1 * std::sin (2.0 * kPi * 440.0 * i / kRate);
            double a[2] = { s, s };
            double b[2] = { s, s };
            if (i >= 1000 && i < 1003)
                a[0] = a[1] = bad[i - 1000];
            hit.process (a, 2);
            clean.process (b, 2);
            ASSERT_TRUE (std::isfinite (a[0]) && std::isfinite (a[1])) << i;
            if (i > (int) kRate / 2)
                worst = std::max (worst, std::abs (a[0] - b[0]));
        }
        // Three zeros instead of three samples: gone within the DC blocker's memory.
        EXPECT_LT (worst, 1e-3);
    }
}

TEST (JosselEnhancer, SettingsBeforeTheFirstFrameAreJumpedToLaterOnesGlide)
{
    // A state restored between prepare and the first block sounds as if it
    // had been there at prepare; a change while running glides over 20 ms.
    auto early = makeEngine (false, true, 0, 10.0);
    early.depth = 4.0;
    auto atPrepare = makeEngine (false, true, 0, 4.0);
    for (int i = 0; i < 2000; ++i)
    {
        double a[2] = { 1e-4, 0.0 }, b[2] = { 1e-4, 0.0 };
        early.process (a, 1);
        atPrepare.process (b, 1);
        ASSERT_EQ (a[0], b[0]) << i;
    }

    auto running = makeEngine (false, true, 0, 10.0);
    runConstant (running, 1e-4, (int) kRate);
    running.depth = 4.0;
    runConstant (running, 1e-4, (int) (0.02 * kRate));
    // 20 ms later the depth is 63 % of the way there, the reduction 1.5 ms behind it.
    EXPECT_NEAR (running.gainReduction(), 4.0 + 6.0 * std::exp (-(0.02 - 0.0015) / 0.02), 0.05);
}

// processBlock gives what process() gives frame by frame, bit for bit, as
// floats with a non-finite result written as 0, and reports a frame above
// the threshold whenever one was: across level steps through the knee,
// setting changes while running, both detectors, non-finite input, with and
// without look-ahead, stereo and mono.
TEST (JosselEnhancer, BlockMatchesFrameByFrame)
{
    struct Setting
    {
        double threshold, depth;
        int preset;
        bool peak, engage;
        int frames;
    };
    const Setting settings[] = {
        { -6.0, 10.0, 2, false, true, 1 },   { -6.0, 10.0, 2, false, true, 511 },
        { 6.0, 20.0, 0, true, true, 4000 },  { -18.0, 3.0, 5, false, true, 777 },
        { 0.0, 10.0, 1, false, false, 3000 }, { 0.0, 10.0, 1, false, true, 9000 },
        { 12.0, 0.0, 3, true, true, 64 },    { -10.0, 15.0, 4, true, true, 60000 },
        // The glides have come to rest: held settings, either detector.
        { -10.0, 15.0, 4, true, true, 3000 }, { -10.0, 15.0, 4, false, true, 5000 },
        { -10.0, 15.0, 4, false, false, 2000 },
    };

    for (bool lookahead : { false, true })
        for (int channels : { 2, 1 })
        {
            auto byFrame = makeEngine (lookahead, false);
            auto byBlock = makeEngine (lookahead, false);
            long index = 0;
            for (const auto& s : settings)
            {
                for (auto* e : { &byFrame, &byBlock })
                {
                    e->threshold = s.threshold;
                    e->depth = s.depth;
                    e->engage = s.engage;
                    e->timeIndex = s.preset;
                    e->peakMode = s.peak;
                    e->updateTimes();
                }

                // A tone whose level steps through the threshold every 1500 frames.
                std::vector<float> left (static_cast<size_t> (s.frames)), right (left.size());
                for (size_t i = 0; i < left.size(); ++i, ++index)
                {
                    const double level = dbToGain (-60.0 + 12.0 * double ((index / 1500) % 6));
                    left[i] = float (level * std::sin (0.05 * double (index)));
                    right[i] = float (0.7 * level * std::sin (0.013 * double (index)));
                    if (index % 2311 == 17)
                        left[i] = std::numeric_limits<float>::quiet_NaN();
                    if (index % 3001 == 5)
                        right[i] = std::numeric_limits<float>::infinity();
                }

                std::vector<float> expectL = left, expectR = right;
                bool expectPresent = false;
                for (size_t i = 0; i < left.size(); ++i)
                {
                    double frame[2] = { expectL[i], channels == 2 ? expectR[i] : 0.0 };
                    byFrame.process (frame, channels);
                    expectPresent = expectPresent || byFrame.isPresent();
                    const float l = float (frame[0]), r = float (frame[1]);
                    expectL[i] = std::isfinite (l) ? l : 0.0f;
                    if (channels == 2)
                        expectR[i] = std::isfinite (r) ? r : 0.0f;
                }

                const bool present = byBlock.processBlock (left.data(), channels == 2 ? right.data() : nullptr,
                                                           s.frames, channels);
                EXPECT_EQ (present, expectPresent);
                EXPECT_EQ (byBlock.takeGainReductionMax(), byFrame.takeGainReductionMax());
                for (size_t i = 0; i < left.size(); ++i)
                {
                    ASSERT_EQ (left[i], expectL[i]) << lookahead << channels << " frame " << i;
                    ASSERT_EQ (right[i], expectR[i]) << lookahead << channels << " frame " << i;
                }
            }
        }
}
