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
std::unique_ptr<juce::XmlElement> completedXml (juce::AudioProcessorValueTreeState& apvts, juce::ValueTree copy)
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
    return copy.createXml();
}

void writeCompleted (juce::AudioProcessorValueTreeState& apvts, juce::ValueTree copy,
                     juce::MemoryBlock& destData)
{
    destData.reset();
    if (auto xml = completedXml (apvts, std::move (copy)))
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

std::unique_ptr<juce::XmlElement> stateXml (juce::AudioProcessorValueTreeState& apvts)
{
    return completedXml (apvts, apvts.copyState());
}

std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 9)
        return {};
    return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
}

bool restoreXml (juce::AudioProcessorValueTreeState& apvts, const juce::XmlElement& xml)
{
    if (! xml.getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        return false;
    apvts.replaceState (juce::ValueTree::fromXml (xml));
    return true;
}

juce::ValueTree readState (const juce::String& stateType, const void* data, int sizeInBytes)
{
    const auto xml = readStateXml (data, sizeInBytes);
    if (xml == nullptr)
        return {};

    // hasTagName would assert on a match that differs only in case.
    if (! xml->getTagName().equalsIgnoreCase (stateType))
        return {};

    return juce::ValueTree::fromXml (*xml);
}

bool restoreState (juce::AudioProcessorValueTreeState& apvts, const void* data, int sizeInBytes)
{
    const auto xml = readStateXml (data, sizeInBytes);
    return xml != nullptr && restoreXml (apvts, *xml);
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

class PluginFrame::LatencyTimer : public juce::Timer
{
public:
    explicit LatencyTimer (PluginFrame& frame) : owner (&frame) {}

    void timerCallback() override
    {
        const std::lock_guard<std::recursive_mutex> lock (frameListLock);
        if (owner != nullptr)
            owner->deliverLatencyReport();
    }

    // Deletes the timer where no callback of it can be running: at once on
    // the message thread (or when there is none), else by a posted message.
    static void retire (LatencyTimer* timer)
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        if (mm == nullptr || mm->isThisTheMessageThread())
        {
            delete timer;
            return;
        }
        timer->stopTimer();
        if (! juce::MessageManager::callAsync ([timer] { delete timer; }))
            delete timer;
    }

    PluginFrame* owner;  // under frameListLock
};

PluginFrame::PluginFrame (const juce::String& name, const juce::AudioChannelSet& channels,
                          Layout layout, BusRule rule)
    : PluginFrame (name,
                   BusesProperties().withInput ("Input", channels, true).withOutput ("Output", channels, true),
                   std::move (layout), rule)
{
}

PluginFrame::PluginFrame (const juce::String& name, const BusesProperties& buses,
                          Layout layout, BusRule rule, const juce::String& stateType,
                          const juce::String& program)
    : juce::AudioProcessor (buses),
      apvts (*this, nullptr, juce::Identifier (stateType), std::move (layout)),
      productName (name),
      programName (program),
      busRule (rule)
{
    liveValue = apvts.getRawParameterValue ("live");
    latencyTimer = new LatencyTimer (*this);
    {
        const std::lock_guard<std::recursive_mutex> lock (frameListLock);
        frameList().push_back (this);
    }
    latencyTimer->startTimer (latencyPollMilliseconds);
}

PluginFrame::~PluginFrame()
{
    {
        const std::lock_guard<std::recursive_mutex> lock (frameListLock);
        auto& frames = frameList();
        frames.erase (std::remove (frames.begin(), frames.end(), this), frames.end());
        latencyTimer->owner = nullptr;
    }
    LatencyTimer::retire (latencyTimer);
}

void PluginFrame::deliverPendingLatencyReports()
{
    const std::lock_guard<std::recursive_mutex> lock (frameListLock);
    for (auto* frame : frameList())
        frame->deliverLatencyReport();
}

void PluginFrame::deliverLatencyReport()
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
    // Serialised with the timer's report, which may run on the message thread now.
    const std::lock_guard<std::recursive_mutex> lock (frameListLock);
    latencyReportPending.store (false, std::memory_order_relaxed);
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
