/*
 * Runs the equalizer on host blocks through one of two engines: an oversampled one that adds
 * latency, or one at the host rate without it. prepareToPlay() sizes the buffers and sets both
 * engines up; processBlock() then takes a snapshot of the parameters, processes in chunks and
 * crossfades with a dry copy while the ON switch is off or fading. The dry copy is delayed by the
 * oversampler's latency, so both sides of the fade line up. Meter values and the overload flag
 * leave through atomics that the editor polls.
 */
#include "PluginProcessor.h"

#include "PluginEditor.h"
#include "params/ParamHelpers.h"
#include "params/UnitTexts.h"

#include <algorithm>
#include <cmath>

juce::String fmtHz (float value, int)
{
    // One decimal, so 22000 reads "22.0 kHz".
    return juce::String (static_cast<double> (value / 1000.0f), 1) + " kHz";
}

juce::String softTightText (float value, int)
{
    // Values that would round to 0.0 read "0" without a side. Otherwise the word replaces the
    // sign: -3.5 reads "Soft 3.5".
    if (std::abs (value) < 0.05f)
        return "0";
    return juce::String (value < 0.0f ? "Soft " : "Tight ") + velk::fixed (std::abs (value), 1);
}

namespace
{
float load (const std::atomic<float>* p) noexcept
{
    // Relaxed order is enough, as no other data is published through these values.
    return p->load (std::memory_order_relaxed);
}

float peakDb (float peak) noexcept
{
    // Silence has no finite logarithm and reads -100, the same floor as for very small peaks. A
    // peak of 0.5 gives about -6 dB.
    return peak > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (peak)) : -100.0f;
}
} // namespace

NubraMixProcessor::NubraMixProcessor()
    : velk::PluginFrame ("Nubra Mix", juce::AudioChannelSet::stereo(), createLayout())
{
    // Looked up once, so the audio thread does no search by name. An id that createLayout() does
    // not add would give a null pointer, which load() does not check.
    liveParam = apvts.getRawParameterValue ("live");
    onParam = apvts.getRawParameterValue ("on");
    driveParam = apvts.getRawParameterValue ("drive");
    bassSoundParam = apvts.getRawParameterValue ("bassSound");
    bassCompParam = apvts.getRawParameterValue ("bassComp");
    tuneParam = apvts.getRawParameterValue ("tune");
    processParam = apvts.getRawParameterValue ("process");
    lcFreqParam = apvts.getRawParameterValue ("lcFreq");
    intensityParam = apvts.getRawParameterValue ("intensity");
    expanderParam = apvts.getRawParameterValue ("expander");
    monoParam = apvts.getRawParameterValue ("mono");
    outputParam = apvts.getRawParameterValue ("output");
}

NubraMixProcessor::~NubraMixProcessor() = default;

NubraMixProcessor::Layout NubraMixProcessor::createLayout()
{
    using Range = juce::NormalisableRange<float>;

    // The constructor and the editor look parameters up by these ids, so a renamed id has to
    // change in all three places.
    Layout layout;
    velk::addBool (layout, "on", "On", true);
    velk::addBool (layout, "live", "Live Mode", false, velk::liveText);
    velk::addFloat (layout, "drive", "Drive", Range (-20.0f, 6.0f, 0.1f), 0.0f, velk::plainDbText, "dB");
    velk::addFloat (layout, "bassSound", "Bass Sound", Range (-10.0f, 10.0f, 0.1f), 0.0f, softTightText);
    velk::addFloat (layout, "bassComp", "Bass Comp", Range (0.0f, 10.0f, 0.1f), 0.0f, velk::one);
    velk::addFloat (layout, "tune", "Mid-Hi Tune", velk::geometricRange (1100.0f, 22000.0f), 22000.0f, fmtHz, "Hz");
    velk::addFloat (layout, "process", "Process", Range (0.0f, 10.0f, 0.1f), 0.0f, velk::one);
    velk::addFloat (layout, "lcFreq", "LC-EQ", velk::geometricRange (2000.0f, 20000.0f), 5000.0f, fmtHz, "Hz");
    velk::addFloat (layout, "intensity", "Intensity", Range (0.0f, 10.0f, 0.1f), 0.0f, velk::one);
    velk::addFloat (layout, "expander", "Stereo Expander", Range (0.0f, 10.0f, 0.1f), 0.0f, velk::one);
    velk::addFloat (layout, "mono", "Mono Maker", Range (0.0f, 300.0f, 1.0f), 0.0f, velk::hzOffText, "Hz");
    velk::addFloat (layout, "output", "Output", Range (-12.0f, 12.0f, 0.1f), 0.0f, velk::plainDbText, "dB");
    return layout;
}

nubra::Engine::Controls NubraMixProcessor::snapshot() const noexcept
{
    nubra::Engine::Controls c;
    c.drive = load (driveParam);
    c.bassSound = load (bassSoundParam);
    c.bassComp = load (bassCompParam);
    c.tune = load (tuneParam);
    c.process = load (processParam);
    c.lcFreq = load (lcFreqParam);
    c.intensity = load (intensityParam);
    c.expander = load (expanderParam);
    const float mono = load (monoParam);
    // Positions below 20 Hz count as off: 19 becomes 0, while 20 is passed on as it is.
    c.mono = mono < 20.0f ? 0.0 : static_cast<double> (mono);
    c.output = load (outputParam);
    return c;
}

void NubraMixProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    maxBlock = juce::jmax (1, maximumBlockSize);
    const int channels = juce::jmax (1, getTotalNumOutputChannels());

    // Prepared before its latency is read, since the live switch and the dry delay are both set
    // from that number.
    oversampler.prepare (channels, maxBlock);
    const int latency = oversampler.latencySamples();
    prepareLiveSwitch (latency);

    dryBuffer.setSize (channels, maxBlock);
    dryBuffer.clear();

    dryDelay.prepare ({ sampleRate, static_cast<juce::uint32> (maxBlock), static_cast<juce::uint32> (channels) });
    // The delay line needs room for the full latency, with 64 as the least size.
    dryDelay.setMaximumDelayInSamples (juce::jmax (64, latency + 1));
    dryDelay.setDelay (static_cast<float> (latency));
    dryDelay.reset();

    const auto controls = snapshot();
    // The engine is told the oversampled rate, so its filter frequencies and time constants keep
    // their real values.
    studioEngine.prepare (sampleRate * oversampler.getFactor(), controls);
    liveEngine.prepare (sampleRate, controls);

    // The fade takes 20 ms, which is 960 samples at 48000 Hz. Current and target value are then
    // set together, so playback starts without a fade.
    bypassRamp.reset (static_cast<int> (std::floor (0.02 * sampleRate)));
    bypassRamp.setCurrentAndTargetValue (velk::isOn (load (onParam)) ? 1.0f : 0.0f);
}

void NubraMixProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int C = juce::jmin (buffer.getNumChannels(), getTotalNumOutputChannels());
    // Never more channels than prepareToPlay sized the dry path for.
    const int E = juce::jmin (C, 2, dryBuffer.getNumChannels());
    // Leaves the buffer and the meters as they are when there is nothing to process or
    // prepareToPlay() has not run.
    if (C == 0 || numSamples == 0 || ! oversampler.isPrepared())
        return;

    // Both engines get the targets, but the idle one runs no ticks. After a switch it glides from
    // where it stopped, or jumps if it has not run since prepare().
    const auto controls = snapshot();
    studioEngine.target = controls;
    liveEngine.target = controls;

    // The path about to take over still holds audio from when it last ran, so filters, oversampler
    // and dry delay start empty.
    if (takeLiveSwitch())
    {
        oversampler.reset();
        studioEngine.reset();
        liveEngine.reset();
        dryDelay.reset();
    }
    const bool live = isLiveActive();

    // Setting the same target again does not restart a running fade, so this can be done every
    // block.
    bypassRamp.setTargetValue (velk::isOn (load (onParam)) ? 1.0f : 0.0f);

    // A non-finite input sample reaches no filter, delay or meter.
    for (int ch = 0; ch < E; ++ch)
        velk::zeroNonFinite (buffer.getWritePointer (ch), numSamples);

    float inPeak = 0.0f;
    for (int ch = 0; ch < E; ++ch)
        inPeak = juce::jmax (inPeak, buffer.getMagnitude (ch, 0, numSamples));
    inDb.store (peakDb (inPeak));
    // The flag warns at about -3 dB after the drive gain: with +6 dB of drive a peak of 0.36
    // becomes about 0.72 and trips it. It is only raised here; the editor clears it.
    if (inPeak * std::pow (10.0f, load (driveParam) / 20.0f) > 0.708f)
        overload.store (true);

    float* left = buffer.getWritePointer (0);
    float* right = E >= 2 ? buffer.getWritePointer (1) : nullptr;
    double grMax = 0.0;

    // A host may send more samples than it announced, and the dry buffer holds maxBlock, so longer
    // blocks are cut up.
    velk::forEachChunk (numSamples, maxBlock, [&] (int pos, int n)
    {
        // Fully on, the output is the processed signal alone: the dry copy
        // and the crossfade would change nothing.
        const bool fullyOn = ! bypassRamp.isSmoothing() && bypassRamp.getTargetValue() == 1.0f;

        // Studio keeps the dry delay's history running for the next fade.
        // Live needs none: a flip back to Studio clears the line anyway.
        for (int ch = 0; ch < E; ++ch)
        {
            const float* in = buffer.getReadPointer (ch, pos);
            float* dry = dryBuffer.getWritePointer (ch);
            // Has to run before the engine, which overwrites the buffer in place. Pushing one
            // sample and popping one keeps the delay constant.
            if (! live)
            {
                for (int i = 0; i < n; ++i)
                {
                    dryDelay.pushSample (ch, in[i]);
                    dry[i] = dryDelay.popSample (ch);
                }
            }
            else if (! fullyOn)
            {
                // Live adds no latency, so its dry copy is taken without delay.
                std::copy (in, in + n, dry);
            }
        }

        if (live)
        {
            velk::processFrames (left + pos, right != nullptr ? right + pos : nullptr, n, E,
                                 [&] (double* frame, int channels)
                                 {
                                     liveEngine.process (frame, channels);
                                     grMax = juce::jmax (grMax, liveEngine.bassGainReduction());
                                 });
        }
        else
        {
            oversampler.process (buffer, pos, n, E, [&] (double* frame, int channels)
                                 {
                                     studioEngine.process (frame, channels);
                                     // The meter keeps the largest reduction of the whole block,
                                     // taken here at the oversampled frames so that short peaks
                                     // count.
                                     grMax = juce::jmax (grMax, studioEngine.bassGainReduction());
                                 });
        }

        // Leaves the lambda, not processBlock(): the next chunk follows.
        if (fullyOn)
            return;

        float* wet[2] = { left + pos, right != nullptr ? right + pos : nullptr };
        const float* dry[2] = { dryBuffer.getReadPointer (0), E >= 2 ? dryBuffer.getReadPointer (1) : nullptr };
        for (int i = 0; i < n; ++i)
        {
            // Drawn once per sample and shared by the channels; drawing it per channel would run
            // the fade at double speed in stereo. A value of 0.25 mixes a quarter processed with
            // three quarters dry.
            const float g = bypassRamp.getNextValue();
            for (int ch = 0; ch < E; ++ch)
                wet[ch][i] = wet[ch][i] * g + dry[ch][i] * (1.0f - g);
        }
    });

    grDb.store (static_cast<float> (grMax));

    // Channels beyond the processed ones would otherwise pass on whatever the host left in them.
    for (int ch = E; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);

    float outPeak = 0.0f;
    // Measured after the crossfade, so the meter shows what leaves the plugin, in bypass as well.
    for (int ch = 0; ch < E; ++ch)
        outPeak = juce::jmax (outPeak, buffer.getMagnitude (ch, 0, numSamples));
    outDb.store (peakDb (outPeak));
}

juce::AudioProcessorEditor* NubraMixProcessor::createEditor()
{
    // The caller takes ownership of the new editor.
    return new NubraMixEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The entry point through which the JUCE plugin wrappers create an instance; they own the
    // result.
    return new NubraMixProcessor();
}
