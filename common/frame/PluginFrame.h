#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace velk
{
// The Live switch's value text: "Live (0 ms)" when on, "Studio" when off.
juce::String liveText (float value, int maximumLength);

// Which main-bus layouts a plug-in accepts.
enum class BusRule
{
    monoOrStereo,          // the same mono or stereo set on both sides
    monoOrStereoOrMonoIn,  // also mono in feeding stereo out
    monoOrStereoWithSidechain,  // the same mono or stereo main set; a second
                                // input bus, when enabled, mono or stereo
};

bool isLayoutSupported (const juce::AudioProcessor::BusesLayout& layouts, BusRule rule);

// State envelope: the parameter tree as one-line XML inside JUCE's binary
// envelope ("VC2!", length word, text, zero byte). Every PARAM written carries
// its parameter's current plain value.
void writeState (juce::AudioProcessorValueTreeState& apvts, juce::MemoryBlock& destData);
void writeState (juce::AudioProcessorValueTreeState& apvts, const juce::ValueTree& tree,
                 juce::MemoryBlock& destData);

// The XML that writeState puts in the envelope, for a state that appends
// elements of its own before writing it with copyXmlToBinary.
std::unique_ptr<juce::XmlElement> stateXml (juce::AudioProcessorValueTreeState& apvts);

// The XML a blob holds whatever its root, read by velk::state's rules: the
// root's attributes, the tree's own parameters (one PARAM each: foreign and
// repeated ones dropped while parsing) and the first child of each of
// extraTags (compared without case). Null when the blob is no state.
std::unique_ptr<juce::XmlElement> readStateXml (juce::AudioProcessorValueTreeState& apvts, const void* data,
                                                int sizeInBytes, const juce::StringArray& extraTags = {});

// Restores the parameters from parsed state XML when its root is the tree's
// state type (compared without case) and some value of the tree's own
// parameters is usable (velk::state::Value); false, changing nothing,
// otherwise. The tree keeps the first PARAM of each of its parameters and
// nothing else; a value that velk::state does not read as a number counts as
// missing.
bool restoreXml (juce::AudioProcessorValueTreeState& apvts, const juce::XmlElement& xml);

// The value saved for a parameter whose current plain value is `value`: the
// nearest value that restoring leaves unchanged, so a restored state saves
// the same bytes again. A non-finite value saves the default.
float savedStateValue (const juce::RangedAudioParameter& param, float value);

// The tree a blob holds, or an invalid tree when the blob is no state by
// velk::state's rules or its root element is not the state type (compared
// without case).
juce::ValueTree readState (const juce::String& stateType, const void* data, int sizeInBytes);

// Restores the parameters from a blob; anything not accepted changes nothing.
// A PARAM whose value is not a finite number sets its parameter's default.
bool restoreState (juce::AudioProcessorValueTreeState& apvts, const void* data, int sizeInBytes);

// The part of a processor that does not depend on its signal processing:
// buses, fixed answers, the single program, state, the bus rule and the
// asynchronous latency report of the Live switch.
//
// The latency report runs on the message thread. The audio thread only
// raises a flag: JUCE's AsyncUpdater would post a message from the render
// thread, which on Linux takes the message queue's lock and may allocate.
// A message-thread timer delivers the flag; a host that dispatches messages
// itself can deliver it at once with deliverPendingLatencyReports().
//
// Every report, and every listener joining or leaving, holds the frame
// list's lock: a listener that has left is never called, and one leaving
// waits for a report in flight. releaseResources delivers a pending report
// on the host's thread, so the latency stays still while the plug-in is
// inactive, when hosts read it on their own thread.
//
// The timer is an object of its own, not the frame: hosts may destroy a
// frame on any thread, and JUCE does not wait for a running timer callback.
// The frame detaches the timer under the frame list's lock, which the
// callback holds, and the timer itself is deleted on the message thread.
class PluginFrame : public juce::AudioProcessor
{
public:
    using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

    PluginFrame (const juce::String& productName,
                 const juce::AudioChannelSet& defaultChannels,
                 Layout layout,
                 BusRule rule = BusRule::monoOrStereo);
    PluginFrame (const juce::String& productName,
                 const BusesProperties& buses,
                 Layout layout,
                 BusRule rule,
                 const juce::String& stateType = "STATE",
                 const juce::String& programName = "Default");
    ~PluginFrame() override;

    const juce::String getName() const override { return productName; }
    void releaseResources() override;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    bool hasEditor() const override { return true; }

    // One program; VST3 lists no program without a name, which its hosts
    // could not show.
    int getNumPrograms() override { return numPrograms; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return programName; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void addListener (juce::AudioProcessorListener* listener) override;
    void removeListener (juce::AudioProcessorListener* listener) override;

    using juce::AudioProcessor::processBlock;

    juce::AudioProcessorValueTreeState apvts;

    // Latency of the Studio path in host-rate samples.
    int getStudioLatency() const noexcept { return studioLatency.load (std::memory_order_relaxed); }
    bool isLiveActive() const noexcept { return lastLive.load (std::memory_order_relaxed); }
    // The latency of the path the last block took, which the report gives
    // the host: 0 in Live, the Studio latency otherwise.
    int latencyOfPath() const noexcept { return isLiveActive() ? 0 : getStudioLatency(); }

    // Message thread: reports the latency of every frame whose Live switch
    // flipped since its last report.
    static void deliverPendingLatencyReports();

    static constexpr int latencyPollMilliseconds = 20;

protected:
    // The plain value of a parameter, looked up by ID: for construction and
    // set-up; per block, read the pointer that rawParam gave at construction.
    float param (const char* id) const noexcept;

    // A parameter's value atomic, looked up once (at construction).
    std::atomic<float>* rawParam (const char* id) const noexcept;

    // The plain value behind a pointer from rawParam (0 for none).
    static float paramValue (const std::atomic<float>* raw) noexcept
    {
        return raw != nullptr ? raw->load (std::memory_order_relaxed) : 0.0f;
    }

    // prepareToPlay: take the Studio latency and the Live state, and report
    // the matching latency to the host at once.
    void prepareLiveSwitch (int newStudioLatency);

    // processBlock: compare the Live switch with the state last taken. On a
    // change it stores it, asks for the latency report on the message thread
    // and returns true, so the caller resets its oversampler and model states.
    bool takeLiveSwitch() noexcept;

    // processBlock, where another switch also changes the Studio latency:
    // takes the Live state and the new Studio latency and asks for the
    // latency report on the message thread.
    void takeLatencyChange (bool live, int newStudioLatency) noexcept;

    std::atomic<int> studioLatency { 0 };
    std::atomic<bool> lastLive { false };

private:
    class LatencyTimer;

    // The buses as declared, with mono main buses made stereo in VST3.
    static BusesProperties withHostDefaults (BusesProperties buses);

    // Message thread, under the frame list's lock: reports a pending switch.
    void deliverLatencyReport();
    // Reports 0 when Live is on and the Studio latency otherwise.
    void handleLatencyUpdate();

    LatencyTimer* latencyTimer = nullptr;  // deleted on the message thread

    std::atomic<bool> latencyReportPending { false };

    juce::String productName;
    juce::String programName;
    int numPrograms = 1;
    BusRule busRule;
    std::atomic<float>* liveValue = nullptr;
};
} // namespace velk
