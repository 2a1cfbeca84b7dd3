/*
 * Builds a tree of JSON values and turns it into indented text. An object keeps its keys and items
 * in step, index by index, so members come out in the order they were added; an array uses items
 * alone. dump starts a recursive write, which passes strings to jsonQuote and numbers to
 * formatNumber.
 */
#include "Json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace host
{
Json& Json::set (const std::string& key, Json value)
{
    // A key already present gets the new value in its old position, so keys stay unique and keep
    // their order.
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key)
            return items[i] = std::move (value);
    keys.push_back (key);
    items.push_back (std::move (value));
    return items.back();
}

Json& Json::push (Json value)
{
    items.push_back (std::move (value));
    return items.back();
}

std::string jsonQuote (const std::string& s)
{
    std::string out = "\"";
    // Read as unsigned, bytes from 0x80 up do not turn negative and get mistaken for control
    // characters below 0x20.
    for (const unsigned char c : s)
    {
        switch (c)
        {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20)
                {
                    char buf[8];
                    std::snprintf (buf, sizeof (buf), "\\u%04x", c);
                    out += buf;
                }
                else
                    out += (char) c;  // UTF-8 passes through
        }
    }
    return out + "\"";
}

// Shortest text that reads back as the same double (or float).
std::string formatNumber (double v, bool singlePrecision)
{
    // JSON has no way to write infinity or NaN.
    if (! std::isfinite (v))
        return "null";
    // Keeps whole numbers free of exponents: 1000000 would come out of %g as "1e+06".
    if (v == std::floor (v) && std::fabs (v) < 1e15)
    {
        char buf[32];
        std::snprintf (buf, sizeof (buf), "%.0f", v);
        return buf;
    }
    char buf[40];
    // 17 significant digits are enough for any double, so the loop always ends on a faithful text.
    // A float 0.1 compared as a double would need many digits; compared as a float, "0.1" already
    // matches.
    for (int precision = 6; precision <= 17; ++precision)
    {
        std::snprintf (buf, sizeof (buf), "%.*g", precision, v);
        const double back = std::strtod (buf, nullptr);
        if (singlePrecision ? (float) back == (float) v : back == v)
            break;
    }
    return buf;
}

// The caller has already written the padding of the first line, so indent only places the
// children, two spaces deeper, and the closing bracket.
void Json::write (std::string& out, int indent) const
{
    const std::string pad ((size_t) (indent + 2), ' ');
    const std::string closePad ((size_t) indent, ' ');
    switch (kind)
    {
        case Kind::null: out += "null"; break;
        case Kind::boolean: out += flag ? "true" : "false"; break;
        case Kind::number: out += formatNumber (number, single); break;
        case Kind::string: out += jsonQuote (text); break;
        case Kind::array:
            if (items.empty()) { out += "[]"; break; }
            out += "[\n";
            for (size_t i = 0; i < items.size(); ++i)
            {
                out += pad;
                items[i].write (out, indent + 2);
                out += i + 1 < items.size() ? ",\n" : "\n";
            }
            out += closePad + "]";
            break;
        case Kind::object:
            if (items.empty()) { out += "{}"; break; }
            out += "{\n";
            for (size_t i = 0; i < items.size(); ++i)
            {
                out += pad + jsonQuote (keys[i]) + ": ";
                items[i].write (out, indent + 2);
                out += i + 1 < items.size() ? ",\n" : "\n";
            }
            out += closePad + "}";
            break;
    }
}

std::string Json::dump() const
{
    std::string out;
    write (out, 0);
    return out;
}
}
