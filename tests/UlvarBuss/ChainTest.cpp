#include "MasterChain.h"
#include "StereoField.h"

#include "meq/Cookbook.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr double kPi = 3.14159265358979323846;

// A chain with only the stages a test asks for: everything after the
// compressor neutral, the compressor fast to settle.
ulvar::Params quiet()
{
    ulvar::Params p;
    p.attack = 20.0;
    p.release = 0.1;
    return p;
}

ulvar::Processor prepared (const ulvar::Params& p, double rate = kRate)
{
    ulvar::Processor chain;
    chain.setParams (p);
    chain.prepare (rate);
    return chain;
}

// Runs n frames of a constant stereo value; returns the last frame.
std::pair<double, double> hold (ulvar::Processor& chain, double l, double r, int n, int channels = 2)
{
    double frame[2] = { l, r };
    for (int i = 0; i < n; ++i)
    {
        frame[0] = l;
        frame[1] = r;
        chain.process (frame, channels);
    }
    return { frame[0], frame[1] };
}

double dbToGain (double db) { return std::pow (10.0, db / 20.0); }

// A DC level whose RMS detector reads `db` dBFS (the detector scales the RMS by sqrt 2).
double dcForDetector (double db) { return dbToGain (db) / std::sqrt (2.0); }

double feedForwardLaw (double over, double ratio)
{
    const double s = 1.0 - 1.0 / ratio;
    if (over <= -3.0) return 0.0;
    if (over >= 3.0) return std::min (40.0, s * over);
    return std::min (40.0, s * (over + 3.0) * (over + 3.0) / 12.0);
}
} // namespace

// The static curve: a steady detector level settles at the law's gain
// reduction, and the output carries exactly that reduction.
TEST (UlvarChain, FeedForwardStaticCurve)
{
    struct Case { double ratio, over; };
    const Case cases[] = { { 4.0, -10.0 }, { 4.0, -2.0 }, { 4.0, 0.0 }, { 4.0, 2.0 }, { 4.0, 10.0 },
                           { 4.0, 30.0 }, { 1.0, 20.0 }, { 0.5, 20.0 }, { 40.0, 60.0 }, { 80.0, 60.0 } };
    for (const auto& c : cases)
    {
        auto p = quiet();
        p.ratio = c.ratio;
        auto chain = prepared (p);
        const double x = dcForDetector (-18.0 + c.over);
        const auto [l, r] = hold (chain, x, x, 3 * (int) kRate);
        const double expected = feedForwardLaw (c.over, std::clamp (c.ratio, 1.0, 40.0));
        EXPECT_NEAR (chain.gainReduction (0), expected, 1e-6) << c.ratio << " " << c.over;
        EXPECT_NEAR (chain.gainReduction (1), expected, 1e-6);
        EXPECT_NEAR (l, x * dbToGain (-expected), 1e-9);
        EXPECT_NEAR (r, l, 1e-15);
    }
}

// The feedback law reads the compressed signal; outside its knee it settles at
// the same reduction as the feed-forward law, and never above 40 dB.
TEST (UlvarChain, FeedbackAgreesWithFeedForwardOutsideTheKnee)
{
    struct Case { double ratio, over, expected; };
    const Case cases[] = { { 4.0, 10.0, 7.5 }, { 4.0, 24.0, 18.0 }, { 2.0, 12.0, 6.0 },
                           { 1.0, 20.0, 0.0 }, { 4.0, -3.0, 0.0 }, { 40.0, 80.0, 40.0 } };
    for (const auto& c : cases)
    {
        auto p = quiet();
        p.feedback = true;
        p.ratio = c.ratio;
        auto chain = prepared (p);
        const double x = dcForDetector (-18.0 + c.over);
        hold (chain, x, x, 4 * (int) kRate);
        EXPECT_NEAR (chain.gainReduction (0), c.expected, 1e-3) << c.ratio << " " << c.over;
    }

    // The smoothing coefficient is capped at 1.2 / ratio: one frame of a
    // huge step at ratio 40 moves the reduction by at most 3 % of the way.
    auto p = quiet();
    p.feedback = true;
    p.fast = true;
    p.ratio = 40.0;
    auto chain = prepared (p);
    hold (chain, 1.0, 1.0, 1);   // the detector reads the previous output
    hold (chain, 1.0, 1.0, 1);
    EXPECT_GT (chain.gainReduction (0), 0.0);
    EXPECT_LE (chain.gainReduction (0), 0.03 * 40.0 + 1e-9);
}

TEST (UlvarChain, DetectionModes)
{
    // Mid/Side on a mono signal: only the mid detector works, L and R stay equal.
    {
        auto p = quiet();
        p.mode = 2;
        p.ratio = 4.0;
        auto chain = prepared (p);
        const double x = dcForDetector (-8.0);
        const auto [l, r] = hold (chain, x, x, 2 * (int) kRate);
        EXPECT_NEAR (chain.gainReduction (0), 7.5, 1e-6);
        EXPECT_EQ (chain.gainReduction (1), 0.0);
        EXPECT_DOUBLE_EQ (l, r);
        EXPECT_NEAR (l, x * dbToGain (-7.5), 1e-9);
    }
    // Stereo links the channels to the louder one; Dual keeps them apart.
    for (int mode : { 0, 1 })
    {
        auto p = quiet();
        p.mode = mode;
        auto chain = prepared (p);
        hold (chain, dcForDetector (-8.0), dcForDetector (-30.0), 2 * (int) kRate);
        EXPECT_NEAR (chain.gainReduction (0), 5.0, 1e-6) << mode;
        EXPECT_NEAR (chain.gainReduction (1), mode == 0 ? 5.0 : 0.0, 1e-6) << mode;
    }
    // Fast mode sees a single click at its peak and reacts in 0.1 ms; the RMS
    // detector alone barely notices it.
    for (bool fast : { false, true })
    {
        auto p = quiet();
        p.fast = fast;
        auto chain = prepared (p);
        hold (chain, 1.0, 1.0, 1);
        if (fast)
            EXPECT_NEAR (chain.gainReduction (0), 9.0 * (1.0 - std::exp (-1.0 / (0.0001 * kRate))), 1e-9);
        else
            EXPECT_EQ (chain.gainReduction (0), 0.0);
    }
}

// Switched off, the compressor fades out; once the mix is gone the detector
// stops and its reduction freezes until it is switched on again.
TEST (UlvarChain, CompressorOffFreezesAfterTheFade)
{
    auto p = quiet();
    auto chain = prepared (p);
    const double hot = dcForDetector (-8.0);
    hold (chain, hot, hot, (int) kRate);
    const double settled = chain.gainReduction (0);
    ASSERT_NEAR (settled, 5.0, 1e-6);

    p.compOn = false;
    chain.setParams (p);
    hold (chain, 0.0, 0.0, (int) (0.2 * kRate));
    EXPECT_LT (chain.gainReduction (0), settled);   // still running while the mix fades
    hold (chain, 0.0, 0.0, (int) (0.2 * kRate));   // the mix is below 1e-6 after about 0.28 s
    const double atFreeze = chain.gainReduction (0);
    const auto [l, r] = hold (chain, 0.3, -0.3, (int) kRate);
    EXPECT_EQ (chain.gainReduction (0), atFreeze);
    EXPECT_NEAR (l, 0.3, 1e-12);
    EXPECT_NEAR (r, -0.3, 1e-12);

    p.compOn = true;
    chain.setParams (p);
    hold (chain, 0.0, 0.0, 1);
    EXPECT_LT (std::abs (chain.gainReduction (0) - atFreeze), 0.01);
}

// Blend 0: the output is the compressor's input, the reduction still metered.
TEST (UlvarChain, BlendZeroKeepsMetering)
{
    auto p = quiet();
    p.blend = 0.0;
    auto chain = prepared (p);
    const double x = dcForDetector (-8.0);
    const auto [l, r] = hold (chain, x, x, (int) kRate);
    EXPECT_NEAR (l, x, 1e-15);
    EXPECT_NEAR (chain.grCompMax, 5.0, 1e-6);
}

// The transformer against its shapers, its tone section and its DC blocker.
TEST (UlvarChain, TransformerColours)
{
    for (int colour : { 1, 2 })
        for (double texture : { 0.0, 5.0, 10.0 })
        {
            auto p = quiet();
            p.compOn = false;
            p.colour = colour;
            p.texture = texture;
            auto chain = prepared (p);

            const double t = texture / 10.0;
            const double drive = 0.15 + 2.2 * t;
            meq::Biquad tone;
            if (colour == 1)
                meq::designShelf (tone, true, 9000.0, kRate, 0.7071, 0.8 * t);
            else
                meq::designPeak (tone, 110.0, kRate, 0.7, t);
            const double pole = std::exp (-2.0 * kPi * 6.0 / kRate);
            const double kLow = 1.0 - std::exp (-2.0 * kPi * 250.0 / kRate);
            double low = 0.0, dcX = 0.0, dcY = 0.0;

            for (int i = 0; i < 2000; ++i)
            {
                const double x = 0.9 * std::sin (2.0 * kPi * 80.0 * i / kRate) + 0.3 * std::sin (2.0 * kPi * 3100.0 * i / kRate);
                double v;
                if (colour == 1)
                {
                    const double k = 0.55 * drive;
                    v = (std::tanh (k * x + 0.08) - std::tanh (0.08)) / ((1.0 - std::pow (std::tanh (0.08), 2)) * k);
                }
                else
                {
                    const double k = 0.9 * drive;
                    low += (x - low) * kLow;
                    v = (x - low) + (std::tanh (k * low + 0.12) - std::tanh (0.12)) / ((1.0 - std::pow (std::tanh (0.12), 2)) * k);
                }
                v = tone.process (v);
                const double expected = v - dcX + pole * dcY;
                dcX = v;
                dcY = expected;

                double frame[2] = { x, x };
                chain.process (frame, 2);
                ASSERT_NEAR (frame[0], expected, 1e-12) << colour << " " << texture << " " << i;
                ASSERT_EQ (frame[1], frame[0]);
            }
        }

    // Off passes a DC offset; Blue and Red block it.
    for (int colour : { 0, 1, 2 })
    {
        auto p = quiet();
        p.compOn = false;
        p.colour = colour;
        auto chain = prepared (p);
        const auto [l, r] = hold (chain, 0.1, 0.1, (int) kRate);
        EXPECT_NEAR (l, colour == 0 ? 0.1 : 0.0, 1e-6) << colour;
    }
}

TEST (UlvarChain, LimiterHoldsTheCeiling)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        auto p = quiet();
        p.compOn = false;
        p.limitOn = true;
        p.limit = -1.0;
        auto chain = prepared (p, rate);
        const double ceiling = dbToGain (-1.0);
        double most = 0.0;
        for (int i = 0; i < (int) rate; ++i)
        {
            const double x = ((i / 40) % 2 == 0) ? 2.0 : -2.0;   // +6 dBFS square wave
            double frame[2] = { x, -x };
            chain.process (frame, 2);
            most = std::max ({ most, std::abs (frame[0]), std::abs (frame[1]) });
        }
        EXPECT_LE (most, ceiling);
        EXPECT_GT (most, 0.9 * ceiling);
        EXPECT_GT (chain.grLimMax, 6.0);
    }

    // Below the clipper's knee and the ceiling nothing changes.
    auto p = quiet();
    p.compOn = false;
    p.limitOn = true;
    auto chain = prepared (p);
    for (int i = 0; i < 4800; ++i)
    {
        const double x = 0.7 * std::sin (0.01 * i);
        double frame[2] = { x, 0.5 * x };
        chain.process (frame, 2);
        ASSERT_NEAR (frame[0], x, 1e-15);
        ASSERT_NEAR (frame[1], 0.5 * x, 1e-15);
    }
    EXPECT_EQ (chain.grLimMax, 0.0);
}

// The field placed first feeds the compressor a mono signal (width 0): both
// detectors agree. Placed last, Dual mode compresses the hot left alone.
TEST (UlvarChain, FieldBeforeOrAfterTheCompressor)
{
    for (bool pre : { false, true })
    {
        auto p = quiet();
        p.mode = 1;
        p.width = 0.0;
        p.fieldPre = pre;
        auto chain = prepared (p);
        // Until the width has glided to 0 the detectors differ: give the
        // release time to even them out.
        const auto [l, r] = hold (chain, dcForDetector (-2.0), 0.0, 4 * (int) kRate);
        EXPECT_NEAR (l, r, 1e-12);
        if (pre)
            EXPECT_NEAR (chain.gainReduction (0), chain.gainReduction (1), 1e-9);
        else
            EXPECT_GT (chain.gainReduction (0), chain.gainReduction (1) + 5.0);
    }
}

// Switched off, the output glides back to the untouched input.
TEST (UlvarChain, OffReturnsTheInput)
{
    auto p = quiet();
    p.colour = 2;
    p.limitOn = true;
    p.limit = -6.0;
    p.width = 0.3;
    p.output = 6.0;
    auto chain = prepared (p);
    hold (chain, 0.8, -0.2, (int) kRate);

    p.on = false;
    chain.setParams (p);
    const auto [l, r] = hold (chain, 0.8, -0.2, (int) kRate);
    EXPECT_NEAR (l, 0.8, 1e-9);
    EXPECT_NEAR (r, -0.2, 1e-9);
}

// A non-finite input enters as 0: the frame and everything after it are what
// a 0 sample would have given, so no state keeps the bad value.
TEST (UlvarChain, NonFiniteInputEntersAsZero)
{
    auto p = quiet();
    p.colour = 1;
    p.limitOn = true;
    p.feedback = true;
    p.scHpf = true;
    p.widthBand = 1;
    p.width = 0.5;
    for (double bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity() })
    {
        auto chain = prepared (p);
        auto reference = prepared (p);
        for (int i = 0; i < 2000; ++i)
        {
            const double x = 0.5 * std::sin (0.02 * i);
            double a[2] = { i == 1000 ? bad : x, i == 1000 ? bad : -x };
            double b[2] = { i == 1000 ? 0.0 : x, i == 1000 ? 0.0 : -x };
            chain.process (a, 2);
            reference.process (b, 2);
            ASSERT_EQ (a[0], b[0]) << i;
            ASSERT_EQ (a[1], b[1]) << i;
        }
        EXPECT_GT (chain.gainReduction (0), 0.0);
    }
}

// --- Stereo field ------------------------------------------------------------

TEST (UlvarField, ScalarWidthAndDepth)
{
    struct Case { double width, depth, left, right; };
    const double l = 0.7, r = 0.1;   // mid 0.4, side 0.3
    const Case cases[] = { { 1.0, 1.0, l, r },           { 0.0, 1.0, 0.4, 0.4 },   { 0.0, 0.5, 0.2, 0.2 },
                           { 1.0, 0.0, 0.3, -0.3 },      { 2.0, 1.0, 1.0, -0.2 } };
    for (const auto& c : cases)
    {
        ulvar::StereoField field;
        field.setTargets (0, 0, c.width, c.depth);
        field.prepare (kRate);
        double a = 0.0, b = 0.0;
        for (int i = 0; i < (int) kRate; ++i)
        {
            a = l;
            b = r;
            field.process (a, b);
        }
        EXPECT_NEAR (a, c.left, 1e-12) << c.width << " " << c.depth;
        EXPECT_NEAR (b, c.right, 1e-12) << c.width << " " << c.depth;
    }
}

TEST (UlvarField, BandFilters)
{
    auto gainDb = [] (const ulvar::Biquad& s, double f) { return 20.0 * std::log10 (s.magnitude (f)); };
    const double rate = meq::Biquad::kMagnitudeRate;
    struct Case { int band; double amount, freq, db; };
    const Case cases[] = {
        { 1, 0.0, 2.0, -30.46 },  { 1, 0.0, 5000.0, 0.0 },  { 1, 2.0, 20.0, 6.02 },
        { 2, 2.0, 500.0, 6.02 },   { 2, 0.5, 500.0, -6.02 }, { 2, 2.0, 15000.0, 0.0 },
        { 3, 1.5, 2500.0, 3.52 },  { 4, 0.0, 45000.0, -30.46 }, { 4, 2.0, 40.0, 0.0 },
        { 1, 1.0, 150.0, 0.0 },    { 0, 0.0, 1000.0, 0.0 },  { 7, 0.0, 1000.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        ulvar::Biquad s;
        s.z1 = 0.25;
        ulvar::StereoField::bandFilter (s, rate, c.band, c.amount);
        EXPECT_NEAR (gainDb (s, c.freq), c.db, 0.05) << c.band << " " << c.amount << " " << c.freq;
        EXPECT_EQ (s.z1, 0.25);   // a redesign keeps the running state
    }
}

// Returning from a band to Full glides the factor from unity in 30 ms.
TEST (UlvarField, BandBackToFullGlides)
{
    ulvar::StereoField field;
    field.setTargets (1, 0, 0.5, 1.0);
    field.prepare (kRate);
    double a = 0.0, b = 0.0;
    for (int i = 0; i < 4800; ++i)
        field.process (a = 0.5, b = -0.5);
    EXPECT_NEAR (field.widthS, 1.0, 1e-12);

    field.setTargets (0, 0, 0.5, 1.0);
    const int n = (int) (0.03 * kRate);
    for (int i = 0; i < n; ++i)
        field.process (a = 0.5, b = -0.5);
    EXPECT_NEAR (field.widthS, 0.5 + 0.5 * std::exp (-1.0), 1e-4);
}
