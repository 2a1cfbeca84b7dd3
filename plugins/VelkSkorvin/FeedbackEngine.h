#pragma once

#include "dsp/ComplexFft.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <complex>
#include <cstdint>
#include <vector>

namespace velk
{
// Feedback detection and the notch bank of the feedback suppressor.
//
// Analysis: the mono average of the input goes into a 4096-sample ring; every
// 512 samples a Hann-windowed spectrum in dB is scanned between the frequency
// limits for narrow peaks that are not harmonics of another, and 32 trackers
// follow them from frame to frame until they are confirmed as feedback.
//
// Notch bank: up to 16 RBJ peaking cuts, opened and deepened by detections
// while Live is on, released after a while unseen, filtering each block in
// runs of up to 32 samples with double-precision state.
//
// Everything sized in prepare(); nothing allocates on the audio thread.
class FeedbackEngine
{
public:
    static constexpr int fftOrder = 12;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int numBins = fftSize / 2 + 1;
    static constexpr int hopSize = 512;
    static constexpr int subBlock = 32;
    static constexpr int maxSlots = 16;
    static constexpr int maxChannels = 8;
    static constexpr int maxTrackers = 32;
    static constexpr int maxCandidates = 12;
    static constexpr int maxDetections = 4;

    struct NotchInfo
    {
        double frequency = 0.0;  // Hz
        float depth = 0.0f;      // dB, negative for a cut
    };

    struct Detection
    {
        double frequency = 0.0;
        float levelDb = 0.0f;
    };

    // What a block's parameters make of the notch bank.
    struct BankSettings
    {
        float maxDepthParam = 18.0f;  // the Max Depth parameter, dB
        float q = 26.8f;
        float releaseSeconds = 20.0f;
        bool live = true;
    };

    FeedbackEngine();

    // Host thread: sizes every buffer for the rate and channel count (1..8),
    // then resets.
    void prepare (double sampleRate, int numChannels);

    // Clears every notch, the analysis history and the detection counter, then
    // publishes the empty bank.
    void reset() noexcept;

    // Per block, before process().
    void setAnalysis (float sensitivity, float speed, float lowHz, float highHz) noexcept;
    void setBank (const BankSettings& settings) noexcept;

    // Analyses and filters numSamples of the first numChans channels in place,
    // in runs of up to 32 samples.
    void process (float* const* channels, int numChans, int numSamples) noexcept;

    // Audio thread: the snapshot for the editor and the state.
    void publish() noexcept;

    // Audio thread, start of a block: installs notches handed over by a
    // restore when the hand-over lock is free.
    void applyPendingRestore() noexcept;

    // Host thread: hands restored notches to the audio thread.
    void setPendingRestore (const std::vector<NotchInfo>& notches);

    // Host thread: the notches a saved state holds (deeper than 0.2 dB, in
    // slot order). While a restore waits for the audio thread, those are the
    // notches it will install.
    std::vector<NotchInfo> notchesToSave (float maxDepthParam);

    // The published notch of slot k (frequency 0 when the slot is free),
    // frequency and gain read as one value.
    NotchInfo publishedNotch (int k) const noexcept;
    int publishedCount() const noexcept { return uiCount.load (std::memory_order_relaxed); }
    int detections() const noexcept { return detectionCount.load(); }
    int frames() const noexcept { return frameCount.load(); }

    // Copies the published spectrum (dB per bin) when its lock is free;
    // false, leaving dest alone, when it is busy or nothing is published yet.
    bool copySpectrum (std::vector<float>& dest);

    double getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }
    int getNumChannels() const noexcept { return numChannels; }

    // The RBJ peaking section of a notch, normalised (a0 = 1).
    struct Coefficients
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };
    static Coefficients design (double freqHz, double gainDb, double q, double sampleRate) noexcept;

    // Magnitudes of bins 0..2048 of the real 4096-point transform of `in`,
    // as a 2048-point complex transform of the even and odd samples and the
    // split that separates them: the real transform at half the work.
    void transformMagnitudes (const float* in, float* out) noexcept;

    // Inspection for tests and benchmarks (audio-thread state).
    struct NotchSlot
    {
        bool active = false;
        double freqHz = 1000.0;
        float gainDb = 0.0f;
        float targetDb = 0.0f;
        float designedGainDb = 1000.0f;
        float designedQ = 0.0f;
        double lastSeen = 0.0;
        double lastDeepen = -10.0;
        Coefficients c;
        double state[maxChannels][2] {};
    };
    const NotchSlot& slot (int k) const noexcept { return slots[(size_t) k]; }
    const float* spectrum() const noexcept { return spectrumDb.data(); }
    double clock() const noexcept { return timeSec; }
    int lastDetections (const Detection*& list) const noexcept
    {
        list = detectionList.data();
        return numDetections;
    }

    // Detection handling, exposed for tests that drive the bank directly.
    void handleDetection (double frequency) noexcept;

private:
    struct PeakTracker
    {
        bool active = false;
        float pos = 0.0f;
        float minPos = 0.0f, maxPos = 0.0f;
        float refDb = 0.0f;
        float lastDb = 0.0f;
        int hits = 0;
        int misses = 0;
        bool matched = false;
    };

    struct Candidate
    {
        float pos = 0.0f;
        float levelDb = 0.0f;
    };

    void push (float mono) noexcept;
    void analyseFrame() noexcept;
    bool peakNear (int m, float v) const noexcept;
    void updateSlots (int n) noexcept;
    void filter (float* const* channels, int numChans, int start, int n) noexcept;
    void clearSlots() noexcept;
    void clearAnalysis() noexcept;

    std::atomic<double> sampleRate { 48000.0 };
    int numChannels = 2;
    double timeSec = 0.0;

    // Analysis settings.
    float sensitivity = 0.6f, speed = 0.5f, lowHz = 60.0f, highHz = 16000.0f;

    // Bank values derived per block.
    float maxDepthParam = 18.0f;
    float floorDb = -18.0f;
    float newDb = -6.0f;
    float q = 26.8f;
    bool releasing = true;
    float releaseRate = 0.9f;
    bool live = true;

    ComplexFft halfFft;
    std::vector<std::complex<float>> packed, splitTwiddles;
    std::vector<float> window, fifo, fftBuffer, spectrumDb;
    int fifoPos = 0;
    int hopCount = 0;
    std::array<PeakTracker, maxTrackers> trackers {};
    std::array<Detection, maxDetections> detectionList {};
    int numDetections = 0;
    std::atomic<int> frameCount { 0 };

    std::array<NotchSlot, maxSlots> slots {};

    // Snapshot: each notch's frequency and gain packed in one word, so a
    // reader never pairs the frequency of one block with the gain of another.
    std::array<std::atomic<std::uint64_t>, maxSlots> uiNotch {};
    std::atomic<int> uiCount { 0 };
    std::atomic<int> detectionCount { 0 };
    std::vector<float> uiSpectrum;
    juce::SpinLock spectrumLock;
    int lastPublishedFrame = -1;

    juce::SpinLock pendingLock;
    std::vector<NotchInfo> pendingNotches;
    std::atomic<bool> pendingRestore { false };
};
} // namespace velk
