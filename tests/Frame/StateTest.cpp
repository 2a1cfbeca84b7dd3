// Bad values and bad data in the shared frame: non-finite parameter values,
// deeply nested state, and the fixed point that makes a re-save byte-stable.

#include "frame/PluginFrame.h"
#include "params/ParamHelpers.h"
#include "params/UnitTexts.h"
#include "state/StateText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include <sys/resource.h>

namespace
{
class TestFrame final : public velk::PluginFrame
{
public:
    explicit TestFrame (Layout layout)
        : velk::PluginFrame ("Test", juce::AudioChannelSet::stereo(), std::move (layout))
    {
    }

    void prepareToPlay (double, int) override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
};

// The tests lean on these defaults and limits: gain falls back to 0 dB and clamps at 18, freq
// stays at 100 when a restore is refused, and mode starts at item 1, so both 0 and 2 show a real
// change. Each call builds a new layout, because a frame takes its layout over.
velk::PluginFrame::Layout smallLayout()
{
    velk::PluginFrame::Layout layout;
    velk::addFloat (layout, "freq", "Freq", velk::geometricRange (30.0f, 450.0f), 100.0f, velk::hz, "Hz");
    velk::addFloat (layout, "gain", "Gain", juce::NormalisableRange<float> (-18.0f, 18.0f, 0.1f), 0.0f, velk::db, "dB");
    velk::addBool (layout, "live", "Live Mode", false, velk::liveText);
    velk::addChoice (layout, "mode", "Mode", { "A", "B", "C" }, 1);
    return layout;
}

// Builds a state blob through JUCE's own writer, with one value replaced by the given text,
// unaltered. With gain as "nan" the blob holds freq 200, the bad gain and live 1, so the good
// entries show whether a bad one spoils its neighbours. There is no entry for mode.
juce::MemoryBlock blobWith (const juce::String& id, const juce::String& value)
{
    juce::XmlElement root ("STATE");
    for (const juce::String name : { "freq", "gain", "live" })
    {
        auto* e = root.createNewChildElement ("PARAM");
        e->setAttribute ("id", name);
        e->setAttribute ("value", name == id ? value : juce::String (name == "freq" ? 200.0 : 1.0));
    }
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (root, blob);
    return blob;
}

// Reads the parameter in its real unit, not the 0 to 1 value a host sees. The id must exist in the
// layout: an unknown one gives a null pointer, which is dereferenced here.
float raw (velk::PluginFrame& frame, const char* id)
{
    return frame.apvts.getRawParameterValue (id)->load();
}

// 1e999 is written as a number but is beyond even a double, whose limit is about 1.8e308, so a
// parser that saturates turns it into infinity.
const char* const badTexts[] = { "nan", "inf", "-inf", "NaN dB", "1e999", "-1e999" };
} // namespace

TEST (FrameBadValues, NonFiniteRestoredValueSetsTheDefault)
{
    for (const char* bad : badTexts)
    {
        SCOPED_TRACE (bad);
        TestFrame frame (smallLayout());
        const auto blob = blobWith ("gain", bad);
        // The restore as a whole must succeed: freq and live are still usable, so the bad gain
        // falls back alone.
        ASSERT_TRUE (velk::restoreState (frame.apvts, blob.getData(), (int) blob.getSize()));
        EXPECT_FLOAT_EQ (raw (frame, "gain"), 0.0f);
        EXPECT_NEAR (raw (frame, "freq"), 200.0f, 1.0e-3f);

        juce::MemoryBlock saved;
        frame.getStateInformation (saved);
        const auto text = saved.toString();
        EXPECT_FALSE (text.containsIgnoreCase ("nan") || text.containsIgnoreCase ("inf")) << text;
    }

    // A finite value beyond float range is out of range, not bad: it clamps.
    TestFrame frame (smallLayout());
    // 1e39 fits a double but not a float, whose limit is about 3.4e38. Narrowing it before the
    // clamp would make it infinite, and the result would be the default 0 instead of 18.
    const auto blob = blobWith ("gain", "1e39");
    velk::restoreState (frame.apvts, blob.getData(), (int) blob.getSize());
    EXPECT_FLOAT_EQ (raw (frame, "gain"), 18.0f);
}

TEST (FrameBadValues, NonFiniteTextOrHostValueChangesNothing)
{
    TestFrame frame (smallLayout());
    auto* gain = frame.apvts.getParameter ("gain");
    auto* freq = frame.apvts.getParameter ("freq");
    gain->setValueNotifyingHost (gain->convertTo0to1 (6.0f));
    freq->setValueNotifyingHost (freq->convertTo0to1 (250.0f));
    const float gainBefore = raw (frame, "gain"), freqBefore = raw (frame, "freq");

    auto* live = frame.apvts.getParameter ("live");
    live->setValueNotifyingHost (1.0f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const float host : { nan, inf, -inf })
    {
        gain->setValueNotifyingHost (host);
        // freq gets the two halves of setValueNotifyingHost one by one. The listener message
        // carries the bad value itself, so it is not enough for setValue to ignore it: the value
        // that raw reads has to be guarded there too.
        freq->setValue (host);
        freq->sendValueChangedMessageToListeners (host);
        live->setValueNotifyingHost (host);
    }
    EXPECT_FLOAT_EQ (raw (frame, "gain"), gainBefore);
    EXPECT_FLOAT_EQ (raw (frame, "freq"), freqBefore);
    EXPECT_FLOAT_EQ (raw (frame, "live"), 1.0f);
    EXPECT_EQ (live->getText (nan, 0), "Live (0 ms)");

    // A selector ignores NaN (an infinity clamps to an end item, as any
    // out-of-range host value) and a text that names no item.
    auto* mode = frame.apvts.getParameter ("mode");
    // Item 2 of three is 1.0 on the 0 to 1 scale. It is neither the default nor the first item, so
    // a fallback to either would be seen.
    mode->setValueNotifyingHost (mode->convertTo0to1 (2.0f));
    mode->setValueNotifyingHost (nan);
    EXPECT_FLOAT_EQ (raw (frame, "mode"), 2.0f);
    EXPECT_EQ (mode->getText (nan, 0), "C");
    // No item is called D, so the lookup has to answer with the current value, and setting that
    // leaves item 2. The text A then shows that a real name still selects.
    mode->setValueNotifyingHost (mode->getValueForText ("D"));
    EXPECT_FLOAT_EQ (raw (frame, "mode"), 2.0f);
    mode->setValueNotifyingHost (mode->getValueForText ("A"));
    EXPECT_FLOAT_EQ (raw (frame, "mode"), 0.0f);
    EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (mode), nullptr);
    EXPECT_TRUE (std::isfinite (gain->getValue()));

    for (const char* text : { "nan", "inf", "-inf", "NaN dB", "abc", "", "1e999" })
    {
        SCOPED_TRACE (text);
        // An unreadable text answers with the parameter's present 0 to 1 value, about 0.667 for 6
        // dB in a range of -18 to 18, so a host that sets the answer changes nothing.
        EXPECT_FLOAT_EQ (gain->getValueForText (text), gain->getValue());
        gain->setValueNotifyingHost (gain->getValueForText (text));
        EXPECT_FLOAT_EQ (raw (frame, "gain"), gainBefore);
    }
    // Numbers still parse, with or without a unit.
    EXPECT_FLOAT_EQ (gain->convertFrom0to1 (gain->getValueForText (" -3.5 dB")), -3.5f);
    EXPECT_FLOAT_EQ (gain->convertFrom0to1 (gain->getValueForText ("+40")), 18.0f);
    EXPECT_NEAR (freq->convertFrom0to1 (freq->getValueForText ("120 Hz")), 120.0f, 1.0e-3f);

    // A host asking for the text of a bad value reads the current one.
    EXPECT_EQ (gain->getText (nan, 0), "+6.0 dB");
}

// The finite inputs matter as much as NaN: 1e30 is far beyond a 64-bit integer, and 3e38 is so
// near the float limit of about 3.4e38 that scaling it in float would give infinity.
TEST (FrameBadValues, TextsNeverPrintNanOrAnOverflowedInteger)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    using Text = juce::String (*) (float, int);
    const Text texts[] = { velk::hz, velk::db, velk::signedPercentText, velk::twoDecimalText, velk::pct,
                           velk::one, velk::truncPercentText, velk::plainDbText, velk::hzOffText };
    for (const auto text : texts)
        for (const float v : { nan, inf, -inf, 1.0e30f, -1.0e30f, 3.0e38f })
        {
            const auto s = text (v, 0);
            EXPECT_FALSE (s.containsIgnoreCase ("nan") || s.containsIgnoreCase ("inf")) << s;
            // 922337 begins the largest 64-bit integer and -2147483648 is the smallest 32-bit one,
            // the values an unguarded conversion tends to leave behind.
            EXPECT_FALSE (s.contains ("922337") || s.contains ("-2147483648")) << s;
        }
    EXPECT_EQ (velk::fixed (nan, 1), "0.0");
    EXPECT_EQ (velk::wholeText (1.0e20), "1e+20");
    EXPECT_EQ (velk::wholeText (-42.0), "-42");
}

TEST (FrameBadData, DeepNestingIsRefused)
{
    // 100,000 levels would overflow the stack of a parser that recurses.
    juce::MemoryOutputStream text;
    text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <STATE>";
    for (int i = 0; i < 100000; ++i)
        text << "<a>";
    for (int i = 0; i < 100000; ++i)
        text << "</a>";
    text << "</STATE>";
    juce::MemoryBlock blob;
    {
        // The block scope matters: the stream lets the blob grow ahead of what is written and
        // trims it to the true size when destroyed, so blob.getSize() is right only after the
        // closing brace.
        juce::MemoryOutputStream out (blob, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) text.getDataSize());
        out.write (text.getData(), text.getDataSize());
        out.writeByte (0);
    }

    TestFrame frame (smallLayout());
    EXPECT_FALSE (velk::readState ("STATE", blob.getData(), (int) blob.getSize()).isValid());
    frame.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_NEAR (raw (frame, "freq"), 100.0f, 1.0e-3f);

    // The root is level 1; comments, CDATA and quoted values hold no elements.
    const auto nested = [] (int levels, const std::string& inner)
    {
        // levels is the depth at which inner ends up: nested (3, inner) writes two opening tags,
        // inner and two end tags, so the elements directly in inner sit at level 3.
        std::string s;
        for (int i = 1; i < levels; ++i)
            s += "<a>";
        s += inner;
        for (int i = 1; i < levels; ++i)
            s += "</a>";
        return s;
    };
    struct Depth
    {
        std::string xml;
        bool parses;
    };
    // The limit is tried from both sides, at maxDepth and one beyond. Siblings add no depth, nor
    // do tags inside a comment, CDATA or a quoted value. A quoted value may hold a greater-than
    // sign but not a less-than sign, as XML rules, and the last text is refused because its
    // elements are never closed.
    const Depth cases[] = {
        { nested (velk::state::maxDepth, "<P id=\"a\" value=\"1\"/><P/>"), true },
        { nested (velk::state::maxDepth + 1, "<P/>"), false },
        { nested (velk::state::maxDepth, "<P v=\"/>\"><!-- <a><b><c> --><![CDATA[<a><b>]]></P>"), true },
        { "<?xml version=\"1.0\"?> " + nested (velk::state::maxDepth, "<P a='<x>'></P>"), false },
        { nested (velk::state::maxDepth, "<P a='x>'></P><P></P>"), true },
        { "<a><b><c><d>", false },
    };
    for (const auto& c : cases)
    {
        velk::state::Element root;
        std::string problem;
        EXPECT_EQ (velk::state::parse (c.xml, root, problem), c.parses) << c.xml << "\n" << problem;
    }
}

// Saving, restoring and saving again gives the same bytes: every saved value
// is one that restoring leaves where it is. Checked through the tree itself
// over the float values at both ends of each range and a dense random sample.
TEST (FrameResave, SavedValuesAreFixedPointsOfTheRestore)
{
    const juce::NormalisableRange<float> ranges[] = {
        velk::geometricRange (0.1f, 3.5f),        velk::geometricRange (10.0f, 1000.0f),
        velk::geometricRange (1000.0f, 22000.0f), velk::geometricRange (1500.0f, 16000.0f),
        velk::geometricRange (16.0f, 350.0f),     velk::geometricRange (200.0f, 2500.0f),
        velk::geometricRange (30.0f, 450.0f),     velk::geometricRange (3000.0f, 22000.0f),
        velk::geometricRange (600.0f, 7000.0f),   { -18.0f, 18.0f, 0.1f },
        { 1.0f, 7.0f, 0.01f },                    { 0.0f, 100.0f, 1.0f },
    };
    juce::Random random (5);
    for (const auto& range : ranges)
    {
        SCOPED_TRACE (testing::Message() << range.start << ".." << range.end);
        velk::PluginFrame::Layout layout;
        velk::addFloat (layout, "x", "X", range, range.start, velk::one);
        velk::addBool (layout, "live", "Live Mode", false, velk::liveText);
        TestFrame frame (std::move (layout));
        auto& param = *frame.apvts.getParameter ("x");
        auto& value = *frame.apvts.getRawParameterValue ("x");

        // Replaces the whole state with one entry for x and returns where the parameter landed,
        // which need not be v: it may be clamped or snapped to a step. Going through double costs
        // nothing, as every float is exact in it.
        auto restore = [&] (float v)
        {
            juce::ValueTree tree ("STATE");
            juce::ValueTree child ("PARAM");
            child.setProperty ("id", "x", nullptr);
            child.setProperty ("value", static_cast<double> (v), nullptr);
            tree.appendChild (child, nullptr);
            frame.apvts.replaceState (tree);
            return value.load();
        };

        std::vector<float> values;
        // Walks inwards from both ends one float at a time, 4000 values each. At 30, neighbouring
        // floats lie about 1.9e-6 apart, so this covers only about 0.008 there; the random values
        // below fill the space between.
        for (float lo = range.start, hi = range.end; values.size() < 8000;)
        {
            values.push_back (lo);
            values.push_back (hi);
            lo = std::nextafter (lo, range.end);
            hi = std::nextafter (hi, range.start);
        }
        for (int i = 0; i < 20000; ++i)
            values.push_back (range.convertFrom0to1 (random.nextFloat()));
        values.push_back (7751.68262f);

        int moved = 0;
        for (const float v : values)
        {
            const float current = restore (v);
            const float saved = velk::savedStateValue (param, current);
            // Restore it from elsewhere, so the tree cannot skip an unchanged value.
            restore (saved == range.start ? range.end : range.start);
            const float back = restore (saved);
            if (back != saved || velk::savedStateValue (param, back) != saved)
                ++moved;
            // saved may lie at most 64 float steps from current. Aiming one past the end keeps the
            // step from being zero at the top: at 22000 the next float is about 0.002 away, which
            // allows about 0.125.
            EXPECT_LE (std::abs (saved - current), 64.0f * (std::nextafter (current, range.end + 1.0f) - current));
        }
        EXPECT_EQ (moved, 0);
    }
}

// The whole blob: save, restore, save again; and once more.
TEST (FrameResave, ResaveIsByteStable)
{
    velk::PluginFrame::Layout layout;
    velk::addFloat (layout, "lpf", "LPF", velk::geometricRange (3000.0f, 22000.0f), 22000.0f, velk::hz);
    velk::addFloat (layout, "q", "Q", velk::geometricRange (0.1f, 3.5f), 0.7f, velk::twoDecimalText);
    velk::addBool (layout, "live", "Live Mode", false, velk::liveText);
    TestFrame a (std::move (layout));
    auto* lpf = a.apvts.getParameter ("lpf");
    lpf->setValueNotifyingHost (lpf->convertTo0to1 (7751.68262f));

    juce::MemoryBlock first;
    a.getStateInformation (first);
    juce::MemoryBlock previous = first;
    for (int round = 0; round < 3; ++round)
    {
        // Both parameters are moved away first, so what is saved next has to come from the
        // restored blob.
        a.apvts.getParameter ("q")->setValueNotifyingHost (0.9f);
        lpf->setValueNotifyingHost (0.1f);
        a.setStateInformation (previous.getData(), (int) previous.getSize());
        juce::MemoryBlock next;
        a.getStateInformation (next);
        EXPECT_EQ (next.toString(), first.toString());
        previous = next;
    }
}

namespace
{
// Wraps raw bytes as a state blob without an XML writer, which would not produce the malformed
// texts the tests below need.
juce::MemoryBlock blobOfText (const std::string& xml)
{
    juce::MemoryBlock blob;
    juce::MemoryOutputStream out (blob, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) xml.size() + 1);
    out.write (xml.data(), xml.size());
    out.writeByte (0);
    return blob;
}

const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

// Strips the two leading ints, 8 bytes, and the closing zero byte, 9 in all, leaving the bare XML:
// a blob of 109 bytes yields the 100 bytes from offset 8. The result can be parsed directly or
// handed to blobOfText again.
std::string savedText (velk::PluginFrame& frame)
{
    juce::MemoryBlock saved;
    frame.getStateInformation (saved);
    return juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8, (int) saved.getSize() - 9).toStdString();
}
} // namespace

// What counts as a number in a restored value: decimal only. Anything else
// leaves the parameter at its default (0 dB), as a missing value does.
TEST (FrameBadValues, OnlyDecimalTextsAreNumbers)
{
    struct Case
    {
        const char* text;
        float gain;
    };
    // A general C parser would accept several of these: hexadecimal, infinity, and the leading 3
    // of 3abc. A unit is refused here too, though the same parameter takes -3.5 dB when it is
    // typed as text.
    const Case cases[] = {
        { "3", 3.0f },    { " 3.5 ", 3.5f },  { "+3", 3.0f },    { "-2.5e0", -2.5f }, { ".5", 0.5f },
        { "5.", 5.0f },   { "1E1", 10.0f },   { "0x3", 0.0f },   { "3abc", 0.0f },    { "3 dB", 0.0f },
        { "", 0.0f },     { "1,5", 0.0f },    { "e3", 0.0f },    { "1e", 0.0f },      { "--1", 0.0f },
        { "infinity", 0.0f }, { "0x1p3", 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        TestFrame frame (smallLayout());
        auto* gain = frame.apvts.getParameter ("gain");
        // Gain starts at 9, so an expected 0 can only mean that the default was set, and not that
        // the value was left alone.
        gain->setValueNotifyingHost (gain->convertTo0to1 (9.0f));
        const auto blob = blobWith ("gain", c.text);
        ASSERT_TRUE (velk::restoreState (frame.apvts, blob.getData(), (int) blob.getSize()));
        EXPECT_FLOAT_EQ (raw (frame, "gain"), c.gain);
        EXPECT_NEAR (raw (frame, "freq"), 200.0f, 1.0e-3f);
    }
}

// The rules of the text itself: each of these is ignored whole, every
// parameter keeping its value.
TEST (FrameBadData, TextsOutsideTheRulesChangeNothing)
{
    // This entry would set gain to 6 if a text were applied up to its fault. Gain still being 0
    // shows that nothing is applied before the whole text has passed.
    const std::string good = "<PARAM id=\"gain\" value=\"6.0\"/>";
    // The last three are well formed but hold nothing the frame can use. Ids are case sensitive,
    // so Gain is not gain. In the final text the first gain entry is unreadable and the good one
    // after it does not stand in, because only the first entry for an id counts.
    const std::string cases[] = {
        decl + "<STATE>" + good + "<!-- \xff -->" + "</STATE>",          // no UTF-8, even in a comment
        decl + "<STATE>" + good + "<PARAM id=\"x\xc0\xaf\"/></STATE>",   // an overlong form
        decl + "<STATE>" + good + "<PARAM id=\"\xed\xa0\x80\"/></STATE>", // a surrogate
        decl + "<STATE>" + good + "<PARAM id=\"a\" value=\"&#xD800;\"/></STATE>",
        decl + "<STATE>" + good + "<PARAM id=\"live\" value=\"1\"></STATE>",  // an end tag that closes another
        decl + "<STATE>" + good + "<PARAM id=live value=1/></STATE>",
        decl + "<OTHER>" + good + "</OTHER>",
        "\xef\xbb\xbf" + decl + "<STATE>" + good + "</STATE>",  // a byte-order mark
        // Nothing usable of the frame's own: not its state.
        decl + "<STATE/>",
        decl + "<STATE><PARAM id=\"volume\" value=\"6.0\"/><PARAM id=\"Gain\" value=\"6.0\"/></STATE>",
        decl + "<STATE><PARAM id=\"gain\" value=\"abc\"/><PARAM id=\"gain\" value=\"6.0\"/></STATE>",
    };
    for (const auto& text : cases)
    {
        SCOPED_TRACE (text);
        TestFrame frame (smallLayout());
        const auto blob = blobOfText (text);
        EXPECT_FALSE (velk::restoreState (frame.apvts, blob.getData(), (int) blob.getSize()));
        EXPECT_FLOAT_EQ (raw (frame, "gain"), 0.0f);
    }
}

// A restore keeps one PARAM per parameter of the frame: the first of each,
// nothing foreign, nothing else. The next save holds exactly those.
TEST (FrameState, KeepsOnlyItsOwnParametersOneEach)
{
    // Two entries disagree for gain and two for live, so the result shows which of them won.
    // Others have a foreign id, no id, or an id that differs in case only; mode comes in a
    // lower-case tag, which still counts.
    const std::string text = decl + "<STATE foreign=\"1\"><PARAM id=\"bandGain3\" value=\"4.0\"/>"
                           "<PARAM id=\"gain\" value=\"5.0\"/><VIEW zoom=\"2\"/><PARAM value=\"1.0\"/>"
                           "<PARAM id=\"gain\" value=\"7.0\"/><PARAM id=\"live\" value=\"1.0\"/>"
                           "<param id=\"mode\" value=\"2.0\"/><PARAM id=\"live\" value=\"0.0\"/>"
                           "<PARAM id=\"freq\" value=\"120.0\"/><PARAM id=\"Gain\" value=\"3.0\"/></STATE>";
    TestFrame frame (smallLayout());
    const auto blob = blobOfText (text);
    ASSERT_TRUE (velk::restoreState (frame.apvts, blob.getData(), (int) blob.getSize()));
    EXPECT_FLOAT_EQ (raw (frame, "gain"), 5.0f);
    EXPECT_FLOAT_EQ (raw (frame, "live"), 1.0f);
    EXPECT_FLOAT_EQ (raw (frame, "mode"), 2.0f);
    EXPECT_NEAR (raw (frame, "freq"), 120.0f, 1.0e-3f);

    const auto saved = savedText (frame);
    velk::state::Element root;
    std::string problem;
    ASSERT_TRUE (velk::state::parse (saved, root, problem)) << problem;
    EXPECT_TRUE (root.attributes.empty());
    std::vector<std::string> entries;
    for (const auto& child : root.children)
        entries.push_back (child.tag + " " + *child.attribute ("id"));
    // Entries keep the order and the tag spelling they were read with, hence the lower-case param
    // for mode.
    EXPECT_EQ (entries, (std::vector<std::string> { "PARAM gain", "PARAM live", "param mode", "PARAM freq" }));
    EXPECT_EQ (*root.children[0].attribute ("value"), "5.0");

    // Saved, restored into a fresh frame and saved again: the same text.
    TestFrame again (smallLayout());
    const auto back = blobOfText (saved);
    ASSERT_TRUE (velk::restoreState (again.apvts, back.getData(), (int) back.getSize()));
    EXPECT_EQ (savedText (again), saved);
}

// Half a million repeats of one PARAM are read in one pass: the repeats are
// dropped while parsing, so the restore holds no more than the frame's own.
TEST (FrameState, RepeatsAreDroppedWhileParsing)
{
    // The first value is 4 and the repeats say -4, so a reader that lets a later entry win would
    // show. The repeats come to 15.5 million bytes.
    std::string text = decl + "<STATE><PARAM id=\"gain\" value=\"4.0\"/>";
    text.reserve (14u << 20);
    for (int i = 0; i < 500000; ++i)
        text += "<PARAM id=\"gain\" value=\"-4.0\"/>";
    text += "<PARAM id=\"live\" value=\"1.0\"/></STATE>";
    const auto blob = blobOfText (text);
    text = {};

    TestFrame frame (smallLayout());
    // ru_maxrss is a high-water mark that never falls, so the difference is how far the restore
    // pushed the peak, even if the memory was freed again. Linux counts it in KiB, which makes the
    // limit 32 MiB. Builds with the address or thread sanitizer skip the limit, as these use extra
    // memory of their own.
    rusage before {};
    ::getrusage (RUSAGE_SELF, &before);
    ASSERT_TRUE (velk::restoreState (frame.apvts, blob.getData(), (int) blob.getSize()));
    rusage after {};
    ::getrusage (RUSAGE_SELF, &after);
    EXPECT_FLOAT_EQ (raw (frame, "gain"), 4.0f);
    EXPECT_FLOAT_EQ (raw (frame, "live"), 1.0f);
    // The text names gain and live only; the tree also gets entries for freq and mode, and none
    // for the 500,000 repeats.
    EXPECT_EQ (frame.apvts.state.getNumChildren(), 4);
#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
    // A tree of every repeat would take hundreds of MB at its peak.
    EXPECT_LT (after.ru_maxrss - before.ru_maxrss, 32L * 1024) << "KiB more at the peak";
#endif
    EXPECT_EQ (frame.apvts.state.getChild (0).getProperty ("id").toString(), "gain");
}
