#pragma once

#include <string>
#include <vector>

namespace host
{
// A plain text table: columns padded to their widest cell, numbers (any cell
// of a column marked right-aligned) flush right.
class Table
{
public:
    explicit Table (std::vector<std::string> headers, std::vector<bool> rightAligned = {});
    void addRow (std::vector<std::string> cells);
    std::string toString() const;

private:
    std::vector<std::string> headers;
    std::vector<bool> right;
    std::vector<std::vector<std::string>> rows;
};

// Width of a UTF-8 text in terminal columns (one per code point).
size_t displayWidth (const std::string& s);
}
