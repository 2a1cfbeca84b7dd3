#include "FilterBank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;

double sectionDb (const obrel::Biquad& s, double f, double fs)
{
    const auto z1 = std::polar (1.0, -2.0 * kPi * f / fs);
    const auto h = (s.b0 + s.b1 * z1 + s.b2 * z1 * z1) / (1.0 + s.a1 * z1 + s.a2 * z1 * z1);
    return 20.0 * std::log10 (std::abs (h));
}

// The analogue prototype (G s + beta) / (s + beta) of the air shelf.
double prototypeDb (double airDb, double fa, double f)
{
    const double G = std::pow (10.0, airDb / 20.0);
    const double beta = std::sqrt (G) * 2.0 * kPi * fa;
    const double w = 2.0 * kPi * f;
    return 10.0 * std::log10 ((G * G * w * w + beta * beta) / (w * w + beta * beta));
}

struct Design
{
    obrel::Biquad s[6];
    Design (std::array<double, 5> gains, double airDb, double fa, double fs)
    {
        obrel::Processor::design (gains, airDb, fa, fs, s);
    }
};

obrel::Processor prepared (const obrel::Params& p, double fs = 48000.0)
{
    obrel::Processor eq;
    eq.target = p;
    eq.sampleRate = fs;
    eq.smoothCoef = 1.0 - std::exp (-16.0 / (0.03 * fs));
    eq.snapToTargets();
    eq.clearStates();
    return eq;
}
} // namespace

// Bells peak at their set gain at their centre, the shelf is flat at DC, half
// its gain at 2.5 kHz and its full gain at Nyquist, at both running rates.
TEST (ObrelDesign, BellsAndShelfAtTheirCorners)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
        for (double g : { -4.5, 6.0, 15.0 })
        {
            SCOPED_TRACE (fs);
            SCOPED_TRACE (g);
            const Design d ({ g, g, g, g, g }, 0.0, 10000.0, fs);
            const double centres[] = { 10.0, 40.0, 160.0, 650.0 };
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR (sectionDb (d.s[i], centres[i], fs), g, 1e-9);
            EXPECT_NEAR (sectionDb (d.s[4], 0.0, fs), 0.0, 1e-9);
            EXPECT_NEAR (sectionDb (d.s[4], 2500.0, fs), g / 2.0, 1e-9);
            EXPECT_NEAR (sectionDb (d.s[4], fs / 2.0, fs), g, 1e-9);
        }
}

// The air shelf: unity at DC, the prototype's gain at Nyquist and at its
// matching point, and close to the prototype in between.
TEST (ObrelDesign, AirShelfMatchesItsPrototype)
{
    struct Case
    {
        double fs, fa, db, maxError;
    };
    // The largest deviation below 0.45 fs, a little above what the design gives.
    const Case cases[] = { { 48000.0, 10000.0, 12.0, 0.36 }, { 48000.0, 2500.0, 20.0, 0.16 },
                           { 44100.0, 40000.0, 20.0, 0.38 }, { 96000.0, 10000.0, 12.0, 0.19 },
                           { 96000.0, 20000.0, 6.0, 0.19 },  { 48000.0, 5000.0, 1.0, 0.015 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fs);
        SCOPED_TRACE (c.fa);
        const Design d ({ 0, 0, 0, 0, 0 }, c.db, c.fa, c.fs);
        const auto& air = d.s[5];
        EXPECT_NEAR (sectionDb (air, 0.0, c.fs), 0.0, 1e-9);
        EXPECT_NEAR (sectionDb (air, c.fs / 2.0, c.fs), prototypeDb (c.db, c.fa, c.fs / 2.0), 1e-9);
        EXPECT_LT (std::abs (air.a1), 1.0);
        EXPECT_EQ (air.b2, 0.0);
        EXPECT_EQ (air.a2, 0.0);

        double r = 0.34 + 0.055 * std::log2 (c.fa / (0.9 * c.fs));
        r = std::clamp (r, 0.02, 0.45);
        EXPECT_NEAR (sectionDb (air, r * c.fs, c.fs), prototypeDb (c.db, c.fa, r * c.fs), 1e-9);

        for (double f = 20.0; f < 0.45 * c.fs; f *= 1.05)
            EXPECT_NEAR (sectionDb (air, f, c.fs), prototypeDb (c.db, c.fa, f), c.maxError) << f;
    }

    // 48 kHz, 10 kHz, 12 dB: within 0.05 dB of the prototype at the shelf frequency.
    const Design d48 ({ 0, 0, 0, 0, 0 }, 12.0, 10000.0, 48000.0);
    EXPECT_NEAR (sectionDb (d48.s[5], 10000.0, 48000.0), 6.0, 0.05);
    // 44.1 kHz with 40 kHz: Nyquist gain about 1.98 at 20 dB.
    const Design d44 ({ 0, 0, 0, 0, 0 }, 20.0, 40000.0, 44100.0);
    EXPECT_NEAR (std::pow (10.0, sectionDb (d44.s[5], 22050.0, 44100.0) / 20.0), 1.98, 0.01);

    // At 0 dB the section is a wire.
    const Design flat ({ 0, 0, 0, 0, 0 }, 0.0, 10000.0, 48000.0);
    EXPECT_DOUBLE_EQ (flat.s[5].a1, 0.0);
    EXPECT_DOUBLE_EQ (flat.s[5].b0, 1.0);
    EXPECT_DOUBLE_EQ (flat.s[5].b1, 0.0);
}

TEST (ObrelDesign, TargetMagnitude)
{
    obrel::Params p;
    for (double f : { 5.0, 100.0, 2500.0, 40000.0 })
        EXPECT_NEAR (obrel::Processor::targetMagnitudeDb (p, f), 0.0, 1e-9) << f;

    p.output = -12.0;
    p.on = false;  // the display shows the engaged response
    for (double f : { 5.0, 1000.0, 40000.0 })
        EXPECT_NEAR (obrel::Processor::targetMagnitudeDb (p, f), -12.0, 1e-9) << f;

    // Unclamped gains and the air shelf at its frequency, at the fixed design rate.
    obrel::Params q;
    q.gain[2] = 18.0;
    EXPECT_NEAR (obrel::Processor::targetMagnitudeDb (q, 160.0), 18.0, 0.05);
    obrel::Params a;
    a.air = 3;
    a.airGain = 12.0;
    EXPECT_NEAR (obrel::Processor::targetMagnitudeDb (a, 10000.0), 6.0, 0.02);
    EXPECT_NEAR (obrel::Processor::targetMagnitudeDb (a, 40000.0), prototypeDb (12.0, 10000.0, 40000.0), 0.05);
    a.air = 0;  // off: the gain plays no part
    EXPECT_NEAR (obrel::Processor::targetMagnitudeDb (a, 20000.0), 0.0, 1e-9);
}

// Flat settings, and a settled bypass, leave every sample bit-identical; a
// mono frame leaves its second entry alone.
TEST (ObrelBank, FlatAndBypassAreTransparent)
{
    std::mt19937 rng (5);
    std::uniform_real_distribution<double> u (-1.0, 1.0);

    auto flat = prepared ({});
    for (int i = 0; i < 2000; ++i)
    {
        double frame[2] = { u (rng), u (rng) };
        const double in[2] = { frame[0], frame[1] };
        flat.process (frame, 2);
        ASSERT_EQ (frame[0], in[0]);
        ASSERT_EQ (frame[1], in[1]);
    }

    obrel::Params loud;
    loud.gain = { { 6.0, -3.0, 9.0, 2.0, 12.0 } };
    loud.air = 4;
    loud.airGain = 10.0;
    loud.output = -6.0;
    auto eq = prepared (loud);
    for (int i = 0; i < 256; ++i)
    {
        double frame[2] = { u (rng), u (rng) };
        eq.process (frame, 2);
    }
    eq.target.on = false;
    double lastMix = eq.mix;
    int updates = 0;
    while (eq.mix != 0.0 && updates < 10000)
    {
        double frame[2] = { u (rng), 0.0 };
        eq.process (frame, 1);
        ASSERT_LE (eq.mix, lastMix);
        lastMix = eq.mix;
        ++updates;
    }
    ASSERT_EQ (eq.mix, 0.0);
    const auto frozen = eq.filters[0][4].z1;
    for (int i = 0; i < 500; ++i)
    {
        double frame[2] = { u (rng), 0.25 };
        const double in = frame[0];
        eq.process (frame, 1);
        ASSERT_EQ (frame[0], in);
        ASSERT_EQ (frame[1], 0.25);
    }
    EXPECT_EQ (eq.filters[0][4].z1, frozen);
}

TEST (ObrelBank, TargetsAreClamped)
{
    obrel::Params p;
    p.gain = { { 16.0, -9.0, 0.0, 0.0, 0.0 } };
    p.air = 2;
    p.airGain = 25.0;
    p.output = -20.0;
    auto eq = prepared (p);
    EXPECT_EQ (eq.gainDb[0], 15.0);
    EXPECT_EQ (eq.gainDb[1], -4.5);
    EXPECT_EQ (eq.airGainDb, 20.0);
    EXPECT_NEAR (std::exp (eq.airLogFreq), 5000.0, 1e-6);
    EXPECT_EQ (eq.outputDb, -20.0);
    EXPECT_TRUE (eq.active[0]);
    EXPECT_FALSE (eq.active[2]);

    p.airGain = -3.0;
    eq.target = p;
    eq.snapToTargets();
    EXPECT_EQ (eq.airGainDb, 0.0);
    EXPECT_FALSE (eq.active[5]);
}

// Turning the shelf off fades it out at its frequency, then skips it with its
// states cleared; turning it on again glides the frequency on a log scale.
TEST (ObrelBank, AirShelfFadesAndGlides)
{
    obrel::Params p;
    p.air = 3;
    p.airGain = 12.0;
    auto eq = prepared (p);
    double frame[2] = { 0.5, 0.5 };
    eq.process (frame, 2);
    ASSERT_TRUE (eq.active[5]);

    eq.target.air = 0;
    const double logF = eq.airLogFreq;
    double last = eq.airGainDb;
    for (int i = 0; i < 48000 && eq.active[5]; ++i)
    {
        frame[0] = frame[1] = 0.3 * std::sin (0.3 * i);
        eq.process (frame, 2);
        ASSERT_LE (eq.airGainDb, last);
        ASSERT_EQ (eq.airLogFreq, logF);
        last = eq.airGainDb;
    }
    ASSERT_FALSE (eq.active[5]);
    EXPECT_EQ (eq.filters[0][5].z1, 0.0);
    EXPECT_EQ (eq.filters[1][5].z1, 0.0);

    // A new bank starts at 10 kHz and glides down to 2.5 kHz through 5 kHz.
    obrel::Processor fresh = prepared ({});
    fresh.target.air = 1;
    fresh.target.airGain = 6.0;
    bool passed5k = false;
    double lastF = std::exp (fresh.airLogFreq);
    EXPECT_NEAR (lastF, 10000.0, 1e-6);
    for (int i = 0; i < 96000; ++i)
    {
        double f2[2] = { 0.0, 0.0 };
        fresh.process (f2, 2);
        const double f = std::exp (fresh.airLogFreq);
        ASSERT_LE (f, lastF + 1e-9);
        passed5k |= std::abs (f - 5000.0) < 100.0;
        lastF = f;
    }
    EXPECT_TRUE (passed5k);
    EXPECT_DOUBLE_EQ (std::exp (fresh.airLogFreq), 2500.0);
    EXPECT_EQ (fresh.airGainDb, 6.0);
}

// A non-finite sample leaves as it came; the states take 0, so the next
// sample is clean.
TEST (ObrelBank, NonFiniteSampleDoesNotPoisonStates)
{
    obrel::Params p;
    p.gain = { { 3.0, 3.0, 3.0, 3.0, 3.0 } };
    p.air = 4;
    p.airGain = 8.0;
    for (double bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity() })
    {
        auto eq = prepared (p);
        double frame[2] = { 0.1, 0.2 };
        eq.process (frame, 2);
        frame[0] = bad;
        frame[1] = 0.2;
        eq.process (frame, 2);
        EXPECT_FALSE (std::isfinite (frame[0]));
        EXPECT_TRUE (std::isfinite (frame[1]));
        for (int i = 0; i < 100; ++i)
        {
            frame[0] = frame[1] = 0.1;
            eq.process (frame, 2);
            ASSERT_TRUE (std::isfinite (frame[0]));
        }
        for (const auto& f : eq.filters[0])
            EXPECT_TRUE (std::isfinite (f.z1) && std::isfinite (f.z2));
    }
}

// processBlock gives what process() gives frame by frame, bit for bit, as
// floats with a non-finite result written as 0: through glides, sections
// switching in and out, the on switch, non-finite input, odd block sizes
// and a mono bus.
TEST (ObrelBank, BlockMatchesFrameByFrame)
{
    obrel::Params start;
    start.gain = { { 3.0, -2.0, 4.0, 1.5, 6.0 } };
    start.air = 3;
    start.airGain = 8.0;
    start.output = -3.0;

    obrel::Params bands = start;
    bands.gain = { { 0.0, 15.0, -4.5, 0.0, 0.0 } };
    obrel::Params noAir = start;
    noAir.air = 0;
    obrel::Params off = noAir;
    off.on = false;
    obrel::Params loudAir = start;
    loudAir.air = 5;
    loudAir.airGain = 20.0;

    // Blocks of frames and the settings taken at their start. The long ones
    // let the glides settle, so that later runs span several updates.
    const std::pair<obrel::Params, int> blocks[] = {
        { start, 1 }, { start, 7 }, { start, 30000 }, { start, 513 }, { bands, 300 }, { bands, 17 },
        { loudAir, 30000 }, { noAir, 30000 }, { off, 5000 }, { off, 30000 }, { noAir, 700 },
        { noAir, 30000 }, { obrel::Params {}, 30000 }, { start, 2000 },
    };

    std::minstd_rand rng (3);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    for (int channels : { 2, 1 })
    {
        auto byFrame = prepared (start);
        auto byBlock = prepared (start);
        long frameIndex = 0;
        for (size_t b = 0; b < std::size (blocks); ++b)
        {
            const int n = blocks[b].second;
            std::vector<float> left (static_cast<size_t> (n)), right (static_cast<size_t> (n));
            for (int i = 0; i < n; ++i, ++frameIndex)
            {
                left[size_t (i)] = noise (rng);
                right[size_t (i)] = frameIndex % 997 == 5 ? 1.0e30f : noise (rng) * 0.5f;
                if (frameIndex % 613 == 11)
                    left[size_t (i)] = std::numeric_limits<float>::quiet_NaN();
                if (frameIndex % 829 == 3)
                    right[size_t (i)] = -std::numeric_limits<float>::infinity();
            }

            byFrame.target = blocks[b].first;
            byBlock.target = blocks[b].first;

            std::vector<float> expectL = left, expectR = right;
            for (int i = 0; i < n; ++i)
            {
                double frame[2] = { expectL[size_t (i)], channels == 2 ? expectR[size_t (i)] : 0.0 };
                byFrame.process (frame, channels);
                const float l = static_cast<float> (frame[0]), r = static_cast<float> (frame[1]);
                expectL[size_t (i)] = std::isfinite (l) ? l : 0.0f;
                if (channels == 2)
                    expectR[size_t (i)] = std::isfinite (r) ? r : 0.0f;
            }

            byBlock.processBlock (left.data(), channels == 2 ? right.data() : nullptr, n, channels);
            for (int i = 0; i < n; ++i)
            {
                ASSERT_EQ (left[size_t (i)], expectL[size_t (i)]) << channels << " ch, block " << b << ", frame " << i;
                ASSERT_EQ (right[size_t (i)], expectR[size_t (i)]) << channels << " ch, block " << b << ", frame " << i;
            }
        }
    }
}
