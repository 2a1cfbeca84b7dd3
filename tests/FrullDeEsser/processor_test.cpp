/*
 * Runs the de-esser's processor without a host and checks its layouts, parameter texts, latency,
 * audio output, meters and saved state. The audio tests share one path: set parameters, prepare
 * with a rate, block size and channel count, then push a generated tone through processBlock,
 * which overwrites the buffer in place. Where input and output are compared, a copy is therefore
 * taken first. runBlocks also reads the published meter and lamp values after each block. Several
 * tests run two processors side by side and demand bit-equal samples, so even a rounding
 * difference between the paths fails them.
 */
#include "PluginProcessor.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Each channel is shifted by ch radians, so swapped or mixed channels cannot pass for one another.
// The phase starts afresh on each call: two tones in a row do not join smoothly.
juce::AudioBuffer<float> tone(int channels, int n, double fs, double hz, float amp)
{
    juce::AudioBuffer<float> b(channels, n);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
            b.setSample(ch, i, amp * (float) std::sin(2.0 * kPi * hz * i / fs + ch));
    return b;
}

// One entry per block in each list, so the same index means the same block in all three. lo and hi
// are cuts in dB.
struct Meters
{
    std::vector<float> lo, hi;
    std::vector<bool> lamp;
};

// Runs the buffer in blocks and records the published values after each block.
Meters runBlocks(FrullDeEsserProcessor& p, juce::AudioBuffer<float>& audio, int block)
{
    Meters m;
    juce::MidiBuffer midi;
    // block must be above 0 or the loop would not advance. The last block is shorter when the
    // length is no multiple of it.
    for (int start = 0; start < audio.getNumSamples(); start += block)
    {
        const int n = juce::jmin(block, audio.getNumSamples() - start);
        // This buffer only refers to the caller's samples from start on, so processBlock writes
        // its result straight into audio.
        juce::AudioBuffer<float> view(audio.getArrayOfWritePointers(), audio.getNumChannels(), start, n);
        p.processBlock(view, midi);
        // Read after the block has run, so entry k describes the state at the end of block k.
        m.lo.push_back(p.loMeter.load());
        m.hi.push_back(p.hiMeter.load());
        m.lamp.push_back(p.signalPresent.load());
    }
    return m;
}

class FrullDeEsserProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override { velktest::initialiseJuce(); }
};
} // namespace

TEST_F(FrullDeEsserProcessorTest, LayoutAndTexts)
{
    FrullDeEsserProcessor p;
    EXPECT_EQ(p.getName(), "Frull De-Esser");
    EXPECT_EQ(p.getMainBusNumInputChannels(), 1);
    EXPECT_EQ(p.getMainBusNumOutputChannels(), 1);

    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add(juce::AudioChannelSet::stereo());
    stereo.outputBuses.add(juce::AudioChannelSet::stereo());
    EXPECT_TRUE(p.checkBusesLayoutSupported(stereo));

    auto* lo = velktest::findParam(p, "lo");
    ASSERT_NE(lo, nullptr);
    EXPECT_EQ(lo->getCurrentValueAsText(), "5.0");
    // Text is made from the normalised value, hence the conversion of 10.0 to the 0 to 1 range
    // first.
    EXPECT_EQ(lo->getText(lo->convertTo0to1(10.0f), 0), "10.0");
    EXPECT_EQ(velktest::findParam(p, "hi")->getCurrentValueAsText(), "3.0");
    auto* voice = velktest::findParam(p, "voice");
    EXPECT_EQ(voice->getCurrentValueAsText(), "Male");
    EXPECT_EQ(voice->getText(1.0f, 0), "Female");
    EXPECT_EQ(velktest::findParam(p, "live")->getCurrentValueAsText(), "Studio");
}

// VST3 hosts take the default layout for the track: there it is stereo.
TEST_F(FrullDeEsserProcessorTest, StereoByDefaultInVst3Only)
{
    // The wrapper type is a static shared by the whole process, so it is put back at the end to
    // keep other tests unaffected.
    const auto saved = juce::PluginHostType::jucePlugInClientCurrentWrapperType;
    for (const auto [wrapper, channels] : { std::pair { juce::AudioProcessor::wrapperType_VST3, 2 },
                                            std::pair { juce::AudioProcessor::wrapperType_AudioUnit, 1 },
                                            std::pair { juce::AudioProcessor::wrapperType_LV2, 1 } })
    {
        // Has to be set before the processor is built, since the default bus layout is fixed
        // during construction.
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = wrapper;
        FrullDeEsserProcessor p;
        // EXPECT lets the loop go on after a mismatch, so the restoring line below is still
        // reached; ASSERT would leave the test early.
        EXPECT_EQ(p.getMainBusNumInputChannels(), channels) << wrapper;
        EXPECT_EQ(p.getMainBusNumOutputChannels(), channels) << wrapper;
    }
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = saved;
}

TEST_F(FrullDeEsserProcessorTest, StudioLatencyIsTheLookahead)
{
    struct Case
    {
        double rate;
        int samples;
    };
    // The look-ahead is 1.5 ms in whole samples: 44100 x 0.0015 = 66.15 gives 66, 48000 gives 72
    // and 96000 gives 144.
    for (const Case c : { Case { 44100.0, 66 }, Case { 48000.0, 72 }, Case { 96000.0, 144 } })
    {
        SCOPED_TRACE(c.rate);
        FrullDeEsserProcessor studio, live;
        velktest::setParam(live, "live", 1.0f);
        velktest::prepare(studio, c.rate, 512, 1);
        velktest::prepare(live, c.rate, 512, 1);
        EXPECT_EQ(studio.getLatencySamples(), c.samples);
        EXPECT_EQ(studio.getStudioLatency(), c.samples);
        EXPECT_EQ(live.getLatencySamples(), 0);
        // The Studio figure stays available in Live mode, although the latency reported to the
        // host is then 0.
        EXPECT_EQ(live.getStudioLatency(), c.samples);
    }
}

TEST_F(FrullDeEsserProcessorTest, LatencyFollowsTheLiveSwitch)
{
    FrullDeEsserProcessor p;
    velktest::prepare(p, 48000.0, 256, 1);
    auto audio = tone(1, 256, 48000.0, 200.0, 0.3f);
    velktest::processInBlocks(p, audio, 256);

    velktest::setParam(p, "live", 1.0f);
    // The switch is taken up while a block is processed, so one has to run before the latency is
    // looked at. The dispatch after it lets work left to the message thread finish.
    velktest::processInBlocks(p, audio, 256);
    velktest::dispatchMessages(20);
    EXPECT_EQ(p.getLatencySamples(), 0);

    velktest::setParam(p, "live", 0.0f);
    // A fresh tone, because audio has already been overwritten by the earlier blocks.
    auto next = tone(1, 256, 48000.0, 200.0, 0.3f);
    velktest::processInBlocks(p, next, 256);
    velktest::dispatchMessages(20);
    EXPECT_EQ(p.getLatencySamples(), 72);
    // The switch cleared the Studio look-ahead: its first 72 samples are silence.
    for (int i = 0; i < 72; ++i)
        ASSERT_EQ(next.getSample(0, i), 0.0f) << i;
    // Output 100 is input 28 delayed by 72, well away from a zero of the sine. It shows that the
    // silence before came from the emptied look-ahead and not from a muted output.
    EXPECT_NE(next.getSample(0, 100), 0.0f);
}

TEST_F(FrullDeEsserProcessorTest, StudioIsLiveDelayedWhenNothingIsCut)
{
    const double fs = 48000.0;
    const int n = 24000;
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE(channels);
        // A low tone: far below either band, so neither band cuts.
        auto input = tone(channels, n, fs, 220.0, 0.7f);
        auto studioOut = input, liveOut = input;

        FrullDeEsserProcessor studio, live;
        velktest::setParam(live, "live", 1.0f);
        velktest::prepare(studio, fs, 512, channels);
        velktest::prepare(live, fs, 512, channels);
        velktest::processInBlocks(studio, studioOut, 512);
        // The block size differs from the Studio run on purpose of the comparison: 24000 samples
        // make 72 blocks of 333 and one of 24, so the result must not depend on where blocks
        // begin.
        velktest::processInBlocks(live, liveOut, 333);

        const int L = studio.getLatencySamples();
        ASSERT_EQ(L, 72);
        for (int ch = 0; ch < channels; ++ch)
        {
            for (int i = 0; i < L; ++i)
                ASSERT_EQ(studioOut.getSample(ch, i), 0.0f);
            for (int i = L; i < n; ++i)
                ASSERT_EQ(studioOut.getSample(ch, i), liveOut.getSample(ch, i - L)) << ch << " " << i;
            // Exact equality: with no cut, Live must hand the samples through without even a
            // rounding change.
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(liveOut.getSample(ch, i), input.getSample(ch, i));
        }
    }
}

TEST_F(FrullDeEsserProcessorTest, MetersRiseWithSibilanceAndReturnToRest)
{
    const double fs = 48000.0;
    const int n = (int) fs * 2;
    // 0.5 s at 6.4 kHz (LO-S, Male, at its default 5: 10 dB), then a quiet low tone.
    juce::AudioBuffer<float> audio(1, n);
    // The burst ends at sample 24000, so it fills blocks 0 to 49 and the low tone starts with
    // block 50.
    for (int i = 0; i < n; ++i)
    {
        const double t = i / fs;
        audio.setSample(0, i, i < n / 4 ? (float) (0.5 * std::sin(2.0 * kPi * 6400.0 * t))
                                        : (float) (0.05 * std::sin(2.0 * kPi * 150.0 * t)));
    }
    FrullDeEsserProcessor p;
    velktest::prepare(p, fs, 480, 1);
    const auto m = runBlocks(p, audio, 480);   // 100 blocks of 10 ms

    // Block 40 ends 410 ms into the burst, when the cut has settled. The setting of 5 stands for
    // 10 dB, 2 dB per step.
    EXPECT_NEAR(m.lo[40], 10.0f, 0.01f);
    EXPECT_GT(m.hi[40], 0.0f);                  // HI-S sees the edge of 6.4 kHz, partly
    EXPECT_LT(m.hi[40], 6.0f);                  // ...never its full 6 dB
    EXPECT_TRUE(m.lamp[40]);
    // The followers release together, so the cut holds about 0.12 s past the
    // burst before it decays with 45 ms.
    EXPECT_LT(m.lo[80], m.lo[50]);
    // The last block ends 1.5 s after the burst. Less the hold of 0.12 s, that leaves about 30
    // times the 45 ms decay, enough to bring 10 dB far below 0.001.
    EXPECT_LT(m.lo.back(), 1e-3f);
    EXPECT_LT(m.hi.back(), 1e-3f);
    EXPECT_FALSE(m.lamp.back());                // 0.05 is below the lamp's 0.1
}

TEST_F(FrullDeEsserProcessorTest, LampThresholdAndEmptyBlocks)
{
    FrullDeEsserProcessor p;
    velktest::prepare(p, 48000.0, 64, 1);
    juce::MidiBuffer midi;
    struct Case
    {
        float peak;
        bool lit;
    };
    // The limit is exclusive, as 0.1 stays dark and 0.11 lights, and the sign does not matter. The
    // final silent case follows a lit one, which shows that the lamp reflects the current block
    // and is not held.
    for (const Case c : { Case { 0.1f, false }, Case { 0.11f, true }, Case { -0.11f, true }, Case { 0.0f, false } })
    {
        juce::AudioBuffer<float> b(1, 64);
        b.clear();
        // One sample out of 64 is enough, so the lamp must go by the block's peak and not by an
        // average.
        b.setSample(0, 10, c.peak);
        p.processBlock(b, midi);
        EXPECT_EQ(p.signalPresent.load(), c.lit) << c.peak;
    }

    // A block of no samples changes nothing, not even a pending Live switch.
    juce::AudioBuffer<float> sib = tone(1, 4800, 48000.0, 6400.0, 0.5f);
    // All 4800 samples go in as one block although 64 was given to prepare, so the prepared size
    // is no upper limit here.
    p.processBlock(sib, midi);
    const float lo = p.loMeter.load();
    // Without a clear reading, the equality after the empty block could hold merely because both
    // values were 0.
    ASSERT_GT(lo, 1.0f);
    velktest::setParam(p, "live", 1.0f);
    juce::AudioBuffer<float> empty(1, 0);
    p.processBlock(empty, midi);
    EXPECT_EQ(p.loMeter.load(), lo);
    EXPECT_TRUE(p.signalPresent.load());
    EXPECT_FALSE(p.isLiveActive());
}

TEST_F(FrullDeEsserProcessorTest, NonFiniteInputRecoversAtOnce)
{
    const double fs = 48000.0;
    for (bool live : { false, true })
    {
        SCOPED_TRACE(live);
        // The 7 kHz tone lies close to the sibilance bands, so the bad samples arrive while the
        // detectors have a signal to follow.
        auto bad = tone(2, 9600, fs, 7000.0, 0.4f);
        auto clean = bad;
        bad.setSample(1, 3000, std::numeric_limits<float>::quiet_NaN());
        bad.setSample(0, 5000, std::numeric_limits<float>::infinity());
        // The reference has zeros in the same two places: a NaN or infinity must act exactly like
        // a silent sample, with no trace in later output or in the other channel.
        clean.setSample(1, 3000, 0.0f);
        clean.setSample(0, 5000, 0.0f);

        FrullDeEsserProcessor a, b;
        velktest::setParam(a, "live", live ? 1.0f : 0.0f);
        velktest::setParam(b, "live", live ? 1.0f : 0.0f);
        velktest::prepare(a, fs, 512, 2);
        velktest::prepare(b, fs, 512, 2);
        velktest::processInBlocks(a, bad, 512);
        velktest::processInBlocks(b, clean, 512);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < bad.getNumSamples(); ++i)
                ASSERT_EQ(bad.getSample(ch, i), clean.getSample(ch, i)) << ch << " " << i;
    }
}

TEST_F(FrullDeEsserProcessorTest, VoiceChangeMovesTheLoBand)
{
    // 7.6 kHz is cut by the full 20 dB only once the voice is Female.
    const double fs = 48000.0;
    FrullDeEsserProcessor p;
    velktest::setParam(p, "lo", 10.0f);
    // HI-S is switched off so that the measured drop comes from the LO-S band alone.
    velktest::setParam(p, "hiOn", 0.0f);
    velktest::prepare(p, fs, 480, 1);
    // Returns the cut in dB as a positive number: a sine of 0.5 has an RMS of 0.354, so an output
    // RMS of 0.0354 gives 20. Only the second half is measured, after 0.1 s of settling, and it
    // holds 760 whole cycles. p is captured by reference, so its filter and follower state carries
    // over from call to call.
    auto dropDb = [&]
    {
        auto audio = tone(1, 9600, fs, 7600.0, 0.5f);
        velktest::processInBlocks(p, audio, 480);
        return 20.0 * std::log10(0.5 / std::sqrt(2.0) / audio.getRMSLevel(0, 4800, 4800));
    };
    const double male = dropDb();
    velktest::setParam(p, "voice", 1.0f);
    dropDb();   // settles on the new band
    const double female = dropDb();
    EXPECT_LT(male, 12.0);
    EXPECT_NEAR(female, 20.0, 0.1);
}

TEST_F(FrullDeEsserProcessorTest, MonoLayoutLeavesAnyFurtherChannelAlone)
{
    // A host may hand a mono unit a wider buffer: only channel 0 is read and written.
    const double fs = 48000.0;
    FrullDeEsserProcessor p;
    // Live has no delay, which allows input and output to be compared at the same index.
    velktest::setParam(p, "live", 1.0f);
    velktest::prepare(p, fs, 512, 1);
    auto audio = tone(2, 4800, fs, 220.0, 0.05f);
    // At 0.9 and 6.4 kHz this would raise the lo meter and light the lamp if channel 1 were read;
    // the 0.05 tone on channel 0 does neither.
    const auto sib = tone(1, 4800, fs, 6400.0, 0.9f);
    audio.copyFrom(1, 0, sib, 0, 0, 4800);
    const auto input = audio;
    const auto m = runBlocks(p, audio, 480);

    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        ASSERT_EQ(audio.getSample(0, i), input.getSample(0, i)) << i;   // a low tone passes Live untouched
        ASSERT_EQ(audio.getSample(1, i), input.getSample(1, i)) << i;
    }
    EXPECT_EQ(m.lo.back(), 0.0f);    // the sibilance on channel 1 was never seen
    EXPECT_FALSE(m.lamp.back());     // nor its level
}

TEST_F(FrullDeEsserProcessorTest, StateRecallsEveryParameter)
{
    struct Setting
    {
        const char* id;
        float value;
    };
    // lo, hi, voice and live differ from their defaults of 5, 3, Male and Studio, so a restore
    // that did nothing would be noticed.
    const Setting settings[] = { { "lo", 7.3f }, { "hi", 0.0f }, { "voice", 1.0f }, { "loOn", 0.0f },
                                 { "hiOn", 0.0f }, { "on", 0.0f }, { "live", 1.0f } };
    FrullDeEsserProcessor saved;
    for (const auto& s : settings)
        velktest::setParam(saved, s.id, s.value);
    juce::MemoryBlock blob;
    saved.getStateInformation(blob);

    FrullDeEsserProcessor restored;
    restored.setStateInformation(blob.getData(), (int) blob.getSize());
    for (const auto& s : settings)
        EXPECT_EQ(velktest::getParam(restored, s.id), velktest::getParam(saved, s.id)) << s.id;
    // Checks against the literal as well, because the loop above would also pass if saved had
    // never taken the value.
    EXPECT_NEAR(velktest::getParam(restored, "lo"), 7.3f, 1e-5f);
    EXPECT_EQ(restored.apvts.getParameter("voice")->getCurrentValueAsText(), "Female");

    // Restored values reach the audio path: Live on means no latency at prepare.
    velktest::prepare(restored, 48000.0, 512, 1);
    EXPECT_EQ(restored.getLatencySamples(), 0);
}
