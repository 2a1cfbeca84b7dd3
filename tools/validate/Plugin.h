#pragma once

// One plug-in instance under test, whatever format carries it. The checks
// talk to this interface only; HostedPlugin wraps JUCE's VST3 and LV2 hosts,
// ComponentPlugin our component layer.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace vv
{
enum class Format
{
    vst3,
    lv2,
    component
};

juce::String formatName (Format format);

// A plug-in bundle found in the build.
struct Bundle
{
    juce::String product;  // bundle name without its extension
    Format format = Format::vst3;
    juce::File path;       // the bundle folder
};

// Every bundle below root/{VST3,LV2,Component}, or root itself when it is a bundle.
std::vector<Bundle> findBundles (const juce::File& root);

struct ParamInfo
{
    juce::String name;
    float defaultValue = 0.0f;  // normalised
    int numSteps = 0;           // 0: continuous
    bool isBool = false;

    // A switch or a selector: not ramped by the automation check.
    bool isDiscrete() const noexcept { return isBool || (numSteps > 0 && numSteps <= 32); }
};

// Main input and output channels and the sidechain's (0: disabled or none).
struct Layout
{
    int in = 2;
    int out = 2;
    int side = 0;

    juce::String toString() const;
};

class Plugin
{
public:
    virtual ~Plugin() = default;

    virtual Format format() const = 0;
    virtual juce::String name() const = 0;

    // Buses as the plug-in declares them.
    virtual int numBuses (bool input) const = 0;
    virtual juce::String busName (bool input, int bus) const = 0;
    virtual int defaultChannels (bool input, int bus) const = 0;
    bool hasSidechain() const { return numBuses (true) > 1; }
    Layout defaultLayout() const;

    // Whether the plug-in accepts the layout; nothing is prepared.
    virtual bool supportsLayout (const Layout& layout) = 0;

    // Applies the layout and prepares for processing; false when refused.
    virtual bool prepare (const Layout& layout, double sampleRate, int maxBlock) = 0;
    virtual void release() = 0;
    const Layout& layout() const noexcept { return current; }
    double sampleRate() const noexcept { return rate; }
    int maxBlock() const noexcept { return blockMax; }

    // n <= maxBlock samples; in and out hold layout().in and .out channels,
    // side (may be null) layout().side. The render thread calls this.
    virtual void process (const float* const* in, const float* const* side, float* const* out, int n) = 0;

    // Parameters: the plug-in's own (not a wrapper's bypass), normalised values.
    int numParams() const noexcept { return static_cast<int> (params.size()); }
    const ParamInfo& param (int index) const { return params[(size_t) index]; }
    int findParam (const juce::String& name) const;
    virtual float getParam (int index) = 0;
    virtual void setParam (int index, float normalised) = 0;
    virtual juce::String paramText (int index, float normalised) = 0;

    // The latency the plug-in reports, in samples.
    virtual int latency() = 0;

    // Runs the message thread(s) the plug-in depends on for about ms
    // milliseconds (0: what is pending now).
    virtual void idle (int milliseconds) = 0;

    // The plug-in's own state blob, and restoring one through the format.
    virtual juce::MemoryBlock saveRaw() = 0;
    virtual void restoreRaw (const void* data, size_t size) = 0;
    // The format's container, as a host stores it in its session.
    virtual juce::MemoryBlock saveHost() = 0;
    virtual void restoreHost (const juce::MemoryBlock& state) = 0;

    // Editor. open returns false when there is none or it cannot be shown;
    // resize scales the open editor's size, false when it cannot.
    virtual bool openEditor() = 0;
    virtual bool resizeEditor (float factor) = 0;
    virtual void closeEditor() = 0;
    // A reason the editor cannot be checked in this process (e.g. no display).
    virtual juce::String editorUnavailable() { return {}; }

protected:
    std::vector<ParamInfo> params;
    Layout current;
    double rate = 44100.0;
    int blockMax = 512;
};

// Loads a new instance of the bundle; null with error set on failure.
std::unique_ptr<Plugin> loadPlugin (const Bundle& bundle, juce::String& error);

// Delivers what is pending on the validator's own JUCE message queue.
void dispatchOwnMessages();
} // namespace vv
