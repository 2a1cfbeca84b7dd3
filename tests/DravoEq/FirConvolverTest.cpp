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

// Against direct convolution: both pairs, calls of any size from 1 sample,
// filters ending in the direct head, in the first stage or past it, right
// filters equal to the left ones or not; mono takes its own filter, or the
// left one when it has none.
TEST (DravoFirConvolver, MatchesDirectConvolution)
{
    juce::Random random (3);
    const int length = 6000;
    const auto xl = randomSignal (length, random), xr = randomSignal (length, random);

    for (int taps : { 40, 300, 1000, 2100 })
    {
        const auto hl = randomSignal (taps, random), hrOwn = randomSignal (taps, random);
        const auto cl = randomSignal (taps, random), crOwn = randomSignal (taps, random);
        const auto monoOwn = randomSignal (taps, random);
        for (bool same : { false, true })
            for (bool cross : { false, true })
                for (int maxCall : { 1, 37, 700 })
                {
                    const auto& hr = same ? hl : hrOwn;
                    const auto& cr = same ? cl : crOwn;
                    dravo::FirConvolver conv;
                    conv.prepare (2100, 0);
                    conv.setFilters (dravo::makeSpectra (hl.data(), hr.data(), cross ? cl.data() : nullptr,
                                                         cross ? cr.data() : nullptr, nullptr, taps));
                    auto l = xl, r = xr;
                    for (int start = 0; start < length;)
                    {
                        const int n = std::min (length - start, 1 + random.nextInt (maxCall));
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
                        ASSERT_NEAR (l[(size_t) i], wantL[(size_t) i], 2e-4f)
                            << taps << " " << same << cross << " " << maxCall << " " << i;
                        ASSERT_NEAR (r[(size_t) i], wantR[(size_t) i], 2e-4f)
                            << taps << " " << same << cross << " " << maxCall << " " << i;
                    }
                }

        for (bool own : { false, true })
        {
            dravo::FirConvolver mono;
            mono.prepare (taps, 0);
            mono.setFilters (dravo::makeSpectra (hl.data(), hrOwn.data(), cl.data(), crOwn.data(),
                                                 own ? monoOwn.data() : nullptr, taps));
            auto m = xl;
            for (int start = 0; start < length;)
            {
                const int n = std::min (length - start, 1 + random.nextInt (300));
                mono.process (m.data() + start, nullptr, n);
                start += n;
            }
            const auto want = convolve (xl, own ? monoOwn : hl);
            for (int i = 0; i < length; ++i)
                ASSERT_NEAR (m[(size_t) i], want[(size_t) i], 2e-4f) << taps << " " << own << " " << i;
        }
    }
}

// A crossfade between two long filters is the sample-by-sample mix of both
// convolutions, whatever the calls: whole blocks, parts of blocks, or both.
TEST (DravoFirConvolver, CrossfadeIsTheMixOfBothConvolutions)
{
    juce::Random random (11);
    const int taps = 2100, length = 5000, fade = 1500, switchAt = 1000;
    const auto x = randomSignal (length, random);
    const auto h1 = randomSignal (taps, random), h2 = randomSignal (taps, random);
    const auto y1 = convolve (x, h1), y2 = convolve (x, h2);

    for (int maxCall : { 1, 16, 64, 700 })
    {
        dravo::FirConvolver conv;
        conv.prepare (taps, fade);
        conv.setFilters (dravo::makeSpectra (h1.data(), h1.data(), nullptr, nullptr, nullptr, taps));
        auto l = x, r = x;
        for (int start = 0; start < length;)
        {
            if (start == switchAt)
                EXPECT_EQ (conv.setFilters (dravo::makeSpectra (h2.data(), h2.data(), nullptr, nullptr, nullptr, taps)),
                           nullptr);
            int n = std::min (length - start, maxCall == 64 ? 64 : 1 + random.nextInt (maxCall));
            if (start < switchAt)
                n = std::min (n, switchAt - start);
            conv.process (l.data() + start, r.data() + start, n);
            start += n;
        }
        for (int i = 0; i < length; ++i)
        {
            const float g = i < switchAt ? 0.0f : std::min (1.0f, (float) (i - switchAt) / (float) fade);
            const float want = g * y2[(size_t) i] + (1.0f - g) * y1[(size_t) i];
            ASSERT_NEAR (l[(size_t) i], want, 2e-4f) << maxCall << " " << i;
            ASSERT_NEAR (r[(size_t) i], want, 2e-4f) << maxCall << " " << i;
        }
    }
}

// A new set crossfades linearly from the old one; a set offered during the
// fade is not taken and the fade runs on; reset clears the history and ends
// a fade.
TEST (DravoFirConvolver, CrossfadeReplacementAndReset)
{
    const int taps = 3000;
    const auto gainSet = [taps] (float g)
    {
        std::vector<float> h (taps, 0.0f);
        h[0] = g;
        return dravo::makeSpectra (h.data(), h.data(), nullptr, nullptr, nullptr, taps);
    };
    dravo::FirConvolver conv;
    conv.prepare (taps, 100);
    EXPECT_EQ (conv.setFilters (gainSet (1.0f)), nullptr);
    EXPECT_FALSE (conv.isFading());
    std::vector<float> l (600, 1.0f), r (600, 1.0f);
    conv.process (l.data(), r.data(), 50);
    EXPECT_NEAR (l[49], 1.0f, 1e-5f);
    EXPECT_EQ (conv.setFilters (gainSet (2.0f)), nullptr);
    EXPECT_TRUE (conv.isFading());
    conv.process (l.data() + 50, r.data() + 50, 30);

    // Offered at 80, in the middle of the fade: it comes back untaken.
    auto third = gainSet (4.0f);
    const auto* thirdAt = third.get();
    auto back = conv.setFilters (std::move (third));
    EXPECT_EQ (back.get(), thirdAt);
    conv.process (l.data() + 80, r.data() + 80, 220);
    EXPECT_NEAR (l[50], 1.0f, 1e-5f);
    EXPECT_NEAR (l[100], 1.5f, 1e-5f);
    EXPECT_NEAR (l[140], 1.9f, 1e-5f);
    EXPECT_NEAR (l[200], 2.0f, 1e-5f);
    EXPECT_NEAR (r[299], 2.0f, 1e-5f);
    EXPECT_FALSE (conv.isFading());

    // Once the fade is over it is taken, and the first set is retired.
    EXPECT_NE (conv.setFilters (std::move (back)), nullptr);
    conv.process (l.data() + 300, r.data() + 300, 300);
    EXPECT_NEAR (l[350], 2.0f + 2.0f * 0.5f, 1e-5f);
    EXPECT_NEAR (l[599], 4.0f, 1e-5f);

    // A set longer than prepared is refused.
    const std::vector<float> longer ((size_t) taps + 1, 0.5f);
    EXPECT_NE (conv.setFilters (dravo::makeSpectra (longer.data(), longer.data(), nullptr, nullptr, nullptr, taps + 1)),
               nullptr);

    // Reset during a fade ends it: the next set is taken at once.
    EXPECT_NE (conv.setFilters (gainSet (1.0f)), nullptr);
    EXPECT_TRUE (conv.isFading());
    std::vector<float> impulse (300, 0.0f);
    impulse[0] = 1.0f;
    conv.process (impulse.data(), nullptr, 30);
    conv.reset();
    EXPECT_FALSE (conv.isFading());
    std::vector<float> quiet (taps + 100, 0.0f);
    conv.process (quiet.data(), nullptr, (int) quiet.size());
    for (float v : quiet)
        ASSERT_EQ (v, 0.0f);
    EXPECT_NE (conv.setFilters (gainSet (3.0f)), nullptr);
}
