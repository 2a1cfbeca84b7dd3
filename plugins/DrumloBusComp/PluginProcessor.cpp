/*
 * Feeds the main input through one compressor, frame by frame, and writes the result back in
 * place. The constructor caches a pointer to each parameter the compressor needs, and readParams
 * turns those raw values into one settings record. That record goes to the compressor before
 * prepare and again at the start of each processed block, so a setting holds for a whole block.
 * The block's gain reduction is left in an atomic for readers on other threads.
 */
#include "PluginProcessor.h"

#include "PluginEditor.h"

#include "params/ParamHelpers.h"
#include "params/UnitTexts.h"

#include <cmath>

namespace
{
// A null pointer reads as 0. Relaxed order is enough because each value stands alone and guards no
// other data.
float load (const std::atomic<float>* p) noexcept
{
    return p != nullptr ? p->load (std::memory_order_relaxed) : 0.0f;
}

// ln 0.5 / ln (90 / 500) in single precision: 90 Hz at mid travel.
const float kHpfSkew = std::log (0.5f) / std::log (90.0f / 500.0f);
} // namespace

DrumloBusProcessor::DrumloBusProcessor()
    : velk::PluginFrame ("Drumlo Bus Comp",
                         BusesProperties()
                             .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                             .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                             .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false),
                         createLayout(), velk::BusRule::monoOrStereoWithSidechain)
{
    // The IDs must match createLayout: an unknown ID yields a null pointer, which load then reads
    // as 0.
    threshold = apvts.getRawParameterValue ("threshold");
    ratio = apvts.getRawParameterValue ("ratio");
    attack = apvts.getRawParameterValue ("attack");
    release = apvts.getRawParameterValue ("release");
    makeup = apvts.getRawParameterValue ("makeup");
    schpf = apvts.getRawParameterValue ("schpf");
    mix = apvts.getRawParameterValue ("mix");
    compin = apvts.getRawParameterValue ("compin");
}

DrumloBusProcessor::~DrumloBusProcessor() = default;

DrumloBusProcessor::Layout DrumloBusProcessor::createLayout()
{
    using Range = juce::NormalisableRange<float>;

    Layout layout;
    velk::addFloat (layout, "threshold", "Threshold", Range (-15.0f, 15.0f, 0.1f), 0.0f, velk::db, "dB");
    // The last argument is the index of the default, so 1 selects "4". readParams passes the bare
    // index on, so the order of the labels must stay in step with the compressor.
    velk::addChoice (layout, "ratio", "Ratio", { "2", "4", "10" }, 1);
    velk::addChoice (layout, "attack", "Attack", { "0.1", "0.3", "1", "3", "10", "30" }, 3);
    velk::addChoice (layout, "release", "Release", { "0.1", "0.3", "0.6", "1.2", "Auto" }, 4);
    velk::addFloat (layout, "makeup", "Make-Up", Range (-5.0f, 15.0f, 0.1f), 0.0f, velk::db, "dB");
    velk::addFloat (layout, "schpf", "S/C HPF", Range (0.0f, 500.0f, 1.0f, kHpfSkew), 0.0f, velk::hzOffText, "Hz");
    velk::addFloat (layout, "mix", "Mix", Range (0.0f, 100.0f, 1.0f), 100.0f, velk::truncPercentText, "%");
    velk::addBool (layout, "compin", "Comp In", true);
    velk::addChoice (layout, "key", "Sidechain", { "Internal", "External" }, 0);
    velk::addBool (layout, "live", "Live Mode", false, velk::liveText);
    return layout;
}

buscomp::Params DrumloBusProcessor::readParams() const noexcept
{
    buscomp::Params p;
    p.thresholdDb = load (threshold);
    p.ratioIndex = static_cast<int> (load (ratio));
    p.attackIndex = static_cast<int> (load (attack));
    p.releaseIndex = static_cast<int> (load (release));
    p.makeupDb = load (makeup);
    const float hpf = load (schpf);
    // The knob reaches below the filter's lowest setting: 19 Hz becomes 0, while 20 Hz passes
    // unchanged.
    p.hpfHz = hpf >= 20.0f ? hpf : 0.0;
    p.mix = load (mix) / 100.0;
    p.compIn = load (compin) > 0.5f;
    return p;
}

void DrumloBusProcessor::prepareToPlay (double sampleRate, int)
{
    compressor.setParams (readParams());
    compressor.prepare (sampleRate);
    setLatencySamples (0);
}

void DrumloBusProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int nOut = getBus (false, 0) != nullptr ? getMainBusNumOutputChannels() : 0;
    const int numSamples = buffer.getNumSamples();
    // An early return leaves grDb at the value of the block before.
    if (nOut == 0 || numSamples == 0 || buffer.getNumChannels() == 0)
        return;
    // Limiting by the main output keeps sidechain channels out. With a mono main bus and a stereo
    // sidechain the buffer holds three channels, yet nch is 1 and channel 1 is not taken for the
    // right side.
    const int nch = juce::jmin (2, nOut, buffer.getNumChannels());

    compressor.setParams (readParams());

    float* left = buffer.getWritePointer (0);
    float* right = nch >= 2 ? buffer.getWritePointer (1) : nullptr;
    double frame[2] = { 0.0, 0.0 };
    for (int i = 0; i < numSamples; ++i)
    {
        frame[0] = left[i];
        frame[1] = right != nullptr ? right[i] : 0.0;
        compressor.process (frame, nch);
        // A finite double can still overflow a float.
        const auto l = static_cast<float> (frame[0]);
        // NaN and infinity both become silence, so neither reaches the host.
        left[i] = std::isfinite (l) ? l : 0.0f;
        if (right != nullptr)
        {
            const auto r = static_cast<float> (frame[1]);
            right[i] = std::isfinite (r) ? r : 0.0f;
        }
    }

    grDb.store (static_cast<float> (compressor.takeMaxGr()));
}

juce::AudioProcessorEditor* DrumloBusProcessor::createEditor()
{
    return new DrumloBusEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new DrumloBusProcessor();
}
