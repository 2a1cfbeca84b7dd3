/*
 * Connects the host's parameters and audio buffers to two instances of the compressor engine. The
 * studio engine runs inside the oversampler at the raised rate, the live engine directly at the
 * host's rate, and a block passes through one of them. Each block takes a parameter snapshot,
 * refreshes both engines, clears their states if the live switch has changed, processes, and then
 * publishes peaks for the editor. Buffers and rates come from prepareToPlay(), and an engine
 * without a rate is left alone.
 */
#include "PluginProcessor.h"

#include "PluginEditor.h"
#include "SturlTexts.h"

#include "dsp/InputBound.h"
#include "params/ParamHelpers.h"
#include "params/UnitTexts.h"

#include <cmath>

namespace
{
// The position of each entry is its index in kReadIds and in values, so the enum and the table
// must be changed together. The "live" parameter has no entry, as Params has no field for it.
enum Read
{
    rInput, rAttack, rRelease, rOutput, rRatio, rColour, rAudiohp, rDethp, rBand, rLink, rBrit, rMix, rOn
};
const char* const kReadIds[] = { "input", "attack", "release", "output", "ratio", "colour", "audiohp",
                                 "dethp", "band",  "link",   "brit",    "mix",    "on" };

float load (const std::atomic<float>* p) noexcept
{
    // A parameter that was not found reads as 0, not as its default.
    return p != nullptr ? p->load (std::memory_order_relaxed) : 0.0f;
}

void raise (std::atomic<float>& meter, double value) noexcept
{
    const float v = (float) value;
    float current = meter.load (std::memory_order_relaxed);
    // A failed exchange reloads current and tries again, so a peak survives the editor zeroing the
    // meter in between: if 0.5 is taken while 0.7 is being written, the retry compares with 0 and
    // stores 0.7. A NaN fails the comparison and leaves the meter as it was.
    while (v > current && ! meter.compare_exchange_weak (current, v, std::memory_order_relaxed)) {}
}

double take (double& accumulator) noexcept
{
    const double v = accumulator;
    accumulator = 0.0;
    return v;
}
} // namespace

SturlProcessor::SturlProcessor()
    : velk::PluginFrame ("Sturl", juce::AudioChannelSet::stereo(), createLayout())
{
    // The pointers are looked up once here so that the audio thread need not search by name. The
    // loop runs over values, which must not be longer than kReadIds.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = apvts.getRawParameterValue (kReadIds[i]);
}

SturlProcessor::~SturlProcessor() = default;

SturlProcessor::Layout SturlProcessor::createLayout()
{
    using Range = juce::NormalisableRange<float>;
    Layout layout;
    // The ids must match kReadIds and those the editor uses. Choice defaults are indices, so 4
    // selects "6:1", and mix is in percent here but a share in Params.
    velk::addFloat (layout, "input", "Input", Range (0.0f, 10.0f, 0.01f), 5.0f, gainDialText);
    velk::addFloat (layout, "attack", "Attack", Range (0.0f, 10.0f, 0.01f), 5.0f, attackDialText);
    velk::addFloat (layout, "release", "Release", Range (0.0f, 10.0f, 0.01f), 5.0f, releaseDialText);
    velk::addFloat (layout, "output", "Output", Range (0.0f, 10.0f, 0.01f), 5.0f, gainDialText);
    velk::addChoice (layout, "ratio", "Ratio", { "1:1", "2:1", "3:1", "4:1", "6:1", "10:1 Yorv", "20:1", "Nuke" }, 4);
    velk::addChoice (layout, "colour", "Colour", { "Clean", "Dist 2", "Dist 3" }, 0);
    velk::addBool (layout, "audiohp", "Audio HP", false);
    velk::addBool (layout, "dethp", "Detector HP", false);
    velk::addBool (layout, "band", "Band Emphasis", false);
    velk::addBool (layout, "link", "Stereo Link", true);
    velk::addBool (layout, "brit", "Brit", false);
    velk::addFloat (layout, "mix", "Mix", Range (0.0f, 100.0f, 0.1f), 100.0f, velk::roundPercentText);
    velk::addBool (layout, "on", "On", true);
    velk::addBool (layout, "live", "Live Mode", false, velk::liveText);
    return layout;
}

sturl::Params SturlProcessor::readParams() const
{
    // Each value is loaded on its own, so a snapshot taken during a change can mix old and new
    // values; the next call picks up the rest. Choices arrive as floats and are rounded to an
    // index, switches are split at 0.5.
    auto v = [this] (Read r) { return load (values[(size_t) r]); };
    sturl::Params p;
    p.input = v (rInput);
    p.attack = v (rAttack);
    p.release = v (rRelease);
    p.output = v (rOutput);
    p.ratio = (int) std::lround (v (rRatio));
    p.colour = (int) std::lround (v (rColour));
    p.audiohp = v (rAudiohp) > 0.5f;
    p.dethp = v (rDethp) > 0.5f;
    p.band = v (rBand) > 0.5f;
    p.link = v (rLink) > 0.5f;
    p.brit = v (rBrit) > 0.5f;
    p.mix = v (rMix) / 100.0;
    p.on = v (rOn) > 0.5f;
    return p;
}

void SturlProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    // At least one frame, since this is also the chunk size in processBlock().
    maxBlock = juce::jmax (1, maximumBlockSize);
    oversampler.prepare (juce::jmax (1, getMainBusNumInputChannels()), maxBlock);
    oversampler.reset();

    const auto params = readParams();
    studioEngine.settings = params;
    // Both engines are prepared whichever is active, so switching during playback needs no
    // preparation. The factor is read after the oversampler has been set up.
    studioEngine.prepare (sampleRate * oversampler.getFactor());
    liveEngine.settings = params;
    liveEngine.prepare (sampleRate);

    prepareLiveSwitch (oversampler.latencySamples());
}

namespace
{
// The Live engine on runs of frames; a result that is not finite as a float is written as 0.
void runLive (sturl::Processor& engine, float* left, float* right, int n) noexcept
{
    constexpr int kSpan = 64;
    // The engine works in double, so samples pass through these stack arrays in spans of 64; 150
    // frames go as 64, 64 and 22.
    double l[kSpan], r[kSpan];
    for (int start = 0; start < n; start += kSpan)
    {
        const int m = std::min (kSpan, n - start);
        for (int i = 0; i < m; ++i)
        {
            l[i] = left[start + i];
            r[i] = right != nullptr ? right[start + i] : 0.0;
        }
        engine.processFrames (l, right != nullptr ? r : nullptr, m);
        for (int i = 0; i < m; ++i)
        {
            // The test follows the conversion to float, because a finite double beyond the float
            // range would become infinite there.
            left[start + i] = velk::finiteOrZero (static_cast<float> (l[i]));
            if (right != nullptr)
                right[start + i] = velk::finiteOrZero (static_cast<float> (r[i]));
        }
    }
}
} // namespace

void SturlProcessor::publishMeters (sturl::Processor& e, int numChannels) noexcept
{
    raise (inPeakL, take (e.inPeakL));
    raise (outPeakL, take (e.outPeakL));
    // For mono the right-hand meters are left untouched.
    if (numChannels >= 2)
    {
        raise (inPeakR, take (e.inPeakR));
        raise (outPeakR, take (e.outPeakR));
    }
    raise (grPeak, take (e.grMax));
    raise (drivePeak, take (e.drivePeak));
}

void SturlProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    for (int c = getTotalNumInputChannels(); c < getTotalNumOutputChannels(); ++c)
        buffer.clear (c, 0, buffer.getNumSamples());

    const int numChannels = velk::channelsToProcess (*this, buffer);
    if (numChannels == 0)
        return;

    const auto params = readParams();
    // The idle engine is refreshed too, so its coefficients are current if the next block switches
    // to it. An engine that has not been prepared has a rate of 0 and is skipped.
    for (auto* e : { &studioEngine, &liveEngine })
    {
        e->settings = params;
        if (e->sampleRate > 0.0)
            e->refresh();
    }

    if (takeLiveSwitch())
    {
        // The engine taking over would otherwise continue from filter states and gain reduction
        // left from when it last ran.
        oversampler.reset();
        studioEngine.clearState();
        liveEngine.clearState();
    }

    float* left = buffer.getWritePointer (0);
    float* right = numChannels >= 2 ? buffer.getWritePointer (1) : nullptr;
    const bool live = isLiveActive();
    auto& engine = live ? liveEngine : studioEngine;
    // Before preparation the input passes through unchanged.
    if (engine.sampleRate <= 0.0)
        return;

    // Runs of oversampled frames through the engine's run path.
    auto runs = [&engine] (double* frames, int count, int ch)
    {
        // Frames arrive as left and right pairs even for mono, hence the stride of 2. For mono the
        // second slot is neither given to the engine nor written back. The count must not exceed
        // maxRunFrames, the size of these arrays.
        double l[velk::maxRunFrames], r[velk::maxRunFrames];
        for (int i = 0; i < count; ++i)
        {
            l[i] = frames[2 * i];
            r[i] = frames[2 * i + 1];
        }
        engine.processFrames (l, ch >= 2 ? r : nullptr, count);
        for (int i = 0; i < count; ++i)
        {
            frames[2 * i] = l[i];
            if (ch >= 2)
                frames[2 * i + 1] = r[i];
        }
    };
    // Chunks are bounded by maxBlock, the size the oversampler was prepared for.
    velk::forEachChunk (buffer.getNumSamples(), maxBlock, [&] (int start, int n)
    {
        if (live)
        {
            // The engine takes non-finite samples itself: they pass on, its states stay clean.
            runLive (engine, left + start, right != nullptr ? right + start : nullptr, n);
        }
        else
        {
            // The oversampler's filters must not take a non-finite sample, nor
            // one beyond the input bound.
            velk::boundInput (left + start, n);
            if (right != nullptr)
                velk::boundInput (right + start, n);
            oversampler.processRuns (buffer, start, n, numChannels, runs);
        }
    });

    // Published once after the whole block, from the engine that ran, which also empties its
    // accumulators.
    publishMeters (engine, numChannels);
}

juce::AudioProcessorEditor* SturlProcessor::createEditor()
{
    return new SturlEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new SturlProcessor();
}
