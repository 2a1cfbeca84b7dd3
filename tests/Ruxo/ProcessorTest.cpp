/*
 * Runs the processor without a host and checks latency, parameter texts and defaults, saved state,
 * metering and the audio of both the Studio and the Live path. Most tests set parameters, call
 * prepare, push buffers through in place and then read the buffer or the grDb and outDb meters.
 * The latency report after a switch also needs the message queue to be run. Where exact audio
 * matters, a separate compressor or a plain recurrence in the test supplies the expected values.
 */
#include "PluginProcessor.h"
#include "params/ParamHelpers.h"
#include "ruxo/Compressor.h"
#include "ruxo/RuxoTexts.h"

#include "BurstTools.h"
#include "SignalTools.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using velktest::impulse;

// GoogleTest builds a new fixture for each test, so parameters set in one test do not reach the
// next.
class RuxoProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override { velktest::initialiseJuce(); }
    RuxoProcessor proc;
};

} // namespace

// Studio reports the oversampler's latency and an impulse through the dry
// path (mix 0) comes out that late; Live reports 0 after the asynchronous
// update and passes the dry signal untouched.
TEST_F (RuxoProcessorTest, LatencyFollowsLiveSwitch)
{
    const int n = velktest::oversamplerLatency (1);
    // With a latency of 0 the Studio and Live results could not be told apart, so the test stops
    // here in that case.
    ASSERT_GT (n, 0);
    velktest::setParam (proc, "mix", 0.0f);
    velktest::prepare (proc, 48000.0, 512);
    EXPECT_EQ (proc.getLatencySamples(), n);

    auto studio = impulse (2, 2048, 100);
    velktest::processInBlocks (proc, studio, 512);
    // The impulse sits at frame 100, so it must peak at 100 plus the reported latency. This ties
    // the figure given to the host to the real delay, in both channels.
    EXPECT_EQ (velktest::peakIndex (studio, 0), 100 + n);
    EXPECT_EQ (velktest::peakIndex (studio, 1), 100 + n);

    velktest::setParam (proc, "live", 1.0f);
    auto live = impulse (2, 2048, 100);
    velktest::processInBlocks (proc, live, 512);
    // Runs the queued update before the report is read.
    velktest::dispatchMessages();
    EXPECT_EQ (proc.getLatencySamples(), 0);
    // Exact equality is intended: the dry signal must come through with no filter ringing, scaling
    // or delay.
    for (int i = 0; i < live.getNumSamples(); ++i)
        ASSERT_EQ (live.getSample (0, i), i == 100 ? 1.0f : 0.0f) << i;

    // The way back takes the same two steps, a processed block and then a message pass. A silent
    // block of 64 frames is enough.
    velktest::setParam (proc, "live", 0.0f);
    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    velktest::processInBlocks (proc, block, 64);
    velktest::dispatchMessages();
    EXPECT_EQ (proc.getLatencySamples(), n);
}

// There is no message pass here, so prepare itself must set the reported value. getStudioLatency
// keeps giving the oversampler's figure even while Live reports 0.
TEST_F (RuxoProcessorTest, PrepareReportsLiveLatencyAtOnce)
{
    velktest::setParam (proc, "live", 1.0f);
    velktest::prepare (proc, 44100.0, 256);
    EXPECT_EQ (proc.getLatencySamples(), 0);
    EXPECT_EQ (proc.getStudioLatency(), velktest::oversamplerLatency (1));
}

TEST (RuxoTexts, DialAndParameterTexts)
{
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    // A higher dial number means a shorter time, and the expected times fit a geometric fall.
    // Attack goes from 800 to 20 in six steps, so the middle, 4, is 800 / sqrt (40) = 126. Release
    // at 4 is 1100 / sqrt (22) = 235.
    const Case cases[] = {
        { "attack", 3.0f, "3.0  (234 \xc2\xb5s)" },  { "attack", 7.0f, "7.0  (20 \xc2\xb5s)" },
        { "attack", 1.0f, "1.0  (800 \xc2\xb5s)" },  { "attack", 4.0f, "4.0  (126 \xc2\xb5s)" },
        { "release", 1.0f, "1.0  (1100 ms)" },       { "release", 7.0f, "7.0  (50 ms)" },
        { "release", 4.0f, "4.0  (235 ms)" },        { "input", 10.0f, "+10.0 dB" },
        { "output", -30.0f, "-30.0 dB" },            { "output", 0.0f, "0.0 dB" },
        { "mix", 100.0f, "100 %" },                  { "live", 1.0f, "Live (0 ms)" },
        { "live", 0.0f, "Studio" },                  { "ratio", 4.0f, "All" },
        { "meter", 3.0f, "Off" },
    };
    velktest::initialiseJuce();
    RuxoProcessor proc;
    for (const auto& tc : cases)
    {
        auto* p = velktest::findParam (proc, tc.id);
        ASSERT_NE (p, nullptr) << tc.id;
        // getText takes a normalised value, hence the conversion; 100 is the longest text allowed.
        // The micro sign is two bytes in UTF-8, so the expected text must be decoded with fromUTF8
        // for the strings to match.
        EXPECT_EQ (p->getText (p->convertTo0to1 (tc.value), 100), juce::String::fromUTF8 (tc.text)) << tc.id;
    }

    // Below the dial's range the time holds at its slowest.
    EXPECT_EQ (ruxo::attackText (0.5f, 0), juce::String::fromUTF8 ("0.5  (800 \xc2\xb5s)"));
    EXPECT_EQ (ruxo::releaseText (0.5f, 0), "0.5  (1100 ms)");
    // The sign follows the value before rounding: 0.04 rounds to 0.0 but keeps its plus, while the
    // exact 0 in the table has none.
    EXPECT_EQ (velk::db (0.04f, 0), "+0.0 dB");

    // A bad value never prints NaN or an overflowed integer: the dial texts
    // read 0, and a parameter asked for the text of NaN gives its own value's.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ (ruxo::attackText (nan, 0), juce::String::fromUTF8 ("0.0  (0 \xc2\xb5s)"));
    EXPECT_EQ (ruxo::releaseText (nan, 0), "0.0  (0 ms)");
    // 3.0 is the attack default, which this processor still holds.
    EXPECT_EQ (velktest::findParam (proc, "attack")->getText (nan, 100), juce::String::fromUTF8 ("3.0  (234 \xc2\xb5s)"));
}

TEST_F (RuxoProcessorTest, ParameterTableDefaults)
{
    struct Case
    {
        const char* id;
        float value;
        const char* unit;
    };
    // The order is part of the check: parameter i must have the i-th id, so inserting or moving
    // one fails the test. Values are in real units, not normalised.
    const Case cases[] = { { "input", 10.0f, "dB" }, { "output", 0.0f, "dB" }, { "attack", 3.0f, "" },
                           { "release", 7.0f, "" },  { "ratio", 0.0f, "" },    { "mix", 100.0f, "%" },
                           { "meter", 0.0f, "" },    { "on", 1.0f, "" },       { "live", 0.0f, "" } };
    ASSERT_EQ (proc.getParameters().size(), 9);
    for (int i = 0; i < 9; ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (proc.getParameters()[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), cases[i].id);
        EXPECT_FLOAT_EQ (velktest::getParam (proc, cases[i].id), cases[i].value) << cases[i].id;
        EXPECT_EQ (p->getLabel(), cases[i].unit) << cases[i].id;
    }
    EXPECT_EQ (proc.getName(), "Ruxo");
}

// The values set here differ from the defaults, so a load that did nothing would fail. The
// parameters left alone must keep their defaults.
TEST_F (RuxoProcessorTest, StateRoundTrip)
{
    velktest::setParam (proc, "input", 23.4f);
    velktest::setParam (proc, "attack", 6.5f);
    velktest::setParam (proc, "ratio", 4.0f);
    velktest::setParam (proc, "meter", 2.0f);
    velktest::setParam (proc, "on", 0.0f);
    velktest::setParam (proc, "live", 1.0f);

    juce::MemoryBlock saved;
    proc.getStateInformation (saved);

    RuxoProcessor other;
    other.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    for (const char* id : { "input", "output", "attack", "release", "ratio", "mix", "meter", "on", "live" })
        EXPECT_FLOAT_EQ (velktest::getParam (other, id), velktest::getParam (proc, id)) << id;
    // The loop compares the two processors with each other. These checks against fixed numbers
    // also catch a value that was wrong in both.
    EXPECT_NEAR (velktest::getParam (other, "input"), 23.4f, 1e-5f);
    EXPECT_EQ (velktest::getParam (other, "ratio"), 4.0f);

    juce::MemoryBlock again;
    other.getStateInformation (again);
    // Saving the loaded state must give the same bytes, so repeated saving and loading does not
    // let values drift.
    EXPECT_EQ (again, saved);
}

// A long host block is cut into prepared chunks; the meter gets the largest
// chunk peak, and the needle values follow the signal.
TEST_F (RuxoProcessorTest, LongBlocksAndMeters)
{
    velktest::setParam (proc, "live", 1.0f);
    velktest::prepare (proc, 48000.0, 512);
    // 1300 frames are more than twice the prepared 512, so one call has to be split, for example
    // into 512, 512 and 276.
    juce::AudioBuffer<float> loud (2, 1300);
    for (int i = 0; i < 1300; ++i)
        for (int c = 0; c < 2; ++c)
            loud.setSample (c, i, 0.5f * std::sin (0.05f * float (i)));
    juce::MidiBuffer midi;
    proc.processBlock (loud, midi);
    EXPECT_GT (proc.grDb.load(), 10.0f);
    EXPECT_GT (proc.outDb.load(), -40.0f);

    // The 300 ms follower rests at the floor once the mean square is below 1e-10.
    juce::AudioBuffer<float> silence (2, 48000 * 10);
    silence.clear();
    velktest::processInBlocks (proc, silence, 1300);
    EXPECT_EQ (proc.outDb.load(), -100.0f);
    EXPECT_LT (proc.grDb.load(), 0.01f);
}

// Non-finite input comes out as finite samples in both paths, and the path
// recovers: silence after the bad block is silent.
TEST_F (RuxoProcessorTest, NonFiniteInputInBothPaths)
{
    for (float live : { 0.0f, 1.0f })
    {
        velktest::setParam (proc, "live", live);
        velktest::prepare (proc, 48000.0, 256);
        juce::AudioBuffer<float> bad (2, 256);
        for (int i = 0; i < 256; ++i)
        {
            // The different spacings give frames with one bad channel and, at multiples of 15,
            // frames with both bad.
            bad.setSample (0, i, i % 3 == 0 ? std::numeric_limits<float>::quiet_NaN() : 0.3f);
            bad.setSample (1, i, i % 5 == 0 ? std::numeric_limits<float>::infinity() : -0.3f);
        }
        juce::MidiBuffer midi;
        proc.processBlock (bad, midi);
        juce::AudioBuffer<float> after (2, 48000);
        after.clear();
        velktest::processInBlocks (proc, after, 256);
        // processBlock works in place, so bad now holds the output of the bad block.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < bad.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (bad.getSample (c, i)));
        // Looks at the last 1000 frames, which leaves almost a second for the sound to die away. A
        // NaN kept in a filter or follower would still show here and in the meters.
        EXPECT_LT (after.getMagnitude (0, 47000, 1000), 1e-5f);
        EXPECT_TRUE (std::isfinite (proc.grDb.load()));
        EXPECT_TRUE (std::isfinite (proc.outDb.load()));
    }
}

// Mono processes channel 0 alone in both paths.
TEST_F (RuxoProcessorTest, MonoLayout)
{
    for (float live : { 0.0f, 1.0f })
    {
        velktest::setParam (proc, "live", live);
        velktest::prepare (proc, 48000.0, 512, 1);
        juce::AudioBuffer<float> b (1, 4096);
        for (int i = 0; i < 4096; ++i)
            b.setSample (0, i, 0.4f * std::sin (0.02f * float (i)));
        velktest::processInBlocks (proc, b, 512);
        EXPECT_GT (proc.grDb.load(), 5.0f);
        // Measures the second half, past the start and the Studio delay. Together with the
        // reduction above it shows that the signal is compressed but not lost.
        EXPECT_GT (b.getMagnitude (0, 2048, 2048), 0.05f);
    }
}

// Flipping the Live switch clears the dynamic state of both instances: a
// silent block right after a loud passage shows no gain reduction.
TEST_F (RuxoProcessorTest, LiveSwitchClearsCompressors)
{
    // Covers both directions, into Live and back to Studio.
    for (float to : { 1.0f, 0.0f })
    {
        velktest::setParam (proc, "live", 1.0f - to);
        velktest::prepare (proc, 48000.0, 512);
        juce::AudioBuffer<float> loud (2, 4800);
        for (int i = 0; i < 4800; ++i)
            for (int c = 0; c < 2; ++c)
                loud.setSample (c, i, 0.5f * std::sin (0.05f * float (i)));
        velktest::processInBlocks (proc, loud, 512);
        // Without real reduction before the switch, the zero expected below would prove nothing.
        ASSERT_GT (proc.grDb.load(), 10.0f);

        velktest::setParam (proc, "live", to);
        // 16 frames are a third of a millisecond, far too short for the 50 ms release at the
        // default setting to reach exactly 0. Only a reset can do that.
        juce::AudioBuffer<float> quiet (2, 16);
        quiet.clear();
        velktest::processInBlocks (proc, quiet, 16);
        EXPECT_EQ (proc.grDb.load(), 0.0f) << to;
    }
}

// Live runs the compressor over whole chunks; its output and meter match a
// compressor fed frame by frame, with blocks longer than the prepared size
// and bad samples in the input, in stereo and mono.
TEST_F (RuxoProcessorTest, LiveMatchesFrameByFrameModel)
{
    for (int channels : { 2, 1 })
    {
        SCOPED_TRACE (channels);
        RuxoProcessor p;
        velktest::setParam (p, "live", 1.0f);
        velktest::setParam (p, "input", 24.0f);
        velktest::setParam (p, "ratio", 4.0f);
        // Prepared for 300 frames, so the 700 frame blocks below must be split while the 123 frame
        // blocks fit.
        velktest::prepare (p, 48000.0, 300, channels);

        ruxo::Compressor ref;
        // Must mirror the processor's settings: input 24 and ratio 4 as set above, the rest at
        // their defaults, with mix 100 % given as 1.0. One reference serves all six blocks, so its
        // state has to carry over as the processor's does.
        ref.setParams (24.0, 0.0, 3.0, 7.0, 4, 1.0, true);
        ref.prepare (48000.0);

        juce::MidiBuffer midi;
        for (int block = 0; block < 6; ++block)
        {
            const int n = block % 2 == 0 ? 700 : 123;
            juce::AudioBuffer<float> audio (channels, n);
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                {
                    // Blocks 1 and 4 are quiet and the others loud, so attack and release both
                    // occur, and the quiet level meets both block lengths. Channel 1 runs at twice
                    // the frequency, and the NaN comes one frame later there, so swapped channels
                    // would show.
                    const float v = (block % 3 == 1 ? 0.02f : 0.6f) * std::sin (0.013f * float ((block * 1000 + i) * (c + 1)));
                    audio.setSample (c, i, i == 50 + c ? std::numeric_limits<float>::quiet_NaN() : v);
                }

            std::vector<float> expected (static_cast<size_t> (n * channels));
            double peak = 0.0;
            // The expected frames are computed before processBlock, which overwrites audio.
            // Non-finite samples are replaced by 0, as the processor is expected to do.
            for (int i = 0; i < n; ++i)
            {
                double frame[2] = { 0.0, 0.0 };
                for (int c = 0; c < channels; ++c)
                {
                    const float v = audio.getSample (c, i);
                    frame[c] = std::isfinite (v) ? v : 0.0f;
                }
                ref.process (frame, channels);
                // The peak restarts at 0 for each block, so the meter must give the largest
                // reduction of the whole host block, not that of its last chunk.
                peak = std::max (peak, ref.gr);
                for (int c = 0; c < channels; ++c)
                    expected[static_cast<size_t> (i * channels + c)] = static_cast<float> (frame[c]);
            }

            p.processBlock (audio, midi);
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    ASSERT_EQ (audio.getSample (c, i), expected[static_cast<size_t> (i * channels + c)])
                        << "block " << block << " frame " << i << " channel " << c;
            EXPECT_EQ (p.grDb.load(), static_cast<float> (peak)) << block;
        }
    }
}

// The output meter's follower taken four samples at a time agrees with the
// sample-by-sample recurrence, for every tail length.
TEST (RuxoMeter, MeanSquareFollowerMatchesRecurrence)
{
    // The coefficient of a 300 ms follower at 48 kHz: 14400 samples per time constant give c of
    // about 6.9e-5.
    const double c = 1.0 - std::exp (-1.0 / (0.3 * 48000.0));
    // The lengths cover remainders 0 to 3 after groups of four, runs too short for a group, and an
    // empty run, which must hand back the start value.
    for (int n : { 0, 1, 2, 3, 4, 5, 7, 8, 9, 511, 512, 4801 })
    {
        SCOPED_TRACE (n);
        std::vector<float> x (static_cast<size_t> (n));
        // The level changes every 25 samples, which is not a multiple of four, so changes also
        // fall inside a group.
        for (int i = 0; i < n; ++i)
            x[static_cast<size_t> (i)] = (i % 50 < 25 ? 0.9f : 0.01f) * std::sin (0.3f * float (i));
        for (double start : { 0.0, 0.25 })
        {
            double m = start;
            for (float v : x)
                m += (double (v) * v - m) * c;
            // The tolerance is relative, with a floor of 1e-18 so that results at or near 0 still
            // have a usable limit.
            EXPECT_NEAR (RuxoProcessor::meanSquareFollow (x.data(), n, start, c), m, 1e-12 * std::max (m, 1e-6));
        }
    }
}

// A burst near float range costs no more than one at +40 dBFS.
TEST (RuxoProcessor, BurstsBeyond40dBRecoverAsAt40dB)
{
    // There is no fixture here, so JUCE is started before the helper is given the processor type.
    // Ratio 4 is the "All" setting.
    velktest::initialiseJuce();
    velktest::expectBurstsRecoverAsAt40dB<RuxoProcessor> (velktest::burstCases ({ { "ratio", 4.0f } }), 2.0);
}
