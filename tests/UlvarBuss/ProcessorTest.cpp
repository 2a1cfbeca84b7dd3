/*
 * Checks the processor from the host's side: reported latency, parameter texts and snapshots,
 * saved state, meters, and the sound over many rates, block sizes and channel counts. A typical
 * test sets parameters, prepares, runs a buffer that is processed in place, and then reads that
 * buffer or the processor's meter fields. The order counts: settings made before prepare hold from
 * the first frame, whereas a change made while running may fade in. A latency change made while
 * running is reported through the message queue, so messages are dispatched before it is read.
 */
#include "PluginProcessor.h"

#include "BurstTools.h"
#include "SignalTools.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
using velktest::impulse;

// A steady level keeps compressor and limiter working without pause. AudioBuffer does not clear
// its memory, so each channel has to be filled in full.
juce::AudioBuffer<float> constant (int channels, int length, float value)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), value, length);
    return b;
}

// GoogleTest builds a new fixture for each test, so proc starts at its defaults every time and no
// setting leaks from one test to the next.
class UlvarProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override { velktest::initialiseJuce(); }
    UlvarProcessor proc;
};
} // namespace

// Studio reports the oversampler's latency and delays an impulse by it; Live
// reports 0 once the report is delivered and passes the signal at once.
TEST_F (UlvarProcessorTest, LatencyFollowsLiveSwitch)
{
    const int n = velktest::oversamplerLatency (1);
    // With the compressor off its gain cannot reshape the impulse, so the largest sample marks the
    // delay alone.
    velktest::setParam (proc, "compOn", 0.0f);
    velktest::prepare (proc, 48000.0, 512);
    EXPECT_EQ (proc.getLatencySamples(), n);

    auto studio = impulse (2, 2048, 100);
    velktest::processInBlocks (proc, studio, 512);
    // The impulse went in at frame 100, so with a latency of n its peak must come out at 100 + n,
    // in both channels. The buffer runs over 2048 frames to leave room for that.
    EXPECT_EQ (velktest::peakIndex (studio, 0), 100 + n);
    EXPECT_EQ (velktest::peakIndex (studio, 1), 100 + n);

    // No new prepare here: the running processor has to notice the switch inside its blocks.
    velktest::setParam (proc, "live", 1.0f);
    auto live = impulse (2, 2048, 100);
    velktest::processInBlocks (proc, live, 512);
    velktest::dispatchMessages();
    EXPECT_EQ (proc.getLatencySamples(), 0);
    // Checks each sample and not just the peak, because a filter left in the path would spread the
    // impulse over its neighbours.
    for (int i = 0; i < live.getNumSamples(); ++i)
        ASSERT_NEAR (live.getSample (0, i), i == 100 ? 1.0f : 0.0f, 1e-7f) << i;

    velktest::setParam (proc, "live", 0.0f);
    // One short block is enough for the processor to see the switch back and send its report.
    auto block = impulse (2, 64, 0);
    velktest::processInBlocks (proc, block, 64);
    velktest::dispatchMessages();
    EXPECT_EQ (proc.getLatencySamples(), n);

    // When Live is already on at prepare, the latency of 0 is there without a dispatch. The Studio
    // latency stays n samples at 96 kHz, so it does not depend on the host rate.
    velktest::setParam (proc, "live", 1.0f);
    velktest::prepare (proc, 96000.0, 128);
    EXPECT_EQ (proc.getLatencySamples(), 0);
    EXPECT_EQ (proc.getStudioLatency(), n);
}

// A flip of the Live switch starts both chains from cleared states.
TEST_F (UlvarProcessorTest, LiveFlipClearsTheChains)
{
    velktest::setParam (proc, "live", 1.0f);
    velktest::prepare (proc, 48000.0, 256);
    // One second of a steady 0.9 drives the Live chain, engine (true), above 5 dB of reduction.
    // This is asserted because the clearing below proves nothing unless there was a state to
    // clear.
    auto hot = constant (2, 48000, 0.9f);
    velktest::processInBlocks (proc, hot, 256);
    ASSERT_GT (proc.engine (true).gainReduction (0), 5.0);

    velktest::setParam (proc, "live", 0.0f);
    // A single silent frame is the shortest block that carries the flip. The release could not
    // bring 5 dB down to exactly 0 in one frame, so only a reset explains the first result. The
    // Studio chain has just processed that frame, so it gets a small tolerance.
    juce::AudioBuffer<float> silent (2, 1);
    silent.clear();
    velktest::processInBlocks (proc, silent, 1);
    EXPECT_EQ (proc.engine (true).gainReduction (0), 0.0);
    EXPECT_LT (proc.engine (false).gainReduction (0), 1e-3);
}

TEST_F (UlvarProcessorTest, Texts)
{
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    // Values are in parameter units, and each row pins one format rule. The ratio drops its
    // decimal at 20, the release is stored in seconds but shown in milliseconds when short,
    // positive levels get a plus sign and zero gets none, and choices and switches give their
    // names.
    const Case cases[] = {
        { "ratio", 2.0f, "2.0 : 1" },      { "ratio", 12.5f, "12.5 : 1" },   { "ratio", 20.0f, "20 : 1" },
        { "release", 0.3f, "300 ms" },     { "release", 1.5f, "1.50 s" },    { "attack", 30.0f, "30 ms" },
        { "threshold", 0.0f, "0.0 dBu" },  { "threshold", 6.0f, "+6.0 dBu" }, { "threshold", -12.5f, "-12.5 dBu" },
        { "limit", -1.0f, "-1.0 dBFS" },   { "texture", 5.0f, "5.0" },       { "blend", 50.0f, "50 %" },
        { "width", 200.0f, "200 %" },      { "gain", 3.0f, "+3.0 dB" },      { "output", -12.0f, "-12.0 dB" },
        { "mode", 2.0f, "Mid/Side" },      { "colour", 1.0f, "Blue" },       { "widthBand", 2.0f, "Lo-Mid" },
        { "depthBand", 4.0f, "High" },     { "on", 1.0f, "On" },             { "fieldPre", 0.0f, "Off" },
        { "live", 1.0f, "Live (0 ms)" },   { "live", 0.0f, "Studio" },
    };
    for (const auto& c : cases)
    {
        auto* p = velktest::findParam (proc, c.id);
        ASSERT_NE (p, nullptr) << c.id;
        // getText expects a normalised value, so the plain one is converted first. A wrong range
        // would therefore show up as a wrong text too.
        EXPECT_EQ (p->getText (p->convertTo0to1 (c.value), 100), c.text) << c.id;
    }
    // Just below 1 s the release still reads in milliseconds.
    auto* release = velktest::findParam (proc, "release");
    // 0.9995 s is 999.5 ms and rounds to 1000. The unit is thus chosen from the value before
    // rounding, or the text would be "1.00 s".
    EXPECT_EQ (release->getText (release->convertTo0to1 (0.9995f), 100), "1000 ms");
}

TEST_F (UlvarProcessorTest, ParameterTableAndSnapshot)
{
    // The order is checked as well as the names: position i must hold ids[i], so a parameter that
    // is added, removed or moved needs the same change here. The size is asserted first because
    // the loop indexes both lists.
    const char* ids[] = { "compOn", "threshold", "ratio", "attack", "fast", "release", "feedback", "scHpf",
                          "mode", "gain", "blend", "limitOn", "limit", "colour", "texture", "width", "depth",
                          "widthBand", "depthBand", "fieldPre", "output", "on", "live" };
    const auto& params = proc.getParameters();
    ASSERT_EQ (params.size(), 23);
    for (int i = 0; i < 23; ++i)
        EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (params[i])->getParameterID(), ids[i]);

    // A fresh processor's snapshot is the record's defaults.
    const ulvar::Params d;
    const auto s = proc.readParams();
    EXPECT_EQ (s.compOn, d.compOn);
    EXPECT_EQ (s.fast, d.fast);
    EXPECT_EQ (s.feedback, d.feedback);
    EXPECT_EQ (s.scHpf, d.scHpf);
    EXPECT_EQ (s.limitOn, d.limitOn);
    EXPECT_EQ (s.fieldPre, d.fieldPre);
    EXPECT_EQ (s.on, d.on);
    EXPECT_EQ (s.mode, d.mode);
    EXPECT_EQ (s.colour, d.colour);
    EXPECT_EQ (s.widthBand, d.widthBand);
    EXPECT_EQ (s.depthBand, d.depthBand);
    // The first pair is spelled out so that the braced list gets its element type, and the others
    // convert to it. The small tolerance covers the rounding of values that pass through float
    // parameters.
    for (auto [got, want] : { std::pair { s.threshold, d.threshold }, { s.ratio, d.ratio }, { s.attack, d.attack },
                              { s.release, d.release }, { s.gain, d.gain }, { s.blend, d.blend }, { s.limit, d.limit },
                              { s.texture, d.texture }, { s.width, d.width }, { s.depth, d.depth }, { s.output, d.output } })
        EXPECT_NEAR (got, want, 1e-6);

    // The snapshot uses other units than the parameters: percentages become fractions, 50 % to 0.5
    // and 200 % to 2.0, choices become integers and switches become bools.
    velktest::setParam (proc, "blend", 50.0f);
    velktest::setParam (proc, "width", 200.0f);
    velktest::setParam (proc, "mode", 2.0f);
    velktest::setParam (proc, "depthBand", 3.0f);
    velktest::setParam (proc, "fieldPre", 1.0f);
    const auto t = proc.readParams();
    EXPECT_DOUBLE_EQ (t.blend, 0.5);
    EXPECT_DOUBLE_EQ (t.width, 2.0);
    EXPECT_EQ (t.mode, 2);
    EXPECT_EQ (t.depthBand, 3);
    EXPECT_TRUE (t.fieldPre);
}

TEST_F (UlvarProcessorTest, StateRoundTrip)
{
    // A mix of continuous values, choices and switches, with fractions such as 3.33 that would
    // show any rounding in the saved state.
    const std::pair<const char*, float> values[] = { { "threshold", -12.3f }, { "ratio", 7.5f },  { "release", 1.2f },
                                                     { "mode", 1.0f },        { "colour", 2.0f }, { "texture", 3.33f },
                                                     { "width", 140.0f },     { "widthBand", 4.0f }, { "live", 1.0f },
                                                     { "on", 0.0f } };
    for (auto [id, v] : values)
        velktest::setParam (proc, id, v);

    juce::MemoryBlock state;
    proc.getStateInformation (state);
    // A second processor takes the state, so a match in the changed values can only have come
    // through the saved block.
    UlvarProcessor other;
    other.setStateInformation (state.getData(), (int) state.getSize());
    // Walks the whole parameter list, so the ones left at their defaults are compared too.
    for (auto* p : proc.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        EXPECT_FLOAT_EQ (velktest::getParam (other, ranged->getParameterID()),
                         velktest::getParam (proc, ranged->getParameterID()))
            << ranged->getParameterID();
    }

    // A foreign root changes nothing.
    juce::MemoryBlock foreign;
    // The block is packed with JUCE's own function and unpacks without trouble; it is the root's
    // name that must lead to its refusal. Ratio then still has the 7.5 loaded before.
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("OTHER"), foreign);
    other.setStateInformation (foreign.getData(), (int) foreign.getSize());
    EXPECT_FLOAT_EQ (velktest::getParam (other, "ratio"), velktest::getParam (proc, "ratio"));
}

// Meters hold the largest value since the editor took them; the output peak
// is linear; an empty block changes nothing.
TEST_F (UlvarProcessorTest, MetersAreRunningMaxima)
{
    // Live adds no delay and "on" at 0 lets the input through unchanged, so the output peak equals
    // the constant that went in, from the first block on.
    velktest::setParam (proc, "live", 1.0f);
    velktest::setParam (proc, "on", 0.0f);
    velktest::prepare (proc, 48000.0, 256);

    auto full = constant (2, 256, 1.0f);
    velktest::processInBlocks (proc, full, 256);
    EXPECT_FLOAT_EQ (proc.outPeak.load(), 1.0f);
    // A quieter block must not lower the stored peak of 1.0.
    auto half = constant (2, 256, 0.5f);
    velktest::processInBlocks (proc, half, 256);
    EXPECT_FLOAT_EQ (proc.outPeak.load(), 1.0f);

    // The exchange both reads and empties the meter, as a tick of the editor does. After it even
    // 0.25 is a new maximum.
    EXPECT_FLOAT_EQ (proc.outPeak.exchange (0.0f), 1.0f);
    auto quarter = constant (2, 256, 0.25f);
    velktest::processInBlocks (proc, quarter, 256);
    EXPECT_FLOAT_EQ (proc.outPeak.load(), 0.25f);

    const float grBefore = proc.grComp.load();
    EXPECT_GT (grBefore, 0.0f);   // the chain keeps running while off
    // Hosts may send blocks of 0 frames. Such a block has no peak, and it must neither reset the
    // meters nor raise them.
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    proc.processBlock (empty, midi);
    EXPECT_EQ (proc.grComp.load(), grBefore);
    EXPECT_FLOAT_EQ (proc.outPeak.load(), 0.25f);

    // The limiter's reduction reaches its meter.
    velktest::setParam (proc, "on", 1.0f);
    velktest::setParam (proc, "limitOn", 1.0f);
    velktest::setParam (proc, "compOn", 0.0f);
    // A full second gives the switch's fade and the limiter time to settle before the stricter
    // check below.
    auto hot = constant (2, 48000, 1.0f);
    velktest::processInBlocks (proc, hot, 256);
    EXPECT_GT (proc.grLim.exchange (0.0f), 0.5f);
    // Peaks caught during the fade may lie above the ceiling, so they are dropped and a new block
    // is measured.
    proc.outPeak.exchange (0.0f);   // the on switch's fade-in is over
    hot = constant (2, 4800, 1.0f);
    velktest::processInBlocks (proc, hot, 256);
    // The ceiling is -1 dBFS, 10^(-1/20) = 0.891 as a linear peak, with 1e-6 allowed for float
    // rounding.
    EXPECT_LE (proc.outPeak.exchange (0.0f), std::pow (10.0f, -1.0f / 20.0f) + 1e-6f);
}

// Mono buses run one channel in both modes at every rate and block size;
// loud, silent and non-finite input leave finite output.
TEST_F (UlvarProcessorTest, MonoAndStereoAtEveryRate)
{
    for (int channels : { 1, 2 })
        for (double rate : { 44100.0, 48000.0, 96000.0 })
            for (bool live : { true, false })
            {
                // A new processor for each of the 12 combinations, so a state upset by the bad
                // samples cannot reach the next run.
                UlvarProcessor p;
                velktest::setParam (p, "live", live ? 1.0f : 0.0f);
                velktest::setParam (p, "limitOn", 1.0f);
                velktest::setParam (p, "colour", 1.0f);
                velktest::prepare (p, rate, 512, channels);
                juce::AudioBuffer<float> audio (channels, 8192);
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < audio.getNumSamples(); ++i)
                        audio.setSample (c, i, 1.5f * std::sin (0.01f * (float) i * (float) (c + 1)));
                // In mono both bad samples land in the one channel, in stereo one in each.
                audio.setSample (0, 3000, std::numeric_limits<float>::quiet_NaN());
                audio.setSample (channels - 1, 5000, std::numeric_limits<float>::infinity());
                juce::MidiBuffer midi;
                int start = 0;
                // The blocks end at 1, 18, 530, 630, 2678 and 6774, so the bad samples at 3000 and
                // 5000 both fall into the last. The sizes 2048 and 4096 go beyond the 512 given to
                // prepare, which the processor has to cope with.
                for (int size : { 1, 17, 512, 100, 2048, 4096 })
                {
                    const int n = juce::jmin (size, audio.getNumSamples() - start);
                    // The view points into the same memory and copies nothing, so the results end
                    // up in audio.
                    juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), channels, start, n);
                    p.processBlock (view, midi);
                    start += n;
                }
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < start; ++i)
                        ASSERT_TRUE (std::isfinite (audio.getSample (c, i))) << channels << " " << rate << " " << i;
                // These last 1000 frames start at 5774, well after the infinity at 5000. The level
                // shows that the chain plays on and has not merely gone silent to stay finite.
                EXPECT_GT (audio.getMagnitude (0, start - 1000, 1000), 0.3f);
            }
}

// The limiter's ceiling, the Limit times the output gain, holds at the
// processor's output in Studio, after the down-sampler, as in Live: clamped
// noise, a +6 dBFS square and a hot programme, through each transformer and
// down to a low limit, at rates from 8 to 192 kHz.
TEST_F (UlvarProcessorTest, LimitHoldsAtTheOutput)
{
    // Levels are in dB, and colour and compOn are plain parameter values. With 5 rates and 2
    // modes, each row stands for 10 runs.
    struct Case
    {
        const char* signal;
        float limit, output, colour, compOn;
        int channels;
    };
    const Case cases[] = {
        { "square", -1.0f, 0.0f, 0.0f, 0.0f, 2 },     { "noise", -1.0f, 0.0f, 0.0f, 1.0f, 2 },
        { "programme", -6.0f, 0.0f, 2.0f, 1.0f, 2 },  { "programme", -12.0f, 3.0f, 1.0f, 0.0f, 2 },
        { "square", -6.0f, -4.0f, 2.0f, 0.0f, 1 },    { "noise", -3.0f, 0.0f, 1.0f, 0.0f, 1 },
    };
    for (const auto& tc : cases)
        for (double rate : { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
            for (bool live : { false, true })
            {
                UlvarProcessor p;
                velktest::setParam (p, "limitOn", 1.0f);
                velktest::setParam (p, "limit", tc.limit);
                velktest::setParam (p, "output", tc.output);
                velktest::setParam (p, "colour", tc.colour);
                velktest::setParam (p, "compOn", tc.compOn);
                velktest::setParam (p, "live", live ? 1.0f : 0.0f);
                velktest::prepare (p, rate, 512, tc.channels);

                // Half a second at any rate: 4000 frames at 8 kHz, 96000 at 192 kHz.
                const int length = (int) (0.5 * rate);
                const juce::String signal (tc.signal);
                // Any name other than "square" starts from clipped noise; "programme" then adds a
                // 55 Hz sine of amplitude 1.4 to 0.9 of that noise. The square's amplitude of 2.0
                // is +6 dBFS.
                auto audio = signal == "square" ? velktest::square (tc.channels, length, 100.0, rate, 2.0f)
                                                : velktest::clippedNoise (tc.channels, length, 0.7, 9);
                if (signal == "programme")
                {
                    const auto bass = velktest::sine (tc.channels, length, 55.0, rate, 1.4f);
                    for (int c = 0; c < tc.channels; ++c)
                        for (int i = 0; i < length; ++i)
                            audio.setSample (c, i, 0.9f * audio.getSample (c, i) + bass.getSample (c, i));
                }
                velktest::processInBlocks (p, audio, 512);

                // In dB the limit and the output gain add up: -12 and +3 make -9 dB, a ceiling of
                // about 0.355. The peak covers the whole buffer, so the attack at the start has to
                // keep to it as well.
                const double ceiling = std::pow (10.0, (tc.limit + tc.output) / 20.0);
                const float peak = velktest::peakOf (audio);
                const auto where = signal + " limit " + juce::String (tc.limit) + " out " + juce::String (tc.output)
                                   + " colour " + juce::String (tc.colour) + " at " + juce::String (rate)
                                   + (live ? " Live" : " Studio");
                EXPECT_LE (peak, ceiling * (1.0 + 1e-6)) << where;
                // Without this a run could pass just because its signal never reached the limit.
                // Nothing empties the meter here, so it holds the largest reduction of the run.
                EXPECT_GT (p.grLim.load(), 0.5f) << where;   // the limiter is at work
            }
}

// A fresh instance, or one prepared again, set to Width 0 passes no side
// signal from its first frame (and at Depth 0 no mid signal), in both modes:
// the field starts at its settings instead of gliding there.
TEST_F (UlvarProcessorTest, FieldStartsAtItsSettings)
{
    for (bool live : { false, true })
        for (bool again : { false, true })
            for (const char* id : { "width", "depth" })
            {
                // Compared as std::string, since == on two char pointers would compare addresses
                // and not text.
                const bool width = std::string (id) == "width";
                UlvarProcessor p;
                velktest::setParam (p, "live", live ? 1.0f : 0.0f);
                // Side alone (L = -R) for Width, mid alone (L = R) for Depth.
                auto field = velktest::sine (2, 512, 440.0, 48000.0, 0.5f);
                // Negating the right channel makes L + R zero, which leaves pure side. At Width 0
                // nothing of it may remain, and likewise nothing of L = R at Depth 0.
                if (width)
                    juce::FloatVectorOperations::negate (field.getWritePointer (1), field.getReadPointer (1), 512);
                if (again)
                {
                    // Half a second at the default settings first, so the field holds running
                    // values that the second prepare must replace.
                    velktest::prepare (p, 48000.0, 512);
                    auto before = velktest::sine (2, 24000, 440.0, 48000.0, 0.5f);
                    velktest::processInBlocks (p, before, 512);
                }
                // Has to come before prepare: the field takes its start values there, and a change
                // made later would be free to glide.
                velktest::setParam (p, id, 0.0f);
                velktest::prepare (p, 48000.0, 512);

                velktest::processInBlocks (p, field, 512);
                // The peak includes the very first frame, where a glide from the old setting would
                // be loudest.
                EXPECT_LT (velktest::peakOf (field), 1e-6f)
                    << id << (live ? " Live" : " Studio") << (again ? ", prepared again" : ", fresh");
            }
}

// A burst of 1e4 or 3e38 costs no more than one at +40 dBFS: the detectors,
// the transformer, the limiter and the stereo field never take in more than
// that level.
TEST_F (UlvarProcessorTest, BurstsBeyond40dBRecoverAsAt40dB)
{
    // Fast detector, limiter, Red transformer, stereo field first with a band.
    const auto cases = velktest::burstCases ({ { "fast", 1.0f }, { "limitOn", 1.0f }, { "colour", 2.0f },
                                               { "fieldPre", 1.0f }, { "widthBand", 1.0f }, { "width", 150.0f } });
    // The helper gets the processor's type and the cases; the fixture's own proc takes no part.
    velktest::expectBurstsRecoverAsAt40dB<UlvarProcessor> (cases, 3.0);
}

// Every band the chain designs stays below Nyquist at host rates from 8 kHz:
// with every switch on, the Blue transformer and both stereo-field bands on
// "High", a 200 Hz tone keeps the gain it has at 48 kHz, in Live and Studio.
TEST_F (UlvarProcessorTest, HighBandsAtLowRatesKeepTheLowBandGain)
{
    auto gainDb = [] (double rate, bool live)
    {
        UlvarProcessor p;
        velktest::setParam (p, "live", live ? 1.0f : 0.0f);
        // Both field bands are on "High" with extreme settings, Width 200 % and Depth 0, so a band
        // that reached down to 200 Hz would change the tone's gain clearly.
        for (auto [id, v] : { std::pair { "fast", 1.0f }, { "feedback", 1.0f }, { "scHpf", 1.0f }, { "limitOn", 1.0f },
                              { "fieldPre", 1.0f }, { "colour", 1.0f }, { "texture", 10.0f }, { "widthBand", 4.0f },
                              { "width", 200.0f }, { "depthBand", 4.0f }, { "depth", 0.0f } })
            velktest::setParam (p, id, v);
        velktest::prepare (p, rate, 512);
        auto audio = velktest::sine (2, (int) (1.5 * rate), 200.0, rate, 0.3f, 0.5);
        // Copied because processing overwrites audio, and the input is needed for the ratio.
        const auto in = audio;
        velktest::processInBlocks (p, audio, 512);
        // Measures just the last half second, after one second in which detectors and filters
        // settle. That stretch holds about 100 cycles of 200 Hz, so the mean power hardly depends
        // on phase and the Studio delay needs no correction.
        const int n = (int) (0.5 * rate);
        const int from = audio.getNumSamples() - n;
        double a = 0.0, b = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = from; i < from + n; ++i)
            {
                a += (double) in.getSample (c, i) * in.getSample (c, i);
                b += (double) audio.getSample (c, i) * audio.getSample (c, i);
            }
        // Both sums cover the same number of samples, so their quotient is the power ratio and 10
        // * log10 gives dB.
        return 10.0 * std::log10 (b / a);
    };
    for (bool live : { true, false })
    {
        // Each mode has its own reference, so a difference between Live and Studio does not count
        // as an error of the rate. At 8 kHz Nyquist is 4 kHz, the tightest case in the list.
        const double ref = gainDb (48000.0, live);
        for (double rate : { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0 })
            EXPECT_NEAR (gainDb (rate, live), ref, 0.5) << rate << (live ? " Live" : " Studio");
    }
}
