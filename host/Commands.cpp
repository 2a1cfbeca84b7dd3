/*
 * Carries out the tool's commands: listing bundles, describing a plug-in, rendering a file, saving
 * state, picturing the editor and a demo over the bundles found. A command for one plug-in
 * resolves it by path or name, restores a state file where it takes one, and then applies
 * args.sets, so those values win over the state. Audio runs only after preparePlugin, either
 * through streamThrough with a pull source and a write callback or block by block in the helpers
 * here. Output files are opened early, so that a bad path fails before the slow work, and are
 * closed or committed once their content is complete.
 */
#include "Commands.h"

#include "Bundle.h"
#include "HostError.h"
#include "Json.h"
#include "OutputFile.h"
#include "Plugin.h"
#include "Programme.h"
#include "Session.h"
#include "Table.h"
#include "Wav.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace host
{
namespace
{
// Used by the commands that have no input file to take a rate from: info, snapshot and demo.
constexpr double kInfoRate = 48000.0;
constexpr int kDefaultBlock = 512;
constexpr int kMaxBlock = 65536;
// With --block random this is the size the plug-in is prepared for and the block size given to
// streamThrough.
constexpr int kRandomBlockMax = 2048;
// Eight ticks of 35 ms give the editor 280 ms of programme before its picture is taken.
constexpr int kSnapshotTicks = 8;
constexpr uint32_t kTickMs = 35;

std::string formatValue (double v)
{
    char buf[32];
    std::snprintf (buf, sizeof (buf), "%g", v);
    return buf;
}

// Unpacks a version held as 16 bits of major and 8 bits each of minor and patch: 0x010203 (66051)
// becomes "1.2.3". Bits above the lowest 32 are masked away.
std::string versionText (long long v)
{
    return std::to_string ((v >> 16) & 0xffff) + "." + std::to_string ((v >> 8) & 0xff) + "." + std::to_string (v & 0xff);
}

// Creates each parent in turn, then the folder itself. The search starts one past the last slash,
// so "/tmp/x" gives "/tmp" and then "/tmp/x", and the root is never passed to mkdir. When no slash
// is left, pos becomes npos, substr takes the whole path and the loop ends.
void makeDirectories (const std::string& path)
{
    std::string partial;
    for (size_t pos = 0; pos != std::string::npos;)
    {
        pos = path.find ('/', pos + 1);
        partial = path.substr (0, pos);
        // An existing entry is accepted here even if it is a plain file; a file in the middle of
        // the path makes the next mkdir fail, and one at the end is caught by the stat below.
        if (! partial.empty() && ::mkdir (partial.c_str(), 0777) != 0 && errno != EEXIST)
            throw HostError ("cannot create " + partial + ": " + std::strerror (errno));
    }
    // Also turns down an empty path, for which the loop creates nothing.
    struct stat st {};
    if (::stat (path.c_str(), &st) != 0 || ! S_ISDIR (st.st_mode))
        throw HostError ("cannot create " + path + ": not a folder");
}


// The programme (or its mono mix) as a source of frames.
Source programmeSource (const AudioData& programme, int channels, int64_t& position)
{
    // The returned function keeps references to programme and position, so both must outlive it.
    // Position belongs to the caller, who can rewind the source by setting it to 0.
    return [&programme, channels, &position] (float* const* dest, int n)
    {
        // Near the end fewer than n frames are delivered, and 0 once the programme is used up. The
        // rest of dest is left untouched.
        const int count = (int) std::min<int64_t> (n, programme.length() - position);
        for (int i = 0; i < count; ++i)
        {
            const float l = programme.channels[0][(size_t) (position + i)];
            const float r = programme.channels[1][(size_t) (position + i)];
            // Halving the sum keeps two full-scale channels within full scale.
            if (channels == 1)
                dest[0][i] = 0.5f * (l + r);
            else
            {
                dest[0][i] = l;
                dest[1][i] = r;
            }
        }
        position += count;
        return count;
    };
}

// The main-bus channel count a plug-in starts with.
int defaultChannels (const Plugin& plugin)
{
    const auto format = plugin.streamFormat (velkScopeOutput, 0);
    // Only an output of exactly one channel counts as mono; every other count, 0 included, starts
    // as stereo.
    return format.numChannels == 1 ? 1 : 2;
}

// Whether the file is a PNG that ends with its end chunk.
bool isWholePng (const std::string& path)
{
    static const unsigned char kSignature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    static const unsigned char kEnd[12] = { 0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82 };
    std::FILE* f = std::fopen (path.c_str(), "rb");
    if (f == nullptr)
        return false;
    unsigned char head[8] = {}, tail[12] = {};
    // The seek fails on a file shorter than 12 bytes, which therefore counts as incomplete. Only
    // the two ends are compared, which is enough to notice a picture cut off while being written,
    // but the chunks between them are not examined.
    const bool ok = std::fread (head, 1, 8, f) == 8 && std::fseek (f, -12, SEEK_END) == 0
                 && std::fread (tail, 1, 12, f) == 12;
    std::fclose (f);
    return ok && std::memcmp (head, kSignature, 8) == 0 && std::memcmp (tail, kEnd, 12) == 0;
}

// Opens the editor, lets its timers tick while programme audio flows through
// the prepared plug-in, and writes the picture.
VelkEditorSize snapshotWithAudio (Plugin& plugin, int channels, OutputFile& png, double scale)
{
    // The caller must have prepared the plug-in for this channel count at kInfoRate with blocks of
    // kDefaultBlock, since render is called directly below.
    if (! plugin.openEditor (scale))
        throw HostError (plugin.name() + " has no editor");

    // Built on the first call and kept, so a demo over many plug-ins generates it once for its
    // snapshots.
    static const AudioData programme = makeProgramme (kInfoRate);
    int64_t position = 0;
    const Source source = programmeSource (programme, channels, position);
    std::vector<std::vector<float>> inStore ((size_t) channels, std::vector<float> (kDefaultBlock));
    auto outStore = inStore;
    std::vector<float*> in, out;
    // The pointers stay valid because neither store is resized after this.
    for (auto& v : inStore) in.push_back (v.data());
    for (auto& v : outStore) out.push_back (v.data());

    // 48000 * 35 / 1000 is 1680 frames per tick, rendered below as three blocks of 512 and one of
    // 144.
    const int framesPerTick = (int) (kInfoRate * kTickMs / 1000.0);
    for (int tick = 0; tick < kSnapshotTicks; ++tick)
    {
        for (int done = 0; done < framesPerTick;)
        {
            const int n = std::min (kDefaultBlock, framesPerTick - done);
            if (source (in.data(), n) < n)
                position = 0;  // short programme: loop it
            plugin.render ((uint32_t) n, in, {}, out);
            plugin.dispatchMessages();
            done += n;
        }
        // The tick comes after its 35 ms of audio has been rendered and the messages dispatched,
        // so the editor's timers run against up-to-date meters and values.
        plugin.tickEditor (kTickMs);
    }
    // The layer writes the picture itself, into the temporary file.
    png.closeStream();
    try
    {
        plugin.snapshotEditor (png.temporaryPath());
    }
    catch (const HostError&)
    {
        // Reports the path the user asked for; the call that failed was given the temporary one.
        throw HostError ("cannot write " + png.target());
    }
    // Checked before commit, so a truncated picture never replaces an existing file at the target.
    if (! isWholePng (png.temporaryPath()))
        throw HostError ("cannot write " + png.target() + ": the picture came out incomplete");
    // The size has to be read while the editor is still open.
    const auto size = plugin.editorSize();
    plugin.closeEditor();
    png.commit();
    return size;
}

// Returns the largest block the plug-in must be prepared for and tells through random whether
// sizes vary. For "random" that is 2048; otherwise it is the number given.
int parseBlock (const std::string& text, bool& random)
{
    random = text == "random";
    if (random)
        return kRandomBlockMax;
    char* end = nullptr;
    const long n = std::strtol (text.c_str(), &end, 10);
    // The end pointer rejects trailing text such as "512x". A number too large for long is clamped
    // by strtol to the limit of its type and so fails the range test as well.
    if (text.empty() || *end != '\0' || n < 1 || n > kMaxBlock)
        throw HostError ("--block needs a whole number from 1 to " + std::to_string (kMaxBlock) + " or 'random', got '" + text + "'");
    return (int) n;
}

double parseScale (const std::string& text)
{
    char* end = nullptr;
    const double s = std::strtod (text.c_str(), &end);
    // The range test is written as a negated "inside" check so that "nan", which strtod accepts,
    // is rejected: both comparisons are false for it. Infinity fails the upper bound.
    if (text.empty() || *end != '\0' || ! (s >= 0.1 && s <= 8.0))
        throw HostError ("--scale needs a number from 0.1 to 8, got '" + text + "'");
    return s;
}

// Latency in samples with Live off and on, taken the way a host sees it: the
// switch is set, a block runs, and the layer's messages deliver the report.
std::pair<int, int> measureLatencies (Plugin& plugin, int channels)
{
    // Without a "live" parameter there is just one latency, returned for both cases so that
    // callers need no special path. The plug-in must already be prepared with blocks of
    // kDefaultBlock.
    const ParameterInfo* live = plugin.findParameter ("live");
    if (live == nullptr)
    {
        const int latency = plugin.latencySamples (kInfoRate);
        return { latency, latency };
    }
    const float original = plugin.getParameter (live->index);
    std::vector<std::vector<float>> store ((size_t) channels, std::vector<float> (kDefaultBlock, 0.0f));
    auto outStore = store;
    std::vector<float*> in, out;
    for (auto& v : store) in.push_back (v.data());
    for (auto& v : outStore) out.push_back (v.data());

    // Sets the switch, runs two silent blocks with a message dispatch after each, and only then
    // reads the latency; asking straight after setParameter could still return the earlier
    // setting's value. The input is zeroed before each block so that nothing left in the buffers
    // carries over.
    const auto settle = [&] (float value)
    {
        plugin.setParameter (live->index, value);
        for (int i = 0; i < 2; ++i)
        {
            for (auto& v : store)
                std::fill (v.begin(), v.end(), 0.0f);
            plugin.render (kDefaultBlock, in, {}, out);
            plugin.dispatchMessages();
        }
        return plugin.latencySamples (kInfoRate);
    };
    const int off = settle (0.0f);
    const int on = settle (1.0f);
    // Puts the user's setting back and lets it take effect too; the returned latency is not
    // needed.
    settle (original);
    return { off, on };
}
}

// Unreadable bundles become warnings on stderr, which keeps stdout to the table alone. Finding no
// bundles is not a failure: it prints a note and returns 0.
int runList (const Args&, const std::string& bundleDir)
{
    std::vector<std::string> problems;
    const auto bundles = findBundles (bundleDir, &problems);
    for (const auto& p : problems)
        std::fprintf (stderr, "velk-host: warning: %s\n", p.c_str());
    if (bundles.empty())
    {
        std::printf ("no plug-ins in %s\n", bundleDir.c_str());
        return 0;
    }
    Table table ({ "Plug-in", "Version", "Bundle" });
    for (const auto& b : bundles)
        table.addRow ({ b.name, versionText (b.version), b.path });
    std::fputs (table.toString().c_str(), stdout);
    return 0;
}

// Collects everything first, then prints it as JSON or as text from the same data. The order of
// collection matters, because the sidechain probe and the latency measurement both change the
// plug-in.
int runInfo (const Args& args, const std::string& bundleDir)
{
    Plugin plugin (resolvePlugin (args.positional[0], bundleDir));
    applySets (plugin, args.sets);

    // A copy of each parameter with its value, taken before measureLatencies moves the Live
    // switch. Since args.sets is already applied, value and text show the user's settings while
    // defaultText shows the plug-in's own default.
    struct Row { ParameterInfo info; float value; std::string text, defaultText; };
    std::vector<Row> rows;
    for (const auto& p : plugin.parameters())
    {
        const float v = plugin.getParameter (p.index);
        rows.push_back ({ p, v, plugin.valueText (p.index, v), plugin.valueText (p.index, p.defaultValue) });
    }

    const uint32_t inputs = plugin.busCount (velkScopeInput);
    const uint32_t outputs = plugin.busCount (velkScopeOutput);
    std::vector<VelkStreamFormat> inFormats, outFormats;
    // Formats are recorded before the probe below, which overwrites the one on input bus 1.
    for (uint32_t i = 0; i < inputs; ++i)
        inFormats.push_back (plugin.streamFormat (velkScopeInput, i));
    for (uint32_t i = 0; i < outputs; ++i)
        outFormats.push_back (plugin.streamFormat (velkScopeOutput, i));
    const auto layouts = plugin.busLayouts();

    // Which channel counts the sidechain takes: try each, then switch it off again.
    std::vector<int> sidechainAccepts;
    // Bus 0 is the main input, so a sidechain exists only from two inputs up.
    if (inputs >= 2)
    {
        for (uint32_t ch = 1; ch <= 2; ++ch)
            if (plugin.setStreamFormat (velkScopeInput, 1, kInfoRate, ch))
                sidechainAccepts.push_back ((int) ch);
        // Goes back to the recorded channel count, which also undoes the last accepted probe. A
        // plug-in that took both 1 and 2 would otherwise be left at 2.
        plugin.setStreamFormat (velkScopeInput, 1, kInfoRate, inFormats[1].numChannels);
    }

    const int channels = defaultChannels (plugin);
    // The latency can only be measured on a prepared plug-in, here with no sidechain channels;
    // uninitialize ends that state once both values are known.
    preparePlugin (plugin, kInfoRate, channels, 0, kDefaultBlock);
    const auto [latencyOff, latencyOn] = measureLatencies (plugin, channels);
    plugin.uninitialize();
    const bool hasLive = plugin.findParameter ("live") != nullptr;

    // Index 1 is a sidechain only on the input side; a second output is "aux".
    const auto busRole = [] (VelkScope scope, uint32_t index)
    { return index == 0 ? std::string ("main") : scope == velkScopeInput && index == 1 ? "sidechain" : "aux"; };

    // The JSON branch returns by itself, so no text lines mix into the output that another program
    // will parse.
    if (args.has ("json"))
    {
        Json root = Json::object();
        root.set ("name", plugin.name());
        root.set ("bundle", plugin.bundle().path);
        root.set ("version", versionText (plugin.bundle().version));
        Json buses = Json::object();
        Json ins = Json::array(), outs = Json::array();
        for (uint32_t i = 0; i < inputs; ++i)
        {
            Json bus = Json::object();
            bus.set ("index", (int) i);
            bus.set ("role", busRole (velkScopeInput, i));
            bus.set ("channels", (int) inFormats[i].numChannels);
            // "accepts" is written for input 1 even when the list is empty, so an empty array
            // means that neither 1 nor 2 channels was taken.
            if (i == 1)
            {
                Json accepts = Json::array();
                for (int ch : sidechainAccepts)
                    accepts.push (ch);
                bus.set ("accepts", accepts);
            }
            ins.push (bus);
        }
        for (uint32_t i = 0; i < outputs; ++i)
        {
            Json bus = Json::object();
            bus.set ("index", (int) i);
            bus.set ("role", busRole (velkScopeOutput, i));
            bus.set ("channels", (int) outFormats[i].numChannels);
            outs.push (bus);
        }
        buses.set ("inputs", ins);
        buses.set ("outputs", outs);
        root.set ("buses", buses);
        Json layoutList = Json::array();
        for (const auto& l : layouts)
        {
            Json pair = Json::object();
            pair.set ("inputs", (int) l.inputs);
            pair.set ("outputs", (int) l.outputs);
            layoutList.push (pair);
        }
        root.set ("layouts", layoutList);
        Json latency = Json::object();
        latency.set ("sampleRate", kInfoRate);
        latency.set ("hasLive", hasLive);
        // Without Live both latency values are equal, and hasLive tells a reader which case
        // applies.
        latency.set ("liveOff", latencyOff);
        latency.set ("liveOn", latencyOn);
        root.set ("latency", latency);
        Json params = Json::array();
        for (const auto& r : rows)
        {
            Json p = Json::object();
            p.set ("index", r.info.index);
            p.set ("id", r.info.id);
            p.set ("name", r.info.name);
            p.set ("min", r.info.minValue);
            p.set ("max", r.info.maxValue);
            p.set ("default", r.info.defaultValue);
            p.set ("defaultText", r.defaultText);
            p.set ("value", r.value);
            p.set ("text", r.text);
            params.push (p);
        }
        root.set ("parameters", params);
        std::printf ("%s\n", root.dump().c_str());
        return 0;
    }

    std::printf ("%s, version %s\n  %s\n", plugin.name().c_str(), versionText (plugin.bundle().version).c_str(),
                 plugin.bundle().path.c_str());
    std::printf ("buses:\n");
    for (uint32_t i = 0; i < inputs; ++i)
    {
        std::string line = "  input " + std::to_string (i) + " (" + busRole (velkScopeInput, i) + "): ";
        // A bus with 0 channels exists but is switched off, so it gets a word, not a count.
        line += inFormats[i].numChannels == 0 ? "off" : std::to_string (inFormats[i].numChannels) + " ch";
        if (i == 1 && ! sidechainAccepts.empty())
        {
            // Counts of 1 and 2 give ", takes 1 or 2 ch".
            line += ", takes";
            for (size_t k = 0; k < sidechainAccepts.size(); ++k)
                line += (k == 0 ? " " : " or ") + std::to_string (sidechainAccepts[k]);
            line += " ch";
        }
        std::printf ("%s\n", line.c_str());
    }
    for (uint32_t i = 0; i < outputs; ++i)
        std::printf ("  output %u (%s): %u ch\n", i, busRole (velkScopeOutput, i).c_str(), outFormats[i].numChannels);
    std::string layoutText;
    for (const auto& l : layouts)
        layoutText += (layoutText.empty() ? "" : ", ") + std::to_string (l.inputs) + " in / " + std::to_string (l.outputs) + " out";
    std::printf ("accepted layouts: %s\n", layoutText.empty() ? "(none)" : layoutText.c_str());
    if (hasLive)
        std::printf ("latency at %g Hz: %d samples with Live off (Studio), %d with Live on\n", kInfoRate, latencyOff, latencyOn);
    else
        std::printf ("latency at %g Hz: %d samples\n", kInfoRate, latencyOff);

    std::printf ("parameters:\n");
    Table table ({ "#", "ID", "Name", "Min", "Max", "Default", "Value", "Text" },
                 { true, false, false, true, true, true, true, false });
    for (const auto& r : rows)
        table.addRow ({ std::to_string (r.info.index), r.info.id, r.info.name, formatValue (r.info.minValue),
                        formatValue (r.info.maxValue), formatValue (r.info.defaultValue), formatValue (r.value), r.text });
    std::fputs (table.toString().c_str(), stdout);
    return 0;
}

// Checks paths and opens the files first, then loads and prepares the plug-in, streams the audio
// and finally puts the outputs in place. A HostError from any step ends the command.
int runRender (const Args& args, const std::string& bundleDir)
{
    const std::string& inPath = args.positional[1];
    const std::string& outPath = args.positional[2];
    bool random = false;
    const int block = parseBlock (args.get ("block", std::to_string (kDefaultBlock)), random);
    const std::string scPath = args.get ("sidechain");
    const std::string statePath = args.get ("state");
    const std::string saveStatePath = args.get ("save-state");
    // Compares both outputs with the three inputs and skips options not given. The one allowed
    // overlap is --save-state on the --state file, which updates a state in place: it has been
    // read long before the commit. The exception compares addresses, so it depends on which option
    // a path came from, not on its text.
    for (const auto* output : { &outPath, &saveStatePath })
        for (const auto* input : { &inPath, &scPath, &statePath })
            if (! output->empty() && ! input->empty() && (output != &saveStatePath || input != &statePath)
                && sameFile (*input, *output))
                throw HostError (*output + " would overwrite an input");
    if (! saveStatePath.empty() && sameFile (outPath, saveStatePath))
        throw HostError (outPath + " is given for both the audio and the state");

    WavReader reader;
    reader.open (inPath);
    WavReader scReader;
    if (! scPath.empty())
    {
        scReader.open (scPath);
        // Nothing here resamples, so both files must share one rate to stay aligned.
        if (scReader.sampleRate() != reader.sampleRate())
            throw HostError ("the sidechain " + scPath + " runs at " + formatValue (scReader.sampleRate())
                             + " Hz, the input at " + formatValue (reader.sampleRate()) + " Hz");
    }

    for (const auto* r : { &reader, &scReader })
        if (! r->shortfall().empty())
            std::fprintf (stderr, "velk-host: warning: %s\n", r->shortfall().c_str());

    const double rate = reader.sampleRate();
    const int channels = reader.numChannels();
    // Every output is checked (and started) before anything is rendered.
    WavWriter writer;
    writer.open (outPath, rate, channels);
    // Stays null without --save-state, and later steps test this pointer to see whether a state is
    // wanted.
    std::unique_ptr<OutputFile> stateOut;
    if (! saveStatePath.empty())
        stateOut = std::make_unique<OutputFile> (saveStatePath);

    Plugin plugin (resolvePlugin (args.positional[0], bundleDir));
    // The state comes first and the individual settings second, so that a setting can override one
    // value of a saved state.
    if (! statePath.empty())
        restoreStateFile (plugin, statePath);
    applySets (plugin, args.sets);

    const int scChannels = scPath.empty() ? 0 : scReader.numChannels();
    preparePlugin (plugin, rate, channels, scChannels, block);

    StreamOptions options;
    options.blockSize = block;
    options.randomBlocks = random;
    options.compensate = args.has ("compensate");
    // Progress is shown only when stderr is a terminal, which keeps it out of logs and pipes.
    options.progress = ::isatty (STDERR_FILENO) == 1;
    options.expectedFrames = reader.lengthInFrames();
    // The input's header gives the output's length: refuse one too long now,
    // not after rendering it.
    writer.checkLength (reader.lengthInFrames() + (options.compensate ? 0 : plugin.latencySamples (rate)));

    // Takes two pull sources, the input and the sidechain, and one sink. The lambdas hold
    // references to the readers and the writer, which live until this function returns.
    const auto stats = streamThrough (
        plugin, rate, channels, [&] (float* const* dest, int n) { return reader.read (dest, n); }, scChannels,
        [&] (float* const* dest, int n) { return scReader.read (dest, n); },
        [&] (const float* const* src, int n) { writer.write (src, n); }, options);
    if (stateOut != nullptr)
    {
        // Both files are whole before either is put in place.
        const auto blob = plugin.getState();
        // The state is taken after the render, so it holds what the plug-in has at that point. An
        // empty one stops the command before writer.close().
        if (blob.empty())
            throw HostError (plugin.name() + " gave an empty state");
        if (std::fwrite (blob.data(), 1, blob.size(), stateOut->stream()) != blob.size())
            throw HostError ("cannot write " + saveStatePath + ": " + std::strerror (errno));
    }
    writer.close();
    if (stateOut != nullptr)
        stateOut->commit();

    std::printf ("%s: %s -> %s (%g Hz, %d ch, %lld frames in, %lld out)\n", plugin.name().c_str(), inPath.c_str(),
                 outPath.c_str(), rate, channels, (long long) stats.framesIn, (long long) stats.framesOut);
    // The samples are converted with the file's own rate: 480 at 48000 Hz print as 10.00 ms.
    std::printf ("latency: %d samples (%.2f ms)%s\n", stats.latency, 1000.0 * stats.latency / rate,
                 options.compensate ? ", compensated" : "");
    std::printf ("peak in: %s, peak out: %s\n", formatDb (stats.peakIn).c_str(), formatDb (stats.peakOut).c_str());
    std::printf ("real-time factor: %s\n", formatFactor (stats.realTimeFactor).c_str());
    return 0;
}

// Needs no audio setup, so preparePlugin is not called: the state is restored, changed by
// args.sets and written out.
int runState (const Args& args, const std::string& bundleDir)
{
    OutputFile out (args.positional[1]);
    Plugin plugin (resolvePlugin (args.positional[0], bundleDir));
    if (args.has ("state"))
        restoreStateFile (plugin, args.get ("state"));
    applySets (plugin, args.sets);
    writeStateFile (plugin, out);
    std::printf ("%s: state written to %s\n", plugin.name().c_str(), args.positional[1].c_str());
    return 0;
}

// The scale and the output path are checked before the plug-in is loaded, so a mistake in either
// is reported at once.
int runSnapshot (const Args& args, const std::string& bundleDir)
{
    const double scale = parseScale (args.get ("scale", "1"));
    OutputFile png (args.positional[1]);
    Plugin plugin (resolvePlugin (args.positional[0], bundleDir));
    if (args.has ("state"))
        restoreStateFile (plugin, args.get ("state"));
    applySets (plugin, args.sets);
    const int channels = defaultChannels (plugin);
    // Must come before snapshotWithAudio, which renders programme audio through the plug-in while
    // the editor is open.
    preparePlugin (plugin, kInfoRate, channels, 0, kDefaultBlock);
    const auto size = snapshotWithAudio (plugin, channels, png, scale);
    std::printf ("%s: editor %ux%u at scale %g written to %s\n", plugin.name().c_str(), size.width, size.height, scale,
                 args.positional[1].c_str());
    return 0;
}

// Renders one generated programme through each bundle and takes a picture of its editor. A
// HostError from one bundle marks its row and the loop goes on; the exit code is 1 if any bundle
// failed.
int runDemo (const Args& args, const std::string& bundleDir)
{
    std::vector<std::string> problems;
    const auto bundles = findBundles (bundleDir, &problems);
    for (const auto& p : problems)
        std::fprintf (stderr, "velk-host: warning: %s\n", p.c_str());
    if (bundles.empty())
    {
        std::printf ("no plug-ins built in %s: nothing to demo\n", bundleDir.c_str());
        return 0;
    }

    const std::string outDir = args.positional.empty() ? "demo-out" : args.positional[0];
    makeDirectories (outDir);
    const AudioData programme = makeProgramme (kInfoRate);
    writeWav (outDir + "/programme.wav", programme);

    Table table ({ "Plug-in", "Studio latency", "Live latency", "Peak in", "Peak out Studio", "Peak out Live",
                   "RT factor Studio", "RT factor Live" },
                 { false, true, true, true, true, true, true, true });
    bool failed = false;
    for (const auto& bundle : bundles)
    {
        // Cells start as "-" and are filled as passes finish, so a failure part of the way leaves
        // the results obtained so far in the row.
        std::vector<std::string> row { bundle.name, "-", "-", "-", "-", "-", "-", "-" };
        try
        {
            const std::string base = outDir + "/" + slug (bundle.name);
            OutputFile png (base + ".png");
            int channels = 2;
            // Studio runs first, then Live, each on a freshly loaded plug-in so that no settings
            // or audio tails pass from one to the other.
            for (const bool live : { false, true })
            {
                Plugin plugin (bundle);
                const bool hasLive = setLive (plugin, live);
                // Without the switch a second pass would repeat the first.
                if (live && ! hasLive)
                    break;
                try
                {
                    // Stereo is tried first, and a HostError leads to the mono attempt below. If
                    // that fails as well, its error reaches the outer catch and marks the row.
                    preparePlugin (plugin, kInfoRate, 2, 0, kDefaultBlock);
                }
                catch (const HostError&)
                {
                    // A mono-only plug-in gets the programme's mono mix.
                    plugin.uninitialize();
                    preparePlugin (plugin, kInfoRate, 1, 0, kDefaultBlock);
                    channels = 1;
                }

                // Gives "name-studio.wav" and "name-live.wav", or plain "name.wav" for a plug-in
                // without Live.
                const std::string wavPath = base + (hasLive ? (live ? "-live.wav" : "-studio.wav") : ".wav");
                WavWriter writer;
                writer.open (wavPath, kInfoRate, channels);
                // Declared inside the loop so that each pass reads the programme from its start.
                int64_t position = 0;
                StreamOptions options;
                options.expectedFrames = programme.length();
                const auto stats = streamThrough (
                    plugin, kInfoRate, channels, programmeSource (programme, channels, position), 0, {},
                    [&] (const float* const* src, int n) { writer.write (src, n); }, options);
                writer.close();

                const auto latencyText = std::to_string (stats.latency);
                row[3] = formatDb (stats.peakIn);
                // Columns come in Studio and Live pairs: latency in 1 and 2, output peak in 4 and
                // 5, speed in 6 and 7.
                row[live ? 2 : 1] = latencyText;
                row[live ? 5 : 4] = formatDb (stats.peakOut);
                row[live ? 7 : 6] = formatFactor (stats.realTimeFactor);
                if (! hasLive)
                    row[2] = "(no Live)";

                // One picture per plug-in is enough, and png can be committed only once, so it is
                // taken in the first pass, on the plug-in still prepared from the render.
                if (! live)
                    snapshotWithAudio (plugin, channels, png, 1.0);
            }
        }
        catch (const HostError& e)
        {
            std::fprintf (stderr, "velk-host: %s: %s\n", bundle.name.c_str(), e.what());
            // Takes the place of the Studio latency, even when that pass succeeded and the Live
            // one failed.
            row[1] = "failed";
            failed = true;
        }
        table.addRow (row);
    }

    std::fputs (table.toString().c_str(), stdout);
    std::printf ("outputs and editor snapshots in %s\n", outDir.c_str());
    return failed ? 1 : 0;
}
}
