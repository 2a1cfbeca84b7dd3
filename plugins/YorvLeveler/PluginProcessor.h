/*
 * A leveling amplifier for mono or stereo: an optical cell reduces the gain, a smoothed make-up
 * gain follows, and a tube stage ends the chain, oversampled in Studio mode and at the host rate
 * in Live. processBlock reads the parameters once, runs the block through processChunk in pieces
 * and then publishes the meters. prepareToPlay must come first, since it sizes the buffers and
 * sets the rates.
 */
#pragma once

#include "frame/FrameLoop.h"
#include "frame/PluginFrame.h"
#include "yorv/OpticalCell.h"
#include "yorv/TubeStage.h"

#include <atomic>

namespace ids
{
constexpr const char* peak = "peak";
constexpr const char* gain = "gain";
constexpr const char* limit = "limit";
constexpr const char* emph = "emphasis";
constexpr const char* meter = "meter";
} // namespace ids

class YorvLevelerProcessor : public velk::PluginFrame
{
public:
    YorvLevelerProcessor();
    ~YorvLevelerProcessor() override;

    static Layout createLayout();

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::AudioProcessorEditor* createEditor() override;

    int getMaxBlock() const noexcept { return maxBlock; }

    // Meters for the editor, written once per block: gain reduction (positive dB) and
    // mean-square output level (dB).
    std::atomic<float> grDb { 0.0f };
    std::atomic<float> outDb { -100.0f };

private:
    static BusesProperties monoBuses();

    // One chunk of at most maxBlock samples through cell, make-up gain and tube stage.
    void processChunk (juce::AudioBuffer<float>& buffer, int start, int n, int nch, bool live,
                       double& minGain, double& sumSquares) noexcept;

    yorv::OpticalCell cell;
    // One stage per channel. The Studio pair is prepared at twice the host rate and the Live pair
    // at the host rate, so they cannot be swapped.
    yorv::TubeStage studioTube[2];
    yorv::TubeStage liveTube[2];
    velk::StudioOversampler oversampler;
    juce::AudioBuffer<float> work;
    int maxBlock = 512;
    // Moves by a constant ratio per sample over 30 ms, so it must not be set to zero.
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> outputGain { 1.0f };

    // Owned by apvts and looked up once in the constructor.
    std::atomic<float>* peakParam = nullptr;
    std::atomic<float>* gainParam = nullptr;
    std::atomic<float>* limitParam = nullptr;
    std::atomic<float>* emphasisParam = nullptr;
    std::atomic<float>* liveParam = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (YorvLevelerProcessor)
};
