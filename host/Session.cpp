/*
 * Carries a plug-in through a run: it applies parameter settings, loads or saves state files,
 * prepares the formats and streams audio through in blocks. A state file is checked in full by
 * readStateFile before restoreStateFile hands its bytes to the plug-in, so a bad file changes
 * nothing. preparePlugin must succeed before streamThrough is called, since that reads the latency
 * and renders at once. Errors that stop the run are thrown as HostError, while settings that can
 * be adjusted or skipped only print a warning.
 */
#include "Session.h"

#include "HostError.h"

#include "state/StateText.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string_view>
#include <unordered_set>

namespace host
{
namespace
{
// Six significant digits at most: 48000 stays "48000", and 0.1f widened to double shows as "0.1".
std::string formatValue (double v)
{
    char buf[32];
    std::snprintf (buf, sizeof (buf), "%g", v);
    return buf;
}

// A text from the file as a message shows it: on one line, and short.
std::string shown (const std::string& text)
{
    constexpr size_t kMax = 40;
    std::string out;
    // The cast matters where char is signed: bytes of UTF-8 text above 0x7f would be negative and
    // turn into question marks.
    for (const char c : text.substr (0, kMax))
        out += (unsigned char) c < 0x20 || c == 0x7f ? '?' : c;
    return text.size() > kMax ? out + "..." : out;
}

// Checks a state blob's envelope and parses its XML text by the rules the
// plug-ins read it by; false with the problem when either is wrong.
bool readStateXml (const std::vector<unsigned char>& blob, velk::state::Element& xml, std::string& problem,
                   const velk::state::KeepChild& keep = {})
{
    std::string_view text;
    if (! velk::state::blobText (blob.data(), blob.size(), text, problem))
        return false;
    // The comma expression wraps the parser's message first and then returns false.
    if (! velk::state::parse (text, xml, problem, keep))
        return problem = "its XML does not parse (" + problem + ")", false;
    return true;
}

// Redraws one line on stderr by going back to its start. The fraction must lie in 0..1, because it
// sets how far the bar is filled: 0.5 fills 20 of 40 places.
void drawProgress (double fraction)
{
    constexpr int kWidth = 40;
    const int filled = (int) (fraction * kWidth);
    std::string bar (kWidth, ' ');
    std::fill (bar.begin(), bar.begin() + filled, '#');
    std::fprintf (stderr, "\r[%s] %3d%%", bar.c_str(), (int) (fraction * 100.0));
    std::fflush (stderr);
}
}

double toDb (double linear)
{
    // Silence has no logarithm, so 0 is raised to 1e-12; that gives -240, which the outer limit
    // lifts to -100. A level of 0.5 gives about -6.02.
    return std::max (-100.0, 20.0 * std::log10 (std::max (linear, 1e-12)));
}

std::string formatDb (double linear)
{
    char buf[32];
    std::snprintf (buf, sizeof (buf), "%.1f dBFS", toDb (linear));
    return buf;
}

std::string formatFactor (double factor)
{
    char buf[32];
    // streamThrough reports infinity when no render time was measured, and that ends up here too.
    if (! std::isfinite (factor) || factor > 1e6)
        return ">1000000x";
    std::snprintf (buf, sizeof (buf), "%.1fx", factor);
    return buf;
}

// Settings are applied in the order given, so a repeated ID ends with its last value. When one of
// them throws, those before it have already been set.
void applySets (Plugin& plugin, const std::vector<std::pair<std::string, std::string>>& sets)
{
    for (const auto& [id, text] : sets)
    {
        const ParameterInfo* p = plugin.findParameter (id);
        if (p == nullptr)
        {
            std::string ids;
            // The message lists the valid IDs, so the user can correct the name without another
            // command.
            for (const auto& q : plugin.parameters())
                ids += (ids.empty() ? "" : ", ") + q.id;
            throw HostError ("unknown parameter '" + id + "' for " + plugin.name() + "; its parameters: "
                             + (ids.empty() ? "(none)" : ids));
        }
        double value = 0;
        // The numbers a state file may hold, and no others.
        if (! velk::state::readNumber (text, value))
            throw HostError ("--set " + id + "=" + text + ": '" + text + "' is not a number");
        // Sorted because std::clamp needs the lower limit first, even if a parameter gives its
        // range the other way round.
        const double lo = std::min (p->minValue, p->maxValue), hi = std::max (p->minValue, p->maxValue);
        // In the parameter's own precision: a typed 0.1 is the range's end 0.1f.
        const float typed = static_cast<float> (value);
        // With a minimum of 0.1f, about 0.1000000015 as a double, a typed 0.1 would fall below it
        // if compared in double. As floats they are equal and no warning appears.
        if (typed < static_cast<float> (lo) || typed > static_cast<float> (hi))
        {
            const double clamped = std::clamp (value, lo, hi);
            std::fprintf (stderr, "velk-host: warning: %s=%s is outside %s..%s; clamped to %s\n", id.c_str(),
                          text.c_str(), formatValue (lo).c_str(), formatValue (hi).c_str(),
                          formatValue (clamped).c_str());
            value = clamped;
        }
        plugin.setParameter (p->index, (float) value);
    }
}

// Reads and checks a state file without changing the plug-in. It throws when nothing in the file
// can be used; partial problems are noted in the result for the caller to report.
StateFile readStateFile (const std::string& path, const Plugin& plugin)
{
    std::ifstream in (path, std::ios::binary);
    if (! in)
        throw HostError ("cannot read state file " + path + ": " + std::strerror (errno));
    in.seekg (0, std::ios::end);
    const auto size = (long long) in.tellg();
    // tellg gives -1 on failure. The limit is tested before the buffer is sized, so a huge file is
    // refused without allocating for it; exactly 64 MiB still passes.
    if (size < 0 || size > 64ll * 1024 * 1024)
        throw HostError ("bad state file " + path + ": unreadable or too large");
    in.seekg (0);
    StateFile state;
    state.blob.resize ((size_t) size);
    in.read (reinterpret_cast<char*> (state.blob.data()), (std::streamsize) state.blob.size());
    // A read that comes up short, say because the file shrank meanwhile, sets the stream's fail
    // state.
    if (! in)
        throw HostError ("cannot read state file " + path);

    const auto bad = [&] (const std::string& why) { return HostError ("bad state file " + path + ": " + why); };
    std::string problem;

    // The root's children sorted as the plug-in sorts them while reading:
    // only the first value of each of its own parameters is kept.
    std::unordered_set<std::string> ids;
    for (const auto& p : plugin.parameters())
        ids.insert (p.id);
    velk::state::ParamSieve sieve ([&ids] (const std::string& id) { return ids.count (id) != 0; });
    size_t values = 0, foreign = 0;
    // Runs for the children during parsing. It counts the values and the foreign ones among them,
    // and keeps only the plug-in's own, so the loop below sees no others.
    const auto keep = [&] (const velk::state::Element& child)
    {
        const auto kind = sieve.take (child);
        values += kind != velk::state::ParamSieve::Kind::other ? 1 : 0;
        foreign += kind == velk::state::ParamSieve::Kind::foreign ? 1 : 0;
        return kind == velk::state::ParamSieve::Kind::own;
    };
    velk::state::Element xml;
    if (! readStateXml (state.blob, xml, problem, keep))
        throw bad (problem);

    // The plug-in ignores a blob whose root is not its own state type: say so
    // instead of rendering with the defaults.
    velk::state::Element own;
    // The plug-in's current state shows which root name it uses. If that state cannot be read, the
    // comparison is skipped and the file is not refused for it.
    if (readStateXml (plugin.getState(), own, problem) && ! velk::state::sameName (own.tag, xml.tag))
        throw bad ("it holds <" + xml.tag + ">, " + plugin.name() + " keeps <" + own.tag + ">");

    int usable = 0;
    std::string notNumbers;
    for (const auto& child : xml.children)
    {
        // The sieve let through only children with a known parameter ID, so neither this attribute
        // nor the findParameter result below is tested for null.
        const std::string& id = *child.attribute ("id");
        const std::string* value = child.attribute ("value");
        double number = 0;
        if (velk::state::readValue (value, number) != velk::state::Value::bad)
        {
            ++usable;
            continue;
        }
        // Remembered by index, so a caller can tell which parameters the file does not set.
        state.unusable.push_back (plugin.findParameter (id)->index);
        notNumbers += (notNumbers.empty() ? "" : ", ") + shown (id) + "=\"" + shown (*value) + "\"";
    }
    if (! notNumbers.empty())
        state.problem = (state.unusable.size() == 1 ? "the value " : "the values ") + notNumbers
                      + (state.unusable.size() == 1 ? " is not a number" : " are not numbers");
    if (foreign > 0)
        state.foreign = std::to_string (foreign) + " of " + std::to_string (values) + " values name no parameter of "
                      + plugin.name();
    // A file with some usable values is accepted with notes; one with none is refused. The message
    // depends on whether values were found but unreadable, or none belonged to the plug-in.
    if (usable == 0)
        throw bad (state.problem.empty() ? "it holds no value for any parameter of " + plugin.name()
                                         : "nothing in it is usable: " + state.problem);
    return state;
}

void restoreStateFile (Plugin& plugin, const std::string& path)
{
    // This throws before setState is reached, so the plug-in keeps its settings when the file is
    // bad. The warnings wait until the plug-in has accepted the state.
    const StateFile state = readStateFile (path, plugin);
    if (! plugin.setState (state.blob))
        throw HostError ("bad state file " + path + ": " + plugin.name() + " refused it");
    if (! state.foreign.empty())
        std::fprintf (stderr, "velk-host: warning: state file %s: %s\n", path.c_str(), state.foreign.c_str());
    if (! state.unusable.empty())
        std::fprintf (stderr, "velk-host: warning: state file %s: %s; %s at %s\n", path.c_str(), state.problem.c_str(),
                      state.unusable.size() == 1 ? "it stays" : "they stay",
                      state.unusable.size() == 1 ? "its default" : "their defaults");
}

// Needs an OutputFile whose stream is still open. If anything throws before commit, its destructor
// removes the temporary file and the old state file stays.
void writeStateFile (const Plugin& plugin, OutputFile& out)
{
    const auto blob = plugin.getState();
    if (blob.empty())
        throw HostError (plugin.name() + " gave an empty state");
    if (std::fwrite (blob.data(), 1, blob.size(), out.stream()) != blob.size())
        throw HostError ("cannot write " + out.target() + ": " + std::strerror (errno));
    out.commit();
}

// Sets the formats, then the block size, then initializes. The order matters, because initialize
// works from what was set before it, and formats can only be set while uninitialized.
void preparePlugin (Plugin& plugin, double sampleRate, int channels, int sidechainChannels, int maxFrames)
{
    // Shared by two places: a plug-in may refuse the format when it is set, or accept each bus and
    // refuse the combination in initialize.
    const auto refused = [&]
    {
        return HostError ("unsupported channel count or rate: " + plugin.name() + " does not take "
                          + std::to_string (channels) + "-channel audio at " + formatValue (sampleRate) + " Hz");
    };
    if (! plugin.setStreamFormat (velkScopeInput, 0, sampleRate, (uint32_t) channels)
        || ! plugin.setStreamFormat (velkScopeOutput, 0, sampleRate, (uint32_t) channels))
        throw refused();

    if (sidechainChannels > 0)
    {
        // Input bus 0 is the main input and bus 1 the sidechain, so at least two are needed.
        if (plugin.busCount (velkScopeInput) < 2)
            throw HostError (plugin.name() + " has no sidechain input");
        if (! plugin.setStreamFormat (velkScopeInput, 1, sampleRate, (uint32_t) sidechainChannels))
            throw HostError ("unsupported channel count: the sidechain of " + plugin.name() + " does not take "
                             + std::to_string (sidechainChannels) + "-channel audio");
    }

    // Must cover the largest block that is rendered later, which in streamThrough is its blockSize
    // option.
    plugin.setMaximumFrames ((uint32_t) maxFrames);
    const VelkStatus status = plugin.initialize();
    if (status == velkErrFormatNotSupported)
        throw refused();
    if (status != velkNoErr)
        throw HostError (plugin.name() + ": initializing failed (" + statusText (status) + ")");
    // Delivers what was queued while initializing, such as a latency update, before the caller
    // goes on to read the latency.
    plugin.dispatchMessages();
}

// Returns false when the plug-in has no such parameter, and leaves it unchanged.
bool setLive (Plugin& plugin, bool on)
{
    const ParameterInfo* live = plugin.findParameter ("live");
    if (live == nullptr)
        return false;
    plugin.setParameter (live->index, on ? 1.0f : 0.0f);
    return true;
}

// Pulls blocks from input, renders them and pushes the result to output, then feeds silence until
// the plug-in's delay has run out. With 1000 frames in and a latency of 100, 1100 are rendered;
// with compensate the first 100 are dropped and 1000 come out, aligned with the input.
StreamStats streamThrough (Plugin& plugin, double sampleRate, int channels, const Source& input,
                           int sidechainChannels, const Source& sidechain, const Sink& output,
                           const StreamOptions& options)
{
    // At least one frame per block: with 0 the flush below would never get shorter, and the random
    // sizes would have an empty range.
    const int maxBlock = std::max (1, options.blockSize);
    std::vector<std::vector<float>> inStore ((size_t) channels, std::vector<float> ((size_t) maxBlock));
    std::vector<std::vector<float>> outStore = inStore;
    std::vector<std::vector<float>> scStore ((size_t) std::max (0, sidechainChannels),
                                             std::vector<float> ((size_t) maxBlock));
    // The pointers refer to the buffers above, which are not resized afterwards.
    std::vector<float*> in, out, sc;
    for (auto& v : inStore) in.push_back (v.data());
    for (auto& v : outStore) out.push_back (v.data());
    for (auto& v : scStore) sc.push_back (v.data());

    StreamStats stats;
    // Read once: the flush and the skip both rest on this number, even if the plug-in reports
    // another latency later.
    stats.latency = plugin.latencySamples (sampleRate);

    // The fixed seed repeats the same block sizes from run to run, so a failure with random blocks
    // can be repeated.
    std::mt19937 rng (1);
    std::uniform_int_distribution<int> sizes (1, maxBlock);

    bool inputDone = false, sidechainDone = sidechainChannels <= 0;
    int64_t flushLeft = stats.latency;      // silence still to push after the input
    int64_t skipLeft = options.compensate ? stats.latency : 0;
    double renderSeconds = 0.0;
    int lastPercent = -1;
    // At least 1, because the progress percentage divides by it.
    const double expectedTotal = (double) std::max<int64_t> (1, options.expectedFrames + stats.latency);
    int64_t processed = 0;

    for (;;)
    {
        const int want = options.randomBlocks ? sizes (rng) : maxBlock;
        int n = 0;
        if (! inputDone)
        {
            // The source may give fewer frames than asked, and the block is then that short. Zero
            // or less ends the input, and the source is not asked again.
            n = input (in.data(), want);
            if (n <= 0)
            {
                inputDone = true;
                n = 0;
            }
        }
        if (n > 0)
        {
            stats.framesIn += n;
            // NaN and infinite samples are left out, so one bad sample does not hide the real
            // peak.
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                    if (std::isfinite (in[(size_t) ch][i]))
                        stats.peakIn = std::max (stats.peakIn, (double) std::fabs (in[(size_t) ch][i]));
        }
        else
        {
            if (flushLeft <= 0)
                break;
            // Flushing 100 frames in blocks of 64 takes one block of 64 and one of 36.
            n = (int) std::min<int64_t> (want, flushLeft);
            flushLeft -= n;
            for (auto* ch : in)
                std::fill (ch, ch + n, 0.0f);
        }

        if (! sc.empty())
        {
            // Asks for exactly the frames of the main block, so both inputs stay in step. A short
            // answer ends the sidechain, and silence fills the rest of this block and the later
            // ones.
            int got = sidechainDone ? 0 : sidechain (sc.data(), n);
            if (got < n)
                sidechainDone = true;
            for (auto* ch : sc)
                std::fill (ch + std::max (got, 0), ch + n, 0.0f);
        }

        // Only the render call is timed, so file access, message handling and the progress bar do
        // not count in the speed.
        const auto start = std::chrono::steady_clock::now();
        plugin.render ((uint32_t) n, in, sc, out);
        renderSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        plugin.dispatchMessages();
        processed += n;

        // Measured before the skip, so the frames dropped for compensation count in the output
        // peak too.
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
                if (std::isfinite (out[(size_t) ch][i]))
                    stats.peakOut = std::max (stats.peakOut, (double) std::fabs (out[(size_t) ch][i]));

        // The skip may span blocks: with a latency of 100 and blocks of 64, the first block is
        // dropped whole and the second passes on its last 28 frames.
        const int skip = (int) std::min<int64_t> (skipLeft, n);
        skipLeft -= skip;
        if (n > skip)
        {
            // The sink gets pointers into the output buffers, which the next block overwrites, so
            // it must use or copy the data before it returns.
            std::vector<const float*> src;
            for (auto* ch : out)
                src.push_back (ch + skip);
            output (src.data(), n - skip);
            stats.framesOut += n - skip;
        }

        if (options.progress)
        {
            // Capped because the input may be longer than expectedFrames said, and drawProgress
            // cannot draw past the end of its bar.
            const int percent = (int) std::min (100.0, 100.0 * (double) processed / expectedTotal);
            if (percent != lastPercent)
                drawProgress (percent / 100.0);
            lastPercent = percent;
        }
    }

    // Blanks out the bar, which is 47 columns wide, and leaves the cursor at the start of the line
    // for the next message.
    if (options.progress)
        std::fprintf (stderr, "\r%60s\r", "");

    // Counts the flushed silence as well, since it was rendered too. Ten seconds of audio rendered
    // in half a second give a factor of 20.
    const double audioSeconds = (double) processed / sampleRate;
    stats.realTimeFactor = renderSeconds > 0.0 ? audioSeconds / renderSeconds : INFINITY;
    return stats;
}
}
