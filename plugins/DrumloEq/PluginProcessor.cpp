#include "PluginProcessor.h"

#include "PluginEditor.h"

#include "params/ParamHelpers.h"

DrumloEqProcessor::DrumloEqProcessor()
    : velk::PluginFrame ("Drumlo EQ", juce::AudioChannelSet::stereo(), createLayout())
{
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
    velk::addChoice (layout, "mode", "EQ Type", { "E (Brown)", "G (Black)" }, 0);
    velk::addBool (layout, "eqIn", "EQ In", true);
    velk::addBool (layout, "phase", "Phase Invert", false);
    addFloat (layout, "output", "Output", Range (-18.0f, 18.0f, 0.1f), 0.0f, velk::db);
    velk::addBool (layout, "live", "Live Mode", false, velk::liveText);
    return layout;
}

meq::Params DrumloEqProcessor::readParams() const
{
    meq::Params p;
    p.hpf = param ("hpf");
    p.lpf = param ("lpf");
    p.filters = velk::isOn (param ("filters"));
    p.lfGain = param ("lfGain");
    p.lfFreq = param ("lfFreq");
    p.lfBell = velk::isOn (param ("lfBell"));
    p.lmfGain = param ("lmfGain");
    p.lmfFreq = param ("lmfFreq");
    p.lmfQ = param ("lmfQ");
    p.lmfDiv3 = velk::isOn (param ("lmfDiv3"));
    p.hmfGain = param ("hmfGain");
    p.hmfFreq = param ("hmfFreq");
    p.hmfQ = param ("hmfQ");
    p.hmfX3 = velk::isOn (param ("hmfX3"));
    p.hfGain = param ("hfGain");
    p.hfFreq = param ("hfFreq");
    p.hfBell = velk::isOn (param ("hfBell"));
    p.mode = velk::isOn (param ("mode"));
    p.eqIn = velk::isOn (param ("eqIn"));
    p.phase = velk::isOn (param ("phase"));
    p.output = param ("output");
    return p;
}

void DrumloEqProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    maxBlock = maximumBlockSize < 2 ? 1 : maximumBlockSize;
    oversampler.prepare (getMainBusNumInputChannels(), maxBlock);

    const auto p = readParams();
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

    const auto p = readParams();
    studioEq.target = p;
    liveEq.target = p;

    if (takeLiveSwitch())
    {
        oversampler.reset();
        studioEq.reset();
        liveEq.reset();
    }

    velk::processLiveOrStudio (buffer, numChannels, maxBlock, isLiveActive(), oversampler,
                               [this] (double* frame, int ch) { liveEq.process (frame, ch); },
                               [this] (double* frame, int ch) { studioEq.process (frame, ch); });
}

juce::AudioProcessorEditor* DrumloEqProcessor::createEditor()
{
    return new DrumloEqEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new DrumloEqProcessor();
}
