#pragma once

// A burst of extreme samples in a sine, and how long a processed one takes to
// come back to the render without the burst.

#include "SignalTools.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace velktest
{
// A 440 Hz sine at 0.3 in every channel with 16 samples of +amp, -amp, ...
// from `at` on; amp 0 leaves the sine alone.
inline juce::AudioBuffer<float> sineWithBurst (int channels, int length, double rate, float amp, int at)
{
    constexpr double kPi = 3.14159265358979323846;
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
        {
            float v = 0.3f * (float) std::sin (2.0 * kPi * 440.0 * i / rate);
            if (amp != 0.0f && i >= at && i < at + 16)
                v = (i - at) % 2 == 0 ? amp : -amp;
            b.setSample (c, i, v);
        }
    return b;
}

// Seconds after sample `from` from which every 50 ms of `out` (stepped by
// 5 ms, all channels) is within 1 dB in RMS of `ref`; infinity when the last
// 50 ms still differ.
inline double recoverySeconds (const juce::AudioBuffer<float>& ref, const juce::AudioBuffer<float>& out,
                               double rate, int from)
{
    const int window = (int) std::lround (0.05 * rate);
    const int hop = (int) std::lround (0.005 * rate);
    const int length = juce::jmin (ref.getNumSamples(), out.getNumSamples());
    const int channels = juce::jmin (ref.getNumChannels(), out.getNumChannels());
    int firstGood = from;
    bool lastBad = false;
    for (int start = from; start + window <= length; start += hop)
    {
        double a = 1e-30, b = 1e-30;
        for (int c = 0; c < channels; ++c)
            for (int i = start; i < start + window; ++i)
            {
                a += (double) ref.getSample (c, i) * ref.getSample (c, i);
                b += (double) out.getSample (c, i) * out.getSample (c, i);
            }
        lastBad = ! (std::abs (10.0 * std::log10 (b / a)) <= 1.0);
        if (lastBad)
            firstGood = start + hop;
    }
    if (lastBad)
        return std::numeric_limits<double>::infinity();
    return (firstGood - from) / rate;
}

// What bounds the output peak of a burst: 6 dB above the +40 dBFS one's
// input, or, for a plug-in that passes a burst on (an equalizer), 6 dB above
// its own.
enum class BurstPeak
{
    at40,
    ofBurst
};

// Renders the burst probe (0.1 s in, `seconds` long) in blocks of 512 through
// a fresh processor from make(), prepared for `rate` and `channels`, for every
// amplitude, and expects a burst of 1e4 and of 3e38 to cost no more than one
// of 100 (+40 dBFS): back no later than 0.1 s after it, with a peak no more
// than 6 dB above that burst's input (or its own, as `peak` says).
template <typename Make>
void expectBurstRecovery (Make&& make, double rate, int channels, double seconds, BurstPeak peak = BurstPeak::at40)
{
    const int length = (int) std::lround (seconds * rate);
    const int at = (int) std::lround (0.1 * rate);
    auto render = [&] (float amp)
    {
        auto p = make();
        auto audio = sineWithBurst (channels, length, rate, amp, at);
        processInBlocks (*p, audio, 512);
        return audio;
    };
    const auto ref = render (0.0f);
    const auto at40 = render (100.0f);
    const double recovery40 = recoverySeconds (ref, at40, rate, at + 16);
    ASSERT_LT (recovery40, seconds - 0.3) << rate << " Hz, " << channels << " channels";
    for (float amp : { 1.0e4f, 3.0e38f })
    {
        const auto out = render (amp);
        EXPECT_LE (recoverySeconds (ref, out, rate, at + 16), recovery40 + 0.1)
            << amp << " at " << rate << " Hz, " << channels << " channels";
        EXPECT_LE (peakOf (out), 2.0f * (peak == BurstPeak::ofBurst ? amp : 100.0f))
            << amp << " at " << rate << " Hz, " << channels << " channels";
    }
}

// Where a burst is tried: rate, main-bus channels, Live or Studio, and
// parameters (plain values) set before preparing.
struct BurstCase
{
    double rate;
    int channels;
    bool live;
    std::vector<std::pair<juce::String, float>> settings;
};

// Stereo at 44.1, 48 and 96 kHz and mono at 48 kHz at the defaults, then
// stereo at 48 kHz with `settings`, each in Live and Studio.
inline std::vector<BurstCase> burstCases (const std::vector<std::pair<juce::String, float>>& settings)
{
    std::vector<BurstCase> cases;
    for (bool live : { false, true })
    {
        for (double rate : { 44100.0, 48000.0, 96000.0 })
            cases.push_back ({ rate, 2, live, {} });
        cases.push_back ({ 48000.0, 1, live, {} });
        cases.push_back ({ 48000.0, 2, live, settings });
    }
    return cases;
}

// expectBurstRecovery for each case on a fresh Processor, its main
// buses set to the case's channels (other buses as they are).
template <typename Processor>
void expectBurstsRecoverAsAt40dB (const std::vector<BurstCase>& cases, double seconds,
                                  BurstPeak peak = BurstPeak::at40)
{
    for (const auto& tc : cases)
    {
        auto make = [&tc]
        {
            auto p = std::make_unique<Processor>();
            setParam (*p, "live", tc.live ? 1.0f : 0.0f);
            for (const auto& [id, value] : tc.settings)
                setParam (*p, id, value);
            auto layout = p->getBusesLayout();
            const auto set = tc.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
            layout.inputBuses.getReference (0) = set;
            layout.outputBuses.getReference (0) = set;
            EXPECT_TRUE (p->setBusesLayout (layout));
            p->setRateAndBufferSizeDetails (tc.rate, 512);
            p->prepareToPlay (tc.rate, 512);
            return p;
        };
        SCOPED_TRACE (juce::String (tc.live ? "Live" : "Studio") + (tc.settings.empty() ? ", defaults" : ", set"));
        expectBurstRecovery (make, tc.rate, tc.channels, seconds, peak);
    }
}
} // namespace velktest
