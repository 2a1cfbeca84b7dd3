/*
 * Drives a DravoProcessor as a host would, through parameters, prepared blocks and saved state,
 * and compares the results with known values. Audio tests set parameters, prepare, then process a
 * buffer in place, so a copy is taken first wherever the input is needed later. Comparison tests
 * run two processors set up alike and demand equal samples, which works because the noise is
 * seeded and repeatable. Other checks read the atomics the processor publishes: mode, analyzer
 * taps, view settings and band offsets.
 */
#include "DravoTexts.h"
#include "PluginProcessor.h"

#include "SignalTools.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Values lie between -0.25 and 0.25. The generator is seeded on every call, so equal arguments
// give equal buffers; pass another seed when a test needs different material.
juce::AudioBuffer<float> noise (int channels, int length, int seed = 7)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, 0.5f * random.nextFloat() - 0.25f);
    return b;
}

// Takes the value in plain units and goes through the parameter's own range and text function, as
// a host display does. An unknown id yields "<missing>", so the comparison fails with a readable
// text instead of following a null pointer.
juce::String textOf (juce::AudioProcessor& p, const juce::String& id, float plain)
{
    auto* param = velktest::findParam (p, id);
    return param != nullptr ? param->getText (param->convertTo0to1 (plain), 0) : juce::String ("<missing>");
}

// googletest builds a new fixture for each test, so proc starts from its defaults every time and a
// test may change it freely.
class DravoProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override { velktest::initialiseJuce(); }
    DravoProcessor proc;
};
} // namespace

// The table: 113 parameters, band 1's nine first, then the globals; the
// defaults of a new instance.
TEST_F (DravoProcessorTest, ParameterTableAndDefaults)
{
    // The band argument counts from 0 but the id counts from 1, so 11 gives "b12_".
    EXPECT_EQ (DravoProcessor::bandId (0, "on"), "b1_on");
    EXPECT_EQ (DravoProcessor::bandId (11, "thr"), "b12_thr");

    const auto& params = proc.getParameters();
    // Twelve bands of nine make 108, and five globals make 113. This is an assertion that ends the
    // test, because the lines below index up to params[112].
    ASSERT_EQ (params.size(), 113);
    const char* firstNine[] = { "b1_on", "b1_type", "b1_freq", "b1_gain", "b1_q", "b1_slope", "b1_place", "b1_dyn", "b1_thr" };
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (params[i])->getParameterID(), firstNine[i]);
    // The globals start straight after the last band, at index 12 * 9 = 108. Hosts may address
    // parameters by index, so the order is checked as well as the ids.
    const char* globals[] = { "phase", "autoGain", "scale", "output", "live" };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (params[108 + i])->getParameterID(), globals[i]);
    // Index 21 is 2 * 9 + 3: two full bands, then the fourth entry of band 3.
    EXPECT_EQ (params[21]->getName (100), "Band 3 Gain");
    EXPECT_EQ (params[112]->getName (100), "Live Mode");

    // Skews that put the geometric centre at mid travel.
    auto* freq = velktest::findParam (proc, "b1_freq");
    // A geometric centre is the square root of the product of the range's ends. 547.7226 squared
    // is 300000, so the frequency ends must multiply to that, and the Q ends must multiply to 1.
    EXPECT_NEAR (freq->convertFrom0to1 (0.5f), 547.7226f, 0.01f);
    EXPECT_NEAR (velktest::findParam (proc, "b1_q")->convertFrom0to1 (0.5f), 1.0f, 1e-4f);

    // One default per band, in band order. The tolerance below is relative, since a float's error
    // grows with its size: 0.00004 Hz is allowed at 40 Hz and 0.016 Hz at 16000 Hz.
    const double freqs[] = { 40, 80, 160, 300, 600, 1000, 1800, 3000, 5000, 8000, 12000, 16000 };
    const auto p = proc.readParams();
    for (int i = 0; i < dravo::kNumBands; ++i)
    {
        const auto& b = p.bands[(size_t) i];
        EXPECT_FALSE (b.on);
        EXPECT_EQ (b.type, dravo::bell);
        EXPECT_NEAR (b.freq, freqs[i], freqs[i] * 1e-6);
        EXPECT_EQ (b.gain, 0.0);
        EXPECT_NEAR (b.q, 1.0, 1e-6);
        EXPECT_EQ (b.slope, 3);
        EXPECT_EQ (b.place, dravo::stereo);
        EXPECT_EQ (b.dyn, 0.0);
        EXPECT_NEAR (b.thr, -30.0, 1e-5);
    }
    EXPECT_EQ (p.gainScale, 1.0);
    EXPECT_EQ (p.output, 0.0);
    EXPECT_FALSE (p.autoGain);
    // Mode 0 is Live, 1 is Studio with minimum phase and 2 is Studio with linear phase. The value
    // is already right here although prepare has not been called.
    EXPECT_EQ (proc.mode.load(), 1);
    EXPECT_EQ (proc.getTailLengthSeconds(), 0.0);
}

// readParams rounds raw choice values to the nearest index within the list,
// and falls back to the default for a value that is not a number.
TEST_F (DravoProcessorTest, ReadParamsRoundsAndClamps)
{
    // Storing into the raw atomics skips the parameter's own range, so values no control could
    // produce reach readParams. 7.6 rounds to 8 and is then held to the last type, 7; 4.4 rounds
    // to 4; the tie 2.5 goes up to 3. The NaN gives band 2's own default of 80, not a value shared
    // by the bands.
    proc.apvts.getRawParameterValue ("b1_type")->store (7.6f);
    proc.apvts.getRawParameterValue ("b1_place")->store (4.4f);
    proc.apvts.getRawParameterValue ("b2_slope")->store (2.5f);
    proc.apvts.getRawParameterValue ("b2_freq")->store (std::numeric_limits<float>::quiet_NaN());
    const auto p = proc.readParams();
    EXPECT_EQ (p.bands[0].type, dravo::tiltShelf);
    EXPECT_EQ (p.bands[0].place, dravo::side);
    EXPECT_EQ (p.bands[1].slope, 3);
    EXPECT_EQ (p.bands[1].freq, 80.0);
}

// Every kind of value text.
TEST_F (DravoProcessorTest, ValueTexts)
{
    struct Case
    {
        const char* text;
        juce::String got;
    };
    // These call the text functions directly and sit on their switching points. Q shows three
    // decimals until the value would round to 1.00: 0.9949 gives "0.995" but 0.9951 gives "1.00",
    // and 0.99999976, a float just under 1, must not appear as "1.000". A dynamic amount of 0.04
    // of either sign would print as zero, so it reads "OFF".
    const Case direct[] = {
        { "40.0 Hz", dravo::hz (40.0f, 0) },       { "300 Hz", dravo::hz (300.0f, 0) },
        { "547.723 Hz", dravo::hz (547.7226f, 0) }, { "1.00 kHz", dravo::hz (1000.0f, 0) },
        { "16.0 kHz", dravo::hz (16000.0f, 0) },   { "0.500", dravo::qText (0.5f, 0) },
        { "1.00", dravo::qText (1.0f, 0) },        { "40.00", dravo::qText (40.0f, 0) },
        { "1.00", dravo::qText (0.99999976f, 0) }, { "1.00", dravo::qText (0.9951f, 0) },
        { "0.995", dravo::qText (0.9949f, 0) },    { "0.025", dravo::qText (0.025f, 0) },
        { "OFF", dravo::dynText (0.04f, 0) },      { "OFF", dravo::dynText (-0.04f, 0) },
        { "+3.0 dB", dravo::dynText (3.0f, 0) },   { "-3.0 dB", dravo::dynText (-3.0f, 0) },
    };
    for (const auto& c : direct)
        EXPECT_EQ (c.got, c.text);

    // These go through the parameters, so they also prove that each one is tied to the right text
    // function. Scale ties go to the even neighbour: 99.5 and 100.5 both read "100 %", while 101.5
    // reads "102 %". A gain of 0 carries no plus sign, and only the dynamic amount turns 0 into
    // "OFF".
    const Case viaParams[] = {
        { "1.00 kHz", textOf (proc, "b6_freq", 1000.0f) },
        { "2.50", textOf (proc, "b1_q", 2.5f) },
        { "1.00", textOf (proc, "b1_q", 1.0f) },
        { "+6.0 dB", textOf (proc, "b1_gain", 6.0f) },
        { "0.0 dB", textOf (proc, "b1_gain", 0.0f) },
        { "OFF", textOf (proc, "b1_dyn", 0.0f) },
        { "-12.5 dB", textOf (proc, "b1_dyn", -12.5f) },
        { "-30.0 dB", textOf (proc, "b1_thr", -30.0f) },
        { "0.0 dB", textOf (proc, "b1_thr", 0.0f) },
        { "100 %", textOf (proc, "scale", 99.5f) },
        { "100 %", textOf (proc, "scale", 100.5f) },
        { "102 %", textOf (proc, "scale", 101.5f) },
        { "100 %", textOf (proc, "scale", 100.4f) },
        { "-24.0 dB", textOf (proc, "output", -24.0f) },
        { "Tilt Shelf", textOf (proc, "b1_type", 7.0f) },
        { "96 dB/oct", textOf (proc, "b1_slope", 7.0f) },
        { "Side", textOf (proc, "b12_place", 4.0f) },
        { "Linear", textOf (proc, "phase", 1.0f) },
        { "On", textOf (proc, "b1_on", 1.0f) },
        { "Off", textOf (proc, "autoGain", 0.0f) },
        { "Live (0 ms)", textOf (proc, "live", 1.0f) },
        { "Studio", textOf (proc, "live", 0.0f) },
    };
    for (const auto& c : viaParams)
        EXPECT_EQ (c.got, c.text);
}

// Studio minimum phase reports the oversampler's latency and delays by it;
// linear phase reports its filter latency by rate; Live reports 0 after the
// message thread has run and passes a flat signal untouched.
TEST_F (DravoProcessorTest, LatencyOfEachMode)
{
    // The expected delay is asked of the helper, not written as a number, so the test follows the
    // oversampler if its filters change.
    const int os = velktest::oversamplerLatency (1);
    velktest::prepare (proc, 48000.0, 512);
    EXPECT_EQ (proc.getLatencySamples(), os);

    // The impulse sits at sample 100, so a peak at 100 + os proves that the reported latency is
    // the real delay. Both channels are checked, as a delay in one alone would shift the stereo
    // image.
    auto studio = velktest::impulse (2, 2048, 100, 0.5f);
    velktest::processInBlocks (proc, studio, 512);
    EXPECT_EQ (velktest::peakIndex (studio, 0), 100 + os);
    EXPECT_EQ (velktest::peakIndex (studio, 1), 100 + os);

    // Order matters for a change made after prepare: set the parameter, run a block, then dispatch
    // messages, and only then read the latency.
    velktest::setParam (proc, "phase", 1.0f);
    auto block = velktest::impulse (2, 64, 0, 0.5f);
    velktest::processInBlocks (proc, block, 64);
    velktest::dispatchMessages();
    EXPECT_EQ (proc.mode.load(), 2);
    EXPECT_EQ (proc.getLatencySamples(), 4095);

    velktest::setParam (proc, "live", 1.0f);   // Live whatever the phase mode
    auto live = velktest::impulse (2, 2048, 100, 0.5f);
    velktest::processInBlocks (proc, live, 512);
    velktest::dispatchMessages();
    EXPECT_EQ (proc.mode.load(), 0);
    EXPECT_EQ (proc.getLatencySamples(), 0);
    // Exact equality also shows that nothing held back by the two earlier modes leaks into the
    // Live output.
    for (int i = 0; i < live.getNumSamples(); ++i)
        ASSERT_EQ (live.getSample (0, i), i == 100 ? 0.5f : 0.0f) << i;

    struct Rate
    {
        double rate;
        int latency;
    };
    // The latency doubles with the rate family, so the delay in time stays about the same: 4095 /
    // 48000 and 16383 / 192000 are both about 85.3 ms. 50000 and 100000 pin down that rates a
    // little above a family still belong to it.
    for (const auto r : { Rate { 44100, 4095 }, Rate { 48000, 4095 }, Rate { 50000, 4095 }, Rate { 88200, 8191 },
                          Rate { 96000, 8191 }, Rate { 100000, 8191 }, Rate { 176400, 16383 }, Rate { 192000, 16383 } })
    {
        DravoProcessor p;
        velktest::setParam (p, "phase", 1.0f);
        // The phase mode is set before prepare here, so the latency is right at once, with no
        // block or message dispatch needed.
        velktest::prepare (p, r.rate, 256);
        EXPECT_EQ (p.getLatencySamples(), r.latency) << r.rate;
    }
}

// A block longer than the prepared size is processed in chunks with the same
// result as blocks of the prepared size, in every mode and on mono.
TEST_F (DravoProcessorTest, LongBlocksMatchPreparedBlocks)
{
    for (int mode : { 0, 1, 2 })
        for (int channels : { 1, 2 })
        {
            const bool live = mode == 0;
            // Band 3 is dynamic, so it carries level state from block to block and would expose a
            // chunk border that resets or skips it. Band 5 uses a placement other than stereo,
            // which must also hold on a mono bus.
            const auto setUp = [&] (DravoProcessor& p)
            {
                velktest::setParam (p, "live", live ? 1.0f : 0.0f);
                velktest::setParam (p, "phase", mode == 2 ? 1.0f : 0.0f);
                velktest::setParam (p, "b3_on", 1.0f);
                velktest::setParam (p, "b3_gain", 9.0f);
                velktest::setParam (p, "b3_dyn", -6.0f);
                velktest::setParam (p, "b3_thr", -40.0f);
                velktest::setParam (p, "b5_on", 1.0f);
                velktest::setParam (p, "b5_place", 3.0f);
                velktest::setParam (p, "b5_type", 3.0f);
                velktest::prepare (p, 48000.0, 128, channels);
            };
            DravoProcessor a, b;
            setUp (a);
            setUp (b);
            // The tail is 3 * 128 + 5 = 389 samples: three full chunks and a short one. Linear
            // phase gets 16384 samples before it, well past its latency of 4095, so that the long
            // block carries real output and not the silence at the start.
            auto x = noise (channels, mode == 2 ? 4 * 4096 + 3 * 128 + 5 : 3 * 128 + 5);
            // This is 0 outside linear phase, where the long block is the whole signal. In linear
            // phase it is 16384, a multiple of 128, so both processors meet the same block borders
            // up to the tail.
            auto y = x;
            // The long block last, after the same prepared-size blocks.
            const int head = x.getNumSamples() - (3 * 128 + 5);
            // Both buffers are views into x and own no samples. Processing them writes into x,
            // which must outlive them, and y has to be copied before this happens.
            juce::AudioBuffer<float> xHead (x.getArrayOfWritePointers(), channels, 0, head);
            juce::AudioBuffer<float> xTail (x.getArrayOfWritePointers(), channels, head, 3 * 128 + 5);
            velktest::processInBlocks (a, xHead, 128);
            velktest::processInBlocks (a, xTail, xTail.getNumSamples());
            velktest::processInBlocks (b, y, 128);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < x.getNumSamples(); ++i)
                    ASSERT_EQ (x.getSample (c, i), y.getSample (c, i)) << mode << " " << channels << " " << i;
        }
}

// A non-finite input sample is replaced before the engine and oversampler
// take it: the output stays finite and the next samples match a clean run.
TEST_F (DravoProcessorTest, NonFiniteInputRecoversAtOnce)
{
    for (bool live : { false, true })
    {
        DravoProcessor a, b;
        for (auto* p : { &a, &b })
        {
            velktest::setParam (*p, "live", live ? 1.0f : 0.0f);
            velktest::setParam (*p, "b6_on", 1.0f);
            velktest::setParam (*p, "b6_gain", 6.0f);
            velktest::prepare (*p, 48000.0, 256);
        }
        auto clean = noise (2, 2048);
        // Copied before the edits, so the buffers differ in two samples only. The clean run has 0
        // where this one gets NaN or infinity, which fixes the replacement value as 0. The hits
        // fall inside the second block, on different channels, so each channel is tested while its
        // neighbour stays finite.
        auto bad = clean;
        clean.setSample (0, 300, 0.0f);
        clean.setSample (1, 301, 0.0f);
        bad.setSample (0, 300, std::numeric_limits<float>::quiet_NaN());
        bad.setSample (1, 301, std::numeric_limits<float>::infinity());
        velktest::processInBlocks (a, clean, 256);
        velktest::processInBlocks (b, bad, 256);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 2048; ++i)
                ASSERT_EQ (clean.getSample (c, i), bad.getSample (c, i)) << live << " " << c << " " << i;
    }
}

// The analyzer taps hold the mono sum before and after the equalizer, and
// their write positions advance by the samples of each block.
TEST_F (DravoProcessorTest, AnalyzerTaps)
{
    velktest::setParam (proc, "live", 1.0f);
    // Lowering the output makes the two taps hold different values, so a swap of input and output
    // would be noticed.
    velktest::setParam (proc, "output", -6.0f);
    velktest::prepare (proc, 48000.0, 512);
    // Let the output glide settle.
    auto warm = noise (2, 48000);
    velktest::processInBlocks (proc, warm, 512);
    const int start = proc.tapIn.writePos.load();

    // 1000 samples in blocks of 300 end with a block of 100, so the position must advance by the
    // actual length and not by the usual block size. Another seed keeps old ring contents from
    // passing as new ones.
    auto x = noise (2, 1000, 11);
    const auto in = x;
    velktest::processInBlocks (proc, x, 300);
    EXPECT_EQ (proc.tapIn.writePos.load(), (start + 1000) % AnalyzerTap::size);
    EXPECT_EQ (proc.tapOut.writePos.load(), proc.tapIn.writePos.load());
    for (int i = 0; i < 1000; ++i)
    {
        const int at = (start + i) % AnalyzerTap::size;
        ASSERT_EQ (proc.tapIn.ring[(size_t) at].load(), 0.5f * (in.getSample (0, i) + in.getSample (1, i))) << i;
        ASSERT_EQ (proc.tapOut.ring[(size_t) at].load(), 0.5f * (x.getSample (0, i) + x.getSample (1, i))) << i;
    }

    // A tap on its own, with a null second channel for mono. Writing exactly one full ring after
    // 1000 samples brings the position back to 1000.
    AnalyzerTap tap;
    std::vector<float> ones (AnalyzerTap::size, 1.0f);
    tap.write (ones.data(), nullptr, 1000);
    tap.write (ones.data(), nullptr, AnalyzerTap::size);
    EXPECT_EQ (tap.writePos.load(), 1000);

    // A block that runs past the end of the ring goes on at its start.
    std::vector<float> a (40), b (40);
    for (int i = 0; i < 40; ++i)
    {
        a[(size_t) i] = (float) i;
        b[(size_t) i] = (float) (3 * i);
    }
    // Fills up to 15 slots before the end: 1000 + (size - 1000 - 15). The next 40 samples then put
    // 15 at the end and 25 at the start, which leaves the position at 25. The mean of i and 3i is
    // 2i, so sample 15 lands in slot 0 as 30.
    tap.write (ones.data(), nullptr, AnalyzerTap::size - 1000 - 15);
    tap.write (a.data(), b.data(), 40);
    EXPECT_EQ (tap.writePos.load(), 25);
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ (tap.ring[(size_t) ((AnalyzerTap::size - 15 + i) % AnalyzerTap::size)].load(), 2.0f * (float) i) << i;
}

// The state carries the parameters and the two view settings; a state
// without them restores the defaults; a foreign blob changes nothing.
TEST_F (DravoProcessorTest, StateRoundTripWithViewSettings)
{
    // None of these values is a default, so a restore that did nothing could not pass.
    velktest::setParam (proc, "b4_on", 1.0f);
    velktest::setParam (proc, "b4_freq", 321.0f);
    velktest::setParam (proc, "b9_place", 2.0f);
    velktest::setParam (proc, "scale", 150.0f);
    proc.analyzer.store (0);
    proc.range.store (1);

    juce::MemoryBlock saved;
    proc.getStateInformation (saved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "STATE");
    // The fallback of -1 tells a missing attribute from a stored 0.
    EXPECT_EQ (xml->getIntAttribute ("analyzer", -1), 0);
    EXPECT_EQ (xml->getIntAttribute ("range", -1), 1);

    DravoProcessor other;
    other.setStateInformation (saved.getData(), (int) saved.getSize());
    const auto p = other.readParams();
    EXPECT_TRUE (p.bands[3].on);
    EXPECT_NEAR (p.bands[3].freq, 321.0, 1e-3);
    EXPECT_EQ (p.bands[8].place, dravo::right);
    EXPECT_NEAR (p.gainScale, 1.5, 1e-6);
    EXPECT_EQ (other.analyzer.load(), 0);
    EXPECT_EQ (other.range.load(), 1);

    juce::MemoryBlock again;
    other.getStateInformation (again);
    // Byte equality means that a restore and save neither loses, adds nor reorders anything.
    EXPECT_EQ (again, saved);

    // Without the attributes: the defaults.
    xml->removeAttribute ("analyzer");
    xml->removeAttribute ("range");
    juce::MemoryBlock bare;
    juce::AudioProcessor::copyXmlToBinary (*xml, bare);
    // This instance still holds 0 and 1 from the first restore, so reading 2 and 0 afterwards
    // proves that defaults are set and old values are not simply kept.
    other.setStateInformation (bare.getData(), (int) bare.getSize());
    EXPECT_EQ (other.analyzer.load(), 2);
    EXPECT_EQ (other.range.load(), 0);

    // View settings outside the panel's choices come back and go out again
    // as they were.
    struct View { int analyzer, range; };
    for (const auto& v : { View { 7, -3 }, View { -1, 2 }, View { 3, 1000 } })
    {
        xml->setAttribute ("analyzer", v.analyzer);
        xml->setAttribute ("range", v.range);
        juce::MemoryBlock wild;
        juce::AudioProcessor::copyXmlToBinary (*xml, wild);
        other.setStateInformation (wild.getData(), (int) wild.getSize());
        EXPECT_EQ (other.analyzer.load(), v.analyzer);
        EXPECT_EQ (other.range.load(), v.range);
        juce::MemoryBlock out;
        other.getStateInformation (out);
        const auto back = juce::AudioProcessor::getXmlFromBinary (out.getData(), (int) out.getSize());
        ASSERT_NE (back, nullptr);
        // The fallback is 99 because -1 is itself one of the tested values; a lost attribute would
        // otherwise go unnoticed.
        EXPECT_EQ (back->getIntAttribute ("analyzer", 99), v.analyzer);
        EXPECT_EQ (back->getIntAttribute ("range", 99), v.range);
    }

    // Another root: nothing changes.
    other.range.store (1);
    juce::XmlElement foreign ("OTHER");
    foreign.setAttribute ("range", 0);
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (foreign, blob);
    other.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (other.range.load(), 1);
    EXPECT_TRUE (other.readParams().bands[3].on);
}

// Another plug-in's values and repeats are dropped on restore; the view
// settings and the first of each own value stay, and a second save gives the
// bytes of the first.
TEST_F (DravoProcessorTest, ForeignAndRepeatedValuesAreDroppedAndTheViewSettingsKept)
{
    juce::MemoryBlock saved;
    {
        DravoProcessor source;
        velktest::setParam (source, "b4_freq", 321.0f);
        source.analyzer.store (0);
        source.range.store (1);
        source.getStateInformation (saved);
    }
    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    const int own = xml->getNumChildElements();
    // Two ids this processor does not have, and a repeat of one it does. The repeat is appended
    // after the original with 2000 against 321, so a restore that let the last value win would be
    // caught.
    for (const char* id : { "lmfGain", "ds_lo", "b4_freq" })
    {
        auto* extra = xml->createNewChildElement ("PARAM");
        extra->setAttribute ("id", id);
        extra->setAttribute ("value", 2000.0);
    }
    juce::MemoryBlock laden;
    juce::AudioProcessor::copyXmlToBinary (*xml, laden);

    DravoProcessor other;
    other.setStateInformation (laden.getData(), (int) laden.getSize());
    EXPECT_NEAR (other.readParams().bands[3].freq, 321.0, 1e-3);
    EXPECT_EQ (other.analyzer.load(), 0);
    EXPECT_EQ (other.range.load(), 1);
    juce::MemoryBlock again;
    other.getStateInformation (again);
    // Comparing with the blob saved before the extras were added shows that they leave no trace in
    // the next save.
    EXPECT_EQ (again, saved);
    const auto back = juce::AudioProcessor::getXmlFromBinary (again.getData(), (int) again.getSize());
    ASSERT_NE (back, nullptr);
    EXPECT_EQ (back->getNumChildElements(), own);
}

// The band offsets the panel shows follow the engine that runs.
TEST_F (DravoProcessorTest, PublishesBandOffsets)
{
    velktest::setParam (proc, "live", 1.0f);
    velktest::setParam (proc, "b6_on", 1.0f);
    velktest::setParam (proc, "b6_dyn", 6.0f);
    velktest::setParam (proc, "b6_thr", -40.0f);
    velktest::setParam (proc, "autoGain", 1.0f);
    velktest::setParam (proc, "b6_gain", 6.0f);
    velktest::prepare (proc, 48000.0, 512);
    // Half a second of a 1000 Hz sine, the default centre of band 6, gives the offset time to
    // settle. Its peak of 0.5 is about -6 dB, far above the -40 dB threshold, so the full 6 dB of
    // dynamic gain is expected.
    juce::AudioBuffer<float> s (2, 24000);
    for (int i = 0; i < s.getNumSamples(); ++i)
    {
        const float v = 0.5f * (float) std::sin (2.0 * 3.14159265358979 * 1000.0 * i / 48000.0);
        s.setSample (0, i, v);
        s.setSample (1, i, v);
    }
    velktest::processInBlocks (proc, s, 512);
    EXPECT_NEAR (proc.bandOffsetDb[5].load(), 6.0f, 0.1f);
    // Band 1 is off, so its offset must be exactly 0. The auto gain must be negative, as it makes
    // up for the boost in band 6.
    EXPECT_EQ (proc.bandOffsetDb[0].load(), 0.0f);
    EXPECT_LT (proc.autoGainDb.load(), -0.1f);
}
