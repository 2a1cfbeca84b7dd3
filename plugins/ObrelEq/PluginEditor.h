#pragma once

#include "ObrelLookAndFeel.h"
#include "PluginProcessor.h"
#include "panel/AttachedControls.h"
#include "ResponseDisplay.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

class ObrelEditor : public juce::AudioProcessorEditor,
                    private juce::Timer
{
public:
    explicit ObrelEditor (ObrelProcessor& processor);
    ~ObrelEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Every 33 ms: the display when its key changed, then the level bars.
    void timerCallback() override;

    // The values that shape the display, joined with ";".
    juce::String responseKey() const;

    static const juce::Rectangle<float> kResp, kEq, kAir, kOut;

    ResponseDisplay& getDisplay() noexcept { return display; }
    AirSelector& getAirSelector() noexcept { return airSelector; }
    juce::Slider* knobFor (const juce::String& id) { return controls.knobFor (id); }
    juce::ToggleButton* toggleFor (const juce::String& id) { return controls.toggleFor (id); }
    const std::array<float, 4>& shownLevels() const noexcept { return levelShown; }

private:
    juce::Slider* knob (const char* id, const juce::String& caption, const juce::String& subCaption, double zero);
    void drawSection (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& caption, juce::Colour colour);

    ObrelProcessor& processor;
    ObrelLookAndFeel lookAndFeel;
    juce::Image background;
    ResponseDisplay display;
    AirSelector airSelector;
    velk::AttachedControls controls;
    std::array<float, 4> levelShown { { -100.0f, -100.0f, -100.0f, -100.0f } };
    juce::String lastKey;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ObrelEditor)
};
