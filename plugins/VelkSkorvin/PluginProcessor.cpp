/*
 * Runs audio blocks through the feedback engine and a smoothed output gain, and saves and loads
 * the parameters together with the engine's notches. The constructor caches pointers to the
 * parameter values, which processBlock then reads once per block. prepareToPlay gives the engine
 * its sample rate and channel count and has to come before the first block. A loaded state doesn't
 * touch the notch bank directly: it is left pending in the engine until processBlock applies it.
 * The text functions at the top turn parameter values into what the user reads.
 */
#include "PluginProcessor.h"

#include "PluginEditor.h"
#include "frame/FrameLoop.h"
#include "params/ParamHelpers.h"
#include "params/UnitTexts.h"

#include <cmath>

namespace skorvin
{
// Falls geometrically, so equal steps of width divide Q by equal factors: 0.5 gives about 19,
// halfway between 60 and 6 by ratio.
float widthToQ (float width) noexcept
{
    return 60.0f * std::pow (0.1f, width);
}

// Decimal texts here are JUCE's fixed-point ones (exact binary ties to even).
juce::String hzText (float value, int)
{
    // The test uses the unrounded value, so 999.7 still takes this branch and reads "1000 Hz".
    if (value < 1000.0f)
        return juce::String (static_cast<long long> (std::nearbyint (value))) + " Hz";
    const float khz = value / 1000.0f;
    // Two decimals below 10 kHz and one from there on: 1250 reads "1.25 kHz", 16000 reads "16.0
    // kHz".
    return juce::String (khz, value < 10000.0f ? 2 : 1) + " kHz";
}

juce::String percentText (float value, int maximumLength)
{
    return velk::pct (value * 100.0f, maximumLength);
}

// The parameter holds depth as a positive number and the minus sign exists only in the text: 18
// reads "-18.0 dB".
juce::String depthText (float value, int)
{
    return "-" + juce::String (value, 1) + " dB";
}

// Shows the resulting Q instead of the raw 0 to 1 value, so the default 0.35 reads "Q 26.8".
juce::String widthText (float value, int)
{
    return "Q " + juce::String (widthToQ (value), 1);
}

juce::String releaseText (float value, int)
{
    // The top of the range is shown as a word: 59.5 and above read "HOLD", 59.4 reads "59.4 s".
    if (value >= 59.5f)
        return "HOLD";
    return juce::String (value, 1) + " s";
}
} // namespace skorvin

namespace
{
constexpr float kRampSeconds = 0.05f;
// Share of the sample rate that caps the upper detection limit. At 44100 Hz the cap is 19845 Hz,
// at 48000 Hz it is 21600 Hz, above the parameter's maximum.
constexpr float kScanLimitOfRate = 0.45f;
} // namespace

VelkSkorvinProcessor::VelkSkorvinProcessor()
    : velk::PluginFrame ("VELK SKORVIN",
                         BusesProperties()
                             .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                             .withOutput ("Output", juce::AudioChannelSet::stereo(), true),
                         createLayout(), velk::BusRule::monoOrStereo, "PARAMS", "")
{
    // These ids must match the ones in createLayout. An unknown id yields a null pointer, and the
    // block code loads through these pointers without a check.
    sensitivityParam = apvts.getRawParameterValue ("sensitivity");
    speedParam = apvts.getRawParameterValue ("speed");
    depthParam = apvts.getRawParameterValue ("depth");
    widthParam = apvts.getRawParameterValue ("width");
    releaseParam = apvts.getRawParameterValue ("release");
    lowFreqParam = apvts.getRawParameterValue ("lowFreq");
    highFreqParam = apvts.getRawParameterValue ("highFreq");
    outputParam = apvts.getRawParameterValue ("output");
    liveParam = apvts.getRawParameterValue ("live");
}

VelkSkorvinProcessor::~VelkSkorvinProcessor() = default;

VelkSkorvinProcessor::Layout VelkSkorvinProcessor::createLayout()
{
    using Range = juce::NormalisableRange<float>;

    Layout layout;
    // Range takes start, end, step and skew. A step of 0 means continuous, and a skew below 1
    // gives the low values more of the knob's travel: Release at half travel is about 11 s, not
    // 30.
    velk::addFloat (layout, "sensitivity", "Sensitivity", Range (0.0f, 1.0f, 0.0f, 1.0f), 0.6f, skorvin::percentText);
    velk::addFloat (layout, "speed", "Speed", Range (0.0f, 1.0f, 0.0f, 1.0f), 0.5f, skorvin::percentText);
    velk::addFloat (layout, "depth", "Max Depth", Range (3.0f, 30.0f, 0.1f, 1.0f), 18.0f, skorvin::depthText);
    velk::addFloat (layout, "width", "Width", Range (0.0f, 1.0f, 0.0f, 1.0f), 0.35f, skorvin::widthText);
    velk::addFloat (layout, "release", "Release", Range (0.5f, 60.0f, 0.0f, 0.4f), 20.0f, skorvin::releaseText);
    velk::addFloat (layout, "lowFreq", "Low Limit", Range (40.0f, 2000.0f, 0.0f, 0.3f), 80.0f, skorvin::hzText);
    // Starts at 2000 Hz, where Low Limit ends, so the two settings can meet but not cross.
    velk::addFloat (layout, "highFreq", "High Limit", Range (2000.0f, 20000.0f, 0.0f, 0.4f), 16000.0f, skorvin::hzText);
    velk::addFloat (layout, "output", "Output", Range (-12.0f, 12.0f, 0.1f, 1.0f), 0.0f, velk::db);
    velk::addBool (layout, "live", "Live", true);
    return layout;
}

float VelkSkorvinProcessor::outputGainOf (float db) noexcept
{
    // The usual amplitude rule, 10^(dB / 20): -12 dB gives about 0.25, 0 dB gives 1 and 12 dB
    // about 3.98.
    return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
}

void VelkSkorvinProcessor::prepareToPlay (double sampleRate, int)
{
    engine.prepare (sampleRate, getTotalNumOutputChannels());
    outputGain.reset (sampleRate, kRampSeconds);
    // Sets current and target together, so playback starts at the chosen gain instead of gliding
    // up to it.
    outputGain.setCurrentAndTargetValue (outputGainOf (outputParam->load()));
}

void VelkSkorvinProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    // Output channels without a matching input may hold leftover data. The bound also respects a
    // buffer with fewer channels than the layout.
    for (int ch = getTotalNumInputChannels(); ch < juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels()); ++ch)
        buffer.clear (ch, 0, numSamples);

    const float sensitivity = sensitivityParam->load (std::memory_order_relaxed);
    const float speed = speedParam->load (std::memory_order_relaxed);
    const float depth = depthParam->load (std::memory_order_relaxed);
    const float width = widthParam->load (std::memory_order_relaxed);
    const float release = releaseParam->load (std::memory_order_relaxed);
    const float lowFreq = lowFreqParam->load (std::memory_order_relaxed);
    const float highFreq = highFreqParam->load (std::memory_order_relaxed);
    const bool live = velk::isOn (liveParam->load (std::memory_order_relaxed));
    const float highLimit = juce::jmin (highFreq, kScanLimitOfRate * (float) engine.getSampleRate());

    // The exchange reads and clears the flag in one step, so a press is served once and a press
    // that comes later waits for the next block. Resetting here, ahead of the restore, means
    // restored notches are applied after it.
    if (resetRequested.exchange (false))
        engine.reset();

    // The bank's values first: a restored notch is clamped to this block's Max Depth.
    engine.setBank ({ depth, skorvin::widthToQ (width), release, live });
    engine.applyPendingRestore();

    // A non-finite sample would stay in every notch's state for good.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        velk::zeroNonFinite (buffer.getWritePointer (ch), numSamples);

    // The engine is handed no more channels than it was prepared for or the buffer holds. With
    // none, analysis and filtering are skipped.
    const int n = juce::jmin (buffer.getNumChannels(), engine.getNumChannels());
    if (n > 0)
    {
        engine.setAnalysis (sensitivity, speed, lowFreq, highLimit);
        engine.process (buffer.getArrayOfWritePointers(), n, numSamples);
        engine.publish();
    }

    // The target is refreshed once per block and the gain then moves over 50 ms, which is 2400
    // samples at 48000 Hz and so may span several blocks.
    outputGain.setTargetValue (outputGainOf (outputParam->load (std::memory_order_relaxed)));
    outputGain.applyGain (buffer, numSamples);

    // A second pass, for non-finite values produced by the engine or the gain, before the host
    // gets the buffer.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        velk::zeroNonFinite (buffer.getWritePointer (ch), numSamples);
}

juce::AudioProcessorEditor* VelkSkorvinProcessor::createEditor()
{
    // The host takes ownership of the returned editor.
    return new VelkSkorvinEditor (*this);
}

void VelkSkorvinProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Without parameter XML nothing is written and destData keeps its contents.
    auto xml = velk::stateXml (apvts);
    if (xml == nullptr)
        return;

    // The notches travel as a NOTCHES child of the parameter XML, one N element per notch with
    // frequency in "f" and depth in "d".
    auto* notches = xml->createNewChildElement ("NOTCHES");
    for (const auto& notch : engine.notchesToSave (depthParam->load()))
    {
        auto* e = notches->createNewChildElement ("N");
        e->setAttribute ("f", notch.frequency);
        e->setAttribute ("d", static_cast<double> (notch.depth));
    }

    destData.reset();
    copyXmlToBinary (*xml, destData);
}

void VelkSkorvinProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = velk::readStateXml (apvts, data, sizeInBytes, { "NOTCHES" });
    if (xml == nullptr)
        return;

    // A value that reads as NaN counts as absent: it would poison the filters.
    const auto finiteOrZero = [] (double v) { return std::isnan (v) ? 0.0 : v; };

    std::vector<velk::FeedbackEngine::NotchInfo> notches;
    for (auto* child : xml->getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase ("NOTCHES"))
            continue;
        // A missing attribute reads as 0, the same as a NaN one.
        for (auto* n : child->getChildIterator())
            notches.push_back ({ finiteOrZero (n->getDoubleAttribute ("f", 0.0)),
                                 static_cast<float> (finiteOrZero (n->getDoubleAttribute ("d", 0.0))) });
        // Taken out before the rest goes back to the parameters. The removal deletes the element
        // being iterated over, so the loop must end right here, and only the first NOTCHES element
        // is read.
        xml->removeChildElement (child, true);
        break;
    }

    // Parameters go first, because the block that picks up the notches clamps them to Max Depth. A
    // state with no NOTCHES element hands over an empty list.
    velk::restoreXml (apvts, *xml);
    engine.setPendingRestore (notches);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VelkSkorvinProcessor();
}
