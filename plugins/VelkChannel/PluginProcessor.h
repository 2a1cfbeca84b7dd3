/*
 * Declares the audio side of a channel strip plug-in: parameters go in as cached atomics, pass
 * through readParams() as one strip::Params snapshot, and drive one of two strip::Strip engines.
 * isLiveActive() decides which engine activeStrip() returns, so a caller should ask again instead
 * of keeping the reference. Levels and reductions come back to the panel through public atomics,
 * which both sides may touch without a lock.
 */
#pragma once

#include "Strip.h"

#include "frame/FrameLoop.h"
#include "frame/PluginFrame.h"

#include <atomic>

class VelkChannelProcessor : public velk::PluginFrame
{
public:
    VelkChannelProcessor();
    ~VelkChannelProcessor() override;

    // Static, so it can be called before the object exists, for example while the base class is
    // being constructed.
    static Layout createLayout();

    // A snapshot of the parameter tree for both strips.
    strip::Params readParams() const;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::AudioProcessorEditor* createEditor() override;

    int getMaxBlock() const noexcept { return maxBlock; }
    // The engine the audio path uses now.
    const strip::Strip& activeStrip() const noexcept { return isLiveActive() ? liveStrip : studioStrip; }

    // Meters for the panel. The first six are running maxima that the panel
    // exchanges against their rest value (-100 for levels, 0 for reductions);
    // satLevelDb is overwritten every block.
    std::atomic<float> inPeakDb { -100.0f };
    std::atomic<float> outPeakDb { -100.0f };
    // Reductions are positive decibels, so a running maximum that starts at 0 works: a gain of 0.5
    // counts as about 6.
    std::atomic<float> dsLoGrDb { 0.0f };
    std::atomic<float> dsHiGrDb { 0.0f };
    std::atomic<float> compGrDb { 0.0f };
    std::atomic<float> laGrDb { 0.0f };
    std::atomic<float> satLevelDb { -60.0f };

private:
    // Every parameter's value atomic, looked up once at construction.
    struct RawParams
    {
        // The pointers do not own what they point at, and they are null until the constructor
        // fills them. Switches and choices are floats here as well, so eq_on or sat_style must be
        // converted for the bool and int fields of strip::Params.
        std::atomic<float>* eq_hpf = nullptr;
        std::atomic<float>* eq_lpf = nullptr;
        std::atomic<float>* eq_filters = nullptr;
        std::atomic<float>* eq_lfGain = nullptr;
        std::atomic<float>* eq_lfFreq = nullptr;
        std::atomic<float>* eq_lfBell = nullptr;
        std::atomic<float>* eq_lmfGain = nullptr;
        std::atomic<float>* eq_lmfFreq = nullptr;
        std::atomic<float>* eq_lmfQ = nullptr;
        std::atomic<float>* eq_lmfDiv3 = nullptr;
        std::atomic<float>* eq_hmfGain = nullptr;
        std::atomic<float>* eq_hmfFreq = nullptr;
        std::atomic<float>* eq_hmfQ = nullptr;
        std::atomic<float>* eq_hmfX3 = nullptr;
        std::atomic<float>* eq_hfGain = nullptr;
        std::atomic<float>* eq_hfFreq = nullptr;
        std::atomic<float>* eq_hfBell = nullptr;
        std::atomic<float>* eq_mode = nullptr;
        std::atomic<float>* eq_phase = nullptr;
        std::atomic<float>* eq_output = nullptr;
        std::atomic<float>* eq_on = nullptr;
        std::atomic<float>* ds_lo = nullptr;
        std::atomic<float>* ds_hi = nullptr;
        std::atomic<float>* ds_voice = nullptr;
        std::atomic<float>* ds_loOn = nullptr;
        std::atomic<float>* ds_hiOn = nullptr;
        std::atomic<float>* ds_on = nullptr;
        std::atomic<float>* ruxo_input = nullptr;
        std::atomic<float>* ruxo_output = nullptr;
        std::atomic<float>* ruxo_attack = nullptr;
        std::atomic<float>* ruxo_release = nullptr;
        std::atomic<float>* ruxo_ratio = nullptr;
        std::atomic<float>* ruxo_mix = nullptr;
        std::atomic<float>* ruxo_on = nullptr;
        std::atomic<float>* la_peak = nullptr;
        std::atomic<float>* la_gain = nullptr;
        std::atomic<float>* la_emph = nullptr;
        std::atomic<float>* la_limit = nullptr;
        std::atomic<float>* la_on = nullptr;
        std::atomic<float>* sat_drive = nullptr;
        std::atomic<float>* sat_punish = nullptr;
        std::atomic<float>* sat_style = nullptr;
        std::atomic<float>* sat_lowCut = nullptr;
        std::atomic<float>* sat_thump = nullptr;
        std::atomic<float>* sat_tone = nullptr;
        std::atomic<float>* sat_highCut = nullptr;
        std::atomic<float>* sat_steep = nullptr;
        std::atomic<float>* sat_output = nullptr;
        std::atomic<float>* sat_auto = nullptr;
        std::atomic<float>* sat_mix = nullptr;
        std::atomic<float>* sat_on = nullptr;
    } raw;

    // The strip is not const because its laGrPeak can be taken here. Changing that value, say from
    // 6.02 to 0, makes the strip measure its next reduction against unity gain again.
    void updateMeters (strip::Strip& s, float inPeak, float outPeak);

    // Each engine has its own filter states, ramps and settings, so preparing or resetting one
    // leaves the other as it was.
    strip::Strip studioStrip;
    strip::Strip liveStrip;
    velk::StudioOversampler oversampler;
    // The value getMaxBlock() reports until another is assigned.
    int maxBlock = 512;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelkChannelProcessor)
};
