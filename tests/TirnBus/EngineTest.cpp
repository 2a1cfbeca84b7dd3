#include "Engine.h"

#include "meq/Cookbook.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
tirn::Engine::Targets targets (double amount)
{
    tirn::Engine::Targets t;
    t.amount = amount;
    return t;
}

// The 150 Hz / 3.5 kHz Linkwitz-Riley recombination built from the textbook
// sections: low band through the 3.5 kHz all-pass, plus mid and high.
struct Recombination
{
    meq::Biquad lp150[2], hp150[2], lp3k5[2], hp3k5[2], ap3k5;

    explicit Recombination (double fs)
    {
                for (int i = 0; i < 2; ++i)
        {
            meq::designLowPass (lp150[i], 150.0, fs, 1.41421356);
            meq::designHighPass (hp150[i], 150.0, fs, 1.41421356);
            meq::designLowPass (lp3k5[i], 3500.0, fs, 1.41421356);
            meq::designHighPass (hp3k5[i], 3500.0, fs, 1.41421356);
        }
        meq::designAllPass (ap3k5, 3500.0, fs, 1.41421356);
    }

    double process (double x)
    {
        const double lo = ap3k5.process (lp150[1].process (lp150[0].process (x)));
        const double up = hp150[1].process (hp150[0].process (x));
        return lo + lp3k5[1].process (lp3k5[0].process (up)) + hp3k5[1].process (hp3k5[0].process (up));
    }
};

std::vector<double> noise (int n, double level, unsigned seed)
{
    std::vector<double> v ((size_t) n);
    unsigned s = seed;
    for (auto& x : v)
    {
        s = s * 1664525u + 1013904223u;
        x = level * (static_cast<double> (s >> 8) / 8388608.0 - 1.0);
    }
    return v;
}
} // namespace

// Amount 0 at unity gains: the output is the input through the crossover's
// all-pass recombination, as late as the ring's delay (the look-ahead unless
// one longer is asked for), with no widening between the channels.
TEST (TirnEngine, AmountZeroIsTheCrossoverAllPass)
{
    struct Case
    {
        double fs;
        int lookahead, ringDelay, expectDelay;
    };
    for (const auto& tc : { Case { 48000.0, 0, 0, 0 }, Case { 96000.0, 144, 0, 144 }, Case { 176400.0, 265, 266, 266 },
                            Case { 96000.0, 144, 100, 144 } })
    {
        const double fs = tc.fs;
        const int lookahead = tc.lookahead;
        tirn::Engine engine;
        engine.prepare (fs, lookahead, targets (0.0), tc.ringDelay);
        EXPECT_EQ (engine.getDelay(), tc.expectDelay);
        Recombination left (fs), right (fs);

        const auto a = noise (20000, 0.1, 1);
        const auto b = noise (20000, 0.1, 2);
        const int delay = tc.expectDelay;
        std::vector<double> wantL, wantR;
        double worst = 0.0;
        for (size_t i = 0; i < a.size(); ++i)
        {
            wantL.push_back (left.process (a[i]));
            wantR.push_back (right.process (b[i]));
            double frame[2] = { a[i], b[i] };
            engine.process (frame, 2);
            const double expectL = (int) i >= delay ? wantL[i - (size_t) delay] : 0.0;
            const double expectR = (int) i >= delay ? wantR[i - (size_t) delay] : 0.0;
            worst = std::max ({ worst, std::abs (frame[0] - expectL), std::abs (frame[1] - expectR) });
            for (double gr : engine.bandGrDb)
                ASSERT_EQ (gr, 0.0);
        }
        EXPECT_LT (worst, 1e-12) << "look-ahead " << lookahead;
    }
}

// The Amount law on the low band: a DC level sits in the low band only, lifted
// by the tilt's low shelf (+1.5 dB per 100 %); the computed reduction follows
// the threshold, slope and soft knee of the Amount.
TEST (TirnEngine, AmountSetsThresholdSlopeAndKnee)
{
    struct Case
    {
        double amount;
        double overDb;  // detector level above the band threshold
        double expectGr;
    };
    const Case cases[] = {
        { 100.0, 10.0, (1.0 - 1.0 / 2.2) * 10.0 },
        { 200.0, 10.0, (1.0 - 1.0 / 3.4) * 10.0 },
        { 100.0, 0.0, (1.0 - 1.0 / 2.2) * 25.0 / 20.0 },
        { 50.0, 3.0, (1.0 - 1.0 / 1.6) * 64.0 / 20.0 },
        { 100.0, -6.0, 0.0 },
        { 0.0, 20.0, 0.0 },
    };
    const double fs = 48000.0;
    for (const auto& tc : cases)
    {
        const double a = tc.amount / 100.0;
        const double threshold = -13.0 - 2.0 * (a - 1.0);
        const double tilt = std::pow (10.0, 1.5 * a / 20.0);
        const double level = std::pow (10.0, (threshold + tc.overDb) / 20.0) / tilt;

        tirn::Engine engine;
        engine.prepare (fs, 0, targets (tc.amount));
        for (int i = 0; i < 4 * 48000; ++i)
        {
            double frame[2] = { level, level };
            engine.process (frame, 2);
        }
        EXPECT_NEAR (engine.bandGrDb[0], tc.expectGr, 1e-3) << tc.amount << " % at " << tc.overDb << " dB";
        EXPECT_NEAR (engine.bandGrDb[1], 0.0, 1e-9);
    }
}

// A hot input never leaves above -0.3 dBFS times the output gain, in a
// look-ahead engine as at the host rate; the meter reports the deepest
// reduction since it was last taken.
TEST (TirnEngine, LimiterHoldsTheCeiling)
{
    for (int lookahead : { 0, 144 })
        for (double outputDb : { 0.0, -6.0 })
        {
            auto t = targets (0.0);
            t.inputDb = 12.0;
            t.outputDb = outputDb;
            tirn::Engine engine;
            engine.prepare (lookahead > 0 ? 96000.0 : 48000.0, lookahead, t);
            const double ceiling = tirn::Engine::kCeiling * std::pow (10.0, outputDb / 20.0);
            double peak = 0.0;
            for (int i = 0; i < 48000; ++i)
            {
                const double x = 1.0 * std::sin (0.05 * i) + 0.5 * std::sin (0.31 * i);
                double frame[2] = { x, -x };
                engine.process (frame, 2);
                peak = std::max ({ peak, std::abs (frame[0]), std::abs (frame[1]) });
            }
            EXPECT_LE (peak, ceiling + 1e-12);
            EXPECT_GT (peak, 0.9 * ceiling);
            EXPECT_LT (engine.getLimiterGain(), 0.5);

            double bands[3];
            double limiter = 0.0;
            engine.takeMeters (bands, limiter);
            EXPECT_GT (limiter, -20.0 * std::log10 (engine.getLimiterGain()) - 1e-9);
            engine.takeMeters (bands, limiter);
            EXPECT_EQ (limiter, 0.0);
        }
}

// A non-finite input sample counts as 0: the engine goes on exactly as one
// given 0 there, instead of leaving NaN in its filters for good.
TEST (TirnEngine, NonFiniteInputIsFedAsZero)
{
    const auto x = noise (4000, 0.3, 3);
    for (double bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity() })
    {
        tirn::Engine hit, clean;
        hit.prepare (96000.0, 144, targets (150.0));
        clean.prepare (96000.0, 144, targets (150.0));
        for (size_t i = 0; i < x.size(); ++i)
        {
            double a[2] = { i == 1000 ? bad : x[i], x[i] };
            double b[2] = { i == 1000 ? 0.0 : x[i], x[i] };
            hit.process (a, 2);
            clean.process (b, 2);
            ASSERT_TRUE (std::isfinite (a[0]) && std::isfinite (a[1])) << i;
            ASSERT_EQ (a[0], b[0]) << i;
            ASSERT_EQ (a[1], b[1]) << i;
        }
    }
}

// Mono runs channel 0 alone and skips the widening, whose high-pass state
// stays: a stereo engine given identical channels (no side) matches it.
TEST (TirnEngine, MonoMatchesAStereoPairWithoutSide)
{
    tirn::Engine mono, stereo;
    mono.prepare (48000.0, 0, targets (120.0));
    stereo.prepare (48000.0, 0, targets (120.0));
    const auto x = noise (8000, 0.5, 4);
    for (double v : x)
    {
        double m[1] = { v };
        double s[2] = { v, v };
        mono.process (m, 1);
        stereo.process (s, 2);
        ASSERT_NEAR (m[0], s[0], 1e-12);
        ASSERT_NEAR (s[0], s[1], 1e-12);
    }
}

// The first frame after reset designs the filters from the current values;
// a target reaches the signal path only through the 30 ms glide.
TEST (TirnEngine, TargetsGlideAtTheControlTick)
{
    tirn::Engine engine;
    engine.prepare (48000.0, 0, targets (100.0));
    engine.target.outputDb = -20.0;
    double frame[2] = { 0.0, 0.0 };
    engine.process (frame, 2);
    const double k = 1.0 - std::pow (1.0 - (1.0 - std::exp (-1.0 / (0.03 * 48000.0))), 32);
    EXPECT_NEAR (engine.current.outputDb, -20.0 * k, 1e-12);
    for (int i = 1; i < 32; ++i)
        engine.process (frame, 2);
    EXPECT_NEAR (engine.current.outputDb, -20.0 * k, 1e-12);
    engine.process (frame, 2);
    EXPECT_NEAR (engine.current.outputDb, -20.0 * (1.0 - (1.0 - k) * (1.0 - k)), 1e-12);
}

// The saturation's tanh agrees with libm's to a few units of precision, from
// the series near 0 across its seam to the limits.
TEST (TirnEngine, TanhMatchesLibm)
{
    double worst = 0.0;
    for (double x = -40.0; x <= 40.0; x += 0.000731)
    {
        const double want = std::tanh (x);
        worst = std::max (worst, std::abs (tirn::tanhOf (x) - want) / std::max (std::abs (want), 1e-300));
    }
    for (double x : { 0.0, 1e-300, 1e-12, 0.1249999, 0.125, -0.125, 0.1250001 })
        worst = std::max (worst, std::abs (tirn::tanhOf (x) - std::tanh (x)) / std::max (std::abs (std::tanh (x)), 1e-300));
    EXPECT_LT (worst, 1e-14);
    EXPECT_EQ (tirn::tanhOf (0.0), 0.0);
    EXPECT_EQ (tirn::tanhOf (800.0), 1.0);
    EXPECT_EQ (tirn::tanhOf (-800.0), -1.0);
}
