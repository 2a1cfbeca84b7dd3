/*
 * Runs a de-esser on the host's audio through one of two engines, studio or live, and publishes
 * meter values for the editor. takeParams copies the parameter atomics into both engines, first in
 * prepareToPlay and then once per block. After a block has been cleaned, measured and processed in
 * place, the active engine's peak reductions are moved into atomics that the editor polls from its
 * own thread.
 */
#include "PluginProcessor.h"

#include "PluginEditor.h"
#include "params/ParamHelpers.h"

FrullDeEsserProcessor::FrullDeEsserProcessor()
    : velk::PluginFrame ("Frull De-Esser", juce::AudioChannelSet::mono(), createLayout())
{
    // The tree owns these atomics. An id that createLayout doesn't register would give a null
    // pointer, which takeParams would then dereference.
    loParam = apvts.getRawParameterValue ("lo");
    hiParam = apvts.getRawParameterValue ("hi");
    voiceParam = apvts.getRawParameterValue ("voice");
    loOnParam = apvts.getRawParameterValue ("loOn");
    hiOnParam = apvts.getRawParameterValue ("hiOn");
    onParam = apvts.getRawParameterValue ("on");
}

FrullDeEsserProcessor::~FrullDeEsserProcessor() = default;

FrullDeEsserProcessor::Layout FrullDeEsserProcessor::createLayout()
{
    using Range = juce::NormalisableRange<float>;
    auto oneDecimal = [] (float value, int) { return velk::fixed (value, 1); };

    Layout layout;
    velk::addFloat (layout, "lo", "Lo S-Reduction", Range (0.0f, 10.0f, 0.1f), 5.0f, oneDecimal);
    velk::addFloat (layout, "hi", "Hi S-Reduction", Range (0.0f, 10.0f, 0.1f), 3.0f, oneDecimal);
    velk::addChoice (layout, "voice", "Lo Band Voice", { "Male", "Female" }, 0);
    velk::addBool (layout, "loOn", "Lo Band On", true);
    velk::addBool (layout, "hiOn", "Hi Band On", true);
    velk::addBool (layout, "on", "On", true);
    velk::addBool (layout, "live", "Live Mode", false, velk::liveText);
    return layout;
}

// Relaxed loads are enough because each setting stands alone and no other data is published
// through it. Setting both engines keeps the idle one current for the next mode switch.
void FrullDeEsserProcessor::takeParams() noexcept
{
    const double lo = loParam->load (std::memory_order_relaxed);
    const double hi = hiParam->load (std::memory_order_relaxed);
    const bool female = velk::isOn (voiceParam->load (std::memory_order_relaxed));
    const bool loOn = velk::isOn (loOnParam->load (std::memory_order_relaxed));
    const bool hiOn = velk::isOn (hiOnParam->load (std::memory_order_relaxed));
    const bool on = velk::isOn (onParam->load (std::memory_order_relaxed));
    studioDeEsser.setParams (lo, hi, female, loOn, hiOn, on);
    liveDeEsser.setParams (lo, hi, female, loOn, hiOn, on);
}

void FrullDeEsserProcessor::prepareToPlay (double sampleRate, int)
{
    takeParams();
    studioDeEsser.prepare (sampleRate, true);
    liveDeEsser.prepare (sampleRate, false);
    // The studio engine's look-ahead is read after its prepare call, so that the value passed on
    // belongs to the new sample rate.
    prepareLiveSwitch (studioDeEsser.lookahead);
}

void FrullDeEsserProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numChannels = velk::channelsToProcess (*this, buffer);
    if (numChannels == 0)
        return;
    const int numSamples = buffer.getNumSamples();

    takeParams();
    // The engine taking over may hold signal from an earlier run, so both are cleared before one
    // is picked.
    if (takeLiveSwitch())
    {
        studioDeEsser.reset();
        liveDeEsser.reset();
    }

    // Taking a write pointer drops the silence flag, so read it first.
    const bool silent = buffer.hasBeenCleared();
    float* left = buffer.getWritePointer (0);
    float* right = numChannels >= 2 ? buffer.getWritePointer (1) : nullptr;

    // This comes before both the measurement and the engine, since a single NaN could otherwise
    // stay in recursive state and spoil later blocks.
    velk::zeroNonFinite (left, numSamples);
    if (right != nullptr)
        velk::zeroNonFinite (right, numSamples);

    float peak = 0.0f;
    // A buffer flagged as cleared leaves peak at 0 without a scan.
    if (! silent)
        for (int ch = 0; ch < numChannels; ++ch)
            peak = juce::jmax (peak, buffer.getMagnitude (ch, 0, numSamples));
    // The comparison is strict: the lamp lights above 0.1, about -20 dBFS, in the louder channel.
    signalPresent.store (peak > 0.1f);

    auto& engine = isLiveActive() ? liveDeEsser : studioDeEsser;
    engine.processBlock (left, right, numSamples);

    // Read after processing and then zeroed, so the next block starts a fresh peak. The editor
    // polls on a timer, so when several blocks pass between ticks it sees the latest one.
    loMeter.store (static_cast<float> (engine.loBand.peak));
    engine.loBand.peak = 0.0;
    hiMeter.store (static_cast<float> (engine.hiBand.peak));
    engine.hiBand.peak = 0.0;
}

juce::AudioProcessorEditor* FrullDeEsserProcessor::createEditor()
{
    return new FrullDeEsserEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new FrullDeEsserProcessor();
}
