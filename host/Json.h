#pragma once

// A small JSON value for `info --json`: objects keep their keys in insertion
// order so the output reads like the table it mirrors.

#include <string>
#include <utility>
#include <vector>

namespace host
{
class Json
{
public:
    Json() = default;  // null
    Json (bool b) : kind (Kind::boolean), flag (b) {}
    Json (int v) : kind (Kind::number), number ((double) v) {}
    Json (long long v) : kind (Kind::number), number ((double) v) {}
    Json (double v) : kind (Kind::number), number (v) {}
    // Written with the fewest digits that read back as the same float, so a
    // parameter's 0.7f shows as 0.7.
    Json (float v) : kind (Kind::number), number ((double) v), single (true) {}
    Json (const char* s) : kind (Kind::string), text (s) {}
    Json (std::string s) : kind (Kind::string), text (std::move (s)) {}

    static Json object() { Json j; j.kind = Kind::object; return j; }
    static Json array() { Json j; j.kind = Kind::array; return j; }

    // Object member (added, or replaced when the key exists).
    Json& set (const std::string& key, Json value);
    // Array element.
    Json& push (Json value);

    // Two-space indented text; non-finite numbers become null.
    std::string dump() const;

private:
    enum class Kind { null, boolean, number, string, array, object };
    Kind kind = Kind::null;
    bool flag = false;
    double number = 0.0;
    bool single = false;
    std::string text;
    std::vector<Json> items;
    std::vector<std::string> keys;

    void write (std::string& out, int indent) const;
};

std::string jsonQuote (const std::string& s);
std::string formatNumber (double v, bool singlePrecision = false);
}
