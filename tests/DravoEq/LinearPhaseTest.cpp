#include "BandDesign.h"
#include "PluginProcessor.h"

#include "BurstTools.h"
#include "SignalTools.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <initializer_list>
#include <utility>

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Runs `audio` through in blocks, giving the worker and the convolution's
// loader some time between blocks, as a host playing in real time would.
void play (juce::AudioProcessor& p, juce::AudioBuffer<float>& audio, int block, int sleepMs = 1)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += block)
    {
        const int n = juce::jmin (block, audio.getNumSamples() - start);
        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, n);
        p.processBlock (view, midi);
        juce::Thread::sleep (sleepMs);
    }
}

// Silence for `ms` of wall time and audio, so designs are taken and crossfades end.
void settle (juce::AudioProcessor& p, int channels, int ms = 400)
{
    juce::AudioBuffer<float> quiet (channels, 48 * ms);
    quiet.clear();
    play (p, quiet, 480, 10);
}

juce::AudioBuffer<float> impulseAt (int channels, int length, int at, int onlyChannel = -1)
{
    juce::AudioBuffer<float> b (channels, length);
    b.clear();
    for (int c = 0; c < channels; ++c)
        if (onlyChannel < 0 || c == onlyChannel)
            b.setSample (c, at, 1.0f);
    return b;
}

double responseAt (const juce::AudioBuffer<float>& b, int channel, int from, int length, double freq, double rate)
{
    std::complex<double> sum = 0.0;
    for (int t = 0; t < length; ++t)
        sum += (double) b.getSample (channel, from + t) * std::polar (1.0, -2.0 * kPi * freq * t / rate);
    return std::abs (sum);
}

double peakIn (const juce::AudioBuffer<float>& b, int channel, int from, int to)
{
    double m = 0.0;
    for (int i = from; i < to; ++i)
        m = std::max (m, (double) std::abs (b.getSample (channel, i)));
    return m;
}

void setParams (juce::AudioProcessor& p, std::initializer_list<std::pair<const char*, float>> values)
{
    for (const auto& v : values)
        velktest::setParam (p, v.first, v.second);
}

class DravoLinearPhaseTest : public ::testing::Test
{
protected:
    void SetUp() override { velktest::initialiseJuce(); }
};
} // namespace

// Prepared in linear phase: latency at the filter's centre, an impulse comes
// out exactly that late once faded in, and the response is the product of
// the band magnitudes (output gain on top).
TEST_F (DravoLinearPhaseTest, ImpulseAtReportedLatencyWithTheDesignedResponse)
{
    DravoProcessor proc;
    velktest::setParam (proc, "phase", 1.0f);
    velktest::setParam (proc, "b6_on", 1.0f);
    velktest::setParam (proc, "b6_gain", 8.0f);
    velktest::setParam (proc, "b6_freq", 1000.0f);
    velktest::setParam (proc, "b2_on", 1.0f);
    velktest::setParam (proc, "b2_type", 3.0f);   // low cut
    velktest::setParam (proc, "b2_freq", 100.0f);
    velktest::setParam (proc, "output", -6.0f);
    velktest::prepare (proc, 48000.0, 512);
    EXPECT_EQ (proc.getLatencySamples(), 4095);
    EXPECT_EQ (proc.getLatencySamples(), proc.getFirLatency());

    const int at = 12000;   // after the 150 ms fade-in and the 50 ms output ramp
    auto x = impulseAt (2, at + 8192 + 100, at);
    play (proc, x, 512, 0);
    const auto p = proc.readParams();
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (velktest::peakIndex (x, c), at + 4095) << c;
        for (double f : { 50.0, 100.0, 400.0, 1000.0, 3000.0 })
        {
            const double want = dravo::magnitude (p.bands[5], 8.0, f) * dravo::magnitude (p.bands[1], 0.0, f)
                                * std::pow (10.0, -6.0 / 20.0);
            EXPECT_NEAR (20.0 * std::log10 (responseAt (x, c, at, 8191, f, 48000.0)), 20.0 * std::log10 (want), 0.05)
                << c << " " << f;
        }
    }

    // Band dynamics have no effect: the band offsets read 0.
    EXPECT_EQ (proc.bandOffsetDb[5].load(), 0.0f);
}

// Switching into linear phase while playing: the filters loaded for the
// present bands fade in at once, the latency follows, and the signal never
// comes out early (no pass-through before the first response is installed).
// With bands changed since that set was made, the output is silent until the
// worker's design is taken.
TEST_F (DravoLinearPhaseTest, SwitchInFadesInWithoutEarlySignal)
{
    DravoProcessor proc;
    velktest::setParam (proc, "b6_on", 1.0f);
    velktest::setParam (proc, "b6_gain", 6.0f);
    velktest::prepare (proc, 48000.0, 480);
    settle (proc, 2, 50);

    velktest::setParam (proc, "phase", 1.0f);
    // Impulses every 2400 samples over 1.5 s of audio.
    const int spacing = 2400, length = 72000;
    juce::AudioBuffer<float> x (2, length);
    x.clear();
    for (int i = 0; i < length; i += spacing)
        for (int c = 0; c < 2; ++c)
            x.setSample (c, i, 1.0f);
    play (proc, x, 480, 2);
    velktest::dispatchMessages();
    EXPECT_EQ (proc.getLatencySamples(), 4095);

    // Nothing but the filter's faint pre-ringing before the latency, nothing
    // ever at an impulse's own time.
    EXPECT_LT (peakIn (x, 0, 0, 480), 1e-6);
    for (int i = 0; i < length; i += spacing)
        EXPECT_LT (peakIn (x, 0, i, i + 20), 1e-3) << i;
    // Faded in by the end: full level at the latency.
    EXPECT_GT (peakIn (x, 0, length - 2 * spacing + 4090, length - 2 * spacing + 4100), 0.9);

    velktest::setParam (proc, "phase", 0.0f);
    settle (proc, 2, 50);
    velktest::setParam (proc, "b6_gain", -6.0f);
    velktest::setParam (proc, "phase", 1.0f);
    juce::AudioBuffer<float> first (2, 480);
    for (int i = 0; i < 480; ++i)
        for (int c = 0; c < 2; ++c)
            first.setSample (c, i, 0.5f);
    juce::MidiBuffer midi;
    proc.processBlock (first, midi);
    EXPECT_EQ (peakIn (first, 0, 0, 480), 0.0);
    EXPECT_EQ (peakIn (first, 1, 0, 480), 0.0);
}

// Turning on a mid band brings the cross path in: a left-only impulse then
// reaches the right channel, at the latency and never undelayed or early.
TEST_F (DravoLinearPhaseTest, CrossPathComesInCleanly)
{
    DravoProcessor proc;
    velktest::setParam (proc, "phase", 1.0f);
    velktest::setParam (proc, "b4_on", 1.0f);
    velktest::setParam (proc, "b4_gain", -6.0f);
    velktest::prepare (proc, 48000.0, 512);
    settle (proc, 2);
    EXPECT_FALSE (proc.isCrossActive());

    velktest::setParam (proc, "b7_on", 1.0f);
    velktest::setParam (proc, "b7_place", 3.0f);   // mid
    velktest::setParam (proc, "b7_gain", 9.0f);
    // Left-only impulses while the new set is designed, taken and crossfaded.
    const int spacing = 4800, length = 48000;
    juce::AudioBuffer<float> x (2, length);
    x.clear();
    for (int i = 0; i < length; i += spacing)
        x.setSample (0, i, 1.0f);
    play (proc, x, 512, 3);
    EXPECT_TRUE (proc.isCrossActive());
    for (int i = 0; i < length; i += spacing)
        EXPECT_LT (peakIn (x, 1, i, i + 20), 1e-3) << i;

    settle (proc, 2);
    auto y = impulseAt (2, 8192 + 100, 0, 0);
    play (proc, y, 512, 0);
    EXPECT_EQ (velktest::peakIndex (y, 1), 4095);
    const double m = dravo::magnitude (proc.readParams().bands[6], 9.0, 1800.0);
    EXPECT_NEAR (responseAt (y, 1, 0, 8191, 1800.0, 48000.0), 0.5 * (m - 1.0), 0.02);
}

// A mono bus takes the left filter of the direct pair only.
TEST_F (DravoLinearPhaseTest, MonoUsesTheLeftFilter)
{
    for (int place : { 1, 2 })
    {
        DravoProcessor proc;
        velktest::setParam (proc, "phase", 1.0f);
        velktest::setParam (proc, "b6_on", 1.0f);
        velktest::setParam (proc, "b6_gain", 12.0f);
        velktest::setParam (proc, "b6_place", (float) place);
        velktest::prepare (proc, 48000.0, 256, 1);
        const int at = 12000;
        auto x = impulseAt (1, at + 8292, at);
        play (proc, x, 256, 0);
        const double want = place == 1 ? std::pow (10.0, 12.0 / 20.0) : 1.0;
        EXPECT_NEAR (responseAt (x, 0, at, 8191, 1000.0, 48000.0), want, 0.01 * want) << place;
    }
}

// On a mono bus a band does in linear phase what it does in Live and in
// Studio minimum phase: a mono signal is all mid and no side, left and
// stereo bands act, right bands do not.
TEST_F (DravoLinearPhaseTest, MonoBusGainsAgreeAcrossModes)
{
    const double boost = std::pow (10.0, 6.02 / 20.0);
    struct Case { int place; double want; };
    for (const auto& c : { Case { 0, boost }, Case { 1, boost }, Case { 2, 1.0 }, Case { 3, boost }, Case { 4, 1.0 } })
        for (int mode : { 0, 1, 2 })
        {
            DravoProcessor proc;
            // A second band on the other side keeps a cross pair in the set.
            setParams (proc, { { "live", mode == 0 ? 1.0f : 0.0f }, { "phase", mode == 2 ? 1.0f : 0.0f },
                               { "b6_on", 1.0f }, { "b6_gain", 6.02f }, { "b6_place", (float) c.place },
                               { "b9_on", 1.0f }, { "b9_gain", 0.0f }, { "b9_place", c.place == 4 ? 3.0f : 4.0f } });
            velktest::prepare (proc, 48000.0, 256, 1);
            const int at = 12000;
            auto x = impulseAt (1, at + 8292, at);
            play (proc, x, 256, 0);
            EXPECT_NEAR (responseAt (x, 0, at, 8191, 1000.0, 48000.0), c.want, 0.006 * c.want)
                << "place " << c.place << " mode " << mode;
        }
}

// Filter sets taken faster than a crossfade lasts: each waits for the fade
// before it, so the output never jumps, and the last one is in the end.
TEST_F (DravoLinearPhaseTest, SetsArrivingDuringAFadeWaitForIt)
{
    DravoProcessor proc;
    setParams (proc, { { "phase", 1.0f }, { "b4_on", 1.0f }, { "b4_gain", 12.0f }, { "b4_q", 2.0f }, { "b4_freq", 440.0f } });
    velktest::prepare (proc, 48000.0, 256);

    const int block = 256, length = 48000 * 2;
    auto x = velktest::sine (2, length, 440.0, 48000.0, 0.5f);
    // The largest second difference of the output over [from, to): a steady
    // sine has little, a jump a lot.
    const auto roughness = [&x] (int from, int to)
    {
        double m = 0.0;
        for (int i = from + 1; i + 1 < to; ++i)
            m = std::max (m, (double) std::abs (x.getSample (0, i + 1) - 2.0f * x.getSample (0, i) + x.getSample (0, i - 1)));
        return m;
    };

    juce::MidiBuffer midi;
    bool high = false;
    int nextMove = 24000;  // past the fade-in and the filter's latency
    for (int start = 0; start < length; start += block)
    {
        // Every 30 ms between 440 and 880 Hz, each design ready at once.
        if (start >= nextMove && start < length - 24000)
        {
            high = ! high;
            velktest::setParam (proc, "b4_freq", high ? 880.0f : 440.0f);
            proc.designAndQueueFir (true);
            nextMove += 1440;
        }
        juce::AudioBuffer<float> view (x.getArrayOfWritePointers(), 2, start, block);
        proc.processBlock (view, midi);
    }

    const double steady = roughness (12000, 24000);
    EXPECT_LT (roughness (24000, length), 1.5 * steady);

    // The newest set plays at the end: that bell's gain at 440 Hz.
    const double want = 0.5 * dravo::magnitude (proc.readParams().bands[3], 12.0, 440.0);
    EXPECT_NEAR (peakIn (x, 0, length - 4800, length), want, 0.01 * want);
}

// The output does not depend on how the host cuts its blocks, from single
// samples to the prepared maximum, at a low and the highest rate, with a
// cross pair in the set.
TEST_F (DravoLinearPhaseTest, OutputDoesNotDependOnTheHostBlocks)
{
    for (double rate : { 44100.0, 192000.0 })
    {
        const int length = (int) rate / 2;
        juce::AudioBuffer<float> source (2, length);
        juce::Random random (5);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                source.setSample (c, i, 0.5f * random.nextFloat() - 0.25f);

        const auto run = [&] (int block)
        {
            DravoProcessor proc;
            setParams (proc, { { "phase", 1.0f }, { "b3_on", 1.0f }, { "b3_gain", 9.0f }, { "b3_freq", 120.0f },
                               { "b7_on", 1.0f }, { "b7_gain", -6.0f }, { "b7_place", 3.0f }, { "b10_on", 1.0f },
                               { "b10_type", 4.0f }, { "b10_freq", 9000.0f } });
            velktest::prepare (proc, rate, 4096);
            auto x = source;
            velktest::processInBlocks (proc, x, block);
            return x;
        };
        const auto reference = run (4096);
        EXPECT_GT (peakIn (reference, 1, length - 4096, length), 0.1);
        for (int block : { 1, 16, 64, 500, 512 })
        {
            const auto x = run (block);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < length; ++i)
                    ASSERT_NEAR (x.getSample (c, i), reference.getSample (c, i), 2e-5f)
                        << rate << " " << block << " " << c << " " << i;
        }
    }
}

// Only the static shape counts: dynamics, threshold, output and auto gain
// cause no design; a frequency change does; so does entering linear phase.
TEST_F (DravoLinearPhaseTest, WhatTriggersADesign)
{
    DravoProcessor proc;
    velktest::setParam (proc, "phase", 1.0f);
    velktest::setParam (proc, "b3_on", 1.0f);
    velktest::prepare (proc, 48000.0, 512);
    settle (proc, 2, 100);
    const int designs = proc.getFirDesignCount();

    velktest::setParam (proc, "b3_dyn", 6.0f);
    velktest::setParam (proc, "b3_thr", -10.0f);
    velktest::setParam (proc, "output", 3.0f);
    velktest::setParam (proc, "autoGain", 1.0f);
    velktest::setParam (proc, "b5_gain", 4.0f);   // a band that is off
    settle (proc, 2, 150);
    EXPECT_EQ (proc.getFirDesignCount(), designs);

    velktest::setParam (proc, "b3_freq", 170.0f);
    settle (proc, 2, 150);
    EXPECT_EQ (proc.getFirDesignCount(), designs + 1);

    velktest::setParam (proc, "phase", 0.0f);
    settle (proc, 2, 100);
    velktest::setParam (proc, "phase", 1.0f);
    settle (proc, 2, 150);
    EXPECT_EQ (proc.getFirDesignCount(), designs + 2);
}

// Mode flips, automation and repeated prepareToPlay against the worker:
// finite output, and the latency of the last preparation.
TEST_F (DravoLinearPhaseTest, PrepareWhileTheWorkerDesigns)
{
    DravoProcessor proc;
    velktest::setParam (proc, "phase", 1.0f);
    velktest::setParam (proc, "b1_on", 1.0f);
    juce::Random random (5);
    for (int round = 0; round < 12; ++round)
    {
        const double rate = round % 3 == 0 ? 96000.0 : round % 3 == 1 ? 44100.0 : 48000.0;
        velktest::prepare (proc, rate, 64 << (round % 4));
        for (int k = 0; k < 20; ++k)
        {
            velktest::setParam (proc, "b1_freq", 20.0f + 10000.0f * random.nextFloat());
            velktest::setParam (proc, "b1_place", (float) (k % 5));
            if (k % 7 == 0)
                velktest::setParam (proc, "live", (float) (k % 2));
            juce::AudioBuffer<float> b (2, 300);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 300; ++i)
                    b.setSample (c, i, random.nextFloat() - 0.5f);
            play (proc, b, 300, 1);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 300; ++i)
                    ASSERT_TRUE (std::isfinite (b.getSample (c, i)));
        }
        velktest::setParam (proc, "live", 0.0f);
    }
    velktest::prepare (proc, 96000.0, 512);
    EXPECT_EQ (proc.getLatencySamples(), 8191);
}

// In linear phase too a burst near float range costs no more than one at
// +40 dBFS: nothing overflows in the convolution and stays there. An
// equalizer passes the burst on.
TEST_F (DravoLinearPhaseTest, BurstsBeyond40dBRecoverAsAt40dB)
{
    velktest::expectBurstsRecoverAsAt40dB<DravoProcessor> (velktest::burstCases ({ { "phase", 1.0f } }), 2.0,
                                                           velktest::BurstPeak::ofBurst);

    // Nor does one near float range cost more than one at +80 dBFS.
    const auto run = [] (float amp)
    {
        DravoProcessor p;
        velktest::setParam (p, "phase", 1.0f);
        velktest::prepare (p, 48000.0, 512);
        auto audio = velktest::sineWithBurst (2, 96000, 48000.0, amp, 4800);
        velktest::processInBlocks (p, audio, 512);
        return audio;
    };
    const auto ref = run (0.0f);
    EXPECT_LE (velktest::recoverySeconds (ref, run (3.0e38f), 48000.0, 4816),
               velktest::recoverySeconds (ref, run (1.0e4f), 48000.0, 4816) + 0.005);
}
