#include "BandDesign.h"
#include "FirDesign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{
constexpr double kPi = 3.14159265358979323846;

dravo::BandParams bell (double freq, double gain, int place = dravo::stereo)
{
    dravo::BandParams b;
    b.on = true;
    b.freq = freq;
    b.gain = gain;
    b.place = place;
    return b;
}

// |DFT| of the taps at a frequency.
double responseAt (const std::vector<float>& taps, double freq, double rate)
{
    std::complex<double> sum = 0.0;
    for (size_t t = 0; t < taps.size(); ++t)
        sum += (double) taps[t] * std::polar (1.0, -2.0 * kPi * freq * (double) t / rate);
    return std::abs (sum);
}

double maxAbs (const std::vector<float>& v)
{
    double m = 0.0;
    for (float x : v)
        m = std::max (m, (double) std::abs (x));
    return m;
}
} // namespace

// All bands off: a unit impulse at the centre tap, L - 1 taps by rate, no cross pair.
TEST (DravoFir, AllBandsOffIsACentredImpulse)
{
    for (const auto [rate, taps] : { std::pair { 44100.0, 8191 }, { 48000.0, 8191 }, { 96000.0, 16383 }, { 192000.0, 32767 } })
    {
        const auto set = dravo::designFir (dravo::Params {}, rate);
        ASSERT_EQ ((int) set.directLeft.size(), taps) << rate;
        EXPECT_TRUE (set.crossLeft.empty());
        EXPECT_TRUE (set.crossRight.empty());
        const int centre = (taps + 1) / 2 - 1;
        for (const auto* side : { &set.directLeft, &set.directRight })
            for (int t = 0; t < taps; ++t)
                ASSERT_NEAR ((*side)[(size_t) t], t == centre ? 1.0f : 0.0f, 1e-6f) << rate << " tap " << t;
    }
}

// A stereo bell: identical symmetric filters whose magnitude at grid bins
// is the band's; placed left it changes the left filter only.
TEST (DravoFir, BellMagnitudeAtBins)
{
    dravo::Params p;
    p.bands[2] = bell (1000.0, 9.0);
    p.gainScale = 0.5;
    const double rate = 48000.0;
    const auto set = dravo::designFir (p, rate);
    EXPECT_EQ (set.directLeft, set.directRight);
    const auto& h = set.directLeft;
    for (size_t t = 0; t < h.size() / 2; ++t)
        ASSERT_NEAR (h[t], h[h.size() - 1 - t], 1e-7f) << t;

    for (int bin : { 10, 85, 171, 300, 1000, 3000 })
    {
        const double f = bin * rate / 8192.0;
        const double want = dravo::magnitude (p.bands[2], 4.5, f);
        EXPECT_NEAR (20.0 * std::log10 (responseAt (h, f, rate)), 20.0 * std::log10 (want), 0.02) << f;
    }

    p.bands[2].place = dravo::left;
    const auto leftOnly = dravo::designFir (p, rate);
    EXPECT_EQ (leftOnly.directLeft, h);
    EXPECT_EQ (maxAbs (leftOnly.directRight), 1.0);
    EXPECT_EQ (leftOnly.directRight[4095], 1.0f);
    EXPECT_TRUE (leftOnly.crossLeft.empty());
}

// A mid band brings the cross pair: half the difference of the mid and side
// products, all zero for a 0 dB band; a side band of +6 dB mixes the
// channels with opposite sign.
TEST (DravoFir, MidSideCrossPair)
{
    dravo::Params p;
    p.bands[0] = bell (500.0, 0.0, dravo::mid);
    auto set = dravo::designFir (p, 48000.0);
    ASSERT_EQ (set.crossLeft.size(), set.directLeft.size());
    EXPECT_LT (maxAbs (set.crossLeft), 1e-6);
    EXPECT_LT (maxAbs (set.crossRight), 1e-6);
    EXPECT_NEAR (set.directLeft[4095], 1.0f, 1e-6f);

    p.bands[0] = bell (500.0, 6.0, dravo::side);
    set = dravo::designFir (p, 48000.0);
    const double m = dravo::magnitude (p.bands[0], 6.0, 500.0);
    EXPECT_NEAR (responseAt (set.directLeft, 500.0, 48000.0), 0.5 * (1.0 + m), 1e-3);
    EXPECT_NEAR (responseAt (set.crossLeft, 500.0, 48000.0), 0.5 * (m - 1.0), 1e-3);
    EXPECT_EQ (set.crossLeft, set.crossRight);
}

// The transform against a direct sum.
TEST (DravoFir, InverseTransform)
{
    const int n = 16;
    double re[n], im[n];
    std::complex<double> x[n];
    for (int i = 0; i < n; ++i)
    {
        x[i] = { std::sin (i * 1.3), std::cos (i * 0.7) };
        re[i] = x[i].real();
        im[i] = x[i].imag();
    }
    dravo::inverseFft (re, im, n);
    for (int k = 0; k < n; ++k)
    {
        std::complex<double> sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += x[i] * std::polar (1.0, 2.0 * kPi * i * k / n);
        EXPECT_NEAR (re[k], sum.real(), 1e-12);
        EXPECT_NEAR (im[k], sum.imag(), 1e-12);
    }
}
