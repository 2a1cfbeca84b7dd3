#include "frame/PluginFrame.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace velk
{
juce::String liveText (float value, int)
{
    return value > 0.5f ? "Live (0 ms)" : "Studio";
}

bool isLayoutSupported (const juce::AudioProcessor::BusesLayout& layouts, BusRule rule)
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    if (rule == BusRule::monoOrStereoOrMonoIn && in == mono && out == stereo)
        return true;

    if (in != out)
        return false;

    if (in != mono && in != stereo)
        return false;

    if (rule == BusRule::monoOrStereoWithSidechain && layouts.inputBuses.size() > 1)
    {
        const auto key = layouts.getChannelSet (true, 1);
        if (! key.isDisabled() && key != mono && key != stereo)
            return false;
    }

    return true;
}

namespace
{
// What restoring a plain value makes of it: the tree normalises it, the
// parameter takes it back to its range (snapped), and the tree reads it back.
// On a skewed range that round trip can move a value by a float step.
float afterRestore (const juce::RangedAudioParameter& param, float value)
{
    const float stored = param.convertFrom0to1 (param.convertTo0to1 (value));
    return param.convertFrom0to1 (param.convertTo0to1 (stored));
}

// The value to save for a parameter: its current value, moved to where the
// restore round trip leaves it unchanged, so that saving a restored state
// gives the same bytes again.
float savedValue (const juce::RangedAudioParameter& param, float value)
{
    for (int i = 0; i < 8; ++i)
    {
        const float next = afterRestore (param, value);
        if (next == value)
            break;
        value = next;
    }
    return value;
}

// A tree restored from a blob that lacked a PARAM (or held a value that is not
// a number) would be written without the parameter's value: complete the copy
// so every saved setting keeps its meaning. `copy` is the caller's own.
void writeCompleted (juce::AudioProcessorValueTreeState& apvts, juce::ValueTree copy,
                     juce::MemoryBlock& destData)
{
    for (auto child : copy)
    {
        const auto id = child.getProperty ("id").toString();
        if (id.isEmpty())
            continue;
        auto* raw = apvts.getRawParameterValue (id);
        auto* param = apvts.getParameter (id);
        if (raw != nullptr && param != nullptr)
            child.setProperty ("value", static_cast<double> (savedValue (*param, raw->load())), nullptr);
    }

    destData.reset();
    if (auto xml = copy.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destData);
}
} // namespace

void writeState (juce::AudioProcessorValueTreeState& apvts, juce::MemoryBlock& destData)
{
    writeCompleted (apvts, apvts.copyState(), destData);
}

void writeState (juce::AudioProcessorValueTreeState& apvts, const juce::ValueTree& tree,
                 juce::MemoryBlock& destData)
{
    // A ValueTree copy shares its data: complete a deep copy, never the caller's tree.
    writeCompleted (apvts, tree.createCopy(), destData);
}

juce::ValueTree readState (const juce::String& stateType, const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 9)
        return {};

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr)
        return {};

    // hasTagName would assert on a match that differs only in case.
    if (! xml->getTagName().equalsIgnoreCase (stateType))
        return {};

    return juce::ValueTree::fromXml (*xml);
}

bool restoreState (juce::AudioProcessorValueTreeState& apvts, const void* data, int sizeInBytes)
{
    auto tree = readState (apvts.state.getType().toString(), data, sizeInBytes);
    if (! tree.isValid())
        return false;

    apvts.replaceState (tree);
    return true;
}

//==============================================================================
namespace
{
// Every live frame, for deliverPendingLatencyReports. Touched on construction,
// destruction and from the message thread only, never by the audio thread.
std::recursive_mutex frameListLock;
std::vector<PluginFrame*>& frameList()
{
    static std::vector<PluginFrame*> frames;
    return frames;
}
} // namespace

PluginFrame::PluginFrame (const juce::String& name, const juce::AudioChannelSet& channels,
                          Layout layout, BusRule rule)
    : PluginFrame (name,
                   BusesProperties().withInput ("Input", channels, true).withOutput ("Output", channels, true),
                   std::move (layout), rule)
{
}

PluginFrame::PluginFrame (const juce::String& name, const BusesProperties& buses,
                          Layout layout, BusRule rule)
    : juce::AudioProcessor (buses),
      apvts (*this, nullptr, "STATE", std::move (layout)),
      productName (name),
      busRule (rule)
{
    liveValue = apvts.getRawParameterValue ("live");
    {
        const std::lock_guard<std::recursive_mutex> lock (frameListLock);
        frameList().push_back (this);
    }
    startTimer (latencyPollMilliseconds);
}

PluginFrame::~PluginFrame()
{
    stopTimer();
    const std::lock_guard<std::recursive_mutex> lock (frameListLock);
    auto& frames = frameList();
    frames.erase (std::remove (frames.begin(), frames.end(), this), frames.end());
}

void PluginFrame::deliverPendingLatencyReports()
{
    const std::lock_guard<std::recursive_mutex> lock (frameListLock);
    for (auto* frame : frameList())
        frame->timerCallback();
}

void PluginFrame::timerCallback()
{
    if (latencyReportPending.exchange (false, std::memory_order_acq_rel))
        handleLatencyUpdate();
}

void PluginFrame::getStateInformation (juce::MemoryBlock& destData)
{
    writeState (apvts, destData);
}

void PluginFrame::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (apvts, data, sizeInBytes);
}

bool PluginFrame::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return isLayoutSupported (layouts, busRule);
}

float PluginFrame::param (const char* id) const noexcept
{
    if (auto* raw = apvts.getRawParameterValue (id))
        return raw->load (std::memory_order_relaxed);
    jassertfalse;
    return 0.0f;
}

void PluginFrame::prepareLiveSwitch (int newStudioLatency)
{
    studioLatency.store (newStudioLatency, std::memory_order_relaxed);
    const bool live = liveValue != nullptr && liveValue->load() > 0.5f;
    lastLive.store (live, std::memory_order_relaxed);
    setLatencySamples (live ? 0 : newStudioLatency);
}

bool PluginFrame::takeLiveSwitch() noexcept
{
    const bool live = liveValue != nullptr && liveValue->load (std::memory_order_relaxed) > 0.5f;
    if (live == lastLive.load (std::memory_order_relaxed))
        return false;

    lastLive.store (live, std::memory_order_relaxed);
    latencyReportPending.store (true, std::memory_order_release);
    return true;
}

void PluginFrame::takeLatencyChange (bool live, int newStudioLatency) noexcept
{
    studioLatency.store (newStudioLatency, std::memory_order_relaxed);
    lastLive.store (live, std::memory_order_relaxed);
    latencyReportPending.store (true, std::memory_order_release);
}

void PluginFrame::handleLatencyUpdate()
{
    setLatencySamples (lastLive.load (std::memory_order_relaxed) ? 0 : studioLatency.load (std::memory_order_relaxed));
}
} // namespace velk
