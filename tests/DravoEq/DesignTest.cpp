#include "BandDesign.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
dravo::BandParams band (int type, double freq, double q = 1.0, int slope = 3)
{
    dravo::BandParams b;
    b.on = true;
    b.type = type;
    b.freq = freq;
    b.q = q;
    b.slope = slope;
    return b;
}

double dbOf (double m) { return 20.0 * std::log10 (m); }

// |H| of the band designed at `rate`, evaluated at that rate.
double magnitudeAt (const dravo::BandParams& b, double gainDb, double f, double rate)
{
    dravo::Biquad s[dravo::kMaxSections];
    const int n = dravo::design (b, gainDb, rate, s);
    return dravo::cascadeMagnitude (s, n, f, rate);
}

bool sameSections (const dravo::BandParams& a, const dravo::BandParams& b, double gainDb, double rate)
{
    dravo::Biquad x[dravo::kMaxSections], y[dravo::kMaxSections];
    const int n = dravo::design (a, gainDb, rate, x);
    if (n != dravo::design (b, gainDb, rate, y))
        return false;
    for (int i = 0; i < n; ++i)
        if (x[i].b0 != y[i].b0 || x[i].b1 != y[i].b1 || x[i].b2 != y[i].b2 || x[i].a1 != y[i].a1 || x[i].a2 != y[i].a2)
            return false;
    return true;
}
} // namespace

// The gain-bearing shapes at their own frequency and far from it, against
// the closed-form levels of each shape, at the host rates and the
// magnitude rate.
TEST (DravoDesign, GainShapesMatchTheirLevels)
{
    using namespace dravo;
    struct Case
    {
        int type;
        double gainDb, freq, at, expectDb, tolDb;
    };
    const Case cases[] = {
        { bell, 9.0, 1000.0, 1000.0, 9.0, 1e-9 },
        { bell, -12.0, 2500.0, 2500.0, -12.0, 1e-9 },
        { bell, 9.0, 1000.0, 20.0, 0.0, 0.02 },
        { lowShelf, 6.0, 500.0, 10.0, 6.0, 0.01 },
        { lowShelf, 6.0, 500.0, 15000.0, 0.0, 0.05 },
        { lowShelf, 6.0, 500.0, 500.0, 3.0, 1e-6 },   // half the gain at the shelf frequency
        { highShelf, -8.0, 2000.0, 20.0, 0.0, 0.01 },
        { highShelf, -8.0, 2000.0, 2000.0, -4.0, 1e-6 },
        { tiltShelf, 6.0, 1000.0, 15.0, -3.0, 0.02 },
        { tiltShelf, 6.0, 1000.0, 1000.0, 0.0, 1e-6 },
    };
    for (double rate : { 48000.0, 96000.0, kMagnitudeRate })
        for (const auto& c : cases)
            EXPECT_NEAR (dbOf (magnitudeAt (band (c.type, c.freq), c.gainDb, c.at, rate)), c.expectDb, c.tolDb)
                << "type " << c.type << " at " << c.at << " Hz, rate " << rate;

    // Far above the tilt's turn it reads +gain/2 (checked where the grid reaches).
    EXPECT_NEAR (dbOf (magnitude (band (tiltShelf, 200.0), 6.0, 30000.0)), 3.0, 0.02);
    EXPECT_NEAR (dbOf (magnitude (band (highShelf, 200.0), -8.0, 30000.0)), -8.0, 0.02);

    // Notch and band pass ignore the gain; the notch vanishes at its frequency.
    EXPECT_LT (magnitude (band (notch, 1000.0, 4.0), 12.0, 1000.0), 1e-9);
    EXPECT_NEAR (magnitude (band (notch, 1000.0, 4.0), 12.0, 100.0), 1.0, 1e-3);
    for (int slope : { 0, 3, 7 })
        EXPECT_NEAR (magnitude (band (bandPass, 1000.0, 2.0, slope), -20.0, 1000.0), 1.0, 1e-9);

    // 0 dB leaves the gain shapes flat: numerator equals denominator.
    for (int type : { bell, lowShelf, highShelf, tiltShelf })
    {
        Biquad s[kMaxSections];
        ASSERT_EQ (design (band (type, 700.0, 3.0), 0.0, 48000.0, s), 1);
        EXPECT_NEAR (s[0].b0, 1.0, 1e-12) << type;
        EXPECT_NEAR (s[0].b1, s[0].a1, 1e-12) << type;
        EXPECT_NEAR (s[0].b2, s[0].a2, 1e-12) << type;
    }
}

// Cuts at every slope: the section counts, -3 dB at the corner at any rate
// (Butterworth, Q 0.707) and two octaves out the analogue Butterworth level
// of order slope / 6.
TEST (DravoDesign, CutsAreButterworthOfTheirOrder)
{
    using namespace dravo;
    const int sections[8] = { 1, 1, 2, 2, 3, 4, 6, 8 };
    const int bandPassSections[8] = { 1, 1, 1, 2, 3, 4, 6, 8 };
    for (int slope = 0; slope < 8; ++slope)
    {
        const int order = kSlopes[slope] / 6;
        for (int type : { lowCut, highCut })
        {
            const auto b = band (type, 1000.0, 0.70710678, slope);
            Biquad s[kMaxSections];
            EXPECT_EQ (design (b, 30.0, 48000.0, s), sections[slope]) << slope;

            for (double rate : { 48000.0, 96000.0 })
                EXPECT_NEAR (dbOf (magnitudeAt (b, 0.0, 1000.0, rate)), -3.0103, 1e-3) << slope << " " << rate;

            // Two octaves into the stop band and into the pass band.
            const double stop = type == lowCut ? 250.0 : 4000.0;
            const double pass = type == lowCut ? 4000.0 : 250.0;
            const double stopDb = -10.0 * std::log10 (1.0 + std::pow (4.0, 2.0 * order));
            const double passDb = -10.0 * std::log10 (1.0 + std::pow (0.25, 2.0 * order));
            EXPECT_NEAR (dbOf (magnitude (b, 0.0, stop)), stopDb, 0.05) << slope << " " << type;
            EXPECT_NEAR (dbOf (magnitude (b, 0.0, pass)), passDb, 0.01) << slope << " " << type;
        }
        Biquad s[kMaxSections];
        EXPECT_EQ (design (band (bandPass, 1000.0, 1.0, slope), 0.0, 48000.0, s), bandPassSections[slope]) << slope;
    }

    // A 6 dB/oct cut is one first-order section and ignores Q.
    EXPECT_TRUE (sameSections (band (lowCut, 300.0, 0.5, 0), band (lowCut, 300.0, 8.0, 0), 0.0, 48000.0));

    // Q raises the corner of the last section: at 18 dB/oct, Q 2 gives the
    // Q-1 section scaled by 2 / 0.707 (its level at the corner is its Q).
    Biquad s[kMaxSections];
    ASSERT_EQ (design (band (highCut, 1000.0, 2.0, 2), 0.0, 48000.0, s), 2);
    EXPECT_NEAR (cascadeMagnitude (s, 1, 1000.0, 48000.0), 2.0 / 0.70710678, 1e-6);
    EXPECT_EQ (s[1].b2, 0.0);
    EXPECT_EQ (s[1].a2, 0.0);
}

// Frequency and Q limits of the design.
TEST (DravoDesign, FrequencyAndQAreClamped)
{
    using namespace dravo;
    EXPECT_TRUE (sameSections (band (bell, 2.0), band (bell, 5.0), 6.0, 48000.0));
    EXPECT_TRUE (sameSections (band (bell, 30000.0), band (bell, 0.49 * 44100.0), 6.0, 44100.0));
    EXPECT_FALSE (sameSections (band (bell, 20000.0), band (bell, 0.49 * 44100.0), 6.0, 44100.0));
    EXPECT_TRUE (sameSections (band (bell, 800.0, 0.001), band (bell, 800.0, 0.02), 6.0, 48000.0));
    EXPECT_TRUE (sameSections (band (bell, 800.0, 500.0), band (bell, 800.0, 60.0), 6.0, 48000.0));
    EXPECT_TRUE (sameSections (band (highCut, 800.0, 100.0, 7), band (highCut, 800.0, 60.0, 7), 0.0, 48000.0));
}
