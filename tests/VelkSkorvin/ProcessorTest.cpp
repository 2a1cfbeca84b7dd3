/*
 * Drives the plug-in's processor as a host would and checks its answers, value texts, audio, saved
 * state and clock. The helpers feed it a tone, silence or a state blob, and the tests read the
 * result from the processed buffer, the saved XML or what the engine publishes. Restored notches
 * reach the engine only when audio is next processed, so tests that look for them there call
 * restore and then run a block. Each test gets its own processor, prepared at 48 kHz for blocks of
 * 512, and the expected sample counts and frequencies rest on that rate.
 */
#include "PluginProcessor.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <map>

#include <cmath>

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Plays the same sine into both channels and drops the output, so the only result is what the
// processor has learnt. The phase starts at zero on each call, and the length is cut to whole
// samples: 0.1 s at 48 kHz gives 4800.
void runTone (VelkSkorvinProcessor& p, double f, float amplitude, double seconds, int block = 512)
{
    const double rate = p.getSampleRate();
    juce::AudioBuffer<float> audio (2, (int) (seconds * rate));
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            audio.setSample (c, i, amplitude * (float) std::sin (2.0 * kPi * f * i / rate));
    velktest::processInBlocks (p, audio, block);
}

// Silence in a single block: enough to make the processor take up pending state without giving it
// a tone to detect.
void runBlock (VelkSkorvinProcessor& p, int n = 512)
{
    juce::AudioBuffer<float> audio (2, n);
    audio.clear();
    velktest::processInBlocks (p, audio, n);
}

// Null if the saved blob does not carry JUCE's binary XML header, so a test that doubts this
// checks the pointer first.
std::unique_ptr<juce::XmlElement> savedXml (VelkSkorvinProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
}

// The text must be well-formed XML, since the parse result is dereferenced unchecked. JUCE puts a
// four-byte marker and a four-byte length before the text, which RestoreRules relies on when it
// damages blobs.
juce::MemoryBlock blobOf (const juce::String& xmlText)
{
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), blob);
    return blob;
}

void restore (VelkSkorvinProcessor& p, const juce::MemoryBlock& blob)
{
    p.setStateInformation (blob.getData(), (int) blob.getSize());
}

struct Fixture : ::testing::Test
{
    Fixture()
    {
        velktest::initialiseJuce();
        velktest::prepare (p, 48000.0, 512);
    }
    VelkSkorvinProcessor p;
};

using SkorvinProcessor = Fixture;
} // namespace

TEST_F (SkorvinProcessor, FixedAnswers)
{
    // TEST_F makes a new fixture for each test, so these are the answers of a processor that has
    // not yet run any audio.
    EXPECT_EQ (p.getName(), "VELK SKORVIN");
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getProgramName (0), "");
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_EQ (p.parameters.state.getType().toString(), "PARAMS");

    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool ok;
    };
    // Input and output must match and be mono or stereo: mono to stereo fails for the mismatch,
    // 5.1 to 5.1 for the width.
    for (const auto& c : { Case { Set::mono(), Set::mono(), true }, Case { Set::stereo(), Set::stereo(), true },
                           Case { Set::mono(), Set::stereo(), false }, Case { Set::create5point1(), Set::create5point1(), false } })
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (c.in);
        l.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (l), c.ok) << c.in.getDescription() << " > " << c.out.getDescription();
    }

    // The Live switch changes no latency.
    velktest::setParam (p, "live", 0.0f);
    runBlock (p);
    // A latency change could be reported through the message thread, so messages are dispatched
    // before the latency is read again.
    velktest::dispatchMessages (50);
    EXPECT_EQ (p.getLatencySamples(), 0);
}

TEST_F (SkorvinProcessor, ValueTexts)
{
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    // The pairs sit on the edges of the formatting. 12.5 % shows as 12, not 13. Depth is a
    // positive value shown as a cut. 999.6 rounds up to 1000 but stays in Hz. 9999 keeps two
    // decimals as 10.00 kHz, while 10000 has one, so the choice follows the value before rounding.
    // Output shows a plus sign above zero and none at zero.
    for (const auto& c : { Case { "sensitivity", 0.6f, "60 %" }, Case { "speed", 0.125f, "12 %" },
                           Case { "depth", 18.0f, "-18.0 dB" }, Case { "width", 0.35f, "Q 26.8" },
                           Case { "width", 1.0f, "Q 6.0" }, Case { "release", 20.0f, "20.0 s" },
                           Case { "release", 59.5f, "HOLD" }, Case { "release", 0.5f, "0.5 s" },
                           Case { "lowFreq", 80.0f, "80 Hz" }, Case { "lowFreq", 999.4f, "999 Hz" },
                           Case { "lowFreq", 999.6f, "1000 Hz" }, Case { "highFreq", 9999.0f, "10.00 kHz" },
                           Case { "highFreq", 10000.0f, "10.0 kHz" }, Case { "highFreq", 16000.0f, "16.0 kHz" },
                           Case { "output", -12.0f, "-12.0 dB" }, Case { "output", 3.5f, "+3.5 dB" },
                           Case { "output", 0.0f, "0.0 dB" } })
    {
        auto* param = velktest::findParam (p, c.id);
        ASSERT_NE (param, nullptr) << c.id;
        // getText takes a normalised value, so each number also passes through the parameter's
        // range and back before it is formatted.
        EXPECT_EQ (param->getText (param->convertTo0to1 (c.value), 100), c.text) << c.id << " " << c.value;
    }
    EXPECT_EQ (p.getParameters().size(), 9);
}

TEST_F (SkorvinProcessor, OutputRampsOver50Milliseconds)
{
    // Changed after prepare, so the gain has to travel from 0 dB to +6 dB while the audio runs. A
    // constant input makes each output sample show the gain directly.
    velktest::setParam (p, "output", 6.0f);
    juce::AudioBuffer<float> dc (2, 4800);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (dc.getWritePointer (c), 0.5f, 4800);
    // The ramp lasts 50 ms, or 2400 samples, which is five blocks of 480, so it must carry on from
    // one block to the next.
    velktest::processInBlocks (p, dc, 480);
    const float target = 0.5f * std::pow (10.0f, 6.0f / 20.0f);
    // Index 1199 is the 1200th sample, halfway along. The ramp is linear in gain, not in dB: with
    // a target near 0.998, the value here is about 0.749.
    EXPECT_NEAR (dc.getSample (0, 1199), 0.5f + (target - 0.5f) * 1200.0f / 2400.0f, 1.0e-4f);
    // The last step lands exactly on sample 2400 (index 2399); one sample earlier the gain must
    // still be short of the target.
    EXPECT_LT (dc.getSample (0, 2398), target);
    EXPECT_NEAR (dc.getSample (0, 2399), target, 1.0e-5f);
    EXPECT_NEAR (dc.getSample (1, 4799), target, 1.0e-5f);
}

TEST_F (SkorvinProcessor, NonFiniteInputLeavesNoTrace)
{
    // A notch is installed first, so that the bad samples meet a running filter, whose memory
    // could keep a NaN going indefinitely.
    restore (p, blobOf ("<PARAMS><NOTCHES><N f=\"1000\" d=\"-12\"/></NOTCHES></PARAMS>"));
    runBlock (p);
    juce::AudioBuffer<float> audio (2, 512);
    audio.clear();
    // One kind of bad value in each channel, at different positions, so both channels are put to
    // the test.
    audio.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    audio.setSample (1, 20, std::numeric_limits<float>::infinity());
    velktest::processInBlocks (p, audio, 512);
    runTone (p, 1000.0, 0.1f, 0.1);
    juce::AudioBuffer<float> after (2, 512);
    after.clear();
    after.setSample (0, 0, 0.5f);
    velktest::processInBlocks (p, after, 512);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
        {
            ASSERT_TRUE (std::isfinite (audio.getSample (c, i)));
            ASSERT_TRUE (std::isfinite (after.getSample (c, i)));
        }
    // Finite output alone would also come from a processor that had gone silent. The pulse of 0.5
    // must still come through, and in the very sample it went in.
    EXPECT_GT (std::abs (after.getSample (0, 0)), 0.1f);
}

TEST_F (SkorvinProcessor, DetectedNotchesAreSaved)
{
    auto xml = savedXml (p);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMS");
    // NOTCHES is written even when there are none, and after the parameters.
    auto* last = xml->getChildElement (xml->getNumChildElements() - 1);
    ASSERT_NE (last, nullptr);
    EXPECT_EQ (last->getTagName(), "NOTCHES");
    EXPECT_EQ (last->getNumChildElements(), 0);
    for (auto* e : xml->getChildWithTagNameIterator ("PARAM"))
        EXPECT_TRUE (e->hasAttribute ("value")) << e->getStringAttribute ("id");

    runTone (p, 1500.0, 0.25f, 1.0);
    xml = savedXml (p);
    auto* notches = xml->getChildByName ("NOTCHES");
    ASSERT_NE (notches, nullptr);
    ASSERT_EQ (notches->getNumChildElements(), 1);
    auto* n = notches->getChildElement (0);
    EXPECT_EQ (n->getTagName(), "N");
    EXPECT_NEAR (n->getDoubleAttribute ("f"), 1500.0, 3.0);
    EXPECT_LT (n->getDoubleAttribute ("d"), -6.0);
    // The published depth is a float. Comparing it as a double demands that the saved text keep
    // every digit needed to get the same float back.
    EXPECT_DOUBLE_EQ (n->getDoubleAttribute ("d"), (double) p.engine.publishedNotch (0).depth);
}

TEST_F (SkorvinProcessor, RestoredNotchesInstallAtTheNextBlock)
{
    // Depth is raised to 18 so that neither -9 nor -12 is limited by it. The second entry is
    // called X, yet it counts as a notch: children of NOTCHES are taken whatever their tag.
    restore (p, blobOf ("<PARAMS><PARAM id=\"depth\" value=\"18\"/>"
                        "<NOTCHES><N f=\"1000\" d=\"-9\"/><X f=\"5000\" d=\"-12\"/></NOTCHES></PARAMS>"));
    EXPECT_EQ (p.engine.publishedCount(), 0);

    // Saved before any audio ran: the notches waiting to be installed.
    {
        auto xml = savedXml (p);
        auto* notches = xml->getChildByName ("NOTCHES");
        ASSERT_EQ (notches->getNumChildElements(), 2);
        EXPECT_EQ (notches->getChildElement (1)->getDoubleAttribute ("f"), 5000.0);
        EXPECT_EQ (notches->getChildElement (1)->getDoubleAttribute ("d"), -12.0);
    }

    runBlock (p);
    ASSERT_EQ (p.engine.publishedCount(), 2);
    EXPECT_EQ (p.engine.publishedNotch (0).frequency, 1000.0);
    EXPECT_EQ (p.engine.publishedNotch (0).depth, -9.0f);
    EXPECT_EQ (p.engine.publishedNotch (1).frequency, 5000.0);
    EXPECT_EQ (p.engine.publishedNotch (1).depth, -12.0f);

    // They cut as saved: the 5 kHz sine comes out 12 dB down (frozen, so
    // the sine itself deepens nothing).
    velktest::setParam (p, "live", 0.0f);
    const double rate = p.getSampleRate();
    juce::AudioBuffer<float> tone (2, 9600);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            tone.setSample (c, i, 0.01f * (float) std::sin (2.0 * kPi * 5000.0 * i / rate));
    velktest::processInBlocks (p, tone, 512);
    // Only the second half is measured, after the filters have settled. Its 4800 samples hold 500
    // whole cycles of 5 kHz, so the RMS of the uncut sine is exactly 0.01 over root two.
    const double level = 20.0 * std::log10 (tone.getRMSLevel (0, 4800, 4800) / (0.01 / std::sqrt (2.0)));
    EXPECT_NEAR (level, -12.0, 0.15);

    // Saving again gives the same bytes as saving that state once more.
    juce::MemoryBlock a, b;
    p.getStateInformation (a);
    restore (p, a);
    p.getStateInformation (b);
    // No block runs between the restore and the second save, so b is written from notches still
    // waiting and a from installed ones. Both must serialise alike.
    EXPECT_EQ (a, b);
}

TEST_F (SkorvinProcessor, RestoreRules)
{
    const auto withNotch = blobOf ("<PARAMS><NOTCHES><N f=\"1000\" d=\"-9\"/></NOTCHES></PARAMS>");
    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
        int notches;          // installed after the next block, -1: unchanged (1)
        bool paramsChange;
    };
    juce::MemoryBlock foreignMarker = withNotch;
    static_cast<char*> (foreignMarker.getData())[0] = 'X';
    juce::MemoryBlock zeroLength = withNotch;
    // Bytes 4 to 7 hold the length of the text; the marker before them stays valid.
    std::memset (static_cast<char*> (zeroLength.getData()) + 4, 0, 4);

    juce::String many = "<PARAMS><NOTCHES>";
    // Twenty notches from 300 to 4100 Hz, 200 Hz apart, of which 16 are kept.
    for (int k = 0; k < 20; ++k)
        many << "<N f=\"" << (300 + 200 * k) << "\" d=\"-6\"/>";
    many << "</NOTCHES></PARAMS>";

    std::vector<Case> cases;
    // The cases with -1 are refused whole and leave the earlier notch in place, whereas a readable
    // state without NOTCHES removes it. Parameters are taken only from a PARAMS root, and one that
    // the state does not mention keeps its value, as in the case with more than 16 notches.
    cases.push_back ({ "lower-case notches", blobOf ("<PARAMS><PARAM id=\"speed\" value=\"0.9\"/><notches><N f=\"900\" d=\"-6\"/><N f=\"3000\" d=\"-6\"/></notches></PARAMS>"), 2, true });
    cases.push_back ({ "other root: notches only", blobOf ("<OTHER><PARAM id=\"speed\" value=\"0.9\"/><NOTCHES><N f=\"900\" d=\"-6\"/></NOTCHES></OTHER>"), 1, false });
    cases.push_back ({ "no NOTCHES clears", blobOf ("<PARAMS><PARAM id=\"speed\" value=\"0.9\"/></PARAMS>"), 0, true });
    cases.push_back ({ "more than 16", blobOf (many), 16, false });
    cases.push_back ({ "short", juce::MemoryBlock (withNotch.getData(), 8), -1, false });
    cases.push_back ({ "foreign marker", foreignMarker, -1, false });
    cases.push_back ({ "zero length word", zeroLength, -1, false });
    // Marker and length are in order here, so the refusal has to come from the XML parser. The 14
    // bytes are the header, four characters and two nulls, one written out and one from the
    // literal.
    cases.push_back ({ "unparsable", [] { juce::MemoryBlock b; b.append ("VC2!\x05\x00\x00\x00<a><\0", 14); return b; }(), -1, false });

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Back to one notch and a speed of 0.5 before each case, so nothing carries over from the
        // one before.
        restore (p, withNotch);
        velktest::setParam (p, "speed", 0.5f);
        runBlock (p);
        ASSERT_EQ (p.engine.publishedCount(), 1);

        restore (p, c.blob);
        runBlock (p);
        EXPECT_EQ (p.engine.publishedCount(), c.notches < 0 ? 1 : c.notches);
        EXPECT_EQ (velktest::getParam (p, "speed") != 0.5f, c.paramsChange);
    }
}

// A state laden with another plug-in's values and repeats: the first of each
// own value and the first NOTCHES are restored, and the next save holds one
// PARAM per parameter and one NOTCHES.
TEST_F (SkorvinProcessor, ForeignAndRepeatedValuesAreDroppedAndTheNotchesKept)
{
    velktest::setParam (p, "speed", 0.5f);
    restore (p, blobOf ("<PARAMS><PARAM id=\"bandGain1\" value=\"3\"/><PARAM id=\"speed\" value=\"0.9\"/>"
                        "<NOTCHES><N f=\"900\" d=\"-6\"/></NOTCHES><PARAM id=\"speed\" value=\"0.1\"/>"
                        "<NOTCHES><N f=\"2000\" d=\"-6\"/><N f=\"3000\" d=\"-6\"/></NOTCHES></PARAMS>"));
    runBlock (p);
    EXPECT_EQ (p.engine.publishedCount(), 1);
    EXPECT_FLOAT_EQ (velktest::getParam (p, "speed"), 0.9f);

    const auto xml = savedXml (p);
    ASSERT_NE (xml, nullptr);
    std::map<juce::String, int> seen;
    // NOTCHES has no id, so its key ends in a space.
    for (auto* e : xml->getChildIterator())
        ++seen[e->getTagName() + " " + e->getStringAttribute ("id")];
    // Uses count because operator[] would add the key and upset the size checked below: nine
    // parameters and one NOTCHES make ten.
    EXPECT_EQ (seen.count ("PARAM bandGain1"), 0u);
    EXPECT_EQ (seen["PARAM speed"], 1);
    EXPECT_EQ (seen["NOTCHES "], 1);
    EXPECT_EQ ((int) seen.size(), (int) p.getParameters().size() + 1);
}

TEST_F (SkorvinProcessor, RestoredValuesAreClampedAndQualified)
{
    velktest::setParam (p, "depth", 12.0f);
    // The root is not PARAMS, so depth stays at 12 and limits the restored cut. The entries try a
    // missing frequency, one above the range, a depth that is no number, and the two sides of the
    // 0.2 dB threshold.
    restore (p, blobOf ("<OTHER><NOTCHES><N d=\"-6\"/><N f=\"30000\" d=\"-40\"/><N f=\"2000\" d=\"nan\"/>"
                        "<N f=\"3000\" d=\"-0.2\"/><N f=\"4000\" d=\"-0.21\"/></NOTCHES></OTHER>"));
    runBlock (p);
    EXPECT_EQ (p.engine.publishedNotch (0).frequency, 20.0);
    // The limit is 0.45 of the sample rate, 21600 Hz here. The cast through float matches the
    // precision in which the value is kept.
    EXPECT_EQ (p.engine.publishedNotch (1).frequency, (double) (float) (0.45 * 48000.0));
    EXPECT_EQ (p.engine.publishedNotch (1).depth, -12.0f);
    EXPECT_EQ (p.engine.publishedNotch (2).frequency, 0.0);  // depth 0: freed at once
    // The count takes in the empty slot 2 as well, so it is one more than the three notches saved
    // below.
    EXPECT_EQ (p.engine.publishedCount(), 4);

    const auto xml = savedXml (p);
    auto* notches = xml->getChildByName ("NOTCHES");
    ASSERT_EQ (notches->getNumChildElements(), 3);
    // The third saved entry is the one at -0.21 dB; the one at -0.2 dB is not kept.
    EXPECT_EQ (notches->getChildElement (2)->getDoubleAttribute ("f"), 4000.0);
}

TEST_F (SkorvinProcessor, ResetClearsNotchesEvenWhenFrozen)
{
    runTone (p, 2000.0, 0.25f, 0.5);
    ASSERT_GT (p.engine.publishedCount(), 0);
    velktest::setParam (p, "live", 0.0f);
    // A request only: the next processed block carries it out and lowers the flag, frozen or not.
    p.resetRequested.store (true);
    runBlock (p);
    EXPECT_EQ (p.engine.publishedCount(), 0);
    EXPECT_EQ (p.engine.detections(), 0);
    EXPECT_FALSE (p.resetRequested.load());
}

TEST_F (SkorvinProcessor, OddBlocksAdvanceTheClockInRuns)
{
    // Longer than the 512 prepared for. The clock must still advance by exactly 1000 samples,
    // about 20.8 ms, not by a whole number of blocks.
    runBlock (p, 1000);
    EXPECT_DOUBLE_EQ (p.engine.clock(), 1000.0 / 48000.0);
    juce::AudioBuffer<float> empty (0, 256);
    juce::MidiBuffer midi;
    // A buffer without channels claims 256 samples but must not move the clock.
    p.processBlock (empty, midi);
    EXPECT_DOUBLE_EQ (p.engine.clock(), 1000.0 / 48000.0);
}
