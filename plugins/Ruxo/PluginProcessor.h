/*
 * Declares the processor with its two compressors, the oversampler and the meter state. Parameters
 * flow in through cached atomic pointers, and meter values flow out through two public atomics, so
 * the editor can read them from its own thread without a lock.
 */
#pragma once

#include "frame/FrameLoop.h"
#include "frame/PluginFrame.h"
#include "ruxo/Compressor.h"

#include <atomic>
#include <vector>

class RuxoProcessor : public velk::PluginFrame
{
public:
    RuxoProcessor();
    ~RuxoProcessor() override;

    static Layout createLayout();

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::AudioProcessorEditor* createEditor() override;

    // Gives 512 until prepareToPlay has run, and at least 1 after that.
    int getMaxBlock() const noexcept { return maxBlock; }

    // Meter values for the editor, written once per block.
    std::atomic<float> grDb { 0.0f };   // gain reduction, positive dB
    std::atomic<float> outDb { -100.0f }; // output level, dB, floored at -100

    // The output meter's mean-square follower run over a block.
    static double meanSquareFollow (const float* x, int n, double meanSquare, double coef) noexcept;

private:
    void snapshotParams();

    ruxo::Compressor studioComp;
    ruxo::Compressor liveComp;
    velk::StudioOversampler oversampler;
    int maxBlock = 512;

    // Carried from block to block by processBlock and zeroed in prepareToPlay. It is a plain
    // float, so other threads should read outDb instead.
    float outMeanSquare = 0.0f;
    float outMeterCoef = 0.0f;

    // Not owned: they point into the parameter state held by the base class.
    std::atomic<float>* inputParam = nullptr;
    std::atomic<float>* outputParam = nullptr;
    std::atomic<float>* attackParam = nullptr;
    std::atomic<float>* releaseParam = nullptr;
    std::atomic<float>* ratioParam = nullptr;
    std::atomic<float>* mixParam = nullptr;
    std::atomic<float>* onParam = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RuxoProcessor)
};
