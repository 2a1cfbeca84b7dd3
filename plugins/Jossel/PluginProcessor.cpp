/*
 * Declares the parameters, passes them to two Enhancer engines and runs one of them on each block.
 * The studio engine has look-ahead and the live engine has none; the live switch picks between
 * them. After each block the gain reduction and the source-present flag are published for the
 * editor, which reads them on its own timer.
 */
#include "PluginProcessor.h"

#include "PluginEditor.h"
#include "frame/FrameLoop.h"
#include "params/ParamHelpers.h"

#include <algorithm>

juce::String depthDbText (float value, int)
{
    // Anything that would round to zero at one decimal is shown without the minus sign.
    if (value < 0.05f)
        return "0 dB";
    return "-" + velk::fixed (value, 1) + " dB";
}

JosselProcessor::JosselProcessor()
    : velk::PluginFrame ("Jossel", juce::AudioChannelSet::mono(), createLayout())
{
    // takeParams() dereferences these pointers on every call without a check, so each ID must
    // match one in createLayout().
    thresholdParam = apvts.getRawParameterValue ("threshold");
    depthParam = apvts.getRawParameterValue ("depth");
    timeconstParam = apvts.getRawParameterValue ("timeconst");
    modeParam = apvts.getRawParameterValue ("mode");
    engageParam = apvts.getRawParameterValue ("engage");
}

JosselProcessor::~JosselProcessor() = default;

JosselProcessor::Layout JosselProcessor::createLayout()
{
    using Range = juce::NormalisableRange<float>;

    Layout layout;
    velk::addFloat (layout, "threshold", "Threshold", Range (-18.0f, 12.0f, 0.1f), -6.0f, velk::db, "dBu");
    velk::addFloat (layout, "depth", "Depth", Range (0.0f, 20.0f, 0.1f), 10.0f, depthDbText, "dB");
    // The order of the choices is the meaning of the value: the letter's index selects the entry
    // in the engine's time tables, and in the detector below, index 1 is peak.
    velk::addChoice (layout, "timeconst", "Time Constant", { "A", "B", "C", "D", "E", "F" }, 2);
    velk::addChoice (layout, "mode", "Detector", { "RMS", "Peak" }, 0);
    velk::addBool (layout, "engage", "Process Engage", true);
    velk::addBool (layout, "live", "Live Mode", false, velk::liveText);
    return layout;
}

// Both engines get the same settings, so the idle one is ready to take over.
void JosselProcessor::takeParams() noexcept
{
    const double threshold = thresholdParam->load (std::memory_order_relaxed);
    const double depth = depthParam->load (std::memory_order_relaxed);
    // The choice arrives as a float; the clamp keeps it within the six presets.
    const int index = std::clamp (static_cast<int> (timeconstParam->load (std::memory_order_relaxed)), 0, 5);
    const bool peak = velk::isOn (modeParam->load (std::memory_order_relaxed));
    const bool engage = velk::isOn (engageParam->load (std::memory_order_relaxed));

    for (auto* engine : { &studioEngine, &liveEngine })
    {
        engine->threshold = threshold;
        engine->depth = depth;
        engine->engage = engage;
        // Compared before the fields are overwritten, so the times are recalculated only when the
        // preset or detector changes, not on every block. updateTimes() has to come after both
        // assignments because it works from them.
        const bool changed = engine->timeIndex != index || engine->peakMode != peak;
        engine->timeIndex = index;
        engine->peakMode = peak;
        if (changed)
            engine->updateTimes();
    }
}

void JosselProcessor::prepareToPlay (double sampleRate, int)
{
    // Settings go in first, so the engines are prepared with the current preset and detector.
    takeParams();
    studioEngine.prepare (sampleRate, true);
    liveEngine.prepare (sampleRate, false);
    prepareLiveSwitch (studioEngine.lookaheadSamples());
}

void JosselProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numChannels = velk::channelsToProcess (*this, buffer);
    if (numChannels == 0)
        return;

    takeParams();
    if (takeLiveSwitch())
    {
        // The engine taking over has been idle, so its delay line and detectors still hold audio
        // from before; clearing them keeps that out of the output.
        studioEngine.reset();
        liveEngine.reset();
    }

    auto& engine = isLiveActive() ? liveEngine : studioEngine;
    const bool present = engine.processBlock (buffer.getWritePointer (0),
                                              numChannels >= 2 ? buffer.getWritePointer (1) : nullptr,
                                              buffer.getNumSamples(), numChannels);

    // Taking the maximum also zeroes it, so each block publishes its own largest reduction.
    grDb.exchange (static_cast<float> (engine.takeGainReductionMax()));
    sourcePresent.exchange (present);
}

juce::AudioProcessorEditor* JosselProcessor::createEditor()
{
    return new JosselEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new JosselProcessor();
}
