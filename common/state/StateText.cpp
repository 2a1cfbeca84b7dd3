/*
 * Turns a marked binary blob into text, the text into a tree of Elements, and the attributes into
 * numbers and parameter entries. Parser checks the whole text as UTF-8, then walks it once with a
 * single position; the first failure stores its message and offset, and false returns carry it
 * back to parse. The tree holds tags, decoded attributes and children, while text between tags is
 * checked for escapes and dropped. Callers can filter the root's children while parsing, and use a
 * ParamSieve to sort them afterwards.
 */
#include "state/StateText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace velk::state
{
// The pointer leads into this element's own list and lasts until that list changes. Null means
// absent, which differs from a present but empty value.
const std::string* Element::attribute (std::string_view name) const
{
    for (const auto& a : attributes)
        if (a.first == name)
            return &a.second;
    return nullptr;
}

// The layout is four marker bytes, a four-byte length, then the text. The resulting view points
// into `data`, which must outlive it; on failure `text` is left alone.
bool blobText (const void* data, size_t size, std::string_view& text, std::string& problem)
{
    const auto* bytes = static_cast<const unsigned char*> (data);
    // Eight header bytes and at least one byte of text.
    if (bytes == nullptr || size < 9)
        return problem = "too short", false;
    if (std::memcmp (bytes, "VC2!", 4) != 0)
        return problem = "no state marker", false;
    // Assembled byte by byte, lowest first, so neither the machine's byte order nor the blob's
    // alignment matters: 2c 01 00 00 is 300.
    const auto word = (uint32_t) bytes[4] | ((uint32_t) bytes[5] << 8) | ((uint32_t) bytes[6] << 16)
                    | ((uint32_t) bytes[7] << 24);
    const auto length = (int32_t) word;
    // A word with its top bit set turns negative and is refused here, before the conversion to
    // size_t could make it huge.
    if (length <= 0)
        return problem = "bad length word", false;
    const auto* start = reinterpret_cast<const char*> (bytes + 8);
    // The length word may claim more than the blob holds: 300 in a blob of 108 bytes is cut to
    // 100. A zero byte ends the text earlier still.
    const size_t n = std::min ((size_t) length, size - 8);
    const auto* zero = static_cast<const char*> (std::memchr (start, 0, n));
    text = std::string_view (start, zero != nullptr ? (size_t) (zero - start) : n);
    return true;
}

namespace
{
bool isNameStart (unsigned char c)
{
    // Bytes from 0x80 up are accepted as parts of multi-byte characters; their form has already
    // been checked over the whole text.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

bool isNameChar (unsigned char c)
{
    return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool isSpace (unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Expects a code point already checked for surrogates and the upper limit. U+00B5 takes the
// two-byte branch: 0xc0 | 2 and 0x80 | 0x35 give c2 b5.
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

// The offset of the first byte that is not well-formed UTF-8 (overlong forms,
// surrogates and code points past U+10FFFF included), or npos.
size_t firstBadUtf8 (std::string_view t)
{
    size_t i = 0;
    while (i < t.size())
    {
        const auto c = (unsigned char) t[i];
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        int extra = 0;
        uint32_t cp = 0, least = 0;
        // Leads 0xc0 and 0xc1 could only begin overlong forms, and 0xf5 upwards only values past
        // the last code point, so neither has a branch.
        if (c >= 0xc2 && c <= 0xdf) { extra = 1; cp = c & 0x1fu; least = 0x80; }
        else if (c >= 0xe0 && c <= 0xef) { extra = 2; cp = c & 0x0fu; least = 0x800; }
        else if (c >= 0xf0 && c <= 0xf4) { extra = 3; cp = c & 0x07u; least = 0x10000; }
        else
            return i;
        // i + extra is the index of the last byte needed, hence >=: a two-byte lead at index 2 of
        // a three-byte text is cut off.
        if (i + (size_t) extra >= t.size())
            return i;
        for (int k = 1; k <= extra; ++k)
        {
            const auto d = (unsigned char) t[i + (size_t) k];
            if ((d & 0xc0) != 0x80)
                return i;
            cp = (cp << 6) | (d & 0x3fu);
        }
        // `least` catches the overlong forms the lead byte does not reveal: e0 80 80 decodes to 0,
        // below 0x800.
        if (cp < least || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return i;
        i += (size_t) extra + 1;
    }
    return std::string_view::npos;
}

// Borrows both the text and the keep function, so they must outlive it. An instance serves one
// parse, since pos and error are not reset.
class Parser
{
public:
    Parser (std::string_view t, const KeepChild& k) : text (t), keep (k) {}

    bool parse (Element& out, std::string& problem)
    {
        const auto bad = firstBadUtf8 (text);
        if (bad != std::string_view::npos)
        {
            pos = bad;
            fail ("a byte that is not UTF-8");
        }
        else
            document (out);
        // The stored error decides the result, not document's return value, so each path that
        // returns false must have gone through fail.
        if (! error.empty())
        {
            problem = error + " at byte " + std::to_string (errorAt);
            return false;
        }
        return true;
    }

private:
    std::string_view text;
    const KeepChild& keep;
    size_t pos = 0;
    std::string error;
    size_t errorAt = 0;

    bool fail (const std::string& what)
    {
        // Only the first error is kept, with the position it was met at. Returning false lets
        // callers fail in one statement.
        if (error.empty())
        {
            error = what;
            errorAt = pos;
        }
        return false;
    }

    bool atEnd() const { return pos >= text.size(); }
    // 0 at the end matches none of the characters the parser looks for. A zero byte in the text
    // peeks the same, so only atEnd tells the two apart.
    unsigned char peek() const { return pos < text.size() ? (unsigned char) text[pos] : 0; }
    // pos must not pass text.size(), or substr throws. Near the end substr returns fewer
    // characters and the comparison is simply false.
    bool startsWith (std::string_view s) const { return text.substr (pos, s.size()) == s; }

    void skipSpace()
    {
        while (! atEnd() && isSpace (peek()))
            ++pos;
    }

    bool skipPast (std::string_view terminator, const char* what)
    {
        // When the terminator is absent pos stays put, so the error points just behind the opening
        // mark rather than at the end of the text.
        const auto at = text.find (terminator, pos);
        if (at == std::string_view::npos)
            return fail ("unterminated " + std::string (what));
        pos = at + terminator.size();
        return true;
    }

    // A comment, a processing instruction or (within an element) a CDATA
    // section at pos: `skipped` says whether there was one; false when it is
    // not terminated.
    bool skipSection (bool inElement, bool& skipped)
    {
        struct Section { std::string_view open, close; const char* what; };
        static constexpr Section sections[] = { { "<!--", "-->", "comment" },
                                                { "<?", "?>", "processing instruction" },
                                                { "<![CDATA[", "]]>", "CDATA section" } };
        skipped = false;
        for (const auto& section : sections)
        {
            // Outside an element a CDATA opening is left in place, and startTag then refuses it
            // for want of a name.
            if ((section.close == "]]>" && ! inElement) || ! startsWith (section.open))
                continue;
            skipped = true;
            // Step over the opening before searching, or the dashes of "<!-->" would serve as the
            // comment's own end.
            pos += section.open.size();
            return skipPast (section.close, section.what);
        }
        return true;
    }

    // Whitespace, comments and processing instructions.
    bool skipMisc()
    {
        // Repeats until a pass finds no section, so blanks after the last comment are consumed as
        // well.
        for (bool skipped = true; skipped;)
        {
            skipSpace();
            if (! skipSection (false, skipped))
                return false;
        }
        return true;
    }

    bool name (std::string& out)
    {
        const size_t start = pos;
        if (! atEnd() && isNameStart (peek()))
            while (! atEnd() && isNameChar (peek()))
                ++pos;
        if (pos == start)
            return fail (atEnd() ? "unexpected end of the text" : "a name expected");
        out.assign (text.substr (start, pos - start));
        return true;
    }

    bool entity (std::string& out)
    {
        // Called with pos on the '&'. The decoded character is appended to `out`, not assigned.
        ++pos;  // '&'
        const auto semi = text.find (';', pos);
        // The limit of 32 keeps a stray '&' from pairing with a semicolon far away.
        if (semi == std::string_view::npos || semi - pos > 32)
            return fail ("a bad '&' escape");
        const std::string_view e = text.substr (pos, semi - pos);
        pos = semi + 1;
        if (e == "amp") out += '&';
        else if (e == "lt") out += '<';
        else if (e == "gt") out += '>';
        else if (e == "quot") out += '"';
        else if (e == "apos") out += '\'';
        else if (e.size() > 1 && e[0] == '#')
        {
            const bool hex = e[1] == 'x' || e[1] == 'X';
            const std::string_view digits = e.substr (hex ? 2 : 1);
            // Eight digits are the most that cannot overflow 32 bits: ffffffff just fits. "#xb5"
            // gives 11 * 16 + 5 = 181.
            if (digits.empty() || digits.size() > 8)
                return fail ("a bad character reference");
            uint32_t c = 0;
            for (const char d : digits)
            {
                const int v = d >= '0' && d <= '9' ? d - '0'
                            : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                            : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10 : -1;
                if (v < 0)
                    return fail ("a bad character reference");
                c = c * (hex ? 16u : 10u) + (uint32_t) v;
            }
            // Also upholds what appendUtf8 expects of its argument.
            if (c == 0 || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
                return fail ("a bad character reference");
            appendUtf8 (out, c);
        }
        else
            out += "&" + std::string (e) + ";";  // an entity of a DTD: kept as written
        return true;
    }

    bool quoted (std::string& out)
    {
        // The opening mark is remembered, so the other kind of quote is ordinary content.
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
                // The decoded character goes straight to `out` and is not examined again, so
                // &quot; cannot end the value.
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

    // '<' name attributes ('/>' | '>'); says whether the element stays open.
    bool startTag (Element& element, bool& open)
    {
        ++pos;  // '<'
        if (! name (element.tag))
            return false;
        for (;;)
        {
            // Remembered to demand a blank before each attribute: in a="1"b="2" nothing is skipped
            // before b, and the tag is refused.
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
            if (pos == before || ! isNameStart (peek()))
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
            // The first of several attributes with the same name wins; later ones must still be
            // well formed but are dropped.
            if (element.attribute (attribute) == nullptr)
                element.attributes.emplace_back (std::move (attribute), std::move (value));
        }
    }

    bool document (Element& out)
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
            // Counts angle brackets, starting at 1 for the declaration's own, so nested
            // declarations do not end it: <!DOCTYPE a [<!ELEMENT a ANY>]> goes 1, 2, 1, 0. The
            // loop's increment steps over the last '>'.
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

        out = {};
        bool open = false;
        if (! startTag (out, open))
            return false;
        // Parsing ends with the first element; whatever follows it is not read as markup.
        if (! open)
            return true;

        // The open elements: their tags, and where their children go (null
        // below a child that is not kept).
        struct Open
        {
            // A copy of its own, because closing tags must be matched even for elements that have
            // no place in the tree.
            std::string tag;
            Element* element;
        };
        // An explicit stack instead of recursion, so nested input does not deepen the call stack.
        std::vector<Open> stack { { out.tag, &out } };
        while (! stack.empty())
        {
            if (atEnd())
                return fail ("<" + stack.back().tag + "> is not closed");
            bool skipped = false;
            if (! skipSection (true, skipped))
                return false;
            if (skipped)
                continue;
            if (startsWith ("</"))
            {
                pos += 2;
                std::string closing;
                if (! name (closing))
                    return false;
                if (closing != stack.back().tag)
                    return fail ("</" + closing + "> closes <" + stack.back().tag + ">");
                skipSpace();
                if (peek() != '>')
                    return fail ("unterminated </" + closing + ">");
                ++pos;
                stack.pop_back();
            }
            else if (peek() == '<')
            {
                // The root counts as level 1, and the new element would be level stack.size() + 1.
                // Elements that are not kept count too.
                if (stack.size() + 1 > (size_t) maxDepth)
                    return fail ("elements nested too deeply");
                Element element;
                if (! startTag (element, open))
                    return false;
                Element* parent = stack.back().element;
                Element* kept = nullptr;
                // The filter is asked only about the root's direct children, when their attributes
                // are read but their own children are not. An empty filter keeps them all; deeper
                // elements share the fate of the child they sit in.
                if (parent != nullptr && (stack.size() > 1 || ! keep || keep (element)))
                {
                    // push_back may move the earlier siblings, but those are already closed and no
                    // stack entry points at them. A parent's list grows again only after its open
                    // child has been popped, so the pointers on the stack stay valid.
                    parent->children.push_back (std::move (element));
                    kept = &parent->children.back();
                }
                // A kept element has been moved from, so its tag must be read from the stored
                // copy.
                if (open)
                    stack.push_back ({ kept != nullptr ? kept->tag : element.tag, kept });
            }
            else if (peek() == '&')
            {
                // Text is not stored, yet a malformed escape in it still fails the parse.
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
} // namespace

bool parse (std::string_view text, Element& root, std::string& problem, const KeepChild& keep)
{
    // On failure the root may hold the part read so far, so it is meaningful only when the result
    // is true.
    root = {};
    return Parser (text, keep).parse (root, problem);
}

// `value` is written only on success. Blanks around the number are allowed, but anything else
// beside it is refused.
bool readNumber (std::string_view text, double& value)
{
    size_t first = 0, last = text.size();
    while (first < last && isSpace ((unsigned char) text[first]))
        ++first;
    while (last > first && isSpace ((unsigned char) text[last - 1]))
        --last;
    std::string_view t = text.substr (first, last - first);

    // The grammar first: from_chars alone would take "inf", "nan" and a
    // prefix of "3abc".
    size_t i = 0;
    const auto digits = [&]
    {
        const size_t from = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            ++i;
        return i - from;
    };
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        ++i;
    const size_t signEnd = i;
    // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." does
    // not.
    size_t mantissa = digits();
    if (i < t.size() && t[i] == '.')
    {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0)
        return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E'))
    {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            ++i;
        if (digits() == 0)
            return false;
    }
    if (i != t.size())
        return false;

    // from_chars takes no '+'.
    if (signEnd == 1 && t[0] == '+')
        t.remove_prefix (1);
    double v = 0.0;
    const auto [end, ec] = std::from_chars (t.data(), t.data() + t.size(), v);
    // A number too large for a double, such as "1e999", is well formed but fails here.
    if (ec != std::errc() || end != t.data() + t.size() || ! std::isfinite (v))
        return false;
    value = v;
    return true;
}

Value readValue (const std::string* text, double& number)
{
    if (text == nullptr)
        return Value::none;
    // `number` changes only for Value::number, so a default set beforehand survives a missing or
    // bad attribute.
    return readNumber (*text, number) ? Value::number : Value::bad;
}

bool sameName (std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        // Folds only ASCII letters, independent of the locale; other bytes must match exactly.
        const auto lower = [] (char c) { return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c; };
        if (lower (a[i]) != lower (b[i]))
            return false;
    }
    return true;
}

// The function must not be empty, since take calls it without a test.
ParamSieve::ParamSieve (std::function<bool (const std::string&)> isParam) : isParameter (std::move (isParam)) {}

// The sieve remembers ids from call to call, so the order of calls matters: the first element with
// a known id is `own`, later ones are `repeated`. A fresh pass over the children needs a fresh
// sieve.
ParamSieve::Kind ParamSieve::take (const Element& child)
{
    const std::string* id = child.attribute ("id");
    // An id is enough to be treated as a parameter entry, whatever the tag; without one, only a
    // PARAM tag leads to `foreign` rather than `other`.
    if (id == nullptr && ! sameName (child.tag, "PARAM"))
        return Kind::other;
    if (id == nullptr || ! isParameter (*id))
        return Kind::foreign;
    // insert reports false in `second` when the id was there before. Foreign ids return earlier
    // and are not recorded.
    return seen.insert (*id).second ? Kind::own : Kind::repeated;
}
} // namespace velk::state
