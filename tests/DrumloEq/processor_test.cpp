/*
 * Drives DrumloEqProcessor the way a host does, through its parameters, saved state and audio
 * callback, and checks the shared velk rules beneath it. Helpers at the top turn a saved block
 * into text and build blocks from hand-written text, so state cases can feed well-formed and
 * broken input to setStateInformation. Audio cases prepare a processor, run seeded noise or sines
 * through it, and compare two runs or output against input. A switch of the live parameter is
 * taken up by a processed block, while its latency report arrives later on the message thread, so
 * the latency cases also dispatch messages.
 */
#include "PluginProcessor.h"
#include "TestHost.h"
#include "params/ParamHelpers.h"
#include "params/UnitTexts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

namespace
{
using velktest::getParam;
using velktest::setParam;

juce::MemoryBlock saveState (juce::AudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Skips the 8 header bytes (marker and length) and leaves out the closing zero byte, hence size -
// 9: a block of 109 bytes holds 100 bytes of text. The block must be at least 9 bytes long.
juce::String stateText (const juce::MemoryBlock& block)
{
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8,
                                   static_cast<int> (block.getSize()) - 9);
}

// Builds a block in the saved layout around the given text, with a length word that matches it.
// Broken text goes in as it is, so a rejection then rests on the text and not on the header.
juce::MemoryBlock blobFromText (const juce::String& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    // writeInt stores the low byte first, which makes these four bytes the VC2! marker that the
    // layout case looks for.
    out.writeInt (0x21324356);
    // Holds the place of the length, which is known only after the text is written and is patched
    // in below.
    out.writeInt (0);
    out.writeString (text); // writes the zero byte too
    // Trims the block to the bytes written; until then its size can include spare capacity, and
    // the length below would come out too large.
    out.flush();
    // Counts the text alone, without the 8 header bytes and the closing zero. An empty text gives
    // 0.
    const auto size = static_cast<uint32_t> (block.getSize() - 9);
    std::memcpy (static_cast<char*> (block.getData()) + 4, &size, 4);
    return block;
}

// Uniform noise in [-level, level), filled channel by channel from one generator, so the channels
// differ. The same arguments give the same samples on each call, which lets separate buffers stand
// for the same input in exact comparisons.
juce::AudioBuffer<float> noise (int channels, int samples, float level = 0.5f, int seed = 1)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, level * (2.0f * random.nextFloat() - 1.0f));
    return buffer;
}
} // namespace

// Row order is the order in which the host sees the parameters, and the checks on index 17 and 21
// below rely on it.
TEST (DrumloEqParameters, TableOrderDefaultsAndMidTravel)
{
    DrumloEqProcessor p;
    // Float rows give start, end, step and skew; switches and the selector run 0 to 1.
    struct Row { const char* id; const char* name; float start, end, step, skew, defaultValue; };
    const Row rows[] = {
        { "hpf", "HPF", 16, 350, 0, 0.39917818f, 16 },
        { "lpf", "LPF", 3000, 22000, 0, 0.52891976f, 22000 },
        { "filters", "Filters In", 0, 1, 1, 1, 0 },
        { "lfGain", "LF Gain", -17, 17, 0.1f, 1, 0 },
        { "lfFreq", "LF Freq", 30, 450, 0, 0.43767405f, 100 },
        { "lfBell", "LF Bell", 0, 1, 1, 1, 0 },
        { "lmfGain", "LMF Gain", -1, 1, 0.005f, 1, 0 },
        { "lmfFreq", "LMF Freq", 200, 2500, 0, 0.45844802f, 600 },
        { "lmfQ", "LMF Q", 0.1f, 3.5f, 0, 0.35842878f, 0.7f },
        { "lmfDiv3", "LMF /3", 0, 1, 1, 1, 0 },
        { "hmfGain", "HMF Gain", -1, 1, 0.005f, 1, 0 },
        { "hmfFreq", "HMF Freq", 600, 7000, 0, 0.46671703f, 2500 },
        { "hmfQ", "HMF Q", 0.1f, 3.5f, 0, 0.35842878f, 0.7f },
        { "hmfX3", "HMF x3", 0, 1, 1, 1, 0 },
        { "hfGain", "HF Gain", -17, 17, 0.1f, 1, 0 },
        { "hfFreq", "HF Freq", 1500, 16000, 0, 0.47781062f, 8000 },
        { "hfBell", "HF Bell", 0, 1, 1, 1, 0 },
        { "mode", "EQ Type", 0, 1, 1, 1, 0 },
        { "eqIn", "EQ In", 0, 1, 1, 1, 1 },
        { "phase", "Phase Invert", 0, 1, 1, 1, 0 },
        { "output", "Output", -18, 18, 0.1f, 1, 0 },
        { "live", "Live Mode", 0, 1, 1, 1, 0 },
    };
    const auto& params = p.getParameters();
    // Must hold before the loop, which reads params at each of the 22 indices.
    ASSERT_EQ (params.size(), 22);
    for (int i = 0; i < 22; ++i)
    {
        const auto& row = rows[i];
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), row.id);
        EXPECT_EQ (ranged->getName (64), row.name) << row.id;
        EXPECT_EQ (ranged->getLabel(), "") << row.id;
        EXPECT_TRUE (ranged->isAutomatable()) << row.id;
        const auto& range = ranged->getNormalisableRange();
        EXPECT_EQ (range.start, row.start) << row.id;
        EXPECT_EQ (range.end, row.end) << row.id;
        EXPECT_EQ (range.interval, row.step) << row.id;
        EXPECT_FLOAT_EQ (range.skew, row.skew) << row.id;
        // The tolerance grows with the default: 22 for 22000, 0.001 for 0.7.
        EXPECT_NEAR (getParam (p, row.id), row.defaultValue, 1e-3f * std::max (1.0f, row.defaultValue)) << row.id;
    }
    EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (params[17]), nullptr);
    EXPECT_EQ (params[17]->getCurrentValueAsText(), "E (Brown)");
    EXPECT_EQ (params[21]->getCurrentValueAsText(), "Studio");

    auto* hpf = velktest::findParam (p, "hpf");
    // Half travel lands on the geometric mean of the range. For hpf that is sqrt(16 * 350) =
    // 74.83, reached as 16 + 334 * 0.5^(1 / 0.39917818).
    EXPECT_NEAR (hpf->convertFrom0to1 (0.5f), 74.83f, 0.01f);
    EXPECT_NEAR (velktest::findParam (p, "lfFreq")->convertFrom0to1 (0.5f), 116.2f, 0.05f);
    EXPECT_NEAR (velktest::findParam (p, "lmfQ")->convertFrom0to1 (0.5f), 0.59f, 0.005f);
    EXPECT_NEAR (velk::skewForGeometricCentre (16.0f, 350.0f), 0.39917818f, 1e-6f);
    EXPECT_NEAR (velk::skewForGeometricCentre (0.1f, 3.5f), 0.35842878f, 1e-6f);
}

TEST (DrumloEqParameters, ValueTexts)
{
    // The formatters share the signature of a parameter's text callback, whose int is the maximum
    // length. Passing 8 while expecting the 11 characters of "Live (0 ms)" shows that it does not
    // cut the text.
    struct Case { juce::String (*fn) (float, int); float value; const char* text; };
    // Unit and number of decimals follow the unrounded value, so 999.6 stays in Hz as 1000 and
    // 9999 keeps two decimals as 10.00 kHz. The sign works alike for dB, where 0.04 gives +0.0 and
    // -0.04 gives -0.0, but a percentage that rounds to zero from below loses its minus.
    const Case cases[] = {
        { velk::hz, 16.0f, "16 Hz" },        { velk::hz, 999.4f, "999 Hz" },
        { velk::hz, 999.6f, "1000 Hz" },     { velk::hz, 1000.0f, "1.00 kHz" },
        { velk::hz, 2500.0f, "2.50 kHz" },   { velk::hz, 9999.0f, "10.00 kHz" },
        { velk::hz, 10000.0f, "10.0 kHz" },  { velk::hz, 16000.0f, "16.0 kHz" },
        { velk::db, 3.0f, "+3.0 dB" },       { velk::db, 0.0f, "0.0 dB" },
        { velk::db, -17.0f, "-17.0 dB" },    { velk::db, 0.04f, "+0.0 dB" },
        { velk::db, -0.04f, "-0.0 dB" },     { velk::db, 3.25f, "+3.3 dB" },
        { velk::signedPercentText, 0.5f, "+50 %" },   { velk::signedPercentText, -1.0f, "-100 %" },
        { velk::signedPercentText, 0.0f, "0 %" },     { velk::signedPercentText, 0.004f, "+0 %" },
        { velk::signedPercentText, -0.004f, "0 %" },
        { velk::twoDecimalText, 0.7f, "0.70" },       { velk::twoDecimalText, 3.5f, "3.50" },
        { velk::liveText, 1.0f, "Live (0 ms)" },      { velk::liveText, 0.0f, "Studio" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.fn (c.value, 8), juce::String (c.text)) << c.value;
}

TEST (DrumloEqParameters, StepsClampingAndTypedText)
{
    DrumloEqProcessor p;
    // Steps count from the start of the range: (3.14159 + 17) / 0.1 = 201.4 rounds to 201, which
    // is 3.1. For lmfGain below, (0.1234 + 1) / 0.005 = 224.7 rounds to 225, which is 0.125.
    setParam (p, "lfGain", 3.14159f);
    EXPECT_NEAR (getParam (p, "lfGain"), 3.1f, 1e-5f);
    setParam (p, "lmfGain", 0.1234f);
    EXPECT_NEAR (getParam (p, "lmfGain"), 0.125f, 1e-6f);

    auto* hf = velktest::findParam (p, "hfFreq");
    // The text counts as the number 2.5 and its unit does not scale it, so the value falls below
    // the range and is held at the start, 1500.
    hf->setValueNotifyingHost (hf->getValueForText ("2.5 kHz"));
    EXPECT_FLOAT_EQ (getParam (p, "hfFreq"), 1500.0f);
}

TEST (DrumloEqFrame, FixedAnswersAndBusRule)
{
    DrumloEqProcessor p;
    EXPECT_EQ (p.getName(), "Drumlo EQ");
    EXPECT_EQ (p.getNumPrograms(), 1);
    // An index past the single program still yields its name, and selecting program 3 leaves 0
    // current.
    EXPECT_EQ (p.getProgramName (7), "Default");
    p.setCurrentProgram (3);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p.getTotalNumInputChannels(), 2);

    using Set = juce::AudioChannelSet;
    struct Case { Set in, out; bool accepted; };
    // Input and output must have the same layout, and only mono and stereo pass: 5.1 on both sides
    // fails although the two match, as does a disabled pair.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },          { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },       { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::disabled(), Set::stereo(), false },   { Set::disabled(), Set::disabled(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (FrameRules, SidechainBusRule)
{
    using Set = juce::AudioChannelSet;
    struct Case { Set in, out, key; bool hasKey, accepted; };
    // The key may be mono, stereo or disabled whatever the width of the main pair, as in mono with
    // a stereo key, but not three channels. The main pair keeps the plain rule: same layout on
    // both sides, mono or stereo.
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), Set::disabled(), true, true },
        { Set::stereo(), Set::stereo(), Set::disabled(), false, true },
        { Set::mono(), Set::mono(), Set::stereo(), true, true },
        { Set::stereo(), Set::stereo(), Set::mono(), true, true },
        { Set::mono(), Set::stereo(), Set::disabled(), true, false },
        { Set::create5point1(), Set::create5point1(), Set::disabled(), true, false },
        { Set::stereo(), Set::stereo(), Set::createLCR(), true, false },
        { Set::disabled(), Set::stereo(), Set::stereo(), true, false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        // With hasKey false the second input bus is left out altogether, which is a different
        // layout from one that has it disabled. Both must pass.
        if (c.hasKey)
            layout.inputBuses.add (c.key);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (velk::isLayoutSupported (layout, velk::BusRule::monoOrStereoWithSidechain), c.accepted)
            << c.in.getDescription() << " + " << c.key.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (FrameRules, SharedValueTexts)
{
    struct Case { juce::String (*fn) (float, int); float value; const char* text; };
    // Truncation works towards zero, so 99.9 gives 99 and -0.5 gives 0 without a sign. hzOffText
    // reads Off below 20 and cuts the fraction above it, 150.7 to 150. The tie in roundPercentText
    // goes down to 2, while plainDbText takes -12.25 away from zero to -12.3.
    const Case cases[] = {
        { velk::truncPercentText, 99.9f, "99 %" }, { velk::truncPercentText, -0.5f, "0 %" },
        { velk::plainDbText, 3.0f, "3.0 dB" },     { velk::plainDbText, -12.25f, "-12.3 dB" },
        { velk::hzOffText, 19.9f, "Off" },         { velk::hzOffText, 20.0f, "20 Hz" },
        { velk::hzOffText, 150.7f, "150 Hz" },     { velk::roundPercentText, 2.5f, "2 %" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.fn (c.value, 0), juce::String (c.text)) << c.value;
}

TEST (DrumloEqState, FreshBlobLayoutAndRoundTrip)
{
    DrumloEqProcessor p;
    const auto blob = saveState (p);
    const auto* bytes = static_cast<const uint8_t*> (blob.getData());
    // Header and closing zero take 9 bytes, so this has to hold before the reads below are sure to
    // stay inside the block.
    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
    uint32_t length = 0;
    std::memcpy (&length, bytes + 4, 4);
    EXPECT_EQ (length, blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    const auto text = stateText (blob);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <STATE>"));
    EXPECT_FALSE (text.containsChar ('\n'));
    EXPECT_TRUE (text.contains ("<PARAM id=\"eqIn\" value=\"1.0\"/>"));
    EXPECT_TRUE (text.contains ("<PARAM id=\"hpf\" value=\"16.0\"/>"));
    // Ascending byte order of the IDs: "eqIn" < "filters" < "hfBell" ...
    EXPECT_LT (text.indexOf ("\"eqIn\""), text.indexOf ("\"filters\""));
    EXPECT_LT (text.indexOf ("\"hpf\""), text.indexOf ("\"lfBell\""));

    setParam (p, "lfGain", 6.0f);
    setParam (p, "mode", 1.0f);
    setParam (p, "hmfQ", 2.0f);
    const auto changed = saveState (p);
    // The values are moved away again after the save, so the restore has to bring all three back
    // by itself.
    setParam (p, "lfGain", -3.0f);
    setParam (p, "mode", 0.0f);
    setParam (p, "hmfQ", 0.3f);
    p.setStateInformation (changed.getData(), static_cast<int> (changed.getSize()));
    EXPECT_FLOAT_EQ (getParam (p, "lfGain"), 6.0f);
    EXPECT_FLOAT_EQ (getParam (p, "mode"), 1.0f);
    EXPECT_NEAR (getParam (p, "hmfQ"), 2.0f, 1e-5f);
    EXPECT_EQ (saveState (p), changed);
}

TEST (DrumloEqState, RejectedBlobsChangeNothing)
{
    DrumloEqProcessor p;
    setParam (p, "lfGain", 5.0f);
    // Holds 5 while the processor then moves to 2. A block that is wrongly accepted can therefore
    // show as 5, or as 9 for the one with another root name.
    const auto good = saveState (p);
    setParam (p, "lfGain", 2.0f);

    // Copies good on each call, so the damage done to one block does not carry over to the next.
    auto withByte = [&] (size_t index, uint8_t value) {
        auto b = good;
        static_cast<uint8_t*> (b.getData())[index] = value;
        return b;
    };
    auto withLength = [&] (int32_t length) {
        auto b = good;
        std::memcpy (static_cast<char*> (b.getData()) + 4, &length, 4);
        return b;
    };

    std::vector<juce::MemoryBlock> bad;
    bad.emplace_back (good.getData(), 8);                    // too short
    bad.push_back (withByte (0, 'X'));                       // other marker
    bad.push_back (withLength (0));
    bad.push_back (withLength (-5));
    bad.push_back (withLength (20));                         // cut text no longer parses
    bad.push_back (blobFromText (""));                       // empty text
    bad.push_back (blobFromText ("<STATE><PARAM id=\"lfGain\""));
    // Well-formed text under the wrong root name; its 9.0 would show if only the children were
    // looked at.
    bad.push_back (blobFromText ("<PARAMS><PARAM id=\"lfGain\" value=\"9.0\"/></PARAMS>"));
    // One hundred zero bytes: long enough for a header, but without the marker.
    bad.push_back (juce::MemoryBlock (100, true));

    // The blocks run one after another on the same processor, and lfGain must still read 2 after
    // each.
    for (const auto& b : bad)
    {
        p.setStateInformation (b.getData(), static_cast<int> (b.getSize()));
        EXPECT_FLOAT_EQ (getParam (p, "lfGain"), 2.0f) << "blob of " << b.getSize() << " bytes";
    }
    p.setStateInformation (nullptr, 0);
    EXPECT_FLOAT_EQ (getParam (p, "lfGain"), 2.0f);

    // A length word beyond the data is bounded by it.
    p.setStateInformation (withLength (1 << 30).getData(), static_cast<int> (good.getSize()));
    // The length word claims 2^30 bytes, yet the text is read whole and the 5 saved in good comes
    // back.
    EXPECT_FLOAT_EQ (getParam (p, "lfGain"), 5.0f);
}

TEST (DrumloEqState, CaseOfRootMissingParamsClampingAndCompleteSave)
{
    DrumloEqProcessor p;
    setParam (p, "lfGain", 4.0f);
    setParam (p, "output", 2.0f);

    // Lower-case root accepted; hfGain missing takes its default; output out of range clamps;
    // a non-numeric value takes the default; an unknown id is dropped.
    const auto blob = blobFromText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <state>"
                                    "<PARAM id=\"lfGain\" value=\"-6.0\"/>"
                                    "<PARAM id=\"output\" value=\"99.0\"/>"
                                    "<PARAM id=\"hpf\" value=\"abc\"/>"
                                    "<PARAM id=\"bogus\" value=\"1.0\"/>"
                                    "</state>");
    // Moved off its default before the restore; otherwise the 0 expected below would say nothing
    // about the missing entry.
    setParam (p, "hfGain", 7.0f);
    p.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    EXPECT_FLOAT_EQ (getParam (p, "lfGain"), -6.0f);
    EXPECT_FLOAT_EQ (getParam (p, "output"), 18.0f);
    EXPECT_FLOAT_EQ (getParam (p, "hfGain"), 0.0f);
    EXPECT_FLOAT_EQ (getParam (p, "hpf"), 16.0f);

    const auto text = stateText (saveState (p));
    // The spelling of the root survives into the next save; it is not turned back into upper case.
    EXPECT_TRUE (text.contains ("<state>"));
    EXPECT_FALSE (text.contains ("bogus"));
    EXPECT_TRUE (text.contains ("<PARAM id=\"hfGain\" value=\"0.0\"/>"));
    EXPECT_TRUE (text.contains ("<PARAM id=\"hpf\" value=\"16.0\"/>"));
    EXPECT_FALSE (text.contains ("abc"));
    // Every PARAM that names a parameter carries a value.
    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    int params = 0;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_TRUE (child->hasAttribute ("value")) << child->getStringAttribute ("id");
        ++params;
    }
    // Children of any kind were counted, so a leftover entry such as bogus would make 23 and a
    // missing parameter 21.
    EXPECT_EQ (params, 22);
}

// A ValueTree is a handle to shared nodes. Completing the tree that was passed in would change the
// caller's nodes as well, so the values have to go into a deep copy.
TEST (DrumloEqState, WritingAGivenTreeCompletesACopyAndLeavesTheTreeAlone)
{
    // Plug-ins that save more than their parameters hand their own tree in.
    DrumloEqProcessor p;
    setParam (p, "lfGain", 4.0f);
    juce::ValueTree tree ("STATE");
    // Has no value property, so the 4.0 in the written text can only come from apvts.
    tree.appendChild (juce::ValueTree ("PARAM").setProperty ("id", "lfGain", nullptr), nullptr);
    tree.appendChild (juce::ValueTree ("VIEW").setProperty ("zoom", 2, nullptr), nullptr);

    juce::MemoryBlock block;
    velk::writeState (p.apvts, tree, block);
    EXPECT_FALSE (tree.getChild (0).hasProperty ("value"));
    const auto text = stateText (block);
    EXPECT_TRUE (text.contains ("<PARAM id=\"lfGain\" value=\"4.0\"/>")) << text;
    EXPECT_TRUE (text.contains ("<VIEW zoom=\"2\"/>")) << text;
}

TEST (DrumloEqAudio, LatencyFollowsTheLiveSwitch)
{
    velktest::initialiseJuce();
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        DrumloEqProcessor p;
        velktest::prepare (p, rate, 256);
        const int studio = p.getStudioLatency();
        EXPECT_GT (studio, 0);
        // Preparing sets the latency at once, with no message dispatched.
        EXPECT_EQ (p.getLatencySamples(), studio);

        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        block.clear();

        setParam (p, "live", 1.0f);
        p.processBlock (block, midi);
        velktest::dispatchMessages();
        EXPECT_EQ (p.getLatencySamples(), 0);

        // Three switches are processed before any message is dispatched. What counts is the state
        // left at the end, Studio, and it must be reported because the last value reported was 0.
        setParam (p, "live", 0.0f);
        p.processBlock (block, midi);
        setParam (p, "live", 1.0f);
        p.processBlock (block, midi);
        setParam (p, "live", 0.0f);
        p.processBlock (block, midi);
        velktest::dispatchMessages();
        EXPECT_EQ (p.getLatencySamples(), studio);

        // An empty block sees no switch.
        setParam (p, "live", 1.0f);
        juce::AudioBuffer<float> empty (2, 0);
        p.processBlock (empty, midi);
        EXPECT_FALSE (p.isLiveActive());
    }
}

TEST (DrumloEqAudio, StudioIsTheInputDelayedAndLiveIsTransparent)
{
    velktest::initialiseJuce();
    DrumloEqProcessor p;
    velktest::prepare (p, 48000.0, 512);
    const int latency = p.getStudioLatency();

    // Band-limited input, well inside the half-band filters' pass band.
    const int n = 8192;
    juce::AudioBuffer<float> input (2, n);
    for (int i = 0; i < n; ++i)
    {
        // Frequency and level differ between the channels, so exchanged channels would show.
        input.setSample (0, i, 0.5f * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / 48000.0));
        input.setSample (1, i, 0.3f * std::sin (2.0 * juce::MathConstants<double>::pi * 3100.0 * i / 48000.0));
    }
    auto studio = input;
    velktest::processInBlocks (p, studio, 512);
    double worst = 0.0;
    // Starts at sample 2000 to pass over the start-up and to keep i - latency from going negative,
    // which holds while the Studio latency is at most 2000 samples.
    for (int c = 0; c < 2; ++c)
        for (int i = 2000; i < n; ++i)
            worst = std::max (worst, (double) std::abs (studio.getSample (c, i) - input.getSample (c, i - latency)));
    EXPECT_LT (worst, 2e-3);

    setParam (p, "live", 1.0f);
    // Full-band noise will do here: with flat settings Live adds neither delay nor filtering, so
    // samples are compared at the same index and far more tightly than in Studio.
    auto live = noise (2, 4096);
    const auto original = live;
    velktest::processInBlocks (p, live, 512);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4096; ++i)
            ASSERT_NEAR (live.getSample (c, i), original.getSample (c, i), 1e-6f);
}

TEST (DrumloEqAudio, LongBlocksAreChunkedAndNonFiniteInputRecovers)
{
    velktest::initialiseJuce();
    for (bool live : { false, true })
    {
        DrumloEqProcessor a, b;
        // Both get the same settings before they are prepared, so a difference can only come from
        // the block size.
        for (auto* p : { &a, &b })
        {
            setParam (*p, "live", live ? 1.0f : 0.0f);
            setParam (*p, "lfGain", 6.0f);
            setParam (*p, "filters", 1.0f);
            setParam (*p, "hpf", 80.0f);
            velktest::prepare (*p, 44100.0, 512);
        }
        auto whole = noise (2, 4096 + 1000);
        auto chunked = whole;
        // One call with 5096 samples exceeds the prepared 512. It has to give what b gives for
        // nine blocks of 512 and one of 488, bit for bit.
        velktest::processInBlocks (a, whole, 4096 + 1000);
        velktest::processInBlocks (b, chunked, 512);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < whole.getNumSamples(); ++i)
                ASSERT_EQ (whole.getSample (c, i), chunked.getSample (c, i));

        auto bad = noise (2, 2048);
        // The bad samples hit both channels within the first block, while a carries on with the
        // states of the previous run.
        bad.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
        bad.setSample (1, 11, std::numeric_limits<float>::infinity());
        bad.setSample (0, 12, -std::numeric_limits<float>::infinity());
        velktest::processInBlocks (a, bad, 512);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 2048; ++i)
                ASSERT_TRUE (std::isfinite (bad.getSample (c, i))) << c << " " << i;
        // Looks from the third block of 512 on. Finite output alone could also be silence, so a
        // peak is required.
        float tail = 0.0f;
        for (int i = 1024; i < 2048; ++i)
            tail = std::max (tail, std::abs (bad.getSample (0, i)));
        EXPECT_GT (tail, 0.05f) << "output must recover after bad samples";
    }
}

TEST (DrumloEqAudio, ASwitchToStudioStartsCleanFromWhereTheStudioGlideWasLeft)
{
    // The idle engine does not run: after a second of Live with LF at +12 dB,
    // Studio starts at 0 dB with cleared states and a reset oversampler, just
    // like an instance that has only now been asked for +12 dB.
    velktest::initialiseJuce();
    const auto input = noise (2, 2048, 0.5f, 3);

    DrumloEqProcessor switched, fresh;
    // Live from the start, so the Studio engine is prepared at 0 dB and then does not run before
    // the switch.
    setParam (switched, "live", 1.0f);
    velktest::prepare (switched, 48000.0, 512);
    velktest::prepare (fresh, 48000.0, 512);
    // Has to follow prepare: the Studio glide stays at 0 dB while its target moves to +12.
    setParam (switched, "lfGain", 12.0f);
    auto live = noise (2, 48000, 0.5f, 4);
    velktest::processInBlocks (switched, live, 512);

    setParam (switched, "live", 0.0f);
    // Also after prepare, so fresh glides from 0 to +12 dB over the same samples and the outputs
    // can be equal bit for bit.
    setParam (fresh, "lfGain", 12.0f);
    auto a = input, b = input;
    velktest::processInBlocks (switched, a, 512);
    velktest::processInBlocks (fresh, b, 512);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 2048; ++i)
            ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << c << " " << i;

    // Studio, Live, Studio again: nothing of the first Studio run is heard.
    DrumloEqProcessor again, settled;
    for (auto* p : { &again, &settled })
    {
        // Set before prepare this time, so both start at +12 dB with no glide from 0.
        setParam (*p, "lfGain", 12.0f);
        velktest::prepare (*p, 48000.0, 512);
    }
    auto loud = noise (2, 4096, 0.9f, 5);
    // Fills the Studio states with a loud signal; anything of it that survived the Live stretch
    // would show against settled.
    velktest::processInBlocks (again, loud, 512);
    setParam (again, "live", 1.0f);
    auto quiet = noise (2, 4096, 0.1f, 6);
    velktest::processInBlocks (again, quiet, 512);
    setParam (again, "live", 0.0f);
    auto c = input, d = input;
    velktest::processInBlocks (again, c, 512);
    velktest::processInBlocks (settled, d, 512);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 2048; ++i)
            ASSERT_NEAR (c.getSample (ch, i), d.getSample (ch, i), 1e-5f) << ch << " " << i;
}

TEST (DrumloEqAudio, StudioBlockWiderThanPreparedLeavesTheExtraChannelAlone)
{
    // A host that widens the buses without preparing again: the Studio path
    // must not run channels its oversampler was not built for.
    velktest::initialiseJuce();
    DrumloEqProcessor p;
    // Prepared for one channel; the layout below goes to two with no second prepare.
    velktest::prepare (p, 48000.0, 256, 1);
    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add (juce::AudioChannelSet::stereo());
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (p.setBusesLayout (stereo));

    auto buffer = noise (2, 1024);
    const auto original = buffer;
    velktest::processInBlocks (p, buffer, 256);
    for (int i = 0; i < 1024; ++i)
    {
        ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));
        // Exact equality: the extra channel passes through untouched, with no delay applied
        // either.
        ASSERT_EQ (buffer.getSample (1, i), original.getSample (1, i)) << i;
    }
    EXPECT_NE (buffer.getSample (0, 500), original.getSample (0, 500)) << "channel 0 still runs through the oversampler";
}

TEST (DrumloEqAudio, MonoAndTinyBlocks)
{
    velktest::initialiseJuce();
    DrumloEqProcessor p;
    velktest::prepare (p, 48000.0, 1, 1);
    EXPECT_EQ (p.getMaxBlock(), 1);
    auto buffer = noise (1, 300);
    velktest::processInBlocks (p, buffer, 1);
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));
    // An announced block size of 0 is raised to a limit of 1.
    velktest::prepare (p, 48000.0, 0, 1);
    EXPECT_EQ (p.getMaxBlock(), 1);
}

TEST (DrumloEqAudio, LatencyReportArrivesThroughTheMessageThreadAlone)
{
    velktest::initialiseJuce();
    DrumloEqProcessor p;
    velktest::prepare (p, 48000.0, 256);
    // Makes sure that the 0 expected at the end is a change and not the starting value.
    ASSERT_GT (p.getLatencySamples(), 0);

    juce::AudioBuffer<float> block (2, 256);
    block.clear();
    juce::MidiBuffer midi;
    setParam (p, "live", 1.0f);
    p.processBlock (block, midi);
    EXPECT_GT (p.getLatencySamples(), 0) << "the audio thread reports nothing itself";

    // Only the message loop runs here: the frame's own timer delivers the report.
    const auto deadline = juce::Time::getMillisecondCounter() + 2000;
    // Ends as soon as the report is in; the two-second deadline only bounds a run in which it does
    // not come.
    while (p.getLatencySamples() != 0 && juce::Time::getMillisecondCounter() < deadline)
    {
        // Empties the queue, then the short sleep gives the timer time to fall due again.
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
        juce::Thread::sleep (2);
    }
    EXPECT_EQ (p.getLatencySamples(), 0);
}

TEST (DrumloEqState, RestoredStatesSaveTheSameBytesForAnySetting)
{
    // Host values on the skewed ranges: the restore round trip must not move
    // any saved value by a float step.
    DrumloEqProcessor p;
    // The fixed seed makes a failing round repeatable.
    juce::Random random (17);
    for (int round = 0; round < 200; ++round)
    {
        for (auto* param : p.getParameters())
            param->setValueNotifyingHost (random.nextFloat());
        const auto first = saveState (p);
        // New random values in between make the restore do the work; without them a restore that
        // did nothing would pass.
        for (auto* param : p.getParameters())
            param->setValueNotifyingHost (random.nextFloat());
        p.setStateInformation (first.getData(), static_cast<int> (first.getSize()));
        ASSERT_EQ (saveState (p), first) << "round " << round << ": " << stateText (first);
    }
}

TEST (FrameThreads, ProcessorsDestroyedOffTheMessageThreadWhileItsTimersRun)
{
    // A host thread builds, prepares, switches and destroys processors while
    // the message thread delivers latency reports: no report may reach a
    // processor that is being destroyed, and no timer may outlive its frame.
    // Run under ThreadSanitizer (make tsan) to see the ordering checked.
    velktest::initialiseJuce();
    std::atomic<bool> done { false };
    std::atomic<int> built { 0 };
    // The thread uses locals of this test by reference, so it must be joined before they go out of
    // scope.
    std::thread host ([&] {
        juce::MidiBuffer midi;
        for (int i = 0; i < 150; ++i)
        {
            auto p = std::make_unique<DrumloEqProcessor>();
            p->setRateAndBufferSizeDetails (48000.0, 64);
            p->prepareToPlay (48000.0, 64);
            juce::AudioBuffer<float> buffer (2, 64);
            for (int k = 0; k < 4; ++k)
            {
                // Even i runs through 0, 1, 0, 1 and odd i through the reverse, so processors are
                // destroyed both in Live and in Studio.
                setParam (*p, "live", (float) ((i + k) % 2));
                buffer.clear();
                p->processBlock (buffer, midi);
                // Every tenth processor outlives a poll interval, so a report can be delivered
                // while it exists; the others are destroyed right after their last block.
                if (k == 3 && i % 10 == 0)
                    juce::Thread::sleep (velk::PluginFrame::latencyPollMilliseconds + 5);
            }
            built.fetch_add (1);
        }
        done = true;
    });
    // This thread plays the message thread and keeps delivering until the host thread has
    // finished.
    while (! done)
        velktest::dispatchMessages (1);
    host.join();
    // Gives late timer callbacks a chance to run after all 150 processors are gone.
    velktest::dispatchMessages (50);
    EXPECT_EQ (built.load(), 150);

    // A processor built and switched here still gets its report.
    DrumloEqProcessor p;
    velktest::prepare (p, 48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    setParam (p, "live", 1.0f);
    p.processBlock (buffer, midi);
    // Three poll intervals leave slack for a timer that fires late.
    velktest::dispatchMessages (velk::PluginFrame::latencyPollMilliseconds * 3);
    EXPECT_EQ (p.getLatencySamples(), 0);
}

TEST (DrumloEqState, NonFiniteValuesNeverReachTheEqualizer)
{
    velktest::initialiseJuce();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    // Keeps all parameters at their defaults, which is the state each refused value has to fall
    // back to.
    DrumloEqProcessor reference;
    velktest::prepare (reference, 48000.0, 512);
    auto expected = noise (2, 4096);
    velktest::processInBlocks (reference, expected, 512);

    // The three ways a value gets in: a saved state, text typed for the parameter, and a
    // normalised value from the host.
    for (const char* route : { "restore", "text", "host" })
    {
        SCOPED_TRACE (route);
        DrumloEqProcessor p;
        velktest::prepare (p, 48000.0, 512);
        auto* lfGain = velktest::findParam (p, "lfGain");
        for (const char* bad : { "nan", "inf", "-inf" })
        {
            if (juce::String (route) == "restore")
            {
                const auto blob = blobFromText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <STATE><PARAM id=\"lfGain\" value=\""
                                                + juce::String (bad) + "\"/></STATE>");
                p.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
            }
            else if (juce::String (route) == "text")
                lfGain->setValueNotifyingHost (lfGain->getValueForText (bad));
            else
                lfGain->setValueNotifyingHost (juce::String (bad) == "nan" ? nan : (bad[0] == '-' ? -inf : inf));
            // Infinities go to the default as well; they are not clamped to -17 or 17.
            EXPECT_FLOAT_EQ (getParam (p, "lfGain"), 0.0f);
        }
        // Same seed as expected, so the outputs can be compared exactly, and a trace of a bad
        // value left in a filter or glide would show.
        auto out = noise (2, 4096);
        velktest::processInBlocks (p, out, 512);
        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ (out.getSample (0, i), expected.getSample (0, i)) << i;
        EXPECT_FALSE (stateText (saveState (p)).containsIgnoreCase ("nan"));
    }
}

TEST (DrumloEqState, ResaveOfAGivenLowPassIsByteStable)
{
    DrumloEqProcessor p;
    setParam (p, "lpf", 7751.68262f);
    const auto first = saveState (p);
    auto again = first;
    // Each round restores the block saved by the round before, so a drift of one float step per
    // pass would add up. Moving lpf to 5000 first makes sure the value comes from the block.
    for (int round = 0; round < 3; ++round)
    {
        setParam (p, "lpf", 5000.0f);
        p.setStateInformation (again.getData(), static_cast<int> (again.getSize()));
        again = saveState (p);
        EXPECT_EQ (stateText (again), stateText (first));
    }
}

TEST (DrumloEqAudio, ResultBeyondFloatRangeNeverLeavesNonFiniteOutput)
{
    velktest::initialiseJuce();
    for (bool live : { false, true })
    {
        SCOPED_TRACE (live ? "Live" : "Studio");
        DrumloEqProcessor p;
        setParam (p, "live", live ? 1.0f : 0.0f);
        // +18 dB is a factor of about 7.94, which takes the 1.0e38 samples below to 7.9e38, beyond
        // the float maximum of about 3.4e38.
        setParam (p, "output", 18.0f);
        velktest::prepare (p, 48000.0, 512);
        auto audio = noise (2, 96000, 0.1f);
        // Ten samples of alternating sign in both channels, each finite on input, so a non-finite
        // result can only arise inside the processor.
        for (int i = 1000; i < 1010; ++i)
            for (int c = 0; c < 2; ++c)
                audio.setSample (c, i, i % 2 == 0 ? 1.0e38f : -1.0e38f);
        velktest::processInBlocks (p, audio, 512);
        int nonFinite = 0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                nonFinite += std::isfinite (audio.getSample (c, i)) ? 0 : 1;
        EXPECT_EQ (nonFinite, 0);
        // Measured over the second half, about a second after the burst. Noise of level 0.1 has an
        // RMS of about 0.058 and the output gain makes that about 0.46, so neither silence nor a
        // lost gain would pass.
        EXPECT_GT (audio.getRMSLevel (0, 48000, 48000), 0.1f);
    }
}
