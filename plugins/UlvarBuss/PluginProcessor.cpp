/*
 * Holds the parameter layout, the per-block parameter snapshot and the audio path of the plug-in.
 * Each block, readParams() feeds both chains, but only one of them runs: liveProc at the host rate
 * or studioProc inside the oversampler. The chain's meter maxima are gathered during the block and
 * raised into atomics, which the editor empties from its timer. prepareToPlay() has to run before
 * audio, as it sets the rates, sizes and latency.
 */
#include "PluginProcessor.h"

#include "PluginEditor.h"

#include "dsp/InputBound.h"
#include "params/ParamHelpers.h"
#include "params/UnitTexts.h"

#include <cmath>
#include <cstdio>

namespace
{
// Same order as ParamIndex, which readParams() uses to index the values. "live" is not in the list
// because it is no part of the chain's parameters.
const char* const kIds[] = { "compOn", "threshold", "ratio", "attack", "fast", "release", "feedback", "scHpf",
                             "mode", "gain", "blend", "limitOn", "limit", "colour", "texture", "width",
                             "depth", "widthBand", "depthBand", "fieldPre", "output", "on" };

juce::String thresholdText (float value, int)
{
    return (value > 0.0f ? "+" : "") + velk::fixed (value, 1) + " dBu";
}

juce::String ratioText (float value, int)
{
    if (value < 10.0f)
        return velk::fixed (value, 1) + " : 1";
    // %g drops trailing zeros: 20 reads "20 : 1" and 12.5 reads "12.5 : 1". Its six significant
    // digits fit the buffer with ease.
    char text[32];
    std::snprintf (text, sizeof (text), "%g", static_cast<double> (value));
    return juce::String (text) + " : 1";
}

juce::String attackText (float value, int)
{
    return velk::fixed (value, 0) + " ms";
}

juce::String releaseText (float value, int)
{
    // In float, so that 0.9995 s reads 1000 ms.
    if (value < 1.0f)
        return velk::fixed (value * 1000.0f, 0) + " ms";
    return velk::fixed (value, 2) + " s";
}

juce::String limitText (float value, int)
{
    return velk::fixed (value, 1) + " dBFS";
}

// Raises a meter to v unless it already holds more; the editor's exchange
// with 0 between the load and the store cannot bring a taken value back.
void raiseTo (std::atomic<float>& meter, float v) noexcept
{
    float current = meter.load (std::memory_order_relaxed);
    // A failed exchange loads the meter's present value into current, and the test runs again. If
    // current was 1, v is 2 and the editor has just put 0 there, the second round compares 2 with
    // 0 and stores 2. A NaN fails the comparison and leaves the meter alone.
    while (v > current && ! meter.compare_exchange_weak (current, v, std::memory_order_relaxed))
    {
    }
}
} // namespace

const juce::StringArray UlvarProcessor::bands { "Full", "Low", "Lo-Mid", "Hi-Mid", "High" };

UlvarProcessor::UlvarProcessor()
    : velk::PluginFrame ("Ulvar Buss", juce::AudioChannelSet::stereo(), createLayout())
{
    // Checks the count only; two IDs in swapped places would still compile and feed the wrong
    // fields.
    static_assert (sizeof (kIds) / sizeof (kIds[0]) == numParams, "one ID per snapshot field");
    for (int i = 0; i < numParams; ++i)
        values[i] = apvts.getRawParameterValue (kIds[i]);
}

UlvarProcessor::~UlvarProcessor() = default;

// Static, because its result goes to the base constructor before this object's members exist. The
// IDs are the keys for kIds, the editor and the saved state. The lengths of the choice lists must
// agree with the counts readParams() passes to choiceIndex().
UlvarProcessor::Layout UlvarProcessor::createLayout()
{
    using Range = juce::NormalisableRange<float>;

    Layout layout;
    velk::addBool (layout, "compOn", "Compressor In", true);
    velk::addFloat (layout, "threshold", "Threshold", Range (-30.0f, 20.0f, 0.1f), 0.0f, thresholdText, "dBu");
    velk::addFloat (layout, "ratio", "Ratio", velk::geometricRange (1.1f, 20.0f), 2.0f, ratioText);
    velk::addFloat (layout, "attack", "Attack", Range (20.0f, 75.0f, 0.1f), 30.0f, attackText, "ms");
    velk::addBool (layout, "fast", "Fast (Peak)", false);
    velk::addFloat (layout, "release", "Release", velk::geometricRange (0.1f, 2.2f), 0.3f, releaseText);
    velk::addBool (layout, "feedback", "Feedback Mode", false);
    velk::addBool (layout, "scHpf", "Sidechain HPF", false);
    velk::addChoice (layout, "mode", "Stereo Mode", { "Stereo", "Dual", "Mid/Side" }, 0);
    velk::addFloat (layout, "gain", "Gain", Range (-6.0f, 20.0f, 0.1f), 0.0f, velk::db, "dB");
    velk::addFloat (layout, "blend", "Blend", Range (0.0f, 100.0f, 0.1f), 100.0f, velk::pct, "%");
    velk::addBool (layout, "limitOn", "Limiter In", false);
    velk::addFloat (layout, "limit", "Limit", Range (-12.0f, 0.0f, 0.1f), -1.0f, limitText, "dBFS");
    velk::addChoice (layout, "colour", "Transformer", { "Off", "Blue", "Red" }, 0);
    velk::addFloat (layout, "texture", "Texture", Range (0.0f, 10.0f, 0.01f), 5.0f, velk::one);
    velk::addFloat (layout, "width", "Width", Range (0.0f, 200.0f, 0.1f), 100.0f, velk::pct, "%");
    velk::addFloat (layout, "depth", "Depth", Range (0.0f, 200.0f, 0.1f), 100.0f, velk::pct, "%");
    velk::addChoice (layout, "widthBand", "Width Band", bands, 0);
    velk::addChoice (layout, "depthBand", "Depth Band", bands, 0);
    velk::addBool (layout, "fieldPre", "Stereo Field before Compressor", false);
    velk::addFloat (layout, "output", "Output", Range (-12.0f, 12.0f, 0.1f), 0.0f, velk::db, "dB");
    velk::addBool (layout, "on", "On", true);
    velk::addBool (layout, "live", "Live Mode", false, velk::liveText);
    return layout;
}

ulvar::Params UlvarProcessor::readParams() const noexcept
{
    // A pointer that was not found reads as 0. Relaxed loads suffice, since each value stands
    // alone and none guards other data.
    auto v = [this] (ParamIndex i) { return values[i] != nullptr ? values[i]->load (std::memory_order_relaxed) : 0.0f; };
    auto on = [&] (ParamIndex i) { return velk::isOn (v (i)); };

    ulvar::Params p;
    p.compOn = on (pCompOn);
    p.threshold = v (pThreshold);
    p.ratio = v (pRatio);
    p.attack = v (pAttack);
    p.fast = on (pFast);
    p.release = v (pRelease);
    p.feedback = on (pFeedback);
    p.scHpf = on (pScHpf);
    p.mode = velk::choiceIndex (v (pMode), 3);
    p.gain = v (pGain);
    // Percent becomes a factor: 100 % is 1.0, and a width of 200 % gives 2.0.
    p.blend = v (pBlend) / 100.0;
    p.limitOn = on (pLimitOn);
    p.limit = v (pLimit);
    p.colour = velk::choiceIndex (v (pColour), 3);
    p.texture = v (pTexture);
    p.width = v (pWidth) / 100.0;
    p.depth = v (pDepth) / 100.0;
    p.widthBand = velk::choiceIndex (v (pWidthBand), 5);
    p.depthBand = velk::choiceIndex (v (pDepthBand), 5);
    p.fieldPre = on (pFieldPre);
    p.output = v (pOutput);
    p.on = on (pOn);
    return p;
}

void UlvarProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    // Kept at 1 or more, as is the channel count below, in case the host reports 0.
    maxBlock = juce::jmax (1, maximumBlockSize);
    oversampler.prepare (juce::jmax (1, getMainBusNumInputChannels()), maxBlock);

    const auto p = readParams();
    // Parameters go in before prepare(), which sets the smoothers on their targets; the other way
    // round they would start from old values. The studio chain gets the oversampled rate: with a
    // factor of 2, 48 kHz becomes 96 kHz.
    studioProc.setParams (p);
    studioProc.prepare (sampleRate * oversampler.getFactor());
    liveProc.setParams (p);
    liveProc.prepare (sampleRate);
    // Latency and factor come from the oversampler, so this and the call below must follow its
    // prepare().
    ceiling.prepare (oversampler.latencySamples(), oversampler.getFactor(), maxBlock);

    prepareLiveSwitch (oversampler.latencySamples());
}

void UlvarProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());

    const int numChannels = velk::channelsToProcess (*this, buffer);
    if (numChannels == 0)
        return;

    const auto p = readParams();
    // The idle chain is kept up to date too, so that a switch between live and studio finds its
    // designs current.
    studioProc.setParams (p);
    liveProc.setParams (p);

    if (takeLiveSwitch())
    {
        // The path taking over still holds signal from when it last ran; without the resets that
        // old sound would leak into the new block.
        oversampler.reset();
        ceiling.reset();
        studioProc.reset();
        liveProc.reset();
    }

    // Bounded at +40 dBFS ahead of both paths, so that a burst beyond it holds
    // no detector, envelope or filter longer than one at that level.
    for (int ch = 0; ch < numChannels; ++ch)
        velk::boundInput (buffer.getWritePointer (ch), buffer.getNumSamples());

    const bool live = isLiveActive();
    auto& chain = live ? liveProc : studioProc;
    auto model = [&chain] (double* frame, int ch) { chain.process (frame, ch); };
    auto studioModel = [this] (double* frame, int ch)
    {
        // The frame must be processed first, because outputCeiling() describes the last one. The
        // ceiling is handed over only at the frame that completes a host sample.
        studioProc.process (frame, ch);
        if (ceiling.frameEndsSample())
            ceiling.state (studioProc.outputCeiling (ch));
    };
    double comp = 0.0;
    double lim = 0.0;

    velk::processLiveOrStudio (buffer, numChannels, maxBlock, live, oversampler, model, studioModel, [&]
    {
        // Keeps the larger value and clears the source, so the callback can run several times
        // within a block without losing a maximum.
        comp = juce::jmax (comp, chain.grCompMax);
        lim = juce::jmax (lim, chain.grLimMax);
        chain.grCompMax = 0.0;
        chain.grLimMax = 0.0;
    }, &ceiling);

    // Measured on the finished buffer at the host rate, over all processed channels.
    float peak = 0.0f;
    for (int ch = 0; ch < numChannels; ++ch)
        peak = juce::jmax (peak, buffer.getMagnitude (ch, 0, buffer.getNumSamples()));

    raiseTo (grComp, static_cast<float> (comp));
    raiseTo (grLim, static_cast<float> (lim));
    raiseTo (outPeak, peak);
}

juce::AudioProcessorEditor* UlvarProcessor::createEditor()
{
    // The caller owns the editor and deletes it.
    return new UlvarEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new UlvarProcessor();
}
