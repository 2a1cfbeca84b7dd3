/*
 * Drives a NubraMixProcessor as a host would and checks what comes back: parameter texts, bus
 * layouts, latency, audio, meters and saved state. A typical test sets parameters by id, prepares
 * the processor, streams a buffer through it in place and compares samples or atomic readings.
 * Order matters: settings made before prepare hold from the first sample, while a later change of
 * the bypass is ramped. Test noise is seeded, so each run sees the same samples.
 */
#include "PluginProcessor.h"
#include "SignalTools.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr double kPi = 3.14159265358979323846;

class NubraMixProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override { velktest::initialiseJuce(); }
};

// One random stream fills channel 0 and then channel 1, so the channels differ, yet the same seed
// and sizes give the same buffer. Samples lie between -amp and amp.
juce::AudioBuffer<float> noise (int channels, int n, float amp, int seed = 5)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> b (channels, n);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
            b.setSample (ch, i, amp * (2.0f * random.nextFloat() - 1.0f));
    return b;
}

juce::String textAt (juce::AudioProcessor& p, const char* id, float value)
{
    auto* param = velktest::findParam (p, id);
    return param->getText (param->convertTo0to1 (value), 0);
}
} // namespace

TEST_F (NubraMixProcessorTest, ParametersTextsAndBuses)
{
    NubraMixProcessor p;
    EXPECT_EQ (p.getName(), "Nubra Mix");

    juce::StringArray ids;
    for (auto* param : p.getParameters())
        ids.add (dynamic_cast<juce::RangedAudioParameter*> (param)->getParameterID());
    // The joined string pins the order as well as the spelling, so adding, renaming or moving a
    // parameter fails here.
    EXPECT_EQ (ids.joinIntoString (","),
               "on,live,drive,bassSound,bassComp,tune,process,lcFreq,intensity,expander,mono,output");

    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    // The sign of bassSound becomes a word: -3.2 reads "Soft 3.2", 10 reads "Tight 10.0" and 0 has
    // no word. For mono, 19 and 20 straddle the off threshold.
    for (const Case c : { Case { "bassSound", 0.0f, "0" }, Case { "bassSound", -3.2f, "Soft 3.2" },
                          Case { "bassSound", 10.0f, "Tight 10.0" }, Case { "mono", 19.0f, "Off" },
                          Case { "mono", 20.0f, "20 Hz" }, Case { "mono", 300.0f, "300 Hz" },
                          Case { "tune", 22000.0f, "22.0 kHz" }, Case { "tune", 1100.0f, "1.1 kHz" },
                          Case { "lcFreq", 5000.0f, "5.0 kHz" }, Case { "drive", -20.0f, "-20.0 dB" },
                          Case { "output", 6.0f, "6.0 dB" }, Case { "bassComp", 2.5f, "2.5" },
                          Case { "live", 0.0f, "Studio" }, Case { "live", 1.0f, "Live (0 ms)" } })
        EXPECT_EQ (textAt (p, c.id, c.value), c.text) << c.id << " " << c.value;

    // The geometric mean of each frequency range sits at mid travel.
    EXPECT_NEAR (velktest::findParam (p, "tune")->convertFrom0to1 (0.5f), std::sqrt (1100.0f * 22000.0f), 0.5f);
    // The mean is about 6324.6 Hz here, where a linear range would put 11000 Hz at mid travel.
    EXPECT_NEAR (velktest::findParam (p, "lcFreq")->convertFrom0to1 (0.5f), std::sqrt (2000.0f * 20000.0f), 0.5f);

    auto layout = [] (juce::AudioChannelSet in, juce::AudioChannelSet out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    using Set = juce::AudioChannelSet;
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::disabled(), Set::stereo())));
}

TEST_F (NubraMixProcessorTest, LatencyAndTheDelayedDryPath)
{
    const int expected = velktest::oversamplerLatency (1);
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        NubraMixProcessor studio, live;
        velktest::setParam (live, "live", 1.0f);
        for (auto* p : { &studio, &live })
        {
            // The bypass is set before prepare, so it is already settled at sample 0. Switched off
            // later, it would ramp, and the exact comparison below would fail on the first
            // samples.
            velktest::setParam (*p, "on", 0.0f);
            velktest::setParam (*p, "process", 8.0f);  // the wet path differs from the dry
            velktest::prepare (*p, rate, 256, 2);
        }
        EXPECT_EQ (studio.getLatencySamples(), expected);
        EXPECT_EQ (live.getLatencySamples(), 0);

        // Bypassed: exactly the input, the latency later in Studio.
        const auto input = noise (2, 4000, 0.5f);
        auto s = input, l = input;
        // Blocks of 300 exceed the 256 given to prepare, so the delay must also survive oversized
        // calls.
        velktest::processInBlocks (studio, s, 300);
        velktest::processInBlocks (live, l, 300);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 4000; ++i)
            {
                ASSERT_EQ (l.getSample (ch, i), input.getSample (ch, i)) << i;
                ASSERT_EQ (s.getSample (ch, i), i < expected ? 0.0f : input.getSample (ch, i - expected)) << i;
            }
    }
}

TEST_F (NubraMixProcessorTest, BypassRampsOverTwentyMilliseconds)
{
    NubraMixProcessor p;
    // Live mode has no latency, so the sample indexes below count ramp steps directly.
    velktest::setParam (p, "live", 1.0f);
    velktest::setParam (p, "output", -12.0f);
    velktest::prepare (p, 48000.0, 480, 1);
    juce::AudioBuffer<float> dc (1, 4800);
    for (int i = 0; i < 4800; ++i)
        dc.setSample (0, i, 0.5f);
    velktest::processInBlocks (p, dc, 480);
    const float wet = dc.getSample (0, 4799);
    EXPECT_NEAR (wet, 0.5f * std::pow (10.0f, -12.0f / 20.0f), 1e-4f);

    velktest::setParam (p, "on", 0.0f);
    juce::AudioBuffer<float> next (1, 1920);
    for (int i = 0; i < 1920; ++i)
        next.setSample (0, i, 0.5f);
    // Blocks of 100 put nine block boundaries inside the 960-sample ramp. Wet is about 0.1256, so
    // index 479, the 480th step, is expected halfway to 0.5, at about 0.3128. Index 1900 lies well
    // past the end, where the output must equal the dry input exactly.
    velktest::processInBlocks (p, next, 100);
    // 960 steps from wet to dry, linear, across blocks.
    EXPECT_NEAR (next.getSample (0, 479), wet + (0.5f - wet) * 480.0f / 960.0f, 2e-3f);
    EXPECT_EQ (next.getSample (0, 1900), 0.5f);
}

TEST_F (NubraMixProcessorTest, LongBlocksMatchShortOnes)
{
    NubraMixProcessor chunked, whole;
    for (auto* p : { &chunked, &whole })
    {
        velktest::setParam (*p, "process", 6.0f);
        velktest::setParam (*p, "bassSound", 4.0f);
        velktest::setParam (*p, "intensity", 5.0f);
        velktest::setParam (*p, "expander", 4.0f);
    }
    velktest::prepare (chunked, 48000.0, 128, 2);
    // Both processors receive the same 2048-sample calls; only the announced maximum differs, so
    // chunked gets blocks 16 times its prepared size.
    velktest::prepare (whole, 48000.0, 2048, 2);
    auto a = noise (2, 8192, 0.3f), b = a;
    velktest::processInBlocks (chunked, a, 2048);
    velktest::processInBlocks (whole, b, 2048);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 8192; ++i)
            ASSERT_NEAR (a.getSample (ch, i), b.getSample (ch, i), 1e-6f) << ch << " " << i;
}

TEST_F (NubraMixProcessorTest, MetersAndTheOverloadLatch)
{
    NubraMixProcessor p;
    velktest::prepare (p, 48000.0, 512, 2);
    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();
    velktest::processInBlocks (p, silence, 512);
    EXPECT_EQ (p.inDb.load(), -100.0f);
    EXPECT_EQ (p.outDb.load(), -100.0f);
    EXPECT_EQ (p.grDb.load(), 0.0f);
    EXPECT_FALSE (p.overload.load());

    // -3 dBFS with +6 dB of drive: over the mark; then quiet blocks keep it.
    velktest::setParam (p, "drive", 6.0f);
    auto hot = noise (2, 512, 0.5f);
    // The peak is taken before processing because the buffer is overwritten in place. The meter
    // must match it without the 6 dB of drive, so inDb reads the signal ahead of that gain.
    const float hotPeak = juce::jmax (hot.getMagnitude (0, 0, 512), hot.getMagnitude (1, 0, 512));
    velktest::processInBlocks (p, hot, 512);
    EXPECT_NEAR (p.inDb.load(), 20.0f * std::log10 (hotPeak), 1e-4f);
    for (int i = 0; i < 5; ++i)
    {
        auto quiet = noise (2, 512, 0.01f, i);
        velktest::processInBlocks (p, quiet, 512);
    }
    // exchange reads the latch and resets it in one step. The quiet block that follows must then
    // leave it down.
    EXPECT_TRUE (p.overload.exchange (false));
    auto quiet = noise (2, 512, 0.01f);
    velktest::processInBlocks (p, quiet, 512);
    EXPECT_FALSE (p.overload.load());

    // The bass compressor reports its reduction.
    velktest::setParam (p, "drive", 0.0f);
    velktest::setParam (p, "process", 10.0f);
    velktest::setParam (p, "bassSound", 10.0f);
    velktest::setParam (p, "bassComp", 10.0f);
    juce::AudioBuffer<float> bass (2, 9600);
    for (int i = 0; i < 9600; ++i)
    {
        const float s = 0.3f * (float) std::sin (2.0 * kPi * 110.0 * i / 48000.0);
        bass.setSample (0, i, s);
        bass.setSample (1, i, s);
    }
    velktest::processInBlocks (p, bass, 480);
    // Reduction is reported as a positive number of dB. It is read after twenty blocks of 480, 200
    // ms into the tone.
    EXPECT_GT (p.grDb.load(), 6.0f);
    EXPECT_GT (p.outDb.load(), -20.0f);
}

TEST_F (NubraMixProcessorTest, MonoMakerBelowTwentyIsOff)
{
    NubraMixProcessor p;
    velktest::setParam (p, "mono", 19.0f);
    velktest::prepare (p, 48000.0, 512, 2);
    // The engine's controls are read straight after prepare, with no audio streamed in between. A
    // setting of 19 arrives as 0.0, the engine's value for off, while 20 arrives unchanged.
    EXPECT_EQ (p.getLiveEngine().currentControls().mono, 0.0);
    velktest::setParam (p, "mono", 20.0f);
    velktest::prepare (p, 48000.0, 512, 2);
    EXPECT_EQ (p.getStudioEngine().currentControls().mono, 20.0);
    EXPECT_EQ (p.getStudioEngine().sampleRate(), 96000.0);
}

TEST_F (NubraMixProcessorTest, NonFiniteInputAndLiveSwitch)
{
    NubraMixProcessor p;
    velktest::setParam (p, "process", 5.0f);
    velktest::prepare (p, 48000.0, 256, 2);
    auto audio = noise (2, 2048, 0.3f);
    audio.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    audio.setSample (1, 101, std::numeric_limits<float>::infinity());
    velktest::processInBlocks (p, audio, 256);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 2048; ++i)
            ASSERT_TRUE (std::isfinite (audio.getSample (ch, i))) << i;
    // Both bad samples fall in the first block of 256, and this range starts at the fifth. Output
    // that was finite but muted from then on would fail here.
    EXPECT_GT (audio.getMagnitude (0, 1024, 1024), 0.1f);  // still sounding

    velktest::setParam (p, "live", 1.0f);
    auto more = noise (2, 256, 0.3f);
    velktest::processInBlocks (p, more, 256);
    // The audio callback has already run with live on, but the reported latency changes only once
    // messages are dispatched. Dispatching before this line would break the check.
    EXPECT_EQ (p.getLatencySamples(), velktest::oversamplerLatency (1));
    velktest::dispatchMessages (20);
    EXPECT_EQ (p.getLatencySamples(), 0);
}

TEST_F (NubraMixProcessorTest, StateRoundTrip)
{
    NubraMixProcessor a;
    // There is one entry for each of the twelve parameter ids, so a new parameter needs a row to
    // be covered.
    const std::pair<const char*, float> values[] = { { "on", 0.0f },       { "live", 1.0f },     { "drive", -7.5f },
                                                     { "bassSound", -3.2f }, { "bassComp", 4.4f }, { "tune", 3300.0f },
                                                     { "process", 9.1f },  { "lcFreq", 12000.0f }, { "intensity", 2.0f },
                                                     { "expander", 6.6f }, { "mono", 120.0f },   { "output", 3.3f } };
    for (const auto& [id, v] : values)
        velktest::setParam (a, id, v);
    juce::MemoryBlock blob;
    a.getStateInformation (blob);
    NubraMixProcessor b;
    b.setStateInformation (blob.getData(), (int) blob.getSize());
    // The tolerance grows with the value, as floats lose absolute precision: about 1.2 for 12000
    // Hz, but 0.0001 for a switch at 0.
    for (const auto& [id, v] : values)
        EXPECT_NEAR (velktest::getParam (b, id), v, std::abs (v) * 1e-4f + 1e-4f) << id;
}
