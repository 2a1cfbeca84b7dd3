#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace velk
{

// A radio group bound to a choice parameter: one toggle button per item, the
// one of the parameter's index lit. A click sets the parameter in one change
// gesture; sync() follows host automation and state loading.
class ChoiceGroup
{
public:
    ChoiceGroup() = default;
    ~ChoiceGroup();

    // Adds one button per item to the parent, named with the styling name, and
    // lights the current item. An ID the tree lacks leaves the group unbound.
    void build (juce::Component& parent, juce::AudioProcessorValueTreeState& tree, const juce::String& id,
                const juce::StringArray& items, const juce::String& styleName);

    void select (int index);
    void sync();

    juce::String paramId;
    std::vector<std::unique_ptr<juce::ToggleButton>> buttons;
    int currentIndex = -1;   // -1 until the first sync

private:
    juce::RangedAudioParameter* parameter = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ChoiceGroup)
};

} // namespace velk
