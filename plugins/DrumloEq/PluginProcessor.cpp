/*
 * Wraps a stereo equaliser model as a plugin that runs along one of two paths: an oversampled
 * studio path and a direct live path at the host rate. The constructor caches a pointer for each
 * parameter the model uses, and readParams turns those atomics into one plain struct.
 * prepareToPlay has to run before processBlock, because it sizes the oversampler and sets the rate
 * of both equalisers. Each block then hands the same settings to both, handles a pending mode
 * switch, and processes the audio in place through whichever path is active.
 */
#include "PluginProcessor.h"

#include "PluginEditor.h"

#include "params/ParamHelpers.h"

DrumloEqProcessor::DrumloEqProcessor()
    : velk::PluginFrame ("Drumlo EQ", juce::AudioChannelSet::stereo(), createLayout())
{
    // The ids here have to match those registered in createLayout, since the lookup is by string.
    // The pointers are fetched once so that the audio thread doesn't search for parameters by
    // name.
    raw.hpf = rawParam ("hpf");
    raw.lpf = rawParam ("lpf");
    raw.filters = rawParam ("filters");
    raw.lfGain = rawParam ("lfGain");
    raw.lfFreq = rawParam ("lfFreq");
    raw.lfBell = rawParam ("lfBell");
    raw.lmfGain = rawParam ("lmfGain");
    raw.lmfFreq = rawParam ("lmfFreq");
    raw.lmfQ = rawParam ("lmfQ");
    raw.lmfDiv3 = rawParam ("lmfDiv3");
    raw.hmfGain = rawParam ("hmfGain");
    raw.hmfFreq = rawParam ("hmfFreq");
    raw.hmfQ = rawParam ("hmfQ");
    raw.hmfX3 = rawParam ("hmfX3");
    raw.hfGain = rawParam ("hfGain");
    raw.hfFreq = rawParam ("hfFreq");
    raw.hfBell = rawParam ("hfBell");
    raw.mode = rawParam ("mode");
    raw.eqIn = rawParam ("eqIn");
    raw.phase = rawParam ("phase");
    raw.output = rawParam ("output");
}

DrumloEqProcessor::~DrumloEqProcessor() = default;

DrumloEqProcessor::Layout DrumloEqProcessor::createLayout()
{
    using velk::addFloat;
    using velk::geometricRange;
    using Range = juce::NormalisableRange<float>;

    Layout layout;
    addFloat (layout, "hpf", "HPF", geometricRange (16.0f, 350.0f), 16.0f, velk::hz);
    addFloat (layout, "lpf", "LPF", geometricRange (3000.0f, 22000.0f), 22000.0f, velk::hz);
    velk::addBool (layout, "filters", "Filters In", false);
    addFloat (layout, "lfGain", "LF Gain", Range (-17.0f, 17.0f, 0.1f), 0.0f, velk::db);
    addFloat (layout, "lfFreq", "LF Freq", geometricRange (30.0f, 450.0f), 100.0f, velk::hz);
    velk::addBool (layout, "lfBell", "LF Bell", false);
    // The two mid gains are a signed fraction from -1 to 1 in steps of 0.005, unlike the shelf
    // gains, which are in dB. Their text is formatted as a percentage, but readParams passes on
    // the raw fraction.
    addFloat (layout, "lmfGain", "LMF Gain", Range (-1.0f, 1.0f, 0.005f), 0.0f, velk::signedPercentText);
    addFloat (layout, "lmfFreq", "LMF Freq", geometricRange (200.0f, 2500.0f), 600.0f, velk::hz);
    addFloat (layout, "lmfQ", "LMF Q", geometricRange (0.1f, 3.5f), 0.7f, velk::twoDecimalText);
    velk::addBool (layout, "lmfDiv3", "LMF /3", false);
    addFloat (layout, "hmfGain", "HMF Gain", Range (-1.0f, 1.0f, 0.005f), 0.0f, velk::signedPercentText);
    addFloat (layout, "hmfFreq", "HMF Freq", geometricRange (600.0f, 7000.0f), 2500.0f, velk::hz);
    addFloat (layout, "hmfQ", "HMF Q", geometricRange (0.1f, 3.5f), 0.7f, velk::twoDecimalText);
    velk::addBool (layout, "hmfX3", "HMF x3", false);
    addFloat (layout, "hfGain", "HF Gain", Range (-17.0f, 17.0f, 0.1f), 0.0f, velk::db);
    addFloat (layout, "hfFreq", "HF Freq", geometricRange (1500.0f, 16000.0f), 8000.0f, velk::hz);
    velk::addBool (layout, "hfBell", "HF Bell", false);
    // readParams reduces this choice to a bool, so it can tell just two entries apart. The order
    // of the names therefore matters: index 0 is E and index 1 is G.
    velk::addChoice (layout, "mode", "EQ Type", { "E (Brown)", "G (Black)" }, 0);
    velk::addBool (layout, "eqIn", "EQ In", true);
    velk::addBool (layout, "phase", "Phase Invert", false);
    addFloat (layout, "output", "Output", Range (-18.0f, 18.0f, 0.1f), 0.0f, velk::db);
    velk::addBool (layout, "live", "Live Mode", false, velk::liveText);
    return layout;
}

// Each value is loaded separately, so a change made during the call can leave old and new settings
// side by side in one snapshot. The next block's snapshot picks up the rest.
meq::Params DrumloEqProcessor::readParams() const
{
    meq::Params p;
    p.hpf = paramValue (raw.hpf);
    p.lpf = paramValue (raw.lpf);
    p.filters = velk::isOn (paramValue (raw.filters));
    p.lfGain = paramValue (raw.lfGain);
    p.lfFreq = paramValue (raw.lfFreq);
    p.lfBell = velk::isOn (paramValue (raw.lfBell));
    p.lmfGain = paramValue (raw.lmfGain);
    p.lmfFreq = paramValue (raw.lmfFreq);
    p.lmfQ = paramValue (raw.lmfQ);
    p.lmfDiv3 = velk::isOn (paramValue (raw.lmfDiv3));
    p.hmfGain = paramValue (raw.hmfGain);
    p.hmfFreq = paramValue (raw.hmfFreq);
    p.hmfQ = paramValue (raw.hmfQ);
    p.hmfX3 = velk::isOn (paramValue (raw.hmfX3));
    p.hfGain = paramValue (raw.hfGain);
    p.hfFreq = paramValue (raw.hfFreq);
    p.hfBell = velk::isOn (paramValue (raw.hfBell));
    p.mode = velk::isOn (paramValue (raw.mode));
    p.eqIn = velk::isOn (paramValue (raw.eqIn));
    p.phase = velk::isOn (paramValue (raw.phase));
    p.output = paramValue (raw.output);
    return p;
}

void DrumloEqProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    // A host value of 0 or below becomes 1, while 512 stays 512, so the oversampler is never
    // prepared for an empty block.
    maxBlock = maximumBlockSize < 2 ? 1 : maximumBlockSize;
    oversampler.prepare (getMainBusNumInputChannels(), maxBlock);

    const auto p = readParams();
    // The studio model sees the oversampled stream, so its rate is scaled: with a factor of 2,
    // 48000 Hz becomes 96000 Hz. Passing the plain host rate would put its frequencies in the
    // wrong place. The oversampler is prepared first, before its factor and latency are read.
    studioEq.prepare (sampleRate * oversampler.getFactor(), p);
    liveEq.prepare (sampleRate, p);

    prepareLiveSwitch (oversampler.latencySamples());
}

void DrumloEqProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numChannels = velk::channelsToProcess (*this, buffer);
    if (numChannels == 0)
        return;

    // Both models get the new target even though just one runs, so the idle one already has the
    // current settings when the mode changes.
    const auto p = readParams();
    studioEq.target = p;
    liveEq.target = p;

    // After a switch, the filters and the oversampler still hold audio from whenever they last
    // ran. Clearing them before the path is chosen keeps that old signal out of the new output.
    if (takeLiveSwitch())
    {
        oversampler.reset();
        studioEq.reset();
        liveEq.reset();
    }

    if (isLiveActive())
    {
        // The model reads non-finite input as silence and writes nothing
        // beyond float range, so the whole block goes in one call.
        liveEq.processBlock (buffer.getWritePointer (0), numChannels >= 2 ? buffer.getWritePointer (1) : nullptr,
                             buffer.getNumSamples(), numChannels);
        return;
    }

    // The live case has returned by now, which is why the flag is a constant false. The callback
    // runs studioEq on double-precision frames, and maxBlock is the same size the oversampler was
    // prepared with.
    velk::processRunsLiveOrStudio (buffer, numChannels, maxBlock, false, oversampler,
                                   [this] (double* frames, int n, int ch) { studioEq.process (frames, n, ch); },
                                   [] {});
}

juce::AudioProcessorEditor* DrumloEqProcessor::createEditor()
{
    return new DrumloEqEditor (*this);
}

// The entry point through which JUCE's plugin wrappers create an instance; the caller takes
// ownership.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new DrumloEqProcessor();
}
