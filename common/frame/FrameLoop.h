#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/HostRateCeiling.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace velk
{
// Replaces every non-finite sample by 0, so no filter, detector or delay
// state ever takes one in. Every sample is written back, so the loop has no
// branch and vectorises.
inline void zeroNonFinite (float* samples, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float s = samples[i];
        samples[i] = std::isfinite (s) ? s : 0.0f;
    }
}

// Calls fn (start, n) for consecutive chunks of at most maxBlock samples.
template <typename Fn>
void forEachChunk (int numSamples, int maxBlock, Fn&& fn)
{
    const int chunk = std::max (1, maxBlock);
    for (int start = 0; start < numSamples; start += chunk)
        fn (start, std::min (numSamples - start, chunk));
}

// A converted sample that left float range (or was never finite) becomes 0.
inline float finiteOrZero (float sample) noexcept
{
    return std::isfinite (sample) ? sample : 0.0f;
}

// Runs model (frame, numChannels) on each of n frames of two doubles formed
// from left and, when present, right; a missing right channel reads as 0 and
// is not written back. A result that is not finite as a float is written as 0.
template <typename Model>
void processFrames (float* left, float* right, int n, int numChannels, Model&& model)
{
    double frame[2] = { 0.0, 0.0 };
    for (int i = 0; i < n; ++i)
    {
        frame[0] = left[i];
        frame[1] = right != nullptr ? right[i] : 0.0;
        model (frame, numChannels);
        left[i] = finiteOrZero (static_cast<float> (frame[0]));
        if (right != nullptr)
            right[i] = finiteOrZero (static_cast<float> (frame[1]));
    }
}

// A run model takes this many frames at most per call.
constexpr int maxRunFrames = 64;

// Runs model (frames, count, numChannels) on runs of at most maxRunFrames
// frames of two doubles each, interleaved, formed from left and right (a
// sample every `stride` floats; a missing right channel reads as 0 and is not
// written back). Results are written back as processFrames writes them.
template <typename RunModel>
void processFrameRuns (float* left, float* right, int stride, int n, int numChannels, RunModel&& model)
{
    double frames[2 * maxRunFrames];
    for (int done = 0; done < n; done += maxRunFrames)
    {
        const int count = std::min (maxRunFrames, n - done);
        float* l = left + done * stride;
        float* r = right != nullptr ? right + done * stride : nullptr;
        for (int i = 0; i < count; ++i)
        {
            frames[2 * i] = l[i * stride];
            frames[2 * i + 1] = r != nullptr ? r[i * stride] : 0.0;
        }
        model (frames, count, numChannels);
        for (int i = 0; i < count; ++i)
            l[i * stride] = finiteOrZero (static_cast<float> (frames[2 * i]));
        if (r != nullptr)
            for (int i = 0; i < count; ++i)
                r[i * stride] = finiteOrZero (static_cast<float> (frames[2 * i + 1]));
    }
}

// One 2x stage of JUCE's half-band equiripple FIR oversampler (the same
// coefficients, the same arithmetic order per output), in polyphase form on
// interleaved frames of `channels` samples, so both channels run in one loop.
class HalfBandStage
{
public:
    void prepare (const juce::dsp::FIR::Coefficients<float>& up, const juce::dsp::FIR::Coefficients<float>& down,
                  int numChannels, int maxFrames)
    {
        channels = numChannels;
        maxIn = std::max (1, maxFrames);

        // Up: the even outputs are the symmetric pairs of even taps, the odd
        // ones the centre tap; the input enters doubled (folded into the taps).
        const int nUp = static_cast<int> (up.getFilterOrder()) + 1;
        const int halfUp = nUp / 2;
        const float* firUp = up.getRawCoefficients();
        upPairs.clear();
        for (int k = 0; k < halfUp; k += 2)
            upPairs.push_back (2.0f * firUp[k]);
        upCentre = 2.0f * firUp[halfUp];
        upHistory = (nUp - 1) / 2;
        upCentreDelay = (nUp - 2 - halfUp) / 2;

        // Down: the even inputs meet the pairs, the odd ones the centre tap
        // after a delay of a quarter of the filter.
        const int nDown = static_cast<int> (down.getFilterOrder()) + 1;
        const int halfDown = nDown / 2;
        const float* firDown = down.getRawCoefficients();
        downPairs.clear();
        for (int k = 0; k < halfDown; k += 2)
            downPairs.push_back (firDown[k]);
        downCentre = firDown[halfDown];
        downHistory = (nDown - 1) / 2;
        downCentreDelay = halfDown / 2 + 1;

        latency = static_cast<float> (up.getFilterOrder() + down.getFilterOrder()) * 0.5f;

        upIn.assign (static_cast<size_t> ((upHistory + maxIn) * channels), 0.0f);
        downEven.assign (static_cast<size_t> ((downHistory + maxIn) * channels), 0.0f);
        downOdd.assign (static_cast<size_t> ((downCentreDelay + maxIn) * channels), 0.0f);
        acc.assign (static_cast<size_t> (maxIn * channels), 0.0f);
    }

    void reset() noexcept
    {
        std::fill (upIn.begin(), upIn.end(), 0.0f);
        std::fill (downEven.begin(), downEven.end(), 0.0f);
        std::fill (downOdd.begin(), downOdd.end(), 0.0f);
    }

    // Latency in samples at this stage's input rate.
    float latencySamples() const noexcept { return latency; }

    // n <= maxFrames interleaved input frames to 2n output frames.
    void up (const float* in, float* out, int n) noexcept
    {
        const int c = channels;
        const int count = n * c;
        float* x = upIn.data();
        std::copy (in, in + count, x + upHistory * c);

        float* a = acc.data();
        symmetricSums (x, upPairs, upHistory * c, c, a, count);

        // A sum beyond float range is written as 0, as is every result below.
        const float* centre = x + (upHistory - upCentreDelay) * c;
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < c; ++ch)
            {
                out[(2 * i) * c + ch] = finiteOrZero (a[i * c + ch]);
                out[(2 * i + 1) * c + ch] = finiteOrZero (centre[i * c + ch] * upCentre);
            }

        std::copy (x + count, x + count + upHistory * c, x);
    }

    // 2n interleaved input frames to n output frames, n <= maxFrames.
    void down (const float* in, float* out, int n) noexcept
    {
        const int c = channels;
        const int count = n * c;
        float* e = downEven.data();
        float* o = downOdd.data();
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < c; ++ch)
            {
                e[(downHistory + i) * c + ch] = in[(2 * i) * c + ch];
                o[(downCentreDelay + i) * c + ch] = in[(2 * i + 1) * c + ch];
            }

        symmetricSums (e, downPairs, downHistory * c, c, out, count);
        for (int q = 0; q < count; ++q)
            out[q] = finiteOrZero (out[q] + o[q] * downCentre);

        std::copy (e + count, e + count + downHistory * c, e);
        std::copy (o + count, o + count + downCentreDelay * c, o);
    }

private:
    // out[q] = sum over m of (x[q + m step] + x[q + span - m step]) * taps[m],
    // summed in the order of m. Outputs are taken a register block at a time
    // so the sums stay in registers across the taps.
    static void symmetricSums (const float* x, const std::vector<float>& taps, int span, int step,
                               float* out, int count) noexcept
    {
        constexpr int block = 16;
        const int pairs = static_cast<int> (taps.size());
        int q0 = 0;
        for (; q0 + block <= count; q0 += block)
        {
            float sum[block] = {};
            for (int m = 0; m < pairs; ++m)
            {
                const float tap = taps[static_cast<size_t> (m)];
                const float* early = x + q0 + m * step;
                const float* late = x + q0 + span - m * step;
                for (int j = 0; j < block; ++j)
                    sum[j] += (early[j] + late[j]) * tap;
            }
            std::copy (sum, sum + block, out + q0);
        }
        for (int q = q0; q < count; ++q)
        {
            float sum = 0.0f;
            for (int m = 0; m < pairs; ++m)
                sum += (x[q + m * step] + x[q + span - m * step]) * taps[static_cast<size_t> (m)];
            out[q] = sum;
        }
    }

    int channels = 1, maxIn = 1;
    std::vector<float> upPairs, downPairs;
    float upCentre = 0.0f, downCentre = 0.0f, latency = 0.0f;
    int upHistory = 0, upCentreDelay = 0, downHistory = 0, downCentreDelay = 0;
    std::vector<float> upIn, downEven, downOdd, acc;
};

// The Studio path's oversampler: JUCE's half-band equiripple FIR stages at
// maximum quality with integer latency (its filter design, latency and
// fractional-delay compensation), run as polyphase stages on interleaved
// frames. Rebuilt by every prepareToPlay.
class StudioOversampler
{
public:
    // stages: 1 for 2x, 2 for 4x.
    void prepare (int numChannels, int maxBlock, int stages = 1)
    {
        channels = std::max (1, numChannels);
        blockFrames = std::max (1, maxBlock);
        numStages = juce::jlimit (1, 2, stages);
        factor = 1 << numStages;

        // JUCE's design for the same oversampler; kept for its latency.
        oversampling = std::make_unique<juce::dsp::Oversampling<float>> (
            static_cast<size_t> (channels), static_cast<size_t> (numStages),
            juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
        oversampling->initProcessing (static_cast<size_t> (blockFrames));

        float uncompensated = 0.0f;
        int order = 1;
        for (int s = 0; s < numStages; ++s)
        {
            // The transition widths and stop-band gains JUCE uses at maximum quality.
            const float twUp = 0.10f * (s == 0 ? 0.5f : 1.0f);
            const float twDown = 0.12f * (s == 0 ? 0.5f : 1.0f);
            const auto up = juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (twUp, -90.0f + 10.0f * static_cast<float> (s));
            const auto down = juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (twDown, -75.0f + 10.0f * static_cast<float> (s));
            stageList[s].prepare (*up, *down, channels, blockFrames << s);
            order *= 2;
            uncompensated += stageList[s].latencySamples() / static_cast<float> (order);
        }

        // The fractional delay that makes the latency whole (a Thiran all-pass).
        fractionalDelay = 1.0f - (uncompensated - std::floor (uncompensated));
        if (fractionalDelay == 1.0f)
            fractionalDelay = 0.0f;
        else if (fractionalDelay < 0.618f)
            fractionalDelay += 1.0f;
        delayWhole = static_cast<int> (std::floor (fractionalDelay));
        delayFraction = fractionalDelay - static_cast<float> (delayWhole);
        if (delayFraction < 0.618f && delayWhole >= 1)
        {
            delayFraction += 1.0f;
            --delayWhole;
        }
        jassert (delayWhole == 0);  // true of both designs
        delayAlpha = (1.0f - delayFraction) / (1.0f + delayFraction);
        totalLatency = uncompensated + fractionalDelay;

        hostFrames.assign (static_cast<size_t> (blockFrames * channels), 0.0f);
        for (int s = 0; s < 2; ++s)
            rateFrames[s].assign (static_cast<size_t> ((blockFrames << (s + 1)) * channels), 0.0f);
        reset();
        prepared = true;
    }

    bool isPrepared() const noexcept { return prepared; }
    int getFactor() const noexcept { return factor; }

    // The total latency in host-rate samples, rounded with halves away from zero.
    int latencySamples() const noexcept
    {
        return prepared ? static_cast<int> (std::lround (totalLatency)) : 0;
    }

    // The total latency in host-rate samples as JUCE's oversampler states it.
    float getLatencyInSamples() const noexcept { return prepared ? totalLatency : 0.0f; }

    void reset() noexcept
    {
        for (auto& stage : stageList)
            stage.reset();
        for (auto& d : delayState)
            d = {};
    }

    // Up-samples n samples of the first numChannels channels from start, runs
    // model on every oversampled frame, and down-samples back in place.
    // Channels beyond those prepared for are left as they are; a prepared
    // channel the call lacks runs on silence.
    template <typename Model>
    void process (juce::AudioBuffer<float>& buffer, int start, int n, int numChannels, Model&& model)
    {
        processAll<false> (buffer, start, n, numChannels, model);
    }

    // As process, with a run model: model (frames, count, numChannels) on runs
    // of oversampled frames, as processFrameRuns hands them over.
    template <typename RunModel>
    void processRuns (juce::AudioBuffer<float>& buffer, int start, int n, int numChannels, RunModel&& model)
    {
        processAll<true> (buffer, start, n, numChannels, model);
    }

    // JUCE's oversampler of the same design (not used for processing).
    juce::dsp::Oversampling<float>* get() const noexcept { return oversampling.get(); }

private:
    template <bool runs, typename Model>
    void processAll (juce::AudioBuffer<float>& buffer, int start, int n, int numChannels, Model& model)
    {
        if (! prepared)
            return;
        numChannels = std::min ({ numChannels, channels, buffer.getNumChannels() });
        if (numChannels <= 0)
            return;

        float* planes[2] = { buffer.getWritePointer (0) + start,
                             numChannels >= 2 ? buffer.getWritePointer (1) + start : nullptr };

        for (int done = 0; done < n; done += blockFrames)
        {
            const int frames = std::min (blockFrames, n - done);
            processChunk<runs> (planes[0] + done, planes[1] != nullptr ? planes[1] + done : nullptr,
                                frames, numChannels, model);
        }
    }

    struct DelayState
    {
        float previousIn = 0.0f, previousOut = 0.0f;
    };

    template <bool runs, typename Model>
    void processChunk (float* left, float* right, int n, int numChannels, Model& model)
    {
        const int c = channels;
        float* host = hostFrames.data();
        for (int i = 0; i < n; ++i)
        {
            host[i * c] = left[i];
            if (c > 1)
                host[i * c + 1] = right != nullptr ? right[i] : 0.0f;
        }

        const float* in = host;
        int frames = n;
        for (int s = 0; s < numStages; ++s)
        {
            float* out = rateFrames[s].data();
            stageList[s].up (in, out, frames);
            in = out;
            frames *= 2;
        }

        float* top = rateFrames[numStages - 1].data();
        if constexpr (runs)
        {
            processFrameRuns (top, numChannels >= 2 ? top + 1 : nullptr, c, frames, numChannels, model);
            if (numChannels < 2 && c > 1)
                for (int i = 0; i < frames; ++i)
                    top[i * c + 1] = 0.0f;
        }
        else
        {
            double frame[2] = { 0.0, 0.0 };
            for (int i = 0; i < frames; ++i)
            {
                float* f = top + i * c;
                frame[0] = f[0];
                frame[1] = numChannels >= 2 ? f[1] : 0.0;
                model (frame, numChannels);
                f[0] = finiteOrZero (static_cast<float> (frame[0]));
                if (numChannels >= 2)
                    f[1] = finiteOrZero (static_cast<float> (frame[1]));
                else if (c > 1)
                    f[1] = 0.0f;
            }
        }

        for (int s = numStages - 1; s >= 0; --s)
        {
            frames /= 2;
            float* out = s > 0 ? rateFrames[s - 1].data() : host;
            stageList[s].down (rateFrames[s].data(), out, frames);
        }

        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* dest = ch == 0 ? left : right;
            auto& d = delayState[ch];
            for (int i = 0; i < n; ++i)
            {
                float y = host[i * c + ch];
                if (fractionalDelay > 0.0f)
                {
                    const float x = y;
                    y = delayFraction == 0.0f ? x : d.previousIn + delayAlpha * (x - d.previousOut);
                    d.previousIn = x;
                    d.previousOut = y;
                }
                dest[i] = finiteOrZero (y);
            }
        }
    }

    std::unique_ptr<juce::dsp::Oversampling<float>> oversampling;
    HalfBandStage stageList[2];
    std::vector<float> hostFrames, rateFrames[2];
    DelayState delayState[2];
    float fractionalDelay = 0.0f, delayFraction = 0.0f, delayAlpha = 0.0f, totalLatency = 0.0f;
    int delayWhole = 0;
    int channels = 1, blockFrames = 1, numStages = 1;
    int factor = 2;
    bool prepared = false;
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
// runs after each chunk (meters). A model result beyond float range is
// written as 0 (in Studio before the down-sampler sees it).
// The chunks of the Live/Studio path with their input cleared; run (left,
// right, start, n) processes each, afterChunk() follows.
template <typename Run, typename AfterChunk>
void forEachClearedChunk (juce::AudioBuffer<float>& buffer, int numChannels, int maxBlock, Run&& run,
                          AfterChunk&& afterChunk)
{
    float* left = buffer.getWritePointer (0);
    float* right = numChannels >= 2 ? buffer.getWritePointer (1) : nullptr;

    forEachChunk (buffer.getNumSamples(), maxBlock, [&] (int start, int n)
    {
        zeroNonFinite (left + start, n);
        if (right != nullptr)
            zeroNonFinite (right + start, n);
        run (left + start, right != nullptr ? right + start : nullptr, start, n);
        afterChunk();
    });
}

// With a ceiling, the Studio chunks pass it after the down-sampler (the
// Studio model states each frame's level to it).
template <typename LiveModel, typename StudioModel, typename AfterChunk>
void processLiveOrStudio (juce::AudioBuffer<float>& buffer, int numChannels, int maxBlock, bool live,
                          StudioOversampler& oversampler, LiveModel&& liveModel, StudioModel&& studioModel,
                          AfterChunk&& afterChunk, HostRateCeiling* ceiling = nullptr)
{
    forEachClearedChunk (buffer, numChannels, maxBlock, [&] (float* left, float* right, int start, int n)
    {
        if (live)
            processFrames (left, right, n, numChannels, liveModel);
        else
        {
            oversampler.process (buffer, start, n, numChannels, studioModel);
            if (ceiling != nullptr)
                ceiling->apply (left, right, n);
        }
    }, afterChunk);
}

// As processLiveOrStudio, for a model that takes runs of frames
// (processFrameRuns), at the host rate in Live and oversampled in Studio.
template <typename RunModel, typename AfterChunk>
void processRunsLiveOrStudio (juce::AudioBuffer<float>& buffer, int numChannels, int maxBlock, bool live,
                              StudioOversampler& oversampler, RunModel&& model, AfterChunk&& afterChunk)
{
    forEachClearedChunk (buffer, numChannels, maxBlock, [&] (float* left, float* right, int start, int n)
    {
        if (live)
            processFrameRuns (left, right, 1, n, numChannels, model);
        else
            oversampler.processRuns (buffer, start, n, numChannels, model);
    }, afterChunk);
}

template <typename LiveModel, typename StudioModel>
void processLiveOrStudio (juce::AudioBuffer<float>& buffer, int numChannels, int maxBlock, bool live,
                          StudioOversampler& oversampler, LiveModel&& liveModel, StudioModel&& studioModel)
{
    processLiveOrStudio (buffer, numChannels, maxBlock, live, oversampler, liveModel, studioModel, [] {});
}
} // namespace velk
