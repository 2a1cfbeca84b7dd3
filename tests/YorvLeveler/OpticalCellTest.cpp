/*
 * Checks the gain cell against its static law, its timing and its limits, and the output knob
 * against its decibel scale. A cell gets its parameters and sample rate, then processes one frame
 * at a time in place and returns the gain it applied. Because the detector listens to the output,
 * each gain depends on earlier frames, so tests either let the cell settle, compare two cells fed
 * alike, or read its state between runs. Reductions are given as positive decibels.
 */
#include "yorv/OpticalCell.h"
#include "yorv/OutputGain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{

constexpr double kFs = 48000.0;
constexpr double kPi = 3.14159265358979323846;

// Parameters go in before prepare, so the cell begins with them in force and not gliding towards
// them.
yorv::OpticalCell makeCell (double peak, bool limit, double emphasis, double fs = kFs)
{
    yorv::OpticalCell cell;
    cell.setParams (peak, limit, emphasis);
    cell.prepare (fs);
    return cell;
}

// Runs a mono sine through the cell; returns the gain of the last frame.
double runSine (yorv::OpticalCell& cell, double amplitude, double freq, double seconds)
{
    double gain = 1.0;
    const int n = static_cast<int> (seconds * cell.fs);
    for (int i = 0; i < n; ++i)
    {
        double f[1] = { amplitude * std::sin (2.0 * kPi * freq * i / cell.fs) };
        gain = cell.process (f, 1);
    }
    return gain;
}

// A sine of amplitude 0, so the frequency passed here has no effect.
double runSilence (yorv::OpticalCell& cell, double seconds)
{
    return runSine (cell, 0.0, 1000.0, seconds);
}

// The sign is turned so that reduction is positive: a gain of 0.5 gives about 6.02 dB. The gain
// has to be above 0.
double toDb (double gain) { return -20.0 * std::log10 (gain); }

} // namespace

TEST (YorvOpticalCell, DriveTargetFollowsPeakKnob)
{
    struct Case { double peak; double drive; };
    // In decibels, 3.467369 is 10.8 dB and 316.227766 is 50 dB. The first and last rows lie
    // outside the knob's range and must give the same drive as its ends.
    const Case cases[] = {
        { -5.0, 0.0 }, { 0.0, 0.0 }, { 1.0, 0.178188 }, { 30.0, 3.467369 },
        { 100.0, 316.227766 }, { 140.0, 316.227766 },
    };
    for (const auto& c : cases)
    {
        yorv::OpticalCell cell;
        // The target is available straight after setParams, without a call to prepare.
        cell.setParams (c.peak, false, 0.0);
        EXPECT_NEAR (cell.driveTarget, c.drive, 1e-6 * (1.0 + c.drive)) << "peak " << c.peak;
    }
}

TEST (YorvOpticalCell, StaticLawReferenceValues)
{
    const double drive = 3.467369;
    // The law is 20 log10 (1 + u^exponent). Here u = 0.3467, its square is 0.1202, and 20 log10
    // (1.1202) = 0.986 dB. The seventh power of the same u is only 0.0006, hence the tiny value on
    // the next line.
    EXPECT_NEAR (yorv::OpticalCell::lawDb (drive * 0.1, 2.0), 0.98612, 1e-4);
    EXPECT_NEAR (yorv::OpticalCell::lawDb (drive * 0.1, 7.0), 0.005232, 1e-5);
    EXPECT_NEAR (yorv::OpticalCell::lawDb (drive * 1.0, 7.0), 75.60, 0.01);
    EXPECT_EQ (yorv::OpticalCell::lawDb (1e-9, 2.0), 0.0);
    // The cap keeps the reduction near 100 dB.
    EXPECT_NEAR (yorv::OpticalCell::lawDb (1e6, 7.0), 100.0000869, 1e-6);
}

// In the loop the detector sees the output: at a steady level the reduction settles where
// the law, applied to the output's own level, gives back that reduction. A sequence
// +a, +a, -a, -a (a quarter-rate sine) keeps the detector almost constant.
TEST (YorvOpticalCell, SteadyLevelSettlesOnTheLaw)
{
    struct Case { bool limit; double level; };
    const Case cases[] = {
        { false, 0.1 }, { false, 0.5 }, { false, 1.0 }, { true, 0.1 }, { true, 0.5 }, { true, 1.0 },
    };
    const double pattern[4] = { 1.0, 1.0, -1.0, -1.0 };

    for (const auto& c : cases)
    {
        auto cell = makeCell (30.0, c.limit, 0.0);
        const double exponent = c.limit ? 7.0 : 2.0;
        const double expectedDb = yorv::OpticalCell::lawDb (cell.driveTarget * c.level, exponent);
        // Works backwards from the wanted output level: the input is louder by just the reduction
        // the law gives there. For compression at level 0.1 that is 0.986 dB, so an input of about
        // 0.112.
        const double input = c.level * std::pow (10.0, expectedDb / 20.0);

        double gain = 1.0;
        for (int i = 0; i < static_cast<int> (8.0 * kFs); ++i)
        {
            double f[1] = { input * pattern[i & 3] };
            gain = cell.process (f, 1);
        }

        // Level the law would need for the measured reduction: within 1 % of the output level.
        const double grDb = toDb (gain);
        // Inverts the law: the linear reduction less 1 is u^exponent, and its root divided by the
        // drive is the output level. Comparing levels instead of decibels keeps the tolerance
        // meaningful for the steep limit law, where a 1 % level change moves the reduction by
        // about 0.6 dB.
        const double u = std::pow (std::pow (10.0, grDb / 20.0) - 1.0, 1.0 / exponent);
        EXPECT_NEAR (u / cell.driveTarget / c.level, 1.0, 0.01)
            << (c.limit ? "limit" : "compress") << " level " << c.level << ": " << grDb
            << " dB, law " << expectedDb << " dB";
    }
}

TEST (YorvOpticalCell, LimitLawReducesLessBelowAndMoreAboveItsKnee)
{
    // Output level times drive below 1: the higher exponent gives less; well above
    // 1 much more (at peak 30 the knee of the output level is at 0.29).
    for (double level : { 0.1, 5.0 })
    {
        auto comp = makeCell (30.0, false, 0.0);
        auto lim = makeCell (30.0, true, 0.0);
        const double grComp = toDb (runSine (comp, level, 1000.0, 4.0));
        const double grLim = toDb (runSine (lim, level, 1000.0, 4.0));
        if (level < 1.0)
            EXPECT_LT (grLim, grComp) << level;
        else
            EXPECT_GT (grLim, grComp + 3.0) << level;
    }
}

TEST (YorvOpticalCell, SwitchingToLimitGlidesTheExponent)
{
    auto cell = makeCell (30.0, false, 0.0);
    runSilence (cell, 0.1);
    EXPECT_EQ (cell.exponent, 2.0);

    cell.setParams (30.0, true, 0.0);
    const int n50ms = static_cast<int> (0.05 * kFs);
    // Read after setParams, so an exponent that jumped straight to 7 would fail at the first
    // frame.
    double prev = cell.exponent;
    for (int i = 0; i < n50ms; ++i)
    {
        double f[1] = { 0.0 };
        cell.process (f, 1);
        ASSERT_GT (cell.exponent, prev);
        ASSERT_LT (cell.exponent, 7.0);
        prev = cell.exponent;
    }
    // After one time constant of 50 ms a one-pole glide has covered 1 - 1/e = 63.2 % of its way,
    // which puts the exponent near 5.16.
    EXPECT_NEAR ((cell.exponent - 2.0) / 5.0, 1.0 - std::exp (-1.0), 1e-3);
}

TEST (YorvOpticalCell, PeakZeroLeavesEveryFrameUntouched)
{
    // Limit mode and full emphasis are on to show that neither matters once the drive is 0. The
    // comparisons are exact, so even a rounding error in the gain would fail.
    auto cell = makeCell (0.0, true, 100.0);
    for (int i = 0; i < 20000; ++i)
    {
        const double x = 0.9 * std::sin (2.0 * kPi * 440.0 * i / kFs);
        double f[2] = { x, -x };
        ASSERT_EQ (cell.process (f, 2), 1.0);
        ASSERT_EQ (f[0], x);
        ASSERT_EQ (f[1], -x);
    }
}

TEST (YorvOpticalCell, FirstFramePassesAndAClickReducesFromTheNext)
{
    auto cell = makeCell (30.0, false, 0.0);
    double f[1] = { 1.0 };
    // The detector works on the output of earlier frames, and at the first frame there is none.
    // The click therefore passes whole and lowers the gain of the silent frame after it.
    EXPECT_EQ (cell.process (f, 1), 1.0);
    EXPECT_EQ (f[0], 1.0);

    f[0] = 0.0;
    EXPECT_LT (cell.process (f, 1), 1.0);
}

TEST (YorvOpticalCell, SlowReleaseLengthensWithProgramme)
{
    // A programme of about 14 dB reduction, then silence; the slow element's share left
    // after one second tells its time constant (0.5 s short, toward 6 s long).
    struct Case { double seconds; double memoryMin, memoryMax; double keptMin, keptMax; };
    // The share left after one second is exp (-1 / T): about 0.29 for T = 0.8 s and 0.85 for T = 6
    // s, which is where the kept ranges come from.
    const Case cases[] = {
        { 0.1, 0.0, 0.1, 0.20, 0.35 },   // short burst: about 0.8 s
        { 10.0, 0.99, 1.0, 0.80, 0.85 }, // long passage: close to 6 s
    };
    for (const auto& c : cases)
    {
        auto cell = makeCell (30.0, false, 0.0);
        runSine (cell, 3.0, 1000.0, c.seconds);
        EXPECT_GT (cell.memory, c.memoryMin) << c.seconds;
        EXPECT_LT (cell.memory, c.memoryMax) << c.seconds;
        const double slowStart = cell.slowGr;
        // Asserted because slowGr is the divisor of the kept share below, and a small start would
        // make that ratio say little.
        ASSERT_GT (slowStart, 10.0);

        // The fast element releases in about 50 ms whatever the programme.
        const double fastStart = cell.fastGr;
        runSilence (cell, 0.05);
        // One time constant of 50 ms leaves 1/e, about 0.37, of the fast element.
        EXPECT_GT (cell.fastGr / fastStart, 0.35) << c.seconds;
        EXPECT_LT (cell.fastGr / fastStart, 0.5) << c.seconds;
        // Together with the 0.05 s above this makes the full second since slowStart was read.
        runSilence (cell, 0.95);
        const double kept = cell.slowGr / slowStart;
        EXPECT_GT (kept, c.keptMin) << c.seconds;
        EXPECT_LT (kept, c.keptMax) << c.seconds;
        // With the fast element gone the gain carries the slow element's share alone.
        EXPECT_NEAR (toDb (runSilence (cell, 1.0 / kFs)), 0.35 * cell.slowGr, 0.01);
    }
}

TEST (YorvOpticalCell, GainNeverExceedsUnity)
{
    auto cell = makeCell (60.0, false, 50.0);
    unsigned seed = 12345;
    for (int i = 0; i < static_cast<int> (3.0 * kFs); ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const double noise = (static_cast<double> (seed >> 8) / 8388608.0 - 1.0);
        // Bursts of 4800 frames, 100 ms, at full level are followed by 200 ms at a thousandth of
        // it, so the cell is driven through attack and release again and again.
        const double burst = ((i / 4800) % 3 == 0) ? 1.0 : 0.001;
        double f[1] = { noise * burst };
        const double g = cell.process (f, 1);
        ASSERT_GT (g, 0.0);
        ASSERT_LE (g, 1.0);
        ASSERT_GE (cell.fastGr, 0.0);
        ASSERT_GE (cell.slowGr, 0.0);
    }
}

TEST (YorvOpticalCell, StereoDetectionIsLinked)
{
    auto cell = makeCell (30.0, false, 0.0);
    double minGain = 1.0;
    for (int i = 0; i < static_cast<int> (kFs); ++i)
    {
        double f[2] = { 0.8 * std::sin (2.0 * kPi * 500.0 * i / kFs), 0.25 };
        const double g = cell.process (f, 2);
        // The constant in the second channel makes the shared gain visible: it must come out
        // multiplied by exactly the gain returned for the frame.
        ASSERT_EQ (f[1], 0.25 * g);
        minGain = std::min (minGain, g);
    }
    EXPECT_LT (minGain, 0.8);
}

TEST (YorvOpticalCell, EmphasisRaisesReductionForAHighTone)
{
    // 6 kHz has eight samples a period, so its sampled peak equals the 300 Hz tone's.
    auto grFor = [] (double emphasis, double freq) {
        auto cell = makeCell (30.0, false, emphasis);
        return toDb (runSine (cell, 0.3, freq, 3.0));
    };
    const double lowFlat = grFor (0.0, 300.0);
    const double highFlat = grFor (0.0, 6000.0);
    const double lowEmph = grFor (100.0, 300.0);
    const double highEmph = grFor (100.0, 6000.0);

    EXPECT_GT (lowFlat, 1.0);
    EXPECT_NEAR (highFlat, lowFlat, 0.2) << "no emphasis: flat detector";
    EXPECT_NEAR (lowEmph, lowFlat, 0.1) << "the shelf leaves the low tone alone";
    EXPECT_GT (highEmph, lowEmph + 4.0);
}

TEST (YorvOpticalCell, PrepareRedesignsShelvesForTheNewRate)
{
    yorv::OpticalCell moved;
    moved.setParams (30.0, false, 100.0);
    moved.prepare (48000.0);
    // The second call has to design the shelves again; keeping those made for 48 kHz would put
    // their corner at twice the frequency and break the exact match below.
    moved.prepare (96000.0);
    // Shelves designed by setParams once the rate is known.
    auto fresh = makeCell (30.0, false, 0.0, 96000.0);
    fresh.setParams (30.0, false, 100.0);

    for (int i = 0; i < 20000; ++i)
    {
        const double x = 0.5 * std::sin (2.0 * kPi * 5000.0 * i / 96000.0);
        double a[1] = { x }, b[1] = { x };
        ASSERT_EQ (moved.process (a, 1), fresh.process (b, 1)) << i;
    }
}

TEST (YorvOpticalCell, ResetMatchesAFreshCell)
{
    auto used = makeCell (45.0, true, 40.0);
    runSine (used, 2.0, 700.0, 1.0);
    used.reset();
    auto fresh = makeCell (45.0, true, 40.0);

    for (int i = 0; i < 10000; ++i)
    {
        const double x = std::sin (2.0 * kPi * 700.0 * i / kFs);
        // The earlier run was mono, while this comparison feeds two channels, so the state of both
        // must match a new cell's.
        double a[2] = { x, 0.5 * x }, b[2] = { x, 0.5 * x };
        ASSERT_EQ (used.process (a, 2), fresh.process (b, 2));
        ASSERT_EQ (a[1], b[1]);
    }
}

TEST (YorvOpticalCell, NonFiniteInputGivesZeroAndDoesNotPoisonTheLoop)
{
    const double bad[] = { std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity() };
    for (double b : bad)
    {
        auto hit = makeCell (30.0, false, 60.0);
        auto ref = makeCell (30.0, false, 60.0);
        for (int i = 0; i < static_cast<int> (kFs); ++i)
        {
            const double x = 0.7 * std::sin (2.0 * kPi * 300.0 * i / kFs);
            double a[2] = { x, -x }, r[2] = { x, -x };
            // By frame 1000 the loop is already reducing, so the bad sample meets a cell in use.
            // The remaining frames show whether anything of it lingers.
            if (i == 1000)
            {
                a[1] = b; // the reference sees silence in that channel instead
                r[1] = 0.0;
            }
            const double ga = hit.process (a, 2);
            const double gr = ref.process (r, 2);
            ASSERT_EQ (ga, gr) << i;
            ASSERT_EQ (a[0], r[0]) << i;
            // NaN never compares equal, so this also proves that the bad sample itself came out as
            // a finite number.
            ASSERT_EQ (a[1], r[1]) << i;
            ASSERT_TRUE (std::isfinite (hit.env) && std::isfinite (hit.slowGr));
        }
    }
}

TEST (YorvOutputGain, KnobLaw)
{
    struct Case { double knob; double linear; };
    // The knob spans -30 to +30 dB at 0.6 dB a step: 70 is 12 dB, or 3.98107. Values beyond 0 and
    // 100 are held at the ends.
    const Case cases[] = {
        { -10.0, 0.0316227749 }, { 0.0, 0.0316227749 }, { 50.0, 1.0 },
        { 70.0, 3.98107 }, { 100.0, 31.6228 }, { 120.0, 31.6228 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (yorv::outputGainLinear (c.knob), c.linear, 1e-5 * c.linear) << c.knob;
    // Exact, so that the middle position leaves the signal unchanged.
    EXPECT_EQ (yorv::outputGainLinear (50.0), 1.0f);
}

TEST (YorvOpticalCell, GainIsTheTwoElementsReductionAtEveryFrame)
{
    for (bool limit : { false, true })
        for (int channels : { 1, 2 })
        {
            auto cell = makeCell (80.0, limit, 70.0);
            unsigned seed = 777;
            double worst = 0.0;
            for (int i = 0; i < static_cast<int> (4.0 * kFs); ++i)
            {
                seed = seed * 1664525u + 1013904223u;
                const double noise = static_cast<double> (seed >> 8) / 8388608.0 - 1.0;
                const double level = ((i / 7000) % 3 == 0) ? 1.0 : ((i / 7000) % 3 == 1 ? 0.02 : 0.3);
                // After three of the four seconds both the exponent and the drive begin to move,
                // so the last second checks the gain while the law is changing.
                if (i == 3 * static_cast<int> (kFs))
                    cell.setParams (20.0, ! limit, 0.0); // the law and the drive move
                double f[2] = { level * noise, 0.5 * level * std::sin (0.01 * i) };
                const double g = cell.process (f, channels);
                // The elements are weighted 0.65 and 0.35 in decibels and then turned into a
                // linear gain. With 20 dB in the fast one and 0 in the slow one the total is 13
                // dB, a gain of about 0.224. The fields are read after process, so they belong to
                // the same frame as g.
                const double exact = std::exp (-(0.65 * cell.fastGr + 0.35 * cell.slowGr) * std::log (10.0) / 20.0);
                worst = std::max (worst, std::abs (g / exact - 1.0));
            }
            EXPECT_LT (worst, 1e-13) << "limit " << limit << ", " << channels << " channels";
            // Shows that real reduction was present, since a cell resting at a gain of 1 would
            // pass the accuracy check trivially.
            EXPECT_GT (cell.slowGr, 1.0);
        }
}
