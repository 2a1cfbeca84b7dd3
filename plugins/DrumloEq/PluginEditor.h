/*
 * Declares the equalizer's editor, which owns its controls, their parameter bindings and the
 * response display but only refers to the processor. Controls are created through two helper
 * methods and kept in lists whose order decides their place on the panel. A private timer keeps
 * the display in step with the parameters.
 */
#pragma once

#include "EqDisplay.h"
#include "EqLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <iterator>
#include <memory>
#include <vector>

class DrumloEqProcessor;

// The 1100 x 600 hardware panel: five framed sections of knobs and switches
// bound to the parameters, and the response display.
class DrumloEqEditor : public juce::AudioProcessorEditor,
                       private juce::Timer
{
public:
    explicit DrumloEqEditor (DrumloEqProcessor& processor);
    ~DrumloEqEditor() override;

    struct Knob
    {
        // Members are destroyed in reverse order, so the attachment lets go of the slider while it
        // still exists.
        juce::Slider slider;
        juce::String caption;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    };

    struct Toggle
    {
        juce::ToggleButton button;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;
    };

    // Each call appends a control, even for an ID already used, and resized places it by its
    // position in the list.
    juce::Slider& knob (const char* paramId, const juce::String& caption, const char* componentName, bool wideTextBox);
    juce::ToggleButton& toggle (const char* paramId, const juce::String& text);

    void paint (juce::Graphics& g) override;
    void resized() override;

    const std::vector<std::unique_ptr<Knob>>& getKnobs() const noexcept { return knobs; }
    const std::vector<std::unique_ptr<Toggle>>& getToggles() const noexcept { return toggles; }
    EqDisplay& getDisplay() noexcept { return display; }

    // Every parameter's normalised value with four decimals, each followed by ";".
    static juce::String makeParamKey (juce::AudioProcessor& processor);
    const juce::String& getParamKey() const noexcept { return paramKey; }

private:
    void timerCallback() override;

    DrumloEqProcessor& proc;
    // Declared ahead of the display and the controls, so it outlives them.
    EqLookAndFeel lookAndFeel;
    juce::Image background;
    EqDisplay display;
    std::vector<std::unique_ptr<Knob>> knobs;
    std::vector<std::unique_ptr<Toggle>> toggles;
    juce::String paramKey;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrumloEqEditor)
};
