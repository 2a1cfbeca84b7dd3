/*
 * Drives whole VelkChannelProcessor instances the way a host would: set parameters, prepare, push
 * blocks, then check samples, reported latency, meters, texts and saved state. Most audio tests
 * compare two runs sample by sample, or compare the output with a known input, so they rest on
 * processing being deterministic. Parameters are usually set before prepare, so the first block
 * already runs in the wanted mode; tests about switching change them between blocks instead. The
 * "live" parameter selects between a delayed Studio path and a zero-latency Live path, and many
 * tests loop over both. Signal generation, block splitting, parameter access and message dispatch
 * come from the velktest helpers.
 */
#include "ChannelTexts.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include "params/ParamHelpers.h"
#include "params/UnitTexts.h"
#include "ruxo/RuxoTexts.h"
#include "yorv/YorvTexts.h"

#include "BurstTools.h"
#include "SignalTools.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Ids of the module in/out switches. "live" is left out on purpose of the list's use: switching
// all five off removes the processing but keeps the chosen mode, so latency can be measured on its
// own.
const char* const kModuleSwitches[] = { "eq_on", "ds_on", "ruxo_on", "la_on", "sat_on" };

// Speech-like test material: a low tone with sibilance on top.
juce::AudioBuffer<float> programme (int channels, int length, double rate)
{
    // The phase offset c is in radians and applies to the 180 Hz tone only, so the channels differ
    // in the low band and match in the high one. The amplitudes add up to at most 0.4 + 0.2 + 0.08
    // = 0.68, the figure the Meters test relies on.
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
        {
            const double t = i / rate;
            b.setSample (c, i, (float) (0.4 * std::sin (2.0 * kPi * 180.0 * t + c)
                                        + 0.2 * std::sin (2.0 * kPi * 6400.0 * t)
                                        + 0.08 * std::sin (2.0 * kPi * 11500.0 * t)));
        }
    return b;
}

class VelkChannelTest : public ::testing::Test
{
protected:
    // Runs before the body of each TEST_F, so JUCE is up before a processor is constructed. A
    // plain TEST has to make this call itself, as the last one here does.
    void SetUp() override { velktest::initialiseJuce(); }

    // Callers do this before prepare, so the modules are out from the first sample rather than
    // being switched while audio runs.
    void allModulesOut(VelkChannelProcessor& p)
    {
        for (const char* id : kModuleSwitches)
            velktest::setParam (p, id, 0.0f);
    }
};
} // namespace

TEST_F (VelkChannelTest, StudioLatencyIsOversamplerPlusLookahead)
{
    // The look-ahead counts equal 1.5 ms at each rate, cut to whole samples: 44100 * 0.0015 =
    // 66.15 gives 66, 48000 gives 72, 96000 gives 144. A rate-independent sample count would fail
    // two of the three cases.
    struct Case { double rate; int lookahead; };
    for (const Case c : { Case { 44100.0, 66 }, Case { 48000.0, 72 }, Case { 96000.0, 144 } })
    {
        VelkChannelProcessor proc;
        velktest::prepare (proc, c.rate, 512);
        const int expected = c.lookahead + velktest::oversamplerLatency (2);
        // Two getters are compared because they answer different questions: getStudioLatency is
        // the delay Studio has at this rate, getLatencySamples is what the host is told now. They
        // agree in Studio and part in Live, as the second half shows.
        EXPECT_EQ (proc.getStudioLatency(), expected) << c.rate;
        EXPECT_EQ (proc.getLatencySamples(), expected) << c.rate;

        VelkChannelProcessor live;
        // Set ahead of prepare, so the zero is reported straight away. A switch made while running
        // takes another route and needs a message dispatch, see
        // LiveSwitchReportsLatencyAfterTheAsyncUpdate.
        velktest::setParam (live, "live", 1.0f);
        velktest::prepare (live, c.rate, 512);
        EXPECT_EQ (live.getLatencySamples(), 0) << c.rate;
        EXPECT_EQ (live.getStudioLatency(), expected) << c.rate;
    }
}

TEST_F (VelkChannelTest, ImpulseDelayEqualsReportedLatency)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        VelkChannelProcessor proc;
        allModulesOut (proc);
        velktest::prepare (proc, rate, 512);
        juce::AudioBuffer<float> b (2, 4096);
        b.clear();
        // The pulses sit at the same index with opposite signs, so both channels must show the
        // same delay whatever the polarity. Starting at 300 leaves room ahead of the pulse for
        // filter ringing.
        b.setSample (0, 300, 1.0f);
        b.setSample (1, 300, -1.0f);
        velktest::processInBlocks (proc, b, 512);
        EXPECT_EQ (velktest::peakIndex (b, 0), 300 + proc.getLatencySamples()) << rate;
        EXPECT_EQ (velktest::peakIndex (b, 1), 300 + proc.getLatencySamples()) << rate;
        // The index checks alone would pass on a tiny peak or an inverted one. The bound is 0.5
        // and not 1.0 because band-limiting spreads the energy of a single sample over its
        // neighbours.
        EXPECT_GT (b.getSample (0, 300 + proc.getLatencySamples()), 0.5f) << "a band-limited unit impulse";
    }
}

TEST_F (VelkChannelTest, LiveWithAllModulesOutIsBitTransparent)
{
    VelkChannelProcessor proc;
    allModulesOut (proc);
    velktest::setParam (proc, "live", 1.0f);
    velktest::prepare (proc, 48000.0, 256);
    auto b = programme (2, 3000, 48000.0);
    // AudioBuffer copies its samples, so this keeps the input while processing overwrites b in
    // place.
    const auto in = b;
    velktest::processInBlocks (proc, b, 256);
    // Exact float equality is meant: Live with the modules out may not even round differently.
    // ASSERT stops at the first wrong sample, where EXPECT could print thousands of failures.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            ASSERT_EQ (b.getSample (c, i), in.getSample (c, i));
}

TEST_F (VelkChannelTest, LiveSwitchReportsLatencyAfterTheAsyncUpdate)
{
    VelkChannelProcessor proc;
    velktest::prepare (proc, 48000.0, 256);
    // Taken before any switch, as the value to which the report must return at the end.
    const int studio = proc.getStudioLatency();
    juce::AudioBuffer<float> b (2, 256);
    b.clear();

    velktest::setParam (proc, "live", 1.0f);
    // Processing the block is what makes the processor notice the new mode. The audio changes at
    // that point, but the host is told only once the message queue runs, so the old latency must
    // still be reported here.
    velktest::processInBlocks (proc, b, 256);
    EXPECT_EQ (proc.getLatencySamples(), studio) << "the report waits for the message thread";
    velktest::dispatchMessages();
    EXPECT_EQ (proc.getLatencySamples(), 0);

    // The way back is checked too, since a handler that only ever reported zero would pass the
    // first half.
    velktest::setParam (proc, "live", 0.0f);
    velktest::processInBlocks (proc, b, 256);
    velktest::dispatchMessages();
    EXPECT_EQ (proc.getLatencySamples(), studio);
}

TEST_F (VelkChannelTest, LiveSwitchRestartsStudioFromSilence)
{
    // Toggling clears the look-ahead: after the switch back to Studio the
    // delayed path holds nothing of what came before.
    VelkChannelProcessor proc;
    allModulesOut (proc);
    velktest::prepare (proc, 48000.0, 512);
    const int latency = proc.getStudioLatency();
    // Four full blocks at 0.8 fill the look-ahead and the oversampler filters with signal that
    // would be easy to hear if any of it survived the switch.
    auto loud = velktest::sine (2, 2048, 1000.0, 48000.0, 0.8f, 0.3);
    velktest::processInBlocks (proc, loud, 512);

    velktest::setParam (proc, "live", 1.0f);
    juce::AudioBuffer<float> quiet (2, 512);
    quiet.clear();
    // One block has to run in Live so that the processor sees the change. Setting the parameter to
    // 1 and back to 0 with no block between would leave nothing to detect.
    velktest::processInBlocks (proc, quiet, 512);
    velktest::setParam (proc, "live", 0.0f);
    // Cleared again because the buffer is processed in place; the Studio block must start from
    // true silence, not from what Live wrote.
    quiet.clear();
    velktest::processInBlocks (proc, quiet, 512);
    // Left-over audio would come out within the first latency samples, so only those are measured.
    // The latency has to fit in the 512-sample block for this range to be valid.
    EXPECT_LT (quiet.getMagnitude (0, 0, latency), 1e-6f);
}

TEST_F (VelkChannelTest, LongBlocksEqualChunksOfMaxBlock)
{
    for (bool live : { false, true })
    {
        VelkChannelProcessor whole, chunked;
        for (auto* p : { &whole, &chunked })
        {
            velktest::setParam (*p, "live", live ? 1.0f : 0.0f);
            // The maximum block is 128 for both instances, yet one of them is later handed 1000
            // samples in a single call. The processor has to split that itself, here into seven
            // blocks of 128 and a rest of 104.
            velktest::prepare (*p, 48000.0, 128);
        }
        EXPECT_EQ (whole.getMaxBlock(), 128);
        auto a = programme (2, 1000, 48000.0);
        auto b = a;
        // One call with all 1000 samples, against eight host-sized calls for the other instance.
        // Any state reset or parameter ramp tied to the host call instead of to the samples would
        // make the two differ.
        velktest::processInBlocks (whole, a, 1000);
        velktest::processInBlocks (chunked, b, 128);
        // Parameters are read per host block: equal here, so equal output.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << (live ? "live" : "studio") << " at " << i;
    }
}

TEST_F (VelkChannelTest, MonoBusRunsTheStripOnChannelZero)
{
    VelkChannelProcessor proc;
    velktest::setParam (proc, "live", 1.0f);
    velktest::setParam (proc, "sat_drive", 8.0f);
    // The last argument asks for a one-channel bus; the next line confirms the layout was
    // accepted, since otherwise the comparison below would not be testing mono.
    velktest::prepare (proc, 48000.0, 256, 1);
    ASSERT_EQ (proc.getMainBusNumInputChannels(), 1);

    strip::Strip reference;
    // The reference takes its settings from the processor's own parameters, so a changed default
    // cannot make the two drift apart.
    reference.setParams (proc.readParams());
    reference.prepare (48000.0, 0);

    auto b = programme (1, 2000, 48000.0);
    const auto in = b;
    velktest::processInBlocks (proc, b, 256);
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        // The strip works on double frames of two channels. Only slot 0 carries signal, and the
        // count of 1 passed to process limits the work to it. The result is cast to float at the
        // end, as the exact comparison with the processor's output requires.
        double frame[2] = { in.getSample (0, i), 0.0 };
        reference.process (frame, 1);
        ASSERT_EQ (b.getSample (0, i), (float) frame[0]) << i;
    }

    // Studio in mono is finite and delayed by the reported latency.
    VelkChannelProcessor studio;
    allModulesOut (studio);
    velktest::prepare (studio, 48000.0, 256, 1);
    juce::AudioBuffer<float> imp (1, 1024);
    imp.clear();
    // The pulse is placed early so that index 10 plus the latency still falls inside the 1024
    // samples.
    imp.setSample (0, 10, 1.0f);
    velktest::processInBlocks (studio, imp, 256);
    EXPECT_EQ (velktest::peakIndex (imp, 0), 10 + studio.getLatencySamples());
}

TEST_F (VelkChannelTest, NonFiniteInputLeavesNoTrace)
{
    for (bool live : { false, true })
    {
        VelkChannelProcessor hit, ref;
        for (auto* p : { &hit, &ref })
        {
            velktest::setParam (*p, "live", live ? 1.0f : 0.0f);
            velktest::prepare (*p, 48000.0, 256);
        }
        auto a = programme (2, 4096, 48000.0);
        auto b = a;
        // The bad samples fall at different indices on the two channels, both inside the third
        // block (512 to 767). The reference has 0.0 in just those places, so the test demands that
        // a bad sample acts as silence for its own channel and leaves the good neighbour alone.
        a.setSample (0, 700, std::numeric_limits<float>::quiet_NaN());
        a.setSample (1, 701, std::numeric_limits<float>::infinity());
        b.setSample (0, 700, 0.0f);
        b.setSample (1, 701, 0.0f);
        velktest::processInBlocks (hit, a, 256);
        velktest::processInBlocks (ref, b, 256);
        // NaN is unequal to everything, itself included, so this comparison also fails if a NaN
        // gets through to the output.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << (live ? "live" : "studio") << " at " << i;
        // The programme peaks near -3.35 dB. An infinity taken into the meter would break the
        // upper bound, and a meter spoiled or reset by the bad samples would break the lower one.
        EXPECT_GT (hit.inPeakDb.load(), -10.0f);
        EXPECT_LT (hit.inPeakDb.load(), 0.0f);
    }
}

TEST_F (VelkChannelTest, Meters)
{
    for (bool live : { false, true })
    {
        VelkChannelProcessor proc;
        velktest::setParam (proc, "live", live ? 1.0f : 0.0f);
        // Both reductions are set high enough that the de-esser and the leveller have clear gain
        // reduction to show on this material.
        velktest::setParam (proc, "ds_lo", 10.0f);
        velktest::setParam (proc, "la_peak", 70.0f);
        velktest::prepare (proc, 48000.0, 512);
        auto b = programme (2, 48000, 48000.0);
        velktest::processInBlocks (proc, b, 512);

        // Reading by exchange takes the held peak and puts the resting value back, -100 for levels
        // and 0 for gain reduction. The expected input peak is 20 * log10 (0.68) = -3.35 dB. The
        // zeros put into the de-esser meters here are also the starting point for the check
        // further down.
        EXPECT_NEAR (proc.inPeakDb.exchange (-100.0f), 20.0f * std::log10 (0.68f), 0.2f);
        EXPECT_GT (proc.outPeakDb.exchange (-100.0f), -40.0f);
        EXPECT_GT (proc.dsLoGrDb.exchange (0.0f), 1.0f);
        EXPECT_GT (proc.dsHiGrDb.exchange (0.0f), 0.1f);
        EXPECT_GT (proc.compGrDb.exchange (0.0f), 1.0f);
        EXPECT_GT (proc.laGrDb.exchange (0.0f), 1.0f);
        EXPECT_GT (proc.satLevelDb.load(), -30.0f);
        // Taken peaks are cleared in the strip.
        EXPECT_EQ (proc.activeStrip().comp.grPeak, 0.0);

        // Modules switched out: the de-esser meters get 0, the saturator -60 at once.
        velktest::setParam (proc, "ds_on", 0.0f);
        velktest::setParam (proc, "sat_on", 0.0f);
        // A single short block is enough, because the values must drop at once and not decay. It
        // reuses the start of the processed audio, so the modules are switched out while signal is
        // present.
        juce::AudioBuffer<float> one (2, 64);
        for (int i = 0; i < 64; ++i)
            one.setSample (0, i, b.getSample (0, i)), one.setSample (1, i, b.getSample (1, i));
        velktest::processInBlocks (proc, one, 64);
        EXPECT_EQ (proc.dsLoGrDb.load(), 0.0f);
        EXPECT_EQ (proc.dsHiGrDb.load(), 0.0f);
        EXPECT_EQ (proc.satLevelDb.load(), -60.0f);
        EXPECT_GT (proc.activeStrip().ds.loBand.peak, 0.0) << "left for when the module is back in";
    }
}

TEST_F (VelkChannelTest, SaturatorMeterReadsZeroAtMinus18Dbfs)
{
    for (bool live : { false, true })
    {
        VelkChannelProcessor proc;
        for (const char* id : { "eq_on", "ds_on", "ruxo_on", "la_on" })
            velktest::setParam (proc, id, 0.0f);
        velktest::setParam (proc, "sat_drive", 0.0f);
        velktest::setParam (proc, "live", live ? 1.0f : 0.0f);
        velktest::prepare (proc, 48000.0, 512);
        // The amplitude is a peak value: 0.17803894 / sqrt (2) = 0.12589, which is -18 dBFS RMS.
        // Two seconds give the meter time to settle, and the other modules are out so that nothing
        // changes the level ahead of the saturator.
        auto b = velktest::sine (2, 96000, 1000.0, 48000.0, 0.17803894f, 0.3);
        velktest::processInBlocks (proc, b, 512);
        EXPECT_NEAR (proc.satLevelDb.load(), 0.0f, 0.3f) << live;
    }
}

TEST_F (VelkChannelTest, ValueTexts)
{
    struct Case { const char* id; float value; const char* text; };
    // Values next to a switch point matter most here. The low cut still reads OFF at 10.5 but "11
    // Hz" at 10.6, and the tone reads "0" at 0.04 but "Dark 0.1" at -0.05. Percentages at a tie go
    // to the even number: 98.5 gives 98 and 99.5 gives 100.
    const Case cases[] = {
        { "sat_lowCut", 10.0f, "OFF" },          { "sat_lowCut", 10.6f, "11 Hz" },
        { "sat_lowCut", 100.0f, "100 Hz" },      { "sat_highCut", 12500.0f, "12.5 kHz" },
        { "sat_highCut", 22000.0f, "OFF" },      { "sat_highCut", 4690.0f, "4.69 kHz" },
        { "sat_tone", -3.27f, "Dark 3.3" },      { "sat_tone", 0.04f, "0" },
        { "sat_tone", 10.0f, "Bright 10.0" },    { "eq_lpf", 3000.0f, "3.00 kHz" },
        { "eq_hpf", 16.0f, "16 Hz" },            { "eq_lfGain", 3.0f, "+3.0 dB" },
        { "eq_lmfGain", -0.5f, "-50 %" },        { "eq_hmfQ", 0.7f, "0.70" },
        { "sat_mix", 98.5f, "98 %" },            { "sat_mix", 99.5f, "100 %" },
        { "ruxo_mix", 100.0f, "100 %" },         { "ds_lo", 5.0f, "5.0" },
        { "la_peak", 30.0f, "30.0" },            { "sat_drive", 3.0f, "3.0" },
        { "sat_output", -24.0f, "-24.0 dB" },    { "ruxo_input", 10.0f, "+10.0 dB" },
        { "live", 0.0f, "Studio" },              { "live", 1.0f, "Live (0 ms)" },
    };
    VelkChannelProcessor proc;
    for (const Case& c : cases)
    {
        auto* p = velktest::findParam (proc, c.id);
        ASSERT_NE (p, nullptr) << c.id;
        // The value goes through the normalised range and back, as it does in a host, so the
        // range's rounding is tested along with the text. The length of 100 keeps the texts from
        // being cut.
        EXPECT_EQ (p->getText (p->convertTo0to1 (c.value), 100), juce::String (c.text)) << c.id << " " << c.value;
    }

    // The borrowed texts are the other plug-ins' own functions.
    const struct { const char* id; float value; juce::String (*fn) (float, int); } borrowed[] = {
        { "ruxo_attack", 3.0f, ruxo::attackText }, { "ruxo_release", 7.0f, ruxo::releaseText },
        { "la_gain", 75.0f, yorv::gainText },     { "la_limit", 1.0f, yorv::limitText },
        { "la_limit", 0.0f, yorv::limitText },
    };
    for (const auto& c : borrowed)
    {
        auto* p = velktest::findParam (proc, c.id);
        ASSERT_NE (p, nullptr) << c.id;
        EXPECT_EQ (p->getText (p->convertTo0to1 (c.value), 100), c.fn (c.value, 100)) << c.id;
    }

    // Two separate frequency formatters have to agree. The values lie on both sides of 1000 and
    // 10000, where the unit or the number of decimals changes.
    for (float v : { 20.0f, 999.4f, 999.6f, 1000.0f, 4690.0f, 9999.0f, 10000.0f, 21899.0f })
        EXPECT_EQ (strip::hzS (v), velk::hz (v, 0)) << v;
    // Ties are handled differently by the two helpers: pct rounds to even (0.5 to 0, 1.5 to 2),
    // while one rounds 0.25 up to 0.3, where rounding to even would give 0.2.
    EXPECT_EQ (velk::pct (0.5f, 0), "0 %");
    EXPECT_EQ (velk::pct (1.5f, 0), "2 %");
    EXPECT_EQ (velk::one (0.25f, 0), "0.3");
    EXPECT_EQ (strip::toneText (-0.05f, 0), "Dark 0.1");
    EXPECT_EQ (strip::lowCutText (10.5f, 0), "OFF");
    EXPECT_EQ (strip::highCutText (21899.9f, 0), "21.9 kHz");
}

TEST_F (VelkChannelTest, ParameterTable)
{
    struct Row { const char* id; const char* name; };
    // Row order is part of the test, as each row is compared with the parameter at the same index.
    // A new parameter needs its row at the matching place, and a changed id would no longer match
    // states saved under the old one.
    const Row rows[] = {
        { "eq_on", "EQ In" }, { "eq_hpf", "EQ HPF" }, { "eq_lpf", "EQ LPF" }, { "eq_filters", "EQ Filters In" },
        { "eq_lfGain", "EQ LF Gain" }, { "eq_lfFreq", "EQ LF Freq" }, { "eq_lfBell", "EQ LF Bell" },
        { "eq_lmfGain", "EQ LMF Gain" }, { "eq_lmfFreq", "EQ LMF Freq" }, { "eq_lmfQ", "EQ LMF Q" },
        { "eq_lmfDiv3", "EQ LMF /3" }, { "eq_hmfGain", "EQ HMF Gain" }, { "eq_hmfFreq", "EQ HMF Freq" },
        { "eq_hmfQ", "EQ HMF Q" }, { "eq_hmfX3", "EQ HMF x3" }, { "eq_hfGain", "EQ HF Gain" },
        { "eq_hfFreq", "EQ HF Freq" }, { "eq_hfBell", "EQ HF Bell" }, { "eq_mode", "EQ Type" },
        { "eq_phase", "EQ Phase Invert" }, { "eq_output", "EQ Output" }, { "ds_on", "De-Esser In" },
        { "ds_lo", "De-Esser Lo Reduction" }, { "ds_hi", "De-Esser Hi Reduction" }, { "ds_voice", "De-Esser Voice" },
        { "ds_loOn", "De-Esser Lo On" }, { "ds_hiOn", "De-Esser Hi On" }, { "ruxo_on", "RUXO In" },
        { "ruxo_input", "RUXO Input" }, { "ruxo_output", "RUXO Output" }, { "ruxo_attack", "RUXO Attack" },
        { "ruxo_release", "RUXO Release" }, { "ruxo_ratio", "RUXO Ratio" }, { "ruxo_mix", "RUXO Mix" },
        { "la_on", "Yorv In" }, { "la_peak", "Yorv Peak Reduction" }, { "la_gain", "Yorv Gain" },
        { "la_limit", "Yorv Compress/Limit" }, { "la_emph", "Yorv HF Emphasis" }, { "sat_on", "Saturator In" },
        { "sat_style", "Saturator Style" }, { "sat_drive", "Saturator Drive" }, { "sat_punish", "Saturator Punish" },
        { "sat_lowCut", "Saturator Low Cut" }, { "sat_thump", "Saturator Thump" }, { "sat_tone", "Saturator Tone" },
        { "sat_highCut", "Saturator High Cut" }, { "sat_steep", "Saturator Steep" },
        { "sat_output", "Saturator Output" }, { "sat_auto", "Saturator Auto Gain" }, { "sat_mix", "Saturator Mix" },
        { "live", "Live Mode" },
    };
    VelkChannelProcessor proc;
    const auto& params = proc.getParameters();
    // ASSERT, because the loop below indexes rows by parameter number and would run past the array
    // if the counts differed.
    ASSERT_EQ (params.size(), (int) std::size (rows));
    for (int i = 0; i < params.size(); ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), rows[i].id) << i;
        EXPECT_EQ (p->getName (100), rows[i].name) << i;
        EXPECT_EQ (p->getVersionHint(), 1) << rows[i].id;
    }

    struct Skew { const char* id; float skew; };
    // With JUCE's skew, half travel lands at 0.5^(1/skew) of the range. For sat_lowCut that is
    // 0.5^(1/0.289065) = 0.0909, so the lower half of the knob covers about a tenth of the span.
    // Changing a skew moves what a stored normalised value, such as host automation, means. The
    // interval of 0 means no snapping to steps.
    for (const Skew s : { Skew { "eq_hpf", 0.399178f }, Skew { "eq_lpf", 0.528920f }, Skew { "eq_lfFreq", 0.437674f },
                          Skew { "eq_lmfFreq", 0.458448f }, Skew { "eq_lmfQ", 0.358429f }, Skew { "eq_hmfFreq", 0.466717f },
                          Skew { "eq_hmfQ", 0.358429f }, Skew { "eq_hfFreq", 0.477811f }, Skew { "sat_lowCut", 0.289065f },
                          Skew { "sat_highCut", 0.398639f } })
    {
        auto* p = velktest::findParam (proc, s.id);
        ASSERT_NE (p, nullptr) << s.id;
        EXPECT_NEAR (p->getNormalisableRange().skew, s.skew, 2e-6f) << s.id;
        EXPECT_EQ (p->getNormalisableRange().interval, 0.0f) << s.id;
    }
    auto* style = dynamic_cast<juce::AudioParameterChoice*> (velktest::findParam (proc, "sat_style"));
    ASSERT_NE (style, nullptr);
    // The order counts as much as the names, since the parameter's value is an index into this
    // list: 3 is "Triode".
    EXPECT_EQ (style->choices, juce::StringArray ({ "Tape", "Drumlo", "Germanium", "Triode", "Pentode" }));
}

TEST_F (VelkChannelTest, FreshParametersReadAsTheStripDefaults)
{
    VelkChannelProcessor proc;
    const strip::Params a = proc.readParams();
    const strip::Params d;
    // The tolerance is absolute up to 1 and relative above it: 1e-6 for a value of 0.5, but 0.01
    // for one of 10000. Parameters pass through float ranges, so large frequencies cannot be held
    // to a fixed tiny error.
    const auto near = [] (double x, double y) { return std::abs (x - y) <= 1e-6 * std::max (1.0, std::abs (y)); };
    const meq::Params &e = a.eqParams, &de = d.eqParams;
    // Only the first entry spells out std::pair; it fixes the element type of the list and the
    // bare braces after it convert to that. A new numeric field of the record has to be added by
    // hand, or it goes unchecked.
    for (auto [x, y] : { std::pair { e.hpf, de.hpf }, { e.lpf, de.lpf }, { e.lfGain, de.lfGain }, { e.lfFreq, de.lfFreq },
                         { e.lmfGain, de.lmfGain }, { e.lmfFreq, de.lmfFreq }, { e.lmfQ, de.lmfQ },
                         { e.hmfGain, de.hmfGain }, { e.hmfFreq, de.hmfFreq }, { e.hmfQ, de.hmfQ },
                         { e.hfGain, de.hfGain }, { e.hfFreq, de.hfFreq }, { e.output, de.output },
                         { a.dsLo, d.dsLo }, { a.dsHi, d.dsHi }, { a.compInputDb, d.compInputDb },
                         { a.compOutputDb, d.compOutputDb }, { a.compAttack, d.compAttack },
                         { a.compRelease, d.compRelease }, { a.compMix, d.compMix }, { a.laPeak, d.laPeak },
                         { a.laGain, d.laGain }, { a.laEmphasis, d.laEmphasis }, { a.satDrive, d.satDrive },
                         { a.satLowCut, d.satLowCut }, { a.satTone, d.satTone }, { a.satHighCut, d.satHighCut },
                         { a.satOutputDb, d.satOutputDb }, { a.satMix, d.satMix } })
        EXPECT_TRUE (near (x, y)) << x << " vs " << y;
    // Switches are compared exactly and in a list of their own, as a tolerance has no meaning for
    // them.
    for (auto [x, y] : { std::pair { e.filters, de.filters }, { e.lfBell, de.lfBell }, { e.lmfDiv3, de.lmfDiv3 },
                         { e.hmfX3, de.hmfX3 }, { e.hfBell, de.hfBell }, { e.mode, de.mode }, { e.eqIn, de.eqIn },
                         { e.phase, de.phase }, { a.eqOn, d.eqOn }, { a.dsFemale, d.dsFemale }, { a.dsLoOn, d.dsLoOn },
                         { a.dsHiOn, d.dsHiOn }, { a.dsOn, d.dsOn }, { a.compOn, d.compOn }, { a.laLimit, d.laLimit },
                         { a.laOn, d.laOn }, { a.satPunish, d.satPunish }, { a.satThump, d.satThump },
                         { a.satSteep, d.satSteep }, { a.satAuto, d.satAuto }, { a.satOn, d.satOn } })
        EXPECT_EQ (x, y);
    EXPECT_EQ (a.compRatio, d.compRatio);
    EXPECT_EQ (a.satStyle, d.satStyle);

    // Every selector and scaled value reaches the record.
    velktest::setParam (proc, "ruxo_ratio", 4.0f);
    velktest::setParam (proc, "sat_style", 3.0f);
    velktest::setParam (proc, "eq_mode", 1.0f);
    velktest::setParam (proc, "ds_voice", 1.0f);
    velktest::setParam (proc, "sat_tone", -5.0f);
    velktest::setParam (proc, "ruxo_mix", 40.0f);
    velktest::setParam (proc, "sat_mix", 25.0f);
    const strip::Params b = proc.readParams();
    EXPECT_EQ (b.compRatio, 4);
    EXPECT_EQ (b.satStyle, 3);
    EXPECT_TRUE (b.eqParams.mode);
    EXPECT_TRUE (b.dsFemale);
    // Tone is divided by 10 and the mixes by 100 on the way into the record. EXPECT_DOUBLE_EQ
    // allows only a few units in the last place, so 0.4 scaled in float, about 0.400000006, would
    // fail.
    EXPECT_DOUBLE_EQ (b.satTone, -0.5);
    EXPECT_DOUBLE_EQ (b.compMix, 0.4);
    EXPECT_DOUBLE_EQ (b.satMix, 0.25);
}

TEST_F (VelkChannelTest, StateOfAnotherPluginDropsItsIdsAndDefaultsTheRest)
{
    VelkChannelProcessor proc;
    // Moved off its default first; the incoming state does not mention sat_drive, so the later
    // reading of 3 proves a reset and not just an untouched value.
    velktest::setParam (proc, "sat_drive", 7.0f);
    juce::MemoryBlock blob;
    juce::XmlElement root ("STATE");
    auto* other = root.createNewChildElement ("PARAM");
    // "hpf" is an id this processor does not have (its own is "eq_hpf"), while "ds_lo" further
    // down is one it knows. The first must vanish and the second must be applied.
    other->setAttribute ("id", "hpf");
    other->setAttribute ("value", 120.0);
    auto* shared = root.createNewChildElement ("PARAM");
    shared->setAttribute ("id", "ds_lo");
    shared->setAttribute ("value", 8.0);
    juce::AudioProcessor::copyXmlToBinary (root, blob);
    proc.setStateInformation (blob.getData(), (int) blob.getSize());

    EXPECT_FLOAT_EQ (velktest::getParam (proc, "sat_drive"), 3.0f);
    EXPECT_FLOAT_EQ (velktest::getParam (proc, "ds_lo"), 8.0f);
    juce::MemoryBlock saved;
    proc.getStateInformation (saved);
    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    bool kept = false;
    // Saving again shows whether the unknown entry was carried along in the state; reading
    // parameters alone could not reveal that.
    for (auto* e : xml->getChildIterator())
        kept = kept || e->getStringAttribute ("id") == "hpf";
    EXPECT_FALSE (kept);
}

TEST_F (VelkChannelTest, EditorAndFixedAnswers)
{
    VelkChannelProcessor proc;
    EXPECT_EQ (proc.getName(), "Velk Channel");
    EXPECT_EQ (proc.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (proc.hasEditor());
    // createEditor hands over ownership. The editor is declared after proc and so is destroyed
    // before it, which JUCE needs because an editor refers back to its processor as it goes.
    std::unique_ptr<juce::AudioProcessorEditor> editor (proc.createEditor());
    EXPECT_NE (dynamic_cast<VelkChannelEditor*> (editor.get()), nullptr);
}

TEST_F (VelkChannelTest, PrepareToPlayStartsLikeAFreshInstance)
{
    // A host that prepares an instance again (or creates a new one, as some
    // LV2 hosts do) must hear the same first blocks on a full-scale square.
    juce::AudioBuffer<float> square (2, 12000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < square.getNumSamples(); ++i)
            square.setSample (c, i, (i / 480) % 2 == 0 ? 1.0f : -1.0f);

    for (float live : { 0.0f, 1.0f })
    {
        VelkChannelProcessor fresh, used;
        velktest::setParam (fresh, "live", live);
        velktest::setParam (used, "live", live);
        velktest::prepare (used, 48000.0, 512);
        auto before = programme (2, 48000, 48000.0);
        // A second of programme leaves its mark on the used instance's detectors, filters and
        // delay lines, all of which the next prepare must wipe.
        velktest::processInBlocks (used, before, 512);

        velktest::prepare (fresh, 48000.0, 512);
        velktest::prepare (used, 48000.0, 512);
        auto a = square, b = square;
        velktest::processInBlocks (fresh, a, 512);
        velktest::processInBlocks (used, b, 512);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << "live " << live << " at " << i;
        // Equality alone would also hold if both instances let the square through untouched; the
        // bound shows that the strip brings it down from 1.0.
        EXPECT_LT (a.getMagnitude (0, a.getNumSamples()), 0.7f);
    }
}

// A finite sample the strip pushes past float range: in Studio it must not
// lock the oversampler, in Live it must not come out as infinity.
TEST_F (VelkChannelTest, ResultBeyondFloatRangeNeverLeavesNonFiniteOutput)
{
    for (bool live : { false, true })
    {
        SCOPED_TRACE (live ? "Live" : "Studio");
        VelkChannelProcessor p;
        allModulesOut (p);
        velktest::setParam (p, "eq_on", 1.0f);
        // 18 dB is a factor of about 7.94, so the 1.0e38 sample becomes 7.9e38, beyond the float
        // limit of about 3.4e38. The input itself is finite, so a check on the input alone would
        // not catch it.
        velktest::setParam (p, "eq_output", 18.0f);
        velktest::setParam (p, "live", live ? 1.0f : 0.0f);
        velktest::prepare (p, 48000.0, 512);
        auto audio = velktest::sine (2, 96000, 440.0, 48000.0, 0.1f, 0.3);
        audio.setSample (0, 1000, 1.0e38f);
        audio.setSample (1, 1000, 1.0e38f);
        velktest::processInBlocks (p, audio, 512);
        int nonFinite = 0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                nonFinite += std::isfinite (audio.getSample (c, i)) ? 0 : 1;
        EXPECT_EQ (nonFinite, 0);
        // Measured from one second in, long after the spike at sample 1000. The 0.1 sine times
        // 7.94 has an RMS of about 0.56, so a path that stayed muted or stuck after the spike
        // would fall below 0.3.
        EXPECT_GT (audio.getRMSLevel (0, 48000, 48000), 0.3f);
    }
}

// A burst near float range costs no more than one at +40 dBFS.
TEST (VelkChannelProcessor, BurstsBeyond40dBRecoverAsAt40dB)
{
    // Needed here because a plain TEST has no fixture whose SetUp would do it.
    velktest::initialiseJuce();
    velktest::expectBurstsRecoverAsAt40dB<VelkChannelProcessor> (velktest::burstCases ({ { "ruxo_ratio", 4.0f }, { "la_limit", 1.0f } }), 2.0);
}
