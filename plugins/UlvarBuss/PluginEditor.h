/*
 * Declares the editor and the small structs that keep a control together with its parameter
 * attachment. The controls live in maps keyed by parameter ID, filled once by the constructor's
 * helpers and then read by layout and painting. Member order matters here, since destruction runs
 * in reverse.
 */
#pragma once

#include "PluginProcessor.h"
#include "UlvarLookAndFeel.h"
#include "UlvarMeters.h"

#include "panel/ChoiceGroup.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <memory>

// The master buss panel, 1200 x 540: compressor, limiter, transformer and
// stereo field sections, the gain-reduction needle and the LIMITER and
// OUTPUT bars. A 33 ms timer follows the rows, band buttons and meters.
class UlvarEditor : public juce::AudioProcessorEditor,
                    private juce::Timer
{
public:
    explicit UlvarEditor (UlvarProcessor& processor);
    ~UlvarEditor() override;

    struct Knob
    {
        juce::Slider slider;
        juce::String caption;   // drawn above the knob
        // Declared after the slider so that it is destroyed first; it still unregisters from the
        // slider then. Stays null when the ID has no parameter.
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    };

    struct Toggle
    {
        juce::ToggleButton button;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;
    };

    using Choice = velk::ChoiceGroup;

    static const char* const bandNames[5];

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    UlvarProcessor& processor;
    // Declared ahead of the controls, so it outlives them.
    UlvarLookAndFeel lnf;
    juce::Image background;
    GrMeter grMeter;
    Bar limBar;
    Bar outBar;
    std::map<juce::String, std::unique_ptr<Knob>> knobs;
    std::map<juce::String, std::unique_ptr<Toggle>> toggles;
    Choice modeChoice;
    Choice colourChoice;
    juce::ToggleButton widthBandButton;
    juce::ToggleButton depthBandButton;
    // What the meters show between ticks, in dB; outHeld starts at the floor of its scale, -100.
    float grShown = 0.0f;
    float limHeld = 0.0f;
    float outHeld = -100.0f;

private:
    void knob (const char* id, const char* key, const juce::String& caption, bool bipolar);
    void toggle (const char* id, const char* key, const juce::String& caption);
    void makeChoice (Choice& choice, const char* id, const char* key, const juce::StringArray& options);
    void makeCycle (juce::ToggleButton& button, const char* id);
    void stepBand (const char* id);
    int currentIndex (const char* id) const;
    void syncBandButton (juce::ToggleButton& button, const char* id);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UlvarEditor)
};
