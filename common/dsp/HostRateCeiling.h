#pragma once

#include <algorithm>
#include <limits>
#include <vector>

namespace velk
{
// Holds an oversampled model's output ceiling at the host rate. The down-
// sampler's filter rings past a ceiling the model keeps at the higher rate
// (most on clamped material), so each down-sampled sample is clamped to the
// ceiling the model stated for the host sample it came from, the down-
// sampler's latency earlier. A sample within its ceiling passes unchanged; the stage
// adds no latency. It holds sample peaks, not peaks between samples.
class HostRateCeiling
{
public:
    // The level of a sample that promises no ceiling.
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
    }

    // Counts one oversampled output frame, in the order the model ran them;
    // true when it ends a host sample, whose level state() then takes (the
    // level of its last frame).
    bool frameEndsSample() noexcept
    {
        if (++frameCount < framesPerSample)
            return false;
        frameCount = 0;
        return true;
    }

    // The ceiling of the host sample just ended (none: no ceiling).
    void state (double level) noexcept
    {
        if (levels.empty())
            return;
        levels[static_cast<size_t> (writeIndex)] = level;
        writeIndex = writeIndex + 1 < static_cast<int> (levels.size()) ? writeIndex + 1 : 0;
    }

    // Clamps the next n down-sampled samples of one channel (right null) or
    // two; before prepare() it leaves them alone.
    void apply (float* left, float* right, int n) noexcept
    {
        const int size = static_cast<int> (levels.size());
        if (size == 0)
            return;
        while (n > 0)
        {
            // A contiguous run of the ring; clamping to an infinite level changes nothing.
            const int run = std::min (n, size - readIndex);
            const double* level = levels.data() + readIndex;
            for (int i = 0; i < run; ++i)
            {
                const float c = static_cast<float> (level[i]);
                left[i] = std::min (std::max (left[i], -c), c);
            }
            if (right != nullptr)
            {
                for (int i = 0; i < run; ++i)
                {
                    const float c = static_cast<float> (level[i]);
                    right[i] = std::min (std::max (right[i], -c), c);
                }
                right += run;
            }
            left += run;
            n -= run;
            readIndex = readIndex + run < size ? readIndex + run : 0;
        }
    }

private:
    std::vector<double> levels;
    int delay = 0;
    int framesPerSample = 2;
    int readIndex = 0;
    int writeIndex = 0;
    int frameCount = 0;
};
} // namespace velk
