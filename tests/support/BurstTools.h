#pragma once

// A burst of loud samples in a tone, run through a whole processor: how long
// its output takes to come back to that of the same run without the burst.

#include "TestHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace velktest
{
struct BurstRun
{
    double recovery = -1.0;  // seconds after the burst; -1: not within the run
    float peak = 0.0f;       // output peak of the run with the burst
    bool finite = true;
};

// 16 samples of +-amp, 0.1 s into a 440 Hz sine at 0.3, `length` seconds in
// all, stereo (or mono) in blocks of `block`. The recovery is where, from the
// burst on, every 50 ms of each channel stays within 1 dB of the clean run.
// `make` gives a fresh processor with its settings, not yet prepared.
inline BurstRun runBurst (const std::function<std::unique_ptr<juce::AudioProcessor>()>& make, double rate,
                          float amp, double length = 3.0, int block = 512, int channels = 2)
{
    constexpr double kPi = 3.14159265358979323846;
    const int n = (int) (length * rate);
    const int at = (int) (0.1 * rate);
    juce::AudioBuffer<float> clean (channels, n);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            clean.setSample (c, i, 0.3f * (float) std::sin (2.0 * kPi * 440.0 * i / rate));
    juce::AudioBuffer<float> loud (clean);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < 16; ++i)
            loud.setSample (c, at + i, i % 2 == 0 ? amp : -amp);

    for (auto* b : { &clean, &loud })
    {
        auto p = make();
        prepare (*p, rate, block, channels);
        dispatchMessages();
        processInBlocks (*p, *b, block);
    }

    BurstRun r;
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
        {
            const float v = loud.getSample (c, i);
            r.finite = r.finite && std::isfinite (v);
            r.peak = std::max (r.peak, std::abs (v));
        }

    const int w = (int) (0.05 * rate);
    const int start = at + 16;
    int lastBad = -1;
    for (int i = start; i + w <= n; i += w)
        for (int c = 0; c < channels; ++c)
        {
            double a = 0.0, b = 0.0;
            for (int k = i; k < i + w; ++k)
            {
                a += (double) loud.getSample (c, k) * loud.getSample (c, k);
                b += (double) clean.getSample (c, k) * clean.getSample (c, k);
            }
            const double gap = 10.0 * std::log10 ((a + 1e-30) / (b + 1e-30));
            if (! (std::abs (gap) <= 1.0))
                lastBad = i + w;
        }
    if (lastBad < 0)
        r.recovery = 0.0;
    else if (lastBad + w <= n)
        r.recovery = (lastBad - start) / rate;
    return r;
}

// Bursts of +-1e4 and +-3e38 cost no more than one of +-100 (+40 dBFS): the
// output comes back no later (within one 50 ms step), stays finite and peaks
// below the burst plus 6 dB.
inline void expectBurstsCostNoMoreThanAtFortyDb (const std::function<std::unique_ptr<juce::AudioProcessor>()>& make,
                                                 double rate = 48000.0, double length = 3.0, int block = 512,
                                                 int channels = 2)
{
    const auto at40 = runBurst (make, rate, 100.0f, length, block, channels);
    ASSERT_GE (at40.recovery, 0.0) << "no recovery from +40 dBFS within the run";
    for (const float amp : { 1.0e4f, 3.0e38f })
    {
        SCOPED_TRACE (amp);
        const auto r = runBurst (make, rate, amp, length, block, channels);
        EXPECT_TRUE (r.finite);
        EXPECT_GE (r.recovery, 0.0);
        EXPECT_LE (r.recovery, at40.recovery + 0.05) << "after +40 dBFS: " << at40.recovery << " s";
        EXPECT_LE (r.peak, 2.0f * amp);
    }
}

// The same in Studio and in Live, for a processor with a "live" switch.
template <typename Processor>
void expectBurstsCostNoMoreThanAtFortyDbInBothModes (double length = 3.0)
{
    initialiseJuce();
    for (const bool live : { false, true })
    {
        SCOPED_TRACE (live ? "live" : "studio");
        expectBurstsCostNoMoreThanAtFortyDb (
            [live]
            {
                auto p = std::make_unique<Processor>();
                setParam (*p, "live", live ? 1.0f : 0.0f);
                return p;
            },
            48000.0, length);
    }
}
} // namespace velktest
