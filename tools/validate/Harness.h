#pragma once

// What the checks share: test signals, running audio through a plug-in,
// measuring it, the Live switch, parameter helpers and a render thread.

#include "Plugin.h"
#include "RtProbe.h"

#include <atomic>
#include <initializer_list>
#include <thread>

namespace vv
{
using Buffer = juce::AudioBuffer<float>;

constexpr float kSilence = 1.0e-6f;        // -120 dBFS: what counts as silence
constexpr float kPeakLimit = 15.848932f;   // +24 dBFS
constexpr float kNoiseLevel = 0.5f;        // -6 dBFS peak white noise
constexpr int kMaxChannels = 8;

double toDb (double x);
juce::String dbText (double x);
juce::String rateText (double rate);
juce::String fmtCount (uint64_t n, const char* what);

// Test signals, one channel layout at a time.
Buffer makeNoise (int channels, int samples, float level, juce::Random& random);
Buffer makeSilence (int channels, int samples);
Buffer concat (std::initializer_list<const Buffer*> parts);

// Block sizes: a fixed size, or a random sequence from 1 to the maximum
// (log-uniform, so short blocks come up as often as long ones).
class Blocks
{
public:
    explicit Blocks (int fixedSize) : fixed (fixedSize) {}
    Blocks (int maximum, juce::uint32 seed) : fixed (0), max (maximum), random ((juce::int64) seed) {}

    int next();
    juce::String describe() const;

private:
    int fixed;
    int max = 1;
    juce::Random random;
};

// Runs input (layout().in channels) through the plug-in from its current
// state; the output has layout().out channels.
Buffer render (Plugin& p, const Buffer& input, Blocks& blocks, const Buffer* side = nullptr);
Buffer renderFixed (Plugin& p, const Buffer& input, int blockSize = 0);

// Samples in s seconds at the plug-in's rate.
int seconds (const Plugin& p, double s);

// Processes a few blocks of silence and lets the message threads run: the
// formats pass parameter changes and state on at the next block.
void sync (Plugin& p);

struct Stats
{
    int nonFinite = 0;
    int lastNonFinite = -1;
    float peak = 0.0f;
    int lastLoud = -1;  // last sample above kSilence
};

Stats stats (const Buffer& b, int start = 0, int end = -1);
double rms (const Buffer& b, int start, int end);  // of the finite samples

// The Live switch, where the plug-in has one (-1).
int liveParam (const Plugin& p);

// What the Live switch does, as its texts declare: one whose off position
// reads "Studio" chooses between a Studio path (which may add latency) and
// the zero-latency Live path; any other keeps one signal path and, when off,
// freezes what the plug-in adapts to its input (a feedback suppressor's
// notches), changing no latency.
enum class LiveKind
{
    none,
    studio,
    freeze
};
LiveKind liveKind (Plugin& p);

// A phase-mode selector ("Phase Mode"), where the plug-in has one (-1).
int phaseParam (const Plugin& p);

struct Mode
{
    juce::String name;
    float live;           // normalised value of the switch, or < 0 for none
    float phase = -1.0f;  // normalised value of the phase-mode selector, or < 0 to leave it
};

// Studio (or Frozen) and Live where there is a Live switch, else the default;
// with a phase-mode selector, Studio in both of its phases.
std::vector<Mode> modesOf (Plugin& p);

// Prepares with the mode's switch in place before prepareToPlay.
bool prepareInMode (Plugin& p, const Mode& mode, const Layout& l, double rate, int maxBlock);

std::vector<float> allParams (Plugin& p);

// Switches and selectors on one of their steps, so that what the host shows
// is what the plug-in holds.
float snapped (const ParamInfo& info, float v);
// Another value than v, as far from it as the parameter allows.
float otherValue (const ParamInfo& info, float v);
void randomiseParams (Plugin& p, juce::Random& random);

// Processes noise on a thread of its own until stopped, as a host's render
// thread does, optionally counting heap and lock calls per block.
class Renderer
{
public:
    Renderer (Plugin& plugin, int blockSize, bool randomSizes, bool count, juce::uint32 seed);
    ~Renderer();

    void stop();
    uint64_t blocksDone() const { return done.load(); }

    // Waits until n more blocks have been processed (bounded).
    void waitBlocks (int n);

    // What the plug-in is being asked when the output goes non-finite.
    static constexpr int kNone = -1000000;
    std::atomic<int> tag { -1 };
    int firstBadTag() const { return badTag.load(); }  // kNone: all output finite
    rt::Counts counts() const { return totals; }       // after stop()

private:
    static constexpr int kNoiseLength = 1 << 16;
    void run();

    Plugin& p;
    Blocks blocks;
    bool counting;
    Buffer noise, output;
    std::atomic<bool> running { true };
    std::atomic<uint64_t> done { 0 };
    std::atomic<int> badTag { kNone };
    rt::Counts totals;
    std::thread thread;
};
} // namespace vv
