/*
 * Walks XML text once from front to back, checking its structure and collecting the root's tag and
 * the tag, id and value of the root's direct children. parseStateXml clears the result and hands
 * the text to a one-use Parser, whose methods all advance the same position. Open elements are
 * kept on an explicit stack of tag names instead of by recursion, so nesting in the input does not
 * deepen the call stack. A method that meets bad input records it through fail and returns false,
 * which its callers pass up until parse turns it into a message with a byte offset.
 */
#include "StateXml.h"

#include <cstdint>
#include <cstring>

namespace host
{
namespace
{
// Deep enough for any state of ours; deeper nesting is refused before it
// reaches a recursive parser.
constexpr size_t kMaxDepth = 256;

// Bytes from 0x80 up count as name characters, so UTF-8 names pass without being decoded. A digit,
// '-' or '.' is accepted in first place too, which is looser than XML itself.
bool isNameChar (unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
        || c == ':' || c == '.' || c >= 0x80;
}

bool isSpace (unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Splits the code point into six-bit groups behind a lead byte that tells the length. U+00E9 takes
// the two-byte branch: 0xc0 | 3 gives 0xc3 and 0x80 | 0x29 gives 0xa9. Four bytes are enough
// because entity refuses values above 0x10ffff.
void appendUtf8 (std::string& s, uint32_t c)
{
    if (c < 0x80)
        s += (char) c;
    else if (c < 0x800)
    {
        s += (char) (0xc0 | (c >> 6));
        s += (char) (0x80 | (c & 0x3f));
    }
    else if (c < 0x10000)
    {
        s += (char) (0xe0 | (c >> 12));
        s += (char) (0x80 | ((c >> 6) & 0x3f));
        s += (char) (0x80 | (c & 0x3f));
    }
    else
    {
        s += (char) (0xf0 | (c >> 18));
        s += (char) (0x80 | ((c >> 12) & 0x3f));
        s += (char) (0x80 | ((c >> 6) & 0x3f));
        s += (char) (0x80 | (c & 0x3f));
    }
}

// Good for one parse: the position and the error are not reset. It keeps a reference to the text,
// which must outlive it.
class Parser
{
public:
    explicit Parser (const std::string& t) : text (t) {}

    bool parse (StateXml& out, std::string& problem)
    {
        if (! document (out))
        {
            problem = error + " at byte " + std::to_string (errorAt);
            return false;
        }
        return true;
    }

private:
    const std::string& text;
    size_t pos = 0;
    std::string error;
    size_t errorAt = 0;

    // Keeps only the first message and its offset, so an outer method cannot overwrite the more
    // exact report of an inner one. The constant false lets callers write "return fail (...)".
    bool fail (const std::string& what)
    {
        if (error.empty())
        {
            error = what;
            errorAt = pos;
        }
        return false;
    }

    bool atEnd() const { return pos >= text.size(); }
    // Yields 0 past the end, so callers can compare without a bounds check. A NUL byte in the text
    // reads the same, so only atEnd tells the end for certain.
    unsigned char peek (size_t ahead = 0) const { return pos + ahead < text.size() ? (unsigned char) text[pos + ahead] : 0; }
    // At the very end this compares an empty string and is false; a position beyond the end would
    // make compare throw, so pos must never pass text.size().
    bool startsWith (const char* s) const { return text.compare (pos, std::strlen (s), s) == 0; }

    void skipSpace()
    {
        while (! atEnd() && isSpace (peek()))
            ++pos;
    }

    // On failure pos stays put, so the reported offset is where the section's content began, not
    // the end of the text.
    bool skipPast (const char* terminator, const char* what)
    {
        const auto at = text.find (terminator, pos);
        if (at == std::string::npos)
            return fail ("unterminated " + std::string (what));
        pos = at + std::strlen (terminator);
        return true;
    }

    // Whitespace, comments and processing instructions.
    bool skipMisc()
    {
        for (;;)
        {
            skipSpace();
            if (startsWith ("<!--"))
            {
                // Stepping over the opening first keeps its dashes from serving as the end:
                // "<!-->" does not close itself.
                pos += 4;
                if (! skipPast ("-->", "comment"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                pos += 2;
                if (! skipPast ("?>", "processing instruction"))
                    return false;
            }
            else
                return true;
        }
    }

    bool name (std::string& out)
    {
        const size_t start = pos;
        while (! atEnd() && isNameChar (peek()))
            ++pos;
        if (pos == start)
            return fail (atEnd() ? "unexpected end of the text" : "a name expected");
        out = text.substr (start, pos - start);
        return true;
    }

    // Expects pos on the '&' and leaves it after the ';'. The decoded text is appended to out, so
    // quoted can build a value piece by piece.
    bool entity (std::string& out)
    {
        ++pos;  // '&'
        const auto semi = text.find (';', pos);
        // The length limit stops a stray '&' from pairing with a semicolon far away in the text.
        if (semi == std::string::npos || semi - pos > 32)
            return fail ("a bad '&' escape");
        const std::string e = text.substr (pos, semi - pos);
        pos = semi + 1;
        if (e == "amp") out += '&';
        else if (e == "lt") out += '<';
        else if (e == "gt") out += '>';
        else if (e == "quot") out += '"';
        else if (e == "apos") out += '\'';
        else if (e.size() > 1 && e[0] == '#')
        {
            const bool hex = e[1] == 'x' || e[1] == 'X';
            const std::string digits = e.substr (hex ? 2 : 1);
            // Eight digits cannot overflow 32 bits, in hex or decimal, so the range check after
            // the loop sees the true value. For "&#x41;" the digits "41" give 4 * 16 + 1 = 65, an
            // 'A'.
            if (digits.empty() || digits.size() > 8)
                return fail ("a bad character reference");
            uint32_t c = 0;
            for (char d : digits)
            {
                int v = d >= '0' && d <= '9' ? d - '0'
                      : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                      : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10 : -1;
                if (v < 0)
                    return fail ("a bad character reference");
                c = c * (hex ? 16u : 10u) + (uint32_t) v;
            }
            if (c == 0 || c > 0x10ffff)
                return fail ("a bad character reference");
            appendUtf8 (out, c);
        }
        else
            out += "&" + e + ";";  // an entity of a DTD: kept as written
        return true;
    }

    bool quoted (std::string& out)
    {
        // Either quote mark may open the value, and only the same one closes it, so the other can
        // appear inside unescaped.
        const unsigned char quote = peek();
        if (quote != '"' && quote != '\'')
            return fail ("a quoted value expected");
        ++pos;
        for (;;)
        {
            if (atEnd())
                return fail ("unterminated quoted value");
            const unsigned char c = peek();
            if (c == quote)
            {
                ++pos;
                return true;
            }
            if (c == '<')
                return fail ("'<' in a quoted value");
            if (c == '&')
            {
                if (! entity (out))
                    return false;
            }
            else
            {
                out += (char) c;
                ++pos;
            }
        }
    }

    // '<' name attributes ('/>' | '>'); returns whether the element is open.
    bool startTag (StateXml::Child& element, bool& open)
    {
        ++pos;  // '<'
        if (! name (element.tag))
            return false;
        for (;;)
        {
            // Remembered to tell whether any whitespace was skipped: attributes must be separated,
            // so a="1"b="2" is refused.
            const size_t before = pos;
            skipSpace();
            if (startsWith ("/>"))
            {
                pos += 2;
                open = false;
                return true;
            }
            if (peek() == '>')
            {
                ++pos;
                open = true;
                return true;
            }
            if (atEnd())
                return fail ("unterminated <" + element.tag + ">");
            if (pos == before || ! isNameChar (peek()))
                return fail (std::string ("unexpected '") + (char) peek() + "' in <" + element.tag + ">");
            std::string attribute, value;
            if (! name (attribute))
                return false;
            skipSpace();
            if (peek() != '=')
                return fail ("'=' expected after " + attribute + " in <" + element.tag + ">");
            ++pos;
            skipSpace();
            if (! quoted (value))
                return false;
            // The first id and the first value win; repeats and other attributes are still checked
            // for syntax but dropped.
            if (attribute == "id" && ! element.hasId)
            {
                element.hasId = true;
                element.id = value;
            }
            else if (attribute == "value" && ! element.hasValue)
            {
                element.hasValue = true;
                element.value = value;
            }
        }
    }

    bool document (StateXml& out)
    {
        if (startsWith ("<?xml"))
        {
            pos += 5;
            if (! skipPast ("?>", "XML declaration"))
                return false;
        }
        if (! skipMisc())
            return false;
        if (startsWith ("<!DOCTYPE"))
        {
            // Counts angle brackets so that declarations inside the DOCTYPE do not end it early.
            // In "<!DOCTYPE a [<!ENTITY b 'c'>]>" the depth goes 1, 2, 1, 0, and the loop's last
            // step leaves pos after the final '>'.
            int depth = 1;
            for (pos += 9; depth > 0; ++pos)
            {
                if (atEnd())
                    return fail ("unterminated DOCTYPE");
                depth += peek() == '<' ? 1 : peek() == '>' ? -1 : 0;
            }
            if (! skipMisc())
                return false;
        }
        if (peek() != '<')
            return fail (atEnd() ? "no element" : "text before the first element");

        StateXml::Child root;
        bool open = false;
        if (! startTag (root, open))
            return false;
        // A self-closed root is a complete document with no children.
        out.root = root.tag;
        if (! open)
            return true;

        // Holds the open elements, innermost last; the document is done when the root is popped.
        std::vector<std::string> stack { root.tag };
        while (! stack.empty())
        {
            if (atEnd())
                return fail ("<" + stack.back() + "> is not closed");
            // The longer openings are tested before the plain '<', which would otherwise take a
            // comment or an end tag for a start tag.
            if (startsWith ("<!--"))
            {
                pos += 4;
                if (! skipPast ("-->", "comment"))
                    return false;
            }
            else if (startsWith ("<![CDATA["))
            {
                pos += 9;
                if (! skipPast ("]]>", "CDATA section"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                pos += 2;
                if (! skipPast ("?>", "processing instruction"))
                    return false;
            }
            else if (startsWith ("</"))
            {
                pos += 2;
                std::string closing;
                if (! name (closing))
                    return false;
                if (closing != stack.back())
                    return fail ("</" + closing + "> closes <" + stack.back() + ">");
                skipSpace();
                if (peek() != '>')
                    return fail ("unterminated </" + closing + ">");
                ++pos;
                stack.pop_back();
            }
            else if (peek() == '<')
            {
                StateXml::Child element;
                if (! startTag (element, open))
                    return false;
                // With only the root open, this element is its direct child. The test must come
                // before the push below; deeper elements are checked but not stored.
                if (stack.size() == 1)
                    out.children.push_back (element);
                if (open)
                {
                    if (stack.size() >= kMaxDepth)
                        return fail ("elements nested too deeply");
                    stack.push_back (element.tag);
                }
            }
            else if (peek() == '&')
            {
                // Text between tags is thrown away, but its escapes must still be well formed.
                std::string ignored;
                if (! entity (ignored))
                    return false;
            }
            else
                ++pos;
        }
        return true;
    }
};
}

bool parseStateXml (const std::string& text, StateXml& out, std::string& problem)
{
    // Clears results of an earlier call. After a failure out may hold the root and the children
    // read so far.
    out = {};
    return Parser (text).parse (out, problem);
}
}
