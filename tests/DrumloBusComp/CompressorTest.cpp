#include "Compressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace
{
constexpr double kFs = 48000.0;
constexpr double kPi = 3.14159265358979323846;

buscomp::Compressor make (const buscomp::Params& p, double fs = kFs)
{
    buscomp::Compressor c;
    c.setParams (p);
    c.prepare (fs);
    c.setParams (p);
    return c;
}

// Amplitude of the component at `freq` in x (a whole number of cycles).
double amplitudeAt (const std::vector<double>& x, double freq, double fs)
{
    std::complex<double> sum = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
        sum += x[i] * std::polar (1.0, -2.0 * kPi * freq * (double) i / fs);
    return 2.0 * std::abs (sum) / (double) x.size();
}

double mean (const std::vector<double>& x)
{
    double s = 0.0;
    for (double v : x)
        s += v;
    return s / (double) x.size();
}

// Runs a stereo sine of amplitude a for `seconds`, then returns one second of
// the left output.
std::vector<double> sineOut (buscomp::Compressor& c, double a, double freq, double seconds)
{
    std::vector<double> out;
    const int n = (int) (seconds * kFs);
    for (int i = 0; i < n + (int) kFs; ++i)
    {
        const double x = a * std::sin (2.0 * kPi * freq * i / kFs);
        double frame[2] = { x, x };
        c.process (frame, 2);
        if (i >= n)
            out.push_back (frame[0]);
    }
    return out;
}
} // namespace

TEST (BusCompressor, StaticCurvePerRatio)
{
    struct Case
    {
        int ratio;
        double over, gr;
    };
    const Case cases[] = {
        { 1, 0.0, 0.28125 },      { 1, -1.5, 0.0 },         { 1, -1.4, 0.75 * 0.01 / 6.0 },
        { 0, 0.0, 0.265165 },     { 2, 0.0, 0.213454 },     { 0, 10.0, 5.0 },
        { 1, 10.0, 7.5 },         { 2, 10.0, 9.0 },         { 2, 0.9487, 0.9 * 0.9487 },
        { 7, 10.0, 9.0 },         { -3, 10.0, 5.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (buscomp::Compressor::staticCurve (c.over, c.ratio), c.gr, 1e-5) << c.ratio << " " << c.over;
}

// 2:1 at threshold 0, no filter: a constant 0.5 (-6.02 dBFS, 11.98 dB over)
// settles at 5.9897 dB, and the DC blocker takes the constant output to 0.
TEST (BusCompressor, ConstantInputSettlesOnTheCurve)
{
    buscomp::Params p;
    p.ratioIndex = 0;
    p.releaseIndex = 1;
    auto c = make (p);
    double last[2] = { 1.0, 1.0 };
    for (int i = 0; i < 10 * (int) kFs; ++i)
    {
        double frame[2] = { 0.5, 0.5 };
        c.process (frame, 2);
        last[0] = frame[0];
        last[1] = frame[1];
    }
    EXPECT_NEAR (c.getGr(), 5.9897, 1e-3);
    EXPECT_NEAR (last[0], 0.0, 1e-3);
    EXPECT_EQ (last[0], last[1]);
}

// The colour: a sine 2 dB under the threshold (no reduction) leaves with a
// second harmonic of k A^2 / 2 = 0.00002 and no DC; under reduction k grows
// with it.
TEST (BusCompressor, SecondHarmonicFollowsGainReduction)
{
    buscomp::Params p;
    auto quiet = make (p);
    const auto out = sineOut (quiet, 0.1, 1000.0, 1.0);
    EXPECT_EQ (quiet.getGr(), 0.0);
    EXPECT_NEAR (amplitudeAt (out, 1000.0, kFs), 0.1, 1e-3);
    EXPECT_NEAR (amplitudeAt (out, 2000.0, kFs), 0.00002, 2e-6);
    EXPECT_NEAR (mean (out), 0.0, 1e-6);

    p.thresholdDb = -15.0;
    p.ratioIndex = 2;
    p.attackIndex = 0;
    p.releaseIndex = 3;
    auto loud = make (p);
    const auto hot = sineOut (loud, 0.5, 1000.0, 2.0);
    const double gr = loud.getGr();
    ASSERT_GT (gr, 10.0);
    const double g = std::pow (10.0, -gr / 20.0);
    const double k = 0.004 + 0.0008 * gr;
    const double a = 0.5 * g;
    EXPECT_NEAR (amplitudeAt (hot, 2000.0, kFs), k * a * a / 2.0, 0.1 * k * a * a / 2.0);
}

// Make-up lifts the wet signal; Mix 0 after the glide gives the input back.
TEST (BusCompressor, MakeUpAndMix)
{
    buscomp::Params p;
    p.makeupDb = 6.0;
    auto lifted = make (p);
    const auto out = sineOut (lifted, 0.01, 1000.0, 0.5);
    EXPECT_NEAR (amplitudeAt (out, 1000.0, kFs), 0.01 * std::pow (10.0, 0.3), 2e-5);

    p.mix = 0.0;
    auto dry = make (p);
    double worst = 0.0;
    for (int i = 0; i < (int) kFs; ++i)
    {
        const double x = 0.3 * std::sin (0.05 * i);
        double frame[2] = { x, -x };
        dry.process (frame, 2);
        worst = std::max (worst, std::abs (frame[0] - x));
    }
    EXPECT_LT (worst, 1e-12);
}

// Comp In off gives the dry input at once while the detector keeps working;
// on again, the wet share glides in from 0.
TEST (BusCompressor, CompInCutsAtOnceAndFadesIn)
{
    buscomp::Params p;
    p.thresholdDb = -15.0;
    auto c = make (p);
    sineOut (c, 0.5, 200.0, 0.5);
    p.compIn = false;
    c.setParams (p);
    for (int i = 0; i < 4800; ++i)
    {
        const double x = 0.5 * std::sin (2.0 * kPi * 200.0 * i / kFs);
        double frame[2] = { x, x };
        c.process (frame, 2);
        ASSERT_EQ (frame[0], x);
    }
    EXPECT_GT (c.getGr(), 3.0);
    EXPECT_LT (c.getSmoothMix(), 0.1);

    p.compIn = true;
    c.setParams (p);
    const double before = c.getSmoothMix();
    double frame[2] = { 0.1, 0.1 };
    c.process (frame, 2);
    const double coef = 1.0 - std::exp (-1.0 / (0.02 * kFs));
    EXPECT_NEAR (c.getSmoothMix(), before + (1.0 - before) * coef, 1e-12);
}

// One detector for both channels: a left-only signal reduces as much as the
// same signal in mono, and a mono call reads channel 0 only.
TEST (BusCompressor, StereoLink)
{
    buscomp::Params p;
    p.thresholdDb = -10.0;
    auto stereo = make (p);
    auto mono = make (p);
    for (int i = 0; i < (int) kFs; ++i)
    {
        const double x = 0.6 * std::sin (0.02 * i);
        double s[2] = { x, 0.0 };
        double m[2] = { x, 123.0 };
        stereo.process (s, 2);
        mono.process (m, 1);
        ASSERT_EQ (stereo.getGr(), mono.getGr());
        ASSERT_EQ (m[1], 123.0);
    }
    EXPECT_GT (stereo.getGr(), 1.0);
}

// The detector high-pass: a 30 Hz tone is reduced far less with the filter at
// 200 Hz; the filter tracks a new frequency and turns off at 0.
TEST (BusCompressor, SidechainHighPass)
{
    auto settled = [] (double hpf)
    {
        buscomp::Params p;
        p.thresholdDb = -15.0;
        p.hpfHz = hpf;
        auto c = make (p);
        sineOut (c, 0.5, 30.0, 1.0);
        return c.getGr();
    };
    const double open = settled (0.0);
    const double filtered = settled (200.0);
    EXPECT_GT (open, 8.0);
    EXPECT_LT (filtered, open - 8.0);

    buscomp::Params p;
    auto c = make (p);
    EXPECT_EQ (c.getFilterHz(), 0.0);
    p.hpfHz = 20.0;
    c.setParams (p);
    EXPECT_EQ (c.getFilterHz(), 20.0);
    p.hpfHz = 20.005;
    c.setParams (p);
    EXPECT_EQ (c.getFilterHz(), 20.0);
    p.hpfHz = 0.0;
    c.setParams (p);
    EXPECT_EQ (c.getFilterHz(), 0.0);
}

// Auto release: after a short burst the reduction recovers on the 80 ms path;
// after seconds of steady compression the slow follower holds it up.
TEST (BusCompressor, AutoReleaseDependsOnTheProgramme)
{
    auto recovery = [] (double burstSeconds)
    {
        buscomp::Params p;
        p.thresholdDb = -15.0;
        p.attackIndex = 0;
        auto c = make (p);
        for (int i = 0; i < (int) (burstSeconds * kFs); ++i)
        {
            const double x = 0.7 * std::sin (2.0 * kPi * 1000.0 * i / kFs);
            double frame[2] = { x, x };
            c.process (frame, 2);
        }
        const double start = c.getGr();
        for (int i = 0; i < (int) (0.3 * kFs); ++i)
        {
            double frame[2] = { 0.0, 0.0 };
            c.process (frame, 2);
        }
        return c.getGr() / start;
    };
    const double afterBurst = recovery (0.05);
    const double afterSteady = recovery (8.0);
    EXPECT_LT (afterBurst, 0.1);
    EXPECT_GT (afterSteady, 0.5);
}

// A non-finite input sample counts as 0 for every state: the compressor goes
// on exactly as one given 0 there.
TEST (BusCompressor, NonFiniteInputIsFedAsZero)
{
    buscomp::Params p;
    p.thresholdDb = -12.0;
    p.hpfHz = 120.0;
    auto hit = make (p);
    auto clean = make (p);
    for (int i = 0; i < 9600; ++i)
    {
        const double x = 0.4 * std::sin (0.013 * i);
        const double bad = i % 2 ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
        double a[2] = { i == 500 || i == 501 ? bad : x, x };
        double b[2] = { i == 500 || i == 501 ? 0.0 : x, x };
        hit.process (a, 2);
        clean.process (b, 2);
        ASSERT_EQ (a[0], b[0]) << i;
        ASSERT_EQ (a[1], b[1]) << i;
    }
}
