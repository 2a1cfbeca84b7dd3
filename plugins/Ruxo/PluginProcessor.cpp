#include "PluginProcessor.h"

#include "PluginEditor.h"

#include "params/ParamHelpers.h"
#include "params/UnitTexts.h"
#include "ruxo/RuxoTexts.h"

#include <cmath>

namespace
{
float load (const std::atomic<float>* p) noexcept
{
    return p != nullptr ? p->load (std::memory_order_relaxed) : 0.0f;
}
} // namespace

RuxoProcessor::RuxoProcessor()
    : velk::PluginFrame ("Ruxo", juce::AudioChannelSet::stereo(), createLayout())
{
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

    snapshotParams();
    studioComp.prepare (sampleRate * oversampler.getFactor());
    liveComp.prepare (sampleRate);

    prepareLiveSwitch (oversampler.latencySamples());

    maxLiveFrames = maxBlock;
    liveFrames.assign (static_cast<size_t> (2 * maxLiveFrames), 0.0);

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

    if (takeLiveSwitch())
    {
        oversampler.reset();
        studioComp.reset();
        liveComp.reset();
    }

    const bool live = isLiveActive();
    auto& comp = live ? liveComp : studioComp;
    double peak = 0.0;
    auto takePeak = [&]
    {
        peak = juce::jmax (peak, comp.grPeak);
        comp.grPeak = 0.0;
    };

    if (live)
    {
        // The frame loop's Live path, with the compressor run over each chunk
        // of frames at once.
        float* left = buffer.getWritePointer (0);
        float* right = numChannels >= 2 ? buffer.getWritePointer (1) : nullptr;
        double* frames = liveFrames.data();
        velk::forEachChunk (buffer.getNumSamples(), juce::jmin (maxBlock, maxLiveFrames), [&] (int start, int n)
        {
            float* l = left + start;
            float* r = right != nullptr ? right + start : nullptr;
            velk::zeroNonFinite (l, n);
            if (r != nullptr)
                velk::zeroNonFinite (r, n);

            for (int i = 0; i < n; ++i)
            {
                frames[2 * i] = l[i];
                frames[2 * i + 1] = r != nullptr ? r[i] : 0.0;
            }
            comp.process (frames, n, numChannels);
            for (int i = 0; i < n; ++i)
                l[i] = velk::finiteOrZero (static_cast<float> (frames[2 * i]));
            if (r != nullptr)
                for (int i = 0; i < n; ++i)
                    r[i] = velk::finiteOrZero (static_cast<float> (frames[2 * i + 1]));

            takePeak();
        });
    }
    else
    {
        auto model = [&comp] (double* frame, int ch) { comp.process (frame, ch); };
        velk::processLiveOrStudio (buffer, numChannels, maxBlock, false, oversampler, model, model, takePeak);
    }

    const int numSamples = buffer.getNumSamples();
    const float* left = buffer.getReadPointer (0);
    for (int i = 0; i < numSamples; ++i)
        outMeanSquare += (left[i] * left[i] - outMeanSquare) * outMeterCoef;
    // A block that overflowed the follower starts it afresh.
    if (! std::isfinite (outMeanSquare))
        outMeanSquare = 0.0f;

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
