#include "FirConvolver.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
std::vector<float> randomSignal (int n, juce::Random& r)
{
    std::vector<float> v ((size_t) n);
    for (auto& x : v)
        x = r.nextFloat() - 0.5f;
    return v;
}

std::vector<float> convolve (const std::vector<float>& x, const std::vector<float>& h)
{
    std::vector<float> y (x.size(), 0.0f);
    for (size_t n = 0; n < x.size(); ++n)
    {
        double sum = 0.0;
        for (size_t i = 0; i < h.size() && i <= n; ++i)
            sum += (double) h[i] * x[n - i];
        y[n] = (float) sum;
    }
    return y;
}
} // namespace

// Against direct convolution: both pairs, blocks of any size up to the
// prepared one, filters spanning several partitions, right filters equal to
// the left ones or not; mono takes the left filter.
TEST (DravoFirConvolver, MatchesDirectConvolution)
{
    juce::Random random (3);
    const int taps = 1000, length = 6000;
    const auto hl = randomSignal (taps, random), hrOwn = randomSignal (taps, random);
    const auto cl = randomSignal (taps, random), crOwn = randomSignal (taps, random);
    const auto xl = randomSignal (length, random), xr = randomSignal (length, random);

    for (bool same : { false, true })
        for (bool cross : { false, true })
            for (int maxBlock : { 64, 100, 512 })
            {
                const auto& hr = same ? hl : hrOwn;
                const auto& cr = same ? cl : crOwn;
                dravo::FirConvolver conv;
                conv.prepare (maxBlock, taps, 0);
                conv.setFilters (dravo::makeSpectra (hl.data(), hr.data(), cross ? cl.data() : nullptr,
                                                     cross ? cr.data() : nullptr, taps, conv.getBlockSize()));
                auto l = xl, r = xr;
                for (int start = 0; start < length;)
                {
                    const int n = std::min (length - start, 1 + random.nextInt (maxBlock));
                    conv.process (l.data() + start, r.data() + start, n);
                    start += n;
                }
                auto wantL = convolve (xl, hl), wantR = convolve (xr, hr);
                if (cross)
                {
                    const auto a = convolve (xr, cl), b = convolve (xl, cr);
                    for (int i = 0; i < length; ++i)
                    {
                        wantL[(size_t) i] += a[(size_t) i];
                        wantR[(size_t) i] += b[(size_t) i];
                    }
                }
                for (int i = 0; i < length; ++i)
                {
                    ASSERT_NEAR (l[(size_t) i], wantL[(size_t) i], 2e-4f) << same << cross << " " << maxBlock << " " << i;
                    ASSERT_NEAR (r[(size_t) i], wantR[(size_t) i], 2e-4f) << same << cross << " " << maxBlock << " " << i;
                }
            }

    dravo::FirConvolver mono;
    mono.prepare (128, taps, 0);
    mono.setFilters (dravo::makeSpectra (hl.data(), hrOwn.data(), cl.data(), crOwn.data(), taps, mono.getBlockSize()));
    auto m = xl;
    mono.process (m.data(), nullptr, length);
    const auto want = convolve (xl, hl);
    for (int i = 0; i < length; ++i)
        ASSERT_NEAR (m[(size_t) i], want[(size_t) i], 2e-4f) << i;
}

// A new set crossfades linearly from the old one; reset clears the history.
TEST (DravoFirConvolver, CrossfadeAndReset)
{
    const int taps = 300;
    std::vector<float> one (taps, 0.0f), two (taps, 0.0f);
    one[0] = 1.0f;
    two[0] = 2.0f;
    dravo::FirConvolver conv;
    conv.prepare (64, taps, 100);
    EXPECT_EQ (conv.setFilters (dravo::makeSpectra (one.data(), one.data(), nullptr, nullptr, taps, 64)), nullptr);
    std::vector<float> l (400, 1.0f), r (400, 1.0f);
    conv.process (l.data(), r.data(), 50);
    EXPECT_NEAR (l[49], 1.0f, 1e-5f);
    auto old = conv.setFilters (dravo::makeSpectra (two.data(), two.data(), nullptr, nullptr, taps, 64));
    EXPECT_EQ (old, nullptr);
    conv.process (l.data() + 50, r.data() + 50, 350);
    EXPECT_NEAR (l[50], 1.0f, 1e-5f);
    EXPECT_NEAR (l[100], 1.5f, 1e-5f);
    EXPECT_NEAR (l[200], 2.0f, 1e-5f);
    EXPECT_NEAR (r[399], 2.0f, 1e-5f);

    // The first set comes back with the third.
    EXPECT_NE (conv.setFilters (dravo::makeSpectra (one.data(), one.data(), nullptr, nullptr, taps, 64)), nullptr);
    // A set for another block size is refused.
    EXPECT_NE (conv.setFilters (dravo::makeSpectra (one.data(), one.data(), nullptr, nullptr, taps, 128)), nullptr);

    std::vector<float> impulse (300, 0.0f);
    impulse[0] = 1.0f;
    conv.process (impulse.data(), nullptr, 300);
    conv.reset();
    std::vector<float> quiet (300, 0.0f);
    conv.process (quiet.data(), nullptr, 300);
    for (float v : quiet)
        ASSERT_EQ (v, 0.0f);
}
