#include "ruxo/Compressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace
{

constexpr double kPi = 3.14159265358979323846;

ruxo::Compressor makeComp(double fs, double inputDb, double attack, double release, int ratio,
                          ruxo::ReleaseLaw law = ruxo::ReleaseLaw::Power, double mix = 1.0,
                          bool on = true)
{
    ruxo::Compressor c(law);
    c.setParams(inputDb, 0.0, attack, release, ratio, mix, on);
    c.prepare(fs);
    return c;
}

void runDc(ruxo::Compressor& c, double value, int frames)
{
    for (int k = 0; k < frames; ++k)
    {
        double frame[2] = { value, value };
        c.process(frame, 2);
    }
}

double dbToGain(double db) { return std::pow(10.0, db / 20.0); }

// Measured time constant of a geometric approach: x[k + 1] - target = q (x[k] - target).
double tauFromRatio(double q, double fs) { return -1.0 / (fs * std::log(q)); }

} // namespace

// Steady 1 kHz sine with its peak at the given detector level (input drive
// included), fastest attack and slowest release so gr sits on the curve.
// Expected reductions are worked out by hand from the ratio tables; the
// all-buttons setting settles at 1.04 times its curve.
TEST(RuxoCompressor, StaticCurveOnSteadySine)
{
    struct Case
    {
        int ratio;
        double levelDb;
        double expectedGr;
    };
    const Case cases[] = {
        { 0, -20.0, 0.0 },  { 0, -14.0, 0.75 },   { 0, -10.0, 3.0 },        { 0, -4.0, 7.5 },
        { 0, 0.0, 10.5 },   { 1, -20.0, 0.0 },    { 1, -12.0, 0.65625 },    { 1, -4.0, 7.0 },
        { 1, 0.0, 10.5 },   { 2, -11.0, 0.572917 }, { 2, -4.0, 6.416667 },  { 2, 0.0, 10.083333 },
        { 3, -10.0, 0.475 }, { 3, -4.0, 5.7 },    { 3, 0.0, 9.5 },
        { 4, -24.0, 0.0 },  { 4, -18.0, 1.04 * 0.989583 }, { 4, -5.0, 1.04 * 11.4 },
        { 4, 0.0, 1.04 * 16.15 },
    };

    const double fs = 96000.0;
    const int period = 96;
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(testing::Message() << "ratio " << tc.ratio << " level " << tc.levelDb);
        // Drive 10 dB into a sine 10 dB below the level.
        auto c = makeComp(fs, 10.0, 7.0, 1.0, tc.ratio);
        const double amp = dbToGain(tc.levelDb - 10.0);
        double lo = 1e9, hi = -1e9;
        const int total = period * 1500;
        for (int k = 0; k < total; ++k)
        {
            const double v = amp * std::sin(2.0 * kPi * k / period);
            double frame[2] = { v, -v };
            c.process(frame, 2);
            if (k >= total - period)
            {
                lo = std::min(lo, c.gr);
                hi = std::max(hi, c.gr);
            }
        }
        EXPECT_NEAR(lo, tc.expectedGr, 0.02);
        EXPECT_NEAR(hi, tc.expectedGr, 0.02);
    }
}

// The ratio curves below the all-buttons setting colour lightly, so the
// output of a steady sine drops by about the curve's reduction.
TEST(RuxoCompressor, OutputFollowsGainReduction)
{
    const double fs = 96000.0;
    const int period = 96;
    for (int ratio = 0; ratio < 4; ++ratio)
    {
        SCOPED_TRACE(ratio);
        auto c = makeComp(fs, 0.0, 7.0, 1.0, ratio);
        const double amp = dbToGain(-4.0);
        double inSq = 0.0, outSq = 0.0;
        const int total = period * 1500;
        for (int k = 0; k < total; ++k)
        {
            const double v = amp * std::sin(2.0 * kPi * k / period);
            double frame[2] = { v, v };
            c.process(frame, 2);
            if (k >= total - 10 * period)
            {
                inSq += v * v;
                outSq += frame[0] * frame[0];
            }
        }
        const double gainDb = 10.0 * std::log10(outSq / inSq);
        EXPECT_NEAR(gainDb, -c.gr, 0.25);
        EXPECT_GT(c.gr, 5.0);
    }
}

// Attack: the reduction approaches a DC step geometrically; the ratio of two
// successive increments gives the time constant. Release: after the detector
// has fallen, the ratio of successive values does. Program memory stays at 0
// because the curve stays at or below 6 dB (ratio 4, -7 dB gives 5.25 dB).
TEST(RuxoCompressor, AttackAndReleaseTimesAtDialEnds)
{
    struct Case
    {
        double dial;
        double attackSeconds;
        double releaseSeconds;
    };
    const Case cases[] = { { 1.0, 800e-6, 1.1 }, { 7.0, 20e-6, 0.050 }, { 0.5, 800e-6, 1.1 },
                           { 9.0, 20e-6, 0.050 }, { 4.0, 126.49e-6, 0.23452 } };
    const double fs = 96000.0;
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(tc.dial);
        auto c = makeComp(fs, 0.0, tc.dial, tc.dial, 0);
        double frame[2] = { dbToGain(-7.0), 0.0 };
        c.process(frame, 1);
        const double g1 = c.gr;
        frame[0] = dbToGain(-7.0);
        c.process(frame, 1);
        const double g2 = c.gr;
        frame[0] = dbToGain(-7.0);
        c.process(frame, 1);
        const double g3 = c.gr;
        EXPECT_NEAR(tauFromRatio((g3 - g2) / (g2 - g1), fs), tc.attackSeconds,
                    tc.attackSeconds * 1e-3);

        runDc(c, dbToGain(-7.0), int(fs));
        EXPECT_NEAR(c.gr, 5.25, 1e-6);
        EXPECT_EQ(c.program, 0.0);

        runDc(c, 0.0, int(0.02 * fs));
        const double r0 = c.gr;
        runDc(c, 0.0, 100);
        const double q = std::pow(c.gr / r0, 1.0 / 100.0);
        EXPECT_NEAR(tauFromRatio(q, fs), tc.releaseSeconds, tc.releaseSeconds * 1e-3);
    }
}

// The all-buttons factors (1.6 on attack, 0.7 on release) show in the
// coefficients; its reduction mixes two envelopes, so no single time constant
// can be read off the output.
TEST(RuxoCompressor, AllButtonsScalesTimes)
{
    struct Case
    {
        double dial;
        double attackSeconds;
        double releaseSeconds;
    };
    const Case cases[] = { { 7.0, 32e-6, 0.035 }, { 1.0, 1280e-6, 0.77 } };
    const double fs = 48000.0;
    for (const auto& tc : cases)
    {
        auto c = makeComp(fs, 0.0, tc.dial, tc.dial, 4);
        EXPECT_NEAR(tauFromRatio(1.0 - c.attackCoef, fs), tc.attackSeconds, tc.attackSeconds * 1e-9);
        EXPECT_NEAR(tauFromRatio(1.0 - c.releaseCoef, fs), tc.releaseSeconds,
                    tc.releaseSeconds * 1e-9);
    }
}

// The coefficients follow the dials only on a move above 1e-6 or a change of
// ratio (the all-buttons factors depend on the ratio).
TEST(RuxoCompressor, CoefficientsRecomputedOnlyWhenNeeded)
{
    auto c = makeComp(48000.0, 10.0, 3.0, 7.0, 0);
    const double a0 = c.attackCoef, r0 = c.releaseCoef;

    c.setParams(10.0, 0.0, 3.0 + 0.9e-6, 7.0 - 0.9e-6, 0, 1.0, true);
    EXPECT_EQ(c.attackCoef, a0);
    EXPECT_EQ(c.releaseCoef, r0);

    c.setParams(10.0, 0.0, 3.0, 7.0, 4, 1.0, true);
    EXPECT_GT(c.releaseCoef, r0); // shorter release
    EXPECT_LT(c.attackCoef, a0);  // longer attack

    c.setParams(10.0, 0.0, 3.0, 7.0, 9, 1.0, true); // clamped to 4: nothing moves
    EXPECT_EQ(c.ratioIndex, 4);

    c.setParams(10.0, 0.0, 3.0, 7.0, 0, 1.0, true);
    EXPECT_EQ(c.attackCoef, a0);
    EXPECT_EQ(c.releaseCoef, r0);

    c.setParams(10.0, 0.0, 3.01, 7.0, 0, 1.0, true);
    EXPECT_NE(c.attackCoef, a0);
}

// The plug-in raises (1 - releaseCoef) to 1 / (1 + 1.2 program); the channel
// strip divides releaseCoef by (1 + 1.2 program). A low rate with the fastest
// release makes the two visibly different.
TEST(RuxoCompressor, TwoReleaseLaws)
{
    for (auto law : { ruxo::ReleaseLaw::Power, ruxo::ReleaseLaw::Divide })
    {
        for (double program : { 0.0, 0.5, 1.0 })
        {
            SCOPED_TRACE(testing::Message() << int(law) << " program " << program);
            auto c = makeComp(8000.0, 0.0, 3.0, 7.0, 0, law);
            c.gr = 10.0;
            c.program = program;
            double frame[2] = { 0.0, 0.0 };
            c.process(frame, 2);
            const double cR = 1.0 - c.gr / 10.0;
            const double rc = c.releaseCoef;
            const double k = 1.0 + 1.2 * program;
            const double expected =
                law == ruxo::ReleaseLaw::Power ? 1.0 - std::pow(1.0 - rc, 1.0 / k) : rc / k;
            EXPECT_NEAR(cR, expected, 1e-12);
            if (program == 1.0)
            {
                const double other =
                    law == ruxo::ReleaseLaw::Power ? rc / 2.2 : 1.0 - std::pow(1.0 - rc, 1.0 / 2.2);
                EXPECT_GT(std::abs(cR - other), 5e-4 * cR);
            }
        }
    }
}

// Holding the curve above 6 dB fills the program memory over seconds and
// the release stretches toward 2.2 times the dial time; at or below 6 dB
// the memory stays empty.
TEST(RuxoCompressor, ProgramMemoryStretchesRelease)
{
    const double fs = 48000.0;
    auto c = makeComp(fs, 0.0, 3.0, 7.0, 0);
    runDc(c, 1.0, int(8.0 * fs)); // 10.5 dB
    EXPECT_NEAR(c.program, 1.0 - std::exp(-8.0 / 1.5), 1e-3);

    runDc(c, 0.0, int(0.01 * fs));
    const double p = c.program;
    const double r0 = c.gr;
    runDc(c, 0.0, 1);
    const double tau = tauFromRatio(c.gr / r0, fs);
    EXPECT_NEAR(tau, 0.050 * (1.0 + 1.2 * p), 1e-9);
    EXPECT_GT(tau, 0.050 * 2.18);
}

// Prepared with the wet path silent (mix 0 or switched off), the output is
// the untouched input while the detector still reports reduction.
TEST(RuxoCompressor, DryWhenMixZeroOrOff)
{
    struct Case
    {
        double mix;
        bool on;
    };
    for (const auto& tc : { Case { 0.0, true }, Case { 1.0, false } })
    {
        auto c = makeComp(48000.0, 20.0, 3.0, 7.0, 1, ruxo::ReleaseLaw::Power, tc.mix, tc.on);
        for (int k = 0; k < 4800; ++k)
        {
            const double l = 0.5 * std::sin(0.05 * k), r = 0.3 * std::cos(0.07 * k);
            double frame[2] = { l, r };
            c.process(frame, 2);
            ASSERT_EQ(frame[0], l);
            ASSERT_EQ(frame[1], r);
        }
        EXPECT_GT(c.grPeak, 10.0);
    }
}

// Mono reads and writes element 0 only; the detector then sees that channel.
TEST(RuxoCompressor, MonoTouchesOnlyFirstElement)
{
    auto a = makeComp(48000.0, 10.0, 3.0, 7.0, 0);
    auto b = makeComp(48000.0, 10.0, 3.0, 7.0, 0);
    for (int k = 0; k < 4800; ++k)
    {
        const double v = 0.1 * std::sin(0.03 * k);
        double fa[2] = { v, 0.0 };
        double fb[2] = { v, 0.9 };
        a.process(fa, 1);
        b.process(fb, 1);
        ASSERT_EQ(fa[0], fb[0]);
        ASSERT_EQ(fb[1], 0.9);
    }
    EXPECT_EQ(a.gr, b.gr);
}

// A bad sample (NaN, infinity, or one that overflows under the drive) is
// treated as silence: nothing non-finite reaches a state, and every later
// frame matches a run that saw 0 in its place.
TEST(RuxoCompressor, NonFiniteInputRecoversAtOnce)
{
    const double bad[] = { std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), 1e308 };
    for (int ratio : { 0, 4 })
    {
        for (double b : bad)
        {
            SCOPED_TRACE(testing::Message() << "ratio " << ratio << " value " << b);
            auto hit = makeComp(48000.0, 30.0, 5.0, 5.0, ratio);
            auto ref = makeComp(48000.0, 30.0, 5.0, 5.0, ratio);
            for (int k = 0; k < 9600; ++k)
            {
                const double v = 0.2 * std::sin(0.02 * k);
                const bool isBad = k == 3000;
                double fh[2] = { isBad ? b : v, v };
                double fr[2] = { isBad ? 0.0 : v, v };
                hit.process(fh, 2);
                ref.process(fr, 2);
                ASSERT_TRUE(std::isfinite(fh[0]) && std::isfinite(fh[1]));
                if (k != 3000)
                {
                    ASSERT_EQ(fh[0], fr[0]) << k;
                    ASSERT_EQ(fh[1], fr[1]) << k;
                }
            }
            EXPECT_EQ(hit.env, ref.env);
            EXPECT_EQ(hit.gr, ref.gr);
            EXPECT_EQ(hit.lp[0], ref.lp[0]);
            EXPECT_EQ(hit.dcOut[0], ref.dcOut[0]);
        }
    }
}

// Silence after a loud passage decays to silence (colour curve through 0,
// DC blocker settling); reset clears the dynamic state.
TEST(RuxoCompressor, SilenceAfterSignalAndReset)
{
    auto c = makeComp(48000.0, 20.0, 3.0, 7.0, 4);
    for (int k = 0; k < 48000; ++k)
    {
        double frame[2] = { 0.8 * std::sin(0.01 * k), 0.5 };
        c.process(frame, 2);
    }
    EXPECT_GT(c.gr, 10.0);
    double frame[2] = { 0.0, 0.0 };
    for (int k = 0; k < 48000; ++k)
    {
        frame[0] = frame[1] = 0.0;
        c.process(frame, 2);
    }
    EXPECT_LT(std::abs(frame[0]), 1e-6);
    EXPECT_LT(std::abs(frame[1]), 1e-6);

    c.grPeak = 5.0;
    c.reset();
    for (double s : { c.env, c.gr, c.allEnv, c.program, c.grPeak, c.lp[0], c.lp[1], c.dcIn[0],
                      c.dcIn[1], c.dcOut[0], c.dcOut[1] })
        EXPECT_EQ(s, 0.0);
    frame[0] = frame[1] = 0.0;
    c.process(frame, 2);
    EXPECT_EQ(frame[0], 0.0);
    EXPECT_EQ(frame[1], 0.0);
}

TEST(RuxoCompressor, ColourCurvePassesZeroWithUnitSlope)
{
    for (double d : { 1e-4, 0.015, 0.5 })
    {
        EXPECT_NEAR(ruxo::Compressor::ruxoColour(0.0, d), 0.0, 1e-15);
        const double h = 1e-6;
        const double slope =
            (ruxo::Compressor::ruxoColour(h, d) - ruxo::Compressor::ruxoColour(-h, d)) / (2 * h);
        EXPECT_NEAR(slope, 1.0, 1e-6);
    }
    // Drive compresses positive peaks harder than negative ones (the bias).
    EXPECT_LT(ruxo::Compressor::ruxoColour(0.5, 0.5), -ruxo::Compressor::ruxoColour(-0.5, 0.5));
}

namespace
{
bool sameDouble(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

// A programme that moves every follower: noise in level steps from quiet to
// far over the curve, full-scale bursts, and a few bad samples.
std::vector<double> busyProgramme(int frames)
{
    std::vector<double> out(static_cast<size_t>(2 * frames));
    std::uint32_t seed = 99u;
    const double levels[] = { 0.02, 0.5, 0.08, 1.0, 0.005, 0.3 };
    for (int k = 0; k < frames; ++k)
    {
        seed = seed * 1664525u + 1013904223u;
        const double w = static_cast<std::int32_t>(seed) * (1.0 / 2147483648.0);
        const double lvl = levels[(k / 700) % 6];
        double l = w * lvl;
        double r = -0.7 * w * lvl + 0.1 * std::sin(0.01 * k);
        if (k % 2900 < 60)
            l = r = (k / 10) % 2 ? 1.0 : -1.0;
        if (k == 1234)
            l = std::numeric_limits<double>::quiet_NaN();
        if (k == 2345)
            r = std::numeric_limits<double>::infinity();
        if (k == 3456)
            l = 1e308;
        out[static_cast<size_t>(2 * k)] = l;
        out[static_cast<size_t>(2 * k + 1)] = r;
    }
    return out;
}
} // namespace

// The block path gives the frame-by-frame results to the bit, whatever the
// run lengths, channel count, ratio and release law, also while parameters
// move between blocks (smoothing, new release coefficient).
TEST(RuxoCompressor, BlockMatchesFrameByFrame)
{
    struct Case
    {
        int ratio;
        ruxo::ReleaseLaw law;
        int channels;
        double inputDb;
        double fs;
    };
    // At 300 Hz the faster release takes the general exponential.
    const Case cases[] = {
        { 0, ruxo::ReleaseLaw::Power, 2, 10.0, 48000.0 }, { 4, ruxo::ReleaseLaw::Power, 2, 20.0, 48000.0 },
        { 2, ruxo::ReleaseLaw::Divide, 2, 30.0, 48000.0 }, { 4, ruxo::ReleaseLaw::Divide, 2, 0.0, 48000.0 },
        { 1, ruxo::ReleaseLaw::Power, 1, 15.0, 48000.0 }, { 3, ruxo::ReleaseLaw::Divide, 1, 25.0, 48000.0 },
        { 0, ruxo::ReleaseLaw::Power, 2, 20.0, 300.0 },
    };
    const int frames = 9000;
    const auto programme = busyProgramme(frames);
    const int runs[] = { 1, 2, 7, 31, 32, 33, 64, 100, 512, 5 };

    for (const auto& tc : cases)
    {
        SCOPED_TRACE(testing::Message() << "ratio " << tc.ratio << " law " << int(tc.law) << " channels "
                                        << tc.channels);
        auto byFrame = makeComp(tc.fs, tc.inputDb, 5.0, 4.0, tc.ratio, tc.law);
        auto byBlock = makeComp(tc.fs, tc.inputDb, 5.0, 4.0, tc.ratio, tc.law);

        std::vector<double> a = programme, b = programme;
        int start = 0;
        for (int block = 0; start < frames; ++block)
        {
            const int n = std::min(runs[block % 10], frames - start);
            // Every few blocks the dials move: input, output and mix glide,
            // the release coefficient changes.
            if (block % 9 == 4)
            {
                const double shift = (block % 2 == 0 ? 3.0 : -3.0);
                for (auto* c : { &byFrame, &byBlock })
                    c->setParams(tc.inputDb + shift, shift, 5.0, block % 4 == 0 ? 2.5 : 6.0, tc.ratio,
                                 block % 4 == 0 ? 0.6 : 1.0, true);
            }
            for (int k = start; k < start + n; ++k)
                byFrame.process(a.data() + 2 * k, tc.channels);
            byBlock.process(b.data() + 2 * start, n, tc.channels);
            start += n;
        }

        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_TRUE(sameDouble(a[i], b[i])) << "sample " << i << ": " << a[i] << " vs " << b[i];
        for (auto [x, y] : { std::pair { byFrame.env, byBlock.env }, { byFrame.gr, byBlock.gr },
                             { byFrame.allEnv, byBlock.allEnv }, { byFrame.program, byBlock.program },
                             { byFrame.grPeak, byBlock.grPeak }, { byFrame.lp[0], byBlock.lp[0] },
                             { byFrame.lp[1], byBlock.lp[1] }, { byFrame.dcOut[0], byBlock.dcOut[0] },
                             { byFrame.dcOut[1], byBlock.dcOut[1] }, { byFrame.dcIn[1], byBlock.dcIn[1] } })
            EXPECT_TRUE(sameDouble(x, y)) << x << " vs " << y;
        EXPECT_GT(byFrame.grPeak, 10.0);
    }
}

