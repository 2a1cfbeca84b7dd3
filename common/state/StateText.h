#pragma once

// The rules by which a state blob is read: the envelope, the XML text (its
// encoding, its nesting, what parses), what counts as a number and which of
// the root's children carry a plug-in's parameter values. The plug-ins and
// velk-host both read states through these, so the host refuses exactly what
// a plug-in would ignore. No JUCE here: the host links none.

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace velk::state
{
// The deepest element nesting a state may have (the root is level 1).
constexpr int maxDepth = 16;

// An element of a state's text: its tag, its attributes in order (entities
// decoded; of a repeated name the first), its child elements. Text and
// comments are not kept.
struct Element
{
    std::string tag;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<Element> children;

    // The attribute's value, or null when the element has none of that name.
    const std::string* attribute (std::string_view name) const;
};

// The XML text of a state blob: at least 9 bytes, the marker "VC2!", a
// length word (little-endian, signed) above 0; the text is the first
// min(length, size - 8) bytes after the header, ending early at a zero byte.
// False with the reason when the envelope is not a state's.
bool blobText (const void* data, size_t size, std::string_view& text, std::string& problem);

// Called for each child of the root once its start tag is read: whether it
// (and what it holds) is kept. The text is checked to its end either way.
using KeepChild = std::function<bool (const Element& child)>;

// Parses a state's text: valid UTF-8 throughout; an optional declaration,
// comments, processing instructions and a DOCTYPE; then one element, nested
// at most maxDepth deep, with quoted attributes and matching end tags. False
// with what is wrong and at which byte.
bool parse (std::string_view text, Element& root, std::string& problem, const KeepChild& keep = {});

// Whether a value is a number, and which: an optional sign, decimal digits
// with an optional fraction and exponent, white space around it allowed,
// finite in double precision. Anything else ("0x3", "nan", "1e999", "3 dB")
// is no number: the parameter takes its default.
bool readNumber (std::string_view text, double& value);

// A parameter's value in a state as a restore takes it: a number; none (no
// value attribute, as in an id-only PARAM: the default); or bad (no number:
// the default too, and velk-host names it). A state in which no value of the
// plug-in's own parameters is a number or none is not used at all.
enum class Value { number, none, bad };
Value readValue (const std::string* text, double& number);

// Whether two names are equal without regard to ASCII case (a state's root
// against the state type, a tag against "PARAM").
bool sameName (std::string_view a, std::string_view b);

// Sorts the root's children as a restore takes them. A child carries a
// parameter value when it is a PARAM element (tag without case) or has an
// id: the first naming one of the plug-in's parameters is its own, a later
// one naming the same parameter is repeated, one naming none (or no id) is
// foreign. A restore keeps the own ones and every child of another kind.
class ParamSieve
{
public:
    enum class Kind { other, own, repeated, foreign };

    explicit ParamSieve (std::function<bool (const std::string& id)> isParameter);

    Kind take (const Element& child);

private:
    std::function<bool (const std::string&)> isParameter;
    std::unordered_set<std::string> seen;
};
} // namespace velk::state
