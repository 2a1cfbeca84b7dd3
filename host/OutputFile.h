#pragma once

// An output file written under a temporary name beside its target and renamed
// into place only when complete: a failed write leaves no partial file, and
// the file that was there stays until the new one is whole. Every signal that
// ends the process removes the temporary files still open; SIGPIPE is ignored.

#include <cstdio>
#include <string>

namespace host
{
class OutputFile
{
public:
    // Checks the target (a folder, a device or anything else that is not a
    // regular file is refused; a link is followed to its file) and creates
    // the temporary file. Throws HostError when the target cannot be written.
    explicit OutputFile (const std::string& target);
    // Removes the temporary file unless it was committed.
    ~OutputFile();
    OutputFile (const OutputFile&) = delete;
    OutputFile& operator= (const OutputFile&) = delete;

    // The path as the user gave it, for messages.
    const std::string& target() const { return given; }
    // Where the data goes until commit.
    const std::string& temporaryPath() const { return temp; }

    // The temporary file, open for writing; null after closeStream.
    std::FILE* stream() const { return file; }
    // Closes the stream, for a writer that opens the temporary file itself.
    void closeStream();

    // Flushes, closes and renames the temporary file onto the target; throws
    // HostError (and removes the temporary file) when any step fails.
    void commit();

private:
    std::string given, resolved, temp;
    std::FILE* file = nullptr;
    bool committed = false;
    unsigned mode = 0666;
    int pendingSlot = -1;  // where the signal handler finds the temporary file

    [[noreturn]] void fail (int error);
};

// Whether two paths name the same file, whether or not it exists yet.
bool sameFile (const std::string& a, const std::string& b);
}
