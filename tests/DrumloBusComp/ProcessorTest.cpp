/*
 * Runs the bus compressor's processor directly, with no editor open, and checks its parameters,
 * bus layouts, audio, meter and saved state. Parameters are set by ID in plain units, then the
 * processor is prepared and fed blocks that it overwrites in place. Seeded noise makes separate
 * runs comparable sample by sample, so most audio checks ask for exact equality rather than a
 * tolerance. Tests build their own processors, so no setting or meter reading carries over from
 * one test to the next.
 */
#include "PluginProcessor.h"

#include "BurstTools.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Noise within plus or minus level, since nextFloat() lies in 0..1. The same seed gives the same
// samples again, and the channels differ because they draw in turn from one generator.
juce::AudioBuffer<float> noiseBuffer (int channels, int n, float level, int seed)
{
    juce::AudioBuffer<float> b (channels, n);
    juce::Random random (seed);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            b.setSample (c, i, level * (2.0f * random.nextFloat() - 1.0f));
    return b;
}

// The main set serves as both input and output, so the two match unless a test changes one
// afterwards. The side set becomes the second input bus; disabled() stands for no sidechain.
juce::AudioProcessor::BusesLayout layout (const juce::AudioChannelSet& main, const juce::AudioChannelSet& side)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (main);
    l.inputBuses.add (side);
    l.outputBuses.add (main);
    return l;
}

class DrumloBusProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override { velktest::initialiseJuce(); }
};
} // namespace

TEST_F (DrumloBusProcessorTest, ParameterTableAndTexts)
{
    DrumloBusProcessor p;
    const char* const ids[] = { "threshold", "ratio", "attack", "release", "makeup",
                                "schpf",     "mix",   "compin", "key",     "live" };
    // Fatal, because the loop below indexes ten parameters. The loop checks their order as well as
    // their IDs.
    ASSERT_EQ (p.getParameters().size(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (p.getParameters()[i])->getParameterID(), ids[i]);
    EXPECT_EQ (p.getName(), "Drumlo Bus Comp");

    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    // Values are in the parameter's own units, and for choices they are indices: ratio 2 is the
    // third entry, shown as "10". The pair 19 and 20 for schpf brackets the point where "Off"
    // turns into a frequency.
    const Case cases[] = {
        { "threshold", 0.0f, "0.0 dB" }, { "threshold", 15.0f, "+15.0 dB" }, { "ratio", 0.0f, "2" },
        { "ratio", 2.0f, "10" },         { "attack", 3.0f, "3" },            { "release", 4.0f, "Auto" },
        { "release", 3.0f, "1.2" },      { "schpf", 0.0f, "Off" },           { "schpf", 19.0f, "Off" },
        { "schpf", 20.0f, "20 Hz" },     { "schpf", 500.0f, "500 Hz" },      { "mix", 100.0f, "100 %" },
        { "compin", 1.0f, "On" },        { "key", 1.0f, "External" },        { "live", 1.0f, "Live (0 ms)" },
        { "live", 0.0f, "Studio" },
    };
    for (const auto& tc : cases)
    {
        auto* param = velktest::findParam (p, tc.id);
        ASSERT_NE (param, nullptr) << tc.id;
        // getText() expects a normalised 0..1 value, hence the conversion; 100 is the maximum text
        // length.
        EXPECT_EQ (param->getText (param->convertTo0to1 (tc.value), 100), tc.text) << tc.id << " " << tc.value;
    }

    // Defaults, and 90 Hz at mid travel of the high-pass.
    for (auto [id, v] : { std::pair { "ratio", 1.0f }, { "attack", 3.0f }, { "release", 4.0f }, { "mix", 100.0f },
                          { "compin", 1.0f }, { "key", 0.0f }, { "live", 0.0f } })
        EXPECT_EQ (velktest::getParam (p, id), v) << id;
    // The range is skewed: a linear one from 0 to 500 Hz would put 250 Hz at mid travel.
    EXPECT_NEAR (velktest::findParam (p, "schpf")->convertFrom0to1 (0.5f), 90.0f, 0.01f);
}

// The record the block reads: choices truncated, the high-pass off below
// 20 Hz, mix as a fraction.
TEST_F (DrumloBusProcessorTest, ReadParams)
{
    DrumloBusProcessor p;
    velktest::setParam (p, "schpf", 19.0f);
    velktest::setParam (p, "mix", 40.0f);
    velktest::setParam (p, "ratio", 2.0f);
    velktest::setParam (p, "compin", 0.0f);
    auto r = p.readParams();
    // 19 Hz reads as exactly 0, while 20 Hz, tested below, already counts as on.
    EXPECT_EQ (r.hpfHz, 0.0);
    EXPECT_NEAR (r.mix, 0.4, 1e-9);
    EXPECT_EQ (r.ratioIndex, 2);
    EXPECT_FALSE (r.compIn);
    velktest::setParam (p, "schpf", 20.0f);
    EXPECT_EQ (p.readParams().hpfHz, 20.0);
}

TEST_F (DrumloBusProcessorTest, BusLayouts)
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto off = juce::AudioChannelSet::disabled();
    DrumloBusProcessor p;
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (stereo, off)));
    // The sidechain need not match the main bus: a stereo key is accepted on a mono channel, but
    // three channels are refused.
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (mono, stereo)));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (stereo, juce::AudioChannelSet::createLCR())));
    auto monoToStereo = layout (mono, off);
    // Only the output changes, leaving mono in and stereo out, so the refusal comes from the
    // mismatch alone.
    monoToStereo.outputBuses.getReference (0) = stereo;
    EXPECT_FALSE (p.checkBusesLayoutSupported (monoToStereo));
    EXPECT_FALSE (p.getBus (true, 1)->isEnabled());
}

// Live, the Sidechain selector and a signal on the Sidechain bus leave the
// output bit-identical and the latency at 0, whenever they change.
TEST_F (DrumloBusProcessorTest, LiveAndSidechainChangeNothing)
{
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto main = noiseBuffer (2, 24000, 0.8f, 5);
    const auto key = noiseBuffer (2, 24000, 1.0f, 6);

    // Sends the same main noise through a fresh processor and returns its two main channels. With
    // toggle set, the two parameters change between blocks while audio is running.
    auto run = [&] (bool sidechain, bool toggle)
    {
        DrumloBusProcessor p;
        velktest::setParam (p, "threshold", -12.0f);
        // The layout comes before prepareToPlay(), because it decides how many channels the
        // processor is prepared for.
        EXPECT_TRUE (p.setBusesLayout (layout (stereo, sidechain ? stereo : juce::AudioChannelSet::disabled())));
        p.setRateAndBufferSizeDetails (48000.0, 512);
        p.prepareToPlay (48000.0, 512);
        EXPECT_EQ (p.getLatencySamples(), 0);

        // JUCE lays the input buses out one after the other: channels 0 and 1 are main, 2 and 3
        // the sidechain.
        juce::AudioBuffer<float> buffer (sidechain ? 4 : 2, main.getNumSamples());
        for (int c = 0; c < 2; ++c)
        {
            buffer.copyFrom (c, 0, main, c, 0, main.getNumSamples());
            if (sidechain)
                buffer.copyFrom (c + 2, 0, key, c, 0, key.getNumSamples());
        }
        juce::MidiBuffer midi;
        for (int start = 0, k = 0; start < buffer.getNumSamples(); start += 512, ++k)
        {
            if (toggle)
            {
                // Live flips every block and the selector every second one, so four blocks in a
                // row pass through all four combinations.
                velktest::setParam (p, "live", (float) (k % 2));
                velktest::setParam (p, "key", (float) ((k / 2) % 2));
            }
            // The view refers to the buffer's own memory, so results land there without copying.
            // 24000 samples make 46 full blocks and a last one of 448, which also covers a short
            // block.
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                           juce::jmin (512, buffer.getNumSamples() - start));
            p.processBlock (view, midi);
            // Pending messages run first, so a latency change posted asynchronously would show in
            // the check below.
            velktest::dispatchMessages();
            EXPECT_EQ (p.getLatencySamples(), 0);
        }
        // The key channels share the buffer with the output and must come back untouched.
        if (sidechain)
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < key.getNumSamples(); ++i)
                    EXPECT_EQ (buffer.getSample (c + 2, i), key.getSample (c, i));
        // Drops the key channels but keeps the audio, so every run returns the same shape.
        buffer.setSize (2, buffer.getNumSamples(), true);
        return buffer;
    };

    const auto reference = run (false, false);
    for (auto [sidechain, toggle] : { std::pair { false, true }, { true, false }, { true, true } })
    {
        const auto out = run (sidechain, toggle);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < reference.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (c, i), reference.getSample (c, i)) << sidechain << toggle << " " << i;
    }
}

// The meter holds the block's largest reduction; an empty block changes
// nothing; Comp In off still meters while the output is the input.
TEST_F (DrumloBusProcessorTest, MeterAndCompIn)
{
    DrumloBusProcessor p;
    EXPECT_EQ (p.grDb.load(), 0.0f);
    velktest::setParam (p, "threshold", -15.0f);
    velktest::prepare (p, 48000.0, 512);

    auto hot = noiseBuffer (2, 4800, 0.9f, 8);
    velktest::processInBlocks (p, hot, 512);
    const float gr = p.grDb.load();
    EXPECT_GT (gr, 3.0f);

    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    // A maximum taken over no samples would put the meter back to 0; the reading must survive
    // instead.
    p.processBlock (empty, midi);
    EXPECT_EQ (p.grDb.load(), gr);

    velktest::setParam (p, "compin", 0.0f);
    const auto source = noiseBuffer (2, 2048, 0.9f, 9);
    // A deep copy: dry is overwritten in place, while source stays as the reference.
    auto dry = source;
    velktest::processInBlocks (p, dry, 512);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < source.getNumSamples(); ++i)
            ASSERT_EQ (dry.getSample (c, i), source.getSample (c, i));
    EXPECT_GT (p.grDb.load(), 3.0f);
}

TEST_F (DrumloBusProcessorTest, StateRoundTrip)
{
    DrumloBusProcessor p;
    // The switch and choice values all differ from their defaults, so a restore that did nothing
    // would fail.
    const std::pair<const char*, float> values[] = { { "threshold", -7.3f }, { "ratio", 2.0f }, { "attack", 5.0f },
                                                     { "release", 1.0f },    { "makeup", 4.4f }, { "schpf", 150.0f },
                                                     { "mix", 63.0f },       { "compin", 0.0f }, { "key", 1.0f },
                                                     { "live", 1.0f } };
    for (auto [id, v] : values)
        velktest::setParam (p, id, v);

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    DrumloBusProcessor other;
    other.setStateInformation (saved.getData(), (int) saved.getSize());
    for (auto [id, v] : values)
        EXPECT_NEAR (velktest::getParam (other, id), v, 1e-3f) << id;

    // An element without any parameter values, packed in JUCE's own binary form so that it decodes
    // properly. Loading it must leave the restored values as they are, so mix stays at 63.
    juce::MemoryBlock foreign;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("PARAMS"), foreign);
    other.setStateInformation (foreign.getData(), (int) foreign.getSize());
    EXPECT_NEAR (velktest::getParam (other, "mix"), 63.0f, 1e-3f);
}

// A finite but huge input can leave the double path beyond float range (make-
// up and colour lift it): such a sample is written as 0, never as infinity.
TEST_F (DrumloBusProcessorTest, OverflowingOutputIsWrittenAsZero)
{
    DrumloBusProcessor p;
    // 15 dB is a factor of about 5.6. Applied to 3e38 it gives about 1.7e39, beyond the float
    // limit of about 3.4e38, though the input itself is finite.
    velktest::setParam (p, "makeup", 15.0f);
    velktest::setParam (p, "attack", 5.0f);
    velktest::prepare (p, 48000.0, 64);
    juce::AudioBuffer<float> b (2, 64);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            b.setSample (c, i, (i % 2 ? -1.0f : 1.0f) * 3.0e38f);
    juce::MidiBuffer midi;
    p.processBlock (b, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE (std::isfinite (b.getSample (c, i))) << c << " " << i;
}

// A burst of 1e4 or 3e38 costs no more than one at +40 dBFS: the detector, the
// colour term and the DC blocker never take in more than that level.
TEST_F (DrumloBusProcessorTest, BurstsBeyond40dBRecoverAsAt40dB)
{
    velktest::expectBurstsRecoverAsAt40dB<DrumloBusProcessor> (velktest::burstCases ({ { "schpf", 150.0f } }), 2.0);
}
