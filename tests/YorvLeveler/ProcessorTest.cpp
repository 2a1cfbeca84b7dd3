/*
 * Drives YorvLevelerProcessor the way a host does and checks the samples, the reported latency,
 * the parameter and bus setup and the grDb and outDb meters. An audio test usually sets
 * parameters, applies the buses, prepares, then sends sine buffers through processBlock, which
 * overwrites them in place, so any input needed later is copied first. Several tests run two
 * processors on related input and demand bit-equal output, which leaves no room for small
 * differences in state. Both values of the live parameter are covered where the signal path
 * matters.
 */
#include "PluginProcessor.h"
#include "BurstTools.h"
#include "TestHost.h"
#include "yorv/YorvTexts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using velktest::setParam;

// Each channel is shifted by a further 0.7 radians, so swapped or duplicated channels give
// different samples and fail an exact comparison. Channel 0 starts at phase zero.
juce::AudioBuffer<float> sine (int channels, int samples, float level, double freq, double fs = 48000.0)
{
    juce::AudioBuffer<float> b (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, level * static_cast<float> (std::sin (2.0 * 3.14159265358979 * freq * i / fs
                                                                     + 0.7 * c)));
    return b;
}

// Every count other than 0, 1 and 2 falls through to 5.1, so the rows with 6 in the bus test get a
// real six-channel set.
juce::AudioChannelSet setFor (int channels)
{
    if (channels == 0)
        return juce::AudioChannelSet::disabled();
    if (channels == 1)
        return juce::AudioChannelSet::mono();
    if (channels == 2)
        return juce::AudioChannelSet::stereo();
    return juce::AudioChannelSet::create5point1();
}

// Sets the buses (1 mono, 2 stereo) and prepares the processor.
void prepareWith (juce::AudioProcessor& p, int in, int out, double rate, int block)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (setFor (in));
    layout.outputBuses.add (setFor (out));
    // The layout goes in before prepareToPlay, so that preparing sees the final channel counts. A
    // failed ASSERT returns from this helper only; the calling test is marked failed but runs on.
    ASSERT_TRUE (p.setBusesLayout (layout));
    // Stores rate and block size in the JUCE base class, which prepareToPlay does not do by
    // itself.
    p.setRateAndBufferSizeDetails (rate, block);
    p.prepareToPlay (rate, block);
}

// Compares bit-equal values without tolerance. The sizes are asserted first because the loops
// index both buffers by the bounds of a. A NaN present in both still fails, as NaN is unequal to
// itself.
void expectSame (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    ASSERT_EQ (a.getNumChannels(), b.getNumChannels());
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << "channel " << c << " sample " << i;
}

} // namespace

TEST (YorvLevelerProcessor, NameParametersAndTexts)
{
    YorvLevelerProcessor p;
    EXPECT_EQ (p.getName(), "Yorv Leveler");
    // Read before any layout is set, so this pins the default buses: mono in, mono out.
    EXPECT_EQ (p.getTotalNumInputChannels(), 1);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 1);

    struct Row { const char* id; const char* name; float def; const char* text; };
    const Row rows[] = {
        { "peak", "Peak Reduction", 30.0f, "30.0" },
        { "gain", "Gain", 50.0f, "50.0  (0.0 dB)" },
        { "limit", "Compress/Limit", 0.0f, "Compress" },
        { "emphasis", "HF Emphasis", 0.0f, "0.0" },
        { "meter", "Meter", 0.0f, "Gain Reduction" },
        { "live", "Live Mode", 0.0f, "Studio" },
    };
    const auto& params = p.getParameters();
    // Row i is matched with parameter i, so the order of the parameters is fixed here along with
    // their number. Stopping at a wrong size keeps the indexing below in range.
    ASSERT_EQ (params.size(), 6);
    for (int i = 0; i < 6; ++i)
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getParameterID(), rows[i].id);
        EXPECT_EQ (param->getName (100), rows[i].name);
        // getDefaultValue is normalised to 0..1; convertFrom0to1 brings it back to the plain units
        // used in the rows.
        EXPECT_FLOAT_EQ (param->convertFrom0to1 (param->getDefaultValue()), rows[i].def) << rows[i].id;
        EXPECT_EQ (param->getCurrentValueAsText(), rows[i].text) << rows[i].id;
    }
}

TEST (YorvLevelerTexts, GainAndLimit)
{
    struct Row { float value; const char* text; };
    // The rows fit 0.6 dB per unit away from 50: 75 gives 25 * 0.6 = 15 dB, and 49.9 gives -0.06,
    // shown as -0.1. Outside 0..100 the first number is printed as it is, while the decibels stop
    // at 30 and -30.
    const Row rows[] = {
        { 75.0f, "75.0  (15.0 dB)" }, { 50.0f, "50.0  (0.0 dB)" }, { 0.0f, "0.0  (-30.0 dB)" },
        { 100.0f, "100.0  (30.0 dB)" }, { 49.9f, "49.9  (-0.1 dB)" }, { 120.0f, "120.0  (30.0 dB)" },
        { -4.0f, "-4.0  (-30.0 dB)" },
    };
    for (const auto& r : rows)
        EXPECT_EQ (yorv::gainText (r.value, 0), r.text) << r.value;
    EXPECT_EQ (yorv::limitText (0.0f, 0), "Compress");
    EXPECT_EQ (yorv::limitText (1.0f, 0), "Limit");
}

TEST (YorvLevelerProcessor, BusRule)
{
    YorvLevelerProcessor p;
    struct Row { int in, out; bool ok; };
    // Mono to mono, mono to stereo and stereo to stereo are accepted. Folding stereo down to mono,
    // a disabled side and 5.1 are refused.
    const Row rows[] = {
        { 1, 1, true }, { 1, 2, true }, { 2, 2, true }, { 2, 1, false },
        { 6, 6, false }, { 0, 2, false }, { 1, 0, false }, { 0, 0, false }, { 2, 6, false },
    };
    for (const auto& r : rows)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (setFor (r.in));
        layout.outputBuses.add (setFor (r.out));
        EXPECT_EQ (p.isBusesLayoutSupported (layout), r.ok) << r.in << " in, " << r.out << " out";
    }
}

TEST (YorvLevelerProcessor, LatencyPerModeMatchesTheMeasuredDelay)
{
    velktest::initialiseJuce();
    YorvLevelerProcessor p;
    // At peak 0 the cell works at gain 1, and the default gain of 50 is 0 dB, so the output should
    // differ from the input by little more than its delay.
    setParam (p, "peak", 0.0f);
    prepareWith (p, 1, 1, 48000.0, 512);
    const int studio = p.getLatencySamples();
    EXPECT_EQ (studio, 49);

    // Two quiet tones (the tube stage is linear there) comes out delayed by the
    // reported latency: no other whole offset fits better. (The 21 kHz low-pass of the
    // oversampled tube stage adds a fraction of a sample.)
    auto expectDelay = [&p] (int latency) {
        // One tone would be ambiguous: 1000 Hz repeats every 48 samples, so offsets 1 and 49 would
        // fit equally well. Together with 1300 Hz the pattern repeats only every 480 samples, far
        // beyond the offsets tried.
        auto in = sine (1, 8192, 0.006f, 1000.0);
        auto other = sine (1, 8192, 0.004f, 1300.0);
        in.addFrom (0, 0, other, 0, 0, 8192);
        auto out = in;
        velktest::processInBlocks (p, out, 512);

        int best = 0;
        double bestError = 1e9;
        for (int offset = 0; offset < 60; ++offset)
        {
            double worst = 0.0;
            // Starting at 4000 skips the transient after a start or mode switch and keeps i -
            // offset positive for every offset up to 59.
            for (int i = 4000; i < 8192; ++i)
                worst = std::max (worst, (double) std::abs (out.getSample (0, i) - in.getSample (0, i - offset)));
            if (worst < bestError)
            {
                best = offset;
                bestError = worst;
            }
        }
        EXPECT_EQ (best, latency);
        EXPECT_LT (bestError, 1e-3);
    };
    expectDelay (studio);

    setParam (p, "live", 1.0f);
    // The audio delay is checked before messages are dispatched, the reported latency after, so
    // the sound need not wait for the message thread.
    expectDelay (0);
    velktest::dispatchMessages (50);
    EXPECT_EQ (p.getLatencySamples(), 0);

    setParam (p, "live", 0.0f);
    expectDelay (studio);
    velktest::dispatchMessages (50);
    EXPECT_EQ (p.getLatencySamples(), studio);

    // Prepared with Live on, the latency is 0 at once.
    setParam (p, "live", 1.0f);
    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (p.getLatencySamples(), 0);
}

TEST (YorvLevelerProcessor, LiveSwitchKeepsTheCellRunning)
{
    velktest::initialiseJuce();
    YorvLevelerProcessor p;
    setParam (p, "peak", 60.0f);
    prepareWith (p, 1, 1, 48000.0, 512);
    auto loud = sine (1, 48000, 0.8f, 440.0);
    velktest::processInBlocks (p, loud, 512);
    const float before = p.grDb.load();
    // Without clear reduction before the switch, the comparison below would prove nothing.
    ASSERT_GT (before, 6.0f);

    setParam (p, "live", 1.0f);
    // 48000 samples hold exactly 440 cycles, so this block continues the sine without a jump. It
    // lasts about 10.7 ms, so the meter is read right after the switch.
    auto more = sine (1, 512, 0.8f, 440.0);
    juce::MidiBuffer midi;
    p.processBlock (more, midi);
    EXPECT_NEAR (p.grDb.load(), before, 0.5f);
}

// A host block longer than the prepared size is cut into prepared-size chunks: the audio
// equals that of the same signal in prepared-size blocks, and the meters cover the whole
// block (its deepest reduction comes early, as the loud start fades).
TEST (YorvLevelerProcessor, LongBlockEqualsPreparedSizeBlocks)
{
    velktest::initialiseJuce();
    struct Row { int in, out; bool live; };
    const Row rows[] = { { 1, 1, false }, { 1, 1, true }, { 2, 2, false }, { 2, 2, true }, { 1, 2, false } };
    constexpr int prepared = 64;
    // 1000 is no multiple of 64: it splits into 15 full chunks and a last one of 40 samples, which
    // covers the short remainder too.
    constexpr int longBlock = 1000;
    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << r.in << " in, " << r.out << " out, live " << r.live);
        // processBlock works in place, so the buffer needs room for the wider of the two sides.
        const int channels = std::max (r.in, r.out);
        auto loud = sine (channels, 24000, 0.9f, 330.0);
        auto a = sine (channels, longBlock, 0.9f, 330.0);
        // From sample 300 on the level falls from 0.9 to 0.018. A meter that kept just its last
        // chunk would miss the deeper reduction of the loud start.
        a.applyGainRamp (300, longBlock - 300, 0.02f, 0.02f);
        if (r.out > r.in)
        {
            loud.clear (1, 0, loud.getNumSamples());
            a.clear (1, 0, a.getNumSamples());
        }
        auto b = a;

        YorvLevelerProcessor whole, split;
        for (auto* p : { &whole, &split })
        {
            setParam (*p, "peak", 55.0f);
            setParam (*p, "emphasis", 40.0f);
            setParam (*p, "gain", 62.0f);
            setParam (*p, "live", r.live ? 1.0f : 0.0f);
            prepareWith (*p, r.in, r.out, 48000.0, prepared);
            // Each processor gets its own copy, since processing overwrites it. The same preroll
            // in the same block size brings both to equal state before the long block.
            auto preroll = loud;
            velktest::processInBlocks (*p, preroll, prepared);
        }

        juce::MidiBuffer midi;
        whole.processBlock (a, midi);

        float grMax = 0.0f;
        double energy = 0.0;
        for (int start = 0; start < longBlock; start += prepared)
        {
            const int n = std::min (prepared, longBlock - start);
            // The view refers to the memory of b without copying, so the results land in b for the
            // comparison below.
            juce::AudioBuffer<float> view (b.getArrayOfWritePointers(), channels, start, n);
            split.processBlock (view, midi);
            grMax = std::max (grMax, split.grDb.load());
            // The meter is turned back from decibels to mean power and weighted by n, so the last
            // 40 samples count less than a full 64. Averaging the decibel values directly would
            // give a different result.
            energy += n * std::pow (10.0, split.outDb.load() / 10.0);
        }

        expectSame (a, b);
        // Makes sure the cell was really reducing, so that the two meters do not agree merely at
        // zero.
        EXPECT_GT (grMax, 3.0f);
        EXPECT_FLOAT_EQ (whole.grDb.load(), grMax);
        EXPECT_NEAR (whole.outDb.load(), 10.0 * std::log10 (energy / longBlock), 1e-3);
    }
}

TEST (YorvLevelerProcessor, MonoInFeedsBothStereoOutputs)
{
    velktest::initialiseJuce();
    for (bool live : { false, true })
    {
        SCOPED_TRACE (live ? "live" : "studio");
        YorvLevelerProcessor mono, wide;
        for (auto* p : { &mono, &wide })
        {
            setParam (*p, "peak", 50.0f);
            setParam (*p, "live", live ? 1.0f : 0.0f);
        }
        prepareWith (mono, 1, 1, 48000.0, 512);
        prepareWith (wide, 1, 2, 48000.0, 512);

        // The second buffer channel holds something else on the way in: only the
        // input channel counts.
        auto m = sine (1, 4096, 0.7f, 220.0);
        auto s = sine (2, 4096, 0.3f, 3100.0);
        // Copied before either processor runs, because m is overwritten by its own output.
        s.copyFrom (0, 0, m, 0, 0, 4096);
        velktest::processInBlocks (mono, m, 512);
        velktest::processInBlocks (wide, s, 512);

        for (int i = 0; i < 4096; ++i)
        {
            ASSERT_EQ (s.getSample (0, i), m.getSample (0, i)) << i;
            ASSERT_EQ (s.getSample (1, i), m.getSample (0, i)) << i;
        }
        EXPECT_GT (wide.grDb.load(), 1.0f);
        EXPECT_EQ (wide.grDb.load(), mono.grDb.load());
        EXPECT_EQ (wide.outDb.load(), mono.outDb.load());
    }
}

// Linked detection: a loud left channel reduces a quiet right one by the same gain, and
// each channel keeps its own signal.
TEST (YorvLevelerProcessor, StereoDetectionIsLinked)
{
    velktest::initialiseJuce();
    for (bool live : { false, true })
    {
        SCOPED_TRACE (live ? "live" : "studio");
        YorvLevelerProcessor p;
        setParam (p, "peak", 60.0f);
        setParam (p, "live", live ? 1.0f : 0.0f);
        prepareWith (p, 2, 2, 48000.0, 480);

        auto b = sine (2, 48000, 0.8f, 440.0);
        auto quiet = sine (1, 48000, 0.01f, 1000.0);
        b.copyFrom (1, 0, quiet, 0, 0, 48000);
        velktest::processInBlocks (p, b, 480);

        const float gr = p.grDb.load();
        ASSERT_GT (gr, 6.0f);
        // The reduction of the left channel applied to the quiet level: 6 dB, for instance, would
        // leave about 0.005. The gain parameter stays at its default of 0 dB.
        const float expected = 0.01f * std::pow (10.0f, -gr / 20.0f);
        EXPECT_NEAR (b.getMagnitude (1, 48000 - 4800, 4800) / expected, 1.0f, 0.03f);
        // The inputs are 80 to 1 apart and share one gain, so a factor of 20 is a loose bound that
        // still shows the channels are not mixed.
        EXPECT_GT (b.getMagnitude (0, 48000 - 4800, 4800), 20.0f * expected);
    }
}

TEST (YorvLevelerProcessor, SilenceMeters)
{
    velktest::initialiseJuce();
    YorvLevelerProcessor p;
    prepareWith (p, 2, 2, 44100.0, 256);
    juce::AudioBuffer<float> b (2, 256);
    b.clear();
    juce::MidiBuffer midi;
    p.processBlock (b, midi);
    // Silence reads as a floor of -120 dB, not as minus infinity.
    EXPECT_FLOAT_EQ (p.outDb.load(), -120.0f);
    EXPECT_EQ (p.grDb.load(), 0.0f);
    EXPECT_EQ (b.getMagnitude (0, 256), 0.0f);
}

TEST (YorvLevelerProcessor, OutputGainGlidesMultiplicativelyOver30ms)
{
    velktest::initialiseJuce();
    YorvLevelerProcessor p;
    setParam (p, "peak", 0.0f); // the cell passes every frame at gain 1
    setParam (p, "live", 1.0f);
    prepareWith (p, 1, 1, 48000.0, 2048);

    // A quarter-rate tone of +a, +a, -a, -a: small enough for the tube stage to stay linear.
    const float a = 1e-4f;
    auto tone = [a] (int n) {
        juce::AudioBuffer<float> b (1, n);
        // Bit 1 of i picks the sign, so no sample is zero and ratio can divide at any position.
        // Both lengths used are multiples of 4, so the pattern runs on unbroken from one buffer to
        // the next.
        for (int i = 0; i < n; ++i)
            b.setSample (0, i, (i & 2) ? -a : a);
        return b;
    };
    auto settle = tone (48000);
    velktest::processInBlocks (p, settle, 2048);

    setParam (p, "gain", 100.0f);
    auto b = tone (2048);
    juce::MidiBuffer midi;
    p.processBlock (b, midi);

    const int n = 1440; // floor (0.03 * 48000)
    auto ratio = [&] (int i) { return b.getSample (0, i - 1) / ((i - 1) & 2 ? -a : a); };
    // The gain goes from 0 to 30 dB, a factor of 31.6228. At 40 percent of the glide, sample 576,
    // a multiplicative ramp stands at 12 dB, or 3.98; a linear one would already be near 13.2.
    EXPECT_NEAR (ratio (static_cast<int> (0.4 * n)), 3.98, 0.04);
    EXPECT_NEAR (ratio (n), 31.6228, 0.3);
    // Well past the 1440 samples of the glide, the gain must hold its target.
    EXPECT_NEAR (ratio (2000), 31.6228, 0.3);
}

TEST (YorvLevelerProcessor, NonFiniteInputRecoversAtOnce)
{
    velktest::initialiseJuce();
    for (bool live : { false, true })
    {
        SCOPED_TRACE (live ? "live" : "studio");
        YorvLevelerProcessor hit, ref;
        for (auto* p : { &hit, &ref })
        {
            setParam (*p, "live", live ? 1.0f : 0.0f);
            prepareWith (*p, 2, 2, 48000.0, 512);
        }
        auto a = sine (2, 4096, 0.8f, 500.0);
        auto b = a;
        a.setSample (0, 700, std::numeric_limits<float>::quiet_NaN());
        a.setSample (1, 900, std::numeric_limits<float>::infinity());
        // The reference has a zero just where the other input is NaN or infinite, in that one
        // channel. Equal output then means that the bad sample counts as silence and leaves no
        // trace in either channel.
        b.setSample (0, 700, 0.0f);
        b.setSample (1, 900, 0.0f);

        velktest::processInBlocks (hit, a, 512);
        velktest::processInBlocks (ref, b, 512);
        expectSame (a, b);
    }
}

TEST (YorvLevelerProcessor, MakeUpOverflowStaysFinite)
{
    velktest::initialiseJuce();
    for (bool live : { false, true })
    {
        SCOPED_TRACE (live ? "live" : "studio");
        YorvLevelerProcessor p;
        setParam (p, "gain", 90.0f);
        setParam (p, "live", live ? 1.0f : 0.0f);
        prepareWith (p, 1, 1, 48000.0, 512);
        auto a = sine (1, 4096, 0.5f, 500.0);
        // The largest float is itself finite, so a check for non-finite input lets it through. A
        // gain of 90 is 24 dB, about 15.8 times, which would overflow float without a limit.
        a.setSample (0, 1000, std::numeric_limits<float>::max());
        velktest::processInBlocks (p, a, 512);
        for (int i = 0; i < 4096; ++i)
            ASSERT_TRUE (std::isfinite (a.getSample (0, i))) << i;
        EXPECT_TRUE (std::isfinite (p.outDb.load()));
    }
}

// A burst near float range costs no more than one at +40 dBFS.
TEST (YorvLevelerProcessor, BurstsBeyond40dBRecoverAsAt40dB)
{
    velktest::initialiseJuce();
    // The settings apply to one of the five cases per mode; the others run at the defaults.
    // Renders last 4 seconds, and the +40 dBFS burst has to recover in under 3.7 for the
    // comparison to count.
    velktest::expectBurstsRecoverAsAt40dB<YorvLevelerProcessor> (velktest::burstCases ({ { "limit", 1.0f }, { "peak", 100.0f } }), 4.0);
}
