/*
 * Collects rows of text cells and lays them out as aligned columns under a header and a dashed
 * rule. Every row is fitted to the header count when added, so toString can index all columns
 * freely.
 */
#include "Table.h"

#include <algorithm>

namespace host
{
size_t displayWidth (const std::string& s)
{
    // UTF-8 continuation bytes have the form 10xxxxxx and are left out, so a two-byte "é" counts
    // once.
    return (size_t) std::count_if (s.begin(), s.end(), [] (char c) { return ((unsigned char) c & 0xc0) != 0x80; });
}

Table::Table (std::vector<std::string> h, std::vector<bool> rightAligned)
    : headers (std::move (h)), right (std::move (rightAligned))
{
    right.resize (headers.size(), false);
}

void Table::addRow (std::vector<std::string> cells)
{
    cells.resize (headers.size());
    rows.push_back (std::move (cells));
}

std::string Table::toString() const
{
    std::vector<size_t> width (headers.size());
    for (size_t c = 0; c < headers.size(); ++c)
    {
        width[c] = displayWidth (headers[c]);
        for (const auto& row : rows)
            width[c] = std::max (width[c], displayWidth (row[c]));
    }

    const auto line = [&] (const std::vector<std::string>& cells)
    {
        std::string out;
        for (size_t c = 0; c < cells.size(); ++c)
        {
            const std::string gap (width[c] - displayWidth (cells[c]), ' ');
            const bool last = c + 1 == cells.size();
            // A left-aligned last column gets no padding, which avoids trailing spaces.
            out += right[c] ? gap + cells[c] : cells[c] + (last ? "" : gap);
            if (! last)
                out += "  ";
        }
        return out + "\n";
    };

    std::string out = line (headers);
    size_t total = 0;
    // Two columns of widths 4 and 6 give 4 + 2 + 6 = 12 dashes.
    for (size_t c = 0; c < width.size(); ++c)
        total += width[c] + (c + 1 < width.size() ? 2 : 0);
    out += std::string (total, '-') + "\n";
    for (const auto& row : rows)
        out += line (row);
    return out;
}
}
