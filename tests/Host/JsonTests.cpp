// The JSON that `info --json` writes must parse whatever the plug-in names
// and texts hold.

#include "Json.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>

TEST (HostJson, EscapesAndNumbersReadBack)
{
    // The quotes, backslash, newline, tab and control byte all need escaping; the last two bytes
    // are one UTF-8 character that must survive as it is.
    const std::string awkward = "a \"quoted\" back\\slash\nnew line\ttab \x01 and UTF-8 \xc3\xa9";
    host::Json root = host::Json::object();
    root.set ("text", awkward);
    root.set ("float", 0.7f);
    root.set ("double", 0.1);
    root.set ("whole", 48000.0);
    root.set ("negative", -17);
    root.set ("nan", std::nan (""));
    root.set ("empty", host::Json::array());
    host::Json list = host::Json::array();
    list.push (true);
    list.push (host::Json());
    root.set ("list", list);

    const std::string text = root.dump();
    // Widened to double, 0.7f would print as 0.699999988, so a float needs its own shortest form.
    EXPECT_NE (text.find ("\"float\": 0.7,"), std::string::npos) << text;
    EXPECT_NE (text.find ("\"whole\": 48000,"), std::string::npos);

    juce::var parsed;
    ASSERT_TRUE (juce::JSON::parse (juce::String::fromUTF8 (text.c_str()), parsed).wasOk()) << text;
    EXPECT_EQ (parsed["text"].toString(), juce::String::fromUTF8 (awkward.c_str()));
    // Compared exactly: the text must carry enough digits to give the same double back.
    EXPECT_EQ ((double) parsed["double"], 0.1);
    EXPECT_EQ ((int) parsed["negative"], -17);
    // JSON has no NaN, so it must be written as something that reads back as null.
    EXPECT_TRUE (parsed["nan"].isVoid());
    EXPECT_EQ (parsed["empty"].size(), 0);
    EXPECT_TRUE ((bool) parsed["list"][0]);
}
