/*
 * Feeds synthetic signals through the equaliser processor and compares audio, parameters, saved
 * state, reported latency and meters with expected values. The fixture starts JUCE before the test
 * body runs; tests that compare Live with Studio build a fresh processor per mode, so no filter
 * state crosses between them. For response measurements the parameters are set before prepare,
 * while the switching and bypass tests change them afterwards because the transition itself
 * matters there. A latency change made while audio runs is read after the message queue has been
 * dispatched.
 */
#include "PluginProcessor.h"

#include "SignalTools.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

namespace
{
constexpr double kPi = 3.14159265358979323846;

class ObrelProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override { velktest::initialiseJuce(); }
    ObrelProcessor proc;
};

// Level from sample `from` to the end of the buffer, so callers can leave out a start-up stretch.
double rmsDb (const juce::AudioBuffer<float>& b, int channel, int from)
{
    return 20.0 * std::log10 (b.getRMSLevel (channel, from, b.getNumSamples() - from));
}

// Gain in dB of the processor for a sine at f (after settling).
double measuredGainDb (ObrelProcessor& p, double f, double rate)
{
    // One second of signal. The second half then holds whole cycles of the frequencies used here,
    // such as 325 cycles at 650 Hz, which keeps the RMS free of partial-cycle error.
    const int n = (int) rate;
    auto in = velktest::sine (2, n, f, rate, 0.25f);
    auto out = in;
    velktest::processInBlocks (p, out, 512);
    // The first half is dropped because it holds the filters' onset, the Studio delay and what an
    // earlier tone left in the same processor. RMS ignores phase, so the delay needs no alignment.
    const int from = n / 2;
    return rmsDb (out, 0, from) - rmsDb (in, 0, from);
}

// Magnitude of the analogue first-order shelf (G s + beta) / (s + beta), in dB. It tends to 0 dB
// at low f and to airDb at high f. With beta = sqrt(G) * 2 pi fa the curve passes through half the
// gain at fa: 12 dB at 10 kHz gives 6 dB there.
double prototypeDb (double airDb, double fa, double f)
{
    const double G = std::pow (10.0, airDb / 20.0);
    const double beta = std::sqrt (G) * 2.0 * kPi * fa;
    const double w = 2.0 * kPi * f;
    return 10.0 * std::log10 ((G * G * w * w + beta * beta) / (w * w + beta * beta));
}
} // namespace

TEST_F (ObrelProcessorTest, TableDefaultsAndTexts)
{
    // The order matters as well as the names, since the loop compares by position.
    const char* ids[] = { "sub", "f40", "f160", "f650", "f2k5", "air", "airgain", "output", "on", "live" };
    ASSERT_EQ (proc.getParameters().size(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (proc.getParameters()[i])->getParameterID(), ids[i]);

    const auto p = proc.readParams();
    for (double g : p.gain)
        EXPECT_EQ (g, 0.0);
    EXPECT_EQ (p.air, 0);
    EXPECT_EQ (p.airGain, 0.0);
    EXPECT_EQ (p.output, 0.0);
    EXPECT_TRUE (p.on);
    EXPECT_EQ (velktest::getParam (proc, "live"), 0.0f);
    EXPECT_EQ (proc.getName(), "Obrel EQ");

    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    const Case cases[] = { { "airgain", 0.0f, "+0 dB" },   { "airgain", 12.0f, "+12 dB" }, { "airgain", 20.0f, "+20 dB" },
                           { "sub", -4.5f, "-4.5 dB" },     { "f2k5", 15.0f, "+15.0 dB" },  { "output", 0.0f, "0.0 dB" },
                           { "air", 5.0f, "40 kHz" },       { "air", 0.0f, "Off" },         { "live", 1.0f, "Live (0 ms)" },
                           { "live", 0.0f, "Studio" } };
    for (const auto& c : cases)
    {
        auto* param = velktest::findParam (proc, c.id);
        // getText takes a normalised value, so the plain value is converted first.
        EXPECT_EQ (param->getText (param->convertTo0to1 (c.value), 0), c.text) << c.id;
    }
    // Halves go to the even neighbour: 2.5 reads as 2, 3.5 as 4.
    EXPECT_EQ (airGainText (2.5f, 0), "+2 dB");
    EXPECT_EQ (airGainText (3.5f, 0), "+4 dB");

    // The air gain takes whole decibels; band extremes pass unclamped.
    velktest::setParam (proc, "airgain", 7.4f);
    EXPECT_EQ (velktest::getParam (proc, "airgain"), 7.0f);
    velktest::setParam (proc, "f160", -4.5f);
    velktest::setParam (proc, "f650", 15.0f);
    // gain[] follows the ID order, sub at 0 and f40 at 1, which puts f160 at 2 and f650 at 3.
    EXPECT_EQ (proc.readParams().gain[2], -4.5);
    EXPECT_EQ (proc.readParams().gain[3], 15.0);
}

TEST_F (ObrelProcessorTest, StateRoundTrip)
{
    // These values all differ from the defaults, so a load that did nothing would show up.
    velktest::setParam (proc, "f40", 7.25f);
    velktest::setParam (proc, "air", 4.0f);
    velktest::setParam (proc, "airgain", 13.0f);
    velktest::setParam (proc, "on", 0.0f);
    velktest::setParam (proc, "live", 1.0f);
    juce::MemoryBlock saved;
    proc.getStateInformation (saved);

    ObrelProcessor other;
    other.setStateInformation (saved.getData(), (int) saved.getSize());
    for (const char* id : { "sub", "f40", "f160", "f650", "f2k5", "air", "airgain", "output", "on", "live" })
        EXPECT_EQ (velktest::getParam (other, id), velktest::getParam (proc, id)) << id;
    // Checked against the literal too, because the loop above would also pass if both processors
    // held the same wrong value.
    EXPECT_NEAR (velktest::getParam (other, "f40"), 7.25f, 1e-5f);

    juce::MemoryBlock again;
    other.getStateInformation (again);
    EXPECT_EQ (again, saved);

    // A foreign root changes nothing.
    juce::MemoryBlock foreign;
    // Wrapped in JUCE's own binary form, so the data still parses and the root tag is what has to
    // be turned down.
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("OTHER"), foreign);
    other.setStateInformation (foreign.getData(), (int) foreign.getSize());
    EXPECT_EQ (velktest::getParam (other, "air"), 4.0f);
}

// Band, shelf and air gains measured with sines at 48 kHz, Live and Studio.
TEST_F (ObrelProcessorTest, ResponsesAtFortyEightKilohertz)
{
    for (bool live : { true, false })
    {
        SCOPED_TRACE (live ? "live" : "studio");
        ObrelProcessor p;
        velktest::setParam (p, "live", live ? 1.0f : 0.0f);
        velktest::setParam (p, "f650", 12.0f);
        velktest::prepare (p, 48000.0, 512);
        EXPECT_NEAR (measuredGainDb (p, 650.0, 48000.0), 12.0, 0.1);

        ObrelProcessor shelf;
        velktest::setParam (shelf, "live", live ? 1.0f : 0.0f);
        velktest::setParam (shelf, "f2k5", 9.0f);
        velktest::prepare (shelf, 48000.0, 512);
        // A shelf reaches half its gain in dB at its corner, hence 4.5 for a setting of 9, and
        // leaves 40 Hz alone.
        EXPECT_NEAR (measuredGainDb (shelf, 2500.0, 48000.0), 4.5, 0.05);
        EXPECT_NEAR (measuredGainDb (shelf, 40.0, 48000.0), 0.0, 0.05);

        ObrelProcessor a;
        velktest::setParam (a, "live", live ? 1.0f : 0.0f);
        velktest::setParam (a, "air", 3.0f);
        velktest::setParam (a, "airgain", 12.0f);
        velktest::setParam (a, "output", -3.0f);
        velktest::prepare (a, 48000.0, 512);
        // The shelf as designed at the rate it runs at, and near its analogue target.
        obrel::Biquad s[6];
        // Studio filters at twice the host rate, so its coefficients must be designed for 96 kHz.
        const double rate = live ? 48000.0 : 96000.0;
        // Five flat bands leave the air shelf, the last of the six sections, as the one to
        // evaluate. Air position 3 corresponds to the 10 kHz passed here.
        obrel::Processor::design ({ { 0, 0, 0, 0, 0 } }, 12.0, 10000.0, rate, s);
        for (double f : { 1000.0, 5000.0, 10000.0, 15000.0 })
        {
            // z stands for a delay of one sample at the filter's rate: 10 kHz at 96 kHz turns it
            // by -37.5 degrees.
            const auto z = std::polar (1.0, -2.0 * kPi * f / rate);
            const double designed = 20.0 * std::log10 (std::abs ((s[5].b0 + s[5].b1 * z) / (1.0 + s[5].a1 * z)));
            const double measured = measuredGainDb (a, f, 48000.0);
            EXPECT_NEAR (measured, designed - 3.0, 0.03) << f;
            // Live gets the wider tolerance because the digital shelf strays further from the
            // analogue curve near Nyquist: 15 kHz is 62.5 % of it at 48 kHz but 31.25 % at 96 kHz.
            EXPECT_NEAR (measured, prototypeDb (12.0, 10000.0, f) - 3.0, live ? 0.36 : 0.2) << f;
        }
    }
}

// Studio reports the oversampler's latency; Live 0 once the message thread
// has run; each flip starts the new path from cleared states.
TEST_F (ObrelProcessorTest, LatencyFollowsLiveSwitch)
{
    const int n = velktest::oversamplerLatency (1);
    velktest::prepare (proc, 48000.0, 256);
    EXPECT_EQ (proc.getLatencySamples(), n);

    juce::AudioBuffer<float> imp (2, 1024);
    imp.clear();
    imp.setSample (0, 10, 1.0f);
    imp.setSample (1, 10, 1.0f);
    velktest::processInBlocks (proc, imp, 256);
    // With flat settings the impulse is merely delayed, so its peak moves by the reported latency.
    EXPECT_EQ (velktest::peakIndex (imp, 0), 10 + n);

    // A boosted 30 Hz tone loads the filters with energy that would ring on into the silent block
    // if the states survived the flip.
    velktest::setParam (proc, "sub", 6.0f);
    juce::AudioBuffer<float> tone = velktest::sine (2, 512, 30.0, 48000.0, 0.25f);
    velktest::processInBlocks (proc, tone, 256);
    velktest::setParam (proc, "live", 1.0f);
    juce::AudioBuffer<float> silent (2, 256);
    silent.clear();
    velktest::processInBlocks (proc, silent, 256);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (silent.getSample (0, i), 0.0f);
    velktest::dispatchMessages();
    EXPECT_EQ (proc.getLatencySamples(), 0);

    velktest::setParam (proc, "live", 0.0f);
    velktest::processInBlocks (proc, silent, 256);
    velktest::dispatchMessages();
    EXPECT_EQ (proc.getLatencySamples(), n);

    // With Live set before prepare the latency is 0 at once, without a dispatch.
    ObrelProcessor live;
    velktest::setParam (live, "live", 1.0f);
    velktest::prepare (live, 44100.0, 64);
    EXPECT_EQ (live.getLatencySamples(), 0);
}

// A long host block gives the same output as the prepared size; a 1-sample
// prepared block works in Studio too.
TEST_F (ObrelProcessorTest, ChunkedBlocksMatch)
{
    for (bool live : { true, false })
    {
        auto run = [live] (int prepared, int hostBlock)
        {
            ObrelProcessor p;
            velktest::setParam (p, "live", live ? 1.0f : 0.0f);
            velktest::setParam (p, "f160", 9.0f);
            velktest::setParam (p, "air", 2.0f);
            velktest::setParam (p, "airgain", 10.0f);
            velktest::prepare (p, 48000.0, prepared);
            auto b = velktest::sine (2, 4096, 440.0, 48000.0, 0.25f);
            velktest::processInBlocks (p, b, hostBlock);
            return b;
        };
        const auto a = run (64, 64);
        // The host block is 64 times the prepared size, and the output still has to match bit for
        // bit.
        const auto b = run (64, 4096);
        const auto c = run (1, 1);
        for (int i = 0; i < 4096; ++i)
        {
            ASSERT_EQ (a.getSample (0, i), b.getSample (0, i)) << i;
            ASSERT_EQ (a.getSample (1, i), b.getSample (1, i)) << i;
        }
        // The 1-sample run is checked for level alone. A 0.25 sine has an RMS near 0.177, so 0.1
        // shows that signal comes through.
        EXPECT_GT (c.getRMSLevel (0, 2048, 2048), 0.1f);
    }
}

TEST_F (ObrelProcessorTest, MetersAndMono)
{
    velktest::setParam (proc, "output", -6.0f);
    velktest::prepare (proc, 48000.0, 512, 1);
    juce::AudioBuffer<float> b (1, 512);
    b.clear();
    velktest::processInBlocks (proc, b, 0 + 512);
    juce::AudioBuffer<float> empty (1, 0);
    juce::MidiBuffer midi;
    // Zeroed first, so that a non-zero peak could come from nothing but the empty block.
    proc.inPeakL = 0.0f;
    proc.processBlock (empty, midi);
    EXPECT_EQ (proc.inPeakL.load(), 0.0f);

    auto tone = velktest::sine (1, 4800, 1000.0, 48000.0, 0.5f);
    velktest::processInBlocks (proc, tone, 512);
    EXPECT_NEAR (proc.inPeakL.load(), 0.5f, 1e-3f);
    EXPECT_EQ (proc.inPeakR.load(), proc.inPeakL.load());
    // -6 dB is a factor of about 0.501, which takes the 0.5 peak to about 0.251.
    EXPECT_NEAR (proc.outPeakL.load(), 0.25f, 0.01f);
    EXPECT_EQ (proc.outPeakR.load(), proc.outPeakL.load());
}

// The input meters take the largest finite magnitude wherever it falls in
// a block, and let no non-finite sample count.
TEST_F (ObrelProcessorTest, MetersSkipNonFiniteSamples)
{
    velktest::setParam (proc, "live", 1.0f);
    // 515 is no multiple of 4 or 8, so positions 512 and 514 lie in the tail that a loop taking
    // several samples at a time leaves over.
    velktest::prepare (proc, 48000.0, 515);
    for (int at : { 0, 3, 200, 512, 514 })
    {
        auto b = velktest::sine (2, 515, 1000.0, 48000.0, 0.1f);
        // The offsets wrap round the block and never land on `at`: for 514 the NaN goes to 6 and
        // the infinities to 99 and 49.
        b.setSample (0, (at + 7) % 515, std::numeric_limits<float>::quiet_NaN());
        b.setSample (0, (at + 100) % 515, std::numeric_limits<float>::infinity());
        b.setSample (1, (at + 50) % 515, -std::numeric_limits<float>::infinity());
        // Negative, so the meter must take the magnitude; the 0.1 sine around it stays well below.
        b.setSample (0, at, -0.75f);
        b.setSample (1, at, 0.5f);
        proc.inPeakL = 0.0f;
        proc.inPeakR = 0.0f;
        juce::MidiBuffer midi;
        proc.processBlock (b, midi);
        EXPECT_EQ (proc.inPeakL.load(), 0.75f) << at;
        EXPECT_EQ (proc.inPeakR.load(), 0.5f) << at;
    }
}

// A non-finite input sample does not leave the filters or oversampler NaN.
TEST_F (ObrelProcessorTest, RecoversFromNonFiniteInput)
{
    for (bool live : { true, false })
    {
        ObrelProcessor p;
        velktest::setParam (p, "live", live ? 1.0f : 0.0f);
        velktest::setParam (p, "f40", 6.0f);
        velktest::setParam (p, "air", 5.0f);
        velktest::setParam (p, "airgain", 20.0f);
        velktest::prepare (p, 96000.0, 128);
        auto b = velktest::sine (2, 2048, 300.0, 96000.0, 0.25f);
        // Sample 100 lies in the first 128-sample block and 300 in the third. The check starts at
        // 400, in the fourth, where a NaN held in a feedback state would still be heard.
        b.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
        b.setSample (1, 300, std::numeric_limits<float>::infinity());
        velktest::processInBlocks (p, b, 128);
        for (int c = 0; c < 2; ++c)
            for (int i = 400; i < 2048; ++i)
                ASSERT_TRUE (std::isfinite (b.getSample (c, i))) << c << " " << i;
        EXPECT_TRUE (std::isfinite (p.inPeakL.load()));
        EXPECT_TRUE (std::isfinite (p.outPeakR.load()));
    }
}

// Live at the defaults, and Live switched off once the fade has ended, give
// back every sample bit for bit.
TEST_F (ObrelProcessorTest, LiveDefaultsAndBypassAreBitTransparent)
{
    velktest::setParam (proc, "live", 1.0f);
    velktest::setParam (proc, "f160", 9.0f);
    velktest::prepare (proc, 44100.0, 333);
    // Changed after prepare, so there is a glide and a bypass fade to finish; the one-second tone
    // below gives them time.
    velktest::setParam (proc, "f160", 0.0f);
    velktest::setParam (proc, "on", 0.0f);
    auto settle = velktest::sine (2, 44100, 100.0, 44100.0, 0.25f);
    velktest::processInBlocks (proc, settle, 333);

    juce::Random r (9);
    juce::AudioBuffer<float> in (2, 5000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 5000; ++i)
            in.setSample (c, i, 2.0f * r.nextFloat() - 1.0f);
    auto out = in;
    velktest::processInBlocks (proc, out, 333);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 5000; ++i)
            ASSERT_EQ (out.getSample (c, i), in.getSample (c, i)) << c << " " << i;

    // Here the processor stays switched on and flat from the start, so transparency has to come
    // from the Live path itself and not from bypass.
    ObrelProcessor flat;
    velktest::setParam (flat, "live", 1.0f);
    velktest::prepare (flat, 96000.0, 64);
    auto flatOut = in;
    velktest::processInBlocks (flat, flatOut, 64);
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ (flatOut.getSample (1, i), in.getSample (1, i)) << i;
}
