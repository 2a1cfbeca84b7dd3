/*
 * Feeds the audio through one of two compressors, one behind an oversampler and one at the host
 * rate, and measures the result. Each block hands the current parameters to both, clears all
 * signal state if the path has just been switched, runs the chosen path in place, then publishes
 * two meter values for the editor. prepareToPlay has to come first, as it sizes the oversampler,
 * sets both compressors' rates and works out the output meter's coefficient.
 */
#include "PluginProcessor.h"

#include "PluginEditor.h"

#include "params/ParamHelpers.h"
#include "params/UnitTexts.h"
#include "ruxo/RuxoTexts.h"

#include <cmath>

namespace
{
// Relaxed order is enough, since each parameter is read on its own and guards no other data. An ID
// missing from the layout gives a null pointer, which reads as 0.
float load (const std::atomic<float>* p) noexcept
{
    return p != nullptr ? p->load (std::memory_order_relaxed) : 0.0f;
}
} // namespace

// The one-pole follower m += (x^2 - m) c over n samples, four at a time:
// m4 = a^4 m + c (a^3 x0^2 + a^2 x1^2 + a x2^2 + x3^2) with a = 1 - c.
double RuxoProcessor::meanSquareFollow (const float* x, int n, double m, double c) noexcept
{
    // With c = 0.5, m = 0 and four samples of 1, a2 is 0.25 and a4 0.0625, so one step gives 0.5
    // (1.5 * 0.25 + 1.5) = 0.9375, the same as four single steps.
    const double a = 1.0 - c, a2 = a * a, a4 = a2 * a2;
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const double s0 = double (x[i]) * x[i], s1 = double (x[i + 1]) * x[i + 1];
        const double s2 = double (x[i + 2]) * x[i + 2], s3 = double (x[i + 3]) * x[i + 3];
        m = a4 * m + c * ((a * s0 + s1) * a2 + (a * s2 + s3));
    }
    // The last one to three samples take the plain form, so any block length gives the same
    // follower.
    for (; i < n; ++i)
        m += (double (x[i]) * x[i] - m) * c;
    return m;
}

RuxoProcessor::RuxoProcessor()
    : velk::PluginFrame ("Ruxo", juce::AudioChannelSet::stereo(), createLayout())
{
    // These IDs must match the ones in createLayout. The pointers belong to apvts and are looked
    // up once, so the audio thread does no search by name.
    inputParam = apvts.getRawParameterValue ("input");
    outputParam = apvts.getRawParameterValue ("output");
    attackParam = apvts.getRawParameterValue ("attack");
    releaseParam = apvts.getRawParameterValue ("release");
    ratioParam = apvts.getRawParameterValue ("ratio");
    mixParam = apvts.getRawParameterValue ("mix");
    onParam = apvts.getRawParameterValue ("on");
}

RuxoProcessor::~RuxoProcessor() = default;

RuxoProcessor::Layout RuxoProcessor::createLayout()
{
    using Range = juce::NormalisableRange<float>;

    Layout layout;
    velk::addFloat (layout, "input", "Input", Range (0.0f, 40.0f, 0.1f), 10.0f, velk::db, "dB");
    velk::addFloat (layout, "output", "Output", Range (-30.0f, 20.0f, 0.1f), 0.0f, velk::db, "dB");
    velk::addFloat (layout, "attack", "Attack", Range (1.0f, 7.0f, 0.01f), 3.0f, ruxo::attackText);
    velk::addFloat (layout, "release", "Release", Range (1.0f, 7.0f, 0.01f), 7.0f, ruxo::releaseText);
    velk::addChoice (layout, "ratio", "Ratio", { "4", "8", "12", "20", "All" }, 0);
    velk::addFloat (layout, "mix", "Mix", Range (0.0f, 100.0f, 1.0f), 100.0f, velk::truncPercentText, "%");
    velk::addChoice (layout, "meter", "Meter", { "GR", "+8", "+4", "Off" }, 0);
    velk::addBool (layout, "on", "On", true);
    velk::addBool (layout, "live", "Live Mode", false, velk::liveText);
    return layout;
}

// Both instances get the same targets, so the idle one is ready to take over.
void RuxoProcessor::snapshotParams()
{
    const double input = load (inputParam);
    const double output = load (outputParam);
    const double attack = load (attackParam);
    const double release = load (releaseParam);
    // A choice is stored as its index held in a float, so 0 to 4 mean "4", "8", "12", "20" and
    // "All", not the ratios themselves.
    const int ratio = static_cast<int> (load (ratioParam));
    const double mix = load (mixParam) / 100.0;
    const bool on = load (onParam) > 0.5f;

    studioComp.setParams (input, output, attack, release, ratio, mix, on);
    liveComp.setParams (input, output, attack, release, ratio, mix, on);
}

void RuxoProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    maxBlock = juce::jmax (1, maximumBlockSize);
    oversampler.prepare (juce::jmax (1, getMainBusNumInputChannels()), maxBlock);

    // Settings go in before the two prepare calls, so both compressors are prepared with the
    // current values and not with their defaults.
    snapshotParams();
    // This instance sees the oversampled signal, so its rate is multiplied: a factor of 4 at 48000
    // Hz would give 192000 Hz.
    studioComp.prepare (sampleRate * oversampler.getFactor());
    liveComp.prepare (sampleRate);

    prepareLiveSwitch (oversampler.latencySamples());

    // A 0.3 s time constant at the host rate, as the meter reads the finished output. At 48000 Hz
    // the coefficient is about 0.0000694 per sample.
    outMeterCoef = static_cast<float> (1.0 - std::exp (-1.0 / (0.3 * sampleRate)));
    outMeanSquare = 0.0f;
}

void RuxoProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numChannels = velk::channelsToProcess (*this, buffer);
    if (numChannels == 0)
        return;

    snapshotParams();

    // The path taking over has been idle, so its filters and envelopes still hold old audio.
    // Clearing everything keeps that out of the new signal.
    if (takeLiveSwitch())
    {
        oversampler.reset();
        studioComp.reset();
        liveComp.reset();
    }

    const bool live = isLiveActive();
    auto& comp = live ? liveComp : studioComp;
    double peak = 0.0;
    // Reading also zeroes the compressor's peak, so however often this is called within a block,
    // the largest value of the block is kept and none leaks into the next.
    auto takePeak = [&]
    {
        peak = juce::jmax (peak, comp.grPeak);
        comp.grPeak = 0.0;
    };

    auto model = [&comp] (double* frames, int count, int ch) { comp.process (frames, count, ch); };
    velk::processRunsLiveOrStudio (buffer, numChannels, maxBlock, live, oversampler, model, takePeak);

    const int numSamples = buffer.getNumSamples();
    // The buffer now holds the processed output, and the meter follows its first channel alone.
    const float* left = buffer.getReadPointer (0);
    outMeanSquare = static_cast<float> (meanSquareFollow (left, numSamples, outMeanSquare, outMeterCoef));
    // A block that overflowed the follower starts it afresh.
    if (! std::isfinite (outMeanSquare))
        outMeanSquare = 0.0f;

    // A mean square of 0.01 has a root of 0.1 and shows as -20 dB. Zero skips the logarithm and
    // goes straight to the floor.
    outDb.store (outMeanSquare > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (std::sqrt (outMeanSquare))) : -100.0f);
    grDb.store (static_cast<float> (peak));
}

juce::AudioProcessorEditor* RuxoProcessor::createEditor()
{
    return new RuxoEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new RuxoProcessor();
}
