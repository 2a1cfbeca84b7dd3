#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <map>
#include <memory>

namespace velk
{

// The knobs and toggle buttons of a panel, bound to parameters and kept by
// parameter ID. Each is shown in the owner; an ID the tree lacks leaves the
// control unbound.
class AttachedControls
{
public:
    struct Knob
    {
        juce::Slider slider;
        juce::String caption, subCaption;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    };

    struct Toggle
    {
        juce::ToggleButton button;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;
    };

    AttachedControls (juce::Component& owner, juce::AudioProcessorValueTreeState& tree) noexcept
        : owner (owner), tree (tree) {}

    // `style` sets the slider up before it is shown and bound.
    Knob& addKnob (const juce::String& id, const juce::String& caption,
                   const std::function<void (juce::Slider&)>& style);

    // A toggle with its text and tick colour.
    Toggle& addToggle (const juce::String& id, const juce::String& text, juce::Colour tick);

    juce::Slider* knobFor (const juce::String& id);
    juce::ToggleButton* toggleFor (const juce::String& id);

    const std::map<juce::String, std::unique_ptr<Knob>>& knobs() const noexcept { return knobMap; }

private:
    juce::Component& owner;
    juce::AudioProcessorValueTreeState& tree;
    std::map<juce::String, std::unique_ptr<Knob>> knobMap;
    std::map<juce::String, std::unique_ptr<Toggle>> toggleMap;
};

} // namespace velk
