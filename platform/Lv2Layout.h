#pragma once

// What the LV2 entry and its description agree on: the plug-ins a bundle
// holds, their URIs and their port order.
//
// Ports, in index order: one control input per parameter (in the processor's
// parameter order), the latency output, the main inputs, the main outputs and,
// where the processor has a second input bus, the sidechain inputs. The
// control ports come first so that one editor serves the stereo and the mono
// plug-in alike.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

namespace velk::lv2
{
#ifndef JucePlugin_LV2URI
 #error "the LV2 entry needs JucePlugin_LV2URI"
#endif

inline constexpr const char* kPluginUri = JucePlugin_LV2URI;
inline constexpr const char* kMonoUri = JucePlugin_LV2URI ":mono";
inline constexpr const char* kUiUri = JucePlugin_LV2URI ":UI";
// Both plug-ins of a bundle keep their state under the stereo one's key, as
// the earlier builds did, so a session or preset restores in either.
inline constexpr const char* kStateKey = JucePlugin_LV2URI ":StateString";

struct Variant
{
    const char* uri;
    uint32_t channels;  // main input and output (and the sidechain)
};

inline constexpr Variant kVariants[] = { { kPluginUri, 2 }, { kMonoUri, 1 } };

inline bool hasSidechain (const juce::AudioProcessor& processor)
{
    return processor.getBusCount (true) > 1;
}

struct PortMap
{
    uint32_t numParameters = 0;
    uint32_t channels = 2;
    bool sidechain = false;

    uint32_t latency() const noexcept { return numParameters; }
    uint32_t input (uint32_t c) const noexcept { return numParameters + 1 + c; }
    uint32_t output (uint32_t c) const noexcept { return numParameters + 1 + channels + c; }
    uint32_t side (uint32_t c) const noexcept { return numParameters + 1 + 2 * channels + c; }
    uint32_t count() const noexcept { return numParameters + 1 + (sidechain ? 3 : 2) * channels; }
};

// The layout a plug-in runs with: the main buses as the variant has them, the
// sidechain (when there is one) enabled with as many channels.
inline juce::AudioProcessor::BusesLayout layoutFor (const juce::AudioProcessor& processor, uint32_t channels)
{
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (hasSidechain (processor))
        layout.inputBuses.add (set);
    return layout;
}
} // namespace velk::lv2
