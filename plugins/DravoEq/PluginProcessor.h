#pragma once

#include "DravoParams.h"
#include "Engine.h"

#include "frame/FrameLoop.h"
#include "FirConvolver.h"
#include "FirDesign.h"
#include "frame/PluginFrame.h"

#include <array>
#include <atomic>

// The twelve-band dynamic equalizer: Live (the engine at the host rate),
// Studio minimum phase (the engine 2x oversampled) and Studio linear phase.
class DravoProcessor : public velk::PluginFrame
{
public:
    DravoProcessor();
    ~DravoProcessor() override;

    static Layout createLayout();

    // "b<index + 1>_<key>": the ID of a band parameter.
    static juce::String bandId (int index, const char* key);

    // The parameter snapshot; safe on any thread.
    dravo::Params readParams() const;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::AudioProcessorEditor* createEditor() override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    int getMaxBlock() const noexcept { return maxBlock; }
    int getOsLatency() const noexcept { return osLatency; }
    int getFirLatency() const noexcept { return firLatency; }

    // The latency of the linear-phase filters at a host rate.
    static int firLatencyFor (double rate) noexcept;

    // Designs the linear-phase filters and leaves them for the audio thread.
    // Without `force` it does nothing outside linear phase, and skips a design
    // whose parameters match the last one.
    void designAndQueueFir (bool force);

    // Counts designs, for tests.
    int getFirDesignCount() const noexcept { return firDesignCount.load(); }
    bool isCrossActive() const noexcept { return crossActive.load(); }

    // Analyzer rings: the mono sum entering and leaving the equalizer.
    AnalyzerTap tapIn, tapOut;

    // Published once per block for the panel.
    std::array<std::atomic<float>, dravo::kNumBands> bandOffsetDb;
    std::atomic<float> autoGainDb { 0.0f };

    // 0 Live, 1 Studio minimum phase, 2 Studio linear phase.
    std::atomic<int> mode { 1 };
    std::atomic<double> sampleRate { 48000.0 };

    // View settings of the panel, saved as attributes of the state's root:
    // analyzer 2 = pre and post, 1 = post, 0 = off; range 0 = 12 dB, else 30 dB.
    std::atomic<int> analyzer { 2 };
    std::atomic<int> range { 0 };

private:
    // Polls for linear-phase redesigns every 30 ms.
    class FirWorker : public juce::Thread
    {
    public:
        explicit FirWorker (DravoProcessor& p) : juce::Thread ("Dravo FIR"), owner (p) {}
        void run() override;

    private:
        DravoProcessor& owner;
    };

    int modeFromSwitches() const noexcept;
    static bool sameFirParams (const dravo::Params& a, const dravo::Params& b) noexcept;
    static std::unique_ptr<dravo::FirSpectra> spectraOf (const dravo::FirSet& set);
    // Worker: frees the set the audio thread has put aside.
    void freeRetiredFir();
    void takePendingFir() noexcept;
    void processLinearPhase (juce::AudioBuffer<float>& buffer, int nch, const dravo::Params& p) noexcept;

    dravo::Engine engineOS;
    dravo::Engine engineLive;
    velk::StudioOversampler oversampler;

    dravo::FirConvolver conv;              // the direct and the cross pair
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputGain { 1.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> firFade { 0.0f };

    juce::CriticalSection firDesignLock;   // held for a whole design; before pendingLock
    juce::SpinLock pendingLock;            // the audio thread only tries it
    std::unique_ptr<dravo::FirSpectra> pendingSet;   // designed, waiting for the audio thread
    std::unique_ptr<dravo::FirSpectra> retiredSet;   // replaced by the audio thread, freed by the worker
    dravo::Params pendingFirParams;        // what the pending set was designed from
    bool firPending = false;
    bool pendingHasCross = false;
    std::atomic<bool> forceRedesign { true };
    std::atomic<bool> crossActive { false };
    dravo::Params loadedFirParams;         // audio thread: what the loaded set was designed from
    dravo::Params lastFirParams;
    bool lastFirParamsValid = false;
    double firRate = 48000.0;              // the rate designs are made for, under firDesignLock
    std::atomic<int> firDesignCount { 0 };
    FirWorker firWorker { *this };

    int maxBlock = 512;
    int osLatency = 0;
    int firLatency = 0;

    struct BandValues
    {
        std::atomic<float>* on = nullptr;
        std::atomic<float>* type = nullptr;
        std::atomic<float>* freq = nullptr;
        std::atomic<float>* gain = nullptr;
        std::atomic<float>* q = nullptr;
        std::atomic<float>* slope = nullptr;
        std::atomic<float>* place = nullptr;
        std::atomic<float>* dyn = nullptr;
        std::atomic<float>* thr = nullptr;
    };
    std::array<BandValues, dravo::kNumBands> bandValues;
    std::atomic<float>* phaseValue = nullptr;
    std::atomic<float>* autoGainValue = nullptr;
    std::atomic<float>* scaleValue = nullptr;
    std::atomic<float>* outputValue = nullptr;
    std::atomic<float>* liveSwitch = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DravoProcessor)
};
