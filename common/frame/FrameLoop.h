#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace velk
{
// Replaces every non-finite sample by 0, so no filter, detector or delay
// state ever takes one in.
inline void zeroNonFinite (float* samples, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        if (! std::isfinite (samples[i]))
            samples[i] = 0.0f;
}

// Calls fn (start, n) for consecutive chunks of at most maxBlock samples.
template <typename Fn>
void forEachChunk (int numSamples, int maxBlock, Fn&& fn)
{
    const int chunk = std::max (1, maxBlock);
    for (int start = 0; start < numSamples; start += chunk)
        fn (start, std::min (numSamples - start, chunk));
}

// Runs model (frame, numChannels) on each of n frames of two doubles formed
// from left and, when present, right; a missing right channel reads as 0 and
// is not written back.
template <typename Model>
void processFrames (float* left, float* right, int n, int numChannels, Model&& model)
{
    double frame[2] = { 0.0, 0.0 };
    for (int i = 0; i < n; ++i)
    {
        frame[0] = left[i];
        frame[1] = right != nullptr ? right[i] : 0.0;
        model (frame, numChannels);
        left[i] = static_cast<float> (frame[0]);
        if (right != nullptr)
            right[i] = static_cast<float> (frame[1]);
    }
}

// The Studio path's oversampler: JUCE's half-band equiripple FIR stages at
// maximum quality with integer latency. Rebuilt by every prepareToPlay.
class StudioOversampler
{
public:
    // stages: 1 for 2x, 2 for 4x.
    void prepare (int numChannels, int maxBlock, int stages = 1)
    {
        channels = std::max (1, numChannels);
        oversampling = std::make_unique<juce::dsp::Oversampling<float>> (
            static_cast<size_t> (channels), static_cast<size_t> (stages),
            juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
        oversampling->initProcessing (static_cast<size_t> (std::max (1, maxBlock)));
        factor = 1 << stages;
    }

    bool isPrepared() const noexcept { return oversampling != nullptr; }
    int getFactor() const noexcept { return factor; }

    // The total latency in host-rate samples, rounded with halves away from zero.
    int latencySamples() const noexcept
    {
        return oversampling != nullptr ? static_cast<int> (std::lround (oversampling->getLatencyInSamples())) : 0;
    }

    void reset() noexcept
    {
        if (oversampling != nullptr)
            oversampling->reset();
    }

    // Up-samples n samples of the first numChannels channels from start, runs
    // model on every oversampled frame, and down-samples back in place.
    // Channels beyond those prepared for are left as they are: JUCE's stages
    // would write past their buffers.
    template <typename Model>
    void process (juce::AudioBuffer<float>& buffer, int start, int n, int numChannels, Model&& model)
    {
        if (oversampling == nullptr)
            return;
        numChannels = std::min (numChannels, channels);

        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(),
                                            static_cast<size_t> (numChannels),
                                            static_cast<size_t> (start),
                                            static_cast<size_t> (n));
        auto up = oversampling->processSamplesUp (block);
        const int upChannels = static_cast<int> (up.getNumChannels());
        float* left = up.getChannelPointer (0);
        float* right = (numChannels >= 2 && upChannels >= 2) ? up.getChannelPointer (1) : nullptr;
        processFrames (left, right, static_cast<int> (up.getNumSamples()), numChannels, model);
        oversampling->processSamplesDown (block);
    }

    juce::dsp::Oversampling<float>* get() const noexcept { return oversampling.get(); }

private:
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampling;
    int channels = 1;
    int factor = 2;
};

// The channels of the main bus a block is processed on (at most two), or 0
// when there is no main input bus or nothing to process.
inline int channelsToProcess (const juce::AudioProcessor& processor, const juce::AudioBuffer<float>& buffer)
{
    if (processor.getBus (true, 0) == nullptr || buffer.getNumSamples() == 0)
        return 0;
    return std::min ({ 2, processor.getMainBusNumInputChannels(), buffer.getNumChannels() });
}

// The Live/Studio audio path: in chunks of at most maxBlock samples, clears
// non-finite input samples, then runs liveModel on every host-rate frame or,
// in Studio, studioModel on every frame inside the oversampler; afterChunk()
// runs after each chunk (meters).
template <typename LiveModel, typename StudioModel, typename AfterChunk>
void processLiveOrStudio (juce::AudioBuffer<float>& buffer, int numChannels, int maxBlock, bool live,
                          StudioOversampler& oversampler, LiveModel&& liveModel, StudioModel&& studioModel,
                          AfterChunk&& afterChunk)
{
    float* left = buffer.getWritePointer (0);
    float* right = numChannels >= 2 ? buffer.getWritePointer (1) : nullptr;

    forEachChunk (buffer.getNumSamples(), maxBlock, [&] (int start, int n)
    {
        zeroNonFinite (left + start, n);
        if (right != nullptr)
            zeroNonFinite (right + start, n);

        if (live)
            processFrames (left + start, right != nullptr ? right + start : nullptr, n, numChannels, liveModel);
        else
            oversampler.process (buffer, start, n, numChannels, studioModel);

        afterChunk();
    });
}

template <typename LiveModel, typename StudioModel>
void processLiveOrStudio (juce::AudioBuffer<float>& buffer, int numChannels, int maxBlock, bool live,
                          StudioOversampler& oversampler, LiveModel&& liveModel, StudioModel&& studioModel)
{
    processLiveOrStudio (buffer, numChannels, maxBlock, live, oversampler, liveModel, studioModel, [] {});
}
} // namespace velk
