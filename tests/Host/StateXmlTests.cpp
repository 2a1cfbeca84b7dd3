// The host's reading of a state's XML text: what parses, what it holds, and
// where the text is wrong.

#include "StateXml.h"

#include <gtest/gtest.h>

namespace
{
const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

TEST (HostStateXml, ReadsTheRootAndItsChildren)
{
    host::StateXml xml;
    std::string problem;
    ASSERT_TRUE (host::parseStateXml (
        decl + "<!-- c --><state><PARAM id=\"a&amp;b\" value='&lt;1&#x41;&#66;'/><VIEW zoom=\"2\"><PARAM id=\"deep\" value=\"1\"/>"
               "<![CDATA[ <not> & an element ]]></VIEW><PARAM id=\"noValue\"/></state> trailing text",
        xml, problem)) << problem;
    EXPECT_EQ (xml.root, "state");
    ASSERT_EQ (xml.children.size(), 3u);  // the nested PARAM is no child of the root
    EXPECT_EQ (xml.children[0].id, "a&b");
    EXPECT_EQ (xml.children[0].value, "<1AB");
    EXPECT_EQ (xml.children[1].tag, "VIEW");
    EXPECT_FALSE (xml.children[1].hasId);
    EXPECT_TRUE (xml.children[2].hasId);
    EXPECT_FALSE (xml.children[2].hasValue);

    ASSERT_TRUE (host::parseStateXml ("<STATE/>", xml, problem)) << problem;
    EXPECT_EQ (xml.root, "STATE");
    EXPECT_TRUE (xml.children.empty());
}

TEST (HostStateXml, SaysWhatIsWrongAndWhere)
{
    struct Case { std::string text, problem; };
    const Case cases[] = {
        { decl, "no element at byte 39" },
        { decl + "<STATE><PARAM id=\"a\"></STATE>", "</STATE> closes <PARAM> at byte " },
        { decl + "<STATE><PARAM id=\"a\" value=\"1/></STATE>", "'<' in a quoted value" },
        { decl + "<STATE><PARAM id=\"a\" value></STATE>", "'=' expected after value in <PARAM>" },
        { decl + "<STATE><PARAM id=\"a\"/>", "<STATE> is not closed" },
        { decl + "<STATE><PARAM id=\"&#xZZ;\"/></STATE>", "a bad character reference" },
        { decl + "<STATE><!-- open", "unterminated comment" },
        { "garbage", "text before the first element at byte 0" },
    };
    for (const auto& c : cases)
    {
        host::StateXml xml;
        std::string problem;
        EXPECT_FALSE (host::parseStateXml (c.text, xml, problem)) << c.text;
        EXPECT_NE (problem.find (c.problem), std::string::npos) << c.text << "\n" << problem;
    }
}
}
