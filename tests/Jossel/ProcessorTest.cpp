/*
 * Drives the whole JosselProcessor through its host-facing calls and checks parameter texts, bus
 * layouts, reported latency, stereo linking, metering and saved state. The usual order is to set
 * parameters, prepare with a rate, block size and channel count, then push a buffer through in
 * blocks and read back samples or meters. JUCE must be running first, which the fixture sees to
 * before each test. A latency change made while audio runs reaches getLatencySamples only after
 * messages are dispatched, so those tests pump the message queue between processing and checking.
 */
#include "PluginProcessor.h"
#include "BurstTools.h"
#include "SignalTools.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double kPi = 3.14159265358979323846;

class JosselProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override { velktest::initialiseJuce(); }
};

// Writes the same sine into all channels, with phase 0 at sample 0, so the first sample is exactly
// 0 and two calls with equal arguments give equal buffers.
juce::AudioBuffer<float> tone (int channels, int n, double fs, double hz, float amp)
{
    juce::AudioBuffer<float> b (channels, n);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
            b.setSample (ch, i, amp * (float) std::sin (2.0 * kPi * hz * i / fs));
    return b;
}
} // namespace

TEST_F (JosselProcessorTest, DefaultsTextsAndBuses)
{
    JosselProcessor p;
    EXPECT_EQ (p.getName(), "Jossel");
    EXPECT_EQ (p.getMainBusNumInputChannels(), 1);
    EXPECT_EQ (p.getMainBusNumOutputChannels(), 1);

    juce::AudioProcessor::BusesLayout stereo, monoToStereo;
    stereo.inputBuses.add (juce::AudioChannelSet::stereo());
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());
    monoToStereo.inputBuses.add (juce::AudioChannelSet::mono());
    monoToStereo.outputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_TRUE (p.checkBusesLayoutSupported (stereo));
    EXPECT_FALSE (p.checkBusesLayoutSupported (monoToStereo));

    struct Case
    {
        const char* id;
        const char* text;
    };
    // Depth is held as a positive number but shown as a negative one: the default 10 reads "-10.0
    // dB".
    for (const Case c : { Case { "threshold", "-6.0 dB" }, Case { "depth", "-10.0 dB" }, Case { "timeconst", "C" },
                          Case { "mode", "RMS" }, Case { "engage", "On" }, Case { "live", "Studio" } })
    {
        auto* param = velktest::findParam (p, c.id);
        ASSERT_NE (param, nullptr) << c.id;
        EXPECT_EQ (param->getCurrentValueAsText(), c.text) << c.id;
    }
    EXPECT_EQ (velktest::findParam (p, "threshold")->getLabel(), "dBu");

    // A depth that rounds to zero at one decimal loses its sign and decimals: 0.04 must read "0
    // dB", not "-0.0 dB".
    for (const auto& [value, text] : { std::pair<float, const char*> { 0.0f, "0 dB" }, { 0.04f, "0 dB" },
                                       { 12.5f, "-12.5 dB" }, { 20.0f, "-20.0 dB" } })
        EXPECT_EQ (depthDbText (value, 0), text);
    EXPECT_EQ (velktest::findParam (p, "threshold")->getText (velktest::findParam (p, "threshold")->convertTo0to1 (3.0f), 0),
               "+3.0 dB");
}

TEST_F (JosselProcessorTest, StudioLatencyIsTheLookaheadAndMatchesTheDelay)
{
    struct Case
    {
        double rate;
        int samples;
    };
    // The expected counts are 3 ms rounded to the nearest sample: 44100 gives 132.3, so 132, while
    // 88200 gives 264.6, so 265. Truncating would fail the third case.
    for (const Case c : { Case { 44100.0, 132 }, Case { 48000.0, 144 }, Case { 88200.0, 265 }, Case { 96000.0, 288 } })
    {
        SCOPED_TRACE (c.rate);
        JosselProcessor studio, live;
        velktest::setParam (studio, "engage", 0.0f);
        velktest::setParam (live, "live", 1.0f);
        velktest::prepare (studio, c.rate, 512, 1);
        velktest::prepare (live, c.rate, 512, 1);
        EXPECT_EQ (studio.getLatencySamples(), c.samples);
        EXPECT_EQ (live.getLatencySamples(), 0);

        // With the expander disengaged an impulse comes out the latency later.
        juce::AudioBuffer<float> impulse (1, 2048);
        impulse.clear();
        impulse.setSample (0, 100, 0.5f);
        // Blocks of 333 make the delay carry over a block border at the higher rates: at 96000 the
        // impulse goes in at 100 and comes out at 388, in the second block.
        velktest::processInBlocks (studio, impulse, 333);
        EXPECT_EQ (velktest::peakIndex (impulse, 0), 100 + c.samples);
    }
}

TEST_F (JosselProcessorTest, LiveSwitchClearsTheEnginesAndReportsLatencyLater)
{
    JosselProcessor p;
    velktest::prepare (p, 48000.0, 256, 1);
    auto audio = tone (1, 256, 48000.0, 200.0, 0.3f);
    velktest::processInBlocks (p, audio, 256);

    velktest::setParam (p, "live", 1.0f);
    velktest::processInBlocks (p, audio, 256);
    EXPECT_EQ (p.getLatencySamples(), 144);  // not before the message thread runs
    velktest::dispatchMessages (20);
    EXPECT_EQ (p.getLatencySamples(), 0);

    velktest::setParam (p, "live", 0.0f);
    auto next = tone (1, 256, 48000.0, 200.0, 0.3f);
    velktest::processInBlocks (p, next, 256);
    velktest::dispatchMessages (20);
    EXPECT_EQ (p.getLatencySamples(), 144);
    // Exact zeros are required: any sample left in the delay line from the earlier blocks would
    // come out within these first 144.
    for (int i = 0; i < 144; ++i)
        ASSERT_EQ (next.getSample (0, i), 0.0f) << i;  // the look-ahead restarted from silence
    EXPECT_NE (next.getSample (0, 200), 0.0f);
}

TEST_F (JosselProcessorTest, StereoIsLinkedAndMetersFollowTheLevel)
{
    JosselProcessor p;
    velktest::setParam (p, "live", 1.0f);
    velktest::prepare (p, 48000.0, 480, 2);

    // Loud left, quiet right: one gain, so the right keeps its 40 dB distance.
    juce::AudioBuffer<float> audio (2, 48000);
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const float s = (float) std::sin (2.0 * kPi * 1000.0 * i / 48000.0);
        audio.setSample (0, i, 0.3f * s);
        audio.setSample (1, i, 0.003f * s);
    }
    velktest::processInBlocks (p, audio, 480);
    // The first half second is skipped so that settling does not count. The inputs stand at 0.003
    // to 0.3, a ratio of 0.01, which one shared gain leaves as it is.
    EXPECT_NEAR (audio.getMagnitude (1, 24000, 24000) / audio.getMagnitude (0, 24000, 24000), 0.01f, 1e-4f);
    EXPECT_TRUE (p.sourcePresent.load());
    EXPECT_LT (p.grDb.load(), 0.01f);

    // A quiet passage: full depth, no source.
    auto quiet = tone (2, 48000, 48000.0, 1000.0, 0.001f);
    // An amplitude of 0.001 is -60 dBFS, 36 dB under the default threshold of -24 dBFS, so the
    // reduction is capped at the default depth of 10 dB.
    velktest::processInBlocks (p, quiet, 480);
    EXPECT_FALSE (p.sourcePresent.load());
    EXPECT_NEAR (p.grDb.load(), 10.0f, 0.01f);
}

TEST_F (JosselProcessorTest, MonoBusTouchesChannelZeroOnly)
{
    JosselProcessor p;
    velktest::prepare (p, 48000.0, 512, 1);
    // The buffer has two channels though one was prepared. Channel 1 must come back bit for bit,
    // while the DC blocker alone is enough to move the constant in channel 0.
    juce::AudioBuffer<float> audio (2, 4096);
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        audio.setSample (0, i, 0.2f);
        audio.setSample (1, i, 0.7f);
    }
    velktest::processInBlocks (p, audio, 512);
    EXPECT_EQ (audio.getSample (1, 4000), 0.7f);
    EXPECT_NE (audio.getSample (0, 4000), 0.2f);
}

TEST_F (JosselProcessorTest, StateRoundTrip)
{
    JosselProcessor a;
    // The values set here all differ from the defaults, so a parameter missing from the blob would
    // show up in b as its default.
    velktest::setParam (a, "threshold", 4.5f);
    velktest::setParam (a, "depth", 17.3f);
    velktest::setParam (a, "timeconst", 5.0f);
    velktest::setParam (a, "mode", 1.0f);
    velktest::setParam (a, "engage", 0.0f);
    velktest::setParam (a, "live", 1.0f);
    juce::MemoryBlock blob;
    a.getStateInformation (blob);

    JosselProcessor b;
    b.setStateInformation (blob.getData(), (int) blob.getSize());
    for (const char* id : { "threshold", "depth", "timeconst", "mode", "engage", "live" })
        EXPECT_FLOAT_EQ (velktest::getParam (b, id), velktest::getParam (a, id)) << id;
    EXPECT_EQ (velktest::findParam (b, "timeconst")->getCurrentValueAsText(), "F");
}

// A burst of 1e4 or 3e38 costs no more than one at +40 dBFS: the detectors,
// the warmth stage and the DC blocker never take in more than that level.
TEST_F (JosselProcessorTest, BurstsBeyond40dBRecoverAsAt40dB)
{
    velktest::expectBurstsRecoverAsAt40dB<JosselProcessor> (velktest::burstCases ({ { "mode", 1.0f } }), 2.0);
}
