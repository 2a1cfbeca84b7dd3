#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <vector>

namespace dravo
{
constexpr int kNumBands = 12;

// Shape codes.
enum Shape
{
    bell, lowShelf, highShelf, lowCut, highCut, notch, bandPass, tiltShelf
};

// Stereo placement codes.
enum Place
{
    stereo, left, right, mid, side
};

// One band as the parameters set it; the gain is before the gain scale.
struct BandParams
{
    bool on = false;
    int type = bell;
    double freq = 1000.0;
    double gain = 0.0;
    double q = 1.0;
    int slope = 3;  // 24 dB/oct
    int place = stereo;
    double dyn = 0.0;
    double thr = -30.0;
};

// The parameter snapshot the audio thread takes once per block.
struct Params
{
    std::array<BandParams, kNumBands> bands {};
    double gainScale = 1.0;
    double output = 0.0;
    bool autoGain = false;
};

// Choice lists, in the order their indices are stored.
const juce::StringArray& dravoTypeNames();
const juce::StringArray& slopeNames();
const juce::StringArray& placeNames();
const juce::StringArray& phaseNames();
} // namespace dravo

// The newest samples of a mono sum, written by the audio thread and copied by
// the display without a lock: each sample is a relaxed atomic, and writePos is
// published once per block.
struct AnalyzerTap
{
    static constexpr int size = 32768;

    AnalyzerTap() : ring (size)
    {
        for (auto& v : ring)
            v.store (0.0f, std::memory_order_relaxed);
    }

    // Writes n samples of 0.5 (a + b), or of a alone when b is null.
    void write (const float* a, const float* b, int n) noexcept
    {
        int pos = writePos.load (std::memory_order_relaxed);
        for (int done = 0; done < n;)
        {
            const int span = n - done < size - pos ? n - done : size - pos;
            std::atomic<float>* to = ring.data() + pos;
            const float* x = a + done;
            if (b != nullptr)
            {
                const float* y = b + done;
                for (int i = 0; i < span; ++i)
                    to[i].store (0.5f * (x[i] + y[i]), std::memory_order_relaxed);
            }
            else
            {
                for (int i = 0; i < span; ++i)
                    to[i].store (x[i], std::memory_order_relaxed);
            }
            done += span;
            pos = (pos + span) & (size - 1);
        }
        writePos.store (pos, std::memory_order_release);
    }

    std::vector<std::atomic<float>> ring;
    std::atomic<int> writePos { 0 };
};
