#pragma once

// The XML text of a state file, read far enough to tell whether it parses and
// which parameter values it holds.

#include <string>
#include <vector>

namespace host
{
struct StateXml
{
    struct Child
    {
        std::string tag;
        bool hasId = false, hasValue = false;
        std::string id, value;  // entities decoded
    };
    std::string root;
    std::vector<Child> children;  // the root's child elements, in order
};

// Parses text (an XML declaration, comments and the like, then one element);
// returns false with `problem` saying what is wrong and where.
bool parseStateXml (const std::string& text, StateXml& out, std::string& problem);
}
