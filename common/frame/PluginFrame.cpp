#include "frame/PluginFrame.h"

#include "state/StateText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <unordered_set>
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
// On a skewed range that round trip can move a value by a few float steps.
float afterRestore (const juce::RangedAudioParameter& param, float value)
{
    const float stored = param.convertFrom0to1 (param.convertTo0to1 (value));
    return param.convertFrom0to1 (param.convertTo0to1 (stored));
}

bool isFixedPoint (const juce::RangedAudioParameter& param, float value)
{
    return afterRestore (param, value) == value;
}
} // namespace

float savedStateValue (const juce::RangedAudioParameter& param, float value)
{
    if (! std::isfinite (value))
        value = param.convertFrom0to1 (param.getDefaultValue());

    // Follow the round trip while it settles.
    float x = value;
    for (int i = 0; i < 16; ++i)
    {
        if (isFixedPoint (param, x))
            return x;
        x = afterRestore (param, x);
    }

    // It cycles: take the nearest fixed point by float steps.
    float up = value, down = value;
    for (int step = 0; step < 4096; ++step)
    {
        up = std::nextafter (up, std::numeric_limits<float>::infinity());
        if (isFixedPoint (param, up))
            return up;
        down = std::nextafter (down, -std::numeric_limits<float>::infinity());
        if (isFixedPoint (param, down))
            return down;
    }
    jassertfalse;
    return x;
}

namespace
{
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
            child.setProperty ("value", static_cast<double> (savedStateValue (*param, raw->load())), nullptr);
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

namespace
{
std::unordered_set<std::string> parameterIds (juce::AudioProcessorValueTreeState& apvts)
{
    std::unordered_set<std::string> ids;
    for (auto* p : apvts.processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
            ids.insert (withId->paramID.toStdString());
    return ids;
}

juce::String fromUtf8 (const std::string& s)
{
    return juce::String::fromUTF8 (s.data(), static_cast<int> (s.size()));
}

std::unique_ptr<juce::XmlElement> toXml (const state::Element& e)
{
    auto xml = std::make_unique<juce::XmlElement> (fromUtf8 (e.tag));
    for (const auto& [name, value] : e.attributes)
        xml->setAttribute (juce::Identifier (fromUtf8 (name)), fromUtf8 (value));
    // Prepended from the last: appending walks the list each time.
    for (auto child = e.children.rbegin(); child != e.children.rend(); ++child)
        xml->prependChildElement (toXml (*child).release());
    return xml;
}

// The element a blob's text holds, parsed with keep; false when it is no state.
bool parseBlob (const void* data, int sizeInBytes, state::Element& root, const state::KeepChild& keep = {})
{
    std::string_view text;
    std::string problem;
    return sizeInBytes > 0 && state::blobText (data, static_cast<size_t> (sizeInBytes), text, problem)
        && state::parse (text, root, problem, keep);
}
} // namespace

std::unique_ptr<juce::XmlElement> readStateXml (juce::AudioProcessorValueTreeState& apvts, const void* data,
                                                int sizeInBytes, const juce::StringArray& extraTags)
{
    const auto ids = parameterIds (apvts);
    state::ParamSieve sieve ([&ids] (const std::string& id) { return ids.count (id) != 0; });
    std::vector<std::string> extras;
    for (const auto& tag : extraTags)
        extras.push_back (tag.toStdString());
    std::vector<bool> taken (extras.size(), false);

    const auto keep = [&] (const state::Element& child) -> bool
    {
        switch (sieve.take (child))
        {
            case state::ParamSieve::Kind::own:
                return true;
            case state::ParamSieve::Kind::other:
                for (size_t i = 0; i < extras.size(); ++i)
                    if (! taken[i] && state::sameName (child.tag, extras[i]))
                    {
                        taken[i] = true;
                        return true;
                    }
                return false;
            case state::ParamSieve::Kind::repeated:
            case state::ParamSieve::Kind::foreign:
                break;
        }
        return false;
    };

    state::Element root;
    if (! parseBlob (data, sizeInBytes, root, keep))
        return {};
    return toXml (root);
}

bool restoreXml (juce::AudioProcessorValueTreeState& apvts, const juce::XmlElement& xml)
{
    // hasTagName would assert on a match that differs only in case.
    if (! xml.getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        return false;

    // The tree keeps the first PARAM of each parameter, its value as the
    // rules read it: one that is no number is dropped, so the parameter takes
    // its default, as for a missing one.
    const auto ids = parameterIds (apvts);
    state::ParamSieve sieve ([&ids] (const std::string& id) { return ids.count (id) != 0; });
    juce::ValueTree tree (xml.getTagName());
    bool usable = false;
    for (auto* child : xml.getChildIterator())
    {
        if (child->isTextElement())
            continue;
        state::Element entry;
        entry.tag = child->getTagName().toStdString();
        if (child->hasAttribute ("id"))
            entry.attributes.emplace_back ("id", child->getStringAttribute ("id").toStdString());
        if (sieve.take (entry) != state::ParamSieve::Kind::own)
            continue;

        auto param = juce::ValueTree::fromXml (*child);
        const std::string text = child->getStringAttribute ("value").toStdString();
        double value = 0.0;
        const auto kind = state::readValue (child->hasAttribute ("value") ? &text : nullptr, value);
        if (kind == state::Value::number)
            param.setProperty ("value", value, nullptr);
        else
            param.removeProperty ("value", nullptr);
        usable = usable || kind != state::Value::bad;
        tree.appendChild (param, nullptr);
    }
    if (! usable)
        return false;

    apvts.replaceState (tree);
    return true;
}

juce::ValueTree readState (const juce::String& stateType, const void* data, int sizeInBytes)
{
    state::Element root;
    if (! parseBlob (data, sizeInBytes, root) || ! state::sameName (root.tag, stateType.toStdString()))
        return {};
    return juce::ValueTree::fromXml (*toXml (root));
}

bool restoreState (juce::AudioProcessorValueTreeState& apvts, const void* data, int sizeInBytes)
{
    const auto xml = readStateXml (apvts, data, sizeInBytes);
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
// Whether no other thread can be running a timer callback: this is the
// message thread, or there is none.
bool isMessageThreadOrNone()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm == nullptr || mm->isThisTheMessageThread();
}

// The parameter tree's own timer only mirrors parameter values into the tree
// for tree listeners, of which the suite has none; saving mirrors them anyway
// (copyState). JUCE stops that timer in its destructor without waiting for a
// callback in flight, so a host that destroys a processor off the message
// thread could free the tree under it. It is stopped once, on the message
// thread, where its callback (which restarts it) runs.
// (A C-style cast reaches the tree's private Timer base.)
void stopTreeTimer (juce::AudioProcessorValueTreeState& tree)
{
    ((juce::Timer&) tree).stopTimer();
}
} // namespace

class PluginFrame::LatencyTimer : public juce::Timer
{
public:
    LatencyTimer (PluginFrame& frame, bool treeTimerRunning) : owner (&frame), treeTimerStopped (! treeTimerRunning) {}

    void timerCallback() override
    {
        const std::lock_guard<std::recursive_mutex> lock (frameListLock);
        if (owner == nullptr)
            return;
        // Due long before the tree's first tick, and called before it.
        if (! treeTimerStopped)
        {
            stopTreeTimer (owner->apvts);
            treeTimerStopped = true;
        }
        owner->deliverLatencyReport();
    }

    // Deletes the timer where no callback of it can be running: at once on
    // the message thread (or when there is none), else by a posted message.
    static void retire (LatencyTimer* timer)
    {
        if (isMessageThreadOrNone())
        {
            delete timer;
            return;
        }
        timer->stopTimer();
        // Owned by the message, so a message that is never delivered (a
        // process that ends without running its loop) still frees it.
        std::shared_ptr<LatencyTimer> owned (timer);
        juce::MessageManager::callAsync ([owned] {});
    }

    PluginFrame* owner;  // under frameListLock
    bool treeTimerStopped;  // message thread
};

PluginFrame::PluginFrame (const juce::String& name, const juce::AudioChannelSet& channels,
                          Layout layout, BusRule rule)
    : PluginFrame (name,
                   BusesProperties().withInput ("Input", channels, true).withOutput ("Output", channels, true),
                   std::move (layout), rule)
{
}

// VST3 hosts build a track's instance from the default layout: a plug-in that
// is mono by default would run on a stereo track as two unlinked mono copies.
// In VST3 the main buses therefore start stereo; a mono track still gets mono.
juce::AudioProcessor::BusesProperties PluginFrame::withHostDefaults (BusesProperties buses)
{
    if (juce::PluginHostType::getPluginLoadedAs() != juce::AudioProcessor::wrapperType_VST3)
        return buses;
    for (auto* layouts : { &buses.inputLayouts, &buses.outputLayouts })
        if (! layouts->isEmpty() && layouts->getReference (0).defaultLayout == juce::AudioChannelSet::mono())
            layouts->getReference (0).defaultLayout = juce::AudioChannelSet::stereo();
    return buses;
}

PluginFrame::PluginFrame (const juce::String& name, const BusesProperties& buses,
                          Layout layout, BusRule rule, const juce::String& stateType,
                          const juce::String& program)
    : juce::AudioProcessor (withHostDefaults (buses)),
      apvts (*this, nullptr, juce::Identifier (stateType), std::move (layout)),
      productName (name),
      programName (program),
      numPrograms (program.isEmpty() && wrapperType == wrapperType_VST3 ? 0 : 1),
      busRule (rule)
{
    // Off the message thread the tree's timer is left to the latency timer's
    // first tick: stopping it here could race its first callback.
    const bool stopHere = isMessageThreadOrNone();
    if (stopHere)
        stopTreeTimer (apvts);

    liveValue = apvts.getRawParameterValue ("live");
    latencyTimer = new LatencyTimer (*this, ! stopHere);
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

void PluginFrame::releaseResources()
{
    const std::lock_guard<std::recursive_mutex> lock (frameListLock);
    deliverLatencyReport();
}

void PluginFrame::addListener (juce::AudioProcessorListener* listener)
{
    const std::lock_guard<std::recursive_mutex> lock (frameListLock);
    juce::AudioProcessor::addListener (listener);
}

void PluginFrame::removeListener (juce::AudioProcessorListener* listener)
{
    const std::lock_guard<std::recursive_mutex> lock (frameListLock);
    juce::AudioProcessor::removeListener (listener);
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

std::atomic<float>* PluginFrame::rawParam (const char* id) const noexcept
{
    auto* raw = apvts.getRawParameterValue (id);
    jassert (raw != nullptr);
    return raw;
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
    setLatencySamples (latencyOfPath());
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
    setLatencySamples (latencyOfPath());
}
} // namespace velk
