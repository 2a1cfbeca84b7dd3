#pragma once

#include "PluginProcessor.h"
#include "panel/AttachedControls.h"
#include "SturlLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

namespace sturl
{
// Short names of the ratio choices, as the law line shows them.
extern const char* const ratioName[8];
} // namespace sturl

class SturlEditor : public juce::AudioProcessorEditor,
                    private juce::Timer
{
public:
    explicit SturlEditor (SturlProcessor& processor);
    ~SturlEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Every 33 ms: ratio dimming, meter ballistics and the peak hold, then
    // the two areas that change are repainted.
    void timerCallback() override;

    enum class Led
    {
        off,
        lit,
        peak
    };

    // LED i of the gain-reduction row for a shown reduction and its held peak.
    static Led ledState (int i, float shown, float hold) noexcept;

    // The law line: its header and its description.
    static juce::String lawHeader (const sturl::Params& p);
    static juce::String lawDescription (const sturl::Params& p);

    static const float marks[12];
    static const juce::Rectangle<float> kDyn, kRatio, kMode, kMeter, kGr;

    juce::Slider* knobFor (const juce::String& id) { return controls.knobFor (id); }
    juce::ToggleButton* toggleFor (const juce::String& id) { return controls.toggleFor (id); }
    Selector& getRatioSelector() noexcept { return ratioSelector; }
    Selector& getColourSelector() noexcept { return colourSelector; }
    const std::array<float, 4>& shownLevels() const noexcept { return levelShown; }
    float shownGr() const noexcept { return grShown; }
    float heldGr() const noexcept { return grHold; }
    float shownDrive() const noexcept { return driveShown; }

private:
    void knob (const char* id, const juce::String& caption);
    void paintGr (juce::Graphics& g);
    void paintMeters (juce::Graphics& g);

    SturlProcessor& processor;
    SturlLookAndFeel lookAndFeel;
    juce::Image background;
    Selector ratioSelector;
    Selector colourSelector;
    velk::AttachedControls controls;
    std::array<float, 4> levelShown { { -100.0f, -100.0f, -100.0f, -100.0f } };
    float grShown = 0.0f;
    float grHold = 0.0f;
    float driveShown = 0.0f;
    int holdTicks = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SturlEditor)
};
