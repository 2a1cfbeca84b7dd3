/*
 * Runs each host block through one of two engines and publishes level and gain-reduction figures
 * for display. Parameter pointers fetched once in the constructor are read at the start of a block
 * and copied to both engines, so the idle one has current targets when the Live switch changes.
 * prepareToPlay has to come before the first block, since it sizes the oversampler, sets both
 * engines' rates and derives the meter coefficient. A block is then bounded, metered, processed
 * and metered again.
 */
#include "PluginProcessor.h"

#include "PluginEditor.h"

#include "dsp/InputBound.h"
#include "params/ParamHelpers.h"

#include <cmath>

namespace
{
// Relaxed order is enough because each parameter stands alone; a block may see one knob's new
// value beside another's old one. A null pointer reads as 0.
float load (const std::atomic<float>* p) noexcept
{
    return p != nullptr ? p->load (std::memory_order_relaxed) : 0.0f;
}

// A level of 0.5 gives about -6.02 dB. Zero, negative and NaN levels fail the comparison and land
// on the floor, so log10 never sees them.
float toDbfs (float level) noexcept
{
    return level > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (level)) : -100.0f;
}
} // namespace

// createLayout is evaluated as an argument of the base constructor, before any member of this
// class exists, so it has to stay static.
TirnBusProcessor::TirnBusProcessor()
    : velk::PluginFrame ("Tirn Bus",
                         BusesProperties()
                             .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                             .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                             .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false),
                         createLayout(), velk::BusRule::monoOrStereoWithSidechain)
{
    // These ids must match those in createLayout: getRawParameterValue returns null for an unknown
    // id, and load would then report a constant 0.
    input = apvts.getRawParameterValue ("input");
    output = apvts.getRawParameterValue ("output");
    amount = apvts.getRawParameterValue ("amount");
    low = apvts.getRawParameterValue ("low");
    mid = apvts.getRawParameterValue ("mid");
    high = apvts.getRawParameterValue ("high");
}

TirnBusProcessor::~TirnBusProcessor() = default;

juce::String TirnBusProcessor::amountText (float value, int)
{
    return juce::String (static_cast<long long> (std::lround (value))) + " %";
}

TirnBusProcessor::Layout TirnBusProcessor::createLayout()
{
    using Range = juce::NormalisableRange<float>;

    Layout layout;
    velk::addFloat (layout, "input", "Input", Range (-24.0f, 12.0f, 0.1f), 0.0f, velk::db, "dB");
    velk::addFloat (layout, "amount", "Amount", Range (0.0f, 200.0f, 1.0f), 100.0f, amountText, "%");
    velk::addFloat (layout, "output", "Output", Range (-24.0f, 6.0f, 0.1f), 0.0f, velk::db, "dB");
    velk::addFloat (layout, "low", "Pre-EQ Low", Range (-12.0f, 12.0f, 0.1f), 0.0f, velk::db, "dB");
    velk::addFloat (layout, "mid", "Pre-EQ Mid", Range (-12.0f, 12.0f, 0.1f), 0.0f, velk::db, "dB");
    velk::addFloat (layout, "high", "Pre-EQ High", Range (-12.0f, 12.0f, 0.1f), 0.0f, velk::db, "dB");
    velk::addChoice (layout, "sidechain", "Sidechain", { "Internal", "External" }, 0);
    velk::addBool (layout, "live", "Live Mode", false, velk::liveText);
    return layout;
}

int TirnBusProcessor::studioLookahead (double sampleRate) noexcept
{
    // 48 kHz gives 144 frames; 88.2 kHz gives 264.6, rounded to 265.
    return juce::jmax (1, static_cast<int> (std::lround (2.0 * sampleRate * 0.0015)));
}

tirn::Engine::Targets TirnBusProcessor::readTargets() const noexcept
{
    tirn::Engine::Targets t;
    t.inputDb = load (input);
    t.outputDb = load (output);
    t.amount = load (amount);
    t.lowDb = load (low);
    t.midDb = load (mid);
    t.highDb = load (high);
    t.externalKey = false;
    return t;
}

void TirnBusProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    blockSize = juce::jmax (1, maximumExpectedSamplesPerBlock);
    const int outCh = getBus (false, 0) != nullptr ? getMainBusNumOutputChannels() : 0;
    oversampler.prepare (juce::jmax (1, outCh), blockSize);

    const auto targets = readTargets();
    const int lookahead = studioLookahead (sampleRate);
    const double osLatency = oversampler.get()->getLatencyInSamples();
    // Two frames make one host sample, so the look-ahead counts half. With 265 frames and an
    // oversampler latency of, say, 60 samples, 132.5 + 60 rounds to 193, and the ring below
    // becomes 2 * (193 - 60) = 266 frames.
    const int latency = static_cast<int> (std::lround (lookahead / 2.0 + osLatency));
    // The ring makes up the rest of the reported latency, so an odd look-ahead
    // delays one frame more and the delay is whole host samples.
    const int ringDelay = static_cast<int> (std::lround (2.0 * (latency - osLatency)));
    engineStudio.prepare (2.0 * sampleRate, lookahead, targets, ringDelay);
    engineLive.prepare (sampleRate, 0, targets);
    ceiling.prepare (oversampler.latencySamples(), oversampler.getFactor(), blockSize);

    prepareLiveSwitch (latency);

    // One-pole coefficient for a 0.3 s time constant, applied once per host sample; about 0.00007
    // at 48 kHz.
    rmsCoeff = static_cast<float> (1.0 - std::exp (-1.0 / (0.3 * sampleRate)));
    inMs = 0.0f;
    outMs = 0.0f;
}

// The peak covers the channels in use over this block alone, while the mean square follows channel
// 0 and carries over between blocks through meanSquare. prepareToPlay clears it; a Live switch
// does not.
void TirnBusProcessor::levels (const juce::AudioBuffer<float>& buffer, int numChannels, float& meanSquare,
                               std::atomic<float>& peakDb, std::atomic<float>& rmsDb) noexcept
{
    const int n = buffer.getNumSamples();
    float peak = 0.0f;
    for (int c = 0; c < numChannels; ++c)
        peak = juce::jmax (peak, buffer.getMagnitude (c, 0, n));

    const float* x = buffer.getReadPointer (0);
    float ms = meanSquare;
    for (int i = 0; i < n; ++i)
        ms += (x[i] * x[i] - ms) * rmsCoeff;
    // A full-scale overflow of the follower starts it afresh.
    meanSquare = std::isfinite (ms) ? ms : 0.0f;

    peakDb.exchange (toDbfs (peak));
    rmsDb.exchange (meanSquare > 0.0f ? toDbfs (std::sqrt (meanSquare)) : -100.0f);
}

void TirnBusProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    if (getBus (false, 0) == nullptr || getMainBusNumOutputChannels() == 0)
        return;
    const int numChannels = velk::channelsToProcess (*this, buffer);
    if (numChannels == 0)
        return;

    const auto targets = readTargets();
    engineStudio.target = targets;
    engineLive.target = targets;

    if (takeLiveSwitch())
    {
        // Without this, audio held since a path last ran would sound when it is switched back in.
        oversampler.reset();
        ceiling.reset();
        engineStudio.reset();
        engineLive.reset();
    }

    // Non-finite samples as 0, the rest bounded at +40 dBFS ahead of both
    // paths: a burst beyond it holds no filter, envelope or limiter longer
    // than one at that level.
    const int numSamples = buffer.getNumSamples();
    for (int c = 0; c < numChannels; ++c)
        velk::boundInput (buffer.getWritePointer (c), numSamples);
    // Measured after the bound, so a NaN sample cannot reach the peak or the running mean square.
    levels (buffer, numChannels, inMs, inPeakDb, inRmsDb);

    const bool live = isLiveActive();
    auto& engine = live ? engineLive : engineStudio;
    auto model = [&engine] (double* frame, int ch) { engine.process (frame, ch); };
    auto studioModel = [this] (double* frame, int ch)
    {
        // The engine goes first, so the ceiling handed on is the one in force after this frame.
        engineStudio.process (frame, ch);
        if (ceiling.frameEndsSample())
            ceiling.state (engineStudio.outputCeiling());
    };

    double gr[3] = { 0.0, 0.0, 0.0 };
    double lim = 0.0;
    velk::processLiveOrStudio (buffer, numChannels, blockSize, live, oversampler, model, studioModel, [&]
    {
        double bands[3];
        double limiter = 0.0;
        engine.takeMeters (bands, limiter);
        // The deepest reduction survives however often the callback runs in a block: readings of 2
        // and then 5 dB leave 5.
        for (int b = 0; b < 3; ++b)
            gr[b] = juce::jmax (gr[b], bands[b]);
        lim = juce::jmax (lim, limiter);
    }, &ceiling);

    grLowDb.exchange (static_cast<float> (gr[0]));
    grMidDb.exchange (static_cast<float> (gr[1]));
    grHighDb.exchange (static_cast<float> (gr[2]));
    grLimDb.exchange (static_cast<float> (lim));

    levels (buffer, numChannels, outMs, outPeakDb, outRmsDb);
}

juce::AudioProcessorEditor* TirnBusProcessor::createEditor()
{
    return new TirnBusEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TirnBusProcessor();
}
