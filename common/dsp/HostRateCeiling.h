#pragma once

#include <algorithm>
#include <limits>
#include <vector>

namespace velk
{
// Holds an oversampled model's output ceiling at the host rate. The down-
// sampler's filter rings past a ceiling the model keeps at the higher rate
// (most on clamped material), so each down-sampled sample is clamped to the
// ceiling the model stated for the frames it came from, the down-sampler's
// latency earlier. A sample within its ceiling passes unchanged; the stage
// adds no latency. It holds sample peaks, not peaks between samples.
class HostRateCeiling
{
public:
    // A frame that promises no ceiling.
    static constexpr double none = std::numeric_limits<double>::infinity();

    // delaySamples: the down-sampler's latency in host samples; factor:
    // oversampled frames per host sample; maxBlock: the most host samples one
    // apply() takes. Allocates.
    void prepare (int delaySamples, int factor, int maxBlock)
    {
        delay = std::max (0, delaySamples);
        framesPerSample = std::max (1, factor);
        levels.assign (static_cast<size_t> (delay + std::max (1, maxBlock) + 1), none);
        reset();
    }

    // Forgets every stated level, as the down-sampler forgets its input.
    void reset() noexcept
    {
        std::fill (levels.begin(), levels.end(), none);
        readIndex = 0;
        writeIndex = delay;
        frameCount = 0;
        framePeak = -none;
    }

    // The ceiling of one oversampled output frame, in the order the model
    // ran them; a host sample's level is the highest of its frames'.
    void frame (double level) noexcept
    {
        if (levels.empty())
            return;
        framePeak = std::max (framePeak, level);
        if (++frameCount < framesPerSample)
            return;
        levels[static_cast<size_t> (writeIndex)] = framePeak;
        writeIndex = next (writeIndex);
        frameCount = 0;
        framePeak = -none;
    }

    // Clamps the next n down-sampled samples of one channel (right null) or
    // two; before prepare() it leaves them alone.
    void apply (float* left, float* right, int n) noexcept
    {
        if (levels.empty())
            return;
        for (int i = 0; i < n; ++i)
        {
            const double level = levels[static_cast<size_t> (readIndex)];
            readIndex = next (readIndex);
            if (level == none)
                continue;
            const float c = static_cast<float> (level);
            left[i] = std::clamp (left[i], -c, c);
            if (right != nullptr)
                right[i] = std::clamp (right[i], -c, c);
        }
    }

private:
    int next (int index) const noexcept
    {
        return index + 1 < static_cast<int> (levels.size()) ? index + 1 : 0;
    }

    std::vector<double> levels;
    int delay = 0;
    int framesPerSample = 2;
    int readIndex = 0;
    int writeIndex = 0;
    int frameCount = 0;
    double framePeak = -none;
};
} // namespace velk
