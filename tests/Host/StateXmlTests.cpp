// Reading a state's XML text by the rules the host and the plug-ins share:
// what parses, what it holds, and where the text is wrong.

#include "state/StateText.h"

#include <gtest/gtest.h>

namespace
{
// 39 bytes with the final space, so the byte positions expected below count on from 39.
const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

TEST (HostStateXml, ReadsTheRootAndItsChildren)
{
    velk::state::Element xml;
    std::string problem;
    // One text covers a comment, both kinds of quote, named, hex and decimal references (&#x41; is
    // A, &#66; is B), CDATA and text after the root, which is allowed.
    ASSERT_TRUE (velk::state::parse (
        decl + "<!-- c --><state><PARAM id=\"a&amp;b\" value='&lt;1&#x41;&#66;'/><VIEW zoom=\"2\"><PARAM id=\"deep\" value=\"1\"/>"
               "<![CDATA[ <not> & an element ]]></VIEW><PARAM id=\"noValue\"/></state> trailing text",
        xml, problem)) << problem;
    EXPECT_EQ (xml.tag, "state");
    ASSERT_EQ (xml.children.size(), 3u);  // the nested PARAM is no child of the root
    EXPECT_EQ (*xml.children[0].attribute ("id"), "a&b");
    EXPECT_EQ (*xml.children[0].attribute ("value"), "<1AB");
    EXPECT_EQ (xml.children[1].tag, "VIEW");
    // A missing attribute is a null pointer and not an empty string, so callers must test before
    // they dereference.
    EXPECT_EQ (xml.children[1].attribute ("id"), nullptr);
    ASSERT_EQ (xml.children[1].children.size(), 1u);
    EXPECT_EQ (*xml.children[1].children[0].attribute ("id"), "deep");
    EXPECT_NE (xml.children[2].attribute ("id"), nullptr);
    EXPECT_EQ (xml.children[2].attribute ("value"), nullptr);

    // Parsing into the used element must replace what it held: the three children are gone. The
    // tag keeps its case.
    ASSERT_TRUE (velk::state::parse ("<STATE/>", xml, problem)) << problem;
    EXPECT_EQ (xml.tag, "STATE");
    EXPECT_TRUE (xml.children.empty());
}

TEST (HostStateXml, SaysWhatIsWrongAndWhere)
{
    struct Case { std::string text, problem; };
    // Each problem need only be part of the message. The stray byte is at 54: 39 for the
    // declaration, 7 for <STATE>, 5 for the comment's opening and space, 3 for "caf".
    const Case cases[] = {
        { decl, "no element at byte 39" },
        { decl + "<STATE><PARAM id=\"a\"></STATE>", "</STATE> closes <PARAM> at byte " },
        { decl + "<STATE><PARAM id=\"a\" value=\"1/></STATE>", "'<' in a quoted value" },
        { decl + "<STATE><PARAM id=\"a\" value></STATE>", "'=' expected after value in <PARAM>" },
        { decl + "<STATE><PARAM id=\"a\"/>", "<STATE> is not closed" },
        { decl + "<STATE><PARAM id=\"&#xZZ;\"/></STATE>", "a bad character reference" },
        { decl + "<STATE><!-- open", "unterminated comment" },
        { "garbage", "text before the first element at byte 0" },
        { decl + "<STATE><!-- caf\xe9 --></STATE>", "a byte that is not UTF-8 at byte 54" },
        { decl + "<STATE><1PARAM/></STATE>", "a name expected" },
    };
    for (const auto& c : cases)
    {
        velk::state::Element xml;
        std::string problem;
        EXPECT_FALSE (velk::state::parse (c.text, xml, problem)) << c.text;
        EXPECT_NE (problem.find (c.problem), std::string::npos) << c.text << "\n" << problem;
    }
}

// The envelope: what is a state's text, and where it ends.
TEST (HostStateXml, TheEnvelopeBoundsTheText)
{
    // Marker, length with its low byte first, then the text. The cast keeps a negative length's
    // bit pattern, so -5 is stored as fb ff ff ff.
    const auto blob = [] (const std::string& text, int32_t length)
    {
        std::string b = "VC2!";
        for (int i = 0; i < 4; ++i)
            b += (char) ((uint32_t) length >> (8 * i));
        return b + text;
    };
    struct Case { std::string bytes; bool ok; std::string textOrProblem; };
    const std::string xml = "<STATE/>";
    // The XML is 8 bytes, so 9 takes in its zero byte and 12 also the "<x>" behind it. The "too
    // short" case passes its size explicitly, because a plain literal would end at the first zero.
    const Case cases[] = {
        { blob (xml + '\0', 9), true, xml },
        { blob (xml + '\0', 1000), true, xml },         // a length past the data is bounded by it
        { blob (xml, 4), true, "<STA" },                // a shorter one cuts the text
        { blob (xml + '\0' + "<x>", 12), true, xml },   // the text ends at a zero byte
        { blob (xml, 0), false, "bad length word" },
        { blob (xml, -5), false, "bad length word" },
        { std::string ("VC2!\x09\0\0\0", 8), false, "too short" },
        { "VC3!" + blob (xml, 9).substr (4), false, "no state marker" },
    };
    for (const auto& c : cases)
    {
        std::string_view text;
        std::string problem;
        EXPECT_EQ (velk::state::blobText (c.bytes.data(), c.bytes.size(), text, problem), c.ok) << c.textOrProblem;
        // The last field is the expected text on success and the whole message on failure,
        // compared in full.
        EXPECT_EQ (c.ok ? std::string (text) : problem, c.textOrProblem);
    }
}
}
