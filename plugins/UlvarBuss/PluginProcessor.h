#pragma once

#include "MasterChain.h"
#include "UlvarParams.h"

#include "frame/FrameLoop.h"
#include "frame/PluginFrame.h"

#include <atomic>

class UlvarProcessor : public velk::PluginFrame
{
public:
    UlvarProcessor();
    ~UlvarProcessor() override;

    static Layout createLayout();

    // The stereo field's band choices.
    static const juce::StringArray bands;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::AudioProcessorEditor* createEditor() override;

    // The parameters as the chain takes them, read once per block.
    ulvar::Params readParams() const noexcept;

    const ulvar::Processor& engine (bool live) const noexcept { return live ? liveProc : studioProc; }

    // Meter values: the largest since the editor last took them (exchange with
    // 0). Gain reductions in dB; the output peak is linear.
    std::atomic<float> grComp { 0.0f };
    std::atomic<float> grLim { 0.0f };
    std::atomic<float> outPeak { 0.0f };

private:
    ulvar::Processor studioProc;
    ulvar::Processor liveProc;
    velk::StudioOversampler oversampler;
    velk::HostRateCeiling ceiling;  // the limiter's ceiling after the down-sampler
    int maxBlock = 512;

    enum ParamIndex
    {
        pCompOn, pThreshold, pRatio, pAttack, pFast, pRelease, pFeedback, pScHpf, pMode, pGain, pBlend,
        pLimitOn, pLimit, pColour, pTexture, pWidth, pDepth, pWidthBand, pDepthBand, pFieldPre, pOutput, pOn,
        numParams
    };
    std::atomic<float>* values[numParams] {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UlvarProcessor)
};
