#pragma once

// What the commands share: parameter settings, state files, preparing a
// plug-in for a stream and streaming audio through it.

#include "OutputFile.h"
#include "Plugin.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace host
{
// Applies --set ID=VALUE in order. Unknown IDs and non-numbers throw; values
// outside the range are clamped with a one-line warning on stderr.
void applySets (Plugin& plugin, const std::vector<std::pair<std::string, std::string>>& sets);

struct StateFile
{
    std::vector<unsigned char> blob;
    std::vector<int> unusable;  // parameters whose value in the file is no number
    std::string problem;        // one line on them, empty when there are none
    std::string foreign;        // one line on values that name no parameter, empty when none do
};

// Reads a state file and checks it by the rules the plug-ins read states by
// (velk::state): the envelope, the XML text whose root matches the plug-in's
// own state, and that some value of its own parameters is usable. Throws
// "bad state file ..." when the plug-in would silently use nothing of it.
StateFile readStateFile (const std::string& path, const Plugin& plugin);
// Restores it. Values that name no parameter of the plug-in (which it drops)
// are counted on one line of stderr; values that are no number (which leave
// their parameters at their defaults) are named on another.
void restoreStateFile (Plugin& plugin, const std::string& path);
// Writes the plug-in's state into out and puts it in place.
void writeStateFile (const Plugin& plugin, OutputFile& out);

// Sets the main buses to `channels` at `sampleRate` (and the sidechain to
// sidechainChannels when > 0), the maximum block, and initializes. Throws a
// one-line error when the plug-in refuses the layout.
void preparePlugin (Plugin& plugin, double sampleRate, int channels, int sidechainChannels, int maxFrames);

// Sets `live` when the plug-in has it; returns whether it has.
bool setLive (Plugin& plugin, bool on);

struct StreamOptions
{
    int blockSize = 512;       // also the maximum with randomBlocks
    bool randomBlocks = false; // sizes drawn from 1..blockSize, same sequence every run
    bool compensate = false;   // drop the latency from the front instead of appending it
    bool progress = false;     // progress bar on stderr
    int64_t expectedFrames = 0;
};

struct StreamStats
{
    int latency = 0;           // samples, as reported after preparing
    double peakIn = 0.0, peakOut = 0.0;
    int64_t framesIn = 0, framesOut = 0;
    double realTimeFactor = 0.0;  // audio seconds per second spent in render
};

// Source: fills the channels with up to n frames, returns the count (0 at
// the end). Sink: takes n frames. The plug-in must be prepared.
using Source = std::function<int (float* const* dest, int n)>;
using Sink = std::function<void (const float* const* src, int n)>;

StreamStats streamThrough (Plugin& plugin, double sampleRate, int channels, const Source& input,
                           int sidechainChannels, const Source& sidechain, const Sink& output,
                           const StreamOptions& options);

double toDb (double linear);  // floored at -100 dB
std::string formatDb (double linear);
std::string formatFactor (double factor);
}
