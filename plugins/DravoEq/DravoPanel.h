#pragma once

#include "DravoLookAndFeel.h"
#include "EqDisplay.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

class DravoProcessor;

// The equalizer's panel at its design size of 1200 x 760: the response
// display, one set of band controls bound to the selected band, the global
// controls and seven radio rows. The editor scales it to its window.
class DravoPanel : public juce::Component,
                   private juce::Timer
{
public:
    static constexpr int kWidth = 1200;
    static constexpr int kHeight = 760;

    explicit DravoPanel (DravoProcessor& processor);
    ~DravoPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Every 33 ms: rows and enabling, analyzer traces, changed band curves, repaints.
    void timerCallback() override;

    // A view setting (`analyzer`, `range`), or the default for an unknown name.
    int uiState (const juce::String& name, int defaultValue) const;
    void setUiState (const juce::String& name, int value);

    // Binds the band controls to selectedBand; nothing when they are bound to it already.
    void bindBand();
    // Rows from the parameters, band-row dimming, enabling by shape.
    void syncControls();

    static juce::Colour bandColour (int band);

    // Texts of the selected-band header and the global readouts.
    juce::String headerText() const;
    static juce::String latencyText (int samples, double sampleRate);
    static juce::String modeText (int mode);
    static juce::String autoGainText (float db);

    // A row of radio-style buttons over one choice.
    struct Row
    {
        Row() = default;
        ~Row();

        std::vector<std::unique_ptr<juce::ToggleButton>> buttons;
        std::function<int()> get;
        std::function<void (int)> set;

        JUCE_DECLARE_NON_COPYABLE (Row)
    };

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    DravoProcessor& proc;
    int selectedBand = 0;
    EqDisplay display;
    DravoLookAndFeel lookAndFeel;
    juce::Image background;
    juce::Slider freqKnob, gainKnob, qKnob, dynKnob, thrKnob;
    juce::Slider scaleKnob, outputKnob;
    std::unique_ptr<SliderAttachment> freqAtt, gainAtt, qAtt, dynAtt, thrAtt, scaleAtt, outputAtt;
    juce::ToggleButton onButton, liveButton, autoGainButton;
    std::unique_ptr<ButtonAttachment> onAtt, liveAtt, autoGainAtt;
    Row bandRow, typeRow, slopeRow, placeRow, phaseRow, analyzerRow, rangeRow;
    int boundBand = -1;

private:
    juce::String shownHeader;   // the header text at the last sync

    void setUpKnob (juce::Slider& knob, bool bipolar);
    void makeRow (Row& row, const juce::StringArray& labels, std::function<int()> get, std::function<void (int)> set);

    // A band parameter of the selected band.
    juce::RangedAudioParameter* bandParam (const char* key) const;
    int bandChoice (int band, const char* key) const;
    void gestureWrite (juce::RangedAudioParameter* param, int index);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DravoPanel)
};
