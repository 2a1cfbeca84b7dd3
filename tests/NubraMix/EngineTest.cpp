#include "NubraEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;
using Complex = std::complex<double>;
using Controls = nubra::Engine::Controls;

nubra::Engine makeEngine (double fs, Controls c = {})
{
    nubra::Engine e;
    e.prepare (fs, c);
    return e;
}

// Cookbook bell H (e^jw) at f, independently of the engine's sections.
Complex bell (double fs, double f0, double q, double gainDb, double f)
{
    const double w0 = 2.0 * kPi * f0 / fs, A = std::pow (10.0, gainDb / 40.0), alpha = std::sin (w0) / (2.0 * q);
    const Complex z1 = std::polar (1.0, -2.0 * kPi * f / fs), z2 = z1 * z1;
    const Complex num = (1.0 + alpha * A) - 2.0 * std::cos (w0) * z1 + (1.0 - alpha * A) * z2;
    const Complex den = (1.0 + alpha / A) - 2.0 * std::cos (w0) * z1 + (1.0 - alpha / A) * z2;
    return num / den;
}

// Cookbook high-pass H (e^jw) at f.
Complex highPass (double fs, double f0, double q, double f)
{
    const double w0 = 2.0 * kPi * f0 / fs, c = std::cos (w0), alpha = std::sin (w0) / (2.0 * q);
    const Complex z1 = std::polar (1.0, -2.0 * kPi * f / fs), z2 = z1 * z1;
    return ((1.0 + c) / 2.0 - (1.0 + c) * z1 + (1.0 + c) / 2.0 * z2) / ((1.0 + alpha) - 2.0 * c * z1 + (1.0 - alpha) * z2);
}

enum class Feed
{
    mono,      // one channel
    side,      // left x, right -x
    mid,       // left and right x
};

// The complex gain at f on one output channel: a steady sine, demodulated.
Complex response (nubra::Engine& e, double fs, double f, double amp = 1e-3, Feed feed = Feed::mono)
{
    const int settle = (int) fs, n = (int) fs;
    Complex acc = 0.0;
    for (int i = 0; i < settle + n; ++i)
    {
        const double phase = 2.0 * kPi * f * i / fs;
        const double x = amp * std::sin (phase);
        double frame[2] = { x, feed == Feed::side ? -x : (feed == Feed::mid ? x : 0.0) };
        e.process (frame, feed == Feed::mono ? 1 : 2);
        if (i >= settle)
            acc += frame[0] * std::polar (1.0, -phase);
    }
    // x = amp sin: its own demodulation is amp / (2j) per sample.
    return acc / (double) n / Complex (0.0, -amp / 2.0);
}

double db (double x) { return 20.0 * std::log10 (x); }
} // namespace

TEST (NubraEngine, DefaultsPassTheInputUnchanged)
{
    for (const int channels : { 1, 2 })
    {
        auto e = makeEngine (88200.0);
        std::uint32_t seed = 1;
        double worst = 0.0;
        for (int i = 0; i < 20000; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            const double x = (seed >> 8) / 16777216.0 - 0.5;
            double frame[2] = { x, -0.7 * x };
            e.process (frame, channels);
            worst = std::max (worst, std::abs (frame[0] - x));
            if (channels == 2)
                worst = std::max (worst, std::abs (frame[1] + 0.7 * x));
        }
        EXPECT_LT (worst, 1e-12) << channels;
    }

    // Process at 0 keeps the bass flat whatever Bass Sound says.
    Controls c;
    c.bassSound = -10.0;
    auto e = makeEngine (48000.0, c);
    EXPECT_NEAR (std::abs (response (e, 48000.0, 60.0)), 1.0, 1e-9);
}

TEST (NubraEngine, LinearResponsesOfBassShapingAndDip)
{
    // Process 10: main path through the 900 Hz dip, plus the added bass of
    // the boost and cut bells; the saturated band (high-passed at 22 kHz)
    // adds next to nothing down here.
    struct Case
    {
        double bassSound, boostF, boostQ, cutF, cutQ, cutDb;
    };
    const double fs = 96000.0;
    for (const Case c : { Case { 10.0, 110.0, 1.4, 35.0, 0.8, -4.0 }, Case { -10.0, 60.0, 0.7, 160.0, 0.9, -2.0 } })
    {
        SCOPED_TRACE (c.bassSound);
        for (const double f : { 30.0, 60.0, 110.0, 250.0, 900.0 })
        {
            SCOPED_TRACE (f);
            Controls k;
            k.process = 10.0;
            k.bassSound = c.bassSound;
            auto e = makeEngine (fs, k);
            const Complex expected = bell (fs, 900.0, 0.6, -4.5, f)
                                     + bell (fs, c.boostF, c.boostQ, 9.0, f) * bell (fs, c.cutF, c.cutQ, c.cutDb, f)
                                     - 1.0 + 1.4 * highPass (fs, 22000.0, 0.5, f);
            EXPECT_NEAR (db (std::abs (response (e, fs, f))), db (std::abs (expected)), 0.02);
        }
    }

    // With bass flat and the saturated band moved out of the way, the dip
    // alone: -4.5 dB at 900 Hz.
    Controls k;
    k.process = 10.0;
    k.tune = 1e9;
    auto e = makeEngine (fs, k);
    EXPECT_NEAR (db (std::abs (response (e, fs, 900.0))), -4.5, 0.02);
}

TEST (NubraEngine, LcEqBoostShrinksAsTheLevelRises)
{
    // At the band's centre l = e, so the gain is 1 + 1.2 u with
    // u = sqrt (0.02 / envelope) held to [1, 3].
    Controls k;
    k.intensity = 10.0;
    const double fs = 96000.0;
    double previous = 1e9;
    for (const double amp : { 1e-4, 1e-3, 4e-3, 1e-2, 3e-2, 0.3 })
    {
        SCOPED_TRACE (amp);
        auto e = makeEngine (fs, k);
        const double gain = std::abs (response (e, fs, 5000.0, amp));
        EXPECT_LE (gain, previous + 1e-6);
        if (amp <= 1e-3)
            EXPECT_NEAR (gain, 1.0 + 1.2 * 3.0, 0.01);
        if (amp >= 3e-2)
            EXPECT_NEAR (gain, 1.0 + 1.2 * 1.0, 0.01);
        previous = gain;
    }
}

TEST (NubraEngine, BassCompressorTamesOnlyTheAddedBass)
{
    const double fs = 48000.0;
    auto level = [fs] (double comp, double& grDb)
    {
        Controls k;
        k.process = 10.0;
        k.bassSound = 10.0;
        k.bassComp = comp;
        auto e = makeEngine (fs, k);
        double peak = 0.0;
        for (int i = 0; i < (int) fs; ++i)
        {
            double frame[2] = { 0.3 * std::sin (2.0 * kPi * 110.0 * i / fs), 0.0 };
            e.process (frame, 1);
            if (i > (int) fs / 2)
                peak = std::max (peak, std::abs (frame[0]));
        }
        grDb = e.bassGainReduction();
        return peak;
    };
    double gr0 = 0.0, grLow = 0.0, grFull = 0.0;
    const double free = level (0.0, gr0), edge = level (0.01, grLow), squeezed = level (10.0, grFull);
    EXPECT_EQ (gr0, 0.0);
    EXPECT_EQ (grLow, 0.0);
    EXPECT_EQ (edge, free);
    EXPECT_GT (grFull, 6.0);
    EXPECT_LT (squeezed, free * 0.8);
    // The main path is untouched: at most the added bass goes.
    Controls dipOnly;
    dipOnly.process = 10.0;
    auto e = makeEngine (fs, dipOnly);
    EXPECT_GT (squeezed, 0.3 * std::abs (response (e, fs, 110.0)) * 0.9);
}

TEST (NubraEngine, StereoExpanderAndMonoMaker)
{
    const double fs = 96000.0;
    // Side-only and mid-only tones through the stereo stage.
    auto sideGain = [fs] (Controls k, double f)
    {
        auto e = makeEngine (fs, k);
        return std::abs (response (e, fs, f, 1e-3, Feed::side));
    };
    Controls off;
    EXPECT_NEAR (sideGain (off, 2000.0), 1.0, 1e-9);

    Controls wide;
    wide.expander = 10.0;
    // Side + 1.6 x high-passed side, small signals: about 2.6 at 2 kHz.
    EXPECT_NEAR (sideGain (wide, 2000.0), 2.6, 0.03);
    {
        auto e = makeEngine (fs, wide);
        EXPECT_NEAR (std::abs (response (e, fs, 2000.0, 1e-3, Feed::mid)), 0.92, 1e-6);  // the mid gives way
    }

    Controls mono;
    mono.mono = 150.0;
    EXPECT_LT (db (sideGain (mono, 30.0)), -24.0);
    EXPECT_NEAR (db (sideGain (mono, 3000.0)), 0.0, 0.1);

    // One channel: no stereo stage at all.
    Controls both = wide;
    both.mono = 300.0;
    auto e = makeEngine (fs, both);
    EXPECT_NEAR (std::abs (response (e, fs, 100.0)), 1.0, 1e-9);
}

TEST (NubraEngine, ControlRateGlides)
{
    // Targets set between prepare and the first frame are jumped to (a state
    // restored once the instance is prepared sounds as if it were there).
    auto e = makeEngine (48000.0);
    e.target.drive = -10.0;
    double frame[2] = { 0.0, 0.0 };
    e.process (frame, 1);
    EXPECT_EQ (e.currentControls().drive, -10.0);

    // Later ones glide, one tick every 32 frames.
    for (int i = 0; i < 31; ++i)
        e.process (frame, 1);
    e.target.tune = 1100.0;
    e.target.mono = 120.0;
    e.target.drive = 0.0;
    e.process (frame, 1);  // tick
    const double b = 1.0 - std::pow (std::exp (-1.0 / (0.03 * 48000.0)), 32.0);
    EXPECT_NEAR (e.currentControls().tune, 22000.0 * std::pow (1100.0 / 22000.0, b), 1e-6);
    EXPECT_NEAR (e.currentControls().drive, -10.0 * (1.0 - b), 1e-12);
    EXPECT_EQ (e.currentControls().mono, 120.0);

    const double afterOne = e.currentControls().drive;
    for (int i = 0; i < 31; ++i)
        e.process (frame, 1);
    EXPECT_EQ (e.currentControls().drive, afterOne);
    e.process (frame, 1);
    EXPECT_GT (e.currentControls().drive, afterOne);
}

TEST (NubraEngine, NonFiniteInputLeavesNoTrace)
{
    Controls k;
    k.process = 7.0;
    k.bassSound = 5.0;
    k.bassComp = 5.0;
    k.intensity = 5.0;
    k.expander = 5.0;
    k.mono = 100.0;
    auto hit = makeEngine (88200.0, k);
    auto clean = makeEngine (88200.0, k);
    const double bad[3] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity() };
    double worst = 0.0;
    for (int i = 0; i < 88200 * 2; ++i)
    {
        const double s = 0.2 * std::sin (2.0 * kPi * 100.0 * i / 88200.0);
        double a[2] = { s, 0.5 * s };
        double c[2] = { s, 0.5 * s };
        if (i >= 500 && i < 503)
            a[0] = a[1] = bad[i - 500];
        hit.process (a, 2);
        clean.process (c, 2);
        ASSERT_TRUE (std::isfinite (a[0]) && std::isfinite (a[1])) << i;
        if (i > 88200)
            worst = std::max (worst, std::abs (a[0] - c[0]));
    }
    EXPECT_LT (worst, 1e-6);
}
