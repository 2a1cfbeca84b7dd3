/*
 * Carries results as text lines from the process running the checks to the one that prints them.
 * Reporter writes a tag and tab-separated fields to its descriptor; parseLine turns each line back
 * into table rows, info lines and the current step and place, and formatTable lays the finished
 * table out. Both directions share the words of resultText.
 */
#include "Report.h"

#include <unistd.h>

namespace vv
{
// parseResult finds a result by comparing against these words, so each must stay distinct. They
// also have to fit the six-character column in formatTable.
juce::String resultText (Result result)
{
    switch (result)
    {
        case Result::pass: return "pass";
        case Result::info: return "info";
        case Result::skip: return "skip";
        case Result::fail: return "FAIL";
        case Result::crash: return "CRASH";
        case Result::hang: return "HANG";
    }
    return {};
}

bool isFailure (Result result)
{
    // Skipped and informational rows do not make a table fail.
    return result == Result::fail || result == Result::crash || result == Result::hang;
}

bool Table::failed() const
{
    for (const auto& r : rows)
        if (isFailure (r.result))
            return true;
    return false;
}

juce::String formatTable (const Table& table)
{
    // Starts at the length of the heading "check", so shorter names still line up under it.
    int checkWidth = 5;
    for (const auto& r : table.rows)
        checkWidth = std::max (checkWidth, r.check.length());

    juce::String s;
    s << "== " << table.product << " (" << table.format << ", " << juce::String (table.seconds, 1) << " s)\n";
    for (const auto& line : table.info)
        s << "   " << line << "\n";
    s << "   " << juce::String ("check").paddedRight (' ', checkWidth) << "  result  worst figure\n";
    s << "   " << juce::String().paddedRight ('-', checkWidth) << "  ------  ------------\n";
    for (const auto& r : table.rows)
        s << "   " << r.check.paddedRight (' ', checkWidth) << "  " << resultText (r.result).paddedRight (' ', 6)
          << "  " << r.figure << "\n";
    return s;
}

namespace
{
juce::String clean (const juce::String& text)
{
    // Characters are swapped by position, so both strings need the same length. A stray tab would
    // shift the fields, and a line break would split the message in two.
    return text.replaceCharacters ("\t\n\r", "   ");
}

Result parseResult (const juce::String& text)
{
    for (auto r : { Result::pass, Result::info, Result::skip, Result::fail, Result::crash, Result::hang })
        if (resultText (r) == text)
            return r;
    // An unknown or missing word counts as a failure, so a damaged row cannot pass.
    return Result::fail;
}
} // namespace

void Reporter::begin (const juce::String& step) { write ("@begin\t" + clean (step)); }

void Reporter::row (const juce::String& check, Result result, const juce::String& figure)
{
    write ("@row\t" + clean (check) + "\t" + resultText (result) + "\t" + clean (figure));
}

void Reporter::info (const juce::String& text) { write ("@info\t" + clean (text)); }

void Reporter::at (const juce::String& where) { write ("@at\t" + clean (where)); }

void Reporter::write (const juce::String& line)
{
    const auto text = line + "\n";
    const char* data = text.toRawUTF8();
    // Counted in bytes, not characters, since UTF-8 text can be longer than its character count.
    size_t left = text.getNumBytesAsUTF8();
    while (left > 0)
    {
        // A write may accept only part of the data, so the loop moves on by what was taken.
        const auto n = ::write (fd, data, left);
        if (n <= 0)
            return;
        data += n;
        left -= (size_t) n;
    }
}

void parseLine (const juce::String& line, Table& table, juce::String& step, juce::String& where)
{
    juce::StringArray parts;
    parts.addTokens (line, "\t", {});
    if (parts.isEmpty())
        return;
    // Indexing a StringArray past its end gives an empty string, so a line with too few fields is
    // still handled.
    if (parts[0] == "@begin")
    {
        // The place belongs to the previous step; clearing it keeps a later crash from being
        // reported there.
        step = parts[1];
        where.clear();
    }
    else if (parts[0] == "@at")
        where = parts[1];
    else if (parts[0] == "@row")
        table.rows.push_back ({ parts[1], parseResult (parts[2]), parts[3] });
    else if (parts[0] == "@info")
        table.info.push_back (parts[1]);
}
} // namespace vv
