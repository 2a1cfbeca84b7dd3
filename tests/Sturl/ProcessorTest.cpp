/*
 * Runs the whole plug-in processor the way a host does: set parameters, prepare, send blocks, then
 * read the samples, meters, latency or saved state. Parameters are set in their own units, such as
 * percent, and converted to engine settings by readParams(). Many checks run twice, once in Live
 * and once in the oversampled Studio mode, as the two take different signal paths. A latency
 * change during playback is reported through the message thread, so messages have to be dispatched
 * before it can be read.
 */
#include "PluginProcessor.h"
#include "SturlTexts.h"

#include "BurstTools.h"
#include "SignalTools.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
// Googletest builds a new fixture for each test, so proc starts with default parameters each time.
class SturlProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override { velktest::initialiseJuce(); }
    SturlProcessor proc;
};

// The same sine on each channel, computed for 48 kHz. At another host rate the pitch shifts, which
// does not matter to a test that only looks for finite output.
juce::AudioBuffer<float> tone (int channels, int length, double f, float amp)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, amp * (float) std::sin (2.0 * 3.14159265358979 * f * i / 48000.0));
    return b;
}
} // namespace

TEST_F (SturlProcessorTest, DefaultsAndSnapshot)
{
    // The order counts as well as the names: each ID is compared with the parameter at the same
    // index.
    const char* ids[] = { "input", "attack", "release", "output", "ratio", "colour", "audiohp",
                          "dethp", "band",   "link",    "brit",    "mix",   "on",     "live" };
    const float defaults[] = { 5, 5, 5, 5, 4, 0, 0, 0, 0, 1, 0, 100, 1, 0 };
    ASSERT_EQ (proc.getParameters().size(), 14);
    for (int i = 0; i < 14; ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (proc.getParameters()[i]);
        EXPECT_EQ (p->getParameterID(), ids[i]);
        EXPECT_EQ (velktest::getParam (proc, ids[i]), defaults[i]) << ids[i];
        // The unit is part of the value text, as in "98 %", so the label stays empty and the unit
        // cannot appear twice.
        EXPECT_EQ (p->getLabel(), "") << ids[i];
    }
    EXPECT_EQ (proc.getName(), "Sturl");

    velktest::setParam (proc, "mix", 37.5f);
    velktest::setParam (proc, "ratio", 7.0f);
    velktest::setParam (proc, "brit", 1.0f);
    const auto p = proc.readParams();
    // The parameter is in percent and the engine takes a fraction: 37.5 / 100 = 0.375.
    EXPECT_DOUBLE_EQ (p.mix, 0.375);
    EXPECT_EQ (p.ratio, 7);
    EXPECT_TRUE (p.brit);
    EXPECT_TRUE (p.link);
    EXPECT_EQ (p.input, 5.0);
}

TEST (SturlTexts, DialTexts)
{
    struct Case
    {
        juce::String (*fn) (float, int);
        float value;
        const char* text;
    };
    // The texts follow the engine's dial laws. Gain moves 5 dB per step, so 2.0 reads (2 - 5) * 5
    // = -15 dB, and 0.04 already counts as off because it would be shown as 0.0. Attack 4.6 gives
    // 948 us and 4.7 gives 1011 us, which crosses into "1.0 ms"; release changes to seconds in the
    // same way between 7.0 (978 ms) and 7.1 (1.02 s).
    const Case cases[] = {
        { gainDialText, 5.0f, "5.0 (+0.0 dB)" },     { gainDialText, 7.0f, "7.0 (+10.0 dB)" },
        { gainDialText, 2.0f, "2.0 (-15.0 dB)" },    { gainDialText, 0.0f, "off" },
        { gainDialText, 0.04f, "off" },              { gainDialText, 10.0f, "10.0 (+25.0 dB)" },
        { attackDialText, 0.0f, "0.0 (50 us)" },     { attackDialText, 2.0f, "2.0 (180 us)" },
        { attackDialText, 5.0f, "5.0 (1.2 ms)" },    { attackDialText, 10.0f, "10.0 (30.0 ms)" },
        { attackDialText, 4.6f, "4.6 (948 us)" },    { attackDialText, 4.7f, "4.7 (1.0 ms)" },
        { releaseDialText, 0.0f, "0.0 (50 ms)" },    { releaseDialText, 2.0f, "2.0 (117 ms)" },
        { releaseDialText, 5.0f, "5.0 (418 ms)" },   { releaseDialText, 7.5f, "7.5 (1.21 s)" },
        { releaseDialText, 10.0f, "10.0 (3.50 s)" }, { releaseDialText, 7.0f, "7.0 (978 ms)" },
        { releaseDialText, 7.1f, "7.1 (1.02 s)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.fn (c.value, 0), c.text) << c.value;

    velktest::initialiseJuce();
    SturlProcessor proc;
    // Goes through the normalised 0 to 1 value as a host does, so range conversion and text
    // function are tested together.
    auto text = [&proc] (const char* id, float v)
    {
        auto* p = velktest::findParam (proc, id);
        return p->getText (p->convertTo0to1 (v), 0);
    };
    // Halves go to the even number: 98.5 becomes 98 while 99.5 becomes 100.
    EXPECT_EQ (text ("mix", 98.5f), "98 %");
    EXPECT_EQ (text ("mix", 99.5f), "100 %");
    EXPECT_EQ (text ("ratio", 5.0f), "10:1 Yorv");
    EXPECT_EQ (text ("colour", 1.0f), "Dist 2");
    EXPECT_EQ (text ("live", 1.0f), "Live (0 ms)");
    EXPECT_EQ (text ("brit", 0.0f), "Off");
}

TEST_F (SturlProcessorTest, StateRoundTrip)
{
    // The values differ from the defaults, so a parameter that failed to load would show.
    velktest::setParam (proc, "attack", 3.21f);
    velktest::setParam (proc, "ratio", 7.0f);
    velktest::setParam (proc, "colour", 2.0f);
    velktest::setParam (proc, "link", 0.0f);
    velktest::setParam (proc, "mix", 42.5f);
    juce::MemoryBlock saved;
    proc.getStateInformation (saved);
    SturlProcessor other;
    other.setStateInformation (saved.getData(), (int) saved.getSize());
    for (auto* param : proc.getParameters())
    {
        auto* r = dynamic_cast<juce::RangedAudioParameter*> (param);
        EXPECT_EQ (velktest::getParam (other, r->getParameterID()), velktest::getParam (proc, r->getParameterID()))
            << r->getParameterID();
    }
    juce::MemoryBlock again;
    other.getStateInformation (again);
    // Saving the restored processor must give the same bytes, which also catches data that is lost
    // or added without changing a parameter.
    EXPECT_EQ (again, saved);
}

// Studio reports the oversampler's latency and delays a dry impulse by it;
// Live reports 0 after the message thread has run.
TEST_F (SturlProcessorTest, LatencyFollowsLiveSwitch)
{
    const int n = velktest::oversamplerLatency (1);
    // With the compressor off the impulse is just delayed, so its peak position gives the true
    // latency of the path.
    velktest::setParam (proc, "on", 0.0f);
    velktest::prepare (proc, 48000.0, 512);
    EXPECT_EQ (proc.getLatencySamples(), n);
    juce::AudioBuffer<float> imp (2, 1024);
    imp.clear();
    imp.setSample (0, 50, 1.0f);
    imp.setSample (1, 50, 1.0f);
    velktest::processInBlocks (proc, imp, 512);
    // The sample went in at index 50, so it must come out at 50 plus the reported latency. A wrong
    // report would make hosts align tracks wrongly.
    EXPECT_EQ (velktest::peakIndex (imp, 1), 50 + n);

    velktest::setParam (proc, "live", 1.0f);
    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    // The switch is noticed while a block is processed, so one has to run before the messages are
    // dispatched.
    velktest::processInBlocks (proc, block, 64);
    velktest::dispatchMessages();
    EXPECT_EQ (proc.getLatencySamples(), 0);

    SturlProcessor live;
    velktest::setParam (live, "live", 1.0f);
    // Live is set before prepare here, so the latency is right at once and no messages are needed.
    velktest::prepare (live, 96000.0, 128);
    EXPECT_EQ (live.getLatencySamples(), 0);
}

TEST_F (SturlProcessorTest, ChunkedBlocksMatchAndMonoMeters)
{
    for (bool liveMode : { true, false })
    {
        // Each run uses a new processor, so neither result carries state from the other.
        auto run = [liveMode] (int prepared, int hostBlock)
        {
            SturlProcessor p;
            velktest::setParam (p, "live", liveMode ? 1.0f : 0.0f);
            velktest::setParam (p, "input", 8.0f);
            velktest::prepare (p, 48000.0, prepared);
            auto b = tone (2, 4096, 220.0, 0.5f);
            velktest::processInBlocks (p, b, hostBlock);
            return b;
        };
        const auto a = run (128, 128);
        // The host block is 32 times the prepared size. The processor has to split it, and the
        // samples must match exactly those of a host sending 128 at a time.
        const auto b = run (128, 4096);
        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ (a.getSample (1, i), b.getSample (1, i)) << i;
    }

    velktest::setParam (proc, "input", 9.0f);
    velktest::prepare (proc, 48000.0, 256, 1);
    auto m = tone (1, 4800, 500.0, 0.5f);
    velktest::processInBlocks (proc, m, 256);
    // The input meter reads before the input gain: dial 9 adds 20 dB, and a reading after it would
    // be near 5. At 500 Hz a period has 96 samples, so one falls right on the peak of 0.5.
    EXPECT_NEAR (proc.inPeakL.load(), 0.5f, 1e-3f);
    // In mono the right meters must stay at zero instead of copying the left.
    EXPECT_EQ (proc.inPeakR.load(), 0.0f);
    EXPECT_EQ (proc.outPeakR.load(), 0.0f);
    EXPECT_GT (proc.grPeak.load(), 10.0f);
    EXPECT_GT (proc.drivePeak.load(), 1.0f);
}

TEST_F (SturlProcessorTest, RecoversFromNonFiniteInput)
{
    for (bool liveMode : { true, false })
    {
        SturlProcessor p;
        velktest::setParam (p, "live", liveMode ? 1.0f : 0.0f);
        velktest::setParam (p, "audiohp", 1.0f);
        velktest::setParam (p, "dethp", 1.0f);
        velktest::prepare (p, 44100.0, 100);
        auto b = tone (2, 2000, 300.0, 0.5f);
        // Both bad samples lie in the first block of 100. Checking starts at 200, which leaves
        // room for them to pass through the oversampler's delay.
        b.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
        b.setSample (1, 20, -std::numeric_limits<float>::infinity());
        velktest::processInBlocks (p, b, 100);
        for (int c = 0; c < 2; ++c)
            for (int i = 200; i < 2000; ++i)
                ASSERT_TRUE (std::isfinite (b.getSample (c, i))) << c << " " << i;
        for (float v : { p.inPeakL.load(), p.inPeakR.load(), p.outPeakL.load(), p.outPeakR.load(), p.grPeak.load(),
                         p.drivePeak.load() })
            EXPECT_TRUE (std::isfinite (v));
    }
}

// A burst near float range costs no more than one at +40 dBFS.
TEST (SturlProcessor, BurstsBeyond40dBRecoverAsAt40dB)
{
    // This test does not use the fixture, so it has to initialise JUCE itself before a processor
    // exists.
    velktest::initialiseJuce();
    velktest::expectBurstsRecoverAsAt40dB<SturlProcessor> (velktest::burstCases ({ { "audiohp", 1.0f }, { "dethp", 1.0f }, { "band", 1.0f } }), 3.0);
}

// At low host rates the detector's 6 kHz emphasis stays below Nyquist: in
// both modes a 200 Hz tone is compressed as with the band off, and with
// every switch on it gets the gain it gets at 48 kHz.
TEST (SturlProcessor, BandEmphasisAtLowRates)
{
    velktest::initialiseJuce();
    // Returns the gain in dB that a 200 Hz sine gets from the processor with the given switches
    // on.
    const auto gainDb = [] (double rate, bool live, const std::vector<const char*>& on)
    {
        SturlProcessor p;
        velktest::setParam (p, "live", live ? 1.0f : 0.0f);
        for (const char* id : on)
            velktest::setParam (p, id, 1.0f);
        velktest::prepare (p, rate, 512);
        velktest::dispatchMessages();
        auto b = velktest::sine (2, (int) (1.5 * rate), 200.0, rate, 0.3f);
        velktest::processInBlocks (p, b, 512);
        double sum = 0.0;
        // The first second is for settling. The remaining half second holds about 100 cycles, so a
        // part cycle hardly matters.
        const int from = (int) rate;
        for (int c = 0; c < 2; ++c)
            for (int i = from; i < b.getNumSamples(); ++i)
                sum += (double) b.getSample (c, i) * b.getSample (c, i);
        // Dividing by the sine's own mean square, 0.3 * 0.3 / 2 = 0.045, makes 0 dB mean unchanged
        // level.
        return 10.0 * std::log10 (sum / (2.0 * (b.getNumSamples() - from)) / (0.3 * 0.3 / 2.0));
    };
    const std::vector<const char*> all { "audiohp", "dethp", "band", "brit" };
    for (const bool live : { true, false })
    {
        const double allAt48 = gainDb (48000.0, live, all);
        // Half of these rates is 4000 and 5512.5 Hz, both below the emphasis frequency of 6 kHz.
        for (const double rate : { 8000.0, 11025.0 })
        {
            SCOPED_TRACE (std::string (live ? "live " : "studio ") + std::to_string (rate));
            const double off = gainDb (rate, live, {});
            // Makes sure that the tone is really compressed; without reduction the comparison
            // below would say nothing about the detector.
            EXPECT_LT (off, -6.0);
            EXPECT_NEAR (gainDb (rate, live, { "band" }), off, 0.5);
            EXPECT_NEAR (gainDb (rate, live, all), allAt48, 1.0);
        }
    }
}
