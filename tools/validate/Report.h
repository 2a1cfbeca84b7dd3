#pragma once

// Results and the table. A check runs in a child process that writes its
// results as lines to a pipe; the parent collects them per plug-in and
// format and prints the tables.

#include <juce_core/juce_core.h>

#include <vector>

namespace vv
{
enum class Result
{
    pass,
    info,   // a figure to read, not judged
    skip,   // not applicable here
    fail,
    crash,  // the child process died in the step
    hang    // the step ran past its time limit
};

juce::String resultText (Result result);
bool isFailure (Result result);

struct Row
{
    juce::String check;
    Result result = Result::pass;
    juce::String figure;
};

struct Table
{
    juce::String product;
    juce::String format;
    std::vector<juce::String> info;
    std::vector<Row> rows;
    double seconds = 0.0;  // wall time of the run

    bool failed() const;
};

juce::String formatTable (const Table& table);

// The child's side of the pipe.
class Reporter
{
public:
    explicit Reporter (int fd) : fd (fd) {}

    void begin (const juce::String& step);
    void row (const juce::String& check, Result result, const juce::String& figure);
    void info (const juce::String& text);
    // Where the step is now, for a crash report.
    void at (const juce::String& where);

private:
    void write (const juce::String& line);
    int fd;
};

// The parent's side: one line of the protocol into the table. Sets step for
// a "begin" line (and clears where), where for an "at" line.
void parseLine (const juce::String& line, Table& table, juce::String& step, juce::String& where);
} // namespace vv
